#!/usr/bin/python3
"""Writes the model scripts and sections files of the rigs in this folder, which the comparison of
smart against full mode (compare_modes.py) and the corner search (corner_search.py) analyse:

  dual_crane_24.velm   a 500 t module under two hoists, twelve padeyes per hook, 24 slings of
                       62 mm rope; length tolerances, the CoG envelope (x, y) and the hoist wire:
                       27 single variations; slings go slack.
  padeyes_24.velm      a 150 t module under one two-prong hook, twelve padeyes along each long
                       side, 24 slings of 48 mm rope to the nearer prong; length tolerances and
                       the CoG envelope (x, y): 26 single variations. The rig of the table of
                       reports under memory limits in docs/reporting.md.
  dual_crane_grommet.velm
                       a 400 t module under two hoists, ten padeyes per hook; under each hook a
                       grommet (62 mm) from the outermost padeye of one row over a prong to the
                       padeye beside it, 62 mm slings from the other 16: 20 length tolerances, the
                       CoG envelope (x, y, z) and the hoist wire: 22 single variations, and 32
                       friction load cases per grommet; slings go slack.
  dual_crane_full.velm a 250 t module under two hoists, six padeyes per hook; under hook H1 a
                       grommet (62 mm) from the outermost padeye of a row over a prong to the
                       padeye beside it, where global friction acts, 62 mm slings from the other
                       10, made 0 to 30 mm longer than where they reach: 11 length tolerances,
                       the CoG envelope (x, y, z) and the hoist wire: 15 single variations, few
                       enough for full mode; slings go slack or nearly slack.
  grommets_8.velm      a 70 t module under one two-prong hook: two grommets round a shackle and
                       a prong each, a sling in a basket over a prong (a friction point of its
                       own) and four single slings: 7 length tolerances, 1 friction factor and
                       the CoG envelope (x, y, z): 11 single variations; slings go slack.
  grommet_7.velm       a 60 t module under one two-prong hook: one grommet over two padeyes and
                       five slings: 6 length tolerances and the CoG envelope (x, y, z): 9 single
                       variations.
  plate_7.velm         a 24 t plate under one hook pin, its centre of gravity near a corner: seven
                       slings (44 mm) through shackles that turn on their pins: 7 length
                       tolerances and the CoG envelope (x, y): 9 single variations; several slings
                       go slack or nearly slack, and at some corners a solve from the base balance
                       finds no balance, which continuation finds.
  plate_8.velm         a 24 t plate under one hook pin 8 m above it, its centre of gravity near a
                       corner: eight slings (36 to 44 mm) through shackles that turn on their
                       pins, four of them made longer so that they hang near slack on steep
                       slings: 8 length tolerances and the CoG envelope (x, y): 10 single
                       variations; slings that hang on their padeyes carry up to 1.2 times their
                       own weight, more than 1 % of their largest.
  plate_flat.velm      a 47.5 t plate under one hook pin 3.4 m above it: eight slings (36 to
                       44 mm) 68 to 77 degrees from the vertical, through shackles that turn on
                       their pins, four of them made longer so that they hang, or nearly: 8
                       length tolerances and the CoG envelope (x, y): 10 single variations; a
                       sling that hangs on its padeye carries more than the weight it holds up.
  skid_grommet.velm    a 30 t skid under one two-prong hook: a grommet (48 mm) from two padeyes over
                       one prong, where global friction acts, and four slings (40 mm) to the other:
                       5 length tolerances and the CoG envelope (x, y, z): 8 single variations;
                       load cases near the slack border of slings that continuation balances.
  spreader_beam.velm   a 62 t module under a lifting beam (spreader_beam.crossyoke.csv) on one
                       hook pin: two upper slings (56 mm) to the beam's top holes, five lower
                       slings (44 mm) and a grommet of two parts from its lower holes to shackles
                       that turn on their padeyes: 8 length tolerances and the CoG envelope (x,
                       y): 10 single variations; a single variation measured at a tenth balances
                       only by continuation.

Each rig is laid out with its module held level where it is drawn; every sling and grommet is
then given the length at which it just reaches (the program measures the slack of a trial length
and of one a metre longer, and the length that fits follows from the two), plus the margin its
design gives it, and the module is set free. The program levels the dual-crane lift itself when
its report runs. Each rig gets its sections files: smart mode (<rig>.sections) and, for the rigs
full mode can run, full mode (<rig>.full.sections).

Run by hand, not in CI, with the program to measure with (and, to write only some, their names):
  bench/rigs/make_rigs.py build/release/apps/velm/velm
  bench/rigs/make_rigs.py build/release/apps/velm/velm dual_crane_grommet
"""
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run_velm(velm, script, files=None):
    """Runs a model script; returns what it printed, one list of words per line. The script goes
    to a folder of its own, with `files` ({name: text}, the rig's definition files) beside it: a
    script finds resources (a shackle catalogue, a lifting beam's definition) in its own folder
    and below."""
    folder = tempfile.mkdtemp(prefix="make_rigs_")
    path = os.path.join(folder, "rig.velm")
    with open(path, "w") as f:
        f.write(script)
    extra = [os.path.join(folder, name) for name in files or {}]
    for name, text in (files or {}).items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    try:
        out = subprocess.run([velm, "run", path], capture_output=True, text=True, check=False)
    finally:
        for name in [path] + extra:
            os.unlink(name)
        os.rmdir(folder)
    if out.returncode != 0:
        sys.exit("velm failed:\n" + out.stderr + "\n--- script:\n" + script[-3000:])
    return [line.split() for line in out.stdout.splitlines() if line.strip()]


