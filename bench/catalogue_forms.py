#!/usr/bin/python3
"""Shackle catalogues in the forms a spreadsheet or a person writes, each run through a `velm`
program: the tally of what the program makes of them.

Every form is a catalogue beside a model (or in a folder below it, or linked from there) that
derates GP40 to a WLL of 12 t and an MBL of 72 t, with a weight of 20.3 kg, a pin of 51 mm and a
bow of 55 mm, written in one form: titles in other words and units (the values written in the
unit the title gives: signs such as # and ", units the reader does not know, units made others by
a word or a factor beside them, units run on after the column's name), the titles that read as
written, blank rows, rows of empty cells, title and note rows, rows of units, a second header,
rows without a kind, kinds written with other white space, case, full-width or look-alike letters,
hyphens or numbers, line ends, byte order marks, other separators, file names in other case or
named nearly so, links to a catalogue elsewhere and links that lead nowhere, MBL at or below WLL,
strengths out of any shackle's range. The model builds a GP40 shackle and prints what the program
takes for its WLL, MBL, weight, pin and bow diameters.

Each form counts as one of:
  read right            exit 0, the values meant, no warning (but that the user's GP40 replaces
                        the project's)
  read right, warned    exit 0, the values meant, with a warning
  refused               the program failed, naming the catalogue
  not read, warned      exit 0, the project's GP40, with a warning that names the form (a kind or
                        a file that a reader takes for the catalogue's own)
  read wrongly, warned  exit 0, other values than meant, with a warning
  read wrongly, OK      exit 0, other values than meant, and not a word: a catalogue that is not
                        what it says reads "OK" (the goal: none)

Run by hand, with the program to measure (a build's apps/velm/velm):

    python3 bench/catalogue_forms.py build/release/apps/velm/velm [--list] [--keep DIR]

--list prints each form with its outcome; --keep writes the forms into DIR and keeps them.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

G = 9.81  # the force of a tonne [kN/t], as the program takes it

MEANT = {"WLL": 12.0, "MBL": 72.0, "weight": 20.3, "pin": 51.0, "bow": 55.0}  # [t, t, kg, mm, mm]
KEYS = ("WLL", "MBL", "weight", "pin", "bow")
PROJECT = {"WLL": 40.0, "MBL": 240.0, "weight": 20.3, "pin": 51.0, "bow": 55.0}  # its own GP40

MODEL = (
    "sh = Shackle(s, 'S', kind='GP40')\n"
    "d = sh.shackle_data_dict\n"
    "print('VALUES', d['WLL'], d['MBL'], d['weight'], d['pin_diameter'], d['bow_diameter'])\n"
)

# A strength unit as a title gives it, and how many of it make a tonne (of force or mass).
STRENGTH_UNITS = [
    ("t", 1.0),
    ("te", 1.0),
    ("T", 1.0),
    ("tonnes", 1.0),
    ("metric tons", 1.0),
    ("kN", G),
    ("KN", G),
    ("kilonewtons", G),
    ("KiloNewton", G),
    ("kilo-newton", G),
    ("N", G * 1000),
    ("daN", G * 100),
    ("tf", 1.0),
    ("ton-force", 1.0),
    ("kgf", 1000.0),
    ("kips", G / 4.44822),
    ("klbs", 1 / 0.45359237),
    ("lbs", 1000 / 0.45359237),
    ("lbf", G * 1000 / 4.44822),
    ("sh tn", 1 / 0.90718474),
    ("ST", 1 / 0.90718474),
    ("short tons", 1 / 0.90718474),
    ("LT", 1 / 1.0160469),
    ("long tons", 1 / 1.0160469),
    ("tons", 1 / 0.90718474),  # read as short tons: the writer did not say
]

# Where a title gives its unit; "{u}" stands for the unit.
PLACES = ["WLL [{u}]", "WLL ({u})", "WLL {u}", "WLL, {u}", "WLL/{u}", "WLL_{u}", "WLL in {u}",
          "WLL {u} derated"]

WEIGHT_UNITS = [("kg", 1.0), ("kgs", 1.0), ("kilograms", 1.0), ("lbs", 1 / 0.45359237),
                ("lb", 1 / 0.45359237), ("t", 0.001), ("oz", 1 / 0.028349523), ("g", 1000.0)]
LENGTH_UNITS = [("mm", 1.0), ("millimetres", 1.0), ("in", 1 / 25.4), ("inches", 1 / 25.4),
                ("cm", 0.1), ("m", 0.001), ("ft", 1 / 304.8)]

TITLES = ["kind", "description", "WLL [t]", "MBL [t]", "weight [kg]", "pin_diameter [mm]",
          "bow_diameter [mm]", "inside_length [mm]", "inside_width [mm]", "visual", "scale"]


def cell(text):
    """A field as a spreadsheet writes it: quoted where it holds a comma or a quote."""
    if "," in text or '"' in text or "\n" in text:
        return '"' + text.replace('"', '""') + '"'
    return text


def number(x):
    return ("%.6g" % x)


def line(cells):
    return ",".join(cell(c) for c in cells) + "\n"


def header(**titles):
    out = list(TITLES)
    for index, title in titles.items():
        out[int(index[1:])] = title
    return line(out)


def row(kind="GP40", wll=12.0, mbl=72.0, weight=20.3, pin=51.0, bow=55.0):
    return line([kind, "derated", number(wll), number(mbl), number(weight), number(pin),
                 number(bow), "199", "140", "res: shackle.obj", "0.51"])


class Form:
    """A catalogue `text` in `file` beside the model; with `link`, a link of that name to the text
    in a folder elsewhere; `dangling`, a link beside it that leads to no file."""

    def __init__(self, name, text, file="shackle_data.csv", meant=None, link=False,
                 dangling=None):
        self.name = name
        self.text = text
        self.file = file
        self.meant = meant or MEANT
        self.link = link
        self.dangling = dangling


# The units of item forms a reader does not know, or that a sign or a word beside them makes
# another, each with how many of it make a tonne.
SHORT_TON = 1 / 0.90718474
OTHER_STRENGTH_UNITS = [
    ("#", 1000 / 0.45359237),
    ("k#", 1 / 0.45359237),
    ("US t", SHORT_TON),
    ("s.t.", SHORT_TON),
    ("stn", SHORT_TON),
    ("short tonnes", SHORT_TON),
    ("t short", SHORT_TON),
    ("t, US", SHORT_TON),
    ("shorttons", SHORT_TON),
    ("kt", 0.001),
    ("t x 1000", 0.001),
    ("dt", 10.0),
    ("q", 10.0),
    ("quintal", 10.0),
    ("stone", 1000 / 6.35029318),
    ("Ztr", 20.0),
    ("Mlb", 1 / 0.45359237),
    ("Tonnage", SHORT_TON),
]

# Titles that read as written today, with the column's unit or none: they must read the same.
READ_AS_TODAY = [
    dict(c2="Safe Working Load (te)"),
    dict(c2="Working Load Limit (metric tonnes)"),
    dict(c2="WLL (mtons)", c3="MBL (mtons)"),
    dict(c2="WLL [Tonnen]", c3="MBL [Tonnen]"),
    dict(c2="WLL (tonelada)", c3="MBL (toneladas)"),
    dict(c2="WLL (per leg) [t]"),
    dict(c2="WLL", c3="MBL (= 6 x WLL) [t]"),
    dict(c3="MBLte"),
    dict(c2="WLL [ t ]", c3="MBL ( T )"),
    dict(c4="weight (kgs)"),
    dict(c4="Weight (approx.) [kg]"),
    dict(c4="weight (kg/pc)"),
    dict(c4="Shackle's weight"),
    dict(c4="Gross weight (kg)"),
    dict(c5="Pin Dia (mm)"),
    dict(c5="pin_diameter [mm]"),
    dict(c5="pin_diametermm"),
    dict(c5="PinDiaMM"),
    dict(c5="Pin \u00d8 (mm)"),
    dict(c5="Pin diam. (mm)"),
    dict(c6="Bow Diametre (millimetres)"),
    dict(c6="Bow Dia (mm)", c7="Inside length (mm)", c8="Inside width (mm)"),
]


def forms():
    out = []
    plain = header() + row()
    # Strength titles: every unit in every place, the values written in that unit.
    for unit, per_tonne in STRENGTH_UNITS:
        for place in PLACES:
            wll_title = place.format(u=unit)
            mbl_title = wll_title.replace("WLL", "MBL")
            text = header(c2=wll_title, c3=mbl_title) + row(wll=12 * per_tonne, mbl=72 * per_tonne)
            out.append(Form("titles %r, %r" % (wll_title, mbl_title), text))
    # Weight and pin titles in other units.
    for unit, per_kg in WEIGHT_UNITS:
        for place in ["weight [{u}]", "weight {u}", "Weight ({u})", "weight_{u}"]:
            title = place.format(u=unit)
            out.append(Form("weight title %r" % title, header(c4=title) + row(weight=20.3 * per_kg)))
    for unit, per_mm in LENGTH_UNITS:
        for place in ["pin_diameter [{u}]", "Pin Dia ({u})", "pin dia {u}", "pin_dia_{u}"]:
            title = place.format(u=unit)
            out.append(Form("pin title %r" % title, header(c5=title) + row(pin=51 * per_mm)))
    # Titles in other words that read right.
    for titles in [
        dict(c2="Safe Working Load (te)", c3="MBL (= 6 x WLL) [t]", c5="Pin Dia (mm)"),
        dict(c0="Type", c1="Desc", c2="SWL t", c3="MBS t", c4="Mass kg"),
        dict(c2="working load limit in t", c3="minimum breaking load in tonnes"),
        dict(c2="WLL", c3="MBL", c4="weight", c5="pin"),
    ]:
        out.append(Form("titles %r" % titles, header(**titles) + row()))
    # Rows above, between and below, in both line ends; the header in t and in kN.
    kn_header = header(c2="WLL (kN)", c3="MBL (kN)")
    kn_row = row(wll=12 * G, mbl=72 * G)
    above = [
        ("a blank line", "\n"),
        ("two blank lines", "\n\n"),
        ("a row of empty cells", ",,,,,,,,,,\n"),
        ("cells of blanks", " , , ,\n"),
        ("a title row", "Shackle catalogue,rev 3\n"),
        ("a title cell", "Shackle catalogue\n"),
        ("a title and a blank line", "Shackle catalogue rev 3,,,,,,,,,,\n\n"),
        ("a note row", "Derated after inspection 2024,,see report 17,,,,,,,,\n"),
        ("a date row", "2024-05-01,checked by JK\n"),
    ]
    for name, lines in above:
        for head, body, unit in [(header(), row(), "t"), (kn_header, kn_row, "kN")]:
            for ends in ["LF", "CR LF"]:
                text = lines + head + body
                if ends == "CR LF":
                    text = text.replace("\n", "\r\n")
                out.append(Form("%s above a header in %s, %s" % (name, unit, ends), text))
    out += [
        Form("blank rows between and below", header() + "\n,,,,,,,,,,\n" + row() + "\n\n"),
        Form("a byte order mark", "\ufeff" + plain),
        Form("a byte order mark, a blank line, kN", "\ufeff\n" + kn_header + kn_row),
        Form("a second header below, in kN", plain + kn_header + kn_row),
        Form("a units row below", header(c2="WLL", c3="MBL") + ",,kN,kN,kg,mm,mm,mm,mm,,\n" + kn_row),
        Form("a units row below, with a word", header(c2="WLL", c3="MBL") +
             "unit,,kN,kN,kg,mm,mm,mm,mm,,\n" + kn_row),
        Form("a row without a kind", header() + row(kind="")),
        Form("a row of data first", row() + header() + row()),
        Form("no header", row()),
        Form("semicolons", plain.replace(",", ";")),
        Form("tabs", plain.replace(",", "\t")),
        Form("a note below the rows", plain + "Values from the 2019 survey\n"),
        Form("a total row below", plain + "Total,,12,72,20.3,,,,,,\n"),
    ]
    # Kinds written with other white space or case, beside the project's GP40.
    for kind in ["GP40\u00a0", "GP40 ", " GP40", "GP 40", "GP\u00a040", "gp40", "Gp40", "GP40\t",
                 "\u200bGP40"]:
        out.append(Form("the kind %r" % kind, header() + row(kind=kind)))
    # File names.
    for file in ["Shackle_Data.csv", "user_shackle_data.CSV", "SHACKLE_DATA.CSV",
                 "user_Shackle_data.csv", "archive/job2019/old_shackle_data.csv",
                 "a/b/c/shackle_data.csv"]:
        out.append(Form("a file named %r" % file, plain, file=file))
    # Units a reader does not know, signs and units made others, where a unit stands: in brackets,
    # the values written in that unit; and some of them as words of their own.
    for unit, per_tonne in OTHER_STRENGTH_UNITS:
        for wll_place, mbl_place in [("WLL ({u})", "MBL ({u})"), ("WLL [{u}]", "MBL [{u}]"),
                                     ("Safe Working Load ({u})", "Minimum Breaking Load ({u})"),
                                     ("SWL [{u}]", "MBS [{u}]")]:
            wll_title = wll_place.format(u=unit)
            mbl_title = mbl_place.format(u=unit)
            text = header(c2=wll_title, c3=mbl_title) + row(wll=12 * per_tonne, mbl=72 * per_tonne)
            out.append(Form("titles %r, %r" % (wll_title, mbl_title), text))
        if "," not in unit:
            text = header(c2="WLL " + unit, c3="MBL " + unit) + row(wll=12 * per_tonne,
                                                                    mbl=72 * per_tonne)
            out.append(Form("titles %r, %r" % ("WLL " + unit, "MBL " + unit), text))
    for title, per_kg in [("weight [#]", 1 / 0.45359237), ("weight (#)", 1 / 0.45359237),
                          ("weight (lb.)", 1 / 0.45359237), ("Weight (k#)", 0.001 / 0.45359237),
                          ("weight (Tonnen)", 0.001), ("weight (stone)", 1 / 6.35029318)]:
        out.append(Form("weight title %r" % title, header(c4=title) + row(weight=20.3 * per_kg)))
    for title, per_mm in [('Pin Dia (")', 1 / 25.4), ('Pin Dia ["]', 1 / 25.4),
                          ('Pin dia "', 1 / 25.4), ("Pin dia (\u2033)", 1 / 25.4),
                          ("pin_diametercm", 0.1), ("pin_diameterin", 1 / 25.4),
                          ("pin_diameterm", 0.001), ("Pin (mm x 10)", 0.1), ("Pin (')", 1 / 304.8)]:
        out.append(Form("pin title %r" % title, header(c5=title) + row(pin=51 * per_mm)))
    for title, per_mm in [('Bow Dia (")', 1 / 25.4), ("bow_diametercm", 0.1),
                          ("Bow \u2032", 1 / 304.8), ("bow_diameterin", 1 / 25.4)]:
        out.append(Form("bow title %r" % title, header(c6=title) + row(bow=55 * per_mm)))
    for wll_title, mbl_title, per_tonne in [("WLLstn", "MBLstn", SHORT_TON),
                                            ("WLLkN", "MBLkN", G), ("WLLq", "MBLq", 10.0)]:
        text = header(c2=wll_title, c3=mbl_title) + row(wll=12 * per_tonne, mbl=72 * per_tonne)
        out.append(Form("titles %r, %r" % (wll_title, mbl_title), text))
    # Rows of units below the titles.
    for units, per_tonne in [(",,#,#,kg,mm,mm,mm,mm,,", 1000 / 0.45359237),
                             ("units,,#,#,kg,mm,mm,mm,mm,,", 1000 / 0.45359237),
                             (",,stn,stn,kg,mm,mm,mm,mm,,", SHORT_TON),
                             (",,US t,US t,kg,mm,mm,mm,mm,,", SHORT_TON),
                             (",,te,te,kgs,mm,mm,mm,mm,,", 1.0)]:
        out.append(Form("a units row %r" % units, header(c2="WLL", c3="MBL") + units + "\n" +
                        row(wll=12 * per_tonne, mbl=72 * per_tonne)))
    # Titles that read as written today: read the same.
    for titles in READ_AS_TODAY:
        out.append(Form("titles %r" % titles, header(**titles) + row()))
    # Kinds a reader takes for the project's GP40.
    for kind in ["\uff27\uff30\uff14\uff10", "\uff27\uff30" + "40", "G\u0420" + "40",
                 "GP\u00ad" + "40", "GP-40", "GP40.0", "GP_40", "gp-40"]:
        out.append(Form("the kind %r" % kind, header() + row(kind=kind)))
    # Files named nearly as a catalogue.
    for file in ["shackle data.csv", "shackle-data.csv", "shackle_data (1).csv",
                 "shackle_data.csv.txt", "shackle_data.csv~", "Shackle Data.CSV"]:
        out.append(Form("a file named %r" % file, plain, file=file))
    # A catalogue elsewhere, linked from beside the model; links that lead to no file.
    out += [
        Form("a link to a catalogue elsewhere", plain, link=True),
        Form("a link to a catalogue elsewhere, in a sub-folder", plain,
             file="job/shackle_data.csv", link=True),
        Form("a catalogue, and a link that leads to no file", plain,
             dangling="old_shackle_data.csv"),
        Form("a link to a catalogue elsewhere, and one that leads to no file", plain, link=True,
             dangling="old_shackle_data.csv"),
    ]
    # Strengths that no shackle has.
    for wll, mbl in [(12, 12), (72, 12), (12, 1e200), (1e-320, 72), (12, 1e-320), (0.001, 72),
                     (12, 72e5), (12e4, 72e5)]:
        out.append(Form("WLL %g, MBL %g" % (wll, mbl), header() + row(wll=wll, mbl=mbl),
                        meant=dict(MEANT, WLL=wll, MBL=mbl)))
    return out


def outcome(program, folder, form):
    """The form's outcome, and the program's values and messages."""
    path = os.path.join(folder, form.file)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    written = path
    if form.link:
        written = os.path.join(folder + "_elsewhere", "company_shackle_data.csv")
        os.makedirs(os.path.dirname(written), exist_ok=True)
        os.symlink(written, path)
    with open(written, "w", encoding="utf-8", newline="") as f:
        f.write(form.text)
    if form.dangling:
        os.symlink(os.path.join(folder + "_elsewhere", "gone.csv"),
                   os.path.join(folder, form.dangling))
    model = os.path.join(folder, "model.velm")
    with open(model, "w") as f:
        f.write(MODEL)
    run = subprocess.run([program, "run", model], capture_output=True, text=True)
    if run.returncode != 0:
        return "refused", run.stderr.strip().splitlines()[-1:] or [""]
    values = [float(v) for v in run.stdout.split("VALUES", 1)[1].split()]
    def close(to):
        return all(abs(v - m) <= 0.005 * abs(m) for v, m in zip(values, [to[k] for k in KEYS]))

    right = close(form.meant)
    # The warning that the user's row replaces the project's is every form's: it tells nothing of
    # the form.
    warned = any(l.startswith("Warning") and " replaces the one from " not in l
                 for l in run.stderr.splitlines())
    if right:
        return ("read right, warned" if warned else "read right"), values
    if not warned:
        return "read wrongly, OK", values
    return ("not read, warned" if close(PROJECT) else "read wrongly, warned"), values


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the velm program")
    parser.add_argument("--list", action="store_true", help="print each form with its outcome")
    parser.add_argument("--keep", help="write the forms into this folder and keep them")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    root = args.keep or tempfile.mkdtemp(prefix="catalogue_forms_")
    os.makedirs(root, exist_ok=True)
    tally = {}
    try:
        for i, form in enumerate(forms()):
            folder = os.path.join(root, "form_%03d" % i)
            os.makedirs(folder, exist_ok=True)
            result, detail = outcome(program, folder, form)
            tally[result] = tally.get(result, 0) + 1
            if args.list or result.startswith("read wrongly"):
                print("%-20s %s: %s" % (result, form.name, detail))
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    total = sum(tally.values())
    print("%d forms" % total)
    for result in ["read right", "read right, warned", "refused", "not read, warned",
                   "read wrongly, warned", "read wrongly, OK"]:
        print("  %-20s %d" % (result, tally.get(result, 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
