#!/usr/bin/python3
"""An independent search for the worst corner of the variation box of a rig, against the governing
loads that smart mode's report prints.

A corner applies every single variation at full size in one direction (+ or -): the box of
dual_crane_24 has 2^27 of them. The report finds each item's governing load case by its own
check; this search finds them again without it, through the program's own scripting: it writes
model scripts that set a corner's lengths, centre of gravity and hoist wire, solve the statics
from the base case and print every sling tension, shackle load and lift-point value, runs them in
`velm run` processes side by side and keeps, per result, the worst corner met. It starts from
random corners, then climbs for each sling's tension and each lift point's force, offload and
sideload (largest, and smallest for the last two; --rigging-only: the slings alone) from the best
corner met: every single turn (one variation reversed), and where none improves, multiple turns
(2 to 7 variations at once, among those that move the result most and at random), until a climb
ends; then it starts again, from its best shaken or from another result's best, until the number
of corners asked for is reached. A shackle's worst corner is the worst met for it.

The box is the report's own: its run announces each single variation (node, property and a tenth
of its delta); the length tolerances are checked against each item's own
get_rigging_length_variation_delta(), the CoG deltas against the sections file, and the hoist
wire's against the wire lengths the run prints. The base case is the model solved and, where the
report levelled it, levelled by hoist 1 as the report does; every corner is solved from that
state, as the report solves its load cases.

Loads are compared as the report states them: the governing tension of a sling (the result-range
table's maximum, kN), and its unity check, the governing tension times the same factors (DAF, WCF,
and the COGIF, SKL and YAW that variations do not cover) over the allowed load on its page;
shackles likewise from the shackle table (load / g); lift-point loads from the result-range table.
The search's base case is checked against the report's results table. Friction load cases of
grommets are not searched.

Run by hand, not in CI (a few minutes for 30,000 corners on four processes):
  bench/rigs/corner_search.py build/release/apps/velm/velm bench/rigs/dual_crane_24 \\
      --against /path/to/another/velm --corners 30000 --jobs 4 --cache /tmp/dual_crane_24.json
"""
import argparse
import ast
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_text  # noqa: E402

PAD_PROPERTIES = ("force", "offload", "offlead", "sideload_to_left", "sidelead_to_left")


def probe_line(what, name, expression):
    """A statement that prints "<what>|<name>| <value>"."""
    return f"print('{what}|{name}|', {expression})"


def reads_of(loops, shackles, pads):
    return ([f"s['{n}'].tension" for n in loops] + [f"s['{n}'].load" for n in shackles] +
            [f"s['{p}'].{q}" for p in pads for q in PAD_PROPERTIES])


def names_of(text, kind):
    return re.findall(r"<" + kind + r" '([^']+)'>", text)


