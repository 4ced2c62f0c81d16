#!/usr/bin/python3
"""The base solve of lifts on grommets and slings from several starts, against an independent
solve of the same balance.

A family of rigs, each generated from its number (so that a run is repeatable), drawn as a user
draws them with the package's lift points, shackles and rope loops: a load of 8 to 60 t under one
hook pin 6 to 12 m above its shackles' bows, its turn about the vertical held (as the load of
../shared data's slack grommet is) or free, its padeyes on its top turned towards the hook, each
with a shackle that turns on its pin. By the rig's number, one of these kinds:

slack    a grommet over the hook pin and the bows of two shackles (RopeLoopMode.CIRCLE or LINE,
         routed or as given) 2 to 30 % longer than the way it runs where the load is drawn, so that
         it hangs slack or nearly, beside 1 to 4 slings that carry the load;
sliding  a grommet alone over the hook pin and two shackles (CIRCLE or LINE), 0 to 3 % shorter than
         its way, the load's centre of gravity 0.1 to 1.0 m off the line of its shackles, so that
         the load tilts and the rope slides over the pin; at times one sling beside it;
held     a grommet as the sliding ones, pinned where it lies as drawn
         (set_zero_friction_sticky_data_from_current_geometry): a CIRCLE grommet at all its
         connections, a LINE grommet at its ends or at the hook pin; at times a sling beside it;
plain    2 to 4 slings and no grommet, some of them up to 10 cm longer than where they reach.

The rigs of the first three kinds are those with grommets. With --friction, every grommet that is
not held gets friction of 0.1 where it passes the hook pin (`FrictionType.Force`) and is held at
one of its shackles, where it lies as drawn (a grommet with friction needs one connection held):
the loads then have no potential. Every sling is made to reach its
shackle's bow where the load is drawn, level (z of the padeyes 1 m above the load's origin), some
longer or shorter by a few centimetres. Each rig is solved by the program (`s.solve_statics()`, as
`velm run --solve` solves) from each start of STARTS: the load moved and turned, its shackles
upright.

Where the program finds no balance, the independent solve looks for one from the same start
(bench/independent_balance/main.cpp, built with the benchmarks): the rig's potential energy, as the
program evaluates it, minimised by BFGS on its gradient by central differences, then polished to
a root of the generalized forces by Powell's hybrid method (MINPACK's hybrd, Eigen's dense port,
with a difference Jacobian): neither uses the solver's iteration, its stiffness or its steps. A
balance counts where every generalized force is within the solver's tolerance for the rig and the
balance is stable.

Run by hand (not in CI), with the program, the independent solve and the rigs to run:
  bench/grommet_starts.py build/release/apps/velm/velm build/release/bench/independent_balance 0 400
  bench/grommet_starts.py build/release/apps/velm/velm build/release/bench/independent_balance 0 400 \
      --friction
  bench/grommet_starts.py velm independent 0 400 --script 17 > rig_17.velm
Prints a line per start that finds no balance, then the counts per kind.
"""
import argparse
import math
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

KINDS = ("slack", "sliding", "held", "plain")
SHACKLE_AT = 0.3  # a shackle's origin above its padeye's [m]
BOW = 0.3  # about where its bow lies above its origin [m]
PAD_Z = 1.0  # the padeyes above the load's origin [m]
# The load's start, per start: moved (x, y, z) [m] from where it is drawn and turned (rx, ry) [deg].
STARTS = [(0.0, 0.0, 0.0, 0.0, 0.0), (0.0, 0.0, -2.0, 0.0, 0.0), (0.0, 0.0, 1.0, 0.0, 0.0),
          (1.0, 0.0, -1.0, 0.0, 0.0), (0.0, 1.0, 0.5, 0.0, 0.0), (0.0, 0.0, -0.5, 15.0, 0.0),
          (-0.5, 0.0, -1.0, 0.0, -20.0)]


