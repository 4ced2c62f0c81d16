#!/usr/bin/python3
"""The base solve of plates on slings near slack, from several starts, against an independent
solve of the same balance.

Two families, each plate generated from its number, so that a run is repeatable:

grid (the first family): a rigid plate of 15 to 50 t, 10 to 18 x 6 to 12 m, under one hook point
8 to 16 m above it, its centre of gravity 0.2 to 0.65 of the way from its middle towards a corner,
its turn about the vertical held: nine slings of 36 to 44 mm from the hook to the bows of shackles
that turn on padeyes at its corners, the middles of its sides and its middle, each padeye turned
towards the hook. Every sling is made to reach with the plate level where it is drawn (z = 0, the
shackles upright), and four to six of them 0 to 40 mm longer, so that several hang nearly slack.
Written as plain bodies, points and cables.

corner (the second family): plates as a user draws them with the package's lift points, shackles
and slings: a plate of 12 to 40 t, 8 to 14 x 3.5 to 6.5 m, its centre of gravity 0.7 to 0.95 of
the way towards a corner (so that the sling there carries nearly all of it and the others little,
near slack), 0.2 to 0.8 m above the plate and its padeyes 0.4 to 1.5 m above it, under one hook
pin 9 to 14 m above the shackles' bows, within 0.3 m of the centre of gravity; nine AnchorPads,
at the corners, the middles of the sides and the middle, or four along each long side (denser
towards the centre of gravity) and one in the middle of the far end, each turned towards the hook,
with a GP55 shackle that turns on its pin, and nine RopeLoop slings of one size (40, 44 or 48 mm,
eyes of 1 m) from the hook's pin to the shackles' bows. Every sling is made to reach with the
plate level where it is drawn, three to seven of them 0.2 m shorter to 0.04 m longer. What these
add to the first family: one sling carries nearly the whole plate, and the shackles of the others,
barely held, must turn across the side where their slings hang slack (their bows nearer the hook
than at either turn at which the sling just reaches) to find their balance. The plate of
tests/velm_rigging/nodes/rope_loop/near_slack_plate.velm is of this kind.

Each plate is started level, its shackles upright, at each height of STARTS above where it is
drawn, and solved by the program (`s.solve_statics()`).

Where the program finds no balance, the independent solve looks for one from the same start: the
plate's potential energy (weights, and each sling's strain energy EA·(L − L0)²/(2·L0) where
taut) minimised by scipy (BFGS on its gradient by central differences), then polished to a root of
the gradient, which is the balance of every unknown (the plate's x, y, z, rx, ry and each
shackle's turn); a balance counts where every generalized force is within 1e-5 kN (kN·m per
radian). Where the program balances, the two are compared on a few plates as a check that they
solve the same equations. A RopeLoop sling is, to the solve, a straight cable from the hook's
point to the bow's point; its unstretched length, EA and mass per metre are the program's (it
prints them), as are a GP55's mass, centre of gravity and bow.

Run by hand (Debian's python3-scipy; not in CI), with the program and the plates to run:
  bench/near_slack_plates.py build/release/apps/velm/velm 0 320
  bench/near_slack_plates.py build/release/apps/velm/velm 0 1000 --family corner
  bench/near_slack_plates.py build/release/apps/velm/velm 0 320 --script 17 > plate_17.velm
Prints a line per start that finds no balance, then the counts.
"""
import argparse
import math
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.optimize import minimize, root

G = 9.81
PAD_MASS = 0.2
SHACKLE_MASS = 0.0304
SHACKLE_AT = np.array([0.0, 0.0, 0.3])  # on its padeye
SHACKLE_COG = np.array([0.0, 0.0, 0.1085])
BOW = np.array([0.0, 0.0, 0.2985])  # the sling's end, in the shackle's axes
STARTS = [-0.5, -0.2, 0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.5, 2.0]  # the plate's z at each start [m]


def rotation(v_deg):
    """The rotation matrix of a rotation vector in degrees (Rodrigues)."""
    v = np.radians(np.asarray(v_deg, dtype=float))
    a = np.linalg.norm(v)
    if a == 0.0:
        return np.eye(3)
    k = v / a
    K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + math.sin(a) * K + (1 - math.cos(a)) * (K @ K)


