#!/usr/bin/python3
"""The static solver against scipy's `root` on the same equations: the chains of bench/
solver_scaling_bench.cpp (BM_Chain/N: N bodies of 10 t, each on four slings of 4.99 m and EA 1e5 kN
from the one above, the first from four fixed points), solved from the same start by
scipy.optimize.root (its default method, MINPACK's hybrid Powell method with a difference
Jacobian) on the balance of forces and moments of every body, the residual worked out in numpy for
all slings at once, to the solver's tolerance (1e-6 kN and kN·m). Prints, per chain, scipy's CPU time per solve and, given the benchmark program,
the solver's (BM_Chain/N, pinned to the core given) and how many times faster it is.

Run by hand (Debian's python3-scipy; not in CI):
  taskset -c 3 /usr/bin/python3 bench/solver_vs_scipy.py build/release/bench/solver_scaling_bench 3
"""
import json
import statistics
import subprocess
import sys
import time

import numpy as np
from scipy.optimize import root

G = 9.81
MASS = 10.0  # [t]
COG = np.array([0.1, 0.05, 0.0])
LENGTH, EA = 4.99, 1e5
CORNERS = np.array([[2, 1.5], [2, -1.5], [-2, -1.5], [-2, 1.5]], dtype=float)
TOP = np.column_stack([CORNERS, np.full(4, 0.5)])  # on each body, where its slings end
BOTTOM = np.column_stack([CORNERS, np.full(4, -0.5)])  # where the slings below start
FIXED = np.column_stack([CORNERS, np.full(4, -0.5)])  # the fixed points above the first body


def rotations(r):
    """Rotation matrices of rotation vectors r (n x 3) [rad], by Rodrigues' formula."""
    angle = np.linalg.norm(r, axis=1)
    safe = np.where(angle > 0, angle, 1.0)
    k = r / safe[:, None]
    K = np.zeros((len(r), 3, 3))
    K[:, 0, 1], K[:, 0, 2], K[:, 1, 2] = -k[:, 2], k[:, 1], -k[:, 0]
    K[:, 1, 0], K[:, 2, 0], K[:, 2, 1] = k[:, 2], -k[:, 1], k[:, 0]
    s, c = np.sin(angle)[:, None, None], (1 - np.cos(angle))[:, None, None]
    return np.eye(3) + s * K + c * (K @ K)


def residual(x, n):
    """Per body: the force and the moment about its origin of its weight and its slings."""
    p = x.reshape(n, 6)[:, :3]
    R = rotations(x.reshape(n, 6)[:, 3:])
    top = p[:, None, :] + np.einsum("nij,kj->nki", R, TOP)  # n x 4 x 3
    bottom = p[:, None, :] + np.einsum("nij,kj->nki", R, BOTTOM)
    above = np.concatenate([FIXED[None], bottom[:-1]])  # where each body's slings start
    d = above - top
    L = np.linalg.norm(d, axis=2)
    T = np.where(L > LENGTH, EA * (L - LENGTH) / LENGTH, 0.0)
    pull = d * (T / L)[:, :, None]  # on each body's top points
    force = pull.sum(axis=1)
    force[:-1] -= pull[1:].sum(axis=1)  # the slings below pull its bottom points down
    force[:, 2] -= MASS * G
    moment = np.cross(top - p[:, None, :], pull).sum(axis=1)
    moment[:-1] -= np.cross(bottom[:-1] - p[:-1, None, :], pull[1:]).sum(axis=1)
    moment += np.cross(np.einsum("nij,j->ni", R, COG), np.array([0, 0, -MASS * G]))
    return np.concatenate([force, moment], axis=1).ravel()


def scipy_seconds(n, repeats):
    """scipy's CPU time per solve, its evaluations and the largest force or moment it leaves: to the
    solver's own tolerance (1e-6 kN, kN·m) with its default step tolerance where that reaches it,
    else with the least of 1e-10, 1e-12, 1e-14 that does; where none does (from 32 bodies), the run
    that comes nearest."""
    x0 = np.zeros(6 * n)
    x0.reshape(n, 6)[:, 2] = -6.0 * np.arange(1, n + 1)
    nearest = None
    for xtol in (None, 1e-10, 1e-12, 1e-14):
        options = {} if xtol is None else {"xtol": xtol}
        times = []
        for _ in range(repeats):
            start = time.process_time()
            sol = root(residual, x0, args=(n,), options=options)
            times.append(time.process_time() - start)
        left = np.abs(residual(sol.x, n)).max()
        run = (statistics.median(times), sol.nfev, left)
        if left <= 1e-6:
            return run
        if nearest is None or left < nearest[2]:
            nearest = run
    return nearest


def solver_seconds(program, core, sizes):
    """CPU time per solve of BM_Chain/N, medians of five repetitions, pinned to `core`."""
    pattern = "BM_Chain/(" + "|".join(str(n) for n in sizes) + ")$"
    out = subprocess.run(
        ["taskset", "-c", str(core), program, "--benchmark_filter=" + pattern,
         "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            n = int(b["run_name"].split("/")[1])
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            times[n] = b["cpu_time"] * scale
    return times


def main():
    sizes = [1, 2, 4, 8, 16, 32, 64]
    ours = solver_seconds(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else 0, sizes) \
        if len(sys.argv) > 1 else {}
    print(f"{'chain':>6} {'unknowns':>8} {'scipy [ms]':>11} {'evaluations':>11} "
          f"{'left [kN]':>10} {'solver [ms]':>11} {'times faster':>12}")
    for n in sizes:
        seconds, evaluations, left = scipy_seconds(n, 5 if n <= 16 else 1)
        line = f"{n:>6} {6 * n:>8} {seconds * 1e3:>11.3f} {evaluations:>11} {left:>10.1e}"
        if n in ours:
            line += f" {ours[n] * 1e3:>11.3f} {seconds / ours[n]:>12.0f}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
