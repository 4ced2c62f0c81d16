#!/usr/bin/python3
"""An independent search for the worst corner of the variation box of a rig, against the governing
loads that smart mode's report prints (with --full, full mode's too).

A corner applies every single variation at full size in one direction (+ or -) and, where the
report makes friction load cases of grommets (global friction that slides over a grommet's
connections), one friction load case of each such grommet: the box of dual_crane_24 has 2^27
corners, that of dual_crane_grommet 2^22 x 32 x 32. The report finds each item's governing load
case by its own check; this search finds them again without it, through the program's own
scripting: it writes model scripts that set a corner's lengths, centre of gravity, hoist wire and
grommet friction, solve the statics from the base case (a corner without balance there by
continuation: its variations and friction factors applied in 2, then 4, 10 and 40 equal stages
from the base case, each stage solved from the balance of the one before) and print every sling and
grommet tension, shackle load and lift-point value, runs them in `velm run` processes side by side
and keeps, per result, the worst corner met. It starts from random corners, then climbs for each
sling's and grommet's tension and each lift point's force, offload, sideload, offlead and sidelead
(largest, and smallest for all but the force; --rigging-only: the slings and grommets alone; an
angle only where the lift point is not slack, ANGLE_SLACK) from the best corner met: every single
turn (one variation reversed, or a grommet's friction load case changed for each other one), and
where none improves, multiple turns (2 to 7 at once, a friction choice taking another of its load
cases at random, among those that move the result most and at random), until a climb ends; then it
starts again, from its best shaken or from another result's best, until the number of corners asked
for is reached (a box no larger than that is solved whole). A shackle's worst corner is the worst
met for it.

The box is the report's own: its run announces each single variation (node, property and a tenth
of its delta); the length tolerances are checked against each item's own
get_rigging_length_variation_delta(), the CoG deltas against the sections file, and the hoist
wire's against the wire lengths the run prints. The base case is the model with the friction
factors of its slings and grommets at zero, solved and, where the report levelled it, levelled by
hoist 1 as the report does; every corner is solved from that state, as the report solves its
load cases. The friction load cases are made as the report makes them: by the program's
make_friction_loadcases from the base case, grommet after grommet in the report's order, with the
maximum factor of global friction (0.1; a GripSetup is not searched) and the sections file's
FrictionMergeAngle; what the program says of each case (its factors and scalings) must be what it
said in the report's run. A corner sets a grommet's friction load case as a combined load case of
the report does: the friction type and factor of every pass of the grommet's cable as the
timeline recorded them, written to the cable under its manager's claim.

Loads are compared as the report states them: the governing tension of a sling (the result-range
table's maximum, kN), and its unity check, the governing tension times the same factors (DAF, WCF,
and the COGIF, SKL and YAW that variations do not cover) over the allowed load on its page;
shackles likewise from the shackle table (load / g); lift-point loads from the result-range table.
The search's base case is checked against the report's results table, and the base case in each
friction load case against the values the program recorded in that friction load case. Each value
is judged by the accuracy asked of the report (0.5 % on rigging loads, 1 % or 0.1 kN on lift-point
loads, 0.5 degrees on angles); the values outside are named with the search's corner, which --keep
writes as a model script of its own.

Run by hand, not in CI (a few minutes for 30,000 corners on four processes):
  bench/rigs/corner_search.py build/release/apps/velm/velm bench/rigs/dual_crane_24 \\
      --against /path/to/another/velm --corners 30000 --jobs 4 --cache /tmp/dual_crane_24.json
  bench/rigs/corner_search.py build/release/apps/velm/velm bench/rigs/dual_crane_grommet \\
      --corners 150000 --jobs 6 --cache /tmp/dual_crane_grommet.json
  bench/rigs/corner_search.py build/release/apps/velm/velm bench/rigs/plate_7 --full \\
      --corners 512 --jobs 3 --keep /tmp/plate_7
"""
import argparse
import ast
import itertools
import json
import math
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
# A corner without balance from the base case is solved again by continuation, in this many equal
# stages, then in this many.
STAGES = (2, 4, 10, 40)
# A lift point's angles are judged only in corners where its slings and grommets carry more than
# this part of their largest: the accuracy asked of an angle excepts load cases just over the
# chapter's slack threshold (1 %), where the direction of the load swings fast with the load.
ANGLE_SLACK = 0.011
ANGLES = ("offlead", "sidelead_to_left")
# A sling or grommet that hangs on its lift points is slack up to where the size of the vertical
# part of its pull there (up or down, along the scene's z), from the base case's geometry, is the
# weight they hold up through it with this margin on top (the chapter's kHangingMargin).
HANGING_MARGIN = 0.25
# The pull counts as at least that of a sling this far from the vertical [deg] (kFlattestHang): a
# line near the level, above or below it, that pulls sideways carries a load.
FLATTEST_HANG = 80.0
# What make_friction_loadcases says of the cases it makes, as the report's run says it too.
FEEDBACK = re.compile(r"^(Repositioned |Old friction |New friction |Creating |    Scaled |"
                      r"Skipping |Max scale )")