class Rig:
    """A module under one or two hooks, its padeyes with a shackle each, and its slings and
    grommets. Lengths are fitted by `fit`."""

    def __init__(self, name, mass, cog, radii, header):
        self.name, self.mass, self.cog, self.radii = name, mass, cog, radii
        self.header = header  # the comment at the top of the model script
        self.hooks = []  # model-script lines of the hooks
        self.pads = []  # (name, shackle, position, rotation_z)
        self.items = []  # dict: name, id, connections, kind, diameter, tolerance, margin, mode
        self.tail = []  # the analysis node
        # Lines that set bodies other than the module free (held where they are drawn while the
        # lengths are fitted), and the definition files beside the model script ({name: text}).
        self.free_lines = []
        self.files = {}
        # Whether the shackles turn on their pins (as the first lift's do) once the module is
        # free; fitting the lengths holds them.
        self.shackles_turn = False

    def pad(self, index, position, towards):
        """Padeye `index` at `position` on the module's top, its plate turned towards the point
        `towards` (x, y) in plan."""
        x, y, _ = position
        rz = math.degrees(math.atan2(towards[1] - y, towards[0] - x))
        self.pads.append((f"Padeye {index}", f"Shackle {index}", position, rz))

    def sling(self, index, connections, diameter, tolerance="2.0d", margin=0.0):
        self.items.append(dict(name=f"Sling {index}", id=str(index), connections=connections,
                               kind="Sling", diameter=diameter, tolerance=tolerance,
                               margin=margin))

    def grommet(self, index, connections, diameter, tolerance="2.0d", margin=0.0, trial=150.0,
                mode="LINE"):
        """A grommet; `trial` is a circumference at which it is slack where the rig is drawn (a
        loop that carries alone pulls a hook block hanging from a wire aside, and the fit is
        wrong); `mode` its RopeLoopMode: LINE out over its connections and back, CIRCLE closed
        round them."""
        self.items.append(dict(name=f"Grommet {index}", id=str(300 + index),
                               connections=connections, kind="Grommet", diameter=diameter,
                               tolerance=tolerance, margin=margin, trial=trial, mode=mode))

    def script(self, lengths, free):
        lines = [f"# {line}".rstrip() for line in self.header.strip().splitlines()]
        lines += ["# Units: m, t, kN, degrees. Written by bench/rigs/make_rigs.py.", "s.g = 9.81"]
        lines += self.hooks
        rx, ry, rz = self.radii
        cx, cy, cz = self.cog
        lines.append(f"s.new_rigidbody('Module', mass={self.mass}, cog=({cx}, {cy}, {cz}), "
                     f"inertia_radii=({rx}, {ry}, {rz}), position=(0.0, 0.0, 0.0), "
                     f"fixed={not free})")
        for i, (pad, shackle, (x, y, z), angle) in enumerate(self.pads):
            lines += [f"AnchorPad(s, '{pad}')",
                      f"s['{pad}'].parent = 'Module'",
                      f"s['{pad}'].position = ({x:.3f}, {y:.3f}, {z:.3f})",
                      f"s['{pad}'].rotation = (0.0, 0.0, {angle:.3f})",
                      f"s['{pad}'].mass = 0.2",
                      f"s['{pad}'].offset_h = 0.0",
                      f"s['{pad}'].diameter = 0.09",
                      f"Shackle(s, '{shackle}', kind='GP55')",
                      f"s['{shackle}'].parent = '{pad}'",
                      f"s['{shackle}'].position = (0.0, 0.0, 0.3)",
                      f"s['{shackle}'].fixed = (True, True, True, True, "
                      f"{not (free and self.shackles_turn)}, True)",
                      f"s['{shackle}'].poslist_ID = '{101 + i}'"]
        for item, length in zip(self.items, lengths):
            connections = ", ".join(f"'{c}'" for c in item["connections"])
            if item["kind"] == "Sling":
                data = (f"type='Sling', poslist_ID='{item['id']}', wire_type='Steel IWRC', "
                        f"diameter={item['diameter']}, length={length:.4f}, eyeA_length=1.0, "
                        f"eyeB_length=1.0, spliceA_length=0.8, spliceB_length=0.8")
                mode = ""
            else:
                data = (f"type='Grommet', poslist_ID='{item['id']}', wire_type='Steel IWRC', "
                        f"diameter={item['diameter']}, length={length:.4f}, "
                        f"length_definition='Circumference length'")
                mode = f", mode=RopeLoopMode.{item['mode']}"
            lines.append(f"RopeLoop(s, '{item['name']}', connections=({connections}){mode}, "
                         f"data=RopeLoopUserProperties({data}), analysis_data="
                         f"RopeLoopAnalysisData(length_tolerance_str='{item['tolerance']}'))")
        if free:
            lines += self.free_lines
        return "\n".join(lines + self.tail) + "\n"

    def _slacks(self, velm, lengths):
        cable = {"Sling": "_main", "Grommet": "_grommet"}
        probe = "\n".join(f"print(s['{item['name']}/{cable[item['kind']]}'].stretch)"
                           for item in self.items)
        # The hook blocks of hoists hang where their wires leave them once the slings are slack.
        out = run_velm(velm, self.script(lengths, free=False) + "s.solve_statics()\n" + probe,
                       self.files)
        # A lifting beam prints its definition's rows as it reads them.
        return [float(line[0]) for line in out if not line[0].startswith("[")]

    def fit(self, velm):
        """The lengths at which each item just reaches its pins with the module level, plus its
        margin."""
        trial = [60.0 if item["kind"] == "Sling" else item["trial"] for item in self.items]
        first = self._slacks(velm, trial)
        second = self._slacks(velm, [t + 1.0 for t in trial])
        lengths = []
        for item, t, a, b in zip(self.items, trial, first, second):
            slope = a - b  # the slack grows by this much per metre of length
            lengths.append(t + a / slope + item["margin"])
        return lengths


