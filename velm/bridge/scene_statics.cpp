#include "velm/bridge/scene_statics.h"

#include <cmath>
#include <unordered_map>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/visual.h"
#include "velm/solver/statics.h"

namespace velm::solver {

namespace {

template <class T>
std::unordered_map<const Node*, int> index_of(const std::vector<std::shared_ptr<T>>& nodes) {
  std::unordered_map<const Node*, int> out;
  for (size_t i = 0; i < nodes.size(); ++i) out[nodes[i].get()] = static_cast<int>(i);
  return out;
}

// The scene's structure, made again only when its nodes changed since the last.
const SceneStructure& structure_of(const Scene& scene) {
  if (scene.solve_structure && scene.solve_structure->revision == scene.membership_revision())
    return *scene.solve_structure;
  auto st = std::make_shared<SceneStructure>();
  st->revision = scene.membership_revision();
  st->frames = scene.nodes_of_type<Frame>();
  st->points = scene.nodes_of_type<Point>();
  st->circles = scene.nodes_of_type<Circle>();
  st->cables = scene.nodes_of_type<Cable>();
  st->contacts = scene.nodes_of_type<GeometricContact>();
  st->forces = scene.nodes_of_type<Force>();
  st->frame_index = index_of(st->frames);
  st->point_index = index_of(st->points);
  st->circle_index = index_of(st->circles);
  scene.solve_structure = std::move(st);
  return *scene.solve_structure;
}

int frame_index(const std::unordered_map<const Node*, int>& frames, const NodePtr& node) {
  if (!node) return kWorld;
  const auto it = frames.find(node.get());
  if (it == frames.end())
    throw ValueError("Node " + repr_str(node->name()) + " is not a frame the solver knows");
  return it->second;
}

}  // namespace

CompiledScene compile_scene(const Scene& scene) {
  CompiledScene cs;
  SolveModel& m = cs.model;
  m.g = scene.g();
  const SceneStructure& st = structure_of(scene);
  cs.frames = st.frames;
  cs.points = st.points;
  cs.circles = st.circles;
  cs.cables = st.cables;
  const auto& frames = st.frame_index;
  const auto& points = st.point_index;
  const auto& circles = st.circle_index;

  // Frames and bodies as they stand: position and rotation vector in their parent, fixities, mass.
  m.frames.resize(cs.frames.size());
  for (size_t i = 0; i < cs.frames.size(); ++i) {
    const Frame& f = *cs.frames[i];
    SolveFrame& sf = m.frames[i];
    sf.name = f.name();
    sf.parent = frame_index(frames, f.parent());
    sf.position = f.position();
    sf.rotation = f.rotation();
    sf.fixed = f.fixed();
    if (const auto* body = dynamic_cast<const RigidBody*>(&f)) {
      sf.mass = body->mass();
      sf.cog = body->cog();
    }
  }

  // A contact's own two frames: turned about the parent circle's axis by rotation_on_parent; then,
  // at the child circle's centre, the swivel, the quarter turn of crossing circles and the child's
  // rotation. Their angles are the unknowns, not the frames' rotation vectors.
  for (const auto& contact : st.contacts) {
    const GeometricContact& c = *contact;
    CompiledScene::Contact entry{contact, frame_index(frames, c._pin_hole_connection()),
                                 frame_index(frames, c._axis_on_child())};
    const double rp = c.parent_circle()->radius(), rc = c.child()->radius();
    SolveFrame& hole = m.frames[entry.pin_hole];
    hole.name = c.name();
    hole.position.setZero();
    hole.rotation.setZero();
    hole.fixed = all_fixed();
    hole.steps = {{JointStep::Kind::Turn, 1, c.rotation_on_parent(), !c.fixed_to_parent(),
                   "rotation_on_parent"}};
    SolveFrame& on_child = m.frames[entry.axis_on_child];
    on_child.name = c.name();
    on_child.position.setZero();
    on_child.rotation.setZero();
    on_child.fixed = all_fixed();
    on_child.steps = {
        {JointStep::Kind::Shift, 0, c.inside() ? std::abs(rp - rc) : -(rp + rc), false, ""},
        {JointStep::Kind::Turn, 0, c.swivel(), !c.swivel_fixed(), "swivel"},
        {JointStep::Kind::Turn, 0, c.inside() ? 0.0 : 90.0, false, ""},
        {JointStep::Kind::Turn, 1, c.child_rotation(), !c.child_fixed(), "child_rotation"}};
    cs.contacts.push_back(std::move(entry));
  }

  m.points.reserve(cs.points.size());
  m.circles.reserve(cs.circles.size());
  m.forces.reserve(st.forces.size());
  m.cables.reserve(cs.cables.size());
  for (const auto& p : cs.points)
    m.points.push_back({frame_index(frames, p->parent()), p->position()});
  for (const auto& c : cs.circles)
    m.circles.push_back({points.at(c->point().get()), c->axis(), c->radius()});
  for (const auto& f : st.forces)
    m.forces.push_back({points.at(f->parent().get()), f->force(), Eigen::Vector3d::Zero()});

  // Cables: their passes over points and circles, and their friction.
  for (const auto& cable : cs.cables) {
    const Cable& c = *cable;
    SolveCable sc;
    sc.name = c.name();
    sc.is_loop = c._isloop();
    sc.length = c.length();
    sc.EA = c.EA();
    sc.mass_per_length = c.mass_per_length();
    sc.diameter = c.diameter();
    const std::vector<NodePtr> connections = c.connections();
    const std::vector<bool> reversed = c.reversed();
    const std::vector<double> offsets = c.offsets();
    const std::vector<double> windings = c.max_winding_angles();
    sc.passes.reserve(connections.size());
    for (size_t k = 0; k < connections.size(); ++k) {
      SolvePass pass;
      if (const auto it = points.find(connections[k].get()); it != points.end()) {
        pass = SolvePass::over_point(it->second);
      } else {
        pass = SolvePass::over_circle(circles.at(connections[k].get()), reversed.at(k));
        pass.offset = offsets.at(k);
      }
      pass.max_winding_angle = windings.at(k);
      sc.passes.push_back(pass);
    }
    const std::vector<FrictionType> types = c.friction_type();
    const OptionalReals factors = c.friction_force_factor();
    const OptionalReals at_cable = c.pin_position_cable();
    const OptionalReals at_circle = c.pin_position_circle();
    for (size_t k = 0; k < types.size(); ++k) {
      // A loop starts at its first connection: a pin there without a position sits at 0.
      std::optional<double> along = at_cable.at(k);
      if (sc.is_loop && k == 0 && types[k] == FrictionType::Pinned && !along) along = 0.0;
      sc.friction.push_back({types[k], factors.at(k).value_or(0.0), along, at_circle.at(k)});
    }
    m.cables.push_back(std::move(sc));
  }
  return cs;
}

namespace {

// The most cables of a rig whose results' storage a thread keeps (as many as the solver keeps the
// evaluations of): up to a few megabytes.
constexpr size_t kKeptResultsCables = 1024;

// Writes the solved state and its results to the nodes: positions through the host's own path, the
// contacts' angles (which place their frames and bodies), then every result.
void write_back(const CompiledScene& cs, const SolveState& state) {
  // The results' storage is kept on the thread for the next solve, but that of a large rig.
  thread_local SolveResults r;
  evaluate_results(cs.model, state, r);
  std::vector<char> contact_frame(cs.frames.size(), 0);
  for (const auto& c : cs.contacts) {
    contact_frame[c.pin_hole] = contact_frame[c.axis_on_child] = 1;
    c.node->core_set_angles(state.steps[c.pin_hole][0], state.steps[c.axis_on_child][1],
                            state.steps[c.axis_on_child][3]);
  }
  for (size_t i = 0; i < cs.frames.size(); ++i) {
    Frame& f = *cs.frames[i];
    if (!contact_frame[i] && f.fixed() != kAllFixed) {
      f.core_set_position(state.position[i]);
      f.core_set_rotation(state.rotation[i]);
    }
    f.results.connection_force = r.frames[i].connection_force;
    if (auto* body = dynamic_cast<RigidBody*>(&f))
      body->body_results.applied_force = r.frames[i].applied_force;
  }
  for (size_t i = 0; i < cs.points.size(); ++i)
    cs.points[i]->results.applied_force = r.points[i].applied_force;
  for (size_t i = 0; i < cs.cables.size(); ++i) {
    Cable::Results& cr = cs.cables[i]->results;
    cr.tension = r.cables[i].tension;
    cr.span_tensions = r.cables[i].span_tensions;
    cr.friction_forces = r.cables[i].friction_forces;
    cr.calculated_friction_factor = r.cables[i].calculated_friction_factor;
  }
  if (cs.cables.size() > kKeptResultsCables) r = SolveResults{};
}

}  // namespace

bool solve_scene(Scene& scene, const Scene::StopFunc& stop, const Scene::FeedbackFunc& feedback) {
  const CompiledScene cs = compile_scene(scene);
  SolveState state = initial_state(cs.model);
  SolveOptions options;
  options.tolerance = kStaticsTolerance;
  options.softened_start = scene.softened_start;
  SolveControl control;
  control.do_terminate = stop;
  control.starting_stiffness = scene.starting_stiffness;
  control.feedback = [&](const std::string& text) {
    scene.solve_activity_desc = text;
    if (feedback) feedback(text);
  };
  const SolveOutcome out = solve(cs.model, state, options, control);
  scene.solve_activity_desc = out.message;
  if (out.status != SolveStatus::Converged) {
    log_info("velm.solver", out.message);
    return false;
  }
  write_back(cs, state);
  return true;
}

std::shared_ptr<const StartingStiffness> stiffness_of_scene(const Scene& scene) {
  const CompiledScene cs = compile_scene(scene);
  return std::make_shared<const StartingStiffness>(stiffness_at(cs.model, initial_state(cs.model)));
}

bool scene_in_equilibrium(const Scene& scene) {
  const CompiledScene cs = compile_scene(scene);
  return in_equilibrium(cs.model, initial_state(cs.model), kStaticsTolerance);
}

void install_scene_statics() {
  static constexpr SceneStatics kStatics{&solve_scene, &scene_in_equilibrium};
  set_scene_statics(&kStatics);
}

}  // namespace velm::solver
