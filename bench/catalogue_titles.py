#!/usr/bin/python3
"""Catalogue titles as other tools, languages and scripts write them, each in a catalogue run
through a `velm` program, and, with a second program, what the two make of the same forms.

Every form is a catalogue beside a model whose header has the title of one column (or of two)
written in one form, and whose row derates GP40 to a WLL of 12 t, an MBL of 72 t, a weight of
20.3 kg, a pin of 51 mm, a bow of 55 mm, an inside length of 199 mm and an inside width of 140 mm,
the value under the title written as the title says: in the unit it gives (kN, lbs, inches, a unit
in another script, ...), times the factor it gives ("x 1000", "10^3"), or, where it names another
quantity ("Proof load"), that quantity's value. The titles: the columns' names in the words of
several languages and scripts, in the places and spellings spreadsheets, databases, statistics
tools and people give units (brackets, commas, slashes, underscores, run on, line breaks, R's and
pandas' column names, full-width and CJK brackets), with words that qualify them, with factors,
with no unit, with "in" as a word and as the inch. The model builds a GP40 shackle and prints what
the program takes for its values.

Each form counts as one of:
  read right            exit 0, the values meant, no warning (but that the user's GP40 replaces
                        the project's)
  read right, warned    exit 0, the values meant, with a warning
  refused               the program failed, naming the catalogue
  read wrongly, warned  exit 0, other values than meant, with a warning
  read wrongly, OK      exit 0, other values than meant, and not a word (the goal: none)

Run by hand, with the program to measure (a build's apps/velm/velm), and another to compare with:

    python3 bench/catalogue_titles.py build/release/apps/velm/velm [--against OTHER] [--list]

--against runs the forms through OTHER too and lists the forms OTHER read (exit 0) whose title
gives its column's unit in a spelling both read, and that the program does not read the same.
--list prints each form with its outcome.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

G = 9.81  # the force of a tonne [kN/t], as the program takes it
LB = 0.45359237  # [kg]
SHORT_TON = 0.90718474  # [t]
LONG_TON = 1.0160469  # [t]
INCH = 25.4  # [mm]

# The columns a title is written for: their place in the header, the catalogue's title, what the
# model prints for them, the value meant in the catalogue's unit, and what they measure.
COLUMNS = {
    "WLL": (2, "WLL [t]", 12.0, "strength"),
    "MBL": (3, "MBL [t]", 72.0, "strength"),
    "weight": (4, "weight [kg]", 20.3, "mass"),
    "pin": (5, "pin_diameter [mm]", 51.0, "length"),
    "bow": (6, "bow_diameter [mm]", 55.0, "length"),
    "length": (7, "inside_length [mm]", 199.0, "length"),
    "width": (8, "inside_width [mm]", 140.0, "length"),
}
KEYS = list(COLUMNS)
TITLES = ["kind", "description"] + [COLUMNS[k][1] for k in KEYS] + ["visual", "scale"]

MODEL = (
    "sh = Shackle(s, 'S', kind='GP40')\n"
    "d = sh.shackle_data_dict\n"
    "print('VALUES', d['WLL'], d['MBL'], d['weight'], d['pin_diameter'], d['bow_diameter'], "
    "d['inside_length'], d['inside_width'])\n"
)

# The columns' names: English as catalogues write them, then other languages and scripts. A name
# that holds none of the reader's words for its column is marked so (the title names no column).
NAMES = {
    "WLL": ["WLL", "SWL", "Working Load Limit", "Safe Working Load", "W.L.L.", "wll",
            "WorkingLoadLimit", "working_load_limit", "WLL/SWL", "Rated capacity",
            "Tragfähigkeit", "Nutzlast", "CMU", "Charge maximale d'utilisation",
            "Carga de trabajo", "Portata", "Carico di lavoro", "Werklast", "Arbeidslast",
            "Arbetslast", "Carga de trabalho", "Obciążenie robocze", "Çalışma yükü",
            "Грузоподъемность", "Рабочая нагрузка", "额定载荷", "使用荷重", "정격하중",
            "Φορτίο εργασίας", "حمولة العمل"],
    "MBL": ["MBL", "MBS", "Minimum Breaking Load", "Breaking load", "Min. breaking strength",
            "min_breaking_load", "Bruchlast", "Mindestbruchkraft", "Charge de rupture",
            "Carga de rotura", "Carico di rottura", "Breekkracht", "Bruddlast", "Brottlast",
            "Разрывная нагрузка", "最小破断荷重", "破断荷重", "최소파단하중"],
    "weight": ["Weight", "Mass", "Unit weight", "Net weight", "weight_each", "Gewicht", "Masse",
               "Poids", "Peso", "Vekt", "Vikt", "Gewicht pro Stück", "Вес", "Масса", "重量",
               "質量", "무게", "Ağırlık", "Waga", "Βάρος"],
    "pin": ["Pin", "Pin Dia", "Pin diameter", "Pin Ø", "pin_diameter", "PinDia", "Ø Pin",
            "Pin dia. (A)", "Bolt diameter", "Bolzen-Ø", "Bolzendurchmesser", "Diamètre de l'axe",
            "Diámetro del perno", "Diametro perno", "Pennendiameter", "Диаметр пальца",
            "销轴直径", "ピン径"],
    "bow": ["Bow", "Bow Dia", "Bow diameter", "bow_diameter", "BowDia", "Body dia",
            "Bügeldurchmesser", "Diamètre du corps", "Diámetro del arco", "Диаметр скобы",
            "本体径"],
    "length": ["Inside length", "Length", "Inside Length (C)", "inside_length", "InsideLength",
               "Innenlänge", "Longueur intérieure", "Longitud interior", "Lunghezza interna",
               "Внутренняя длина", "内长"],
    "width": ["Inside width", "Width", "Jaw width", "Width between eyes", "inside_width",
              "Innenweite", "Largeur intérieure", "Ancho interior", "Larghezza interna",
              "Внутренняя ширина", "内宽"],
}

# Units by what a column measures: the spelling, how many of it make one of the catalogue's
# units, and whether it is the catalogue's unit in a spelling of the reader's table (t, kg, mm
# however written there): a title that "states its column's unit".
UNITS = {
    "strength": [
        ("t", 1, True), ("te", 1, True), ("T", 1, True), ("tonnes", 1, True),
        ("metric tons", 1, True), ("Tonnen", 1, True), ("toneladas", 1, True), ("mt", 1, True),
        ("tonnellate", 1, True),
        ("т", 1, False), ("吨", 1, False), ("トン", 1, False), ("톤", 1, False),
        ("kN", G, False), ("KN", G, False), ("kilonewtons", G, False), ("daN", G * 100, False),
        ("N", G * 1000, False), ("kgf", 1000, False), ("tf", 1, False), ("lbs", 1000 / LB, False),
        ("lbf", G * 1000 / 4.44822, False), ("kips", G / 4.44822, False),
        ("klbs", 1 / LB, False), ("sh tn", 1 / SHORT_TON, False),
        ("short tons", 1 / SHORT_TON, False), ("US tons", 1 / SHORT_TON, False),
        ("long tons", 1 / LONG_TON, False), ("tons", 1 / SHORT_TON, False),
        ("кН", G, False), ("тс", 1, False), ("千牛", G, False), ("磅", 1000 / LB, False),
        ("Pfund", 1000 / LB, False), ("livres", 1000 / LB, False), ("#", 1000 / LB, False),
        ("k#", 1 / LB, False), ("tonnes courtes", 1 / SHORT_TON, False),
        ("toneladas cortas", 1 / SHORT_TON, False), ("t US", 1 / SHORT_TON, False),
        ("Mg", 1, False),
    ],
    "mass": [
        ("kg", 1, True), ("kgs", 1, True), ("Kg", 1, True), ("KG", 1, True),
        ("kilograms", 1, True), ("Kilogramm", 1, True), ("kilos", 1, True),
        ("кг", 1, False), ("公斤", 1, False), ("千克", 1, False), ("キロ", 1, False),
        ("kgr", 1, False), ("lbs", 1 / LB, False), ("lb", 1 / LB, False),
        ("pounds", 1 / LB, False), ("oz", 1000 / 28.349523, False), ("g", 1000, False),
        ("t", 0.001, False), ("Pfund", 1 / LB, False), ("livres", 1 / LB, False),
        ("фунт", 1 / LB, False), ("磅", 1 / LB, False), ("#", 1 / LB, False),
        ("st", 1 / 6.35029318, False),
    ],
    "length": [
        ("mm", 1, True), ("MM", 1, True), ("millimetres", 1, True), ("millimeters", 1, True),
        ("мм", 1, False), ("毫米", 1, False), ("ミリ", 1, False),
        ("in", 1 / INCH, False), ("inch", 1 / INCH, False), ("inches", 1 / INCH, False),
        ('"', 1 / INCH, False), ("″", 1 / INCH, False), ("cm", 0.1, False), ("m", 0.001, False),
        ("ft", 1 / 304.8, False), ("Zoll", 1 / INCH, False), ("pouces", 1 / INCH, False),
        ("pulgadas", 1 / INCH, False), ("дюйм", 1 / INCH, False), ("英寸", 1 / INCH, False),
        ("mil", 1000 / INCH, False), ("см", 0.1, False), ("厘米", 0.1, False),
        ("dm", 0.01, False),
    ],
}

# The names after which a reader has found a unit run on ("WLLt", "pin_diametermm").
RUN_ON_NAMES = {"wll", "swl", "mbl", "mbs", "breaking", "weight", "mass", "pin", "bow", "length",
                "width", "pin_diameter", "bow_diameter", "inside_length", "inside_width"}

# Where a title gives its unit "{u}" after its name "{n}": as people and tools write it.
PLACES = ["{n} ({u})", "{n} [{u}]", "{n} {{{u}}}", "{n}, {u}", "{n} {u}", "{n}/{u}", "{n}_{u}",
          "{n} in {u}", "{n}\n({u})", "{n} （{u}）", "{n}【{u}】", "{n}({u})", "{n} - {u}",
          "{n}{u}", "{n} ({u})*", "{n} [{u}]¹"]


def r_name(title):
    """A column's name as R's read.csv makes it: every sign a point ("WLL..t.")."""
    return "".join(c if c.isalnum() or c == "." else "." for c in title)


def snake(title):
    """As a database or pandas user writes a column's name: "wll_t"."""
    out = "".join(c.lower() if c.isalnum() else "_" for c in title)
    while "__" in out:
        out = out.replace("__", "_")
    return out.strip("_")


