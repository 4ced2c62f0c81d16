#include "velm/solver/statics.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "velm/core/errors.h"
#include "velm/solver/cable_tension.h"
#include "velm/solver/internal/rotation.h"

namespace velm::solver {

using Eigen::Matrix3d;
using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;
using internal::kDeg;

SolveState initial_state(const SolveModel& m) {
  SolveState s;
  for (const SolveFrame& f : m.frames) {
    s.position.push_back(f.position);
    s.rotation.push_back(f.rotation);
    std::vector<double> steps;
    for (const JointStep& st : f.steps) steps.push_back(st.value);
    s.steps.push_back(std::move(steps));
  }
  return s;
}

namespace {

// The geometry of a cable's route at the present positions: straight spans between points. Arcs
// come first in the segment lengths, then the span after them. Cables over circles need the full
// cable geometry.
CableGeometry route_geometry(const CableRoute& route) {
  CableGeometry g;
  const size_t n = route.passes.size();
  for (const RoutePass& p : route.passes) {
    if (p.kind == RoutePass::Kind::Circle)
      throw NotImplementedError("Cable geometry over circles is not available yet");
    g.arrive_points.push_back(p.centre);
    g.leave_points.push_back(p.centre);
  }
  g.angles_at_connections.assign(n, 0.0);
  g.exceeds_max_winding.assign(n, false);
  for (size_t k = 0; k + 1 < n; ++k) {
    const double span = (route.passes[k + 1].centre - route.passes[k].centre).norm();
    g.segment_lengths.push_back(0.0);
    g.segment_lengths.push_back(span);
    g.path_length += span;
  }
  g.stretch = g.path_length - route.length;
  return g;
}

// One unknown: a free component of a frame's position or rotation vector, or a free joint step.
struct Dof {
  int frame = 0;
  int slot = 0;  // 0..2 position, 3..5 rotation vector, 6 + k joint step k
  bool angular = false;
  std::string name;
};

// A force that a cable puts on a node.
struct Load {
  int frame = kWorld;
  int point = 0;
  Vector3d at;     // global [m]
  Vector3d force;  // global [kN]
};

struct CableWork {
  CableGeometry geometry;
  TensionResult tension;
  std::vector<Load> loads;
  double potential = 0.0;  // strain energy and the potential of its weight [kN·m]
};

// Everything that follows from one state: poses, node positions, cable loads, wrenches, residual.
struct Config {
  std::vector<Matrix3d> R, R_parent, R_pre, R_step;
  std::vector<Vector3d> o, o_pre, o_step;
  std::vector<Vector3d> point_pos, circle_centre, circle_axis, circle_ref;
  std::vector<CableWork> cables;
  std::vector<Vector3d> F, M;      // loads on each frame and what hangs on it, about its origin
  std::vector<double> Fabs, Mabs;  // the same summed in absolute value: the size of rounding
  VectorXd Q, Qscale;              // generalized forces and the size of their terms
  double energy = 0.0;             // potential energy [kN·m]; worked out only in full evaluations
};

class System {
 public:
  System(const SolveModel& m, const SolveState& s);

  const SolveModel& m;
  std::vector<int> order;        // frames, parents first
  std::vector<int> step_offset;  // per frame, into the flat joint-step arrays
  std::vector<Dof> dofs;
  std::vector<std::vector<int>> dof_cables;  // per unknown: the cables whose route it moves
  std::vector<int> rigid_first;  // per frame: its first unknown when all six are free, else -1
  // The loads have a potential (no friction that a factor sets, no applied moments), so that a step
  // can be judged by the energy.
  bool conservative = true;

  int n() const { return static_cast<int>(dofs.size()); }
  double get(const SolveState& s, int j) const;
  void set(SolveState& s, int j, double v) const;
  // `to` = `from` moved by the step dq. A frame free in all six degrees of freedom moves as a rigid
  // body: its step is a turn about its origin and a shift, applied exactly, so that a body swinging
  // about a distant pivot on stiff cables stays on its arc instead of leaving it along the tangent.
  void retract(const SolveState& from, const VectorXd& dq, SolveState& to) const;
  // How cables are taken in an evaluation, for working out the stiffness: per cable, whether its
  // elastic law runs on into compression, and an unstretched length that replaces its own (where
  // not NaN).
  struct Law {
    std::vector<char> compress;
    std::vector<double> length;
  };
  // Fills `c` for state `s`. With `base` and `recompute`, only the listed cables are worked out
  // anew and the others' loads are read from `base` (their routes did not move).
  void evaluate(const SolveState& s, Config& c, const Config* base = nullptr,
                const std::vector<int>* recompute = nullptr, const Law* law = nullptr) const;
  double step_size(const SolveState& s, int j) const {
    return dofs[j].angular ? 1e-7 : 1e-7 * std::max(1.0, std::abs(get(s, j)));
  }