def two_prong_hook(x, y, z):
    """A hook frame at (x, y, z) with two prongs 0.8 m apart along x, their axes along y."""
    return [f"s.new_frame('Hook', position=({x}, {y}, {z}))",
            "s.new_point('Hook/prong 1 centre', parent='Hook', position=(-0.4, 0.0, 0.0))",
            "s.new_circle('Hook/prong 1', parent='Hook/prong 1 centre', "
            "axis=(0.0, 1.0, 0.0), radius=0.15)",
            "s.new_point('Hook/prong 2 centre', parent='Hook', position=(0.4, 0.0, 0.0))",
            "s.new_circle('Hook/prong 2', parent='Hook/prong 2 centre', "
            "axis=(0.0, 1.0, 0.0), radius=0.15)"]


def grommet_7():
    rig = Rig("grommet_7", 60.0, (0.6, 0.4, 1.0), (3.0, 5.0, 5.0), """
A 60 t module, 12 x 6 m, its centre of gravity 0.6 m and 0.4 m off its middle, under one hook with
two prongs 0.8 m apart, 16 m above it: one grommet (48 mm) from padeye 1 over both prongs to
padeye 2, and five slings (44 mm) from padeyes 3 to 7 to the nearer prong. Length tolerances 2.0
rope diameters; global friction makes the grommet's friction load cases.""")
    rig.hooks = two_prong_hook(0.0, 0.0, 16.0)
    positions = [(-5.5, -2.5), (5.5, -2.5), (-5.5, 2.5), (5.5, 2.5), (-2.0, 2.8), (2.0, 2.8),
                 (0.0, -2.8)]
    for i, (x, y) in enumerate(positions, 1):
        rig.pad(i, (x, y, 2.0), (0.0, 0.0))
    rig.grommet(1, ["Shackle 1/bow", "Hook/prong 1", "Hook/prong 2", "Shackle 2/bow"], 48)
    for i in range(3, 8):
        x = positions[i - 1][0]
        prong = "Hook/prong 1" if x < 0 or (x == 0 and i % 2) else "Hook/prong 2"
        rig.sling(i, [prong, f"Shackle {i}/bow"], 44, margin=0.02 * (i % 3))
    rig.tail = ["TackleStudy(s)", "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']"]
    return rig