class Rig:
    """The model, its base case and its variation box; evaluates corners in `velm run`."""

    def __init__(self, velm, model, announced, levelled, sections):
        self.velm, self.model = velm, model
        # The scripts go to a folder of their own: a script finds resources (a shackle
        # catalogue) in its own folder and below.
        self.folder = tempfile.mkdtemp(prefix="corner_search_")
        with open(model) as f:
            self.text = f.read()
        self.levelled = levelled
        prefix = self.text + "s.solve_statics()\n"
        if levelled:
            prefix += "s['Rigging Analysis'].level_hoist_1()\n"
        self.prefix = prefix
        probe = [probe_line("L", "", "s.nodes_of_type(RopeLoop)"),
                 probe_line("S", "", "s.nodes_of_type(Shackle)"),
                 probe_line("P", "", "s.nodes_of_type(AnchorPad)"),
                 probe_line("B", "", "s.nodes_of_type(RigidBody)")]
        first = self._run(prefix + "\n".join(probe) + "\n")
        self.loops = names_of(first["L "], "RopeLoop")
        self.shackles = names_of(first["S "], "Shackle")
        self.pads = names_of(first["P "], "AnchorPad")
        bodies = [b for b in names_of(first["B "], r"\w+") if b not in self.pads + self.shackles]
        probe = [probe_line("id", n, f"s['{n}'].poslist_ID") for n in self.loops + self.shackles]
        probe += [probe_line("tol", n, f"s['{n}'].get_rigging_length_variation_delta()")
                  for n in self.loops]
        probe += [probe_line("fixed", b, f"s['{b}'].fixed") for b in bodies]
        probe += [probe_line("manager", b, f"s['{b}'].manager") for b in bodies]
        probe += [probe_line("base", str(i), f"s['{node}'].{prop}")
                  for i, (node, prop, _) in enumerate(announced)]
        vectors = sorted({(node, prop.partition("[")[0]) for node, prop, _ in announced
                          if "[" in prop})
        probe += [probe_line("vector", f"{node}.{name}", f"s['{node}'].{name}")
                  for node, name in vectors]
        probe += [probe_line("types", node, f"s['{node}'].friction_type") for node, _ in vectors]
        second = self._run(prefix + "\n".join(probe) + "\n")
        self.ids = {n: second[f"id {n}"] for n in self.loops + self.shackles}
        # The free bodies the search puts back where the base case has them before each corner;
        # a body that a node manages (a hoist's block) follows from there.
        self.free = [b for b in bodies if "False" in second[f"fixed {b}"]
                     and second[f"manager {b}"] == "None"]
        # A friction factor that is varied acts where the run makes its point slide with
        # friction (FrictionType.Force; a pinned point stays pinned), on a copy whose factors
        # are all zero.
        self.vectors = {(node, name): [0.0] * len(ast.literal_eval(second[f"vector {node}.{name}"]))
                        for node, name in vectors}
        self.friction = ""
        for node, _ in vectors:
            types = re.findall(r"FrictionType\.(\w+)", second[f"types {node}"])
            types = ["Pinned" if t == "Pinned" else "Force" for t in types]
            self.friction += (f"s['{node}'].update_connections(friction_type=("
                              + ", ".join(f"FrictionType.{t}" for t in types) + ",))\n")
        self.variations = []  # (node, property, base, delta)
        cog = ast.literal_eval(re.search(r"'cog_deltas': (\([^)]*\))", sections)[1])
        for i, (node, prop, delta) in enumerate(announced):
            base = 0.0 if "[" in prop else float(second[f"base {i}"])
            if prop == "length_ultimate":
                own = float(second[f"tol {node}"])
                assert abs(own - delta) < 1e-9, (node, own, delta)
            elif prop in ("cogx", "cogy", "cogz"):
                own = cog["xyz".index(prop[-1])]
                assert abs(own - delta) < 1e-9, (node, prop, own, delta)
            self.variations.append((node, prop, base, delta))
        probe = [probe_line("pos", b, f"s['{b}'].position") for b in self.free]
        probe += [probe_line("rot", b, f"s['{b}'].rotation") for b in self.free]
        third = self._run(prefix + "\n".join(probe) + "\n")
        self.reset = []
        for b in self.free:
            self.reset.append(f"s['{b}'].position = {third['pos ' + b]}")
            self.reset.append(f"s['{b}'].rotation = {third['rot ' + b]}")
        base = self._run(prefix + "\n".join(probe_line("v", str(i), r)
                                             for i, r in enumerate(
                                                 reads_of(self.loops, self.shackles, []))) + "\n")
        self.base = [float(base[f"v {i}"]) for i in range(len(self.loops) + len(self.shackles))]
        reads = reads_of(self.loops, self.shackles, self.pads)
        self.read = "print('R', s.solve_statics(), " + ", ".join(reads) + ")"
        self.keys = [("tension", n) for n in self.loops] + [("load", n) for n in self.shackles]
        self.keys += [(q, p) for p in self.pads for q in PAD_PROPERTIES]
        self.cache = {}  # corner (a string of + and -) -> values, None when it did not converge

    def _run(self, script):
        """Runs a script of probe lines; returns {"<what> <name>": the value's text}."""
        lines = {}
        for line in self._velm(script).splitlines():
            parts = line.split("|", 2)
            if len(parts) == 3:
                lines[parts[0] + " " + parts[1]] = parts[2].strip()
        return lines

    def _velm(self, script):
        with tempfile.NamedTemporaryFile("w", suffix=".velm", dir=self.folder,
                                         delete=False) as f:
            f.write(script)
            path = f.name
        try:
            out = subprocess.run([self.velm, "run", path], capture_output=True, text=True,
                                 check=False)
        finally:
            os.unlink(path)
        if out.returncode != 0:
            sys.exit("velm failed: " + out.stderr[-2000:])
        return out.stdout

    def script(self, corners):
        lines = [self.prefix + self.friction]
        current = {}  # (node, property) -> the values written last
        for corner in corners:
            values = {}
            for (node, prop, base, delta), c in zip(self.variations, corner):
                value = base + (delta if c == "+" else -delta)
                name, _, index = prop.partition("[")
                if index:  # one entry of a vector: friction_force_factor[0]
                    vector = values.setdefault((node, name), list(self.vectors[(node, name)]))
                    vector[int(index[:-1])] = value
                else:
                    values[(node, name)] = value
            for (node, name), value in values.items():
                if current.get((node, name)) != value:
                    text = f"({', '.join(map(repr, value))},)" if isinstance(value, list) \
                        else repr(value)
                    lines.append(f"s['{node}'].{name} = {text}")
                    current[(node, name)] = value
            lines += self.reset
            lines.append(self.read)
        return "\n".join(lines) + "\n"

    def evaluate(self, corners, jobs):
        """Solves the corners not met before, `jobs` processes side by side."""
        todo = sorted({c for c in corners if c not in self.cache})
        if not todo:
            return 0
        chunks = [todo[i::jobs] for i in range(jobs)]
        procs = []
        for chunk in chunks:
            if not chunk:
                continue
            f = tempfile.NamedTemporaryFile("w", suffix=".velm", dir=self.folder, delete=False)
            f.write(self.script(chunk))
            f.close()
            procs.append((chunk, f.name, subprocess.Popen([self.velm, "run", f.name],
                                                          stdout=subprocess.PIPE,
                                                          stderr=subprocess.PIPE, text=True)))
        for chunk, path, proc in procs:
            out, err = proc.communicate()
            os.unlink(path)
            rows = [line.split()[1:] for line in out.splitlines() if line.startswith("R ")]
            if proc.returncode != 0 or len(rows) != len(chunk):
                sys.exit("velm failed on a batch: " + err[-2000:])
            for corner, row in zip(chunk, rows):
                ok = row[0] == "True"
                self.cache[corner] = [float(x) for x in row[1:]] if ok else None
        return len(todo)