 private:
  void kinematics(const SolveState& s, Config& c) const;
  void work_cable(int i, const Config& c, CableWork& w, bool compress = false,
                  double length = std::nan("")) const;
  int pass_point(const SolvePass& p) const {
    return p.kind == SolvePass::Kind::Point ? p.index : m.circles[p.index].point;
  }
  int pass_frame(const SolvePass& p) const { return m.points[pass_point(p)].frame; }
};

const char* const kSlotNames[6] = {"x", "y", "z", "rx", "ry", "rz"};

System::System(const SolveModel& model, const SolveState& s) : m(model) {
  validate(m);
  const int nf = static_cast<int>(m.frames.size());
  if (static_cast<int>(s.position.size()) != nf || static_cast<int>(s.rotation.size()) != nf ||
      static_cast<int>(s.steps.size()) != nf)
    throw ValueError("Solve state does not match the model");

  // Parents first: depth-first from the world.
  std::vector<std::vector<int>> children(nf);
  std::vector<int> roots;
  for (int f = 0; f < nf; ++f)
    (m.frames[f].parent == kWorld ? roots : children[m.frames[f].parent]).push_back(f);
  std::vector<int> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    const int f = stack.back();
    stack.pop_back();
    order.push_back(f);
    for (auto it = children[f].rbegin(); it != children[f].rend(); ++it) stack.push_back(*it);
  }
  int off = 0;
  for (int f = 0; f < nf; ++f) {
    step_offset.push_back(off);
    if (s.steps[f].size() != m.frames[f].steps.size())
      throw ValueError("Solve state does not match the model");
    off += static_cast<int>(m.frames[f].steps.size());
  }

  // The unknowns, frame by frame.
  for (int f = 0; f < nf; ++f) {
    const SolveFrame& fr = m.frames[f];
    for (int i = 0; i < 6; ++i)
      if (!fr.fixed[i]) dofs.push_back({f, i, i >= 3, fr.name + " " + kSlotNames[i]});
    for (size_t k = 0; k < fr.steps.size(); ++k)
      if (fr.steps[k].free)
        dofs.push_back({f, 6 + static_cast<int>(k), fr.steps[k].kind == JointStep::Kind::Turn,
                        fr.name + " " + fr.steps[k].name});
  }

  for (const SolveCable& cab : m.cables)
    for (const SolveFriction& f : cab.friction)
      conservative = conservative && !(f.type == FrictionType::Force && f.factor != 0.0);
  for (const SolveForce& f : m.forces)
    conservative = conservative && (f.moment.isZero() || m.points[f.point].frame == kWorld);

  rigid_first.assign(nf, -1);
  for (int j = 0; j < n(); ++j)
    if (dofs[j].slot == 0 && j + 5 < n() && dofs[j + 5].frame == dofs[j].frame &&
        dofs[j + 5].slot == 5)
      rigid_first[dofs[j].frame] = j;

  // Which cables an unknown moves: those with a pass on its frame or on a frame below it.
  std::vector<char> in_subtree(nf);
  for (const Dof& d : dofs) {
    std::fill(in_subtree.begin(), in_subtree.end(), 0);
    for (int f : order) {
      const int p = m.frames[f].parent;
      in_subtree[f] = (f == d.frame) || (p != kWorld && in_subtree[p]);
    }
    std::vector<int> list;
    for (size_t c = 0; c < m.cables.size(); ++c)
      for (const SolvePass& p : m.cables[c].passes) {
        const int fr = pass_frame(p);
        if (fr != kWorld && in_subtree[fr]) {
          list.push_back(static_cast<int>(c));
          break;
        }
      }
    dof_cables.push_back(std::move(list));
  }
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
    const Vector3d w = internal::left_jacobian(r) * dq.segment<3>(j + 3);
    const Matrix3d E = internal::rotation_from_rotvec(w);
    to.position[f] = E * p + internal::left_jacobian(w) * (dp - w.cross(p));
    to.rotation[f] = internal::rotvec_from_rotation(E * internal::rotation_from_rotvec(r)) / kDeg;
  }
}