def grommets_8():
    rig = Rig("grommets_8", 70.0, (-0.5, 0.3, 1.2), (3.5, 5.5, 5.5), """
A 70 t module, 14 x 7 m, its centre of gravity 0.5 m and 0.3 m off its middle, under one hook 17 m
above it with two prongs 0.8 m apart and a pin across them: two grommets (44 mm) round the
shackles of padeyes 1 and 2 at two corners and the nearer prong, a sling (40 mm) in a basket from
padeye 5 over the pin to padeye 6 in the middles of the long sides, where global friction acts,
and single slings (40 mm) from the other corners (padeyes 3 and 4) and beside the middles of the
short sides (padeyes 7 and 8) to a prong. Length tolerances 2.0 rope diameters.""")
    rig.hooks = two_prong_hook(0.0, 0.0, 17.0) + [
        "s.new_point('Hook/pin centre', parent='Hook', position=(0.0, 0.0, -0.3))",
        "s.new_circle('Hook/pin', parent='Hook/pin centre', axis=(1.0, 0.0, 0.0), radius=0.15)"]
    positions = [(-6.5, -3.0), (6.5, 3.0), (-6.5, 3.0), (6.5, -3.0), (0.0, -3.4), (0.0, 3.4),
                 (-6.8, 0.0), (6.8, 0.0)]
    for i, (x, y) in enumerate(positions, 1):
        rig.pad(i, (x, y, 2.0), (0.0, 0.0))
    rig.grommet(1, ["Shackle 1/bow", "Hook/prong 1"], 44)
    rig.grommet(2, ["Shackle 2/bow", "Hook/prong 2"], 44, margin=0.02)
    rig.sling(3, ["Hook/prong 1", "Shackle 3/bow"], 40, margin=0.01)
    rig.sling(4, ["Hook/prong 2", "Shackle 4/bow"], 40)
    rig.sling(5, ["Shackle 5/bow", "Hook/pin", "Shackle 6/bow"], 40)
    rig.sling(7, ["Hook/prong 1", "Shackle 7/bow"], 40, margin=0.02)
    rig.sling(8, ["Hook/prong 2", "Shackle 8/bow"], 40)
    rig.tail = ["TackleStudy(s)", "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']"]
    return rig


def plate_7():
    rig = Rig("plate_7", 24.0, (3.59, 1.99, 0.4), (3.0, 2.0, 3.0), """
A 24 t plate, 10 x 6 m, its centre of gravity 3.59 m and 1.99 m off its middle, near the corner of
padeye 2, under one hook pin 14 m above the plate, 1.27 m and 1.73 m off its middle: seven slings
(44 mm) from padeyes at its four corners, the middles of its long sides and the middle of the
short side away from its centre of gravity to the pin, each through a shackle free to turn on
its pin. The slings are made 0 to 150 mm longer than where they just reach with the plate level,
so that several go slack or nearly slack within their length tolerances (3.0 rope diameters) and
the CoG envelope (x and y).""")
    rig.shackles_turn = True
    rig.hooks = ["s.new_point('Hook', position=(1.27, 1.73, 14.0))",
                 "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.15)"]
    positions = [(-5.0, -3.0), (5.0, 3.0), (-5.0, 3.0), (5.0, -3.0), (0.0, -3.0), (0.0, 3.0),
                 (-5.0, 0.0)]
    margins = [0.0, 0.0, 0.10, 0.03, 0.10, 0.06, 0.15]
    for i, ((x, y), margin) in enumerate(zip(positions, margins), 1):
        rig.pad(i, (x, y, 0.5), (1.27, 1.73))
        rig.sling(i, ["Hook/pin", f"Shackle {i}/bow"], 44, tolerance="3.0d", margin=margin)
    rig.tail = ["TackleStudy(s)", "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']"]
    return rig