def make_plate(number):
    """The plate of this number: a dict of its mass, centre of gravity, hook, padeyes and slings."""
    rnd = random.Random(1000 + number)
    length, width = rnd.uniform(10.0, 18.0), rnd.uniform(6.0, 12.0)
    mass = round(rnd.uniform(15.0, 50.0), 1)
    # the centre of gravity towards a corner
    sx, sy = rnd.choice((-1, 1)), rnd.choice((-1, 1))
    cog = (round(sx * rnd.uniform(0.2, 0.65) * length / 2, 3),
           round(sy * rnd.uniform(0.2, 0.65) * width / 2, 3), 0.2)
    hook = np.array([cog[0] + rnd.uniform(-0.4, 0.4), cog[1] + rnd.uniform(-0.4, 0.4),
                     rnd.uniform(8.0, 16.0)]).round(3)
    pads = []
    for fy in (-1, 0, 1):
        for fx in (-1, 0, 1):
            pads.append(np.array([fx * length / 2, fy * width / 2, 0.4]).round(3))
    longer = set(rnd.sample(range(9), rnd.randint(4, 6)))
    slings = []
    for i, pad in enumerate(pads):
        angle = math.degrees(math.atan2(hook[1] - pad[1], hook[0] - pad[0]))
        diameter = rnd.choice((0.036, 0.040, 0.044))
        EA = round(117749.0 * (diameter / 0.04) ** 2)
        mpl = round(0.008 * (diameter / 0.04) ** 2, 6)
        bow = pad + SHACKLE_AT + BOW  # level, upright
        extra = rnd.uniform(0.0, 0.04) if i in longer else 0.0
        slings.append(dict(pad=pad, angle=round(angle, 3), diameter=diameter, EA=EA, mpl=mpl,
                           length=round(float(np.linalg.norm(hook - bow)) + extra, 6)))
    return dict(number=number, kind="grid", mass=mass, cog=cog, hook=hook, size=(length, width),
                pad_mass=PAD_MASS, slings=slings)


# The corner family's slings: RopeLoop slings with eyes of 1 m and splices of 0.8 m; the straight
# cable between the hook's point and the bow's point that stands for one is this much shorter than
# the sling's length (the program prints each one's own, which the independent solve takes).
EYE_LENGTH, SPLICE_LENGTH, EYES_TAKE = 1.0, 0.8, 0.2492


def make_corner_plate(number):
    """The plate of this number in the corner family (see the top): a dict as make_plate's, its
    slings' `rope` the RopeLoop's length and `length` that of its straight cable."""
    rnd = random.Random(70000 + number)
    length, width = rnd.uniform(8.0, 14.0), rnd.uniform(3.5, 6.5)
    mass = round(rnd.uniform(12.0, 40.0), 1)
    sx, sy = rnd.choice((-1, 1)), rnd.choice((-1, 1))
    cog = (round(sx * rnd.uniform(0.7, 0.95) * length / 2, 3),
           round(sy * rnd.uniform(0.7, 0.95) * width / 2, 3), round(rnd.uniform(0.2, 0.8), 3))
    pad_z = round(rnd.uniform(0.4, 1.5), 3)
    bow_z = pad_z + SHACKLE_AT[2] + BOW[2]
    hook = np.array([cog[0] + rnd.uniform(-0.3, 0.3), cog[1] + rnd.uniform(-0.3, 0.3),
                     bow_z + rnd.uniform(9.0, 14.0)]).round(3)
    if rnd.random() < 0.5:
        spots = [(fx, fy) for fy in (-1, 0, 1) for fx in (-1, 0, 1)]
    else:  # four along each long side, denser towards the centre of gravity, one at the far end
        spots = [(fx, fy) for fy in (-1, 1) for fx in (sx, sx / 2, 0, -sx)] + [(-sx, 0)]
    pads = [np.array([fx * length / 2, fy * width / 2, pad_z]).round(3) for fx, fy in spots]
    diameter = rnd.choice((40, 44, 48))
    other = set(rnd.sample(range(9), rnd.randint(3, 7)))
    slings = []
    for i, pad in enumerate(pads):
        angle = math.degrees(math.atan2(hook[1] - pad[1], hook[0] - pad[0]))
        bow = pad + SHACKLE_AT + BOW  # level, upright
        extra = rnd.uniform(-0.2, 0.04) if i in other else 0.0
        reach = float(np.linalg.norm(hook - bow)) + extra
        slings.append(dict(pad=pad, angle=round(angle, 3), diameter=diameter,
                           rope=round(reach + EYES_TAKE, 4)))
    return dict(number=number, kind="corner", mass=mass, cog=cog, hook=hook,
                size=(length, width), pad_mass=0.0, slings=slings)