void System::kinematics(const SolveState& s, Config& c) const {
  const size_t nf = m.frames.size();
  c.R.resize(nf);
  c.R_parent.resize(nf);
  c.R_pre.resize(nf);
  c.o.resize(nf);
  c.o_pre.resize(nf);
  size_t nsteps = 0;
  for (const SolveFrame& f : m.frames) nsteps += f.steps.size();
  c.R_step.resize(nsteps);
  c.o_step.resize(nsteps);

  // Each frame in its parent: position, rotation vector, then its joint steps in order.
  for (int f : order) {
    const SolveFrame& fr = m.frames[f];
    const int p = fr.parent;
    const Matrix3d Rp = p == kWorld ? Matrix3d::Identity() : c.R[p];
    const Vector3d op = p == kWorld ? Vector3d::Zero() : c.o[p];
    c.R_parent[f] = Rp;
    c.o_pre[f] = op + Rp * s.position[f];
    c.R_pre[f] = Rp * internal::rotation_from_rotvec(s.rotation[f] * kDeg);
    Matrix3d R = c.R_pre[f];
    Vector3d o = c.o_pre[f];
    for (size_t k = 0; k < fr.steps.size(); ++k) {
      c.R_step[step_offset[f] + k] = R;
      c.o_step[step_offset[f] + k] = o;
      const double v = s.steps[f][k];
      if (fr.steps[k].kind == JointStep::Kind::Turn)
        R = R * internal::axis_rotation(fr.steps[k].axis, v * kDeg);
      else
        o += R.col(fr.steps[k].axis) * v;
    }
    c.R[f] = R;
    c.o[f] = o;
  }

  // Points and circles in global axes. A circle's reference direction is its frame's x axis
  // projected on the circle's plane, or y where x runs along the axis.
  c.point_pos.resize(m.points.size());
  for (size_t i = 0; i < m.points.size(); ++i) {
    const SolvePoint& p = m.points[i];
    c.point_pos[i] =
        p.frame == kWorld ? p.position : Vector3d(c.o[p.frame] + c.R[p.frame] * p.position);
  }
  c.circle_centre.resize(m.circles.size());
  c.circle_axis.resize(m.circles.size());
  c.circle_ref.resize(m.circles.size());
  for (size_t i = 0; i < m.circles.size(); ++i) {
    const SolveCircle& ci = m.circles[i];
    const int f = m.points[ci.point].frame;
    const Matrix3d R = f == kWorld ? Matrix3d::Identity() : c.R[f];
    const Vector3d a = (R * ci.axis).normalized();
    Vector3d ref = R.col(0) - a * a.dot(R.col(0));
    if (ref.norm() < 1e-9) ref = R.col(1) - a * a.dot(R.col(1));
    c.circle_centre[i] = c.point_pos[ci.point];
    c.circle_axis[i] = a;
    c.circle_ref[i] = ref.normalized();
  }
}

// Where a pin lies on a wrap, as a fraction from arrival to leaving: the pin's angle on the circle,
// counted in the direction the cable travels; a pin beside the wrap goes to its nearer end.
double pin_split(const Vector3d& centre, const Vector3d& axis, const Vector3d& ref, bool reversed,
                 const Vector3d& arrive, double wrap_deg, std::optional<double> pin_circle) {
  if (!pin_circle || !(wrap_deg > 0.0)) return 0.5;
  const Vector3d d = arrive - centre;
  const double phi_arrive = std::atan2(axis.cross(ref).dot(d), ref.dot(d)) / kDeg;
  double delta = (*pin_circle * 360.0 - phi_arrive) * (reversed ? -1.0 : 1.0);
  delta = std::fmod(delta, 360.0);
  if (delta < 0.0) delta += 360.0;
  if (delta <= wrap_deg) return delta / wrap_deg;
  return (delta - wrap_deg) < (360.0 - delta) ? 1.0 : 0.0;
}

void System::work_cable(int i, const Config& c, CableWork& w, bool compress, double length) const {
  const SolveCable& cab = m.cables[i];
  const int np = static_cast<int>(cab.passes.size());

  // The route at the present positions, and its geometry.
  CableRoute route;
  route.is_loop = cab.is_loop;
  route.length = std::isnan(length) ? cab.length : length;
  route.passes.resize(np);
  for (int k = 0; k < np; ++k) {
    const SolvePass& p = cab.passes[k];
    RoutePass& r = route.passes[k];
    r.reversed = p.reversed;
    r.offset = p.offset;
    r.max_winding_angle = p.max_winding_angle;
    if (p.kind == SolvePass::Kind::Point) {
      r.kind = RoutePass::Kind::Point;
      r.centre = c.point_pos[p.index];
    } else {
      r.kind = RoutePass::Kind::Circle;
      r.centre = c.circle_centre[p.index];
      r.axis = c.circle_axis[p.index];
      r.radius = m.circles[p.index].radius;
      r.reference_direction = c.circle_ref[p.index];
    }
  }
  w.geometry = route_geometry(route);
  const CableGeometry& g = w.geometry;

  // Spans and arcs: the segments alternate, the arc at a pass first, then the span after it.
  const int n_span = np - 1;
  const int n_arc = cab.is_loop ? np - 1 : np;
  TensionInput in;
  in.is_loop = cab.is_loop;
  in.length = route.length;
  in.EA = cab.EA;
  in.allow_compression = compress;
  in.spans.assign(n_span, 0.0);
  in.arcs.assign(n_arc, 0.0);
  in.wraps.assign(n_arc, 0.0);
  for (int k = 0; k < n_span; ++k)
    if (2 * k + 1 < static_cast<int>(g.segment_lengths.size()))
      in.spans[k] = g.segment_lengths[2 * k + 1];
  for (int p = 0; p < n_arc; ++p) {
    if (2 * p < static_cast<int>(g.segment_lengths.size())) in.arcs[p] = g.segment_lengths[2 * p];
    if (p < static_cast<int>(g.angles_at_connections.size()))
      in.wraps[p] = g.angles_at_connections[p];
  }
  const std::vector<SolveFriction>& fr = cab.friction;
  bool any_pin = false;
  for (const SolveFriction& f : fr) any_pin = any_pin || f.type == FrictionType::Pinned;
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
  w.tension = cable_tensions(in, fr);
  const TensionResult& t = w.tension;

  // The pull of each span at its two ends, and the cable's weight: half of each span and arc to
  // each of its ends, shared by unstretched length so that a slack cable weighs as much as a taut
  // one. Its potential: what is stored in it, and the height of its weight.
  w.loads.clear();
  w.potential = t.strain_energy;
  auto load = [&](int pass, const Vector3d& at, const Vector3d& f) {
    const SolvePass& p = cab.passes[pass];
    w.loads.push_back({pass_frame(p), pass_point(p), at, f});
  };
  double total_u = 0.0;
  for (double u : t.unstretched_spans) total_u += u;
  for (double u : t.unstretched_arcs) total_u += u;
  const double weight = cab.mass_per_length * cab.length * m.g;
  const double per_u = total_u > 0.0 ? weight / total_u : 0.0;
  for (int k = 0; k < n_span; ++k) {
    const Vector3d& a = g.leave_points[k];
    const Vector3d& b = g.arrive_points[k + 1];
    const Vector3d d = b - a;
    const double L = d.norm();
    if (L > 0.0 && t.span_tensions[k] != 0.0) {
      const Vector3d f = d * (t.span_tensions[k] / L);
      load(k, a, f);
      load(k + 1, b, -f);
    }
    if (per_u > 0.0) {
      const Vector3d half(0.0, 0.0, -0.5 * per_u * t.unstretched_spans[k]);
      load(k, a, half);
      load(k + 1, b, half);
      w.potential -= half.z() * (a.z() + b.z());
    }
  }
  if (per_u > 0.0)
    for (int p = 0; p < n_arc; ++p) {
      if (t.unstretched_arcs[p] == 0.0) continue;
      const Vector3d half(0.0, 0.0, -0.5 * per_u * t.unstretched_arcs[p]);
      const Vector3d& a = (cab.is_loop && p == 0) ? g.arrive_points[np - 1] : g.arrive_points[p];
      load(p, a, half);
      load(p, g.leave_points[p], half);
      w.potential -= half.z() * (a.z() + g.leave_points[p].z());
    }
}

