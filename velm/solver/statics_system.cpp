#include "velm/solver/internal/statics_system.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>

#include "velm/core/errors.h"
#include "velm/solver/internal/rotation.h"

namespace velm::solver::internal {

namespace {

const char* const kSlotNames[6] = {"x", "y", "z", "rx", "ry", "rz"};

// The sine of a span's fleet angle at a circle up to which the strain energy's gradient is the pull
// of the span to within 1e-12 of it (1 - cos = 5e-13), so that a step can be judged by the energy.
constexpr double kFleetSineWithPotential = 1e-6;

// Where a pin lies on a wrap, as a fraction from arrival to leaving: the pin's angle on the circle,
// counted in the direction the cable travels; a pin beside the wrap goes to its nearer end.
double pin_split(const Vector3d& centre, const Vector3d& axis, const Vector3d& ref, bool reversed,
                 const Vector3d& arrive, double wrap_deg, std::optional<double> pin_circle) {
  if (!pin_circle || !(wrap_deg > 0.0)) return 0.5;
  const Vector3d d = arrive - centre;
  const double phi_arrive = std::atan2(axis.cross(ref).dot(d), ref.dot(d)) / kDeg;
  return pin_share_of_wrap((*pin_circle * 360.0 - phi_arrive) * (reversed ? -1.0 : 1.0), wrap_deg,
                           360.0);
}

// Sizes a list whose every entry is written next, without a call where it has that size already:
// the solver sizes the same lists of a cable thousands of times per solve.
template <class List>
void size_to(List& list, size_t n) {
  if (list.size() != n) list.resize(n);
}

// Whether two numbers are the same to the bit (a NaN is the same as itself, 0 not the same as -0).
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// How many evaluations and column workspaces a thread keeps, and of how large a model at most (a
// chain of 256 bodies has 1,024 cables; a body with 128 shackles on contacts, 513 frames): a few
// megabytes a thread for the largest (a solve of chain 256 allocates anew about a fifth of its time
// without them).
constexpr size_t kSpareConfigs = 8, kSpareColumns = 2, kSpareMemories = 2;
constexpr size_t kSpareCables = 1024, kSpareFrames = 1024;

// A frame with at least this many children has its base's sums kept for the columns: a column
// that moves one of a body's many shackles then adds only the children from that one on.
constexpr size_t kManyChildren = 8;

// A thread's spares.
struct Spares {
  // (reserved, so that keeping one, in a destructor, allocates nothing)
  Spares() {
    configs.reserve(kSpareConfigs);
    columns.reserve(kSpareColumns);
    memories.reserve(kSpareMemories);
  }
  std::vector<Config> configs;
  std::vector<ColumnWork> columns;
  std::vector<std::vector<GeometryMemory>> memories;  // systems' geometry memories, emptied
};

Spares& spares() {
  thread_local Spares s;
  return s;
}

bool small_enough(const Config& c) {
  return c.cables.size() <= kSpareCables && c.R.size() <= kSpareFrames;
}

}  // namespace

namespace {

// The last of a thread's spares, or a new one where it keeps none.
template <class T>
T take_spare(std::vector<T>& kept) {
  if (kept.empty()) return {};
  T t = std::move(kept.back());
  kept.pop_back();
  return t;
}

// Keeps `t` where the thread keeps fewer than `most` and it is small enough.
template <class T>
void keep(std::vector<T>& kept, size_t most, bool small, Config& c, T&& t) {
  if (kept.size() >= most || !small) return;
  // (what its kinematics kept belongs to a system that is gone)
  c.local_of = nullptr;
  kept.push_back(std::move(t));
}

}  // namespace

Config spare_config() {
  return take_spare(spares().configs);
}

bool kept_as_spare(const Config& c) {
  return small_enough(c);
}

void keep_spare(Config&& c) {
  keep(spares().configs, kSpareConfigs, small_enough(c), c, std::move(c));
}

ColumnWork spare_column_work() {
  return take_spare(spares().columns);
}

void keep_spare(ColumnWork&& w) {
  keep(spares().columns, kSpareColumns, w.cables.size() <= kSpareCables && small_enough(w.c), w.c,
       std::move(w));
}

namespace {

// Sets up `l` from the structure of `m`: everything the checks of same_structure compare, nothing
// else.
void count_links(const SolveModel& m, Layout& l);
void plan_columns(const SolveModel& m, Layout& l);

void set_up(const SolveModel& m, Layout& l, bool columns) {
  const int nf = static_cast<int>(m.frames.size());
  // Parents first: depth-first from the world.
  std::vector<std::vector<int>> children(nf);
  std::vector<int> roots;
  for (int f = 0; f < nf; ++f)
    (m.frames[f].parent == kWorld ? roots : children[m.frames[f].parent]).push_back(f);
  std::vector<int> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    const int f = stack.back();
    stack.pop_back();
    l.order.push_back(f);
    for (auto it = children[f].rbegin(); it != children[f].rend(); ++it) stack.push_back(*it);
  }
  int off = 0;
  for (int f = 0; f < nf; ++f) {
    l.step_offset.push_back(off);
    off += static_cast<int>(m.frames[f].steps.size());
  }

  // The unknowns, frame by frame.
  for (int f = 0; f < nf; ++f) {
    const SolveFrame& fr = m.frames[f];
    for (int i = 0; i < 6; ++i)
      if (!fr.fixed[i]) l.dofs.push_back({f, i, i >= 3, fr.name + " " + kSlotNames[i]});
    for (size_t k = 0; k < fr.steps.size(); ++k)
      if (fr.steps[k].free)
        l.dofs.push_back({f, 6 + static_cast<int>(k), fr.steps[k].kind == JointStep::Kind::Turn,
                          fr.name + " " + fr.steps[k].name});
  }
  const int n = static_cast<int>(l.dofs.size());

  l.rigid_first.assign(nf, -1);
  for (int j = 0; j < n; ++j)
    if (l.dofs[j].slot == 0 && j + 5 < n && l.dofs[j + 5].frame == l.dofs[j].frame &&
        l.dofs[j + 5].slot == 5)
      l.rigid_first[l.dofs[j].frame] = j;

  // Only the circles a cable passes are placed: nothing else reads a circle's place (a geometric
  // contact's circles are in its joint steps). A column places only the points a cable passes (at
  // the point or a circle on it) and the force nodes: nothing else reads a point's place there.
  std::vector<char> passed(m.circles.size(), 0), read(m.points.size(), 0);
  for (const SolveCable& cab : m.cables)
    for (const SolvePass& p : cab.passes) {
      if (p.kind == SolvePass::Kind::Circle) passed[p.index] = 1;
      read[pass_point(m, p)] = 1;
    }
  for (const SolveForce& f : m.forces) read[f.point] = 1;
  l.point_circles.assign(m.points.size(), {});
  for (size_t k = 0; k < m.circles.size(); ++k)
    if (passed[k]) l.point_circles[m.circles[k].point].push_back(static_cast<int>(k));
  l.frame_points.assign(nf, {});
  for (size_t i = 0; i < m.points.size(); ++i)
    if (m.points[i].frame != kWorld && read[i])
      l.frame_points[m.points[i].frame].push_back(static_cast<int>(i));
  l.step_count = static_cast<size_t>(off);

  // What a full evaluation sums: per frame, the cables that pass it, its force nodes, its children
  // and its unknowns.
  l.frame_cables.assign(nf, {});
  for (size_t c = 0; c < m.cables.size(); ++c)
    for (const SolvePass& p : m.cables[c].passes) {
      const int fr = pass_frame(m, p);
      if (fr != kWorld && (l.frame_cables[fr].empty() || l.frame_cables[fr].back() != int(c)))
        l.frame_cables[fr].push_back(static_cast<int>(c));
    }
  for (const SolveCable& cab : m.cables)
    l.straight.push_back(!cab.is_loop && cab.passes.size() == 2 &&
                         cab.passes[0].kind == SolvePass::Kind::Point &&
                         cab.passes[1].kind == SolvePass::Kind::Point);
  l.frame_forces.assign(nf, {});
  for (size_t k = 0; k < m.forces.size(); ++k)
    if (m.points[m.forces[k].point].frame != kWorld)
      l.frame_forces[m.points[m.forces[k].point].frame].push_back(static_cast<int>(k));
  l.frame_children.assign(nf, {});
  for (auto it = l.order.rbegin(); it != l.order.rend(); ++it)
    if (m.frames[*it].parent != kWorld) l.frame_children[m.frames[*it].parent].push_back(*it);
  l.frame_dofs.assign(nf, {});
  for (int j = 0; j < n; ++j) l.frame_dofs[l.dofs[j].frame].push_back(j);
  l.child_at.assign(nf, -1);
  l.child_slot.assign(nf, -1);
  int slots = 0;
  for (int f = 0; f < nf; ++f) {
    const std::vector<int>& children = l.frame_children[f];
    for (size_t k = 0; k < children.size(); ++k) l.child_at[children[k]] = static_cast<int>(k);
    if (children.size() < kManyChildren) continue;
    l.many_children.push_back(f);
    for (int child : children) l.child_slot[child] = slots++;
  }