TOOLS = [r_name, snake, str.upper]

# Words that qualify a title that states its column's unit; "{t}" stands for "name (unit)".
QUALIFIED = ["{t} (vertical)", "{n} (vertical) [{u}]", "{n} (galvanised) [{u}]",
             "{n} (Grade 8) [{u}]", "Grade 80 {n} [{u}]", "{n} (per leg) [{u}]",
             "{n} in straight pull ({u})", "{n} EN 13889 [{u}]", "Approx. {n} ({u})",
             "{n} each ({u})", "{n} nominal [{u}]", "{n} (verzinkt) [{u}]",
             "{n} (galvanisé) [{u}]", "{n} rev 2 [{u}]", "{n} ({u}, approx.)", "\"{n}\" [{u}]",
             "{n} ({u}) see note 3", "{n} ({u}) ISO 2415:2004", "{n} ({u}) 2-leg",
             "{n}¹ ({u})", "{n} [{u}] (1)", "{n} (1) [{u}]", "{n} [{u}] 1)", "{n} [{u}] 2)",
             "{n} at 20 °C ({u})", "{n} ({u}/pc)", "{n} ~ ({u})", "{n} (new) {u}"]

# Factors beside the unit or the name, and how many times the value meant the values are.
FACTORS = [("{n} [{u}]*1000", 1000), ("{n} ({u}) (x1000)", 1000), ("{n} ({u}) per 1000", 1000),
           ("{n} ({u}) 1/10", 10), ("{n} [{u}]x1000", 1000), ("{n} ({u}) x 1000", 1000),
           ("2 x {n} ({u})", 2), ("{n} ({u} × 10³)", 1000), ("{n} [10^3 {u}]", 0.001),
           ("{n} [1000 {u}]", 0.001), ("{n} ({u}) in thousands", 0.001),
           ("{n} (Tsd. {u})", 0.001), ("{n} [k{u}]", 0.001), ("{n} ({u}·10³)", 0.001),
           ("{n} ({u}) ×0.1", 10), ("{n} x 1000", 1000), ("{n} (x10)", 10),
           ("{n} [{u}] 1000", 1000), ("{n} (1000) [{u}]", 1000), ("{n} ({u}) factor 1000", 1000),
           ("{n} ({u}) / 1000", 1000), ("{n} [{u}] 1e3", 1000), ("{n} ({u}) ** 2", 2)]

