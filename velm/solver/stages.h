// A way gone in stages: a continuation that changes what it solves from one end of a way (part 0)
// to the other (part 1), each stage solved from the balance the stage before it reached. The
// timeline's load cases take their values so (velm_timeline/helpers/loadcases.cpp).
//
//   const velm::solver::WayEnd way = velm::solver::in_stages(1.0 / 16.0, [&](double part) {
//     ... solve at `part` of the way from the last balance reached, keep it where it balances ...
//     return balanced ? StageEnd::Reached : StageEnd::NotReached;
//   });
#pragma once

namespace velm::solver {

// How one stage ended: balanced at its part of the way, not balanced, or stopped by the caller.
enum class StageEnd { Reached, NotReached, Stopped };

// How a way gone in stages ended: its last stage's end, and the part of the way its stages reached
// (1 where the whole way was reached).
struct WayEnd {
  StageEnd end = StageEnd::NotReached;
  double reached = 0.0;
};

// Goes the way from 0 to 1 in stages: half of it at first, then the rest; a stage that is not
// reached is halved and tried again from the last part reached, down to `smallest` of the way.
// `stage(part)` solves at `part` from where the last reached stage ended (the caller keeps that
// place) and says how it ended. The way ends at its whole length, at a stop, or where it would need
// a stage smaller than `smallest`.
template <class Stage>
WayEnd in_stages(double smallest, const Stage& stage) {
  double done = 0.0;
  double step = 0.5;
  for (;;) {
    const double part = step >= 1.0 - done ? 1.0 : done + step;
    const StageEnd end = stage(part);
    if (end == StageEnd::Reached) {
      if (part >= 1.0) return {end, 1.0};
      done = part;
      continue;
    }
    if (end == StageEnd::Stopped) return {end, done};
    step /= 2.0;
    if (step < smallest) return {end, done};
  }
}

}  // namespace velm::solver
