#include "velm/bridge/scene_statics.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/visual.h"
#include "velm/solver/cable_tension.h"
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
const std::shared_ptr<const SceneStructure>& structure_of(const Scene& scene) {
  if (scene.solve_structure && scene.solve_structure->revision == scene.membership_revision())
    return scene.solve_structure;
  auto st = std::make_shared<SceneStructure>();
  st->revision = scene.membership_revision();
  st->frames = scene.nodes_of_type<Frame>();
  for (const auto& f : st->frames) st->bodies.push_back(dynamic_cast<RigidBody*>(f.get()));
  st->points = scene.nodes_of_type<Point>();
  st->circles = scene.nodes_of_type<Circle>();
  st->cables = scene.nodes_of_type<Cable>();
  st->contacts = scene.nodes_of_type<GeometricContact>();
  st->forces = scene.nodes_of_type<Force>();
  st->frame_index = index_of(st->frames);
  st->point_index = index_of(st->points);
  st->circle_index = index_of(st->circles);
  scene.solve_structure = std::move(st);
  return scene.solve_structure;
}

int frame_index(const std::unordered_map<const Node*, int>& frames, const NodePtr& node) {
  if (!node) return kWorld;
  const auto it = frames.find(node.get());
  if (it == frames.end())
    throw ValueError("Node " + repr_str(node->name()) + " is not a frame the solver knows");
  return it->second;
}

// Whether pins divide a cable into parts, each of the length their places give: a loop's at two
// or more (its one pin holds it whole), an open cable's at one or more. Such pins must leave each
// part some length.
bool pins_divide(const SolveCable& c) {
  const auto pins = std::count_if(c.friction.begin(), c.friction.end(), [](const SolveFriction& f) {
    return f.type == FrictionType::Pinned;
  });
  return pins > (c.is_loop ? 1 : 0);
}

// The node whose friction a cable's is: a sling's or grommet's (the cable's manager), else the
// cable's own.
Node& friction_owner(Cable& cable) {
  return cable.manager() ? *cable.manager() : static_cast<Node&>(cable);
}

// Its pin positions along the rope, as that node holds them.
std::string pin_positions_text(Cable& cable) {
  Node& node = friction_owner(cable);
  return node.class_name() + " " + repr_str(node.name()) + " (pin_position_cable " +
         repr(get_property(node, "pin_position_cable")) + ")";
}

// Refuses pin positions along a cable that leave its chains no lengths, in the words of the node
// they were set on, with the connections of the two pins and the positions as that node holds
// them.
[[noreturn]] void refuse_pin_positions(Cable& cable, bool is_loop,
                                       const PinPositionProblem& problem) {
  Node& node = friction_owner(cable);
  const std::vector<NodePtr> connections = cable.connections();
  // A friction point's connection: a loop's first friction point is at its first connection, an
  // open cable's at its second.
  const auto at = [&](int point) {
    const size_t pass = static_cast<size_t>(is_loop ? point : point + 1);
    return pass < connections.size() ? repr_str(connections[pass]->name()) : std::string("?");
  };
  std::string where;
  if (problem.first >= 0 && problem.first == problem.second)
    where = " needs a place along the rope for its pin at " + at(problem.first);
  else if (problem.first >= 0 || problem.second >= 0)
    where = " has no length of rope between its pin at " +
            (problem.first >= 0 ? at(problem.first) + " and " : std::string("its start and ")) +
            (problem.second >= 0 ? "its pin at " + at(problem.second) : std::string("its end"));
  else
    where = " has its pins along the rope out of the order of its connections";
  throw ValueError(problem.text + ": " + node.class_name() + " " + repr_str(node.name()) + where +
                   " (pin_position_cable " + repr(get_property(node, "pin_position_cable")) +
                   "). Give each Pinned connection its own place along the rope, in the order of "
                   "the connections");
}

}  // namespace

CompiledScene compile_scene(const Scene& scene) {
  CompiledScene cs;
  compile_scene(scene, cs);
  return cs;
}