# Titles with no unit (the reader's words, the words written around names, letters of dimensions,
# and words it does not know), each with how many times the value meant its value is.
NO_UNIT = {
    "WLL": [("WLL", 1), ("SWL", 1), ("Working Load Limit", 1), ("WLL per shackle", 1),
            ("Safe working load", 1), ("WLL each", 1), ("Rated WLL", 1), ("WLL (nominal)", 1),
            ("2 x WLL", 2), ("WLL кН", G), ("WLL vertical", 1), ("Working Load LimitkN", G),
            ("WLL (Tonnen, amerikanisch)", 1 / SHORT_TON)],
    "MBL": [("MBL", 1), ("Minimum breaking load", 1), ("MBL (= 6 x WLL)", 1),
            ("Breaking strength", 1), ("MBL x 1000", 1000), ("MBL (Bruch)", 1)],
    "weight": [("Weight each", 1), ("Approx. weight", 1), ("Weight", 1), ("Mass per piece", 1),
               ("Net weight", 1), ("weight in Pfund", 1 / LB), ("Weight approx", 1),
               ("Gewicht", 1), ("weight galvanised", 1)],
    "pin": [("Pin diameter A", 1), ("Pin", 1), ("Pin Ø", 1), ("Pin Dia", 1),
            ("IN pin_diameter", 1 / INCH), ("Pin Diacm", 0.1), ("Pin dia in", 1 / INCH),
            ("Pin diameter (d)", 1), ("Pin Dia mil", 1000 / INCH), ("pin dia.", 1)],
    "bow": [("Bow diameter B", 1), ("Bow", 1), ("in Bow dia", 1 / INCH), ("Bow Dia", 1),
            ("Bow dia (inch)", 1 / INCH)],
    "length": [("Inside length C", 1), ("Jaw length", 1), ("Inside length", 1),
               ("length inside", 1)],
    "width": [("Jaw width", 1), ("Width between eyes", 1), ("Inside width", 1),
              ("inside width mil", 1000 / INCH), ("Inside width D", 1)],
}