  l.columns = columns;
  if (columns) {
    plan_columns(m, l);
    count_links(m, l);
  }
}

void count_links(const SolveModel& m, Layout& l) {
  // Breadth first from what does not move (the world, and the frames without unknowns of their own
  // or above them), a frame reaching its parent and children at no cost and every frame a cable
  // passes at one cable more: nodes 0 … nf − 1 are the frames, nf + i cable i.
  const int nf = static_cast<int>(m.frames.size()), nc = static_cast<int>(m.cables.size());
  constexpr int kFar = std::numeric_limits<int>::max();
  std::vector<char> moving(nf, 0);
  for (int f : l.order)
    moving[f] =
        !l.frame_dofs[f].empty() || (m.frames[f].parent != kWorld && moving[m.frames[f].parent]);
  std::vector<std::vector<int>> cable_frames(nc);
  std::vector<char> grounded(nc, 0);
  for (int i = 0; i < nc; ++i)
    for (const SolvePass& p : m.cables[i].passes) {
      const int f = pass_frame(m, p);
      if (f == kWorld || !moving[f])
        grounded[i] = 1;
      else
        cable_frames[i].push_back(f);
    }
  std::vector<int> links(nf + nc, kFar);
  std::deque<int> queue;
  auto reach = [&](int node, int d, bool front) {
    if (d >= links[node]) return;
    links[node] = d;
    front ? queue.push_front(node) : queue.push_back(node);
  };
  for (int f = 0; f < nf; ++f)
    if (!moving[f]) reach(f, 0, true);
  for (int i = 0; i < nc; ++i)
    if (grounded[i]) reach(nf + i, 1, false);
  while (!queue.empty()) {
    const int node = queue.front();
    queue.pop_front();
    const int d = links[node];
    if (node >= nf) {
      for (int f : cable_frames[node - nf]) reach(f, d, true);
      continue;
    }
    const int parent = m.frames[node].parent;
    if (parent != kWorld) reach(parent, d, true);
    for (int child : l.frame_children[node]) reach(child, d, true);
    for (int i : l.frame_cables[node]) reach(nf + i, d + 1, false);
  }
  for (Dof& dof : l.dofs) dof.links = std::clamp(links[dof.frame], 1, kFar - 1);
}

void plan_columns(const SolveModel& m, Layout& l) {
  const int nf = static_cast<int>(m.frames.size());
  // Depth first, parents first: the frames below a frame follow it in `order` in one run, up to
  // `end` of it.
  std::vector<int> at(nf), end(nf);
  for (int i = 0; i < nf; ++i) at[l.order[i]] = end[l.order[i]] = i;
  for (auto it = l.order.rbegin(); it != l.order.rend(); ++it)
    if (m.frames[*it].parent != kWorld)
      end[m.frames[*it].parent] = std::max(end[m.frames[*it].parent], end[*it]);

  // Per unknown, and alike for the unknowns of one frame (they come in a run): the frames it moves
  // (its own and those below it, parents first) and the cables with a pass on one of them; what
  // the difference stiffness works out anew: the loads of the frames it moves and of those its
  // cables pass, with everything they hang below, and the unknowns of those frames.
  std::vector<char> loaded(nf, 0), taken(m.cables.size(), 0);
  for (int j = 0; j < static_cast<int>(l.dofs.size()); ++j) {
    if (j > 0 && l.dofs[j - 1].frame == l.dofs[j].frame) {
      l.dof_frames.push_back(l.dof_frames.back());
      l.dof_cables.push_back(l.dof_cables.back());
      l.dof_loaded_frames.push_back(l.dof_loaded_frames.back());
      l.dof_rows.push_back(l.dof_rows.back());
      l.dof_loaded_children.push_back(l.dof_loaded_children.back());
      continue;
    }
    const int own = l.dofs[j].frame;
    l.dof_frames.emplace_back(l.order.begin() + at[own], l.order.begin() + end[own] + 1);
    std::vector<int> list;
    for (int f : l.dof_frames[j])
      for (int c : l.frame_cables[f])
        if (!taken[c]) {
          taken[c] = 1;
          list.push_back(c);
        }
    for (int c : list) taken[c] = 0;
    std::sort(list.begin(), list.end());
    l.dof_cables.push_back(std::move(list));

    std::vector<int> frames, rows;
    auto mark = [&](int f) {
      for (; f != kWorld && !loaded[f]; f = m.frames[f].parent) {
        loaded[f] = 1;
        frames.push_back(f);
      }
    };
    for (int f : l.dof_frames[j]) mark(f);
    for (int c : l.dof_cables[j])
      for (const SolvePass& p : m.cables[c].passes) mark(pass_frame(m, p));
    // children first: against the order, parents first
    std::sort(frames.begin(), frames.end(), [&](int a, int b) { return at[a] > at[b]; });
    for (int f : frames) {
      loaded[f] = 0;
      rows.insert(rows.end(), l.frame_dofs[f].begin(), l.frame_dofs[f].end());
    }
    std::sort(rows.begin(), rows.end());
    std::vector<Layout::LoadedChildren> spans;
    for (int f : frames) {
      const int p = m.frames[f].parent;
      if (p == kWorld || l.child_slot[f] < 0) continue;
      auto it =
          std::find_if(spans.begin(), spans.end(), [&](const auto& e) { return e.frame == p; });
      if (it == spans.end()) it = spans.insert(spans.end(), {p, l.child_at[f], l.child_at[f]});
      it->first = std::min(it->first, l.child_at[f]);
      it->last = std::max(it->last, l.child_at[f]);
    }
    l.dof_loaded_children.push_back(std::move(spans));
    l.dof_loaded_frames.push_back(std::move(frames));
    l.dof_rows.push_back(std::move(rows));
  }
}

// Whether two models have the same structure: what set_up reads of them.
bool same_structure(const SolveModel& a, const SolveModel& b) {
  if (a.frames.size() != b.frames.size() || a.points.size() != b.points.size() ||
      a.circles.size() != b.circles.size() || a.cables.size() != b.cables.size() ||
      a.forces.size() != b.forces.size())
    return false;
  for (size_t f = 0; f < a.frames.size(); ++f) {
    const SolveFrame &x = a.frames[f], &y = b.frames[f];
    if (x.parent != y.parent || x.fixed != y.fixed || x.name != y.name ||
        x.steps.size() != y.steps.size())
      return false;
    for (size_t k = 0; k < x.steps.size(); ++k)
      if (x.steps[k].free != y.steps[k].free || x.steps[k].kind != y.steps[k].kind ||
          x.steps[k].name != y.steps[k].name)
        return false;
  }
  for (size_t i = 0; i < a.points.size(); ++i)
    if (a.points[i].frame != b.points[i].frame) return false;
  for (size_t k = 0; k < a.circles.size(); ++k)
    if (a.circles[k].point != b.circles[k].point) return false;
  for (size_t c = 0; c < a.cables.size(); ++c) {
    const SolveCable &x = a.cables[c], &y = b.cables[c];
    if (x.is_loop != y.is_loop || x.passes.size() != y.passes.size()) return false;
    for (size_t k = 0; k < x.passes.size(); ++k)
      if (x.passes[k].kind != y.passes[k].kind || x.passes[k].index != y.passes[k].index)
        return false;
  }
  for (size_t k = 0; k < a.forces.size(); ++k)
    if (a.forces[k].point != b.forces[k].point) return false;
  return true;
}

// The layout of `m`: the thread's last one where the structure is the same and it has the lists
// asked for, else a new one, which then becomes the thread's last. The model it was set up from is
// kept beside it for the comparison (copied into the storage of the last one kept).
std::shared_ptr<const Layout> layout_of(const SolveModel& m, bool columns) {
  struct Last {
    SolveModel model;
    std::shared_ptr<const Layout> layout;
  };
  thread_local Last last;
  if (last.layout && (last.layout->columns || !columns) && same_structure(last.model, m))
    return last.layout;
  auto layout = std::make_shared<Layout>();
  set_up(m, *layout, columns);
  last.model = m;
  last.layout = layout;
  return layout;
}

}  // namespace

System::System(const SolveModel& model, const SolveState& s, Use use)
    : m((validate(model), model)),
      layout_(layout_of(model, use == Use::Columns)),
      order(layout_->order),
      step_offset(layout_->step_offset),
      dofs(layout_->dofs),
      dof_frames(layout_->dof_frames),
      dof_cables(layout_->dof_cables),
      frame_points(layout_->frame_points),
      point_circles(layout_->point_circles),
      frame_cables(layout_->frame_cables),
      frame_forces(layout_->frame_forces),
      frame_children(layout_->frame_children),
      frame_dofs(layout_->frame_dofs),
      many_children(layout_->many_children),
      child_slot(layout_->child_slot),
      dof_loaded_children(layout_->dof_loaded_children),
      dof_loaded_frames(layout_->dof_loaded_frames),
      dof_rows(layout_->dof_rows),
      straight(layout_->straight),
      step_count(layout_->step_count),
      rigid_first(layout_->rigid_first),
      detail_(use == Use::Columns ? GeometryDetail::Solve : GeometryDetail::All) {
  const size_t nf = m.frames.size();
  if (s.position.size() != nf || s.rotation.size() != nf || s.steps.size() != nf)
    throw ValueError("Solve state does not match the model");
  for (size_t f = 0; f < nf; ++f)
    if (s.steps[f].size() != m.frames[f].steps.size())
      throw ValueError("Solve state does not match the model");
  for (const SolveCable& cab : m.cables)
    for (const SolveFriction& f : cab.friction)
      conservative = conservative && !(f.type == FrictionType::Force && f.factor != 0.0);
  for (const SolveForce& f : m.forces)
    conservative = conservative && (f.moment.isZero() || m.points[f.point].frame == kWorld);
  // (a memory without anything in it, in the storage of an earlier system's)
  geometry_memory = take_spare(spares().memories);
  geometry_memory.resize(m.cables.size());
}

System::~System() {
  std::vector<std::vector<GeometryMemory>>& kept = spares().memories;
  if (kept.size() >= kSpareMemories || geometry_memory.size() > kSpareCables) return;
  for (GeometryMemory& memory : geometry_memory) memory.spans.clear();
  kept.push_back(std::move(geometry_memory));
}

double System::get(const SolveState& s, int j) const {
  const Dof& d = dofs[j];
  if (d.slot < 3) return s.position[d.frame][d.slot];
  if (d.slot < 6) return s.rotation[d.frame][d.slot - 3] * kDeg;
  const double v = s.steps[d.frame][d.slot - 6];
  return d.angular ? v * kDeg : v;
}

void System::set(SolveState& s, int j, double v) const {
  const Dof& d = dofs[j];
  if (d.slot < 3)
    s.position[d.frame][d.slot] = v;
  else if (d.slot < 6)
    s.rotation[d.frame][d.slot - 3] = v / kDeg;
  else
    s.steps[d.frame][d.slot - 6] = d.angular ? v / kDeg : v;
}

void System::retract(const SolveState& from, const VectorXd& dq, SolveState& to) const {
  for (int j = 0; j < n(); ++j) {
    const int f = dofs[j].frame;
    if (rigid_first[f] < 0) {
      set(to, j, get(from, j) + dq[j]);
      continue;
    }
    if (j != rigid_first[f]) continue;
    // The turn w about the frame's origin p and the shift dp, as one screw motion in parent axes.
    const Vector3d r = from.rotation[f] * kDeg;
    const Vector3d p = from.position[f];
    const Vector3d dp = dq.segment<3>(j);
    const Vector3d w = left_jacobian(r) * dq.segment<3>(j + 3);
    const Matrix3d E = rotation_from_rotvec(w);
    to.position[f] = E * p + left_jacobian(w) * (dp - w.cross(p));
    to.rotation[f] = rotvec_from_rotation(E * rotation_from_rotvec(r)) / kDeg;
  }
}

