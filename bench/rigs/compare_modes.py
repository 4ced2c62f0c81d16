#!/usr/bin/python3
"""Smart mode against full mode on a rig of this folder: runs `velm report` on <rig>.velm with
<rig>.sections (smart) and <rig>.full.sections (every combination), reads both chapters as
pdftotext gives them and prints, value by value, what each mode found and whether smart mode is
within what it must be of full mode:

- every sling, grommet and shackle maximum (tension, load): within 0.5 %; their governing loads
  and unity checks, which are that maximum times the same factors, are printed as the pages and
  the shackle table give them (two decimals) and held to 0.5 % or their last printed digit;
- every lift point's largest force and the smallest and largest offload, offlead, sideload and
  sidelead: within 1 % or 0.1 kN, angles within 0.5 degrees; "slack" only against "slack". They
  are read from the result-range table (three decimals), or with --lift-point-table from the
  lift-point table (one decimal), which a program whose result-range table holds the angles of
  slack lift points needs.

Other results (hook loads, tilts) are printed for information. Minima of slings, grommets and
shackles are not governed by either mode and are not compared. Exits 1 when a value is outside.

Run by hand, not in CI (full mode takes minutes on grommets_8):
  bench/rigs/compare_modes.py build/release/apps/velm/velm bench/rigs/grommet_7 [--threads N]
"""
import argparse
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_text  # noqa: E402

ANGLES = ("offlead", "sidelead_to_left")
LIFT_POINT = ("force", "offload", "offlead", "sideload_to_left", "sidelead_to_left",
              "trunnion_load_difference")


def judge(smart, full, kind):
    """(difference text, within) of one value."""
    if kind == "info" and (isinstance(smart, str) or isinstance(full, str)):
        return ("", True)
    if smart == "slack" or full == "slack":
        return ("", smart == full)
    diff = smart - full
    if kind == "angle":
        return (f"{diff:+.3f} deg", abs(diff) <= 0.5)
    if kind == "lift point":
        rel = diff / abs(full) * 100 if full else 0.0
        return (f"{diff:+.3f} ({rel:+.2f} %)", abs(diff) <= 0.1 or abs(diff) <= 0.01 * abs(full))
    if kind == "printed":  # two decimals printed: 0.5 % or the last digit
        rel = diff / abs(full) * 100 if full else 0.0
        return (f"{diff:+.3f} ({rel:+.2f} %)", abs(diff) <= max(0.005 * abs(full), 0.0100001))
    rel = diff / abs(full) * 100 if full else 0.0
    return (f"{diff:+.3f} ({rel:+.2f} %)", abs(diff) <= 0.005 * abs(full) + 1e-9)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("velm")
    parser.add_argument("rig", help="path without extension: bench/rigs/grommet_7")
    parser.add_argument("--threads", type=int, default=None)
    parser.add_argument("--keep", help="folder for the PDFs and what the runs said (default: a "
                                       "temporary one)")
    parser.add_argument("--lift-point-table", action="store_true",
                        help="judge the lift points by the lift-point table (one decimal) "
                             "instead of the result-range table (three decimals)")
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp()
    os.makedirs(folder, exist_ok=True)
    name = os.path.basename(args.rig)
    runs = {}
    for mode, sections in (("smart", args.rig + ".sections"), ("full", args.rig + ".full.sections")):
        pdf = os.path.join(folder, f"{name}.{mode}.pdf")
        text, seconds, code, stderr = report_text.run_report(args.velm, args.rig + ".velm",
                                                             sections, pdf, args.threads)
        runs[mode] = text
        # What the run said, beside its PDF, as corner_search.py keeps it (--reuse reads both).
        with open(pdf[:-4] + ".progress.txt", "w") as f:
            f.write(stderr)
        print(f"{mode:5}: {seconds:7.1f} s, exit {code}: {report_text.status(text)}")
    smart_r, full_r = (report_text.result_ranges(runs[m]) for m in ("smart", "full"))
    smart_p, full_p = (report_text.item_pages(runs[m]) for m in ("smart", "full"))
    if args.lift_point_table:
        for ranges, text in ((smart_r, runs["smart"]), (full_r, runs["full"])):
            for key in [k for k in ranges if k[1] in LIFT_POINT]:
                del ranges[key]
            ranges.update(report_text.lift_point_table(text))
    smart_s, full_s = (report_text.shackles(runs[m]) for m in ("smart", "full"))

    rows, outside = [], 0

    def add(item, what, smart, full, kind):
        nonlocal outside
        if smart is None or full is None:
            rows.append((item, what, str(smart), str(full), "missing", "OUTSIDE"))
            outside += 1
            return
        diff, ok = judge(smart, full, kind)
        if kind != "info" and not ok:
            outside += 1
        verdict = "" if kind == "info" else ("ok" if ok else "OUTSIDE")
        rows.append((item, what, str(smart), str(full), diff, verdict))

    for key in full_r:
        item, prop = key
        s, f = smart_r.get(key), full_r[key]
        if s is None:
            add(item, prop, None, f, "")
            continue
        if prop in ("tension", "load"):
            add(item, f"{prop} max", s[1], f[1], "")
        elif prop in LIFT_POINT:
            kind = "angle" if prop in ANGLES else "lift point"
            if prop != "force":
                add(item, f"{prop} min", s[0], f[0], kind)
            add(item, f"{prop} max", s[1], f[1], kind)
        else:
            add(item, f"{prop} min", s[0], f[0], "info")
            add(item, f"{prop} max", s[1], f[1], "info")
    for item, f in full_p.items():
        s = smart_p.get(item, {})
        for what in ("governing_t", "uc"):
            add(item, what, s.get(what), f.get(what), "printed")
        if "slack" in f or "slack" in s:
            add(item, "slack load cases", str(s.get("slack")), str(f.get("slack")), "info")
    for item, f in full_s.items():
        s = smart_s.get(item, {})
        for what in ("governing_t", "uc"):
            add(item, f"shackle {what}", s.get(what), f.get(what), "printed")

    widths = [max(len(str(r[i])) for r in rows + [("item", "value", "smart", "full", "", "")])
              for i in range(6)]
    print("  ".join(h.ljust(w) for h, w in zip(("item", "value", "smart", "full", "smart - full",
                                                 ""), widths)))
    for r in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
    print(f"{len(rows)} values, {outside} outside")
    sys.exit(1 if outside else 0)


if __name__ == "__main__":
    main()
