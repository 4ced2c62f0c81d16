#include "velm/solver/internal/statics_system.h"

#include <algorithm>
#include <optional>

#include "velm/core/errors.h"
#include "velm/solver/internal/rotation.h"

namespace velm::solver::internal {

namespace {

// The geometry of a cable's route at the present positions, without drawing points worth the name.
CableGeometry route_geometry(const CableRoute& route) {
  return compute_cable_geometry(route, 1);
}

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
  double delta = (*pin_circle * 360.0 - phi_arrive) * (reversed ? -1.0 : 1.0);
  delta = std::fmod(delta, 360.0);
  if (delta < 0.0) delta += 360.0;
  if (delta <= wrap_deg) return delta / wrap_deg;
  return (delta - wrap_deg) < (360.0 - delta) ? 1.0 : 0.0;
}

}  // namespace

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

  frame_points.assign(nf, {});
  for (size_t i = 0; i < m.points.size(); ++i)
    if (m.points[i].frame != kWorld) frame_points[m.points[i].frame].push_back(static_cast<int>(i));
  point_circles.assign(m.points.size(), {});
  for (size_t k = 0; k < m.circles.size(); ++k)
    point_circles[m.circles[k].point].push_back(static_cast<int>(k));
  step_count = static_cast<size_t>(off);

  // Which frames an unknown moves (its own and those below it, parents first) and which cables:
  // those with a pass on one of them.
  std::vector<char> in_subtree(nf);
  for (const Dof& d : dofs) {
    std::fill(in_subtree.begin(), in_subtree.end(), 0);
    for (int f : order) {
      const int p = m.frames[f].parent;
      in_subtree[f] = (f == d.frame) || (p != kWorld && in_subtree[p]);
    }
    std::vector<int> moved;
    for (int f : order)
      if (in_subtree[f]) moved.push_back(f);
    dof_frames.push_back(std::move(moved));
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
    const Vector3d w = left_jacobian(r) * dq.segment<3>(j + 3);
    const Matrix3d E = rotation_from_rotvec(w);
    to.position[f] = E * p + left_jacobian(w) * (dp - w.cross(p));
    to.rotation[f] = rotvec_from_rotation(E * rotation_from_rotvec(r)) / kDeg;
  }
}

// Each frame in its parent: position, rotation vector, then its joint steps in order.
void System::place_frame(int f, const SolveState& s, Config& c) const {
  const SolveFrame& fr = m.frames[f];
  const int p = fr.parent;
  const Matrix3d Rp = p == kWorld ? Matrix3d::Identity() : c.R[p];
  const Vector3d op = p == kWorld ? Vector3d::Zero() : c.o[p];
  c.R_parent[f] = Rp;
  if (!fr.fixed[3] || !fr.fixed[4] || !fr.fixed[5])
    c.J[f] = Rp * left_jacobian(s.rotation[f] * kDeg);
  c.o_pre[f] = op + Rp * s.position[f];
  c.R_pre[f] = Rp * rotation_from_rotvec(s.rotation[f] * kDeg);
  Matrix3d R = c.R_pre[f];
  Vector3d o = c.o_pre[f];
  for (size_t k = 0; k < fr.steps.size(); ++k) {
    c.R_step[step_offset[f] + k] = R;
    c.o_step[step_offset[f] + k] = o;
    const double v = s.steps[f][k];
    if (fr.steps[k].kind == JointStep::Kind::Turn)
      R = R * axis_rotation(fr.steps[k].axis, v * kDeg);
    else
      o += R.col(fr.steps[k].axis) * v;
  }
  c.R[f] = R;
  c.o[f] = o;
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

void System::kinematics(const SolveState& s, Config& c, const Config* base, int dof) const {
  if (base) {
    // Only the frames below the moved unknown move, with their points and circles.
    c.R = base->R, c.R_parent = base->R_parent, c.J = base->J, c.R_pre = base->R_pre;
    c.R_step = base->R_step, c.o = base->o, c.o_pre = base->o_pre, c.o_step = base->o_step;
    c.point_pos = base->point_pos, c.circle_centre = base->circle_centre;
    c.circle_axis = base->circle_axis, c.circle_ref = base->circle_ref;
    for (int f : dof_frames[dof]) {
      place_frame(f, s, c);
      for (int i : frame_points[f]) place_point(i, c);
    }
    return;
  }
  const size_t nf = m.frames.size();
  c.R.resize(nf);
  c.R_parent.resize(nf);
  c.J.resize(nf);
  c.R_pre.resize(nf);
  c.o.resize(nf);
  c.o_pre.resize(nf);
  c.R_step.resize(step_count);
  c.o_step.resize(step_count);
  c.point_pos.resize(m.points.size());
  c.circle_centre.resize(m.circles.size());
  c.circle_axis.resize(m.circles.size());
  c.circle_ref.resize(m.circles.size());
  for (int f : order) place_frame(f, s, c);
  for (size_t i = 0; i < m.points.size(); ++i) place_point(static_cast<int>(i), c);
}

void System::work_cable(int i, const Config& c, CableWork& w, bool compress, double length) const {
  const SolveCable& cab = m.cables[i];
  const int np = static_cast<int>(cab.passes.size());

  // The route at the present positions, and its geometry.
  CableRoute route;
  route.is_loop = cab.is_loop;
  route.length = std::isnan(length) ? cab.length : length;
  route.diameter = cab.diameter;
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
  w.leaves_plane = false;
  auto out_of_plane = [&](int pass, const Vector3d& dir) {
    const SolvePass& p = cab.passes[pass];
    return p.kind == SolvePass::Kind::Circle &&
           std::abs(dir.dot(c.circle_axis[p.index])) > kFleetSineWithPotential;
  };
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
      w.leaves_plane = w.leaves_plane || out_of_plane(k, d / L) || out_of_plane(k + 1, d / L);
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

void System::evaluate(const SolveState& s, Config& c, const Config* base, int dof,
                      const Law* law) const {
  kinematics(s, c, base, dof);
  const size_t nc = m.cables.size();
  c.cables.resize(nc);
  std::vector<char> own(nc, base == nullptr);
  if (base)
    for (int i : dof_cables[dof]) own[i] = 1;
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
  c.leaves_plane = false;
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
    c.leaves_plane = c.leaves_plane || cw.leaves_plane;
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
      dir = c.J[f].col(d.slot - 3);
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

}  // namespace velm::solver::internal
