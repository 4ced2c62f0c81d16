#!/usr/bin/python3
"""Kinds that a reader takes for the project's GP40, each in a catalogue beside a model, run
through a `velm` program: which of them the program warns of.

A kind written as the catalogue's own but for punctuation, quotes, a footnote mark, a letter O
for the zero, styled characters (bold, italic, script, double-struck, circled, squared, small
capitals, superscript or subscript digits), white space, case, hyphens, full-width or look-alike
letters, or mixes of them, is a kind of its own: a shackle written "GP40" takes the project's row,
not the user's. Each must be warned of. Kinds whose number differs ("GP4.0", "GP4/0", "GP400")
are other kinds, and must not be.

Run by hand, with the program to measure (a build's apps/velm/velm):

    python3 bench/near_kinds.py build/release/apps/velm/velm [--list]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HEADER = ("kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
          "inside_length [mm],inside_width [mm],visual,scale\n")
ROW = ",derated,12,72,20.3,51,55,199,140,res: shackle.obj,0.51\n"
MODEL = "Shackle(s, 'S', kind='GP40')\n"


def bold(text, capital, small, digit):
    """The text in a mathematical style whose A, a and 0 are at those code points."""
    out = ""
    for c in text:
        if "A" <= c <= "Z" and capital:
            out += chr(capital + ord(c) - ord("A"))
        elif "a" <= c <= "z" and small:
            out += chr(small + ord(c) - ord("a"))
        elif "0" <= c <= "9" and digit:
            out += chr(digit + ord(c) - ord("0"))
        else:
            out += c
    return out


NEAR = {
    "punctuation": ["GP40.", "GP.40", "GP40/", "GP40,", "GP40;", "GP40:", "(GP40)", "[GP40]",
                    "GP40!", "GP40?", "GP#40", "GP40+", "GP/40", "GP40\u00b7", "GP40\u2026",
                    "GP40 .", "{GP40}", "GP40|", "GP40\u3002"],
    "quotes": ["'GP40", "GP40'", '"GP40"', "\u201cGP40\u201d", "\u2018GP40\u2019",
               "\u00abGP40\u00bb", "`GP40`", "GP40\u2033", "GP40\u2032", "\u201eGP40\u201c"],
    "footnote marks": ["GP40*", "GP40**", "GP40\u2020", "GP40\u2021", "GP40\u00b9",
                       "GP40\u00b2", "GP40\u00a7", "*GP40", "GP40\u207d\u00b9\u207e",
                       "GP40\u1d43", "GP40 *", "GP40\u2217", "GP40\u203b"],
    "a letter O for a zero": ["GP4O", "GP4o", "Gp4O"],
    "styled characters": ["GP\u2074\u2070", bold("GP40", 0x1D400, 0x1D41A, 0),
                          bold("GP40", 0x1D400, 0x1D41A, 0x1D7CE),
                          bold("GP40", 0x1D468, 0x1D482, 0), bold("GP40", 0x1D608, 0x1D622, 0),
                          bold("GP40", 0x1D670, 0x1D68A, 0x1D7F6),
                          "\U0001D53E\u2119\U0001D7D2\U0001D7D8", "\U0001D4A2\U0001D4AB40",
                          "\u24bc\u24df40", "\u0262\u1d1840", "\U0001F136\U0001F13F40",
                          "GP\u2084\u2080", "GP\u2463\u24ea"],
    "mixed": ["'GP 40*'", "\u201cGP-4O\u201d", "gp_40.", "\uff27\uff30\uff14\uff10*",
              "G\u0420 40\u2020"],
}
OTHER = ["GP4.0", "GP4,0", "GP4/0", "GP400", "GP40A", "GP41", "GP4 0 t", "GP4'0"]


def csv_field(text):
    if any(c in text for c in ',"\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def warned(program, folder, kind):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "shackle_data.csv"), "w", encoding="utf-8") as f:
        f.write(HEADER + csv_field(kind) + ROW)
    model = os.path.join(folder, "model.velm")
    with open(model, "w") as f:
        f.write(MODEL)
    run = subprocess.run([program, "run", model], capture_output=True, text=True)
    if run.returncode != 0:
        return None
    return "differs from the kind 'GP40'" in run.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the velm program")
    parser.add_argument("--list", action="store_true", help="print each kind with its outcome")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    root = tempfile.mkdtemp(prefix="near_kinds_")
    try:
        n = 0
        total_near = total_warned = 0
        for way, kinds in NEAR.items():
            count = 0
            for kind in kinds:
                w = warned(program, os.path.join(root, "k%03d" % n), kind)
                n += 1
                count += bool(w)
                if args.list or not w:
                    print("%-8s %-22s %s" % ("warned" if w else "SILENT", way, kind))
            print("%-22s %d of %d warned" % (way, count, len(kinds)))
            total_near += len(kinds)
            total_warned += count
        wrong = 0
        for kind in OTHER:
            w = warned(program, os.path.join(root, "k%03d" % n), kind)
            n += 1
            wrong += bool(w)
            if args.list or w:
                print("%-8s %-22s %s" % ("WARNED" if w else "silent", "another kind", kind))
        print("near kinds: %d of %d warned; other kinds: %d of %d warned" %
              (total_warned, total_near, wrong, len(OTHER)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