def make_rig(number):
    """The rig of this number: a dict of its load, hook, padeyes, slings and grommet."""
    rnd = random.Random(5000 + number)
    kind = KINDS[number % len(KINDS)]
    length, width = rnd.uniform(4.0, 12.0), rnd.uniform(3.0, 8.0)
    mass = round(rnd.uniform(8.0, 60.0), 2)
    shackle = "GP55" if mass > 25.0 else "GP30"
    diameter = rnd.choice((40, 44, 48)) if mass > 25.0 else rnd.choice((32, 36, 40))
    free_turn = rnd.random() < 0.3  # the turn about the vertical free too
    # a grommet alone: at times in the plane of its shackles (the load moves in x-z, turns about y)
    planar = kind in ("sliding", "held") and rnd.random() < 0.4
    rig = dict(number=number, kind=kind, mass=mass, shackle=shackle, free_turn=free_turn,
               planar=planar,
               size=(round(length, 3), round(width, 3)), slings=[], grommet=None)
    ring = rnd.random() < 0.5  # the lift points on a ring round the middle, else on the edges
    if ring:
        radius = rnd.uniform(3.0, 5.5)
        angles = sorted(rnd.uniform(0.0, 2.0 * math.pi) for _ in range(8))
        spots = [(round(radius * math.cos(a), 3), round(radius * math.sin(a), 3), PAD_Z)
                 for a in angles]
        rnd.shuffle(spots)
        length = width = 2.0 * radius
        rig["size"] = (round(length, 3), round(width, 3))
    else:
        corners = [(-1, -1), (1, -1), (1, 1), (-1, 1), (0, -1), (0, 1), (-1, 0), (1, 0)]
        rnd.shuffle(corners)
        spots = [(round(fx * length / 2, 3), round(fy * width / 2, 3), PAD_Z)
                 for fx, fy in corners]

    if kind == "plain":
        n_slings, grommet = rnd.randint(2, 4), False
    elif kind == "slack":
        n_slings, grommet = rnd.randint(1, 4), True
    else:
        n_slings, grommet = (1 if rnd.random() < 0.3 else 0), True

    if grommet:
        # the grommet's two lift points across the load, the slings' elsewhere
        if ring and kind == "slack":  # two of the ring's, anywhere
            ga, gb = spots[-2], spots[-1]
        else:  # across the load, up to its edges
            half = rnd.uniform(1.2, length / 2)
            ga, gb = (round(-half, 3), 0.0, PAD_Z), (round(half, 3), 0.0, PAD_Z)
            if rnd.random() < 0.5 and not rig["planar"]:
                half = rnd.uniform(1.2, width / 2)
                ga, gb = (0.0, round(-half, 3), PAD_Z), (0.0, round(half, 3), PAD_Z)
        spots = [p for p in spots if p not in (ga, gb)]
        mode = rnd.choice(("CIRCLE", "LINE"))
        if kind == "slack":
            factor = 1.0 if rnd.random() < 0.6 else rnd.uniform(1.0, 1.3)
        else:
            factor = rnd.uniform(0.93, 1.0)
        pinned = None
        if kind == "held":
            pinned = "all" if mode == "CIRCLE" else rnd.choice(("ends", "hook"))
        rig["grommet"] = dict(pads=(ga, gb), mode=mode, factor=round(factor, 4),
                              diameter=diameter, routed=rnd.random() < 0.5, pinned=pinned)
    sling_pads = spots[:n_slings]

    # the centre of gravity: among the lift points; for a grommet that carries, off its line
    if kind in ("sliding", "held") and not sling_pads:
        ga, gb = rig["grommet"]["pads"]
        half = max(abs(ga[0]), abs(ga[1]))  # half the span between the shackles
        along = rnd.choice((-1, 1)) * rnd.uniform(0.05, 0.7) * half  # the rope slides
        off = 0.0 if rig["planar"] else rnd.uniform(-0.2, 0.2)
        if ga[1] == 0.0 and ga[0] != 0.0:  # along x
            cog = (along, off, rnd.uniform(0.2, 0.8))
        else:
            cog = (off, along, rnd.uniform(0.2, 0.8))
    else:
        cog = (rnd.uniform(-0.35, 0.35) * length, rnd.uniform(-0.35, 0.35) * width,
               rnd.uniform(0.2, 1.2))
    rig["cog"] = tuple(round(c, 3) for c in cog)
    hook_z = PAD_Z + SHACKLE_AT + BOW + rnd.uniform(6.0, 12.0)
    rig["hook"] = (round(cog[0] + rnd.uniform(-0.3, 0.3), 3),
                   0.0 if planar else round(cog[1] + rnd.uniform(-0.3, 0.3), 3), round(hook_z, 3))
    rig["pin_axis"] = "y" if planar else rnd.choice(("x", "y"))
    for pad in sling_pads:
        extra = rnd.uniform(0.0, 0.1) if rnd.random() < 0.4 else rnd.uniform(-0.05, 0.02)
        rig["slings"].append(dict(pad=pad, diameter=diameter, extra=round(extra, 4)))
    return rig


def pad_lines(name, shackle_name, pad, hook, shackle):
    """A padeye on the load turned towards the hook, with a shackle that turns on its pin."""
    angle = math.degrees(math.atan2(hook[1] - pad[1], hook[0] - pad[0]))
    return [f"AnchorPad(s, '{name}')",
            f"s['{name}'].parent = 'Load'",
            f"s['{name}'].position = {pad}",
            f"s['{name}'].rotation = (0.0, 0.0, {round(angle, 3)})",
            f"s['{name}'].diameter = 0.06",
            f"Shackle(s, '{shackle_name}', kind='{shackle}')",
            f"s['{shackle_name}'].parent = '{name}'",
            f"s['{shackle_name}'].position = (0.0, 0.0, {SHACKLE_AT})",
            f"s['{shackle_name}'].fixed = (True, True, True, True, False, True)"]