void System::local_rotation(int f, const SolveState& s, Config& c) const {
  const SolveFrame& fr = m.frames[f];
  if (!fr.fixed[3] || !fr.fixed[4] || !fr.fixed[5])
    c.J_local[f] = left_jacobian(s.rotation[f] * kDeg);
  c.R_local[f] = rotation_from_rotvec(s.rotation[f] * kDeg);
}

void System::local_turn(int f, size_t k, const SolveState& s, Config& c) const {
  const JointStep& step = m.frames[f].steps[k];
  if (step.kind == JointStep::Kind::Turn)
    c.turn_local[step_offset[f] + k] = axis_rotation(step.axis, s.steps[f][k] * kDeg);
}

// Each frame in its parent: position, rotation vector, then its joint steps in order.
void System::place_frame(int f, const SolveState& s, Config& c) const {
  const SolveFrame& fr = m.frames[f];
  const int p = fr.parent;
  const Matrix3d Rp = p == kWorld ? Matrix3d::Identity() : c.R[p];
  const Vector3d op = p == kWorld ? Vector3d::Zero() : c.o[p];
  c.R_parent[f] = Rp;
  if (!fr.fixed[3] || !fr.fixed[4] || !fr.fixed[5]) c.J[f] = Rp * c.J_local[f];
  c.o_pre[f] = op + Rp * s.position[f];
  Matrix3d R = Rp * c.R_local[f];
  Vector3d o = c.o_pre[f];
  for (size_t k = 0; k < fr.steps.size(); ++k) {
    const size_t i = step_offset[f] + k;
    c.R_step[i] = R;
    c.o_step[i] = o;
    if (fr.steps[k].kind == JointStep::Kind::Turn)
      R = R * c.turn_local[i];
    else
      o += R.col(fr.steps[k].axis) * s.steps[f][k];
  }
  c.R[f] = R;
  c.o[f] = o;
}

void System::shift_frame(int f, const SolveState& s, Config& c) const {
  const SolveFrame& fr = m.frames[f];
  const int p = fr.parent;
  const Vector3d op = p == kWorld ? Vector3d::Zero() : c.o[p];
  c.o_pre[f] = op + c.R_parent[f] * s.position[f];
  Vector3d o = c.o_pre[f];
  for (size_t k = 0; k < fr.steps.size(); ++k) {
    const size_t i = step_offset[f] + k;
    c.o_step[i] = o;
    if (fr.steps[k].kind != JointStep::Kind::Turn)
      o += c.R_step[i].col(fr.steps[k].axis) * s.steps[f][k];
  }
  c.o[f] = o;
}

void System::shift_point(int i, Config& c) const {
  const SolvePoint& p = m.points[i];
  c.point_pos[i] =
      p.frame == kWorld ? p.position : Vector3d(c.o[p.frame] + c.R[p.frame] * p.position);
  for (int k : point_circles[i]) c.circle_centre[k] = c.point_pos[i];
}

bool System::shifts(int j) const {
  const Dof& d = dofs[j];
  if (d.slot < 3) return true;
  return d.slot >= 6 && m.frames[d.frame].steps[d.slot - 6].kind != JointStep::Kind::Turn;
}

// A point, and the circles on it, in global axes. A circle's reference direction is its frame's x
// axis projected on the circle's plane, or y where x runs along the axis.
void System::place_point(int i, Config& c) const {
  const SolvePoint& p = m.points[i];
  c.point_pos[i] =
      p.frame == kWorld ? p.position : Vector3d(c.o[p.frame] + c.R[p.frame] * p.position);
  const Matrix3d R = p.frame == kWorld ? Matrix3d::Identity() : c.R[p.frame];
  for (int k : point_circles[i]) {
    const Vector3d a = (R * m.circles[k].axis).normalized();
    Vector3d ref = R.col(0) - a * a.dot(R.col(0));
    if (ref.norm() < 1e-9) ref = R.col(1) - a * a.dot(R.col(1));
    c.circle_centre[k] = c.point_pos[i];
    c.circle_axis[k] = a;
    c.circle_ref[k] = ref.normalized();
  }
}

void System::kinematics(const SolveState& s, Config& c) const {
  const size_t nf = m.frames.size();
  c.R_local.resize(nf);
  c.J_local.resize(nf);
  c.turn_local.resize(step_count);
  c.R.resize(nf);
  c.R_parent.resize(nf);
  c.J.resize(nf);
  c.o.resize(nf);
  c.o_pre.resize(nf);
  c.R_step.resize(step_count);
  c.o_step.resize(step_count);
  c.point_pos.resize(m.points.size());
  // (a circle that no cable passes is never placed nor read; its new entries are zeros, not
  // indeterminate)
  c.circle_centre.resize(m.circles.size(), Vector3d::Zero());
  c.circle_axis.resize(m.circles.size(), Vector3d::Zero());
  c.circle_ref.resize(m.circles.size(), Vector3d::Zero());
  // A frame whose own rotation vector is, bit for bit, the one the config's last kinematics
  // worked its rotation out from keeps it, and a joint step its turn, likewise (the frames that no
  // unknown turns, and what a step leaves as it was).
  const bool recorded = c.local_of == this;
  c.local_of = this;
  c.local_rotation.resize(nf);
  c.local_steps.resize(step_count);
  for (int f : order) {
    const size_t k0 = step_offset[f];
    if (!(recorded && same_bits(c.local_rotation[f].x(), s.rotation[f].x()) &&
          same_bits(c.local_rotation[f].y(), s.rotation[f].y()) &&
          same_bits(c.local_rotation[f].z(), s.rotation[f].z()))) {
      local_rotation(f, s, c);
      c.local_rotation[f] = s.rotation[f];
    }
    for (size_t k = 0; k < s.steps[f].size(); ++k)
      if (!(recorded && same_bits(c.local_steps[k0 + k], s.steps[f][k]))) {
        local_turn(f, k, s, c);
        c.local_steps[k0 + k] = s.steps[f][k];
      }
    place_frame(f, s, c);
  }
  for (size_t i = 0; i < m.points.size(); ++i) place_point(static_cast<int>(i), c);
}

void System::work_cable(int i, const Config& c, CableWork& w, bool compress, double length) const {
  fill_route(i, c, w.route, length);
  // without drawing points worth the name
  try {
    compute_cable_geometry(w.route, 1, w.geometry, &geometry_memory[i], detail_);
  } catch (RouteRefused& refused) {
    // The route knows no cable: the refusal says which, so that the scene can name it.
    refused.cable = static_cast<size_t>(i);
    throw;
  }
  tension_and_loads(i, c, w, compress);
}

void System::fill_route(int i, const Config& c, CableRoute& route, double length) const {
  const SolveCable& cab = m.cables[i];
  const int np = static_cast<int>(cab.passes.size());
  route.is_loop = cab.is_loop;
  route.length = std::isnan(length) ? cab.length : length;
  route.diameter = cab.diameter;
  size_to(route.passes, np);
  for (int k = 0; k < np; ++k) {
    const SolvePass& p = cab.passes[k];
    RoutePass& r = route.passes[k];
    r.reversed = p.reversed;
    r.offset = p.offset;
    r.max_winding_angle = p.max_winding_angle;
    if (p.kind == SolvePass::Kind::Point) {
      // (a point's axis and reference direction are not read; its radius counts in the size)
      r.kind = RoutePass::Kind::Point;
      r.centre = c.point_pos[p.index];
      r.radius = 0.0;
    } else {
      r.kind = RoutePass::Kind::Circle;
      r.centre = c.circle_centre[p.index];
      r.axis = c.circle_axis[p.index];
      r.radius = m.circles[p.index].radius;
      r.reference_direction = c.circle_ref[p.index];
    }
  }
}