void System::evaluate(const SolveState& s, Config& c, const Config* base,
                      const std::vector<int>* recompute, const Law* law) const {
  kinematics(s, c);
  const size_t nc = m.cables.size();
  c.cables.resize(nc);
  std::vector<char> own(nc, base == nullptr);
  if (base)
    for (int i : *recompute) own[i] = 1;
  for (size_t i = 0; i < nc; ++i)
    if (own[i])
      work_cable(static_cast<int>(i), c, c.cables[i], law && law->compress[i],
                 law ? law->length[i] : std::nan(""));

  // Loads on each frame, about its origin.
  const size_t nf = m.frames.size();
  c.F.assign(nf, Vector3d::Zero());
  c.M.assign(nf, Vector3d::Zero());
  c.Fabs.assign(nf, 0.0);
  c.Mabs.assign(nf, 0.0);
  // Potential energy: gravity and force nodes here, each cable's own potential below.
  c.energy = 0.0;
  auto add = [&](int f, const Vector3d& at, const Vector3d& force, const Vector3d& moment,
                 bool potential) {
    if (f == kWorld) return;
    if (potential) c.energy -= force.dot(at);
    const Vector3d r = at - c.o[f];
    c.F[f] += force;
    c.M[f] += r.cross(force) + moment;
    const double fa = force.norm();
    c.Fabs[f] += fa;
    c.Mabs[f] += r.norm() * fa + moment.norm();
  };
  // gravity on bodies
  for (size_t f = 0; f < nf; ++f) {
    const SolveFrame& fr = m.frames[f];
    if (fr.mass == 0.0) continue;
    add(static_cast<int>(f), c.o[f] + c.R[f] * fr.cog, Vector3d(0.0, 0.0, -fr.mass * m.g),
        Vector3d::Zero(), true);
  }
  // force nodes
  for (const SolveForce& fo : m.forces)
    add(m.points[fo.point].frame, c.point_pos[fo.point], fo.force, fo.moment, true);
  // cables; a tension is known to the rounding of EA·strain, about EA·1e-15, which counts as a
  // load of EA·1e-3 in the size of the terms (rounding is taken as 1e-12 of that size)
  for (size_t i = 0; i < nc; ++i) {
    const CableWork& cw = own[i] ? c.cables[i] : base->cables[i];
    c.energy += cw.potential;
    for (const Load& l : cw.loads) {
      add(l.frame, l.at, l.force, Vector3d::Zero(), false);
      if (l.frame != kWorld) {
        const double e = 1e-3 * m.cables[i].EA;
        c.Fabs[l.frame] += e;
        c.Mabs[l.frame] += (l.at - c.o[l.frame]).norm() * e;
      }
    }
  }

  // What hangs below each frame, children before parents.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int f = *it, p = m.frames[f].parent;
    if (p == kWorld) continue;
    const Vector3d d = c.o[f] - c.o[p];
    c.F[p] += c.F[f];
    c.M[p] += c.M[f] + d.cross(c.F[f]);
    c.Fabs[p] += c.Fabs[f];
    c.Mabs[p] += c.Mabs[f] + d.norm() * c.Fabs[f];
  }

  // Generalized forces: the work of the loads below a frame on the motion of each unknown.
  c.Q.resize(n());
  c.Qscale.resize(n());
  for (int j = 0; j < n(); ++j) {
    const Dof& d = dofs[j];
    const int f = d.frame;
    Vector3d dir, centre = Vector3d::Zero();
    if (d.slot < 3) {
      dir = c.R_parent[f].col(d.slot);
    } else if (d.slot < 6) {
      dir = c.R_parent[f] * (internal::left_jacobian(s.rotation[f] * kDeg).col(d.slot - 3));
      centre = c.o_pre[f];
    } else {
      const int k = step_offset[f] + d.slot - 6;
      dir = c.R_step[k].col(m.frames[f].steps[d.slot - 6].axis);
      centre = c.o_step[k];
    }
    if (!d.angular) {
      c.Q[j] = dir.dot(c.F[f]);
      c.Qscale[j] = dir.norm() * c.Fabs[f];
    } else {
      const Vector3d arm = c.o[f] - centre;
      c.Q[j] = dir.dot(c.M[f] + arm.cross(c.F[f]));
      c.Qscale[j] = dir.norm() * (c.Mabs[f] + arm.norm() * c.Fabs[f]);
    }
  }
}