FRICTION = False  # --friction


def lines_of(rig):
    """The model script of the rig, as drawn (without starts)."""
    hx, hy, hz = rig["hook"]
    axis = "(1.0, 0.0, 0.0)" if rig["pin_axis"] == "x" else "(0.0, 1.0, 0.0)"
    fixed = "(False, False, False, False, False, False)" if rig["free_turn"] else \
        "(False, False, False, False, False, True)"
    if rig["planar"]:
        fixed = "(False, True, False, True, False, True)"
    out = [f"# Rig {rig['number']} of bench/grommet_starts.py ({rig['kind']}): {rig['mass']} t, "
           f"{rig['size'][0]} x {rig['size'][1]} m",
           "s.g = 9.81",
           f"s.new_point('Hook', position=({hx}, {hy}, {hz}))",
           f"s.new_circle('Hook/pin', parent='Hook', axis={axis}, radius=0.2)",
           f"s.new_rigidbody('Load', mass={rig['mass']}, cog={rig['cog']}, "
           f"inertia_radii=(2.0, 2.5, 2.8), position=(0.0, 0.0, 0.0), fixed={fixed})"]
    for i, sl in enumerate(rig["slings"], 1):
        out += pad_lines(f"Padeye {i}", f"Shackle {i}", sl["pad"], rig["hook"], rig["shackle"])
        # made to reach the bow where the load is drawn, then `extra` longer
        out += [f"RopeLoop(s, 'Sling {i}', connections=('Hook/pin', 'Shackle {i}/bow'), "
                f"data=RopeLoopUserProperties(type='Sling', poslist_ID='{i}', "
                f"diameter={sl['diameter']}, length=12.0, eyeA_length=1.2, eyeB_length=1.2, "
                "spliceA_length=0.9, spliceB_length=0.9))",
                f"m = s['Sling {i}/_main']",
                f"s['Sling {i}'].length = s['Sling {i}'].length + m.stretch + {sl['extra']}"]
    g = rig["grommet"]
    if g:
        for k, pad in enumerate(g["pads"], 1):
            out += pad_lines(f"Padeye G{k}", f"Shackle G{k}", pad, rig["hook"], rig["shackle"])
        if g["mode"] == "CIRCLE":
            connections = "('Hook/pin', 'Shackle G1/bow', 'Shackle G2/bow')"
        else:
            connections = "('Shackle G1/bow', 'Hook/pin', 'Shackle G2/bow')"
        out += [f"RopeLoop(s, 'Grommet', connections={connections}, mode=RopeLoopMode.{g['mode']}, "
                f"data=RopeLoopUserProperties(type='Grommet', poslist_ID='77', "
                f"diameter={g['diameter']}, length=20.0, "
                "length_definition='Circumference length'))"]
        if g["routed"]:
            out.append("s['Grommet'].set_optimum_connection_directions()")
        # `factor` times the way it runs where the load is drawn
        out += ["m = s['Grommet/_grommet']",
                f"s['Grommet'].length = s['Grommet'].length * (m.length + m.stretch) / m.length * "
                f"{g['factor']}"]
        if g["pinned"]:
            types = {"all": "(FrictionType.Pinned, FrictionType.Pinned, FrictionType.Pinned)",
                     "ends": "(FrictionType.Pinned, FrictionType.No, FrictionType.Pinned)",
                     "hook": "(FrictionType.No, FrictionType.Pinned, FrictionType.No)"}
            out += ["places = s['Grommet'].get_zero_friction_sticky_data_from_current_geometry()",
                    f"s['Grommet'].update_connections(friction_type={types[g['pinned']]}, "
                    "pin_position_cable=places[0], pin_position_circle=places[1])"]
        elif FRICTION:  # friction where it passes the hook pin, held at a shackle
            if g["mode"] == "CIRCLE":
                types, factors = "(FrictionType.Force, FrictionType.Pinned, FrictionType.No)", \
                    "(0.1, 0.0, 0.0)"
            else:
                types, factors = "(FrictionType.Pinned, FrictionType.Force, FrictionType.No)", \
                    "(0.0, 0.1, 0.0)"
            out += ["places = s['Grommet'].get_zero_friction_sticky_data_from_current_geometry()",
                    f"s['Grommet'].update_connections(friction_type={types}, "
                    f"friction_force_factor={factors}, pin_position_cable=places[0], "
                    "pin_position_circle=places[1])"]
    return out


def shackles_of(rig):
    names = [f"Shackle {i}" for i in range(1, len(rig["slings"]) + 1)]
    if rig["grommet"]:
        names += ["Shackle G1", "Shackle G2"]
    return names