def numbers(text):
    """The numbers of a printed list, nan and inf among them."""
    inside = text.strip().strip("[]()")
    return [float(x) for x in inside.split(",") if x.strip()]


def probe_line(what, name, expression):
    """A statement that prints "<what>|<name>| <value>"."""
    return f"print('{what}|{name}|', {expression})"


def reads_of(loops, shackles, pads):
    return ([f"s['{n}'].tension" for n in loops] + [f"s['{n}'].load" for n in shackles] +
            [f"s['{p}'].{q}" for p in pads for q in PAD_PROPERTIES])


def names_of(text, kind):
    return re.findall(r"<" + kind + r" '([^']+)'>", text)


def copy_definitions(model, folder):
    """Copies the definition files beside the model (a lifting beam's, *.csv) into `folder`, where
    the scripts written from the model run."""
    here = os.path.dirname(os.path.abspath(model))
    for name in os.listdir(here):
        if name.endswith(".csv"):
            shutil.copy(os.path.join(here, name), folder)


class Rig:
    """The model, its base case and its variation box; evaluates corners in `velm run`."""

    def __init__(self, velm, model, announced, levelled, sections, frictioned=()):
        self.velm, self.model = velm, model
        # The scripts go to a folder of their own: a script finds resources (a shackle
        # catalogue) in its own folder and below; the definition files beside the model (a
        # lifting beam's) go with them.
        self.folder = tempfile.mkdtemp(prefix="corner_search_")
        copy_definitions(model, self.folder)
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
        probe += [probe_line("factors", n, f"s['{n}'].friction_force_factor") for n in self.loops]
        probe += [probe_line("weight", n, f"s['{n}'].mass * s.g") for n in self.loops]
        second = self._run(prefix + "\n".join(probe) + "\n")
        # The report's base case has every friction factor of the slings and grommets at zero.
        zero = ""
        for n in self.loops:
            factors = ast.literal_eval(second[f"factors {n}"])
            if any(f != 0.0 for f in factors):
                zero += f"s['{n}'].friction_force_factor = ({'0.0, ' * len(factors)})\n"
        if zero:
            prefix = self.text + zero + prefix[len(self.text):]
            self.prefix = prefix
        self.ids = {n: second[f"id {n}"] for n in self.loops + self.shackles}
        self.loop_pads, self.pad_loops, gear = self._lift_points()
        # The weight the lift points hold up through each sling and grommet: its own and that of
        # the bodies between it and them (its shackles).
        bodies_between = sorted({b for names in gear.values() for b in names})
        masses = self._run(prefix + "\n".join(probe_line("mass", b, f"s['{b}'].mass * s.g")
                                              for b in bodies_between) + "\n") \
            if bodies_between else {}
        self.weight = {n: float(second[f"weight {n}"]) +
                       sum(float(masses[f"mass {b}"]) for b in gear[n]) for n in self.loops}
        self.pull = self._vertical_pulls()
        # The largest tension at which each only hangs on its lift points (the chapter's
        # hanging_tension): none where it lies on none.
        flattest = math.cos(math.radians(FLATTEST_HANG))
        self.hanging = {n: (1 + HANGING_MARGIN) * self.weight[n] / max(self.pull[n], flattest)
                        if self.loop_pads.get(n) else 0.0 for n in self.loops}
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
        self.cache = {}  # corner (see `split`) -> values, None when it did not converge
        self.index = {key: k for k, key in enumerate(self.keys)}
        # The largest tension of each sling and grommet and force of each lift point met so far,
        # which the slack rule measures against.
        self.largest = {key: 0.0 for key in self.keys if key[0] in ("tension", "force")}
        self.continued = {}  # corner -> the stages of the continuation that balanced it
        # The grommets whose friction load cases the report makes: [(rope loop, its cable, the
        # script lines that set each friction load case, the lines that set the base case, the
        # names of the load cases)]; per grommet and load case the values of the reads that the
        # program recorded for it; what the program said while it made them.
        self.grommets, self.friction_values, self.friction_feedback = [], [], []
        if frictioned:
            self._friction_loadcases(frictioned, sections)

    def _friction_loadcases(self, frictioned, sections):
        """The friction load cases of the grommets, as the report makes them: by the program's own
        make_friction_loadcases, from the base case, with the report's arguments (the maximum
        factor 0.1 of global friction without a GripSetup, the sections file's
        FrictionMergeAngle), one grommet after the other from the base case, in the report's
        order. Each is then read back from the timeline: the friction type and factor of every
        pass of the grommet's cable, which a combined load case of the report copies from it."""
        factors = ast.literal_eval(sections)[0][1]
        assert factors.get("GripSetup") is None, "the search knows global friction only"
        angle = float(factors.get("FrictionMergeAngle", 25.0))
        cables = [f"{g}/_grommet" for g in frictioned]
        make = "from velm_rigging.helpers.grip_sweep import make_friction_loadcases\n"

        def call(cable, feedback):
            return (f"make_friction_loadcases(s, s['{cable}'], 0.1, 1e-06, {angle!r}"
                    + (", print" if feedback else "") + ")\n")

        # A timeline records results only while it holds the base case alone, and the first
        # grommet's cases make it: they are made once to make it and removed again.
        probe = [probe_line("range", "", "s.t.range()")]
        probe += [probe_line("passes", c, f"s['{c}'].friction_force_factor") for c in cables]
        first = self._run(self.prefix + make + call(cables[0], False) + "\n".join(probe) + "\n")
        last = ast.literal_eval(first["range "])[1]
        passes = {c: len(ast.literal_eval(first[f"passes {c}"])) for c in cables}
        script = self.prefix + make + call(cables[0], False)
        script += f"s.t.remove_between(1, {last + 1})\n"
        script += "".join(f"s.t.add_stored_result(s['{node}'], '{prop}')\n"
                          for prop, node in self.keys)
        for c in cables:
            script += "s.t.activate_basecase()\n" + call(c, True)
        probe = [probe_line("labels", "", "s.t.label_sequences[0].values")]
        for c in cables:
            for i in range(passes[c]):
                for name in ("friction_type", "friction_force_factor"):
                    probe.append(probe_line(f"{name}[{i}]", c, f"s.t.get_timeproperty("
                                                                f"s['{c}'], '{name}[{i}]').values"))
        probe += [probe_line("result", str(j), f"s.t.stored_results[{j}].results")
                  for j in range(len(self.keys))]
        out = self._velm(script + "\n".join(probe) + "\n")
        self.friction_feedback = [line for line in out.splitlines() if FEEDBACK.match(line)]
        lines = {}
        for line in out.splitlines():
            parts = line.split("|", 2)
            if len(parts) == 3:
                lines[parts[0] + " " + parts[1]] = parts[2].strip()
        labels = ast.literal_eval(lines["labels "])
        results = [numbers(lines[f"result {j}"]) for j in range(len(self.keys))]

        def setting(loop, cable, index):
            types, factors = [], []
            for i in range(passes[cable]):
                types.append(re.findall(r"FrictionType\.(\w+)",
                                        lines[f"friction_type[{i}] {cable}"])[index])
                factors.append(ast.literal_eval(lines[f"friction_force_factor[{i}] {cable}"])[index])
            return loop, cable, types, factors

        for loop, cable in zip(frictioned, cables):
            indices = [k for k, label in enumerate(labels)
                       if label.startswith(cable + " friction LC")]
            self.grommets.append((loop, cable, [setting(loop, cable, k) for k in indices],
                                  setting(loop, cable, 0), [labels[k] for k in indices]))
            self.friction_values.append([[r[k] for r in results] for k in indices])

    def _lift_points(self):
        """The lift points each sling and grommet lies on (through a shackle a lift point carries,
        or on the lift point's own circles), the slings and grommets on each lift point, and the
        bodies between each sling or grommet and its lift points (its shackles), each once."""
        parents = dict(re.findall(r"s\['([^']+)'\]\.parent = '([^']+)'", self.text))
        loop_pads, gear = {}, {}
        for name, connections in re.findall(r"RopeLoop\(s, '([^']+)', connections=\(([^)]*)\)",
                                            self.text):
            pads, between = [], []
            for c in re.findall(r"'([^']+)'", connections):
                node, chain = c.split("/")[0], []
                while node is not None and node not in self.pads:
                    chain.append(node)
                    node = parents.get(node)
                if node is None:
                    continue
                if node not in pads:
                    pads.append(node)
                between += [b for b in chain if b not in between]
            loop_pads[name] = pads
            gear[name] = between
        pad_loops = {p: [n for n, pads in loop_pads.items() if p in pads] for p in self.pads}
        return loop_pads, pad_loops, gear

    def _vertical_pulls(self):
        """Per sling and grommet, the size of the vertical part of its pull per unit of tension at
        the lift point where it is largest, in the base case: at each lift point the size of the
        sum over the spans that leave its connections there of their directions' z part (the
        scene's z, up or down), between the connections' centres (a sling from its first
        connection to its last, a grommet closed round them, in line mode out over them and
        back); 0 where it lies on no lift point."""
        found = re.findall(r"RopeLoop\(s, '([^']+)', connections=\(([^)]*)\)(, mode=RopeLoopMode\."
                           r"(\w+))?, data=RopeLoopUserProperties\(type='(\w+)'", self.text)
        ways, names = {}, set()
        for name, connections, _, mode, kind in found:
            names.update(re.findall(r"'([^']+)'", connections))
            ways[name] = (re.findall(r"'([^']+)'", connections), kind == "Grommet", mode)
        names = sorted(names)
        at = self._run(self.prefix + "\n".join(probe_line("at", c, f"s['{c}'].global_position")
                                                for c in names) + "\n")
        at = {c: numbers(at[f"at {c}"]) for c in names}
        parents = dict(re.findall(r"s\['([^']+)'\]\.parent = '([^']+)'", self.text))

        def pad_of(connection):
            node = connection.split("/")[0]
            while node is not None and node not in self.pads:
                node = parents.get(node)
            return node

        pulls = {}
        for name, (connections, grommet, mode) in ways.items():
            way = list(range(len(connections)))
            if grommet and mode == "LINE":
                way += list(range(len(connections) - 2, 0, -1))

            def up(i, j):
                d = [b - a for a, b in zip(at[connections[i]], at[connections[j]])]
                length = math.sqrt(sum(x * x for x in d))
                return d[2] / length if length > 0 else 0.0

            largest = 0.0
            for pad in self.loop_pads.get(name, []):
                pull = 0.0
                for k, i in enumerate(way):
                    if pad_of(connections[i]) != pad:
                        continue
                    if k > 0 or grommet:
                        pull += up(i, way[k - 1])
                    if k + 1 < len(way) or grommet:
                        pull += up(i, way[(k + 1) % len(way)])
                largest = max(largest, abs(pull))
            pulls[name] = largest
        return pulls

    def hanging_ratios(self):
        """Per sling and grommet, the largest vertical part of its pull (its tension times its
        vertical pull of the base case) and the largest tension, each over the weight its lift
        points hold up through it, over the corners met where it hangs on them (their loads point
        down) and carries more than 1 % of its largest: how much of the margin the chapter's rule
        needs, and how far the tension alone passes that weight."""
        out = {}
        for corner, values in self.cache.items():
            if not values:
                continue
            for loop, pads in self.loop_pads.items():
                tension = values[self.index[("tension", loop)]]
                if not pads or tension <= 0.01 * self.largest[("tension", loop)]:
                    continue
                if all(abs(values[self.index[("offlead", p)]]) >= 90 or
                       abs(values[self.index[("sidelead_to_left", p)]]) >= 90 for p in pads):
                    ratio = tension * self.pull[loop] / self.weight[loop]
                    known = out.get(loop, (0.0, 0.0))
                    out[loop] = (max(known[0], ratio), max(known[1], tension / self.weight[loop]))
        return out

    def store(self, corner, values):
        self.cache[corner] = values
        if values:
            for key in self.largest:
                self.largest[key] = max(self.largest[key], values[self.index[key]])

    def loop_slack(self, loop, values, part):
        """The chapter's slack rule: a sling or grommet is slack where its tension is no more than
        `part` of its largest (the report's rule: 1 %), or where it hangs on its lift points (none
        of them is pulled up: an offlead or sidelead of 90 degrees or more) and the size of the
        vertical part of its pull there is no more than the weight they hold up through it, with
        HANGING_MARGIN."""
        tension = values[self.index[("tension", loop)]]
        pads = self.loop_pads.get(loop, [])
        hangs = pads and all(abs(values[self.index[("offlead", p)]]) >= 90 or
                             abs(values[self.index[("sidelead_to_left", p)]]) >= 90 for p in pads)
        lifting = 0.0 if hangs and tension <= self.hanging[loop] else tension
        return lifting <= part * self.largest[("tension", loop)]

    def pad_slack(self, pad, values, part):
        """A lift point is slack where every sling and grommet on it is, or, where one of them runs
        on to another lift point, where its own force is no more than `part` of its largest."""
        loops = self.pad_loops[pad]
        if all(self.loop_slack(n, values, part) for n in loops):
            return True
        shared = any(len(self.loop_pads[n]) > 1 for n in loops)
        return shared and values[self.index[("force", pad)]] <= \
            part * self.largest[("force", pad)]

    @staticmethod
    def split(corner):
        """A corner: one + or - per single variation (0: its base value), then, where grommets
        have friction load cases, "|" and per grommet the index of its friction load case (-1:
        none, the base case's friction)."""
        signs, _, choices = corner.partition("|")
        return signs, [int(c) for c in choices.split(",")] if choices else []

    @staticmethod
    def friction_line(setting, part=1.0):
        """The lines that write a friction load case's setting to its grommet's cable, as the
        timeline writes them: on the cable, under its manager's claim; `part` of each factor (a
        stage of a continuation: the factors grow from the base case's zero, the friction types
        are the load case's from the first stage on)."""
        loop, cable, types, factors = setting
        scaled = [f if f is None else f * part for f in factors]
        return (f"s.current_manager = s['{loop}']\n"
                f"s['{cable}'].update_connections(friction_type=("
                + ", ".join(f"FrictionType.{t}" for t in types) + ",), friction_force_factor=("
                + ", ".join(repr(f) for f in scaled) + ",))\n"
                "s.current_manager = None")

    def corner_text(self, corner):
        signs, choices = self.split(corner)
        return " ".join([signs] + [self.grommets[g][4][k].replace(self.grommets[g][1] + " ", "")
                                   if k >= 0 else "none" for g, k in enumerate(choices)])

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

    def corner_lines(self, corner, current, part=1.0):
        """The lines that write a corner (`part` of the way from the base case: a stage of a
        continuation), writing a value only where it differs from `current`, the values written
        last, which it updates."""
        signs, choices = self.split(corner)
        lines, values = [], {}
        for (node, prop, base, delta), c in zip(self.variations, signs):
            value = base if c == "0" else base + part * (delta if c == "+" else -delta)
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
        # A write to a grommet (its length) sets its cable's friction anew: the friction goes
        # after it, every time.
        for g, k in enumerate(choices):
            lines.append(self.friction_line(self.grommets[g][2][k], part) if k >= 0
                         else self.friction_line(self.grommets[g][3]))
        return lines

    def script(self, corners):
        # Every corner starts from the base case's state, as every load case of the report does:
        # with friction a grommet's balance depends on where its solve starts.
        lines = [self.prefix + self.friction + "base_state = s.state"]
        current = {}  # (node, property) -> the values written last
        for corner in corners:
            lines.append("s.state = base_state")
            lines += self.corner_lines(corner, current)
            lines += self.reset
            lines.append(self.read)
        return "\n".join(lines) + "\n"

    def continuation_script(self, corners):
        """A corner without balance from the base case, solved again by continuation: its
        variations (and its grommets' friction factors) applied in STAGES[0] equal stages from
        the base case, each solved from the balance of the one before, then in STAGES[1], ...
        Each stage prints whether it balanced ("C"); the last stage of each try is the read."""
        lines = [self.prefix + self.friction + "base_state = s.state"]
        for corner in corners:
            for stages in STAGES:
                current = {}
                lines.append("s.state = base_state")
                for k in range(1, stages + 1):
                    lines += self.corner_lines(corner, current, k / stages)
                    if k == 1:
                        lines += self.reset
                    lines.append(self.read if k == stages else "print('C', s.solve_statics())")
        return "\n".join(lines) + "\n"

    def _run_batches(self, todo, jobs, make_script):
        """Runs the corners `todo`, `jobs` processes side by side; yields (corner, the lines it
        printed, "R" and "C" lines in order)."""
        chunks = [todo[i::jobs] for i in range(jobs)]
        procs = []
        for chunk in chunks:
            if not chunk:
                continue
            f = tempfile.NamedTemporaryFile("w", suffix=".velm", dir=self.folder, delete=False)
            f.write(make_script(chunk))
            f.close()
            procs.append((chunk, f.name, subprocess.Popen([self.velm, "run", f.name],
                                                          stdout=subprocess.PIPE,
                                                          stderr=subprocess.PIPE, text=True)))
        for chunk, path, proc in procs:
            out, err = proc.communicate()
            os.unlink(path)
            rows = [line.split() for line in out.splitlines() if line[:2] in ("R ", "C ")]
            per_corner = len(rows) // max(len(chunk), 1)
            if proc.returncode != 0 or len(rows) != per_corner * len(chunk):
                sys.exit("velm failed on a batch: " + err[-2000:])
            for i, corner in enumerate(chunk):
                yield corner, rows[i * per_corner:(i + 1) * per_corner]

    def evaluate(self, corners, jobs):
        """Solves the corners not met before, `jobs` processes side by side: each from the base
        case, and one without balance there by continuation (STAGES)."""
        todo = sorted({c for c in corners if c not in self.cache})
        if not todo:
            return 0
        failed = []
        for corner, (row,) in self._run_batches(todo, jobs, self.script):
            ok = row[1] == "True"
            self.store(corner, [float(x) for x in row[2:]] if ok else None)
            if not ok:
                failed.append(corner)
        for corner, rows in self._run_batches(failed, jobs, self.continuation_script):
            # The first try whose every stage balanced.
            for stages in STAGES:
                tried, rows = rows[:stages], rows[stages:]
                if all(r[1] == "True" for r in tried):
                    self.store(corner, [float(x) for x in tried[-1][2:]])
                    self.continued[corner] = stages
                    break
        return len(todo)


