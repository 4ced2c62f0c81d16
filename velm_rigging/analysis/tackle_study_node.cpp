#include "velm_rigging/analysis/tackle_study_node.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/frame.h"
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
// The first step of the walks over the wire's reach [m]; each step that finds a balance doubles.
constexpr double kFirstScanStep = 0.5;
// The least step of those walks [m]: where a step this short finds no balance, the reach ends.
constexpr double kLeastScanStep = 0.01;
// Trials of a walk in one direction, at most: a guard against a walk that never ends, not a bound
// of the lift, which ends the walk where hook 1 carries none of it or no balance is found. The
// steps double from kFirstScanStep, so that k trials that balance cover 0.5 (2^k - 1) m of wire (a
// kilometre in 11), and an end where no balance is found takes about two trials for each halving
// of the step down to kLeastScanStep (some 34 from a step of a kilometre): 60 holds both.
constexpr int kScanTrials = 60;
// A change of the tilt measure between two trials that is no larger is the solver's noise, not a
// slope [deg, deg²].
constexpr double kNoiseOfTilt = 1e-6;
// A change of the lifted object's height between two trials that is no larger is no move [m].
constexpr double kStill = 1e-6;
// A tilt that the search closing on a change of sign takes for level [deg]: no closer than the
// solver's balance tells.
constexpr double kLevelTilt = 1e-9;

std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The levelling of hoist 1: trials of its wire length, each solved, and the trials nearest to level
// kept with their balances, so that the search can end at one of them.
class LevelSearch {
 public:
  LevelSearch(TackleStudy& node, Hoist& hoist, const velm_reporting::FeedbackFunc& feedback,
              const velm_reporting::TerminateFunc& terminate)
      : node_(node),
        hoist_(hoist),
        s_(node.scene()),
        feedback_(feedback),
        terminate_(terminate),
        x0_(hoist.wire_length()),
        entry_state_(s_.state()) {}

  // The secant from the present length and 0.01 m more, or without axis the minimiser. What it
  // leaves is the state of its last trial, not the search's answer; it stops at a trial length no
  // wire is given (the secant heads there for a tilt without zero) or at a trial without balance
  // (its tilt would be that of wherever the solver stopped), and ends at its trial nearest to
  // level, solved again from that trial's balance.
  void first_search() {
    const auto evaluate = [&](double x) {
      if (!(std::isfinite(x) && x >= kLeastWireLength)) throw EndAtNearest{};
      const std::optional<Trial> here = trial(x);
      if (!here) throw EndAtNearest{};
      if (!first_ && x == x0_)
        first_ = here;
      else if (first_ && !second_)
        second_ = here;
      return here->measure;
    };
    try {
      if (node_.dual_crane_tilt_axis)
        velm::solver::secant(evaluate, x0_, x0_ + kSecondTrial);
      else
        velm::solver::minimize_scalar(evaluate, x0_);
    } catch (const EndAtNearest&) {
      end_at(nearest_, x0_);
    }
  }

  // The last trial found a balance within kLevelledTiltDeg of level.
  bool levelled() const { return last_ && is_level(last_->measure); }

  // Every wire length from kLeastWireLength up to where hook 1 carries none of the lift, walked
  // from the present length with steps that double (a step that finds no balance is halved), for
  // a change of sign of the tilt measure, on which it closes. The solve has no contact between
  // hook and lifted object: the hook may pass any part of the object, and no height of the object
  // bounds the walk. Without a change of sign (a measure of heel and trim combined never changes
  // sign) the levelling ends at the trial nearest to level, heel and trim together, closed on by
  // the minimiser where it lies between two trials of the walks: measured about one axis that
  // hoist 1 hardly tilts, the least of that tilt may lie where the other is large.
  LevellingReach search_reach() {
    feedback_("No level found from a wire length of " + velm::repr_real(x0_) +
              " m: searching every wire length from " + velm::repr_real(kLeastWireLength) +
              " m up to where hook 1 carries none of the lift");
    const std::optional<Trial> start = start_trial();
    LevellingReach reach;
    reach.shortest = reach.longest = start ? start->x : std::max(x0_, kLeastWireLength);
    reach.shortest_end = reach.longest_end = LevellingReach::End::NoBalance;
    bool found = false;
    // The levelling ends within the reach: the first search may have gone beyond it.
    nearest_ = least_tilted_ = start;
    if (start) {
      walked_.push_back(*start);
      for (const int direction : directions(*start)) {
        const Walk walk = walk_from(*start, direction);
        (direction < 0 ? reach.shortest : reach.longest) = walk.end;
        (direction < 0 ? reach.shortest_end : reach.longest_end) = walk.why;
        found = found || walk.sign_changed;
        if (walk.levelled) break;
      }
      std::sort(walked_.begin(), walked_.end(),
                [](const Trial& a, const Trial& b) { return a.x < b.x; });
      reach.hook_carries_none =
          walked_.size() > 1 &&
          std::adjacent_find(walked_.begin(), walked_.end(), [](const Trial& a, const Trial& b) {
            return !hook_carries_none(a, b);
          }) == walked_.end();
      // Where hoist 1 changes nothing, the wire stays as the model gives it.
      if (reach.hook_carries_none)
        nearest_ = least_tilted_ = start;
      else if (!found)
        close_on_least_tilt();
    }
    end_at(found ? nearest_ : least_tilted_, reach.shortest);
    return reach;
  }

