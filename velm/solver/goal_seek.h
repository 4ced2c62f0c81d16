// Goal seek: one scalar unknown (written to every change target) is varied by secant steps, with a
// static solve after each, until an evaluated value reaches a target. The scene's goal_seek binds
// the callables to model-script expressions ("s['Hook'].gz", "s['Wire'].length").
//
//   GoalSeek g;
//   g.read = [&] { return wire_length(); };
//   g.write = [&](double L) { set_wire_length(L); };
//   g.solve = [&] { return solve_statics(); };
//   g.evaluate = [&] { return hook_z(); };
//   bool reached = goal_seek(g, -12.0, 0.01);
#pragma once

#include <functional>

namespace velm::solver {

struct GoalSeek {
  std::function<double()> read;       // present value of the unknown (the first change target)
  std::function<void(double)> write;  // writes the unknown to every change target
  std::function<bool()> solve;        // solves statics; false when that fails
  std::function<double()> evaluate;   // the value that should reach the target
  double tolerance = 1e-6;            // |value − target| that counts as reached
  int max_steps = 50;                 // solves, the first one included
};

// Returns whether the target was reached. The unknown moves by `delta` first, then by secant steps;
// where the solve fails or the model refuses the value, it steps halfway back. When the target is
// not reached, the unknown is left at the best value found and solved there. Raises ValueError for
// a delta that is 0 or not finite, or a target that is not finite; a failure of the first solve, at
// the present value, passes on, and so does the failure to write when no value could be written.
bool goal_seek(const GoalSeek& g, double target, double delta);

}  // namespace velm::solver