class Search:
    """Climbs, for each objective (a result to make largest, or smallest), from the best corners
    met. Every corner solved counts for every objective."""

    def __init__(self, rig, jobs, seed, objectives):
        self.rig, self.jobs = rig, jobs
        self.random = random.Random(seed)
        self.n = len(rig.variations)
        self.objectives = objectives  # [(index of the result, +1 largest or -1 smallest)]

    def value(self, corner, objective):
        k, sign = objective
        values = self.rig.cache.get(corner)
        return sign * values[k] if values else float("-inf")

    def best(self, objective):
        return max(self.rig.cache, key=lambda c: self.value(c, objective))

    @staticmethod
    def flip(corner, indices):
        c = list(corner)
        for i in indices:
            c[i] = "-" if c[i] == "+" else "+"
        return "".join(c)

    def random_corner(self):
        return "".join(self.random.choice("+-") for _ in range(self.n))

    def run(self, corners, log):
        start = time.time()
        self.rig.evaluate([self.random_corner() for _ in range(max(500, corners // 10))],
                          self.jobs)
        log(f"{len(self.rig.cache)} random corners, {time.time() - start:.0f} s")
        current = {o: self.best(o) for o in self.objectives}
        climbing = set(self.objectives)
        restarts = 0
        while len(self.rig.cache) < corners:
            if not climbing:
                # Every climb ended: start again from each objective's best shaken, or from the
                # best of another objective.
                restarts += 1
                for o in self.objectives:
                    if self.random.random() < 0.5:
                        shake = self.random.sample(range(self.n), self.random.randint(3, 9))
                        current[o] = self.flip(self.best(o), shake)
                    else:
                        current[o] = self.best(self.random.choice(self.objectives))
                self.rig.evaluate(list(current.values()), self.jobs)
                climbing = set(self.objectives)
            singles = {o: [self.flip(current[o], [i]) for i in range(self.n)] for o in climbing}
            self.rig.evaluate([c for cs in singles.values() for c in cs], self.jobs)
            multiples = {}
            for o in list(climbing):
                here = self.value(current[o], o)
                gains = [self.value(c, o) - here for c in singles[o]]
                top = max(range(self.n), key=lambda i: gains[i])
                if gains[top] > 1e-9:
                    current[o] = singles[o][top]
                    continue
                # No single turn improves: turns of 2 to 7 variations at once, among the ones
                # that move this result most, and at random.
                strong = sorted(range(self.n), key=lambda i: -abs(gains[i])
                                if gains[i] != float("-inf") else 0)[:10]
                tries = []
                for _ in range(40):
                    size = self.random.randint(2, 7)
                    pool = strong if self.random.random() < 0.7 else list(range(self.n))
                    tries.append(self.flip(current[o], self.random.sample(pool, size)))
                multiples[o] = tries
            self.rig.evaluate([c for cs in multiples.values() for c in cs], self.jobs)
            for o, tries in multiples.items():
                top = max(tries, key=lambda c: self.value(c, o))
                if self.value(top, o) > self.value(current[o], o) + 1e-9:
                    current[o] = top
                else:
                    climbing.discard(o)
            log(f"{len(self.rig.cache)} corners, {len(climbing)} climbing, {restarts} restarts, "
                f"{time.time() - start:.0f} s")


def smart_report(velm, rig, folder, tag, reuse):
    pdf = os.path.join(folder, f"{os.path.basename(rig)}.{tag}.pdf")
    progress = pdf[:-4] + ".progress.txt"
    if reuse and os.path.exists(pdf) and os.path.exists(progress):
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                              check=False).stdout
        with open(progress) as f:
            return dict(text=text, seconds=0.0, code=0, stderr=f.read())
    text, seconds, code, stderr = report_text.run_report(velm, rig + ".velm", rig + ".sections",
                                                         pdf)
    with open(progress, "w") as f:
        f.write(stderr)
    return dict(text=text, seconds=seconds, code=code, stderr=stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("velm", help="the program that searches, and whose report is compared")
    parser.add_argument("rig", help="path without extension: bench/rigs/dual_crane_24")
    parser.add_argument("--against", action="append", default=[],
                        help="another program whose smart report is compared too")
    parser.add_argument("--corners", type=int, default=30000)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rigging-only", action="store_true",
                        help="climb only for the slings and grommets, not the lift-point loads")
    parser.add_argument("--cache", help="JSON file keeping the corners solved, read again when "
                                        "it exists")
    parser.add_argument("--keep", help="folder for the PDFs and the runs' progress (default: a "
                                       "temporary one)")
    parser.add_argument("--reuse", action="store_true",
                        help="read the reports kept in --keep again instead of running them")
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp()
    os.makedirs(folder, exist_ok=True)
    log = lambda text: print(text, file=sys.stderr, flush=True)  # noqa: E731

    reports = {}
    for tag, velm in [("velm", args.velm)] + [(f"against{i + 1}", v)
                                               for i, v in enumerate(args.against)]:
        reports[tag] = smart_report(velm, args.rig, folder, tag, args.reuse)
        log(f"{tag}: {velm}: report in {reports[tag]['seconds']:.1f} s: "
            f"{report_text.status(reports[tag]['text'])}")
    first = reports["velm"]
    announced = report_text.variations(first["stderr"])
    levelled = "Solving for zero tilt (hoist1)..." in first["stderr"]
    with open(args.rig + ".sections") as f:
        sections = f.read()
    rig = Rig(args.velm, args.rig + ".velm", announced, levelled, sections)
    log(f"{len(rig.variations)} single variations; free bodies {rig.free}; "
        f"levelled: {levelled}")
    m = re.search(r"Solving for opposite tilt, setting hoist-wire length to (\S+)",
                  first["stderr"])
    for node, prop, base, delta in rig.variations:
        if prop == "wire_length" and m:
            # The run sets the opposite length to the level one less the change.
            assert abs(float(m[1]) - (base - delta)) < 1e-9, (base, delta, m[1])

    if args.cache and os.path.exists(args.cache):
        with open(args.cache) as f:
            saved = json.load(f)
        if saved["variations"] == [list(v) for v in rig.variations]:
            rig.cache = {c: v for c, v in saved["cache"].items()}
            log(f"{len(rig.cache)} corners read from {args.cache}")
    objectives = [(k, 1) for k, (prop, _) in enumerate(rig.keys) if prop == "tension"]
    if not args.rigging_only:
        for k, (prop, _) in enumerate(rig.keys):
            if prop == "force":
                objectives.append((k, 1))
            elif prop in ("offload", "sideload_to_left"):
                objectives += [(k, 1), (k, -1)]
    search = Search(rig, args.jobs, args.seed, objectives)
    try:
        if len(rig.cache) < args.corners:
            search.run(args.corners, log)
    finally:
        if args.cache:
            with open(args.cache, "w") as f:
                json.dump(dict(variations=rig.variations, cache=rig.cache), f)
        shutil.rmtree(rig.folder, ignore_errors=True)

    solved = [v for v in rig.cache.values() if v is not None]
    print(f"{len(rig.cache)} corners of {2 ** len(rig.variations)} solved by the search "
          f"({len(rig.cache) - len(solved)} without equilibrium, left out); "
          f"{len(rig.variations)} single variations; {len(objectives)} results climbed")
    factors = ast.literal_eval(sections)[0][1]
    dual = "enforce_dual_crane = True" in rig.text
    factor = factors["DAF"] * factors["WCF"] * (1 if factors["DoCoGVariation"] else
                                                  factors["COGIF"]) * \
        (1 if factors["AutoSkew"] else factors["SKEW"]) * (factors["YAW"] if dual else 1)
    print(f"factors on a governing load: {factor:.4f} (DAF x WCF" +
          ("" if factors["DoCoGVariation"] else " x COGIF") +
          ("" if factors["AutoSkew"] else " x SKL") + (" x YAW" if dual else "") + ")")

    # The base case of the search against the report's: the same model, levelled alike.
    base = report_text.base_values(first["text"])
    worst = max((abs(rig.base[k] - base[(rig.ids[node], prop)]), node)
                for k, (prop, node) in enumerate(rig.keys)
                if prop in ("tension", "load") and (rig.ids[node], prop) in base)
    print(f"base case against the report's results table (two decimals): largest difference "
          f"{worst[0]:.4f} kN ({worst[1]})")

    tags = list(reports)
    parsed = {t: (report_text.result_ranges(r["text"]), report_text.item_pages(r["text"]),
                  report_text.shackles(r["text"])) for t, r in reports.items()}

    def table(header, rows):
        widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
        print("  ".join(h.ljust(w) for h, w in zip(header, widths)).rstrip())
        for r in rows:
            print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())

    # Slings, grommets and shackles: the governing load and its unity check.
    header = ["item", "search max", "its corner"]
    for t in tags:
        header += [f"{t} max", "short", "UC", "UC at search max"]
    rows, shorts = [], {t: [] for t in tags}
    for k, (prop, node) in enumerate(rig.keys):
        if prop not in ("tension", "load"):
            continue
        corner = search.best((k, 1))
        best = search.value(corner, (k, 1))
        item = rig.ids[node]
        row = [f"{node} ({item})", f"{best:.3f}", corner]
        for t in tags:
            ranges, pages, shackles = parsed[t]
            got = ranges.get((item, prop))
            smart = got[1] if got else float("nan")
            short = (best - smart) / smart * 100 if smart else float("nan")
            shorts[t].append((short, f"{node} ({item})"))
            if prop == "tension":
                page = pages.get(item, {})
                uc = page.get("uc", float("nan"))
                uc_best = best * factor / 9.81 / page.get("allowed_t", float("nan"))
            else:
                shackle = shackles.get(item, {})
                uc = shackle.get("uc", float("nan"))
                uc_best = uc * best / smart if smart else float("nan")
            row += [f"{smart:.3f}", f"{short:+.2f} %", f"{uc:.2f}", f"{uc_best:.3f}"]
        rows.append(row)
    table(header, rows)

    # Lift points: the largest force and the smallest and largest offload and sideload.
    header = ["lift point", "value", "search", "its corner"]
    for t in tags:
        header += [t, "short"]
    rows = []
    for k, (prop, node) in enumerate(rig.keys):
        if prop not in ("force", "offload", "sideload_to_left"):
            continue
        for sign, end in ((1, "max"), (-1, "min")):
            if prop == "force" and sign < 0:
                continue
            corner = search.best((k, sign))
            best = search.value(corner, (k, sign)) * sign
            row = [node, f"{prop} {end}", f"{best:.3f}", corner]
            for t in tags:
                got = parsed[t][0].get((node, prop))
                smart = (got[1] if sign > 0 else got[0]) if got else float("nan")
                gap = (best - smart) * sign
                rel = gap / abs(smart) * 100 if smart else float("nan")
                row += [f"{smart:.3f}", f"{gap:+.3f} ({rel:+.1f} %)"]
                shorts[t].append((rel if abs(gap) > 0.1 else 0.0, f"{node} {prop} {end}"))
            rows.append(row)
    table(header, rows)

    for t in tags:
        worst = max(shorts[t])
        print(f"{t}: largest shortfall {worst[0]:+.2f} % ({worst[1]}); "
              f"{sum(x > 0.5 for x, _ in shorts[t])} values more than 0.5 % short, "
              f"{sum(x > 1.0 for x, _ in shorts[t])} more than 1 % (lift-point loads: more than "
              f"0.1 kN too)")
    print("(short: how far the search's worst corner lies beyond the report's governing value)")

if __name__ == "__main__":
    main()