 private:
  struct EndAtNearest {};
  struct Trial {
    double x = 0.0;
    double measure = 0.0;                     // the tilt measure the search works on
    double heel_and_trim = 0.0;               // heel² + trim² [deg²]
    std::shared_ptr<velm::SceneState> state;  // its balance, to solve it again from
    double object_height = 0.0;               // of the lifted object's origin [m, global]
  };
  struct Walk {
    double end = 0.0;  // the last wire length within reach [m]
    LevellingReach::End why = LevellingReach::End::TrialLimit;
    bool sign_changed = false;  // the tilt changed sign between two trials in turn
    bool levelled = false;      // and was closed on at level
  };

  bool is_level(double measure) const {
    const double m = std::abs(measure);
    return (node_.tilt_is_about_one_axis() ? m : std::sqrt(m)) <= kLevelledTiltDeg;
  }

  // One trial: the wire length, a solve, the tilt it gives; none where the solve found no
  // balance. The user reads the tilt in degrees, whichever measure the search works on.
  std::optional<Trial> trial(double x) {
    const std::string text = "setting hoist-length to " + velm::repr_real(x);
    feedback_(text + " and solving");
    hoist_.set_wire_length(x);
    const bool balanced = s_._solve_statics_with_optional_control(terminate_);
    if (balanced || terminate_())
      feedback_(text + " --> tilt = " + velm::repr_real(node_.dual_crane_tilt_angle_deg()));
    if (terminate_()) throw velm::ValueError("Terminated by user");
    last_.reset();
    if (!balanced) return std::nullopt;
    const velm::NodePtr object = node_.lifted_object_tilt_node();
    const double heel = velm::get_property(*object, "heel").as_real();
    const double trim = velm::get_property(*object, "trim").as_real();
    last_ = Trial{x, node_.dual_crane_tilt_deg(), heel * heel + trim * trim, s_.state(),
                  velm::global_pose_of(object.get()).p.z()};
    if (!nearest_ || std::abs(last_->measure) < std::abs(nearest_->measure)) nearest_ = last_;
    if (!least_tilted_ || last_->heel_and_trim < least_tilted_->heel_and_trim)
      least_tilted_ = last_;
    return last_;
  }

  // Solved again at `at`, from its own balance, unless the last trial was that one; without it,
  // at `otherwise` from where the scene is. A trial without balance there leaves the scene so.
  void end_at(const std::optional<Trial>& at, double otherwise) {
    if (last_ && at && last_->x == at->x) return;
    if (at) s_.set_state(*at->state);
    trial(at ? at->x : otherwise);
  }

  // Between two trials of different wire lengths the lifted object kept its tilt and its height:
  // hook 1 carries none of the lift, and a longer wire changes nothing. (Its height, not its
  // place: hanging from the other hook alone, an object free to turn about the vertical may turn
  // from one balance to the next; one that hook 1 carries alone goes down with the hook.)
  static bool hook_carries_none(const Trial& a, const Trial& b) {
    return a.x != b.x && std::abs(a.measure - b.measure) <= kNoiseOfTilt &&
           std::abs(a.object_height - b.object_height) <= kStill;
  }

  // The trial the walks start from: the first search's first, at the present length, or a trial
  // from the balance the levelling started from.
  std::optional<Trial> start_trial() {
    if (first_) return first_;
    s_.set_state(*entry_state_);
    return trial(std::max(x0_, kLeastWireLength));
  }

  // Towards level first where the first two trials show the way; where they show a tilt that
  // does not change, shorter first where hook 1 carries none of the lift (its wire takes it up to
  // the lift), else longer first (hook 2's rigging hangs slack).
  std::vector<int> directions(const Trial& start) const {
    int first = 1;
    if (second_ && second_->x != start.x) {
      if (std::abs(second_->measure - start.measure) > kNoiseOfTilt) {
        const double slope = (second_->measure - start.measure) / (second_->x - start.x);
        const bool away = node_.tilt_is_about_one_axis() ? start.measure * slope > 0 : slope > 0;
        first = away ? -1 : 1;
      } else if (hook_carries_none(start, *second_)) {
        first = -1;
      }
    }
    return {first, -first};
  }

