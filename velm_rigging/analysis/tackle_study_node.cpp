#include "velm_rigging/analysis/tackle_study_node.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/solver/scalar_search.h"
#include "velm_rigging/analysis/internal/callables.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/records/gear_specs.h"
#include "velm_rigging/records/rope_loop_analysis_data.h"
#include "velm_rigging/records/script_text.h"

namespace velm_rigging {

namespace {

// The second start value of the secant search, above the present wire length [m].
constexpr double kSecondTrial = 0.01;

std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::shared_ptr<TackleStudy> TackleStudy::create(velm::Scene& scene, const std::string& name) {
  return scene.construct<TackleStudy>(name);
}

// --- attributes

std::shared_ptr<Hoist> TackleStudy::hoist1() const {
  check_alive();
  return std::dynamic_pointer_cast<Hoist>(hoist1_.get());
}

void TackleStudy::set_hoist1(const std::shared_ptr<Hoist>& hoist) {
  check_assignable(hoist);
  hoist1_.node = hoist;
}

velm::NodePtr TackleStudy::lifted_object_tilt_node() const {
  check_alive();
  return lifted_object_tilt_node_.get();
}

void TackleStudy::set_lifted_object_tilt_node(const velm::NodePtr& node) {
  check_assignable(node);
  lifted_object_tilt_node_.node = node;
}

void TackleStudy::check_assignable(const velm::NodePtr& node) const {
  check_alive();
  if (!node) return;
  node->check_alive();
  if (&node->scene() != &scene())
    throw velm::ValueError(node->repr() + " belongs to another scene than " +
                           velm::repr_str(name()));
}

void TackleStudy::check_references() const {
  check_alive();
  std::string lost;
  const auto note = [&](const char* attribute, const Reference& r) {
    if (!r.lost()) return;
    lost +=
        (lost.empty() ? "" : ", ") + std::string(attribute) + " " + velm::repr_str(r.node->name());
  };
  note("hoist1", hoist1_);
  note("lifted_object_tilt_node", lifted_object_tilt_node_);
  if (!lost.empty())
    throw velm::ValueError("The rigging-analysis node " + velm::repr_str(name()) +
                           " refers to deleted nodes: " + lost +
                           ". Assign them again or set them to None");
}

// --- tilt and levelling

double TackleStudy::dual_crane_tilt_deg() const {
  const velm::NodePtr node = lifted_object_tilt_node();
  if (!node)
    throw velm::ValueError("Lifted object needs to be assigned in order to measure the tilt");
  const double tx = velm::get_property(*node, "heel").as_real();
  const double ty = velm::get_property(*node, "trim").as_real();
  if (tilt_is_about_one_axis()) return ascii_upper(*dual_crane_tilt_axis) == "Y" ? ty : tx;
  // Squares, not their root: never negative, and what the minimiser works on [deg²].
  return tx * tx + ty * ty;
}

bool TackleStudy::tilt_is_about_one_axis() const {
  if (!dual_crane_tilt_axis) return false;
  const std::string axis = ascii_upper(*dual_crane_tilt_axis);
  return axis == "X" || axis == "Y";
}

double TackleStudy::dual_crane_tilt_angle_deg() const {
  const double measure = dual_crane_tilt_deg();
  return tilt_is_about_one_axis() ? measure : std::sqrt(measure);
}

void TackleStudy::level_hoist_1(velm_reporting::FeedbackFunc feedback_fun,
                                velm_reporting::TerminateFunc terminate_fun) {
  // Named variables, not a structured binding: the trial below captures them, which not every
  // supported compiler allows for bindings.
  const auto funcs = velm_reporting::get_or_make_feedback_and_terminate_funcs(
      std::move(feedback_fun), std::move(terminate_fun));
  const velm_reporting::FeedbackFunc& feedback = funcs.first;
  const velm_reporting::TerminateFunc& terminate = funcs.second;
  check_references();
  if (!lifted_object_tilt_node())
    throw velm::ValueError("Lifted object needs to be assigned in order to level");
  const std::shared_ptr<Hoist> hoist = hoist1();
  if (!hoist) throw velm::ValueError("Hoist #1 needs to be assigned in order to level");

  // One trial: the wire length, a solve, the tilt it gives. The trial nearest to level is kept.
  velm::Scene& s = scene();
  // The search ends early at a trial length that no wire can have, or at a trial whose solve
  // found no balance: its tilt would be that of wherever the solver stopped.
  struct EndAtNearest {};
  double nearest_x = hoist->wire_length();
  double nearest = std::numeric_limits<double>::infinity();
  std::shared_ptr<velm::SceneState> nearest_state;  // its balance, to solve it again from
  const auto evaluate = [&](double x) {
    if (!(std::isfinite(x) && x > 0)) throw EndAtNearest{};
    const std::string trial = "setting hoist-length to " + velm::repr_real(x);
    feedback(trial + " and solving");
    hoist->set_wire_length(x);
    const velm::SecondTriesSwitch first_attempts(s, false);
    const bool balanced = s._solve_statics_with_optional_control(terminate);
    // The user reads the tilt in degrees, whichever measure the search works on.
    if (balanced || terminate())
      feedback(trial + " --> tilt = " + velm::repr_real(dual_crane_tilt_angle_deg()));
    if (terminate()) throw velm::ValueError("Terminated by user");
    if (!balanced) throw EndAtNearest{};
    const double measure = dual_crane_tilt_deg();
    if (std::abs(measure) < nearest) {
      nearest = std::abs(measure);
      nearest_x = x;
      nearest_state = s.state();
    }
    return measure;
  };

  // What the levelling leaves is the state of its last trial, not the search's answer. A search
  // that finds no level (a tilt measure without a zero) would go on to a wire of no length, and
  // one may meet a trial without balance: it stops there, and its last trial is the one nearest to
  // level it made. Where that one finds no balance either, the scene stays out of balance and the
  // run that levelled says so.
  const double x0 = hoist->wire_length();
  try {
    if (dual_crane_tilt_axis)
      velm::solver::secant(evaluate, x0, x0 + kSecondTrial);
    else
      velm::solver::minimize_scalar(evaluate, x0);
  } catch (const EndAtNearest&) {
    try {
      if (nearest_state) s.set_state(*nearest_state);
      evaluate(nearest_x);
    } catch (const EndAtNearest&) {
    }
  }
}

// --- node protocol

std::vector<velm::NodePtr> TackleStudy::depends_on() const {
  check_alive();
  std::vector<velm::NodePtr> out;
  for (const Reference* r : {&hoist1_, &lifted_object_tilt_node_})
    if (velm::NodePtr n = r->get()) out.push_back(std::move(n));
  return out;
}

bool TackleStudy::_stays_when_deleted(const velm::Node& dependency) const {
  return &dependency == hoist1_.node.get() || &dependency == lifted_object_tilt_node_.node.get();
}

std::string TackleStudy::give_python_code() const {
  check_alive();
  const auto q = [](const std::string& text) { return velm::quoted(text, '"'); };
  std::vector<std::string> lines{"# Rigging Analysis", "ra = TackleStudy(s, " + q(name()) + ")"};
  if (const velm::NodePtr tilt = lifted_object_tilt_node())
    lines.push_back("ra.lifted_object_tilt_node = s[" + q(tilt->name()) + "]");
  lines.push_back(std::string("ra.enforce_dual_crane = ") +
                  (enforce_dual_crane ? "True" : "False"));
  if (const std::shared_ptr<Hoist> hoist = hoist1())
    lines.push_back("ra.hoist1 = s[" + q(hoist->name()) + "]");
  lines.push_back("ra.dual_crane_tilt_axis = " +
                  (dual_crane_tilt_axis ? q(*dual_crane_tilt_axis) : std::string("None")));
  return internal::join_lines(lines);
}

void TackleStudy::_release_references() {
  hoist1_.node.reset();
  lifted_object_tilt_node_.node.reset();
}

// --- reflection

const velm::ClassInfo& TackleStudy::static_class_info() {
  using velm::BoundArgs;
  using velm::Value;
  static const velm::ClassInfo info =
      velm::ClassBuilder<TackleStudy>("TackleStudy",
                                      {&velm::NodeSingleton::static_class_info(),
                                       &velm::HasNotVisibleOrSelectable::static_class_info()})
          .constructor({"scene", {"name", Value("Rigging Analysis")}},
                       [](const BoundArgs& a) {
                         auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
                         const auto name = a.get<std::string>("name");
                         if (!scene) throw velm::TypeError("scene should be a Scene, got None");
                         return create(*scene, name);
                       })
          .property("hoist1", &TackleStudy::hoist1, &TackleStudy::set_hoist1)
          .property("lifted_object_tilt_node", &TackleStudy::lifted_object_tilt_node,
                    &TackleStudy::set_lifted_object_tilt_node)
          .field("enforce_dual_crane", &TackleStudy::enforce_dual_crane)
          .field("dual_crane_tilt_axis", &TackleStudy::dual_crane_tilt_axis)
          .property("_no_name_editor", &TackleStudy::_no_name_editor)
          .property("dual_crane_tilt_deg", &TackleStudy::dual_crane_tilt_deg)
          .method("level_hoist_1", {{"feedback", Value()}, {"terminate", Value()}},
                  [](TackleStudy& t, const BoundArgs& a) {
                    t.level_hoist_1(internal::feedback_from_value(a["feedback"], "feedback"),
                                    internal::terminate_from_value(a["terminate"], "terminate"));
                    return Value();
                  })
          .build();
  return info;
}

namespace tackle_study_node {

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    hoist::register_module();
    gear_specs::register_module();
    shackle::register_module();
    rope_loop::register_module();
    rope_loop_analysis_data::register_module();
    constexpr const char* kModule = "velm_rigging.tackle_study_node";
    velm::expose(kModule, "SKIP_BENDING_REDUCTION_DEFAULT_TAG",
                 velm::Value(SKIP_BENDING_REDUCTION_DEFAULT_TAG));
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("TackleStudy", &TackleStudy::static_class_info());
    velm::expose(kModule, "TackleStudy", velm::class_value(TackleStudy::static_class_info()));
  });
}

}  // namespace tackle_study_node

}  // namespace velm_rigging
