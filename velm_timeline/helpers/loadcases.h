// Runs of load cases on a scene's timeline: single variations measured one at a time, and combined
// load cases built from deltas and copies, merged when equal, and run.
//
//   auto rows = velm_timeline::run_variation_matrix(
//       *scene, {.variations = {{leg, "length", 0.005}}, .request = {{leg, "tension"}}});
//   // rows[0][0]: the change of the tension when the length alone grows by 0.005
//   size_t first = velm_timeline::create_merge_and_run_loadcases(
//       *scene, {.deltas = {{0.05}, {0.05}}, .loadcase_names = {"Long", "Longer"}});
//   // one load case "Long & Longer" at index `first`
//
// Both report through the feedback callable and poll the stop callable; neither raises on a stop.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "velm/scene/node.h"
#include "velm/scene/scene.h"
#include "velm_timeline/helpers/case_runner.h"

namespace velm_timeline {

// A property of a node and the change applied to it.
struct Variation {
  velm::NodePtr node;
  std::string name;
  double delta = 0.0;
};

// A property of a node whose value is recorded.
struct Request {
  velm::NodePtr node;
  std::string name;
};

struct VariationMatrixArgs {
  std::vector<Variation> variations;
  std::vector<Request> request;
  velm::Scene::StopFunc terminate_func{};
  velm::Scene::FeedbackFunc feedback_func{};
  // A variation that finds no balance from the base balance is solved again before it counts as
  // without one: by continuation (its delta applied in stages), then from a softened start, as
  // a combined load case is (LoadCasesArgs::continuation).
  bool continuation = false;
};

// Makes a new timeline as the scene's `t` with one stored result per request and one property per
// variation, in order, and runs each variation alone from the base case (the scene as it stands,
// solved by the caller). Returns one row per variation run, one change per request (the value
// minus its base value). After each variation the base values, the base-case state and a solve
// are restored, so the scene is in its base case at the end. Adds no load case.
//
// A stop answering true ends the run: the rows of the variations completed are returned (a
// variation whose solve was stopped gives none). A variation whose solve finds no stable
// equilibrium (with `continuation`, also after its retries) gives a row of NaN and joins the
// timeline's loadcases_without_equilibrium. TypeError
// "Can not vary non-numeric property <name> of <node name>" for a variation of anything but a
// number, before anything changes.
std::vector<std::vector<double>> run_variation_matrix(velm::Scene& scene,
                                                      const VariationMatrixArgs& args);

struct LoadCasesArgs {
  // Per new load case, one delta per property in timeline order; may be shorter.
  std::vector<std::vector<double>> deltas;
  std::vector<std::string> loadcase_names;
  // Per new load case, the load cases whose values it takes over; may be shorter, or empty.
  std::vector<std::vector<size_t>> copy_values_from_indices{};
  velm::Scene::StopFunc terminate_func{};
  velm::Scene::FeedbackFunc feedback_func{};
  std::string combination_chars = " & ";
  // Each solve starts with its cables softened (the solver's restart), as for load cases tried
  // again after they found no balance.
  bool softened_start = false;
  // A load case that finds no balance from the base balance is solved again before it counts as
  // without one: by continuation (its values applied in stages from the base case, each stage
  // solved from the balance of the one before: the balance the scene follows as the values
  // apply), all together; where it takes values over from other load cases as well as its
  // deltas, then its deltas first and the values taken over after them, then the other way
  // round; then from a softened start. Its paths depend on the load case alone, so that its
  // results are the same on any thread and any number of threads.
  bool continuation = false;
  // The copies and threads the load cases run on, kept from run to run (case_runner.h); none: the
  // run's own.
  KeptCopies* kept = nullptr;
};

// Writes the values of a load case a part of the way (0 < part <= 1) along one leg of a path:
// the whole way at 1.
using StageWrite = std::function<void(double part)>;
// The legs of a path, solved one after another, each from the balance the one before reached.
using StagePath = std::vector<StageWrite>;

// The second tries of a solve that found no balance from `start` (a state of `scene`), each solve
// working out its own first stiffness (`scene.starting_stiffness` is put aside meanwhile): each
// path in turn, by continuation: each leg in stages from the balance where it starts, each stage
// solved from the balance of the one before, at first in two halves, a stage that finds no
// balance halved (from the last balance) down to a hundred-and-twenty-eighth of the leg; then,
// where no path reached the end, the scene in `start` with `write(1.0)` solved from a softened
// start (the solver's restart). True where a balance was reached, the scene in it; false where
// none was or `stop` stopped a solve, the scene in its last start. The stages depend on the paths
// alone, so that the balance reached is the same on any thread.
bool solve_by_continuation(velm::Scene& scene, const velm::SceneState& start,
                           const std::vector<StagePath>& paths, const StageWrite& write,
                           const velm::Scene::StopFunc& stop = {});

// Adds combined load cases to the scene's timeline and runs them. New load case j holds, for
// property p: base + deltas[j][p] when deltas[j] reaches p; otherwise p's value in the last load
// case of copy_values_from_indices[j] whose value differs from p's base value; otherwise the base
// value. New load cases whose values are all equal (as the script language compares them) become
// one, at the first one's place, their names joined by combination_chars.
//
// Each is written to the nodes, solved (polling the stop callable) and recorded, in order, after a
// poll of the stop callable (true: the run ends; the load cases appended are complete) and the
// feedback "Running loadcase <k> of <n>: <name>". One whose solve finds no stable equilibrium (with
// `continuation`, also after its retries) is not recorded: its values are put back, it joins the
// timeline's loadcases_without_equilibrium under its name and the run goes on. Returns the index
// the first new load case has or would have had; the scene stays in the last load case run.
//
// The input is checked before anything changes: ValueError for a scene without timeline, names
// that do not match the deltas or more deltas than properties; IndexError "load case index out
// of range" for a copied index past the end; TypeError "Can not vary non-numeric property <name>
// of <node name>" for a delta on anything but a number.
size_t create_merge_and_run_loadcases(velm::Scene& scene, const LoadCasesArgs& args);

}  // namespace velm_timeline