def corner_lines(p):
    """The model script of a plate of the corner family, as a user writes it, without starts."""
    hx, hy, hz = p["hook"]
    cx, cy, cz = p["cog"]
    lines = [f"# Plate {p['number']} of the corner family of bench/near_slack_plates.py: "
             f"{p['mass']} t, {p['size'][0]:.2f} x {p['size'][1]:.2f} m",
             "s.g = 9.81",
             f"s.new_point('Hook', position=({hx}, {hy}, {hz}))",
             "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.12)",
             f"s.new_rigidbody('Plate', mass={p['mass']}, cog=({cx}, {cy}, {cz}), "
             "inertia_radii=(1.5, 3.0, 4.0), position=(0.0, 0.0, 0.0), "
             "fixed=(False, False, False, False, False, True))"]
    for i, sl in enumerate(p["slings"], 1):
        x, y, z = sl["pad"]
        lines += [f"AnchorPad(s, 'Padeye {i}')",
                  f"s['Padeye {i}'].parent = 'Plate'",
                  f"s['Padeye {i}'].position = ({x}, {y}, {z})",
                  f"s['Padeye {i}'].rotation = (0.0, 0.0, {sl['angle']})",
                  f"s['Padeye {i}'].diameter = 0.065",
                  f"Shackle(s, 'Shackle {i}', kind='GP55')",
                  f"s['Shackle {i}'].parent = 'Padeye {i}'",
                  f"s['Shackle {i}'].position = (0.0, 0.0, {SHACKLE_AT[2]})",
                  f"s['Shackle {i}'].fixed = (True, True, True, True, False, True)"]
    for i, sl in enumerate(p["slings"], 1):
        lines.append(f"RopeLoop(s, 'Sling {i}', connections=('Hook/pin', 'Shackle {i}/bow'), "
                     f"data=RopeLoopUserProperties(type='Sling', poslist_ID='{i}', "
                     f"diameter={sl['diameter']}, length={sl['rope']}, "
                     f"eyeA_length={EYE_LENGTH}, eyeB_length={EYE_LENGTH}, "
                     f"spliceA_length={SPLICE_LENGTH}, spliceB_length={SPLICE_LENGTH}))")
    # what the independent solve takes from the program: each sling's straight cable
    lines.append("print('slings', " + ", ".join(
        f"s['Sling {i}/_main'].length, s['Sling {i}/_main'].EA, "
        f"s['Sling {i}/_main'].mass_per_length" for i in range(1, len(p["slings"]) + 1)) + ")")
    return lines


def script(p, starts=None):
    """The model script of plate p; with `starts`, it solves from each and prints the outcome."""
    lines = corner_lines(p) if p["kind"] == "corner" else grid_lines(p)
    for z in starts or []:
        lines.append(f"s['Plate'].position = (0.0, 0.0, {z})")
        lines.append("s['Plate'].rotation = (0.0, 0.0, 0.0)")
        lines += [f"s['Shackle {i}'].rotation = (0.0, 0.0, 0.0)"
                  for i in range(1, len(p["slings"]) + 1)]
        lines.append(f"print('start', {z}, s.solve_statics())")
        lines.append("print(s.solve_activity_desc)")
        lines.append("print('at', s['Plate'].gx, s['Plate'].gy, s['Plate'].gz, "
                     "s['Plate'].rotation[0], s['Plate'].rotation[1], " +
                     ", ".join(f"s['Shackle {i}'].rotation[1]"
                               for i in range(1, len(p["slings"]) + 1)) + ")")
        lines.append("print('tensions', " +
                     ", ".join(f"s['Sling {i}'].tension"
                               for i in range(1, len(p["slings"]) + 1)) + ")")
    return "\n".join(lines) + "\n"