def cables_of(rig):
    names = [f"Sling {i}" for i in range(1, len(rig["slings"]) + 1)]
    if rig["grommet"]:
        names.append("Grommet")
    return names


def start_lines(rig, start):
    """The load moved to a start of STARTS, its shackles upright."""
    x, y, z, rx, ry = start
    if rig["planar"]:
        y, rx = 0.0, 0.0
    return [f"s['Load'].position = ({x}, {y}, {z})",
            f"s['Load'].rotation = ({rx}, {ry}, 0.0)"] + \
        [f"s['{n}'].rotation = (0.0, 0.0, 0.0)" for n in shackles_of(rig)]


def script(rig, starts=None):
    """The model script of the rig; with `starts`, it solves from each and prints the outcome."""
    out = lines_of(rig)
    for k, start in enumerate(starts or []):
        out += start_lines(rig, start)
        out += [f"print('start', {k}, s.solve_statics())",
                "print(s.solve_activity_desc)",
                "print('tensions', " + ", ".join(f"s['{n}'].tension" for n in cables_of(rig)) +
                ")"]
    return "\n".join(out) + "\n"


def start_script(rig, k):
    """The model script of the rig standing at start k (for the independent solve)."""
    return "\n".join(lines_of(rig) + start_lines(rig, STARTS[k])) + "\n"


def run_program(velm, rig, folder):
    """The program's outcome from each start: (start, balanced, message, tensions)."""
    model = os.path.join(folder, f"rig_{rig['number']}.velm")
    with open(model, "w") as f:
        f.write(script(rig, STARTS))
    out = subprocess.run([velm, "run", model], capture_output=True, text=True)
    if out.returncode != 0:
        return [(k, False, "the script failed: " + out.stderr.strip(), []) for k in
                range(len(STARTS))]
    lines = out.stdout.splitlines()
    results = []
    for k in range(0, len(lines), 3):
        start = lines[k].split()
        results.append((int(start[1]), start[2] == "True", lines[k + 1],
                        [float(v) for v in lines[k + 2].split()[1:]]))
    return results


def independent(tool, rig, k, folder):
    """The independent solve from start k: (found, what it printed)."""
    model = os.path.join(folder, f"rig_{rig['number']}_start{k}.velm")
    with open(model, "w") as f:
        f.write(start_script(rig, k))
    out = subprocess.run([tool, model], capture_output=True, text=True)
    text = (out.stdout.strip() or out.stderr.strip()).replace("\n", "; ")
    return out.returncode == 0 and text.startswith("balance"), text


def judge(velm, tool, rig):
    with tempfile.TemporaryDirectory(prefix="grommet_starts_") as folder:
        outcome = []
        for k, balanced, message, tensions in run_program(velm, rig, folder):
            found, told = None, ""
            if not balanced and tool:
                found, told = independent(tool, rig, k, folder)
            outcome.append((k, balanced, message, found, told))
        return outcome


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("velm")
    ap.add_argument("independent", help="the independent solve's program ('' for none)")
    ap.add_argument("first", type=int)
    ap.add_argument("count", type=int)
    ap.add_argument("--script", type=int, help="print the model script of this rig and stop")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--friction", action="store_true",
                    help="friction on every grommet that is not held (see the top)")
    a = ap.parse_args()
    global FRICTION
    FRICTION = a.friction
    if a.script is not None:
        sys.stdout.write(script(make_rig(a.script), STARTS))
        return
    rigs = [make_rig(n) for n in range(a.first, a.first + a.count)]
    counts = {kind: [0, 0, 0, 0, set()] for kind in KINDS}  # rigs, starts, failed, found, rigs
    with ThreadPoolExecutor(a.jobs) as pool:
        for rig, outcome in zip(rigs, pool.map(lambda r: judge(a.velm, a.independent, r), rigs)):
            c = counts[rig["kind"]]
            c[0] += 1
            for k, balanced, message, found, told in outcome:
                c[1] += 1
                if balanced:
                    continue
                c[2] += 1
                c[3] += bool(found)
                c[4].add(rig["number"])
                print(f"{rig['kind']} rig {rig['number']} from start {k}: no balance; "
                      f"independent: {told or 'not run'}: {message}", flush=True)
    total = [0, 0, 0, 0]
    for kind in KINDS:
        c = counts[kind]
        print(f"{kind}: {c[0]} rigs, {c[1]} starts: {c[2]} found no balance ({len(c[4])} rigs), "
              f"of them {c[3]} where the independent solve finds one")
        for i in range(4):
            total[i] += c[i]
    print(f"all: {total[0]} rigs, {total[1]} starts: {total[2]} found no balance, of them "
          f"{total[3]} where the independent solve finds one")


if __name__ == "__main__":
    main()