class Search:
    """Climbs, for each objective (a result to make largest, or smallest), from the best corners
    met. Every corner solved counts for every objective. A corner's coordinates are its single
    variations and, per grommet with friction load cases, the choice of one of them: a turn of a
    variation reverses it, a turn of a friction choice takes another of the grommet's friction
    load cases (in a climb's single turns every other one, elsewhere one at random)."""

    def __init__(self, rig, jobs, seed, objectives):
        self.rig, self.jobs = rig, jobs
        self.random = random.Random(seed)
        self.n = len(rig.variations)
        self.sizes = [len(g[2]) for g in rig.grommets]  # friction load cases per grommet
        self.dims = self.n + len(self.sizes)
        self.objectives = objectives  # [(index of the result, +1 largest or -1 smallest)]

    def value(self, corner, objective, part=ANGLE_SLACK):
        """The objective's value at a corner; a lift point's angle counts only where the lift point
        is not slack under `part` of the largest loads met."""
        k, sign = objective
        values = self.rig.cache.get(corner)
        if not values:
            return float("-inf")
        prop, node = self.rig.keys[k]
        if prop in ANGLES and self.rig.pad_slack(node, values, part):
            return float("-inf")
        return sign * values[k]

    def best(self, objective, part=ANGLE_SLACK):
        return max(self.rig.cache, key=lambda c: self.value(c, objective, part))

    @staticmethod
    def join(signs, choices):
        return signs + ("|" + ",".join(map(str, choices)) if choices else "")

    def flip(self, corner, indices):
        signs, choices = self.rig.split(corner)
        c = list(signs)
        for i in indices:
            if i < self.n:
                c[i] = "-" if c[i] == "+" else "+"
            elif self.sizes[i - self.n] > 1:
                g = i - self.n
                k = self.random.randrange(self.sizes[g] - 1)
                choices[g] = k + (k >= choices[g])
        return self.join("".join(c), choices)

    def neighbours(self, corner):
        """Every single turn: [(coordinate, corner)]."""
        signs, choices = self.rig.split(corner)
        out = [(i, self.join(signs[:i] + ("-" if signs[i] == "+" else "+") + signs[i + 1:],
                             choices)) for i in range(self.n)]
        for g, size in enumerate(self.sizes):
            for k in range(size):
                if k != choices[g]:
                    other = list(choices)
                    other[g] = k
                    out.append((self.n + g, self.join(signs, other)))
        return out

    def random_corner(self):
        signs = "".join(self.random.choice("+-") for _ in range(self.n))
        return self.join(signs, [self.random.randrange(size) for size in self.sizes])

    def run(self, corners, log):
        start = time.time()
        box = 2 ** self.n * math.prod(self.sizes)
        if corners >= box:
            # A box no larger than the number asked for is solved whole.
            signs = ["".join("-+"[(i >> b) & 1] for b in range(self.n)) for i in range(2 ** self.n)]
            self.rig.evaluate([self.join(c, list(k)) for c in signs
                               for k in itertools.product(*(range(size) for size in self.sizes))],
                              self.jobs)
            log(f"{len(self.rig.cache)} corners, the whole box, {time.time() - start:.0f} s")
            return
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
                        shake = self.random.sample(range(self.dims), self.random.randint(3, 9))
                        current[o] = self.flip(self.best(o), shake)
                    else:
                        current[o] = self.best(self.random.choice(self.objectives))
                self.rig.evaluate(list(current.values()), self.jobs)
                climbing = set(self.objectives)
            singles = {o: self.neighbours(current[o]) for o in climbing}
            self.rig.evaluate([c for cs in singles.values() for _, c in cs], self.jobs)
            multiples = {}
            for o in list(climbing):
                here = self.value(current[o], o)
                gains = [self.value(c, o) - here for _, c in singles[o]]
                top = max(range(len(gains)), key=lambda i: gains[i])
                if gains[top] > 1e-9:
                    current[o] = singles[o][top][1]
                    continue
                # No single turn improves: turns of 2 to 7 coordinates at once, among the ones
                # that move this result most, and at random.
                moves = [0.0] * self.dims  # per coordinate the largest move of its turns
                for (i, _), gain in zip(singles[o], gains):
                    move = -abs(gain) if gain != float("-inf") else 0
                    moves[i] = min(moves[i], move) if i >= self.n else move
                strong = sorted(range(self.dims), key=lambda i: moves[i])[:10]
                tries = []
                for _ in range(40):
                    size = self.random.randint(2, 7)
                    pool = strong if self.random.random() < 0.7 else list(range(self.dims))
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