def grid_lines(p):
    """The model script of a plate of the grid family, without starts."""
    hx, hy, hz = p["hook"]
    cx, cy, cz = p["cog"]
    lines = [f"# Plate {p['number']} of bench/near_slack_plates.py: {p['mass']} t, "
             f"{p['size'][0]:.2f} x {p['size'][1]:.2f} m",
             "s.g = 9.81",
             f"s.new_point('Hook', position=({hx}, {hy}, {hz}))",
             f"s.new_rigidbody('Plate', mass={p['mass']}, cog=({cx}, {cy}, {cz}), "
             "inertia_radii=(4.0, 3.0, 5.0), position=(0.0, 0.0, 0.0), "
             "fixed=(False, False, False, False, False, True))"]
    for i, sl in enumerate(p["slings"], 1):
        x, y, z = sl["pad"]
        lines += [
            f"s.new_rigidbody('Padeye {i}', parent='Plate', mass={PAD_MASS}, position=({x}, {y}, "
            f"{z}), rotation=(0.0, 0.0, {sl['angle']}), fixed=True)",
            f"s.new_rigidbody('Shackle {i}', parent='Padeye {i}', mass={SHACKLE_MASS}, "
            f"cog=(0.0, 0.0, {SHACKLE_COG[2]}), position=(0.0, 0.0, {SHACKLE_AT[2]}), "
            "fixed=(True, True, True, True, False, True))",
            f"s.new_point('Shackle {i}/bow', parent='Shackle {i}', position=(0.0, 0.0, "
            f"{BOW[2]}))",
            f"s.new_cable('Sling {i}', endA='Hook', endB='Shackle {i}/bow', "
            f"length={sl['length']}, EA={sl['EA']}, diameter={sl['diameter']}, "
            f"mass_per_length={sl['mpl']})"]
    return lines


def run_program(velm, p):
    """The program's outcome from each start: (start z, balanced, message, unknowns, tensions)."""
    # (in a folder of its own: the program looks for catalogues beside the model and below it)
    with tempfile.TemporaryDirectory(prefix="near_slack_") as folder:
        model = os.path.join(folder, "plate.velm")
        with open(model, "w") as f:
            f.write(script(p, STARTS))
        out = subprocess.run([velm, "run", model], capture_output=True, text=True, check=True)
    lines = out.stdout.splitlines()
    if lines and lines[0].startswith("slings "):  # the corner family's cables, as the program has them
        values = [float(v) for v in lines.pop(0).split()[1:]]
        for k, sl in enumerate(p["slings"]):
            sl["length"], sl["EA"], sl["mpl"] = values[3 * k:3 * k + 3]
    results = []
    for k in range(0, len(lines), 4):
        start = lines[k].split()
        results.append((float(start[1]), start[2] == "True", lines[k + 1],
                        [float(v) for v in lines[k + 2].split()[1:]],
                        [float(v) for v in lines[k + 3].split()[1:]]))
    return results