void compile_scene(const Scene& scene, CompiledScene& cs) {
  // Every entry of the model is written anew below, each list sized first: a kept model's storage
  // (names, joint steps, passes, friction) is reused, never read.
  SolveModel& m = cs.model;
  m.g = scene.g();
  cs.structure = structure_of(scene);
  const SceneStructure& st = *cs.structure;
  const auto& frames = st.frame_index;
  const auto& points = st.point_index;
  const auto& circles = st.circle_index;

  // Frames and bodies as they stand: position and rotation vector in their parent, fixities, mass.
  m.frames.resize(st.frames.size());
  for (size_t i = 0; i < st.frames.size(); ++i) {
    const Frame& f = *st.frames[i];
    SolveFrame& sf = m.frames[i];
    sf.name = f.name();
    sf.parent = frame_index(frames, f.parent());
    sf.position = f.position();
    sf.rotation = f.rotation();
    sf.fixed = f.fixed();
    sf.steps.clear();
    if (const RigidBody* body = st.bodies[i]) {
      sf.mass = body->mass();
      sf.cog = body->cog();
    } else {
      sf.mass = 0.0;
      sf.cog.setZero();
    }
  }

  // A contact's own two frames: turned about the parent circle's axis by rotation_on_parent; then,
  // at the child circle's centre, the swivel, the quarter turn of crossing circles and the child's
  // rotation. Their angles are the unknowns, not the frames' rotation vectors.
  cs.contacts.clear();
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

  m.points.resize(st.points.size());
  for (size_t i = 0; i < st.points.size(); ++i)
    m.points[i] = {frame_index(frames, st.points[i]->parent()), st.points[i]->position()};
  m.circles.resize(st.circles.size());
  for (size_t i = 0; i < st.circles.size(); ++i) {
    const Circle& c = *st.circles[i];
    m.circles[i] = {points.at(c.parent().get()), c.axis(), c.radius()};
  }
  m.forces.resize(st.forces.size());
  for (size_t i = 0; i < st.forces.size(); ++i) {
    const Force& f = *st.forces[i];
    m.forces[i] = {points.at(f.parent().get()), f.force(), Eigen::Vector3d::Zero()};
  }

  // Cables: their passes over points and circles, and their friction.
  m.cables.resize(st.cables.size());
  for (size_t i = 0; i < st.cables.size(); ++i) {
    const Cable& c = *st.cables[i];
    SolveCable& sc = m.cables[i];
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
    sc.passes.clear();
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
    sc.friction.clear();
    for (size_t k = 0; k < types.size(); ++k) {
      // A loop starts at its first connection: a pin there without a position sits at 0.
      std::optional<double> along = at_cable.at(k);
      if (sc.is_loop && k == 0 && types[k] == FrictionType::Pinned && !along) along = 0.0;
      sc.friction.push_back({types[k], factors.at(k).value_or(0.0), along, at_circle.at(k)});
    }
    if (pins_divide(sc))
      if (const std::optional<PinPositionProblem> problem =
              pin_position_problem(sc.is_loop, sc.friction))
        refuse_pin_positions(*st.cables[i], sc.is_loop, *problem);
  }
}

namespace {

// The most cables of a rig whose results' storage a thread keeps (as many as the solver keeps the
// evaluations of): up to a few megabytes.
constexpr size_t kKeptResultsCables = 1024;

// The compiled scene a thread keeps from one solve to the next, so that compiling a scene again
// (every load case of a run) writes into the lists of the last in place of new ones. It holds no
// node between solves, and only a rig of up to kKeptResultsCables cables is kept.
class KeptCompiledScene {
 public:
  // (an empty one where a solve on this thread holds the kept one: one that solves within its
  // feedback)
  static CompiledScene take() { return std::move(kept()); }
  static void give(CompiledScene&& cs) {
    cs.structure.reset();
    cs.contacts.clear();
    if (cs.model.cables.size() <= kKeptResultsCables) kept() = std::move(cs);
  }