// The tolerance of one generalized force: the asked tolerance, or the rounding of its terms where
// those are so large that the asked tolerance cannot be met.
double dof_tolerance(double tol, double qscale) {
  return std::max(tol, 1e-12 * qscale);
}

int worst_dof(const Config& c, double tol, double* ratio = nullptr) {
  int worst = -1;
  double r = 0.0;
  for (int j = 0; j < c.Q.size(); ++j) {
    const double v = std::abs(c.Q[j]) / dof_tolerance(tol, c.Qscale[j]);
    if (worst < 0 || v > r) {
      worst = j;
      r = v;
    }
  }
  if (ratio) *ratio = r;
  return worst;
}

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

std::string unbalance_text(const System& sys, const Config& c, int j) {
  return number_text(std::abs(c.Q[j])) + (sys.dofs[j].angular ? " kN·m" : " kN") + " at " +
         sys.dofs[j].name;
}

// Stiffness by forward differences: column j is minus the change of the generalized forces per unit
// of unknown j. Only the cables that unknown j moves are worked out anew.
void jacobian(const System& sys, SolveState& s, const Config& base, MatrixXd& K, VectorXd& h,
              const System::Law* law = nullptr) {
  const int n = sys.n();
  K.resize(n, n);
  h.resize(n);
  Config scratch;
  for (int j = 0; j < n; ++j) {
    const double v = sys.get(s, j);
    h[j] = sys.step_size(s, j);
    sys.set(s, j, v + h[j]);
    sys.evaluate(s, scratch, &base, &sys.dof_cables[j], law);
    sys.set(s, j, v);
    K.col(j) = -(scratch.Q - base.Q) / h[j];
  }
}

// The stiffness at state `s` whose evaluation is `c`, in `K`, and the generalized forces the Newton
// step balances. Cables that carry keep their elastic law into compression: a difference step
// across the length where a cable tightens would otherwise lose half its stiffness. A slack cable
// marked in `compress` (one that a step will tighten) adds its elastic stiffness as if it were just
// taut, and the compression it would carry at `s` to the forces, so that the step lands where it
// carries; without the geometric stiffness of that compression, which it never carries.
VectorXd stiffness(const System& sys, SolveState& s, const Config& c, std::vector<char>& compress,
                   MatrixXd& K, VectorXd& h) {
  const size_t nc = compress.size();
  System::Law law{compress, std::vector<double>(nc, std::nan(""))};
  bool slack_marked = false;
  for (size_t i = 0; i < nc; ++i) {
    const bool taut = c.cables[i].tension.max_tension > 0.0;
    if (compress[i] && !taut) {
      slack_marked = true;
      law.length[i] = c.cables[i].geometry.path_length;
    }
    compress[i] = law.compress[i] = compress[i] || taut;
  }
  if (!slack_marked) {
    jacobian(sys, s, c, K, h, &law);
    return c.Q;
  }
  Config base;
  sys.evaluate(s, base, nullptr, nullptr, &law);
  jacobian(sys, s, base, K, h, &law);
  const System::Law pre{compress, std::vector<double>(nc, std::nan(""))};
  sys.evaluate(s, base, nullptr, nullptr, &pre);
  return base.Q;
}

// A small regularisation: relative on stiff unknowns, and above the rounding of the stiffness where
// an unknown has none (a free swivel that nothing turns), so the system is never singular.
VectorXd regularisation(const MatrixXd& K, const Config& c, const VectorXd& h) {
  VectorXd reg(K.rows());
  for (int j = 0; j < K.rows(); ++j)
    reg[j] = 1e-9 * std::abs(K(j, j)) + 1e-13 * c.Qscale[j] / h[j] + 1e-12;
  return reg;
}

