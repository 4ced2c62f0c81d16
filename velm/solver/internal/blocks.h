// The independent blocks of a solve model: groups of frames that move together, so that no load on
// one changes with the unknowns of another (lifts side by side in one scene, each on its own hook).
// Each block is solved and checked for stability apart, so that the work grows with the number of
// lifts, not with its cube. Private to velm/solver.
//
//   for (Block& b : independent_blocks(m)) { ... solve b.model from the state of b.frames ... }
#pragma once

#include <vector>

#include "velm/solver/solve_model.h"

namespace velm::solver::internal {

// One independent block: a model of its own with the frames whose unknowns it holds, the frames
// those hang from or its cables pass (kept as they are), the cables that touch its frames and the
// force nodes on them, in the order of the whole model.
struct Block {
  SolveModel model;
  std::vector<int> frames;  // per frame of `model`: the frame of the whole model it stands for
};

// The blocks of `m`, in the order of their first frame; none where the model is one block (or has
// no unknowns), so that such a model is solved as it is. Frames move together where one hangs from
// the other or a cable passes both; a frame without unknowns of its own or above it does not move.
std::vector<Block> independent_blocks(const SolveModel& m);

}  // namespace velm::solver::internal