 private:
  static CompiledScene& kept() {
    thread_local CompiledScene cs;
    return cs;
  }
};

// A scene compiled into its thread's kept storage, given back when it goes.
struct Compiled {
  explicit Compiled(const Scene& scene) : cs(KeptCompiledScene::take()) {
    compile_scene(scene, cs);
  }
  ~Compiled() { KeptCompiledScene::give(std::move(cs)); }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  CompiledScene cs;
};

// The model frame that pass `p` lies on (kWorld for one in the world).
int frame_of_pass(const SolveModel& m, const SolvePass& p) {
  const int point = p.kind == SolvePass::Kind::Point ? p.index : m.circles.at(p.index).point;
  return m.points.at(point).frame;
}

// Whether the solve moves frame `f` in its parent: a free degree of freedom or joint step.
bool moves(const SolveFrame& f) {
  return std::find(f.fixed.begin(), f.fixed.end(), false) != f.fixed.end() ||
         std::any_of(f.steps.begin(), f.steps.end(), [](const JointStep& s) { return s.free; });
}

// The outermost frame from `frame` up to the world that the solve moves, which carries `frame`
// with it: the body a pass on `frame` goes with. kWorld where nothing above it moves.
int moving_body(const SolveModel& m, int frame) {
  int body = kWorld;
  for (int f = frame; f != kWorld; f = m.frames.at(f).parent)
    if (moves(m.frames[f])) body = f;
  return body;
}

bool carried_by(const SolveModel& m, int frame, int body) {
  for (int f = frame; f != kWorld; f = m.frames.at(f).parent)
    if (f == body) return true;
  return false;
}

// What to change where the solve took a connection of cable `c` out of what the cable geometry
// measures (too far away, or to a position that is not finite): the body it is on, and whether
// anything holds that body (a cable from it to what does not move with it; a geometric contact
// makes it part of what it sits on). None for a connection that no solve moves, or another
// reason: what the reason says holds.
std::optional<std::string> moved_away_advice(const SolveModel& m, size_t c,
                                             const RouteRefused& refused) {
  using Reason = RouteRefused::Reason;
  if (refused.reason != Reason::TooFarAway && refused.reason != Reason::PositionNotFinite)
    return std::nullopt;
  const std::vector<SolvePass>& passes = m.cables.at(c).passes;
  if (!refused.connection || *refused.connection >= passes.size()) return std::nullopt;
  const int body = moving_body(m, frame_of_pass(m, passes[*refused.connection]));
  if (body == kWorld) return std::nullopt;
  const bool held = std::any_of(m.cables.begin(), m.cables.end(), [&](const SolveCable& cable) {
    bool on = false, off = false;
    for (const SolvePass& p : cable.passes)
      (carried_by(m, frame_of_pass(m, p), body) ? on : off) = true;
    return on && off;
  });
  const std::string name = repr_str(m.frames[body].name);
  if (!held)
    return ", where the solve moved it: " + name +
           ", the body it is on, has nothing holding it up (no cable or contact joins it to "
           "anything that does not move with it): hang it from something, or fix it";
  return ", where the solve moved it looking for a balance of " + name +
         ", the body it is on: check what holds it (a slack or too long cable, a direction that "
         "nothing resists), or place it nearer where it hangs";
}

// Runs `work` on the compiled scene. A route that the cable geometry refuses there, at the places
// the solve tried, is said of the scene's cable and connection, and of the body that the solve
// moved away where that is why.
template <class Work>
auto naming_refused_routes(const CompiledScene& cs, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const RouteRefused& refused) {
    if (!refused.cable || *refused.cable >= cs.structure->cables.size()) throw;
    const Cable& cable = *cs.structure->cables[*refused.cable];
    throw ValueError(route_refused_text(cable.name(), cable.connections(), refused,
                                        moved_away_advice(cs.model, *refused.cable, refused)));
  }
}