void System::tension_and_loads(int i, const Config& c, CableWork& w, bool compress) const {
  const SolveCable& cab = m.cables[i];
  const int np = static_cast<int>(cab.passes.size());
  const CableRoute& route = w.route;
  const CableGeometry& g = w.geometry;

  // Spans and arcs: the segments alternate, the arc at a pass first, then the span after it.
  const int n_span = np - 1;
  const int n_arc = cab.is_loop ? np - 1 : np;
  TensionInput& in = w.input;
  in.is_loop = cab.is_loop;
  in.length = route.length;
  in.EA = cab.EA;
  in.allow_compression = compress;
  // (sized, then every entry written: the storage of the last evaluation is kept)
  const int n_segment = static_cast<int>(g.segment_lengths.size());
  const int n_angle = static_cast<int>(g.angles_at_connections.size());
  size_to(in.spans, n_span);
  size_to(in.arcs, n_arc);
  size_to(in.wraps, n_arc);
  for (int k = 0; k < n_span; ++k)
    in.spans[k] = 2 * k + 1 < n_segment ? g.segment_lengths[2 * k + 1] : 0.0;
  for (int p = 0; p < n_arc; ++p) {
    in.arcs[p] = 2 * p < n_segment ? g.segment_lengths[2 * p] : 0.0;
    in.wraps[p] = p < n_angle ? g.angles_at_connections[p] : 0.0;
  }
  const std::vector<SolveFriction>& fr = cab.friction;
  bool any_pin = false;
  for (const SolveFriction& f : fr) any_pin = any_pin || f.type == FrictionType::Pinned;
  in.pin_split.clear();
  if (any_pin) {
    in.pin_split.assign(n_arc, 0.5);
    for (size_t e = 0; e < fr.size(); ++e) {
      if (fr[e].type != FrictionType::Pinned) continue;
      const int p = cab.is_loop ? static_cast<int>(e) : static_cast<int>(e) + 1;
      const SolvePass& pass = cab.passes[p];
      if (pass.kind != SolvePass::Kind::Circle) continue;
      const Vector3d& arrive =
          (cab.is_loop && p == 0) ? g.arrive_points[np - 1] : g.arrive_points[p];
      in.pin_split[p] = pin_split(c.circle_centre[pass.index], c.circle_axis[pass.index],
                                  c.circle_ref[pass.index], pass.reversed, arrive, in.wraps[p],
                                  fr[e].pin_position_circle);
    }
  }
  cable_tensions(in, fr, w.tension);
  const TensionResult& t = w.tension;

  // The pull of each span at its two ends, and the cable's weight: half of each span and arc to
  // each of its ends, shared by unstretched length so that a slack cable weighs as much as a taut
  // one. Its potential: what is stored in it, and the height of its weight.
  w.loads.clear();
  w.potential = t.strain_energy;
  w.leaves_plane = false;
  auto out_of_plane = [&](int pass, const Vector3d& dir) {
    const SolvePass& p = cab.passes[pass];
    return p.kind == SolvePass::Kind::Circle &&
           std::abs(dir.dot(c.circle_axis[p.index])) > kFleetSineWithPotential;
  };
  auto load = [&](int pass, const Vector3d& at, const Vector3d& f, bool weight = false) {
    const SolvePass& p = cab.passes[pass];
    w.loads.push_back({pass_frame(p), pass_point(p), at, f, pass, weight});
  };
  // The line along which a span pulls its two passes towards each other: between its contact
  // points, except where it starts or ends an open cable on a circle. There the cable's eye bears
  // on the circle all round (a sling on a shackle's bow), so its pull runs through the pass's
  // centre and has no moment about it: pulled at the rim, a frictionless bow would be turned by the
  // tension times its radius, and a shackle would hang askew of its sling. The far pass is pulled
  // back along the same line, as by a rope that leaves the eye through the bow's centre: at a
  // point, at the other end's centre, or where the line from the centre touches an intermediate
  // circle on the side the cable wraps it (so that circle takes, as ever, only the moment of its
  // friction). The two pulls are equal, opposite and on one line: no load from nothing.
  auto end_on_circle = [&](int pass) {
    return !cab.is_loop && (pass == 0 || pass == np - 1) &&
           cab.passes[pass].kind == SolvePass::Kind::Circle;
  };
  auto pull_line = [&](int k, Vector3d& from, Vector3d& to) {
    const bool start_end = end_on_circle(k), finish_end = end_on_circle(k + 1);
    if (start_end) from = g.arcs[k].centre;
    if (finish_end) to = g.arcs[k + 1].centre;
    if (start_end && !finish_end)
      to = tangent_point(route.passes[k + 1], route.diameter, from, false);
    if (finish_end && !start_end) from = tangent_point(route.passes[k], route.diameter, to, true);
  };
  // (a cable without weight, whose share is read only where it is more than nothing, sums none)
  const double weight = cab.mass_per_length * cab.length * m.g;
  double per_u = 0.0;
  if (weight > 0.0) {
    double total_u = 0.0;
    for (double u : t.unstretched_spans) total_u += u;
    for (double u : t.unstretched_arcs) total_u += u;
    if (total_u > 0.0) per_u = weight / total_u;
  }
  for (int k = 0; k < n_span; ++k) {
    const Vector3d& a = g.leave_points[k];
    const Vector3d& b = g.arrive_points[k + 1];
    const Vector3d d = b - a;
    const double L = d.norm();
    if (L > 0.0 && t.span_tensions[k] != 0.0) {
      Vector3d from = a, to = b;
      pull_line(k, from, to);
      const Vector3d line = to - from;
      const double length = line.norm();
      const Vector3d f = length > 0.0 ? Vector3d(line * (t.span_tensions[k] / length))
                                      : Vector3d(d * (t.span_tensions[k] / L));
      load(k, from, f);
      load(k + 1, to, -f);
      w.leaves_plane = w.leaves_plane || out_of_plane(k, d / L) || out_of_plane(k + 1, d / L);
    }
    if (per_u > 0.0) {
      const Vector3d half(0.0, 0.0, -0.5 * per_u * t.unstretched_spans[k]);
      load(k, a, half, true);
      load(k + 1, b, half, true);
      w.potential -= half.z() * (a.z() + b.z());
    }
  }
  if (per_u > 0.0)
    for (int p = 0; p < n_arc; ++p) {
      if (t.unstretched_arcs[p] == 0.0) continue;
      const Vector3d half(0.0, 0.0, -0.5 * per_u * t.unstretched_arcs[p]);
      const Vector3d& a = (cab.is_loop && p == 0) ? g.arrive_points[np - 1] : g.arrive_points[p];
      load(p, a, half, true);
      load(p, g.leave_points[p], half, true);
      w.potential -= half.z() * (a.z() + g.leave_points[p].z());
    }
}

void System::straight_span_loads(int i, const Config& c, CableWork& w, const Law* law) const {
  const SolveCable& cab = m.cables[i];
  const double L0 = law && !std::isnan(law->length[i]) ? law->length[i] : cab.length;
  const int pa = cab.passes[0].index, pb = cab.passes[1].index;
  const int fa = m.points[pa].frame, fb = m.points[pb].frame;
  const Vector3d& a = c.point_pos[pa];
  const Vector3d& b = c.point_pos[pb];
  const Vector3d d = b - a;
  const double L = d.norm();
  double T = 0.0;
  if (cab.EA > 0.0 && L0 > 0.0 && (L > L0 || (law && law->compress[i]))) T = cab.EA * (L - L0) / L0;
  const bool pulls = L > 0.0 && T != 0.0;
  const double weight = cab.mass_per_length * cab.length * m.g;
  size_to(w.loads, (pulls ? 2 : 0) + (weight > 0.0 ? 2 : 0));
  Load* load = w.loads.data();
  if (pulls) {
    const Vector3d f = d * (T / L);
    *load++ = {fa, pa, a, f, 0, false};
    *load++ = {fb, pb, b, -f, 1, false};
  }
  if (weight > 0.0) {
    const Vector3d half(0.0, 0.0, -0.5 * weight);
    *load++ = {fa, pa, a, half, 0, true};
    *load++ = {fb, pb, b, half, 1, true};
  }
}

template <bool Sizes, class CableOf>
void System::frame_loads(int f, Config& c, const CableOf& cable) const {
  // (summed in locals, which the compiler keeps in registers, and stored at the end)
  Vector3d F = Vector3d::Zero(), M = Vector3d::Zero();
  double Fabs = 0.0, Mabs = 0.0;
  const Vector3d o = c.o[f];
  // (returns the lever's length, where the sizes are summed)
  auto add = [&](const Vector3d& at, const Vector3d& force, const Vector3d& moment) {
    const Vector3d r = at - o;
    F += force;
    M += r.cross(force) + moment;
    if constexpr (Sizes) {
      const double fa = force.norm(), lever = r.norm();
      Fabs += fa;
      Mabs += lever * fa + moment.norm();
      return lever;
    } else {
      return 0.0;
    }
  };
  // its weight at its cog
  const SolveFrame& fr = m.frames[f];
  if (fr.mass != 0.0)
    add(c.o[f] + c.R[f] * fr.cog, Vector3d(0.0, 0.0, -fr.mass * m.g), Vector3d::Zero());
  // force nodes
  for (int k : frame_forces[f]) {
    const SolveForce& fo = m.forces[k];
    add(c.point_pos[fo.point], fo.force, fo.moment);
  }
  // cables; a tension is known to the rounding of EA·strain, about EA·1e-15, which counts as a
  // load of EA·1e-3 in the size of the terms (rounding is taken as 1e-12 of that size)
  for (int i : frame_cables[f]) {
    const double e = 1e-3 * m.cables[i].EA;
    for (const Load& l : cable(i).loads) {
      if (l.frame != f) continue;
      const double lever = add(l.at, l.force, Vector3d::Zero());
      if constexpr (Sizes) {
        Fabs += e;
        Mabs += lever * e;
      }
    }
  }
  c.F[f] = F;
  c.M[f] = M;
  if constexpr (Sizes) {
    c.Fabs[f] = Fabs;
    c.Mabs[f] = Mabs;
  }
}

// What hangs below a frame: its children's totals, each about its origin. A child that a
// difference column leaves as it is in `base` (neither moved nor loaded anew, so that neither it
// nor the frame moved) adds the moment it added there.
template <bool Sizes>
void System::add_children(int p, Config& c, const Config* base,
                          const std::vector<char>* loaded) const {
  // (summed in locals and stored at the end, as in frame_loads)
  Vector3d F = c.F[p], M = c.M[p];
  double Fabs = Sizes ? c.Fabs[p] : 0.0, Mabs = Sizes ? c.Mabs[p] : 0.0;
  const Vector3d o = c.o[p];
  for (int f : frame_children[p]) {
    F += c.F[f];
    if constexpr (Sizes) Fabs += c.Fabs[f];
    if (base && !(*loaded)[f]) {
      M += base->M_up[f];
      if constexpr (Sizes) Mabs += base->Mabs_up[f];
      continue;
    }
    const Vector3d d = c.o[f] - o;
    c.M_up[f] = c.M[f] + d.cross(c.F[f]);
    M += c.M_up[f];
    if constexpr (Sizes) {
      c.Mabs_up[f] = c.Mabs[f] + d.norm() * c.Fabs[f];
      Mabs += c.Mabs_up[f];
    }
  }
  c.F[p] = F;
  c.M[p] = M;
  if constexpr (Sizes) {
    c.Fabs[p] = Fabs;
    c.Mabs[p] = Mabs;
  }
}

// The same for a frame of many children whose base's sums hold (ColumnWork): where its own loads
// are those of the base, to the bit, the sums up to its first child loaded anew are the base's,
// and the children after its last one add their base's terms, one after the other: the same sums
// in the same order. (The sizes in the sums are those of the base's terms, and are not stored.)
void System::add_many_children(int p, const Config& base, ColumnWork& w) const {
  Config& c = w.c;
  const std::vector<int>& children = frame_children[p];
  const double* own = &w.own[8 * static_cast<size_t>(p)];
  if (!(same_bits(c.F[p].x(), own[0]) && same_bits(c.F[p].y(), own[1]) &&
        same_bits(c.F[p].z(), own[2]) && same_bits(c.M[p].x(), own[4]) &&
        same_bits(c.M[p].y(), own[5]) && same_bits(c.M[p].z(), own[6]))) {
    add_children<false>(p, c, &base, &w.loaded);
    return;
  }
  const size_t first = static_cast<size_t>(w.first_loaded[p]);
  const size_t end = static_cast<size_t>(w.last_loaded[p] + 1);
  double s[8];
  std::copy(own, own + 8, s);
  if (first > 0) {
    const double* sum = &w.sums[8 * static_cast<size_t>(child_slot[children[first - 1]])];
    std::copy(sum, sum + 8, s);
  }
  const Vector3d o = c.o[p];
  for (size_t k = first; k < end; ++k) {
    const int f = children[k];
    const double* t = &w.terms[8 * static_cast<size_t>(child_slot[f])];
    if (w.loaded[f]) {
      const Vector3d d = c.o[f] - o;
      c.M_up[f] = c.M[f] + d.cross(c.F[f]);
      s[0] += c.F[f].x(), s[1] += c.F[f].y(), s[2] += c.F[f].z();
      s[4] += c.M_up[f].x(), s[5] += c.M_up[f].y(), s[6] += c.M_up[f].z();
      continue;
    }
    for (int i = 0; i < 8; ++i) s[i] += t[i];
  }
  if (end < children.size()) {
    const double* t = &w.terms[8 * static_cast<size_t>(child_slot[children[end]])];
    for (size_t n = children.size() - end; n > 0; --n, t += 8)
      for (int i = 0; i < 8; ++i) s[i] += t[i];
  }
  c.F[p] = Vector3d(s[0], s[1], s[2]);
  c.M[p] = Vector3d(s[4], s[5], s[6]);
}

