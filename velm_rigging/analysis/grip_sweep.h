// Friction load cases of a grommet: one connection of the loop held (the cable does not slide
// there and the solver finds the factor this needs), every other connection at its maximum friction
// factor in one direction or the other, each case scaled until the most utilised connection is at
// its limit and stored as a variation on the scene's timeline.
//
//   auto cases = make_friction_loadcases(*s, loop_cable, 0.1, 1e-6, 25.0, feedback, terminate);
//   if (!cases) return;   // the user stopped
//
// Connections whose wrap is below an angle limit can first hand their friction to their neighbours
// (reposition_friction_of_small_angles), which leaves fewer distinct cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "velm/scene/node.h"
#include "velm/scene/scene.h"
#include "velm_reporting/section.h"

namespace velm_rigging {

// One maximum friction factor for every connection of the loop, or one per connection.
using MaxFrictionFactor = std::variant<double, std::vector<double>>;
// A friction load case: the factor of each connection, none at the held one.
using FrictionCase = std::vector<std::optional<double>>;

// The factor of connection A once the friction of connection B (exponent fb) is folded into it
// (exponent fa): the tension ratios (1 + F) / (1 - F) multiply with their exponents. Factors
// strictly between -1 and 1 add after the inverse hyperbolic tangent, B weighted by fb / fa.
// ZeroDivisionError "float division by zero" for FA or FB equal to 1 or fa equal to 0; ValueError
// for factors outside that range whose merge has no real value.
double mergeBintoA(double FA, double FB, double fa, double fb);

// Empties the connections whose wrap angle [deg] is below `threshold_angle`: their maximum factor
// moves into their neighbours on the ring (all of it into a single large neighbour when the other
// neighbour is small, half into each otherwise) and becomes 0. Negative angles count as 0. None
// factors are 0.1 each. ValueError when the lengths differ or when friction keeps moving between
// small connections for 4 n^3 passes.
std::vector<double> reposition_friction_of_small_angles(
    const std::vector<double>& angles, double threshold_angle = 25.0,
    const std::optional<std::vector<double>>& max_friction_factors = std::nullopt);

// Every direction of the friction at the connections other than `unknown_index` of a loop cable,
// in a fixed order, with none at `unknown_index`: 2^(n-1) cases of n entries. AssertionErrors for a
// node that is no loop cable, a wrong number of factors or an index outside the loop.
std::vector<FrictionCase> make_unscaled_friction_loadcases(const velm::NodePtr& cable,
                                                           const MaxFrictionFactor& max_friction,
                                                           int64_t unknown_index);

// Makes, runs, scales and stores the friction load cases of the loop cable `cable` of `s` (every
// held connection but round bars, every direction, duplicates once) as variations "<cable> friction
// LC<k>" on the scene's timeline, which it makes when there is none. Returns the accepted factors
// of each case (the held one as the solver found it), or none when `terminate_fun` asked to stop.
// A case whose solve finds no stable equilibrium is not stored: it joins the timeline's
// loadcases_without_equilibrium as "<cable> friction case <i> of <n> with friction factors (...)".
// Every case starts from the scene's balance at the call, and the cases run on every core
// (velm_timeline/helpers/case_runner.h): on one thread the cable keeps the settings of the last
// case handled, on more the scene is left in the last case stored.
std::optional<std::vector<std::vector<double>>> make_friction_loadcases(
    velm::Scene& s, const velm::NodePtr& cable, const MaxFrictionFactor& max_friction_factor = 0.1,
    double tolerance = 1e-06, std::optional<double> try_smart_with_angle_limit = std::nullopt,
    velm_reporting::FeedbackFunc feedback_fun = {},
    velm_reporting::TerminateFunc terminate_fun = {});

// The friction load cases of several loop cables, in one run on every core: as
// make_friction_loadcases makes them for each loop in turn from the scene's balance at the call
// (the cases of a loop with the other loops' cables as they are now), stored in the order of the
// loops, its texts in that order too; `begin(i)`, when given, is called where loop i's texts
// begin. Returns per loop the accepted factors of each case, or none when `terminate_fun` asked to
// stop. Its errors are make_friction_loadcases', of the first loop that raises one in that order
// (the loops before it run); `failed`, when given, is set to that loop's index.
struct FrictionLoop {
  velm::NodePtr cable;
  MaxFrictionFactor max_friction_factor = 0.1;
};
std::optional<std::vector<std::vector<std::vector<double>>>> make_friction_loadcases_of_loops(
    velm::Scene& s, const std::vector<FrictionLoop>& loops, double tolerance = 1e-06,
    std::optional<double> try_smart_with_angle_limit = std::nullopt,
    velm_reporting::FeedbackFunc feedback_fun = {},
    velm_reporting::TerminateFunc terminate_fun = {}, const std::function<void(size_t)>& begin = {},
    size_t* failed = nullptr);

// How many friction load cases make_friction_loadcases solves for these arguments (the cases
// whose held connection has no friction are skipped without a solve). Runs and changes nothing;
// the errors of make_friction_loadcases for arguments it refuses.
size_t count_friction_loadcases(const velm::NodePtr& cable,
                                const MaxFrictionFactor& max_friction_factor = 0.1,
                                std::optional<double> try_smart_with_angle_limit = std::nullopt);

namespace grip_sweep {
// Offers the functions to scripts as velm_rigging.helpers.grip_sweep (idempotent).
void register_module();
}  // namespace grip_sweep

}  // namespace velm_rigging