// After a solve that found no balance: the ropes whose pins divide them, each in the words of its
// node, and what to check of them; nothing where none is.
std::string held_ropes_text(const CompiledScene& cs) {
  std::string held;
  for (size_t i = 0; i < cs.model.cables.size(); ++i) {
    if (pins_divide(cs.model.cables[i]))
      held += (held.empty() ? "" : ", ") + pin_positions_text(*cs.structure->cables[i]);
  }
  if (held.empty()) return "";
  return ". Held at pins: " + held +
         ". The rope between two pins keeps the length their places along it give, however the "
         "connections move: places that do not fit the way round the connections pull the load "
         "hard or leave it hanging slack. Check them against where the rope runs (a grommet's "
         "places where it hangs sliding: get_zero_friction_sticky_data_from_current_geometry())";
}

// Writes the solved state and its results to the nodes: positions through the host's own path, the
// contacts' angles (which place their frames and bodies), then every result.
void write_back(const CompiledScene& cs, const SolveState& state) {
  // The results' storage is kept on the thread for the next solve, but that of a large rig.
  thread_local SolveResults r;
  evaluate_results(cs.model, state, r);
  const SceneStructure& st = *cs.structure;
  std::vector<char> contact_frame(st.frames.size(), 0);
  for (const auto& c : cs.contacts) {
    contact_frame[c.pin_hole] = contact_frame[c.axis_on_child] = 1;
    c.node->core_set_angles(state.steps[c.pin_hole][0], state.steps[c.axis_on_child][1],
                            state.steps[c.axis_on_child][3]);
  }
  for (size_t i = 0; i < st.frames.size(); ++i) {
    Frame& f = *st.frames[i];
    if (!contact_frame[i] && f.fixed() != kAllFixed) {
      f.core_set_position(state.position[i]);
      f.core_set_rotation(state.rotation[i]);
    }
    f.results.connection_force = r.frames[i].connection_force;
    if (RigidBody* body = st.bodies[i])
      body->body_results.applied_force = r.frames[i].applied_force;
  }
  for (size_t i = 0; i < st.points.size(); ++i)
    st.points[i]->results.applied_force = r.points[i].applied_force;
  for (size_t i = 0; i < st.cables.size(); ++i) {
    Cable::Results& cr = st.cables[i]->results;
    cr.tension = r.cables[i].tension;
    cr.span_tensions = r.cables[i].span_tensions;
    cr.friction_forces = r.cables[i].friction_forces;
    cr.calculated_friction_factor = r.cables[i].calculated_friction_factor;
  }
  if (st.cables.size() > kKeptResultsCables) r = SolveResults{};
}

}  // namespace

bool solve_scene(Scene& scene, const Scene::StopFunc& stop, const Scene::FeedbackFunc& feedback) {
  const Compiled compiled(scene);
  const CompiledScene& cs = compiled.cs;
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
  const SolveOutcome out =
      naming_refused_routes(cs, [&] { return solve(cs.model, state, options, control); });
  scene.solve_activity_desc = out.message;
  if (out.status == SolveStatus::NotConverged) scene.solve_activity_desc += held_ropes_text(cs);
  if (out.status != SolveStatus::Converged) {
    log_info(kSolverLogger, out.message);
    return false;
  }
  naming_refused_routes(cs, [&] { write_back(cs, state); });
  return true;
}

std::shared_ptr<const StartingStiffness> stiffness_of_scene(const Scene& scene) {
  const Compiled compiled(scene);
  return std::make_shared<const StartingStiffness>(naming_refused_routes(compiled.cs, [&] {
    return stiffness_at(compiled.cs.model, initial_state(compiled.cs.model));
  }));
}

bool scene_in_equilibrium(const Scene& scene) {
  const Compiled compiled(scene);
  return naming_refused_routes(compiled.cs, [&] {
    return in_equilibrium(compiled.cs.model, initial_state(compiled.cs.model), kStaticsTolerance);
  });
}

void install_scene_statics() {
  static constexpr SceneStatics kStatics{&solve_scene, &scene_in_equilibrium};
  set_scene_statics(&kStatics);
}

}  // namespace velm::solver