# Titles that name a quantity no column holds, over that quantity's value: a proof load is
# twice the WLL.
OTHER_QUANTITIES = [("WLL", "Proof load [t]", 2), ("WLL", "Test load (t)", 2),
                    ("WLL", "Proof test load (t)", 2), ("MBL", "Proof load [t]", 1 / 3),
                    ("WLL", "WLL (proof) [t]", 2), ("WLL", "PROOF LOAD, T", 2),
                    ("WLL", "proof_load_t", 2)]


def cell(text):
    """A field as a spreadsheet writes it: quoted where it holds a comma, a quote or a line."""
    if any(c in text for c in ',"\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def catalogue(titles, values):
    """The catalogue text: the header with `titles` (column -> title), and GP40's row with
    `values` (column -> the value written)."""
    head = list(TITLES)
    row = ["GP40", "derated"] + ["%.6g" % COLUMNS[k][2] for k in KEYS] + ["res: shackle.obj",
                                                                            "0.51"]
    for key, title in titles.items():
        head[COLUMNS[key][0]] = title
    for key, value in values.items():
        row[COLUMNS[key][0]] = "%.6g" % value
    return ",".join(cell(c) for c in head) + "\n" + ",".join(row) + "\n"


class Form:
    """A catalogue whose title of column `key` is `title`, its value `per` times the one meant;
    `stated`: the title gives its column's unit in a spelling of the reader's table."""

    def __init__(self, family, key, title, per, stated):
        self.family = family
        self.key = key
        self.title = title
        self.per = per
        self.stated = stated
        self.text = catalogue({key: title}, {key: COLUMNS[key][2] * per})

    def name(self):
        return "%s: %s %r" % (self.family, self.key, self.title)


def forms():
    out = []
    seen = set()

    def add(family, key, title, per, stated):
        if (key, title) not in seen:
            seen.add((key, title))
            out.append(Form(family, key, title, per, stated))

    for key in KEYS:
        measure = COLUMNS[key][3]
        names = NAMES[key]
        units = UNITS[measure]
        # Each unit in each place, the names taken in turn.
        turn = 0
        for u, per, stated in units:
            for place in PLACES:
                n = names[turn % len(names)]
                turn += 1
                # "Dia" with "m" run on is "Diam", the diameter.
                if place == "{n}{u}" and n.endswith("Dia") and u == "m":
                    continue
                # A unit run on after a word states it where that word is a name a reader runs
                # units on after, or of another script ("Массаkg").
                if place == "{n}{u}":
                    stated = stated and (n.split()[-1].lower() in RUN_ON_NAMES or
                                         ord(n[-1]) > 0x24F)
                add("unit", key, place.format(n=n, u=u), per, stated)
        # Each name with the column's unit, and as tools rewrite the title.
        for n in names:
            add("name", key, "%s (%s)" % (n, units[0][0]), 1, True)
            add("name", key, n, 1, False)
            for tool in TOOLS:
                add("tool", key, tool("%s (%s)" % (n, units[0][0])), 1, True)
        for u, per, stated in units:
            for tool in TOOLS:
                title = tool("%s (%s)" % (names[0], u))
                # R's and pandas' names lose the signs a unit may be: "WLL..." for 'WLL (")'.
                if any(c.isalnum() for c in u):
                    add("tool", key, title, per, stated)
        # Qualifiers beside the column's unit, in each spelling of the table.
        for i, q in enumerate(QUALIFIED):
            for u, per, stated in units:
                if not stated:
                    continue
                n = names[i % 6]
                add("qualified", key, q.format(n=n, u=u, t="%s (%s)" % (n, u)), per, stated)
        # Factors.
        for i, (f, factor) in enumerate(FACTORS):
            for n in names[:4]:
                u = units[i % 4][0]
                add("factor", key, f.format(n=n, u=u), factor, True)
        for title, per in NO_UNIT[key]:
            add("no unit", key, title, per, False)
    for key, title, per in OTHER_QUANTITIES:
        add("other quantity", key, title, per, "[t]" in title or "(t)" in title)
    return out


def outcome(program, folder, form):
    """The form's outcome, and the program's values or message."""
    with open(os.path.join(folder, "shackle_data.csv"), "w", encoding="utf-8", newline="") as f:
        f.write(form.text)
    model = os.path.join(folder, "model.velm")
    with open(model, "w") as f:
        f.write(MODEL)
    run = subprocess.run([program, "run", model], capture_output=True, text=True)
    if run.returncode != 0:
        return "refused", (run.stderr.strip().splitlines() or [""])[-1]
    values = [float(v) for v in run.stdout.split("VALUES", 1)[1].split()]
    right = all(abs(v - COLUMNS[k][2]) <= 0.005 * COLUMNS[k][2] for v, k in zip(values, KEYS))
    warned = any(line.startswith("Warning") and " replaces the one from " not in line
                 for line in run.stderr.splitlines())
    if right:
        return ("read right, warned" if warned else "read right"), values
    return ("read wrongly, warned" if warned else "read wrongly, OK"), values


RESULTS = ["read right", "read right, warned", "refused", "read wrongly, warned",
           "read wrongly, OK"]


def run_all(program, all_forms, root, jobs):
    def one(i):
        folder = os.path.join(root, "form_%04d" % i)
        os.makedirs(folder, exist_ok=True)
        try:
            return outcome(program, folder, all_forms[i])
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(one, range(len(all_forms))))