def plate_8():
    rig = Rig("plate_8", 24.0, (5.2, 3.1, 0.2), (4.7, 2.9, 5.5), """
A 24 t plate, 16 x 10 x 0.4 m, its centre of gravity 5.2 m and 3.1 m off its middle, near the
corner of padeye 2, under one hook pin 8 m above the plate, 2.0 m and 1.2 m off its middle: eight
slings of 36 to 44 mm from padeyes at its corners and the middles of its sides to the pin, each
through a shackle free to turn on its pin. The slings of padeyes 3, 5, 7 and 8, away from the
centre of gravity, are made 40 to 120 mm longer than where they just reach with the plate level,
so that they hang near slack within their length tolerances (3.0 rope diameters) and the CoG
envelope (x and y); the slings are steep (about 40 to 50 degrees from the vertical), so that one
that hangs on its padeye can carry more than its own weight, and more than 1 % of its largest.""")
    rig.shackles_turn = True
    hook = (2.0, 1.2)
    rig.hooks = [f"s.new_point('Hook', position=({hook[0]}, {hook[1]}, 8.0))",
                 "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.15)"]
    positions = [(-8.0, -5.0), (8.0, 5.0), (-8.0, 5.0), (8.0, -5.0), (0.0, -5.0), (0.0, 5.0),
                 (-8.0, 0.0), (8.0, 0.0)]
    diameters = [44, 44, 36, 40, 36, 44, 36, 40]
    margins = [0.0, 0.0, 0.08, 0.0, 0.12, 0.0, 0.10, 0.04]
    for i, ((x, y), diameter, margin) in enumerate(zip(positions, diameters, margins), 1):
        rig.pad(i, (x, y, 0.4), hook)
        rig.sling(i, ["Hook/pin", f"Shackle {i}/bow"], diameter, tolerance="3.0d", margin=margin)
    rig.tail = ["TackleStudy(s)", "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']"]
    return rig


def plate_flat():
    rig = Rig("plate_flat", 47.5, (1.6, 1.0, 0.2), (4.7, 2.9, 5.5), """
A 47.5 t plate, 16 x 10 x 0.4 m, its centre of gravity 1.6 m and 1.0 m off its middle, under one
hook pin 3.4 m above its middle plane, right above its centre of gravity: eight slings of 36 to
44 mm from padeyes at its corners and along its sides to the pin, each through a shackle free to
turn on its pin. The rig is flat: the slings lie 68 to 77 degrees from the vertical. The slings
of padeyes 1, 3, 5 and 7 are made 100 to 300 mm longer than where they just reach with the plate
level, so that they hang, or nearly, within the length tolerances (0.5 rope diameters, Sling 3's
0.2) and the CoG envelope (x and y, 0.05 m): one that hangs on its padeye at such an angle
carries more than the weight it holds up, which its shackle, turned on its pin, takes sideways.""")
    rig.shackles_turn = True
    hook = (1.6, 1.0)
    rig.hooks = [f"s.new_point('Hook', position=({hook[0]}, {hook[1]}, 3.4))",
                 "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.15)"]
    positions = [(-8.0, -5.0), (8.0, 5.0), (-8.0, 5.0), (8.0, -5.0), (-3.0, -5.0), (6.5, 5.0),
                 (-8.0, 0.0), (8.0, 0.0)]
    diameters = [36, 44, 36, 44, 36, 44, 36, 40]
    margins = [0.1, 0.0, 0.11, 0.0, 0.3, 0.0, 0.1, 0.0]
    tolerances = ["0.5d", "0.5d", "0.2d", "0.5d", "0.5d", "0.5d", "0.5d", "0.5d"]
    for i, ((x, y), diameter, margin, tolerance) in enumerate(
            zip(positions, diameters, margins, tolerances), 1):
        rig.pad(i, (x, y, 0.4), hook)
        rig.sling(i, ["Hook/pin", f"Shackle {i}/bow"], diameter, tolerance=tolerance, margin=margin)
    rig.tail = ["TackleStudy(s)", "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']"]
    return rig


def skid_grommet():
    rig = Rig("skid_grommet", 30.0, (1.1, -0.5, 1.0), (2.0, 3.0, 3.0), """
A 30 t skid, 8 x 4 m, its centre of gravity 1.1 m and 0.5 m off its middle, under one hook with two
prongs 0.8 m apart, 12 m above it: one grommet (48 mm) from padeye 1 over prong 1 to padeye 3 on
the short side away from the centre of gravity, where global friction acts, and four slings
(40 mm) from padeyes 2, 4, 5 and 6 to prong 2. The slings are made 0 to 60 mm longer than where
they just reach, so that some go nearly slack within their length tolerances (2.0 rope
diameters) and the CoG envelope.""")
    rig.hooks = two_prong_hook(1.1, -0.5, 13.0)
    positions = [(-4.0, -2.0), (4.0, -2.0), (-4.0, 2.0), (4.0, 2.0), (1.5, -2.0), (1.5, 2.0)]
    for i, (x, y) in enumerate(positions, 1):
        rig.pad(i, (x, y, 1.0), (1.1, -0.5))
    rig.grommet(1, ["Shackle 1/bow", "Hook/prong 1", "Shackle 3/bow"], 48)
    for i, margin in ((2, 0.0), (4, 0.05), (5, 0.03), (6, 0.06)):
        rig.sling(i, ["Hook/prong 2", f"Shackle {i}/bow"], 40, margin=margin)
    rig.tail = ["TackleStudy(s)", "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']"]
    return rig