// The scaling that brings the diagonal of the stiffness to ±1 (or to the regularisation where it is
// 0).
VectorXd diagonal_scaling(const MatrixXd& K, const VectorXd& reg) {
  VectorXd d(K.rows());
  for (int j = 0; j < K.rows(); ++j) d[j] = 1.0 / std::sqrt(std::abs(K(j, j)) + reg[j]);
  return d;
}

// The symmetric part of the scaled stiffness.
MatrixXd scaled_symmetric(const MatrixXd& K, const VectorXd& d) {
  return d.asDiagonal() * (0.5 * (K + K.transpose())) * d.asDiagonal();
}

// The scaled stiffness's most negative real eigenvalue and its direction, when the equilibrium is
// unstable (a body balanced on top of its support); none otherwise.
std::optional<VectorXd> unstable_direction(const MatrixXd& K, const VectorXd& reg) {
  const int n = static_cast<int>(K.rows());
  if (n == 0) return std::nullopt;
  const VectorXd d = diagonal_scaling(K, reg);
  const MatrixXd S = d.asDiagonal() * K * d.asDiagonal();
  Eigen::EigenSolver<MatrixXd> es(S);
  if (es.info() != Eigen::Success) return std::nullopt;
  int worst = -1;
  double lowest = -1e-3;
  for (int i = 0; i < n; ++i) {
    const std::complex<double> l = es.eigenvalues()[i];
    if (std::abs(l.imag()) > 1e-9 * std::max(1.0, std::abs(l.real()))) continue;
    if (l.real() < lowest) {
      lowest = l.real();
      worst = i;
    }
  }
  if (worst < 0) return std::nullopt;
  VectorXd v = es.eigenvectors().col(worst).real();
  return VectorXd(d.asDiagonal() * v);
}

// Newton steps restricted to the stiff directions of a stiffness (those whose scaled eigenvalue is
// not small against the largest): they restore what stiff members stretched, and leave the soft
// directions alone.
class StiffProjection {
 public:
  StiffProjection(const MatrixXd& K, const VectorXd& reg) : d_(diagonal_scaling(K, reg)) {
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(scaled_symmetric(K, d_));
    const VectorXd& l = es.eigenvalues();
    const double top = l.size() ? l.cwiseAbs().maxCoeff() : 0.0;
    for (int i = 0; i < l.size(); ++i)
      if (l[i] > 1e-4 * top) keep_.push_back(i);
    V_.resize(K.rows(), static_cast<int>(keep_.size()));
    inv_.resize(static_cast<int>(keep_.size()));
    for (size_t k = 0; k < keep_.size(); ++k) {
      V_.col(static_cast<int>(k)) = es.eigenvectors().col(keep_[k]);
      inv_[static_cast<int>(k)] = 1.0 / l[keep_[k]];
    }
  }
  VectorXd solve(const VectorXd& Q) const {
    const VectorXd y = V_ * (V_.transpose() * d_.cwiseProduct(Q)).cwiseProduct(inv_);
    return d_.cwiseProduct(y);
  }

 private:
  VectorXd d_;
  std::vector<int> keep_;
  MatrixXd V_;
  VectorXd inv_;
};

// Scales a step so that no unknown moves more than the options allow.
double step_limit(const System& sys, const VectorXd& dq, const SolveOptions& o) {
  double scale = 1.0;
  for (int j = 0; j < dq.size(); ++j) {
    const double lim = sys.dofs[j].angular ? o.max_rotation_step * kDeg : o.max_translation_step;
    if (std::abs(dq[j]) > lim) scale = std::min(scale, lim / std::abs(dq[j]));
  }
  return scale;
}

// True when the symmetric part of the scaled stiffness is positive definite: no direction in which
// the loads would push the state further away.
bool stiffness_positive(const MatrixXd& K, const VectorXd& reg) {
  Eigen::LDLT<MatrixXd> ldlt(scaled_symmetric(K, diagonal_scaling(K, reg)));
  return ldlt.info() == Eigen::Success && ldlt.vectorD().minCoeff() > -1e-3;
}

// A step that goes downhill where the stiffness is not positive: the Newton step with every
// eigenvalue of the symmetric, scaled stiffness taken positive.
VectorXd downhill_step(const MatrixXd& K, const VectorXd& reg, const VectorXd& Q) {
  const VectorXd d = diagonal_scaling(K, reg);
  Eigen::SelfAdjointEigenSolver<MatrixXd> es(scaled_symmetric(K, d));
  const VectorXd l = es.eigenvalues().cwiseAbs().cwiseMax(1e-6);
  const VectorXd y =
      es.eigenvectors() * (es.eigenvectors().transpose() * d.cwiseProduct(Q)).cwiseQuotient(l);
  return d.cwiseProduct(y);
}

}  // namespace

