#!/usr/bin/python3
"""The base solve of plates on slings near slack, from several starts, against an independent
solve of the same balance.

Each plate (generated from its number, so that a run is repeatable) is a rigid plate of 15 to 50 t
under one hook point 8 to 16 m above it, its centre of gravity well off its middle, its turn about
the vertical held: nine slings of 36 to 44 mm from the hook to the bows of shackles that turn on
padeyes at its corners, the middles of its sides and its middle, each padeye turned towards the
hook. Every sling is made to reach with the plate level where it is drawn (z = 0, the shackles
upright), and four to six of them 0 to 40 mm longer, so that several hang nearly slack. Each plate
is started level, its shackles upright, at each height of STARTS and solved by the program
(`s.solve_statics()`, second tries included).

Where the program finds no balance, the independent solve looks for one from the same start: the
plate's potential energy (weights, and each sling's strain energy EA·(L − L0)²/(2·L0) where
taut) minimised by scipy (BFGS on its gradient by central differences), then polished to a root of
the gradient, which is the balance of every unknown (the plate's x, y, z, rx, ry and each
shackle's turn); a balance counts where every generalized force is within 1e-5 kN (kN·m per
radian). Where the program balances, the two are compared on a few plates as a check that they
solve the same equations.

Run by hand (Debian's python3-scipy; not in CI), with the program and the plates to run:
  bench/near_slack_plates.py build/release/apps/velm/velm 0 320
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
    return dict(number=number, mass=mass, cog=cog, hook=hook, size=(length, width),
                slings=slings)


def script(p, starts=None):
    """The model script of plate p; with `starts`, it solves from each and prints the outcome."""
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


def run_program(velm, p):
    """The program's outcome from each start: (start z, balanced, message, unknowns, tensions)."""
    with tempfile.NamedTemporaryFile("w", suffix=".velm", delete=False) as f:
        f.write(script(p, STARTS))
    try:
        out = subprocess.run([velm, "run", f.name], capture_output=True, text=True, check=True)
    finally:
        os.unlink(f.name)
    lines = out.stdout.splitlines()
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
            z.append(po[2] * PAD_MASS * G + (so + Rs @ SHACKLE_COG)[2] * SHACKLE_MASS * G +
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
    a = ap.parse_args()
    if a.script is not None:
        sys.stdout.write(script(make_plate(a.script), STARTS))
        return
    plates = [make_plate(n) for n in range(a.first, a.first + a.count)]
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
                print(f"plate {p['number']} from z = {z0}: no balance; independent: "
                      f"{'balance' if ok else 'none'} (left {left:.1e}, tensions "
                      f"{' '.join(f'{t:.2f}' for t in theirs)}): {message}", flush=True)
    checked = 0
    for p in plates[:a.check]:
        model = Model(p)
        for z0, balanced, message, at, tensions in run_program(a.velm, p)[:1]:
            if not balanced:
                continue
            q = np.array(at[:2] + [at[2]] + [math.radians(v) for v in at[3:]])
            print(f"check plate {p['number']}: program's balance left "
                  f"{np.abs(model.forces(q)).max():.1e} in the independent model; tensions "
                  f"{np.abs(model.tensions(q) - np.array(tensions)).max():.1e} kN apart")
            checked += 1
    print(f"{len(plates)} plates, {starts} starts: {failed} found no balance "
          f"({len(failed_plates)} plates), of them {found} where the independent solve finds one")


if __name__ == "__main__":
    main()