SPREADER_BEAM_DEFINITION = """# The lifting beam of spreader_beam.velm: 6 t, two holes on top 4.8 m apart for the slings from
# the hook pin and six holes below, 1.8 m apart and 0.25 m to either side of its middle in turn,
# for the slings and the grommet to the module. Units: mm, and t and m in Weights.
[settings],key,value
trunnion_dia,200
trunnion_mass,0.3
trunnion_width,400

[Anchorpads],name,x,y,z,diameter,ax,ay,az
U1,-2400,0,400,90,0,1,0
U2,2400,0,400,90,0,1,0
L1,-4500,250,-400,90,0,1,0
L2,-2700,-250,-400,90,0,1,0
L3,-900,250,-400,90,0,1,0
L4,900,-250,-400,90,0,1,0
L5,2700,250,-400,90,0,1,0
L6,4500,-250,-400,90,0,1,0

[Weights],name,mass,x,y,z
steel,6.0,0,0,0
"""


def spreader_beam():
    rig = Rig("spreader_beam", 62.0, (-1.34, 0.02, 1.2), (3.0, 2.0, 3.0), """
A 62 t module, its centre of gravity 1.34 m and 0.02 m off its middle, under a lifting beam
(spreader_beam.crossyoke.csv, beside this file) on one hook pin 5 m above the beam, its turn about
the vertical held: two slings (56 mm) from the pin to the beam's top holes; from its six lower
holes five slings (44 mm) and a grommet (44 mm) of two parts, closed round its hole and its
shackle, to the shackles of six padeyes 2.5 m to either side of the module's middle, each shackle
free to turn on its pin. The lower slings and the grommet are made 24 to 111 mm longer than where
they just reach with beam and module level, so that some go slack or nearly slack within their
length tolerances (2.0 rope diameters) and the CoG envelope (x, y); global friction makes the
grommet's friction load cases.""")
    rig.shackles_turn = True
    rig.files = {"spreader_beam.crossyoke.csv": SPREADER_BEAM_DEFINITION}
    rig.hooks = ["s.new_point('Hook', position=(0.0, 0.0, 24.0))",
                 "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.15)",
                 "beam = CrossYoke(s, 'Beam')",
                 "beam.path = 'res: spreader_beam.crossyoke.csv'",
                 "beam.position = (0.0, 0.0, 19.0)",
                 "beam.fixed = (True, True, True, True, True, True)",
                 "beam.poslist_ID = '50'"]
    rig.free_lines = ["beam.fixed = (False, False, False, False, False, True)"]
    holes = [(-4.5, 1), (-2.7, -1), (-0.9, 1), (0.9, -1), (2.7, 1), (4.5, -1)]
    for i, (x, side) in enumerate(holes, 1):
        rig.pad(i, (x, 2.5 * side, 2.5), (x, 2.5 * side + 1.0))
    for i in (1, 2):
        rig.sling(i, ["Hook/pin", f"Beam/fixedLP_U{i}/U{i}"], 56)
    margins = [0.075, 0.091, 0.024, 0.066, 0.111, 0.053]
    for i, margin in enumerate(margins[:5], 1):
        rig.sling(i + 2, [f"Beam/fixedLP_L{i}/L{i}", f"Shackle {i}/bow"], 44, margin=margin)
    rig.grommet(1, ["Beam/fixedLP_L6/L6", "Shackle 6/bow"], 44, margin=margins[5], trial=60.0,
                mode="CIRCLE")
    rig.tail = ["TackleStudy(s)", "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']"]
    return rig


def two_hoists(rig):
    """Hoists H1 and H2 with the example hook, their tips 24 m apart and 36 m above the module's
    top, and the analysis of a dual-crane lift; gives each hoist's tip x."""
    tips = {"H1": -12.0, "H2": 12.0}
    for hoist, x in tips.items():
        rig.hooks += [f"s.new_frame('{hoist} tip', position=({x}, 0.0, 52.0), fixed=True)",
                      f"{hoist.lower()} = Hoist(s, '{hoist}')",
                      f"{hoist.lower()}.load_hook('res: hoist_example.hoist.velm', "
                      f"target='{hoist} tip')"]
    rig.tail = ["TackleStudy(s)", "s['Rigging Analysis'].hoist1 = s['H1']",
                "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']",
                "s['Rigging Analysis'].enforce_dual_crane = True"]
    return tips