// The work of the loads below a frame on the motion of one of its unknowns.
void System::generalized_force(int j, const Config& c, double& q, double* scale) const {
  const Dof& d = dofs[j];
  const int f = d.frame;
  Vector3d dir, centre = Vector3d::Zero();
  if (d.slot < 3) {
    dir = c.R_parent[f].col(d.slot);
  } else if (d.slot < 6) {
    dir = c.J[f].col(d.slot - 3);
    centre = c.o_pre[f];
  } else {
    const int k = step_offset[f] + d.slot - 6;
    dir = c.R_step[k].col(m.frames[f].steps[d.slot - 6].axis);
    centre = c.o_step[k];
  }
  if (!d.angular) {
    q = dir.dot(c.F[f]);
    if (scale) *scale = dir.norm() * c.Fabs[f];
  } else {
    const Vector3d arm = c.o[f] - centre;
    q = dir.dot(c.M[f] + arm.cross(c.F[f]));
    if (scale) *scale = dir.norm() * (c.Mabs[f] + arm.norm() * c.Fabs[f]);
  }
}

void System::evaluate(const SolveState& s, Config& c, const Law* law) const {
  ++work_count.evaluations;
  kinematics(s, c);
  const size_t nc = m.cables.size();
  c.cables.resize(nc);
  for (size_t i = 0; i < nc; ++i) work_cable_by_law(static_cast<int>(i), c, c.cables[i], law);

  // Potential energy: of the weights and force nodes, then each cable's own.
  const size_t nf = m.frames.size();
  c.energy = 0.0;
  for (size_t f = 0; f < nf; ++f) {
    const SolveFrame& fr = m.frames[f];
    if (fr.mass == 0.0) continue;
    const Vector3d at = c.o[f] + c.R[f] * fr.cog;
    c.energy -= Vector3d(0.0, 0.0, -fr.mass * m.g).dot(at);
  }
  for (const SolveForce& fo : m.forces)
    if (m.points[fo.point].frame != kWorld) c.energy -= fo.force.dot(c.point_pos[fo.point]);
  c.leaves_plane = false;
  for (const CableWork& cw : c.cables) {
    c.energy += cw.potential;
    c.leaves_plane = c.leaves_plane || cw.leaves_plane;
  }

  // Loads on each frame and what hangs below it, about its origin, children before parents.
  c.F.resize(nf);
  c.M.resize(nf);
  c.Fabs.resize(nf);
  c.Mabs.resize(nf);
  c.M_up.resize(nf);
  c.Mabs_up.resize(nf);
  auto cable = [&](int i) -> const CableWork& { return c.cables[i]; };
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    frame_loads<true>(*it, c, cable);
    add_children<true>(*it, c);
  }

  // Generalized forces.
  c.Q.resize(n());
  c.Qscale.resize(n());
  for (int j = 0; j < n(); ++j) generalized_force(j, c, c.Q[j], &c.Qscale[j]);
}

void System::begin_columns(const Config& base, ColumnWork& w) const {
  w.c.R_local = base.R_local, w.c.J_local = base.J_local, w.c.turn_local = base.turn_local;
  w.c.R = base.R, w.c.R_parent = base.R_parent, w.c.J = base.J;
  w.c.R_step = base.R_step, w.c.o = base.o, w.c.o_pre = base.o_pre, w.c.o_step = base.o_step;
  w.c.point_pos = base.point_pos, w.c.circle_centre = base.circle_centre;
  w.c.circle_axis = base.circle_axis, w.c.circle_ref = base.circle_ref;
  w.c.F = base.F, w.c.M = base.M, w.c.Fabs = base.Fabs, w.c.Mabs = base.Mabs;
  w.c.M_up.resize(base.M_up.size());
  w.c.Mabs_up.resize(base.Mabs_up.size());
  w.loaded.assign(m.frames.size(), 0);
  w.cables.resize(m.cables.size());
  w.moved.assign(m.cables.size(), 0);
  w.Q = base.Q;
  // (the closed-form columns' lists, written per body, and their sums, kept at nothing between)
  w.in_body.assign(m.frames.size(), 0);
  w.dF.resize(m.frames.size());
  w.dM.resize(m.frames.size());
  w.sum.assign(m.frames.size(), Eigen::Matrix<double, 6, 1>::Zero());
  w.cables_by_differences = 0;

  // The base's sums of the frames of many children, worked out again as evaluate worked them out
  // (so to the same bits); a frame whose sums do not come out as the base's keeps none.
  if (many_children.empty()) return;
  const size_t nf = m.frames.size();
  w.own.resize(8 * nf);
  w.terms.resize(8 * nf);
  w.sums.resize(8 * nf);
  w.first_loaded.assign(nf, -1);
  w.last_loaded.assign(nf, -1);
  w.sums_hold.assign(nf, 0);
  auto cable = [&](int i) -> const CableWork& { return base.cables[i]; };
  auto put = [](double* to, const Vector3d& F, double Fabs, const Vector3d& M, double Mabs) {
    to[0] = F.x(), to[1] = F.y(), to[2] = F.z(), to[3] = Fabs;
    to[4] = M.x(), to[5] = M.y(), to[6] = M.z(), to[7] = Mabs;
  };
  for (int p : many_children) {
    Config& c = w.c;
    frame_loads<true>(p, c, cable);
    Vector3d F = c.F[p], M = c.M[p];
    double Fabs = c.Fabs[p], Mabs = c.Mabs[p];
    put(&w.own[8 * static_cast<size_t>(p)], F, Fabs, M, Mabs);
    for (int f : frame_children[p]) {
      F += c.F[f];
      Fabs += c.Fabs[f];
      M += base.M_up[f];
      Mabs += base.Mabs_up[f];
      const size_t at = 8 * static_cast<size_t>(child_slot[f]);
      put(&w.terms[at], c.F[f], c.Fabs[f], base.M_up[f], base.Mabs_up[f]);
      put(&w.sums[at], F, Fabs, M, Mabs);
    }
    w.sums_hold[p] = F == base.F[p] && M == base.M[p] && same_bits(Fabs, base.Fabs[p]) &&
                     same_bits(Mabs, base.Mabs[p]);
    c.F[p] = base.F[p], c.M[p] = base.M[p], c.Fabs[p] = base.Fabs[p], c.Mabs[p] = base.Mabs[p];
  }
}

