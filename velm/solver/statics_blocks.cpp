/*
 * Splits a solve model into blocks that can be solved apart. A frame moves if it has unknowns or
 * sits below a frame that has them. Each moving frame is joined with its moving parent and with
 * every other moving frame that a cable passes, through a union-find. Each block then gets its own
 * SolveModel, renumbered: its frames with all their ancestors, its cables and forces, and the
 * points and circles these reach. With one block or none, the result is empty.
 */
#include <algorithm>
#include <numeric>

#include "velm/solver/internal/blocks.h"

namespace velm::solver::internal {

namespace {

// True where any of the six slots is not fixed or any joint step is free.
bool has_unknowns(const SolveFrame& f) {
  return std::any_of(f.fixed.begin(), f.fixed.end(), [](bool fixed) { return !fixed; }) ||
         std::any_of(f.steps.begin(), f.steps.end(), [](const JointStep& s) { return s.free; });
}

// Per frame: whether it moves (it has unknowns, or a frame above it has).
std::vector<char> moving_frames(const SolveModel& m) {
  const int nf = static_cast<int>(m.frames.size());
  // Per frame: -1 not yet worked out, 0 still, 1 moving; a frame is settled once, so later climbs
  // stop at it.
  std::vector<signed char> known(nf, -1);
  std::vector<int> path;
  for (int f = 0; f < nf; ++f) {
    path.clear();
    int g = f;
    // Climbs to the world or to a frame already settled; path holds the frames passed, child
    // first.
    while (g != kWorld && known[g] < 0) {
      path.push_back(g);
      g = m.frames[g].parent;
    }
    bool moves = g != kWorld && known[g] > 0;
    // Settled from the top down, so a frame moves as soon as any frame above it does.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      moves = moves || has_unknowns(m.frames[*it]);
      known[*it] = moves ? 1 : 0;
    }
  }
  return std::vector<char>(known.begin(), known.end());
}

class DisjointSets {
 public:
  explicit DisjointSets(int n) : up_(n) { std::iota(up_.begin(), up_.end(), 0); }
  int find(int a) {
    while (up_[a] != a) a = up_[a] = up_[up_[a]];
    return a;
  }
  void unite(int a, int b) {
    a = find(a);
    b = find(b);
    // The smaller root wins, so a set's root is its smallest frame.
    if (a != b) up_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<int> up_;
};

int point_of(const SolveModel& m, const SolvePass& p) {
  return p.kind == SolvePass::Kind::Point ? p.index : m.circles[p.index].point;
}

}  // namespace

std::vector<Block> independent_blocks(const SolveModel& m) {
  const int nf = static_cast<int>(m.frames.size());
  const std::vector<char> moving = moving_frames(m);
  DisjointSets sets(nf);
  // A moving frame under a still parent or the world starts a set of its own.
  for (int f = 0; f < nf; ++f)
    if (moving[f] && m.frames[f].parent != kWorld && moving[m.frames[f].parent])
      sets.unite(f, m.frames[f].parent);
  // A cable's block: that of the moving frames it passes (-1: none moves).
  auto moving_frame_of = [&](const SolvePass& p) {
    const int f = m.points[point_of(m, p)].frame;
    return f != kWorld && moving[f] ? f : -1;
  };
  std::vector<int> cable_frame(m.cables.size(), -1);
  // A cable's first moving frame stands for it, and each later one is united with that, so the
  // cable joins every moving frame it passes; a cable that passes none keeps -1 and belongs to no
  // block.
  for (size_t c = 0; c < m.cables.size(); ++c)
    for (const SolvePass& p : m.cables[c].passes) {
      const int f = moving_frame_of(p);
      if (f < 0) continue;
      if (cable_frame[c] < 0)
        cable_frame[c] = f;
      else
        sets.unite(cable_frame[c], f);
    }

  // Number the blocks in the order of their first frame.
  std::vector<int> block_of(nf, -1);
  std::vector<int> root_block(nf, -1);
  int count = 0;
  // Blocks are numbered by their smallest frame: frames 0 and 1 joined and frame 2 alone give
  // blocks 0 and 1.
  for (int f = 0; f < nf; ++f) {
    if (!moving[f]) continue;
    int& b = root_block[sets.find(f)];
    if (b < 0) b = count++;
    block_of[f] = b;
  }
  // A single block would be the whole moving model, so there is nothing to split.
  if (count <= 1) return {};

  // What each block holds, in the order of the whole model.
  std::vector<std::vector<int>> frames(count), cables(count), forces(count), points(count);
  std::vector<int> stamp(nf, -1);
  // Takes the frame and climbs through its ancestors, still ones included, so each frame the block
  // holds finds its parent in the block's model.
  auto take_frame = [&](int b, int f) {
    for (; f != kWorld && stamp[f] != b; f = m.frames[f].parent) {
      stamp[f] = b;
      frames[b].push_back(f);
    }
  };
  for (int f = 0; f < nf; ++f)
    if (block_of[f] >= 0) take_frame(block_of[f], f);
  std::vector<int> point_stamp(m.points.size(), -1);
  auto take_point = [&](int b, int p) {
    if (point_stamp[p] == b) return;
    point_stamp[p] = b;
    points[b].push_back(p);
    // The point's frame comes in with its ancestors: a cable from a moving frame to a still one
    // brings that still frame into the block.
    take_frame(b, m.points[p].frame);
  };
  for (size_t c = 0; c < m.cables.size(); ++c) {
    if (cable_frame[c] < 0) continue;
    const int b = block_of[cable_frame[c]];
    cables[b].push_back(static_cast<int>(c));
    for (const SolvePass& p : m.cables[c].passes) take_point(b, point_of(m, p));
  }
  for (size_t k = 0; k < m.forces.size(); ++k) {
    const int f = m.points[m.forces[k].point].frame;
    // Forces on the world or on still frames belong to no block.
    if (f == kWorld || !moving[f]) continue;
    forces[block_of[f]].push_back(static_cast<int>(k));
    take_point(block_of[f], m.forces[k].point);
  }

  // Each block's own model, its indices renumbered.
  std::vector<Block> blocks(count);
  // Shared across blocks and rewritten per block; each entry read for a block was written earlier
  // in that block's pass.
  std::vector<int> new_frame(nf, kWorld), new_point(m.points.size(), -1),
      new_circle(m.circles.size(), -1);
  for (int b = 0; b < count; ++b) {
    Block& block = blocks[b];
    SolveModel& bm = block.model;
    bm.g = m.g;
    // Sorted, the block keeps the whole model's order of frames and points.
    std::sort(frames[b].begin(), frames[b].end());
    std::sort(points[b].begin(), points[b].end());
    block.frames = frames[b];
    for (size_t k = 0; k < frames[b].size(); ++k) new_frame[frames[b][k]] = static_cast<int>(k);
    for (int f : frames[b]) {
      SolveFrame frame = m.frames[f];
      if (frame.parent != kWorld) frame.parent = new_frame[frame.parent];
      bm.frames.push_back(std::move(frame));
    }
    for (int p : points[b]) {
      new_point[p] = static_cast<int>(bm.points.size());
      SolvePoint point = m.points[p];
      if (point.frame != kWorld) point.frame = new_frame[point.frame];
      bm.points.push_back(point);
    }
    // The circles its cables pass, in the order of the whole model.
    std::vector<int> circles;
    for (int c : cables[b])
      for (const SolvePass& p : m.cables[c].passes)
        if (p.kind == SolvePass::Kind::Circle) circles.push_back(p.index);
    std::sort(circles.begin(), circles.end());
    circles.erase(std::unique(circles.begin(), circles.end()), circles.end());
    for (int k : circles) {
      new_circle[k] = static_cast<int>(bm.circles.size());
      SolveCircle circle = m.circles[k];
      // A circle's point is the point of its pass, which take_point gave a new index.
      circle.point = new_point[circle.point];
      bm.circles.push_back(circle);
    }
    for (int c : cables[b]) {
      SolveCable cable = m.cables[c];
      for (SolvePass& p : cable.passes)
        p.index = p.kind == SolvePass::Kind::Point ? new_point[p.index] : new_circle[p.index];
      bm.cables.push_back(std::move(cable));
    }
    for (int k : forces[b]) {
      SolveForce force = m.forces[k];
      force.point = new_point[force.point];
      bm.forces.push_back(force);
    }
  }
  return blocks;
}

}  // namespace velm::solver::internal