def nearer_prong(hoist, x, hx):
    """The prong of the hoist's block on the side of x (the hook at hx)."""
    return f"{hoist}/Block2p/prong1_sheave" if x < hx else f"{hoist}/Block2p/prong3_sheave"


def padeye_rows(rig, h, hoist, hx, per_row):
    """Places the padeyes under hook h (from 0; the hook at hx), per_row along each long side
    (y = -6 and 6 m) 3 m apart and centred on the hook, numbered on from the hooks before it.
    Yields for each its side y, its place in the row k, its number and the nearer prong."""
    index = 2 * per_row * h
    for y in (-6.0, 6.0):
        for k in range(per_row):
            index += 1
            x = hx - 1.5 * (per_row - 1) + 3.0 * k
            rig.pad(index, (x, y, 2.0), (hx, 0.0))
            yield y, k, index, nearer_prong(hoist, x, hx)


def rows_with_grommets(rig, per_row, grommets, margin):
    """Lays out both hooks' padeyes (padeye_rows) with their gear, all of 62 mm rope: under hook h
    that `grommets` gives (the places in the row at y = -6 m of its outermost padeye and of the one
    beside it) a grommet from the outermost padeye's shackle over the nearer prong to its
    neighbour's and back; from every other padeye a sling to the nearer prong, `margin(index, k)`
    longer than where it reaches."""
    for h, (hoist, hx) in enumerate(two_hoists(rig).items()):
        outer = grommets.get(h, ())
        pair = []
        for y, k, index, prong in padeye_rows(rig, h, hoist, hx, per_row):
            if y < 0 and k in outer:
                pair.append((k, index, prong))
                continue
            rig.sling(index, [prong, f"Shackle {index}/bow"], 62, margin=margin(index, k))
        if pair:
            (_, first, prong), (_, second, _) = sorted(pair, key=lambda p: p[0] != outer[0])
            rig.grommet(h + 1, [f"Shackle {first}/bow", prong, f"Shackle {second}/bow"], 62,
                        trial=180.0)


def dual_crane_24():
    rig = Rig("dual_crane_24", 500.0, (1.5, 0.6, 2.0), (6.0, 14.0, 14.0), """
A 500 t module, 44 x 12 m, its centre of gravity 1.5 m and 0.6 m off its middle, lifted by two
cranes: the example hook model on hoists H1 and H2, their tips 36 m above the module's top and
24 m apart. Twelve padeyes along the long sides under each hook, 3 m apart, each with a 62 mm
sling to the nearer prong of its hook. Length tolerances 2.0 rope diameters; the slings at the
ends of each row are 20 mm longer than the rest.""")
    for h, (hoist, hx) in enumerate(two_hoists(rig).items()):
        for _, k, index, prong in padeye_rows(rig, h, hoist, hx, 6):
            rig.sling(index, [prong, f"Shackle {index}/bow"], 62,
                      margin=0.02 if k in (0, 5) else 0.0)
    return rig


def padeyes_24():
    rig = Rig("padeyes_24", 150.0, (0.8, -0.4, 1.5), (3.0, 7.0, 7.0), """
A 150 t module, 36 x 8 m, its centre of gravity 0.8 m and 0.4 m off its middle, under one hook with
two prongs 0.8 m apart, 22 m above its top. Twelve padeyes along each long side, 3 m apart, each
with a 48 mm sling to the nearer prong. Length tolerances 2.0 rope diameters; the slings at the
ends of each row are 10 mm longer than the rest.""")
    rig.hooks = two_prong_hook(0.0, 0.0, 24.0)
    for row, y in enumerate((-4.0, 4.0)):
        for k in range(12):
            index = 12 * row + k + 1
            x = -16.5 + 3.0 * k
            rig.pad(index, (x, y, 2.0), (0.0, 0.0))
            rig.sling(index, ["Hook/prong 1" if x < 0 else "Hook/prong 2", f"Shackle {index}/bow"],
                      48, margin=0.01 if k in (0, 11) else 0.0)
    rig.tail = ["TackleStudy(s)", "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']"]
    return rig


def dual_crane_grommet():
    rig = Rig("dual_crane_grommet", 400.0, (1.5, 0.6, 2.0), (6.0, 14.0, 14.0), """
A 400 t module, 44 x 12 m, its centre of gravity 1.5 m and 0.6 m off its middle, lifted by two
cranes: the example hook model on hoists H1 and H2, their tips 36 m above the module's top and
24 m apart. Ten padeyes under each hook, five along each long side, 3 m apart. Under each hook a
grommet (62 mm) runs from the shackle of the outermost padeye of the row at y = -6 m over the
nearer prong to the shackle of the padeye beside it and back; every other padeye has a 62 mm
sling to the nearer prong of its hook. Length tolerances 2.0 rope diameters; the slings at the
ends of each row are 20 mm longer than the rest; global friction makes the grommets' friction
load cases.""")
    rows_with_grommets(rig, 5, {0: (0, 1), 1: (4, 3)},
                       lambda index, k: 0.02 if k in (0, 4) else 0.0)
    return rig