SolveOutcome solve(const SolveModel& m, SolveState& state, const SolveOptions& options,
                   const SolveControl& control) {
  System sys(m, state);
  SolveState work = state;
  SolveOutcome out;
  const double tol = options.tolerance;
  const int n = sys.n();

  Config c, trial, corrected;
  sys.evaluate(work, c);
  int escapes = 0;
  bool escaping = false;  // moving away from an unstable balance
  MatrixXd K;
  VectorXd h;

  auto finish = [&](SolveStatus st, std::string msg) {
    out.status = st;
    const int w = worst_dof(c, tol);
    out.max_unbalance = w >= 0 ? std::abs(c.Q[w]) : 0.0;
    out.worst_dof = w >= 0 ? sys.dofs[w].name : "";
    out.message = std::move(msg);
    if (st == SolveStatus::Converged) state = work;
    return out;
  };

  for (int it = 0;; ++it) {
    out.iterations = it;
    if (control.do_terminate && control.do_terminate())
      return finish(SolveStatus::Stopped, "Solving statics was stopped");
    double ratio = 0.0;
    const int w = worst_dof(c, tol, &ratio);
    if (n == 0) return finish(SolveStatus::Converged, "Solved statics");
    if (control.feedback)
      control.feedback("Solving statics: iteration " + std::to_string(it) + ", largest unbalance " +
                       unbalance_text(sys, c, w));
    if (it >= options.max_iterations)
      return finish(SolveStatus::NotConverged,
                    "Statics did not converge in " + std::to_string(options.max_iterations) +
                        " iterations: largest unbalance " + unbalance_text(sys, c, w));

    std::vector<char> compress(m.cables.size(), 0);
    VectorXd rhs = stiffness(sys, work, c, compress, K, h);
    const VectorXd reg = regularisation(K, c, h);
    const SolveState start = work;

    // At a balance, make sure it is a stable one; from an unstable one (a body balanced on top of
    // its support), move a little along the direction in which it falls over and solve on.
    if (ratio <= 1.0) {
      std::optional<VectorXd> v = unstable_direction(K, reg);
      if (!v) return finish(SolveStatus::Converged, "Solved statics");
      if (++escapes > 5)
        return finish(SolveStatus::NotConverged,
                      "Statics found only an unstable equilibrium, at " + sys.dofs[w].name);
      double big = 0.0;
      for (int j = 0; j < n; ++j)
        big = std::max(big, std::abs((*v)[j]) / (sys.dofs[j].angular ? 5.0 * kDeg : 0.05));
      sys.retract(start, *v / big, work);
      sys.evaluate(work, c);
      escaping = true;
      continue;
    }
    escaping = escaping && !stiffness_positive(K, reg);

    // Candidate steps, tried in turn until one makes progress: Newton steps on the regularised
    // stiffness (Levenberg–Marquardt within the step limits: the diagonal grows until the step
    // keeps within them, so that a soft direction, such as a body swinging on cables that carry
    // nothing yet, takes a limited step while the stiff ones take their full Newton step), with
    // more diagonal each time, turning the step towards the loads. Should a step tighten slack
    // cables, it is first made again with their stiffness (as if just taut) and the compression
    // they would carry now, so that it lands where they carry.
    auto newton_step = [&](const MatrixXd& Kx, const VectorXd& r, double lm) {
      const VectorXd D = Kx.diagonal().cwiseAbs() + reg;
      VectorXd dq;
      for (double mu = lm;; mu = mu == 0.0 ? 1e-12 : 4.0 * mu) {
        MatrixXd A = Kx;
        A.diagonal() += reg + mu * D;
        dq = A.partialPivLu().solve(r);
        if (!dq.allFinite()) dq = r.cwiseQuotient(reg + mu * D);
        if (step_limit(sys, dq, options) >= 1.0 || mu > 1e8) break;
      }
      return VectorXd(dq * step_limit(sys, dq, options));
    };
    // Progress, where the loads have a potential: the energy drops by a share of what the slope
    // promises (or, close to a balance where the energy is lost in rounding, the unbalance halves).
    // Otherwise: the loads do work along the path taken, or the unbalance drops.
    auto work_along = [&](const std::vector<std::pair<const Config*, VectorXd>>& path) {
      double W = 0.0;
      for (size_t k = 1; k < path.size(); ++k)
        W += 0.5 * (path[k - 1].first->Q + path[k].first->Q).dot(path[k].second);
      return W;
    };
    auto progress = [&](const Config& t, double W, double slope) {
      if (sys.conservative)
        return t.energy <= c.energy - 1e-4 * std::max(slope, 0.0) ||
               t.Q.squaredNorm() <= 0.25 * c.Q.squaredNorm();
      return W > 0.0 || t.Q.squaredNorm() < c.Q.squaredNorm();
    };

    bool accepted = false;
    for (double lm : {0.0, 1e-3, 1e-1, 1e1, 1e3}) {
      std::vector<std::pair<VectorXd, MatrixXd>> steps;  // step and the stiffness it came from
      if (escaping && lm == 0.0) {
        steps.push_back({downhill_step(K, reg, c.Q), K});
        steps.back().first *= step_limit(sys, steps.back().first, options);
      } else {
        VectorXd dq = newton_step(K, rhs, lm);
        MatrixXd Kt = K;
        std::vector<char> marked = compress;
        bool tightened = false;
        for (int round = 0; round < 4; ++round) {
          sys.retract(start, dq, work);
          sys.evaluate(work, trial);
          bool more = false;
          for (size_t i = 0; i < m.cables.size(); ++i)
            if (!marked[i] && trial.cables[i].tension.max_tension > 0.0) marked[i] = more = true;
          if (!more) break;
          VectorXd ht;
          work = start;
          const VectorXd rt = stiffness(sys, work, c, marked, Kt, ht);
          dq = newton_step(Kt, rt, lm);
          tightened = true;
        }
        if (tightened) steps.push_back({dq, Kt});
        steps.push_back({newton_step(K, c.Q, lm), K});
      }

      for (const auto& [dq, Ks] : steps) {
        // A straight step that swings a body on stiff cables stretches them to second order. A few
        // Newton steps within the stiff directions only pull them back before the step is judged.
        std::optional<StiffProjection> correction;
        double alpha = 1.0;
        for (int ls = 0; ls < 30 && !accepted; ++ls, alpha *= 0.5) {
          const VectorXd step = alpha * dq;
          sys.retract(start, step, work);
          sys.evaluate(work, trial);
          if (!trial.Q.allFinite()) continue;
          const double slope = c.Q.dot(step);
          double W = work_along({{&c, VectorXd()}, {&trial, step}});
          accepted = progress(trial, W, slope);
          if (accepted || escaping) continue;
          SolveState at = work;
          for (int corr = 0; corr < 4; ++corr) {
            if (!correction) correction.emplace(Ks, reg);
            VectorXd dc = correction->solve(trial.Q);
            if (!dc.allFinite()) break;
            dc *= step_limit(sys, dc, options);
            sys.retract(at, dc, work);
            sys.evaluate(work, corrected);
            if (!corrected.Q.allFinite() || corrected.Q.squaredNorm() >= trial.Q.squaredNorm())
              break;
            W += work_along({{&trial, VectorXd()}, {&corrected, dc}});
            at = work;
            std::swap(trial, corrected);
            accepted = progress(trial, W, slope);
            if (accepted) break;
          }
          work = at;
        }
        if (accepted) break;
      }
      if (accepted) break;
    }
    if (!accepted) {
      work = start;
      return finish(
          SolveStatus::NotConverged,
          "Statics made no further progress: largest unbalance " + unbalance_text(sys, c, w));
    }
    std::swap(c, trial);
  }
}