class Model:
    """The plate's balance, worked out independently of the program: unknowns x, y, z [m], rx, ry
    of the plate and each shackle's turn about its padeye's y axis [rad]."""

    def __init__(self, p):
        self.p = p
        self.mass = p["mass"]
        self.cog = np.array(p["cog"])
        self.hook = p["hook"]
        s = p["slings"]
        self.pads = np.array([sl["pad"] for sl in s])
        self.pad_rot = [rotation((0.0, 0.0, sl["angle"])) for sl in s]
        self.EA = np.array([sl["EA"] for sl in s], dtype=float)
        self.L0 = np.array([sl["length"] for sl in s])
        self.half_weight = 0.5 * np.array([sl["mpl"] for sl in s]) * self.L0 * G
        self.pad_mass = p["pad_mass"]

    def parts(self, q):
        """World z of every weight, and the slings' lengths."""
        R = rotation(np.degrees([q[3], q[4], 0.0]))
        o = q[:3]
        z = [(o + R @ self.cog)[2] * self.mass * G]
        lengths = []
        for i, pad in enumerate(self.pads):
            Rp = R @ self.pad_rot[i]
            po = o + R @ pad
            Rs = Rp @ rotation((0.0, math.degrees(q[5 + i]), 0.0))
            so = po + Rp @ SHACKLE_AT
            bow = so + Rs @ BOW
            z.append(po[2] * self.pad_mass * G + (so + Rs @ SHACKLE_COG)[2] * SHACKLE_MASS * G +
                     bow[2] * self.half_weight[i])
            lengths.append(np.linalg.norm(self.hook - bow))
        return sum(z), np.array(lengths)

    def energy(self, q):
        weights, L = self.parts(q)
        stretch = np.maximum(L - self.L0, 0.0)
        return weights + float(np.sum(0.5 * self.EA / self.L0 * stretch ** 2))

    def tensions(self, q):
        _, L = self.parts(q)
        return self.EA * np.maximum(L - self.L0, 0.0) / self.L0

    def forces(self, q, h=1e-6):
        """The generalized forces (minus the energy's gradient) by central differences."""
        g = np.empty(len(q))
        for j in range(len(q)):
            e = np.zeros(len(q))
            e[j] = h
            g[j] = (self.energy(q + e) - self.energy(q - e)) / (2 * h)
        return -g

    def balance(self, z0):
        """A balance from the plate level at z0, shackles upright: (found, unknowns, largest
        force)."""
        q0 = np.zeros(5 + len(self.pads))
        q0[2] = z0
        best = minimize(self.energy, q0, jac=lambda q: -self.forces(q), method="BFGS",
                        options={"gtol": 1e-6, "maxiter": 20000})
        q = best.x
        polished = root(self.forces, q, method="hybr", options={"xtol": 1e-13})
        if np.abs(self.forces(polished.x)).max() < np.abs(self.forces(q)).max():
            q = polished.x
        left = float(np.abs(self.forces(q)).max())
        return left < 1e-5, q, left


def judge(velm, p):
    """The program's outcome from every start of plate p and, where it found none, the independent
    solve's: a list of (start z, program balanced, message, independent found, left, tensions)."""
    out = []
    for z0, balanced, message, at, tensions in run_program(velm, p):
        found, left, theirs = None, None, None
        if not balanced:
            found, q, left = Model(p).balance(z0)
            theirs = Model(p).tensions(q)
        out.append((z0, balanced, message, found, left, theirs, at, tensions))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("velm")
    ap.add_argument("first", type=int)
    ap.add_argument("count", type=int)
    ap.add_argument("--script", type=int, help="print the model script of this plate and stop")
    ap.add_argument("--check", type=int, default=0,
                    help="compare this many balances the program found with the independent one")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--family", choices=("grid", "corner"), default="grid",
                    help="the family of plates (see the top)")
    a = ap.parse_args()
    make = make_corner_plate if a.family == "corner" else make_plate
    if a.script is not None:
        sys.stdout.write(script(make(a.script), STARTS))
        return
    plates = [make(n) for n in range(a.first, a.first + a.count)]
    starts = failed = found = 0
    failed_plates = set()
    with ThreadPoolExecutor(a.jobs) as pool:
        for p, outcome in zip(plates, pool.map(lambda p: judge(a.velm, p), plates)):
            for z0, balanced, message, ok, left, theirs, at, tensions in outcome:
                starts += 1
                if balanced:
                    continue
                failed += 1
                failed_plates.add(p["number"])
                found += bool(ok)
                print(f"{p['kind']} plate {p['number']} from z = {z0}: no balance; independent: "
                      f"{'balance' if ok else 'none'} (left {left:.1e}, tensions "
                      f"{' '.join(f'{t:.2f}' for t in theirs)}): {message}", flush=True)
    checked = 0
    for p in plates[:a.check]:
        for z0, balanced, message, at, tensions in run_program(a.velm, p)[:1]:
            if not balanced:
                continue
            model = Model(p)
            q = np.array(at[:2] + [at[2]] + [math.radians(v) for v in at[3:]])
            print(f"check {p['kind']} plate {p['number']}: program's balance left "
                  f"{np.abs(model.forces(q)).max():.1e} in the independent model; tensions "
                  f"{np.abs(model.tensions(q) - np.array(tensions)).max():.1e} kN apart")
            checked += 1
    print(f"{len(plates)} {a.family} plates, {starts} starts: {failed} found no balance "
          f"({len(failed_plates)} plates), of them {found} where the independent solve finds one")


if __name__ == "__main__":
    main()