def dual_crane_full():
    rig = Rig("dual_crane_full", 250.0, (1.2, 0.5, 2.0), (5.0, 11.0, 11.0), """
A 250 t module, 36 x 12 m, its centre of gravity 1.2 m and 0.5 m off its middle, lifted by two
cranes: the example hook model on hoists H1 and H2, their tips 36 m above the module's top and
24 m apart. Six padeyes under each hook, three along each long side, 3 m apart. Under hook H1 a
grommet (62 mm) runs from the shackle of the outermost padeye of the row at y = -6 m over the
nearer prong to the shackle of the padeye beside it and back, where global friction acts; every
other padeye has a 62 mm sling to the nearer prong of its hook. Length tolerances 2.0 rope
diameters; the slings are made 0 to 30 mm longer than where they just reach with the module
level, so that some go slack or nearly slack within their tolerances, the CoG envelope (x, y, z)
and the wire of hoist 1: 15 single variations, few enough for full mode.""")
    margins = {3: 0.0, 4: 0.03, 5: 0.0, 6: 0.02, 7: 0.02, 8: 0.0, 9: 0.01, 10: 0.0, 11: 0.0,
               12: 0.03}
    rows_with_grommets(rig, 3, {0: (0, 1)}, lambda index, k: margins[index])
    return rig


SECTIONS = ("[('TackleStudySection', {{'AutoSkew': True, 'smart': {smart}, 'DoFriction': True, "
            "'DoCoGVariation': True, 'GripSetup': None, 'FrictionMergeAngle': 25.0, "
            "'ReportedLoadcases': 2, 'ReportLoadcaseConstruction': True, 'ReportLimits': True, "
            "'code': 'DNV', 'WCF': 1.03, 'COGIF': 1, 'DAF': 1.1, 'SKEW': 1, 'YAW': {yaw}, "
            "'z_p_values': (3.33, 2.25), 'z_p_dia_mm': (37.0, 97.0), "
            "'lifted_object_mass_node_name': 'Module', 'cog_deltas': {cog}, "
            "'hook_height_difference_m': 1.0, 'hook_height_difference_deg': 3.0, "
            "'ignore_bending_tag': 'SKIP_BENDING_REDUCTION'}})]\n")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    velm = os.path.abspath(sys.argv[1])
    only = sys.argv[2:]
    for make, full, yaw, cog in ((dual_crane_24, False, 1.05, "(0.5, 0.3, 0.0)"),
                                 (padeyes_24, False, 1, "(0.5, 0.3, 0.0)"),
                                 (dual_crane_grommet, False, 1.05, "(0.5, 0.3, 0.2)"),
                                 (dual_crane_full, True, 1.05, "(0.5, 0.3, 0.2)"),
                                 (grommets_8, True, 1, "(0.5, 0.3, 0.2)"),
                                 (grommet_7, True, 1, "(0.5, 0.3, 0.2)"),
                                 (plate_7, True, 1, "(0.5, 0.3, 0.0)"),
                                 (plate_8, True, 1, "(0.5, 0.3, 0.0)"),
                                 (plate_flat, True, 1, "(0.05, 0.05, 0.0)"),
                                 (skid_grommet, True, 1, "(0.4, 0.3, 0.2)"),
                                 (spreader_beam, True, 1, "(0.5, 0.3, 0.0)")):
        rig = make()
        if only and rig.name not in only:
            continue
        lengths = rig.fit(velm)
        with open(os.path.join(HERE, rig.name + ".velm"), "w") as f:
            f.write(rig.script(lengths, free=True))
        for name, text in rig.files.items():
            with open(os.path.join(HERE, name), "w") as f:
                f.write(text)
        with open(os.path.join(HERE, rig.name + ".sections"), "w") as f:
            f.write(SECTIONS.format(smart=True, yaw=yaw, cog=cog))
        if full:
            with open(os.path.join(HERE, rig.name + ".full.sections"), "w") as f:
                f.write(SECTIONS.format(smart=False, yaw=yaw, cog=cog))
        print(rig.name, " ".join(f"{length:.4f}" for length in lengths))


if __name__ == "__main__":
    main()
