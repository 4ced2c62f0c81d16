// The small rules of the rigging-analysis chapter that its pieces share: the verdicts of a unity
// check, the ratio of a governing load to its base-case load, the global-effect factors applied on
// top of the governing loads, the summary of unity checks and the load cases kept on the working
// copy's timeline.
//
//   item_verdict("A", 1.003);                 // the overload warning: one rule, UC <= 1.0 passes
//   summary_uc_cell(1.003);                   // ("1.003", "error"): never a failing "1.00"
//   ratio_text(0.0, 12.0);                    // "12.00/0.00"
//   loadcases_to_remove(1, {2}, 4, 3);        // {4, 3, 1}: only the governing load case 2 stays
//   slack_loadcases({50.0, 0.2, 40.0});       // {false, true, false}: 0.2 kN is under 1 % of 50
//   loop_slack(t, sling);                     // also where it hangs on its lift points
//   lift_point_slack(t, pad);                 // where every sling and grommet on the pad is slack
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velm/scene/node.h"
#include "velm_reporting/elements.h"

namespace velm_timeline {
class StoredResult;
class TimeLine;
}  // namespace velm_timeline

namespace velm_rigging {

class AnchorPad;
class RopeLoop;

// The global-effect factors that the code checks apply on top of a governing load, and their
// names as the check tables read them (" x COGIF x SKL"). A factor covered by variations is 1.
struct AppliedFactors {
  double COGIF = 1.0;
  double SKL = 1.0;
  double YAW = 1.0;
  std::string optional_factors;
  bool operator==(const AppliedFactors&) const = default;
};

// A unity check and the load case that governs it ("Statics" without load cases).
struct UnityCheck {
  double uc = 0.0;
  std::string loadcase;
  bool operator==(const UnityCheck&) const = default;
};

// The unity checks of one chapter, by item node.
using UCsummary = std::map<velm::NodePtr, UnityCheck>;

namespace tackle_study_chapter {

// Every verdict of a unity check, on the item pages, in the shackle table and in the summary, is
// taken from the unrounded number by this one rule: up to and including 1.0 passes.
bool uc_ok(double unity_check);
// A unity check as the chapter prints it: two decimals, or, for one that fails but would read
// 1.00, three (more while it would still read 1.000), so that no failing check reads as a pass.
std::string uc_text(double unity_check);

// The verdict of a sling or grommet page: "<id> : OK" (good) when the check passes, else the
// overload warning (error).
velm_reporting::StyledText item_verdict(const std::string& id, double unity_check);

// The unity check cell of the summary: its text, good when it passes, else error.
velm_reporting::StyledText summary_uc_cell(double unity_check);

// "This analysis did not complete: <reason>" as markup, the reason escaped and its line feeds as
// line breaks.
std::string not_completed_text(const std::string& reason);

// Whether load case `index` of the timeline has friction in it: a friction factor on the timeline
// that is not zero there.
// The stored result of a property of a node; null when the timeline keeps none.
std::shared_ptr<velm_timeline::StoredResult> find_result(const velm_timeline::TimeLine& t,
                                                         const velm::Node& node,
                                                         const std::string& property);

bool loadcase_has_friction(const velm_timeline::TimeLine& t, size_t index);

// A load is slack in a load case where it is no more than this part of its largest over the load
// cases: there the direction of the load is noise.
inline constexpr double kSlackPart = 0.01;
// A lift point is near slack in a load case where it would be slack under this part in place of
// kSlackPart: there the direction of its load swings fast with the load, and smart mode does not
// search its angles to their goal near there (docs/reporting.md gives what the rigs measured).
inline constexpr double kNearSlackPart = 0.02;
// A sling or grommet is slack too where it only hangs on its lift points: it lies on one or more,
// none of them takes a load with an upward part (up along the lift point's own z axis, which its
// angles are measured from: one of them is 90 degrees or more), and its tension is no more than
// what the weight they hold up through it gives it (its own and its gear's between: a shackle, and
// what that hangs from below the lift point), with a margin of kHangingMargin of that weight on
// top, over the vertical part of its pull per unit of tension. What it carries is then that
// weight, and none of the lift; a sling of a light lift that carries less than its weight but
// pulls its lift point up carries the lift.
//
// The vertical part of the pull is measured along the scene's z axis, not the lift point's: the
// weights act along the scene's z, and a lift point's own z axis may lean far from it (a lug on
// the side of an item, a lift point turned), where the part along it says nothing of what holds
// the weight up. Its size counts, up or down: a sling that hangs far from the vertical (a flat
// rig, 70 to 80 degrees) carries several times the weight it holds up, which the shackle it turns
// takes sideways, and a light sling from the hook up to a lug above it pulls the lug down, holding
// up nothing but itself. A line that pulls a lift point down with more than that (a restraint to a
// point below) carries a load. The margin covers the gear's weight that is not below the pull (a
// shackle turned on its pin) and the angles' change over the load cases (docs/reporting.md gives
// what the rigs measured); a sling that carries part of a lift pulls up more than its weight.
inline constexpr double kHangingMargin = 0.25;
// Within a few degrees of the level the vertical part of a pull is next to nothing, and any tension
// would hang by it: a line that pulls its lift point sideways (a tugger a little above or below
// the level) is a load. So the pull counts as at least that of a sling this far from the vertical
// [deg], the flattest the rigs hang at (a hanging sling there carries 5.8 times the weight it holds
// up; the limit is 7.2 times).
inline constexpr double kFlattestHang = 80.0;
//
// Whether the load a lift point takes has no upward component, from its offlead and sidelead
// [deg]: one of them 90 degrees or more. A NaN angle hangs nothing.
bool hangs_on(double offlead, double sidelead);
// The tension of a sling or grommet that counts for its slack [kN]: none where it `hangs` on its
// lift points and its tension is no more than `hanging_tension` (the one of hanging_tension()),
// else its tension.
double lifting_tension(double tension, double hanging_tension, bool hangs);
// The size of the vertical part (along the scene's z axis, up or down) of the pull of a sling or
// grommet per unit of its tension at the lift point where it is largest: at each lift point it
// lies on, the sum over the spans that leave its connections there of their directions' z part,
// from the centres of the connections in the scene's present state (the report reads it in the
// base case). 0 where it lies on none, or pulls each of them level.
double vertical_pull(const RopeLoop& loop);
// The largest tension at which a sling or grommet only hangs on its lift points [kN]: the weight
// they hold up through it with the margin, over its vertical pull, which counts as at least that
// of a sling kFlattestHang from the vertical; 0 where it lies on no lift point.
double hanging_tension(const RopeLoop& loop);
// Its own weight [kN].
double own_weight(const RopeLoop& loop);
// The weight its lift points hold up through it where it hangs on them [kN]: its own, and that of
// every body between it and a lift point it lies on (the shackle it runs through, and what that
// shackle hangs from below the lift point), each once.
double hung_weight(const RopeLoop& loop);
// The lift points a sling or grommet lies on (over one of their circles, or over a shackle they
// carry), each once, in the order of its connections.
std::vector<std::shared_ptr<AnchorPad>> lift_points_of(const RopeLoop& loop);
// Per load case of `t`, whether a sling or grommet is slack: its lifting tension no more than
// kSlackPart of its largest tension over the load cases. Whether it hangs on its lift points is
// read from their recorded angles; where one of them has none recorded, by its tension alone.
// None is slack where its largest is NaN. ValueError when its tension is not recorded. `part` in
// place of kSlackPart tells where it is near slack.
std::vector<bool> loop_slack(const velm_timeline::TimeLine& t, const RopeLoop& loop,
                             double part = kSlackPart);
// Per load case, whether the load is slack; a NaN load is not (a failed evaluation never hides),
// nor is any load when the largest is NaN.
std::vector<bool> slack_loadcases(const std::vector<double>& loads);
// "slack in N of M load cases".
std::string slack_text(size_t slack, size_t loadcases);
// The slings and grommets laid over a lift point: over one of its circles or over a circle of
// something it carries (a shackle on it), in scene order.
std::vector<std::shared_ptr<RopeLoop>> rope_loops_on(const AnchorPad& pad);
// Whether a load is slack: no more than kSlackPart of its largest. A NaN load is not, nor is any
// load where the largest is NaN.
bool is_slack(double load, double largest, double part = kSlackPart);
// What decides whether a lift point is slack: the slings and grommets on it, each by its own
// rule (loop_slack), the test of their pages, so that an item and its lift point count alike (the
// weight of the pad's own shackle and sling is no load), and its own load where that counts too.
// One that also runs to another lift point (a grommet or a basket over two) may carry load at the
// other alone: such a lift point is slack where its own load is slack too. A lift point without
// slings or grommets on it, or with one whose tension `t` does not record, is judged by its own
// load alone (no loops).
struct LiftPointSlackRule {
  std::vector<std::shared_ptr<RopeLoop>> loops;
  bool own_load = true;
};
LiftPointSlackRule lift_point_slack_rule(const velm_timeline::TimeLine& t, const AnchorPad& pad);
// Whether a lift point is slack in a load case by its rule: `loops_slack` per loop of the rule
// whether it is slack there (none: the lift point is judged by its own load alone), `own_load`
// whether its own load counts besides them, `own_slack` whether that is slack there.
bool lift_point_slack_in(const std::vector<bool>& loops_slack, bool own_load, bool own_slack);
// Per load case of `t`, whether the lift point is slack by its rule, each load judged against its
// largest over the load cases of `t`. ValueError when its own load is needed and not recorded.
// `part` in place of kSlackPart tells where it is near slack.
std::vector<bool> lift_point_slack(const velm_timeline::TimeLine& t, const AnchorPad& pad,
                                   double part = kSlackPart);
// Whether a lift point's property is one of the angles of its load, which say nothing where the
// lift point is slack.
bool is_lift_point_angle(const std::string& property);
// The slings and grommets of `items` that are slack in every load case of `t` (loop_slack), in
// their order; an item whose tension `t` does not record is left out.
std::vector<std::shared_ptr<RopeLoop>> slack_in_every_loadcase(
    const velm_timeline::TimeLine& t, const std::vector<std::shared_ptr<RopeLoop>>& items);
// The warning that names an item slack in every load case, as plain text.
std::string slack_item_warning(const std::string& name);
// The smallest and the largest value over the load cases where the load is not slack; NaN when
// one of those values is NaN.
std::pair<double, double> range_where_loaded(const std::vector<double>& values,
                                             const std::vector<bool>& slack);

// Governing over base-case value as the results table shows it: two decimals; "n/a" beyond a
// factor of 100 either way; "<max>/0.00" for a base case of 0.
std::string ratio_text(double base, double max);

// The load cases to take off the timeline, highest index first. `reported` 1 keeps only the
// governing load cases, 2 also every combined one (from `i_start_loadcases` on); any other code
// keeps all. Candidates are 1 up to and including `last`; the base case always stays.
std::vector<size_t> loadcases_to_remove(int64_t reported, const std::set<size_t>& governing,
                                        size_t last, size_t i_start_loadcases);

}  // namespace tackle_study_chapter
}  // namespace velm_rigging
