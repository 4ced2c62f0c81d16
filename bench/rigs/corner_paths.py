#!/usr/bin/python3
"""Named corners of a rig's variation box, each solved along many paths through `velm run`: does
a corner that the report calls without equilibrium have a balance, and along which path is it
reached?

A corner is written as corner_search.py writes it: one + or - per single variation, then, where
grommets have friction load cases, "|" and per grommet the index of its friction load case
("+-++-...|3"). With --unsolved the corners are the load cases that full mode's report named
without equilibrium (its "- LC<n> (<directions>)" lines, read from the run's standard error).

Per corner the paths are:
  base        the corner written on the base balance and solved, as a load case starts;
  stages N    continuation: the corner applied in N equal stages from the base case (every
              variation and friction factor N parts of the way at once), each stage solved from
              the balance of the one before, for N in STAGES;
  friction N  the friction load case first, in N stages, then the variations, in N stages;
  variations N  the variations first (the base case's friction), then the friction, in N stages;
  neighbour   from the balance of each corner one turn away (a variation reversed, or another
              friction load case of a grommet), solved from the base balance, the corner written
              and solved.
A path balances where its last solve converges; a continuation "clean" where every stage did.
Each balance reached is checked with verify_equilibrium() and tilted: the lifted body turned by
+-TILT degrees (--tilt) about x and about y from it and solved again; it comes back where every
such solve returns to it (every sling's and grommet's tension within 0.01 kN); a tilted solve
that finds no balance is named with the solver's message.

    bench/rigs/corner_paths.py build/release/apps/velm/velm bench/rigs/dual_crane_full \\
        --keep /tmp/dual_crane_full --reuse --unsolved --jobs 3
    bench/rigs/corner_paths.py build/release/apps/velm/velm bench/rigs/plate_7 '+-+-+-+-+'

The reports (smart mode's for the variation box; with --unsolved full mode's) are kept and
reused as corner_search.py keeps them (--keep, --reuse).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corner_search  # noqa: E402
import report_text  # noqa: E402

join = corner_search.Search.join

STAGES = (2, 4, 10, 40, 100, 400)
SPLIT_STAGES = (1, 10, 40)  # the stages of each half of the friction-first and variations-first
TILT = 3.0  # degrees, about x and about y (+ and -), as --tilt gives
BACK = 0.01  # kN: a tilted solve that comes back within this of every tension came back


def writes(rig, corner, current, var_part, friction_part):
    """The lines that write `corner` with its variations `var_part` of the way from the base
    case and its friction load cases `friction_part` of the way (None: the base case's
    friction), writing a variation only where it differs from `current`, which they update."""
    signs, choices = rig.split(corner)
    lines = rig.corner_lines(signs, current, var_part)
    for g, k in enumerate(choices):
        if friction_part is None or k < 0:
            lines.append(rig.friction_line(rig.grommets[g][3]))
        else:
            lines.append(rig.friction_line(rig.grommets[g][2][k], friction_part))
    return lines


class Paths:
    """The script of one corner's paths, and the reading of what it printed."""

    def __init__(self, rig, lifted, tilt):
        self.rig, self.lifted, self.tilt = rig, lifted, tilt
        self.lines = [rig.prefix + rig.friction + "base_state = s.state"]
        self.names = []

    def _check(self):
        """The balance reached: verified, then tilted and solved again, and put back."""
        rig, body = self.rig, self.lifted
        self.lines.append(rig.read)
        self.lines.append("print('V', s.verify_equilibrium())")
        self.lines.append("reached = s.state")
        for axis in range(2):
            for sign in (1, -1):
                turn = ["r[0]", "r[1]", "r[2]"]
                turn[axis] += f" + {sign * self.tilt!r}"
                self.lines += ["s.state = reached", f"r = s['{body}'].rotation",
                               f"s['{body}'].rotation = ({', '.join(turn)})",
                               rig.read.replace("print('R'", "print('T'"),
                               "print('M', s.solve_activity_desc)"]
        self.lines.append("s.state = reached")

    def path(self, name, steps):
        """A path from the base balance: `steps` is [(corner, variations' part, friction's part)],
        each written and solved from where the one before ended."""
        self.names.append(name)
        self.lines.append(f"print('P', {name!r})")
        self.lines.append("s.state = base_state")
        current = {}
        for k, (corner, var_part, friction_part) in enumerate(steps):
            self.lines += writes(self.rig, corner, current, var_part, friction_part)
            if k == 0:
                self.lines += self.rig.reset
            if k < len(steps) - 1:
                self.lines.append("print('C', s.solve_statics())")
        self._check()

    def script(self):
        return "\n".join(self.lines) + "\n"

    @staticmethod
    def read(out, keys):
        """{path name: dict(stages=[bool], ok, values, verified, tilts=[(ok, values)])}."""
        found, at = {}, None
        for line in out.splitlines():
            tag, _, rest = line.partition(" ")
            if tag == "P":
                at = found.setdefault(rest.strip().strip("'"), dict(stages=[], tilts=[]))
            elif tag == "C":
                at["stages"].append(rest.strip() == "True")
            elif tag in ("R", "T"):
                parts = rest.split()
                entry = (parts[0] == "True", [float(x) for x in parts[1:]])
                if tag == "R":
                    at["ok"], at["values"] = entry
                else:
                    at["tilts"].append(entry)
            elif tag == "V":
                at["verified"] = rest.strip() == "True"
            elif tag == "M":
                at["tilts"][-1] += (rest.strip(),)
        for got in found.values():
            assert len(got["values"]) == len(keys) and len(got["tilts"]) == 4
        return found