SolveResults evaluate_results(const SolveModel& m, const SolveState& state) {
  System sys(m, state);
  Config c;
  sys.evaluate(state, c);
  SolveResults r;
  r.frames.resize(m.frames.size());
  for (size_t f = 0; f < m.frames.size(); ++f) {
    FrameResult& fr = r.frames[f];
    fr.global_position = c.o[f];
    fr.global_rotation = c.R[f];
    fr.connection_force << c.F[f], c.M[f];
    fr.applied_force = fr.connection_force;
  }
  r.points.resize(m.points.size());
  for (size_t p = 0; p < m.points.size(); ++p) r.points[p].global_position = c.point_pos[p];
  auto add = [&](int point, const Vector3d& at, const Vector3d& f, const Vector3d& mom) {
    PointResult& pr = r.points[point];
    pr.applied_force.head<3>() += f;
    pr.applied_force.tail<3>() += (at - pr.global_position).cross(f) + mom;
  };
  for (const SolveForce& fo : m.forces) add(fo.point, c.point_pos[fo.point], fo.force, fo.moment);
  for (const CableWork& w : c.cables)
    for (const Load& l : w.loads) add(l.point, l.at, l.force, Vector3d::Zero());
  for (PointResult& pr : r.points) pr.force = pr.applied_force.head<3>().norm();
  r.cables.resize(m.cables.size());
  for (size_t i = 0; i < m.cables.size(); ++i) {
    CableResult& cr = r.cables[i];
    const CableWork& w = c.cables[i];
    cr.tension = w.tension.max_tension;
    cr.stretch = w.geometry.stretch;
    cr.span_tensions = w.tension.span_tensions;
    cr.friction_forces = w.tension.friction_forces;
    cr.calculated_friction_factor = w.tension.calculated_friction_factor;
    cr.geometry = w.geometry;
  }
  return r;
}

Unbalance max_unbalance(const SolveModel& m, const SolveState& state) {
  System sys(m, state);
  Config c;
  sys.evaluate(state, c);
  Unbalance u;
  for (int j = 0; j < sys.n(); ++j)
    if (std::abs(c.Q[j]) > u.value) {
      u.value = std::abs(c.Q[j]);
      u.dof = sys.dofs[j].name;
    }
  return u;
}

bool in_equilibrium(const SolveModel& m, const SolveState& state, double tolerance) {
  System sys(m, state);
  Config c;
  sys.evaluate(state, c);
  double ratio;
  worst_dof(c, tolerance, &ratio);
  return sys.n() == 0 || ratio <= 1.0;
}

}  // namespace velm::solver