  // From `start` in one direction to the end of the reach, closing on each change of sign of the
  // tilt on the way until one closes on level: a tilt that jumps over level (from one balance to
  // another) has no level in between, and the walk goes on beyond it.
  Walk walk_from(const Trial& start, int direction) {
    Walk walk;
    Trial previous = start;
    double step = kFirstScanStep;
    for (int n = 0; n < kScanTrials; ++n) {
      if (direction < 0 && previous.x <= kLeastWireLength) {
        walk.end = previous.x;
        walk.why = LevellingReach::End::LeastWire;
        return walk;
      }
      const double x =
          direction < 0 ? std::max(previous.x - step, kLeastWireLength) : previous.x + step;
      s_.set_state(*previous.state);
      const std::optional<Trial> here = trial(x);
      if (!here) {
        // A step too far: shorter ones up to the end of the reach.
        const double taken = std::abs(x - previous.x);
        if (taken <= kLeastScanStep) {
          walk.end = previous.x;
          walk.why = LevellingReach::End::NoBalance;
          return walk;
        }
        step = taken / 2;
        continue;
      }
      walked_.push_back(*here);
      if (here->measure == 0.0 || (previous.measure < 0) != (here->measure < 0)) {
        walk.sign_changed = true;
        close_on_root(previous, *here);
        if (nearest_ && is_level(nearest_->measure)) {
          walk.end = here->x;
          walk.levelled = true;
          return walk;
        }
      }
      if (direction > 0 && hook_carries_none(previous, *here)) {
        walk.end = here->x;
        walk.why = LevellingReach::End::HookCarriesNone;
        return walk;
      }
      step = 2 * std::abs(x - previous.x);
      previous = *here;
    }
    walk.end = previous.x;
    walk.why = LevellingReach::End::TrialLimit;
    return walk;
  }

  // A trial of the closing searches, whose value `of` the trial gives: one without balance ends
  // them.
  double evaluate(double x, double Trial::*of) {
    const std::optional<Trial> here = trial(x);
    if (!here) throw EndAtNearest{};
    return (*here).*of;
  }

  void close_on_root(const Trial& a, const Trial& b) {
    if (b.measure == 0.0) return;
    try {
      velm::solver::bracketed_root([this](double x) { return evaluate(x, &Trial::measure); }, a.x,
                                   a.measure, b.x, b.measure, kLevelTilt);
    } catch (const EndAtNearest&) {
    }
  }

  // The least tilt among the walks' trials (in the order of their wire lengths), closed on
  // between its neighbours where it has two.
  void close_on_least_tilt() {
    const auto least = std::min_element(
        walked_.begin(), walked_.end(),
        [](const Trial& a, const Trial& b) { return a.heel_and_trim < b.heel_and_trim; });
    if (least == walked_.begin() || least + 1 == walked_.end()) return;
    s_.set_state(*least->state);
    try {
      velm::solver::minimize_between(
          [this](double x) { return evaluate(x, &Trial::heel_and_trim); }, (least - 1)->x,
          (least + 1)->x);
    } catch (const EndAtNearest&) {
    }
  }

  TackleStudy& node_;
  Hoist& hoist_;
  velm::Scene& s_;
  const velm_reporting::FeedbackFunc& feedback_;
  const velm_reporting::TerminateFunc& terminate_;
  const double x0_;
  const std::shared_ptr<velm::SceneState> entry_state_;
  std::optional<Trial> last_;          // the last trial, where it found a balance
  std::optional<Trial> nearest_;       // the trial of the least tilt measure
  std::optional<Trial> least_tilted_;  // the trial of the least heel and trim together
  std::optional<Trial> first_;         // the first search's trial at the present length
  std::optional<Trial> second_;        // and its next, which shows the way to level
  std::vector<Trial> walked_;          // the trials of the walks, from where they start
};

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

std::optional<LevellingReach> TackleStudy::level_hoist_1(
    velm_reporting::FeedbackFunc feedback_fun, velm_reporting::TerminateFunc terminate_fun) {
  const auto funcs = velm_reporting::get_or_make_feedback_and_terminate_funcs(
      std::move(feedback_fun), std::move(terminate_fun));
  const velm_reporting::FeedbackFunc& feedback = funcs.first;
  const velm_reporting::TerminateFunc& terminate = funcs.second;
  check_references();
  if (!lifted_object_tilt_node())
    throw velm::ValueError("Lifted object needs to be assigned in order to level");
  const std::shared_ptr<Hoist> hoist = hoist1();
  if (!hoist) throw velm::ValueError("Hoist #1 needs to be assigned in order to level");

  LevelSearch search(*this, *hoist, feedback, terminate);
  search.first_search();
  if (search.levelled()) return std::nullopt;
  const LevellingReach reach = search.search_reach();
  if (search.levelled()) return std::nullopt;
  return reach;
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