def tally(results):
    counts = {r: 0 for r in RESULTS}
    for result, _ in results:
        counts[result] += 1
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the velm program")
    parser.add_argument("--against", help="another velm program to compare with")
    parser.add_argument("--list", action="store_true", help="print each form with its outcome")
    parser.add_argument("--jobs", type=int, default=2, help="forms run side by side")
    args = parser.parse_args()
    all_forms = forms()
    root = tempfile.mkdtemp(prefix="catalogue_titles_")
    try:
        results = run_all(os.path.abspath(args.program), all_forms, root, args.jobs)
        against = (run_all(os.path.abspath(args.against), all_forms, root, args.jobs)
                   if args.against else None)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for form, (result, detail) in zip(all_forms, results):
        if args.list or result.startswith("read wrongly"):
            print("%-20s %s: %s" % (result, form.name(), detail))
    print("%d forms (%d titles that state their column's unit in a spelling of the table)" %
          (len(all_forms), sum(f.stated for f in all_forms)))
    counts = tally(results)
    others = tally(against) if against else None
    for r in RESULTS:
        print("  %-20s %5d" % (r, counts[r]) + ("   %5d" % others[r] if others else ""))
    if against:
        # The forms the other program read with their column's unit stated: read the same now,
        # that is, to the same values (the warnings aside)?
        def values(outcome):
            return None if outcome[0] == "refused" else outcome[1]

        read_then = [(f, now, then) for f, now, then in zip(all_forms, results, against)
                     if f.stated and then[0] != "refused"]
        same = [x for x in read_then if values(x[1]) == values(x[2])]
        right_then = [x for x in read_then if x not in same and x[2][0].startswith("read right")]
        wrong_then = [x for x in read_then if x not in same and x not in right_then]
        print("%d forms the other program read with their column's unit stated: %d read the same "
              "now; %d it read right read otherwise now; %d it read wrongly read otherwise now" %
              (len(read_then), len(same), len(right_then), len(wrong_then)))
        for f, now, then in right_then:
            print("  read right then: %s: now %s %s" % (f.name(), now[0], now[1]))
        families = {}
        for f, now, then in wrong_then:
            families[(f.family, now[0])] = families.get((f.family, now[0]), 0) + 1
        for (family, result), count in sorted(families.items()):
            print("  read wrongly then, %s now: %d of the family %r" % (result, count, family))
    return 0


if __name__ == "__main__":
    sys.exit(main())