def neighbours(rig, corner):
    """Every corner one turn away: (what turns, corner)."""
    signs, choices = rig.split(corner)
    out = []
    for i, (node, prop, _, _) in enumerate(rig.variations):
        flipped = signs[:i] + ("-" if signs[i] == "+" else "+") + signs[i + 1:]
        out.append((f"{node} {prop}", join(flipped, choices)))
    for g, grommet in enumerate(rig.grommets):
        for k in range(len(grommet[2])):
            if k != choices[g]:
                other = list(choices)
                other[g] = k
                out.append((grommet[4][k].replace(grommet[1] + " ", ""), join(signs, other)))
    return out


def corner_paths(rig, lifted, tilt, corner):
    p = Paths(rig, lifted, tilt)
    p.path("base", [(corner, 1.0, 1.0)])
    for n in STAGES:
        p.path(f"stages {n}", [(corner, k / n, k / n) for k in range(1, n + 1)])
    if rig.split(corner)[1]:
        for n in SPLIT_STAGES:
            p.path(f"friction {n}", [(corner, 0.0, k / n) for k in range(1, n + 1)]
                   + [(corner, k / n, 1.0) for k in range(1, n + 1)])
            p.path(f"variations {n}", [(corner, k / n, None) for k in range(1, n + 1)]
                   + [(corner, 1.0, k / n) for k in range(1, n + 1)])
    for what, other in neighbours(rig, corner):
        p.path(f"neighbour {what}", [(other, 1.0, 1.0), (corner, 1.0, 1.0)])
    return p