def report(velm, rig, folder, tag, reuse, sections):
    pdf = os.path.join(folder, f"{os.path.basename(rig)}.{tag}.pdf")
    progress = pdf[:-4] + ".progress.txt"
    if reuse and os.path.exists(pdf) and os.path.exists(progress):
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                              check=False).stdout
        with open(progress) as f:
            return dict(text=text, seconds=0.0, code=0, stderr=f.read())
    text, seconds, code, stderr = report_text.run_report(velm, rig + ".velm", sections, pdf)
    with open(progress, "w") as f:
        f.write(stderr)
    return dict(text=text, seconds=seconds, code=code, stderr=stderr)


def rig_of_report(velm, rig, stderr):
    """The rig (path without extension) with the variation box, levelling and friction load
    cases that its smart report's run announced on standard error: (Rig, the sections file's
    text, whether the base case is levelled)."""
    announced = report_text.variations(stderr)
    levelled = "Solving for zero tilt (hoist1)..." in stderr
    with open(rig + ".sections") as f:
        sections = f.read()
    frictioned = re.findall(r"^Making friction loadcases for Grommet: (.+)$", stderr, re.M)
    return Rig(velm, rig + ".velm", announced, levelled, sections, frictioned), sections, levelled


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("velm", help="the program that searches, and whose report is compared")
    parser.add_argument("rig", help="path without extension: bench/rigs/dual_crane_24")
    parser.add_argument("--against", action="append", default=[],
                        help="another program whose smart report is compared too")
    parser.add_argument("--full", action="store_true",
                        help="compare the program's full-mode report (<rig>.full.sections) too")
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
    runs = [("smart", args.velm, args.rig + ".sections")]
    if args.full:
        runs.append(("full", args.velm, args.rig + ".full.sections"))
    runs += [(f"against{i + 1}", v, args.rig + ".sections") for i, v in enumerate(args.against)]
    for tag, velm, sections in runs:
        reports[tag] = report(velm, args.rig, folder, tag, args.reuse, sections)
        log(f"{tag}: {velm}: report in {reports[tag]['seconds']:.1f} s: "
            f"{report_text.status(reports[tag]['text'])}")
    first = reports["smart"]
    rig, sections, levelled = rig_of_report(args.velm, args.rig, first["stderr"])
    log(f"{len(rig.variations)} single variations; free bodies {rig.free}; "
        f"levelled: {levelled}; friction load cases: "
        + (", ".join(f"{g[0]} {len(g[2])}" for g in rig.grommets) or "none"))
    # The friction load cases are the report's: the program said the same of them there.
    said = [line for line in first["stderr"].splitlines() if FEEDBACK.match(line)]
    if said != rig.friction_feedback:
        at = next((i for i, (a, b) in enumerate(zip(said, rig.friction_feedback)) if a != b),
                  min(len(said), len(rig.friction_feedback)))
        sys.exit(f"the friction load cases differ from the report's at line {at}:\n"
                 f"report: {said[at:at + 1]}\nsearch: {rig.friction_feedback[at:at + 1]}")
    m = re.search(r"Solving for opposite tilt, setting hoist-wire length to (\S+)",
                  first["stderr"])
    for node, prop, base, delta in rig.variations:
        if prop == "wire_length" and m:
            # The run sets the opposite length to the level one less the change.
            assert abs(float(m[1]) - (base - delta)) < 1e-9, (base, delta, m[1])

    if args.cache and os.path.exists(args.cache):
        with open(args.cache) as f:
            saved = json.load(f)
        friction = json.loads(json.dumps([g[2] for g in rig.grommets]))
        if saved["variations"] == [list(v) for v in rig.variations] and \
                saved.get("friction", []) == friction:
            for c, v in saved["cache"].items():
                rig.store(c, v)
            rig.continued = saved.get("continued", {})
            log(f"{len(rig.cache)} corners read from {args.cache}")
    objectives = [(k, 1) for k, (prop, _) in enumerate(rig.keys) if prop == "tension"]
    if not args.rigging_only:
        for k, (prop, _) in enumerate(rig.keys):
            if prop == "force":
                objectives.append((k, 1))
            elif prop in ("offload", "sideload_to_left") + ANGLES:
                objectives += [(k, 1), (k, -1)]
    search = Search(rig, args.jobs, args.seed, objectives)
    try:
        if len(rig.cache) < args.corners:
            search.run(args.corners, log)
    finally:
        if args.cache:
            with open(args.cache, "w") as f:
                json.dump(dict(variations=rig.variations, friction=[g[2] for g in rig.grommets],
                               cache=rig.cache, continued=rig.continued), f)

    solved = [v for v in rig.cache.values() if v is not None]
    box = 2 ** len(rig.variations) * math.prod(len(g[2]) for g in rig.grommets)
    print(f"{len(rig.cache)} corners of {box} solved by the search "
          f"({len(rig.continued)} by continuation, "
          f"{len(rig.cache) - len(solved)} without equilibrium, left out); "
          f"{len(rig.variations)} single variations" +
          "".join(f", {len(g[2])} friction load cases of {g[0]}" for g in rig.grommets) +
          f"; {len(objectives)} results climbed")
    # The section's settings, each the section's default where the sections file does not set it.
    factors = dict(DAF=1, WCF=1, COGIF=1, SKEW=1, YAW=1, AutoSkew=True, DoCoGVariation=True)
    factors.update(ast.literal_eval(sections)[0][1])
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

    # The base case in each friction load case, solved as the search solves a corner, against
    # the values the program recorded in that friction load case.
    if rig.grommets:
        checks = {}
        for g, grommet in enumerate(rig.grommets):
            for k in range(len(grommet[2])):
                choices = [-1] * len(rig.grommets)
                choices[g] = k
                checks[Search.join("0" * len(rig.variations), choices)] = rig.friction_values[g][k]
        rig.evaluate(list(checks), args.jobs)
        worst, relative = (0.0, ""), (0.0, "")
        for corner, recorded in checks.items():
            got = rig.cache.pop(corner)
            if got is None:
                sys.exit(f"no equilibrium in the base case with {rig.corner_text(corner)}")
            for (prop, node), a, b in zip(rig.keys, got, recorded):
                if math.isnan(a) and math.isnan(b):
                    continue
                where = f"{node} {prop}, {rig.corner_text(corner).split(' ', 1)[1]}"
                if not abs(a - b) <= worst[0]:
                    worst = (abs(a - b), where)
                if prop in ("tension", "load") and not abs(a - b) / max(abs(b), 1.0) <= relative[0]:
                    relative = (abs(a - b) / max(abs(b), 1.0), where)
        print(f"base case in each of the {len(checks)} friction load cases against the values the "
              f"program recorded there: largest difference {worst[0]:.3g} ({worst[1]}); of a "
              f"load {relative[0] * 100:.3g} % ({relative[1]})")
    shutil.rmtree(rig.folder, ignore_errors=True)

    tags = list(reports)
    parsed = {t: (report_text.result_ranges(r["text"]), report_text.item_pages(r["text"]),
                  report_text.shackles(r["text"])) for t, r in reports.items()}

    def table(header, rows):
        widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
        print("  ".join(h.ljust(w) for h, w in zip(header, widths)).rstrip())
        for r in rows:
            print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())

    # Each value against its goal: (within, item and value, search, report, the search's corner).
    verdicts = {t: [] for t in tags}

    # Slings, grommets and shackles: the governing load and its unity check; within 0.5 % of the
    # search's worst corner.
    header = ["item", "search max", "its corner"]
    for t in tags:
        header += [f"{t} max", "short", "UC", "UC at search max"]
    rows = []
    for k, (prop, node) in enumerate(rig.keys):
        if prop not in ("tension", "load"):
            continue
        corner = search.best((k, 1))
        best = search.value(corner, (k, 1))
        item = rig.ids[node]
        row = [f"{node} ({item})", f"{best:.3f}", rig.corner_text(corner)]
        for t in tags:
            ranges, pages, shackles = parsed[t]
            got = ranges.get((item, prop))
            smart = got[1] if got else float("nan")
            short = (best - smart) / smart * 100 if smart else float("nan")
            verdicts[t].append((short <= 0.5, f"{node} ({item}) {prop} max", f"{best:.3f}",
                                f"{smart:.3f}", corner))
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

    # Lift points: the largest force and the smallest and largest offload and sideload, within
    # 1 % or 0.1 kN; the smallest and largest offlead and sidelead, within 0.5 degrees, over the
    # corners where the lift point's slings and grommets carry more than 1.1 % of their largest
    # ("at 1 %": over those where they carry more than the chapter's 1 %, for information).
    header = ["lift point", "value", "search", "its corner", "at 1 %"]
    for t in tags:
        header += [t, "short"]
    rows = []
    for k, (prop, node) in enumerate(rig.keys):
        if prop not in ("force", "offload", "sideload_to_left") + ANGLES:
            continue
        angle = prop in ANGLES
        for sign, end in ((1, "max"), (-1, "min")):
            if prop == "force" and sign < 0:
                continue
            corner = search.best((k, sign))
            best = search.value(corner, (k, sign)) * sign
            loaded = best not in (float("inf"), float("-inf"))
            at_1 = ""
            if angle:
                other = search.best((k, sign), 0.01)
                at_1 = f"{search.value(other, (k, sign), 0.01) * sign:.3f}"
            row = [node, f"{prop} {end}", f"{best:.3f}" if loaded else "slack",
                   rig.corner_text(corner) if loaded else "", at_1]
            for t in tags:
                got = parsed[t][0].get((node, prop))
                smart = (got[1] if sign > 0 else got[0]) if got else None
                if smart == "slack" or not loaded or smart is None:
                    # Slack against slack; an angle the report gives where the search finds its
                    # lift point slack under 1.1 % lies in the load cases the goal excepts.
                    within = smart is not None and (smart == "slack") != loaded if not angle \
                        else smart is not None and (smart != "slack" or not loaded)
                    row += [str(smart), ""]
                    verdicts[t].append((within, f"{node} {prop} {end}", row[2], str(smart),
                                        corner if loaded else None))
                    continue
                gap = (best - smart) * sign
                if angle:
                    row += [f"{smart:.3f}", f"{gap:+.3f} deg"]
                    within = gap <= 0.5
                else:
                    rel = gap / abs(smart) * 100 if smart else float("nan")
                    row += [f"{smart:.3f}", f"{gap:+.3f} ({rel:+.1f} %)"]
                    within = gap <= 0.1 or rel <= 1.0
                verdicts[t].append((within, f"{node} {prop} {end}", f"{best:.3f}", f"{smart:.3f}",
                                    corner))
            rows.append(row)
    table(header, rows)

    ratios = rig.hanging_ratios()
    if ratios:
        loop, (ratio, _) = max(ratios.items(), key=lambda item: item[1][0])
        most, (_, tension) = max(ratios.items(), key=lambda item: item[1][1])
        print(f"hanging: the vertical part of the pull of a sling or grommet that hangs on its lift "
              f"points reaches {ratio:.2f} of the weight they hold up through it ({loop}), its "
              f"tension {tension:.2f} of it ({most}); {len(ratios)} of {len(rig.loops)} hang "
              f"somewhere above 1 % of their largest")

    print("(short: how far the search's worst corner lies beyond the report's value; the goals: "
          "0.5 % on slings, grommets and shackles, 1 % or 0.1 kN on lift-point loads, 0.5 degrees "
          "on angles)")
    for t in tags:
        outside = [v for v in verdicts[t] if not v[0]]
        print(f"{t}: {len(verdicts[t]) - len(outside)} values within their goal, "
              f"{len(outside)} outside")
        for _, what, best, got, corner in outside:
            line = f"  {what}: search {best}, {t} {got}"
            if corner and args.keep:
                # The corner as a model script of its own, which `velm run` solves and prints.
                path = os.path.join(folder, f"corner_{re.sub(r'[^A-Za-z0-9]+', '_', what)}.velm")
                make = rig.continuation_script if corner in rig.continued else rig.script
                with open(path, "w") as f:
                    f.write(f"# {rig.corner_text(corner)}\n# R: solve_statics(), then "
                            + ", ".join(f"{node} {prop}" for prop, node in rig.keys) + "\n"
                            + make([corner]))
                line += f" at {rig.corner_text(corner)} ({path})"
            print(line)


if __name__ == "__main__":
    main()