void System::column(const SolveState& s, int dof, double h, const Config& base, ColumnWork& w,
                    const Law* law, double* out) const {
  Config& c = w.c;
  // Only the unknown's own frame turns in itself; those below it move with it. A shift turns
  // nothing: only the origins move.
  const int own = dofs[dof].frame;
  const bool shift = shifts(dof);
  if (shift) {
    for (int f : dof_frames[dof]) {
      shift_frame(f, s, c);
      for (int i : frame_points[f]) shift_point(i, c);
    }
  } else {
    // (its own rotation, or the turn of its own step: what the unknown changes)
    const int slot = dofs[dof].slot;
    if (slot < 6)
      local_rotation(own, s, c);
    else
      local_turn(own, static_cast<size_t>(slot - 6), s, c);
    for (int f : dof_frames[dof]) {
      place_frame(f, s, c);
      for (int i : frame_points[f]) place_point(i, c);
    }
  }
  for (int i : dof_cables[dof]) {
    if (straight[i])
      straight_span_loads(i, c, w.cables[i], law);
    else
      work_cable_by_law(i, c, w.cables[i], law);
    w.moved[i] = 1;
  }
  auto cable = [&](int i) -> const CableWork& { return w.moved[i] ? w.cables[i] : base.cables[i]; };
  for (int f : dof_loaded_frames[dof]) w.loaded[f] = 1;
  const std::vector<Layout::LoadedChildren>& many = dof_loaded_children[dof];
  if (many.empty()) {
    for (int f : dof_loaded_frames[dof]) {
      frame_loads<false>(f, c, cable);
      add_children<false>(f, c, &base, &w.loaded);
    }
  } else {
    for (const Layout::LoadedChildren& e : many)
      if (w.sums_hold[e.frame]) w.first_loaded[e.frame] = e.first, w.last_loaded[e.frame] = e.last;
    for (int f : dof_loaded_frames[dof]) {
      frame_loads<false>(f, c, cable);
      if (w.first_loaded[f] >= 0)
        add_many_children(f, base, w);
      else
        add_children<false>(f, c, &base, &w.loaded);
    }
    for (const Layout::LoadedChildren& e : many)
      w.first_loaded[e.frame] = w.last_loaded[e.frame] = -1;
  }
  const std::vector<int>& rows = dof_rows[dof];
  for (int k : rows) generalized_force(k, c, w.Q[k], nullptr);
  for (size_t a = 0; a < rows.size(); ++a) out[a] = -(w.Q[rows[a]] - base.Q[rows[a]]) / h;

  // Back to the base.
  for (int k : dof_rows[dof]) w.Q[k] = base.Q[k];
  for (int i : dof_cables[dof]) w.moved[i] = 0;
  for (int f : dof_loaded_frames[dof]) {
    w.loaded[f] = 0;
    c.F[f] = base.F[f], c.M[f] = base.M[f];
  }
  if (shift) {
    for (int f : dof_frames[dof]) {
      c.o[f] = base.o[f], c.o_pre[f] = base.o_pre[f];
      const size_t k0 = step_offset[f], k1 = k0 + m.frames[f].steps.size();
      for (size_t k = k0; k < k1; ++k) c.o_step[k] = base.o_step[k];
      for (int i : frame_points[f]) {
        c.point_pos[i] = base.point_pos[i];
        for (int k : point_circles[i]) c.circle_centre[k] = base.circle_centre[k];
      }
    }
    return;
  }
  c.R_local[own] = base.R_local[own], c.J_local[own] = base.J_local[own];
  for (size_t k = step_offset[own], e = k + m.frames[own].steps.size(); k < e; ++k)
    c.turn_local[k] = base.turn_local[k];
  for (int f : dof_frames[dof]) {
    c.R[f] = base.R[f], c.R_parent[f] = base.R_parent[f], c.J[f] = base.J[f];
    c.o[f] = base.o[f], c.o_pre[f] = base.o_pre[f];
    const size_t k0 = step_offset[f], k1 = k0 + m.frames[f].steps.size();
    for (size_t k = k0; k < k1; ++k) c.R_step[k] = base.R_step[k], c.o_step[k] = base.o_step[k];
    for (int i : frame_points[f]) {
      c.point_pos[i] = base.point_pos[i];
      for (int k : point_circles[i]) {
        c.circle_centre[k] = base.circle_centre[k];
        c.circle_axis[k] = base.circle_axis[k];
        c.circle_ref[k] = base.circle_ref[k];
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// A body's columns in closed form

// The six columns are worked out as blocks of three rows (a force's or a moment's change) by six
// columns: the body's shifts (along its parent's axes, R_p) and its turns (about the axes of its
// left Jacobian J, about its origin before its joint steps, c0). A point that moves with the body
// moves by [R_p | −skew(x − c0)·J] per unit of them; two such points move apart by
// [0 | −skew(x − y)·J] alone, so that most of what the turns change is a 3 x 3 block of its own.

namespace {

using Block = ColumnWork::Block;

// Each column of M crossed with a from the left: skew(a)·M.
Matrix3d cross_columns(const Vector3d& a, const Matrix3d& M) {
  Matrix3d out;
  for (int i = 0; i < 3; ++i) out.col(i) = a.cross(M.col(i));
  return out;
}

// The motion of a point at x that moves with the body.
Block motion_at(const Matrix3d& Rp, const Matrix3d& J, const Vector3d& c0, const Vector3d& x) {
  Block b;
  b.leftCols<3>() = Rp;
  b.rightCols<3>() = -cross_columns(x - c0, J);
  return b;
}

// skew(a)·B, column by column.
Block cross_block(const Vector3d& a, const Block& B) {
  Block out;
  for (int i = 0; i < 6; ++i) out.col(i) = a.cross(B.col(i));
  return out;
}

// A load at the end that moves with the body keeps its force; only its lever about its frame's
// origin turns with the body.
void add_lever_turn(ColumnWork& w, const Load& l, const std::vector<Vector3d>& origins,
                    const Matrix3d& J) {
  const Vector3d lever = l.at - origins[l.frame];
  w.dM[l.frame].rightCols<3>() += cross_columns(l.force, cross_columns(lever, J));
}

// A span's change of pull df on end 0 (and −df on end 1) summed on the frames of its ends, each
// with its moment about the frame's origin; the end `em` that moves with the body also turns the
// pull T along the span u with it.
void add_span_change(ColumnWork& w, const int frame[2], const Vector3d x[2],
                     const std::vector<Vector3d>& origins, int em, const Block& df, double T,
                     const Vector3d& u, const Matrix3d& J) {
  for (int e = 0; e < 2; ++e) {
    const int fr = frame[e];
    if (fr == kWorld) continue;
    const double sign = e == 0 ? 1.0 : -1.0;
    const Vector3d lever = x[e] - origins[fr];
    w.dF[fr] += sign * df;
    w.dM[fr] += sign * cross_block(lever, df);
    if (e == em) w.dM[fr].rightCols<3>() += (sign * T) * cross_columns(u, cross_columns(lever, J));
  }
}

}  // namespace

void System::body_columns(const SolveState& s, int first, const double* h, const Config& base,
                          ColumnWork& w, const Law* law, double* const* out) const {
  const int f0 = dofs[first].frame;
  const Matrix3d& Rp = base.R_parent[f0];
  const Matrix3d& J = base.J[f0];
  for (int f : dof_frames[first]) w.in_body[f] = 1;
  for (int f : dof_loaded_frames[first]) {
    w.loaded[f] = 1;
    w.dF[f].setZero();
    w.dM[f].setZero();
  }

  // The cables it pulls.
  for (int i : dof_cables[first]) {
    const SolveCable& cab = m.cables[i];
    bool all_in = true;
    for (const SolvePass& p : cab.passes) {
      const int f = pass_frame(p);
      all_in = all_in && f != kWorld && w.in_body[f];
    }
    if (all_in) {
      // It turns with the body: its pulls turn, its weight stays as it is.
      for (const Load& l : base.cables[i].loads) {
        const Vector3d r = l.at - base.o[l.frame];
        if (l.weight) {
          w.dM[l.frame].rightCols<3>() += cross_columns(l.force, cross_columns(r, J));
        } else {
          w.dF[l.frame].rightCols<3>() -= cross_columns(l.force, J);
          w.dM[l.frame].rightCols<3>() -= cross_columns(r.cross(l.force), J);
        }
      }
      continue;
    }
    if (two_ends_in_closed_form(f0, i, base, w, law)) continue;
    if (two_eyes_in_closed_form(f0, i, base, w, law)) continue;
    const bool stepped = prepare_cable_step(i, base, w);
    if (stepped && cable_in_closed_form(f0, i, base, w)) continue;
    ++w.cables_by_differences;
    cable_by_differences(f0, i, h, base, w, law, stepped);
  }

  // Each frame's weight and force nodes turn about its origin with the body; what hangs below it
  // adds its change about its origin, and the moment of its force as the two origins move apart
  // (the body's own origin moves against a frame above it).
  for (int f : dof_loaded_frames[first]) {
    const bool moves = w.in_body[f];
    if (moves) {
      const SolveFrame& fr = m.frames[f];
      if (fr.mass != 0.0) {
        const Vector3d weight(0.0, 0.0, -fr.mass * m.g);
        w.dM[f].rightCols<3>() += cross_columns(weight, cross_columns(base.R[f] * fr.cog, J));
      }
      for (int k : frame_forces[f]) {
        const SolveForce& fo = m.forces[k];
        w.dM[f].rightCols<3>() +=
            cross_columns(fo.force, cross_columns(base.point_pos[fo.point] - base.o[f], J));
      }
    }
    for (int child : frame_children[f]) {
      if (!w.loaded[child]) continue;
      const Vector3d d = base.o[child] - base.o[f];
      w.dF[f] += w.dF[child];
      w.dM[f] += w.dM[child] + cross_block(d, w.dF[child]);
      if (moves)
        w.dM[f].rightCols<3>() += cross_columns(base.F[child], cross_columns(d, J));
      else if (w.in_body[child])
        w.dM[f] -= cross_block(base.F[child], motion_at(Rp, J, base.o_pre[f0], base.o[child]));
    }
  }

  // The rows: the change of each generalized force, from its loads and from its own direction and
  // centre, which turn and move with the body where its frame does. The body's own turns have the
  // directions of its left Jacobian, which changes with its rotation vector; its shifts keep
  // theirs.
  Matrix3d dJ[3];
  for (int k = 0; k < 3; ++k)
    dJ[k] = base.R_parent[f0] * left_jacobian_derivative(s.rotation[f0] * kDeg, k);
  const std::vector<int>& rows = dof_rows[first];
  for (size_t a = 0; a < rows.size(); ++a) {
    const Dof& d = dofs[rows[a]];
    const int f = d.frame;
    Vector3d dir, centre = Vector3d::Zero();
    if (d.slot < 3) {
      dir = base.R_parent[f].col(d.slot);
    } else if (d.slot < 6) {
      dir = base.J[f].col(d.slot - 3);
      centre = base.o_pre[f];
    } else {
      const int k = step_offset[f] + d.slot - 6;
      dir = base.R_step[k].col(m.frames[f].steps[d.slot - 6].axis);
      centre = base.o_step[k];
    }
    const bool moves = w.in_body[f], own = f == f0 && d.slot < 6;
    const Vector3d& F = base.F[f];
    Eigen::Matrix<double, 1, 6> dq;
    if (!d.angular) {
      dq = dir.transpose() * w.dF[f];
      if (moves && !own) dq.tail<3>() += dir.cross(F).transpose() * J;
    } else {
      const Vector3d arm = base.o[f] - centre;
      const Vector3d Mc = base.M[f] + arm.cross(F);
      dq = dir.transpose() * w.dM[f] + dir.cross(arm).transpose() * w.dF[f];
      if (moves) dq.tail<3>() += dir.cross(F).cross(arm).transpose() * J;
      if (own)
        for (int k = 0; k < 3; ++k) dq[3 + k] += Mc.dot(dJ[k].col(d.slot - 3));
      else if (moves)
        dq.tail<3>() += dir.cross(Mc).transpose() * J;
    }
    for (int k = 0; k < 6; ++k) out[k][a] = -dq[k];
  }

  for (int f : dof_loaded_frames[first]) w.loaded[f] = 0;
  for (int f : dof_frames[first]) w.in_body[f] = 0;
}

bool System::two_ends_in_closed_form(int body, int i, const Config& base, ColumnWork& w,
                                     const Law* law) const {
  const SolveCable& cab = m.cables[i];
  if (cab.is_loop || cab.passes.size() != 2) return false;
  const bool circle[2] = {cab.passes[0].kind == SolvePass::Kind::Circle,
                          cab.passes[1].kind == SolvePass::Kind::Circle};
  if (circle[0] && circle[1]) return false;
  const CableWork& cw = base.cables[i];
  const CableGeometry& g = cw.geometry;
  // Where each end pulls: a point, or the centre of a sling's eye (the circle's, moved along its
  // axis by the pass's offset). One end moves with the body (em), the other does not.
  Vector3d x[2];
  int frame[2];
  for (int e = 0; e < 2; ++e) {
    const SolvePass& p = cab.passes[e];
    frame[e] = pass_frame(p);
    x[e] = circle[e] ? g.arcs[e].centre : base.point_pos[p.index];
  }
  const int em = frame[0] != kWorld && w.in_body[frame[0]] ? 0 : 1;
  const Vector3d d = x[1] - x[0];
  const double D = d.norm();
  if (!(D > 0.0)) return false;
  const double L0 = law && !std::isnan(law->length[i]) ? law->length[i] : cab.length;
  const bool compress = law && law->compress[i];
  // The span's length L: between the two points, or from the point to where it touches the eye's
  // circle (of radius r, the rope's centre line): √(D² − r²), wherever the point lies off the
  // circle's plane, as long as it lies outside the rim seen along the axis.
  double L = D, r = 0.0, rho = 0.0;
  Vector3d n = Vector3d::Zero(), q = Vector3d::Zero();
  const int ec = circle[0] ? 0 : 1, ep = 1 - ec;
  const bool eye = circle[0] || circle[1];
  if (eye) {
    const SolvePass& p = cab.passes[ec];
    n = base.circle_axis[p.index].normalized();
    r = m.circles[p.index].radius + 0.5 * cab.diameter;
    q = x[ep] - x[ec];
    rho = (q - q.dot(n) * n).norm();
    if (!(rho > r * (1.0 + 1e-9) && rho > 1e-9 * D)) return false;
    L = std::sqrt((D - r) * (D + r));
    if (!(L > 0.0)) return false;
  }
  // The tension law, as the cable's tension works it out: T = EA·(L − L0)/L0 while taut, or where
  // its law runs on into compression (not so far that the chain's root is held above it).
  const bool stiff = cab.EA > 0.0 && L0 > 0.0 && (g.path_length > L0 || compress);
  if (stiff && eye && g.path_length < 0.6 * L0) return false;

  const Matrix3d& Rp = base.R_parent[body];
  const Matrix3d& J = base.J[body];
  const Vector3d& c0 = base.o_pre[body];
  const Block dx = motion_at(Rp, J, c0, x[em]);
  // The pulls, T·u on end 0 and the opposite on end 1, change by K·(dx1 − dx0): EA/L0 times the
  // span's change with the distance along the line, T/D across it.
  if (stiff) {
    const double T = cw.tension.span_tensions.empty() ? 0.0 : cw.tension.span_tensions[0];
    const Vector3d u = d / D;
    const Matrix3d K = (cab.EA / L0 * (D / L)) * u * u.transpose() +
                       (T / D) * (Matrix3d::Identity() - u * u.transpose());
    const Block df = (em == 1 ? 1.0 : -1.0) * (K * dx);  // on end 0
    add_span_change(w, frame, x, base.o, em, df, T, u, J);
  }
  // The weight's halves: at the point, and where the span touches the eye's circle, which slides
  // round the rim as the point moves about it (t − c = r²/ρ²·q_p + s·r·√(ρ² − r²)/ρ²·n × q_p, q_p
  // the point's offset in the circle's plane, s the side the span touches).
  for (const Load& l : cw.loads) {
    if (!l.weight || l.frame == kWorld) continue;
    if (l.pass == em) add_lever_turn(w, l, base.o, J);
    if (!circle[l.pass]) continue;
    const SolvePass& p = cab.passes[ec];
    const double sigma = p.reversed ? -1.0 : 1.0;
    const double side = ec == 0 ? -sigma : sigma;  // leaving the circle, or arriving at it
    const Vector3d qp = q - q.dot(n) * n;
    const double rho2 = rho * rho, Lp = std::sqrt((rho - r) * (rho + r));
    const double A = r * r / rho2, B = side * r * Lp / rho2;
    const Vector3d dA = (-2.0 * r * r / (rho2 * rho2)) * qp;
    const Vector3d dB = (side * r * (1.0 / (Lp * rho2) - 2.0 * Lp / (rho2 * rho2))) * qp;
    const Matrix3d Tq = A * (Matrix3d::Identity() - n * n.transpose()) + B * skew(n) +
                        qp * dA.transpose() + n.cross(qp) * dB.transpose();
    // the point's motion relative to the circle
    const Block rel = em == ep ? dx : Block(-motion_at(Rp, J, c0, x[ep]));
    w.dM[l.frame] -= cross_block(l.force, Tq * rel);
  }
  return true;
}

bool System::two_eyes_in_closed_form(int body, int i, const Config& base, ColumnWork& w,
                                     const Law* law) const {
  const SolveCable& cab = m.cables[i];
  if (cab.is_loop || cab.passes.size() != 2 || cab.passes[0].kind != SolvePass::Kind::Circle ||
      cab.passes[1].kind != SolvePass::Kind::Circle)
    return false;
  const CableWork& cw = base.cables[i];
  const CableGeometry& g = cw.geometry;
  if (g.arcs.size() != 2 || g.leave_points.size() != 2 || g.arrive_points.size() != 2) return false;
  // Per end: the frame, the eye's centre (the circle's, moved along its axis by the pass's offset),
  // where the span touches the rope's centre line, its radius from the centre (ρ, of length r) and
  // the direction the touch point slides in as its angle about the axis grows (t = n × ρ).
  int frame[2];
  Vector3d x[2], P[2], rho[2], t[2];
  double r[2];
  P[0] = g.leave_points[0];
  P[1] = g.arrive_points[1];
  for (int e = 0; e < 2; ++e) {
    const SolvePass& p = cab.passes[e];
    frame[e] = pass_frame(p);
    x[e] = g.arcs[e].centre;
    r[e] = g.arcs[e].radius;
    rho[e] = P[e] - x[e];
    t[e] = base.circle_axis[p.index].normalized().cross(rho[e]);
  }
  const int em = frame[0] != kWorld && w.in_body[frame[0]] ? 0 : 1;
  const Vector3d d = P[1] - P[0], line = x[1] - x[0];
  const double L = d.norm(), D = line.norm();
  if (!(L > 0.0 && D > 0.0 && r[0] > 0.0 && r[1] > 0.0)) return false;
  // The span's end conditions: square to the radius at each end, d·ρ0 = 0 and d·ρ1 = 0. Where the
  // geometry ended at no true tangent (the rim points of circles that overlap as seen along an
  // axis), its change is not theirs.
  constexpr double kSquare = 1e-7;
  for (int e = 0; e < 2; ++e)
    if (!(std::abs(d.dot(rho[e])) <= kSquare * L * r[e] &&
          std::abs(rho[e].norm() - r[e]) <= kSquare * r[e]))
      return false;
  const double L0 = law && !std::isnan(law->length[i]) ? law->length[i] : cab.length;
  const bool compress = law && law->compress[i];
  const bool stiff = cab.EA > 0.0 && L0 > 0.0 && (g.path_length > L0 || compress);
  if (stiff && g.path_length < 0.6 * L0) return false;

  // The conditions' change with the two contact angles, A, and with the body's motion, B (the
  // end on the body moves and turns with it, its touch point held): A·dθ + B = 0.
  Eigen::Matrix2d A;
  A << d.dot(t[0]), t[1].dot(rho[0]), t[0].dot(rho[1]), -d.dot(t[1]);
  const double det = A.determinant();
  if (!(std::abs(det) > 1e-6 * (L * r[0]) * (L * r[1]))) return false;
  const Matrix3d& Rp = base.R_parent[body];
  const Matrix3d& J = base.J[body];
  const Vector3d& c0 = base.o_pre[body];
  const Block moved_P = motion_at(Rp, J, c0, P[em]);  // the touch point held on its circle
  Block turned_rho = Block::Zero();                   // the radius turned with the body
  turned_rho.rightCols<3>() = -cross_columns(rho[em], J);
  const double s = em == 1 ? 1.0 : -1.0;  // d changes by +dP1, −dP0
  Eigen::Matrix<double, 2, 6> B;
  B.row(0) = s * (rho[0].transpose() * moved_P);
  B.row(1) = -s * (rho[1].transpose() * moved_P);
  B.row(em) += (em == 0 ? 1.0 : -1.0) * (d.transpose() * turned_rho);
  Eigen::Matrix2d inverse;
  inverse << A(1, 1), -A(0, 1), -A(1, 0), A(0, 0);
  const Eigen::Matrix<double, 2, 6> dtheta = (-1.0 / det) * (inverse * B);
  // Each touch point's motion: held on its circle, and sliding round it.
  Block dP[2];
  for (int e = 0; e < 2; ++e) dP[e] = t[e] * dtheta.row(e);
  dP[em] += moved_P;

  // The pulls, T·u on end 0 through the eyes' centres and the opposite on end 1: T changes with
  // the span's length (EA/L0 times its change), u across the line by the centres' motion (T/D).
  if (stiff) {
    const double T = cw.tension.span_tensions.empty() ? 0.0 : cw.tension.span_tensions[0];
    const Vector3d u = line / D;
    const Eigen::Matrix<double, 1, 6> dL = (d / L).transpose() * (dP[1] - dP[0]);
    const Block dx = motion_at(Rp, J, c0, x[em]);
    const Block df = (cab.EA / L0) * (u * dL) +
                     (s * T / D) * ((Matrix3d::Identity() - u * u.transpose()) * dx);  // on end 0
    add_span_change(w, frame, x, base.o, em, df, T, u, J);
  }
  // The weight's halves at the touch points, which turn with the body and slide round the rims.
  for (const Load& l : cw.loads) {
    if (!l.weight || l.frame == kWorld) continue;
    if (l.pass == em) add_lever_turn(w, l, base.o, J);
    w.dM[l.frame] -= cross_block(l.force, Block(t[l.pass] * dtheta.row(l.pass)));
  }
  return true;
}

bool System::prepare_cable_step(int i, const Config& base, ColumnWork& w) const {
  const SolveCable& cab = m.cables[i];
  const CableWork& was = base.cables[i];
  std::vector<char>& pass_moved = w.pass_moved;
  pass_moved.clear();
  for (const SolvePass& p : cab.passes) {
    const int f = pass_frame(p);
    pass_moved.push_back(f != kWorld && w.in_body[f]);
  }
  return was.route.passes.size() == cab.passes.size() &&
         prepare_geometry_step(was.route, was.geometry, pass_moved, w.step);
}

bool System::cable_in_closed_form(int body, int i, const Config& base, ColumnWork& w) const {
  const SolveCable& cab = m.cables[i];
  const CableWork& was = base.cables[i];
  const CableGeometry& g = was.geometry;
  const TensionInput& in = was.input;
  const TensionResult& t = was.tension;
  const int np = static_cast<int>(cab.passes.size());
  const int distinct = cab.is_loop ? np - 1 : np;
  const int n_span = np - 1, n_arc = distinct;
  if (static_cast<int>(in.spans.size()) != n_span || static_cast<int>(in.arcs.size()) != n_arc ||
      static_cast<int>(t.span_tensions.size()) != n_span ||
      static_cast<int>(t.unstretched_arcs.size()) != n_arc ||
      static_cast<int>(w.step.passes.size()) != distinct)
    return false;
  const RigidMotion motion{base.R_parent[body], base.J[body], base.o_pre[body]};

  // The geometry's change, and the path's as the tensions read it: span lengths, arcs (a wrap
  // times its radius), wraps [deg], and where a pin divides its wrap (pin_split: the pin's angle
  // from where the cable arrives over the wrap, the arrive angle sliding by its own change).
  geometry_change(w.step, motion, w.geometry_change);
  const GeometryChange& dg = w.geometry_change;
  PathChange& dp = w.path_change;
  dp.spans.assign(dg.span_length.begin(), dg.span_length.end());
  dp.arcs.resize(n_arc);
  dp.wraps.resize(n_arc);
  for (int p = 0; p < n_arc; ++p) {
    dp.arcs[p] = w.step.passes[p].circle ? Rate(w.step.passes[p].r * dg.wrap[p]) : Rate::Zero();
    dp.wraps[p] = dg.wrap[p] / kDeg;
  }
  dp.pin_split.assign(in.pin_split.empty() ? 0 : n_arc, Rate::Zero());
  for (size_t e = 0; e < cab.friction.size() && !in.pin_split.empty(); ++e) {
    const SolveFriction& fr = cab.friction[e];
    const int p = cab.is_loop ? static_cast<int>(e) : static_cast<int>(e) + 1;
    const double split = in.pin_split[p], wrap = in.wraps[p];
    if (fr.type != FrictionType::Pinned || !fr.pin_position_circle ||
        cab.passes[p].kind != SolvePass::Kind::Circle || !(wrap > 0.0) ||
        !(split > 0.0 && split < 1.0))
      continue;
    // split = δ/θ, δ = (pin − φ_arrive)·σ [deg]
    const double sigma = cab.passes[p].reversed ? -1.0 : 1.0;
    dp.pin_split[p] = (-sigma * dg.arrive_angle[p] / kDeg - split * dp.wraps[p]) / wrap;
  }
  tension_change(in, cab.friction, t, dp, w.tension_change);
  const TensionChange& dt = w.tension_change;

  // Its loads, as tension_and_loads lays them out, each with its change: per span its pull along
  // the line its pull_line gives (between the touch points, or through the centre of a sling's eye
  // on a circle at an end of an open cable, to where the line from there touches the pass next to
  // it), and its weight by unstretched length, half of each span and arc at each of its ends.
  w.load_changes.clear();
  auto load = [&](int pass, const Vector3d& at, const Motion& d_at, const Vector3d& force,
                  const Motion& d_force) {
    const int fr = pass_frame(cab.passes[pass]);
    if (fr != kWorld) w.load_changes.push_back({fr, at, force, d_at, d_force});
  };
  auto end_on_circle = [&](int pass) {
    return !cab.is_loop && (pass == 0 || pass == np - 1) &&
           cab.passes[pass].kind == SolvePass::Kind::Circle;
  };
  auto centre_motion = [&](int pass) -> Motion {
    return w.step.passes[pass].moved ? motion.point(g.arcs[pass].centre) : Motion(Motion::Zero());
  };
  const Matrix3d I = Matrix3d::Identity();
  for (int k = 0; k < n_span; ++k) {
    const int next = (k + 1) % distinct;
    const double T = t.span_tensions[k];
    const Rate& dT = dt.span_tensions[k];
    if (T == 0.0 && dT.isZero()) continue;
    Vector3d from = g.leave_points[k], to = g.arrive_points[k + 1];
    Motion d_from = dg.leave[k], d_to = dg.arrive[next];
    const bool start_end = end_on_circle(k), finish_end = end_on_circle(k + 1);
    if (start_end) from = g.arcs[k].centre, d_from = centre_motion(k);
    if (finish_end) to = g.arcs[k + 1].centre, d_to = centre_motion(k + 1);
    if (start_end && !finish_end) {
      to = tangent_point(was.route.passes[k + 1], was.route.diameter, from, false);
      if (!tangent_point_change(w.step.passes[next], to, from, d_from, motion, d_to)) return false;
    }
    if (finish_end && !start_end) {
      from = tangent_point(was.route.passes[k], was.route.diameter, to, true);
      if (!tangent_point_change(w.step.passes[k], from, to, d_to, motion, d_from)) return false;
    }
    const Vector3d line = to - from;
    const double length = line.norm();
    if (!(length > 0.0)) return false;
    const Vector3d u = line / length;
    const Vector3d f = u * T;
    const Motion df = u * dT + (T / length) * ((I - u * u.transpose()) * (d_to - d_from));
    load(k, from, d_from, f, df);
    load(k + 1, to, d_to, -f, -df);
  }
  const double weight = cab.mass_per_length * cab.length * m.g;
  if (weight > 0.0) {
    double total = 0.0;
    Rate d_total = Rate::Zero();
    for (int k = 0; k < n_span; ++k) {
      total += t.unstretched_spans[k];
      d_total += dt.unstretched_spans[k];
    }
    for (int p = 0; p < n_arc; ++p) {
      total += t.unstretched_arcs[p];
      d_total += dt.unstretched_arcs[p];
    }
    if (total > 0.0) {
      // half = −W/2 · u / Σu
      const double per_u = weight / total;
      const Rate d_per_u = (-weight / (total * total)) * d_total;
      auto half = [&](double u, const Rate& du, Vector3d& f, Motion& df) {
        f = Vector3d(0.0, 0.0, -0.5 * per_u * u);
        df.setZero();
        df.row(2) = -0.5 * (u * d_per_u + per_u * du);
      };
      Vector3d f;
      Motion df;
      for (int k = 0; k < n_span; ++k) {
        half(t.unstretched_spans[k], dt.unstretched_spans[k], f, df);
        load(k, g.leave_points[k], dg.leave[k], f, df);
        load(k + 1, g.arrive_points[k + 1], dg.arrive[(k + 1) % distinct], f, df);
      }
      for (int p = 0; p < n_arc; ++p) {
        if (t.unstretched_arcs[p] == 0.0) continue;
        half(t.unstretched_arcs[p], dt.unstretched_arcs[p], f, df);
        const Vector3d& a = (cab.is_loop && p == 0) ? g.arrive_points[np - 1] : g.arrive_points[p];
        load(p, a, dg.arrive[p], f, df);
        load(p, g.leave_points[p], dg.leave[p], f, df);
      }
    }
  }

  // Per frame, the change of its loads' force and of their moment about its origin (which moves
  // with the body where its frame does).
  for (const ColumnWork::LoadChange& l : w.load_changes)
    if (!l.d_at.allFinite() || !l.d_force.allFinite()) return false;
  for (const ColumnWork::LoadChange& l : w.load_changes) {
    const Vector3d& o = base.o[l.frame];
    const Motion apart = w.in_body[l.frame] ? Motion(l.d_at - motion.point(o)) : l.d_at;
    w.dF[l.frame] += l.d_force;
    w.dM[l.frame] += cross_block(l.at - o, l.d_force) - cross_block(l.force, apart);
  }
  return true;
}

void System::cable_by_differences(int body, int i, const double* h, const Config& base,
                                  ColumnWork& w, const Law* law, bool stepped) const {
  const SolveCable& cab = m.cables[i];
  Config& c = w.c;
  CableWork& moved = w.cables[i];
  const std::vector<Load>& before = base.cables[i].loads;
  const Vector3d& c0 = base.o_pre[body];
  // Its geometry after each step is stepped from the base's where it can be (step_cable_geometry),
  // else worked out anew.
  const bool compress = law && law->compress[i];
  const double length = law ? law->length[i] : std::nan("");
  for (int k = 0; k < 6; ++k) {
    // The passes on the body moved by the unknown's step, as the body moves: shifted, or turned
    // about its origin.
    const double step = h[k];
    RigidStep rigid;
    rigid.turn = k >= 3;
    rigid.c0 = c0;
    if (rigid.turn)
      rigid.R = rotation_from_rotvec(step * base.J[body].col(k - 3));
    else
      rigid.shift = step * base.R_parent[body].col(k);
    const bool turn = rigid.turn;
    const Matrix3d& R = rigid.R;
    auto move = [&](const Vector3d& p) -> Vector3d { return rigid.point(p); };
    for (const SolvePass& p : cab.passes) {
      const int pt = pass_point(p);
      const int f = m.points[pt].frame;
      if (f == kWorld || !w.in_body[f]) continue;
      c.point_pos[pt] = move(base.point_pos[pt]);
      if (p.kind == SolvePass::Kind::Circle) {
        c.circle_centre[p.index] = c.point_pos[pt];
        c.circle_axis[p.index] =
            turn ? Vector3d(R * base.circle_axis[p.index]) : base.circle_axis[p.index];
        c.circle_ref[p.index] =
            turn ? Vector3d(R * base.circle_ref[p.index]) : base.circle_ref[p.index];
      }
    }
    fill_route(i, c, moved.route, length);
    if (stepped && step_cable_geometry(w.step, rigid, moved.route.length, moved.geometry))
      tension_and_loads(i, c, moved, compress);
    else
      work_cable(i, c, moved, compress, length);
    for (const SolvePass& p : cab.passes) {
      const int pt = pass_point(p);
      c.point_pos[pt] = base.point_pos[pt];
      if (p.kind == SolvePass::Kind::Circle) {
        c.circle_centre[p.index] = base.circle_centre[p.index];
        c.circle_axis[p.index] = base.circle_axis[p.index];
        c.circle_ref[p.index] = base.circle_ref[p.index];
      }
    }
    // Per frame, its loads' force and moment about its origin (moved with the body) after the
    // step, less those before it.
    for (const Load& l : moved.loads) {
      if (l.frame == kWorld) continue;
      const Vector3d o = w.in_body[l.frame] ? move(base.o[l.frame]) : base.o[l.frame];
      w.sum[l.frame].head<3>() += l.force;
      w.sum[l.frame].tail<3>() += (l.at - o).cross(l.force);
    }
    for (const Load& l : before) {
      if (l.frame == kWorld) continue;
      w.sum[l.frame].head<3>() -= l.force;
      w.sum[l.frame].tail<3>() -= (l.at - base.o[l.frame]).cross(l.force);
    }
    for (const SolvePass& p : cab.passes) {
      const int f = pass_frame(p);
      if (f == kWorld) continue;
      w.dF[f].col(k) += w.sum[f].head<3>() / step;
      w.dM[f].col(k) += w.sum[f].tail<3>() / step;
      w.sum[f].setZero();
    }
  }
}

}  // namespace velm::solver::internal