def unsolved_corners(rig, stderr):
    """The load cases full mode named without equilibrium: [(name, corner)]."""
    out = []
    labels = {label: (g, k) for g, grommet in enumerate(rig.grommets)
              for k, label in enumerate(grommet[4])}
    # A variation as the directions name it: its node's label (a sling's id) and property.
    described = [(rig.ids.get(node) or node) + " " + ("length" if prop == "length_ultimate"
                                                       else prop)
                 for node, prop, _, _ in rig.variations]
    for name, directions in re.findall(r"^- (\S+) \((.*)\)$", stderr, re.M):
        signed, _, friction = directions.partition("; ")
        signs = ""
        parts = signed.split(", ")
        assert len(parts) == len(described), (name, parts)
        for part, what in zip(parts, described):
            assert part[:-2] == what, (part, what)
            signs += part[-1]
        choices = [-1] * len(rig.grommets)
        for label in filter(None, friction.split(", ")):
            g, k = labels[label]
            choices[g] = k
        out.append((name, join(signs, choices)))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("velm")
    parser.add_argument("rig", help="path without extension: bench/rigs/dual_crane_full")
    parser.add_argument("corners", nargs="*", help="corners in corner_search.py's notation")
    parser.add_argument("--unsolved", action="store_true",
                        help="the load cases full mode's report names without equilibrium")
    parser.add_argument("--lifted", default="Module", help="the body the tilts turn")
    parser.add_argument("--tilt", type=float, default=TILT,
                        help="degrees the lifted body is turned about x and y from a balance")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--keep")
    parser.add_argument("--reuse", action="store_true")
    args = parser.parse_intermixed_args()
    folder = args.keep or tempfile.mkdtemp()
    os.makedirs(folder, exist_ok=True)
    corner_search.copy_definitions(args.rig + ".velm", folder)
    smart = corner_search.report(args.velm, args.rig, folder, "smart", args.reuse,
                                 args.rig + ".sections")
    rig = corner_search.rig_of_report(args.velm, args.rig, smart["stderr"])[0]
    named = [(c, c) for c in args.corners]
    full = None
    if args.unsolved:
        full = corner_search.report(args.velm, args.rig, folder, "full", args.reuse,
                                    args.rig + ".full.sections")
        named += unsolved_corners(rig, full["stderr"])
    loops = [i for i, (prop, _) in enumerate(rig.keys) if prop == "tension"]
    # The maxima the reports print: full mode's where it printed them, else smart mode's.
    ranges = report_text.result_ranges(full["text"]) if full else {}
    told = "full mode"
    if not ranges:
        ranges, told = report_text.result_ranges(smart["text"]), "smart mode"

    scripts = []
    for name, corner in named:
        path = os.path.join(folder, f"paths_{re.sub(r'[^A-Za-z0-9]+', '_', name)}.velm")
        with open(path, "w") as f:
            f.write(f"# {name}: {rig.corner_text(corner)}\n"
                    + corner_paths(rig, args.lifted, args.tilt, corner).script())
        scripts.append((name, corner, path))
    outs = {}
    for i in range(0, len(scripts), args.jobs):
        batch = scripts[i:i + args.jobs]
        procs = [(name, subprocess.Popen([args.velm, "run", path], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True))
                 for name, _, path in batch]
        for name, proc in procs:
            out, err = proc.communicate()
            if proc.returncode != 0:
                sys.exit(f"velm failed on {name}: {err[-2000:]}")
            outs[name] = out

    for name, corner in named:
        found = Paths.read(outs[name], rig.keys)
        print(f"{name}: {rig.corner_text(corner)}")
        balances = []
        for path, got in found.items():
            clean = all(got["stages"])
            if path.startswith("neighbour") and not got["stages"][0]:
                print(f"  {path}: the neighbour has no balance from the base balance")
                continue
            if not got["ok"]:
                print(f"  {path}: no balance")
                continue
            back = [max(abs(got["values"][i] - v[i]) for i in loops) if ok else float("inf")
                    for ok, v, _ in got["tilts"]]
            stable = all(b <= BACK for b in back)
            failed = sorted({m for ok, _, m in got["tilts"] if not ok})
            balances.append((path, got, stable))
            print(f"  {path}: balance" + ("" if clean else " (not every stage balanced)")
                  + f", verify_equilibrium {got['verified']}, "
                  + ("comes back" if stable else "does NOT come back")
                  + f" from {args.tilt:g} degrees (within "
                  + ", ".join(f"{b:.3g}" for b in back) + " kN"
                  + "".join(f"; {m}" for m in failed) + ")")
        if not balances:
            print("  no balance by any path")
            continue
        # The balances reached, told apart by their tensions.
        distinct = []
        for path, got, stable in balances:
            for d in distinct:
                if max(abs(got["values"][i] - d[1]["values"][i]) for i in loops) <= BACK:
                    d[3].append(path)
                    break
            else:
                distinct.append((path, got, stable, [path]))
        for _, got, stable, paths in distinct:
            print(f"  balance reached by {len(paths)} paths ({', '.join(paths[:4])}"
                  + (", ..." if len(paths) > 4 else "") + "): "
                  + ("comes back" if stable else "does NOT come back")
                  + f" from {args.tilt:g} degrees; tensions [kN]:")
            for i in loops:
                node = rig.keys[i][1]
                item = rig.ids[node]
                line = f"    {node} ({item}) {got['values'][i]:.3f}"
                top = ranges.get((item, "tension"))
                if top:
                    line += f"  {told} max {top[1]:.3f}" + (
                        "  BEYOND" if got["values"][i] > top[1] else "")
                print(line)


if __name__ == "__main__":
    main()
