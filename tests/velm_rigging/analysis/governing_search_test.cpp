// Tests for velm_rigging/analysis/governing_search.cpp on landscapes of values given as functions
// of the corner and the friction load cases, so that the corner each step must reach is known.
#include "velm_rigging/analysis/governing_search.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "velm_rigging/analysis/kept_values.h"

namespace velm_rigging {
namespace {

using Directions = GoverningSearch::Directions;
using Friction = GoverningSearch::Friction;
using Kind = GoverningSearch::Kind;

// The value of every request in a load case.
using Landscape = std::function<std::vector<double>(const Directions&, const Friction&)>;

struct Searched {
  std::vector<GoverningSearch::Governing> governing;
  size_t loadcases = 0;
  size_t bound = 0;
  size_t asked = 0;  // trials the runner was given
};

Searched search(GoverningSearch::Setup setup, const Landscape& landscape) {
  size_t asked = 0;
  GoverningSearch s(std::move(setup), [&](const std::vector<GoverningSearch::Trial>& trials) {
    std::vector<std::vector<double>> rows;
    for (const auto& trial : trials) rows.push_back(landscape(trial.directions, trial.friction));
    asked += trials.size();
    return std::optional(rows);
  });
  EXPECT_TRUE(s.measure_slack_borders() && s.descend() && s.turn_friction() && s.escape() &&
              s.settle_friction() && s.escape_angles());
  return {s.governing(), s.loadcases(), s.bound(), asked};
}

GoverningSearch::ColumnSetup column(size_t request, Kind kind, size_t n, Friction friction = {}) {
  GoverningSearch::ColumnSetup c;
  c.request = request;
  c.kind = kind;
  c.start = Directions(n, false);
  c.friction = std::move(friction);
  return c;
}

// Six variations: from the measured corner each single turn lowers the value (the first three by
// 1, the others by 0.1) and so does every pair, but the three strongest turned together raise it
// by 5: the worst corner lies three turns from a local best for single turns. Only an item's
// column (one that governs a verdict) gets the effort to find it: the other's worst corner (the
// first two and the last turned) is none that the item's search meets.
TEST(GoverningSearch, AnItemLeavesACornerNoSingleTurnImproves) {
  const size_t n = 6;
  const Landscape landscape = [](const Directions& d, const Friction&) {
    double v = 10;
    for (size_t k = 0; k < 6; ++k) v -= d[k] ? (k < 3 ? 1.0 : 0.1) : 0.0;
    const double item = v + (d[0] && d[1] && d[2] ? 8 : 0);
    const double other = v + (d[0] && d[1] && !d[2] && d[5] ? 8 : 0);
    return std::vector<double>{item, other};
  };
  GoverningSearch::Setup setup;
  setup.variations = n;
  setup.columns = {column(0, Kind::Item, n), column(1, Kind::Other, n)};
  const Searched got = search(setup, landscape);
  EXPECT_DOUBLE_EQ(got.governing[0].value, 15.0);
  EXPECT_EQ(got.governing[0].directions, (Directions{true, true, true, false, false, false}));
  EXPECT_DOUBLE_EQ(got.governing[1].value, 10.0);  // its corner a local best: settled there
  EXPECT_LE(got.loadcases, got.bound);
  EXPECT_EQ(got.loadcases, got.asked);
  EXPECT_EQ(got.bound, GoverningSearch::bound({2, 1, n, 0, 1}));
}

// The other hook's eight slings, as two-hook landscapes give them after the item's own requests:
// each slack where an odd number of the variations among 0 to 3 that reach it are turned.
void add_other_hook(std::vector<double>& row, const Directions& d) {
  for (size_t j = 0; j < 8; ++j) {
    size_t turned = 0;
    for (size_t k = 0; k < 4; ++k) turned += d[k] && (j == k || j == k + 1 || j == k + 2);
    row.push_back(turned % 2 ? 0.0 : 40.0);
  }
}

// An item's column (request 0) and the tensions of `slings` slings (requests 1 on), which say
// where each carries load.
GoverningSearch::Setup item_and_slings(size_t n, size_t slings) {
  GoverningSearch::Setup setup;
  setup.variations = n;
  setup.columns = {column(0, Kind::Item, n)};
  for (size_t r = 1; r <= slings; ++r) {
    GoverningSearch::SlackLoad sling;
    sling.request = r;
    sling.largest_recorded = 100.0;
    setup.carrying.push_back(setup.slack_loads.size());
    setup.slack_loads.push_back(sling);
  }
  return setup;
}

// A lift point's angle (request 0) on one sling (request 1, its largest 10 kN) that only hangs on
// its lift point up to `hanging_tension` [kN], whose lift point's offlead and sidelead are the
// requests `angles`.
GoverningSearch::Setup angle_on_a_sling(size_t n, double hanging_tension,
                                        std::vector<size_t> angles) {
  GoverningSearch::Setup setup;
  setup.variations = n;
  GoverningSearch::SlackLoad sling;
  sling.request = 1;
  sling.largest_recorded = 10.0;
  sling.hanging_tension = hanging_tension;
  sling.lift_point_angles = std::move(angles);
  setup.slack_loads = {sling};
  setup.carrying = {0};
  setup.columns = {column(0, Kind::LiftAngle, n)};
  setup.columns[0].slack_loops = {0};
  return setup;
}

// Two hooks, as the search sees them: eleven variations, an item and the tensions of nine slings.
// Each of four variations of the other hook (0 to 3) makes three of its eight slings slack and
// lowers the item a little; variation 4 makes the one sling beside the item slack and lowers it
// by 2, and only from there do variations 5 and 6 raise it, together to 13, three turns from the
// local best of 10 where every single turn lowers it; variations 7 to 10 (the item's own length
// and the like) lower it most and move the tension beside it. The first kicks, those that change
// most slings between slack and carrying, are the other hook's; the turn that changes the sling
// tied to the item comes next, and the climb held there reaches the worst corner.
TEST(GoverningSearch, AnItemKicksOnWithTheTurnsThatChangeTheSlingsTiedToIt) {
  const size_t n = 11;
  const Landscape landscape = [](const Directions& d, const Friction&) {
    size_t far = 0, strong = 0;
    for (size_t k = 0; k < 4; ++k) far += d[k];
    for (size_t k = 7; k < 11; ++k) strong += d[k];
    double item = 10.0 - 0.5 * static_cast<double>(far) - 6.0 * static_cast<double>(strong);
    if (!d[4])
      item -= static_cast<double>(d[5] + d[6]);
    else
      item += -2.0 + (d[5] && d[6] ? 5.0 : 1.5 * d[5] + 1.0 * d[6]);
    // The sling beside the item, slack with variation 4 turned; the other hook's slings.
    std::vector<double> row{item, d[4] ? 0.0 : 50.0 + 20.0 * static_cast<double>(strong)};
    add_other_hook(row, d);
    return row;
  };
  const GoverningSearch::Setup setup = item_and_slings(n, 9);
  const Searched got = search(setup, landscape);
  EXPECT_DOUBLE_EQ(got.governing[0].value, 13.0);
  Directions worst(n, false);
  worst[4] = worst[5] = worst[6] = true;
  EXPECT_EQ(got.governing[0].directions, worst);
  EXPECT_LE(got.loadcases, got.bound);
}

// Searches the item of `setup` (column 0) and expects its worst corner: `value`, with the
// variations `turned` turned.
void expect_item_reaches(const GoverningSearch::Setup& setup, const Landscape& landscape,
                         double value, const std::vector<size_t>& turned) {
  const Searched got = search(setup, landscape);
  EXPECT_DOUBLE_EQ(got.governing[0].value, value);
  Directions worst(setup.variations, false);
  for (const size_t k : turned) worst[k] = true;
  EXPECT_EQ(got.governing[0].directions, worst);
  EXPECT_LE(got.loadcases, got.bound);
}

// An item's value where a load path opens, over 8 + `beside` + 4 variations: each of the other
// hook's four (0 to 3) lowers it by 0.5, each of the `beside` from 5 on (those that make slings
// beside it slack) by 1, the last by 6. Variation 4 opens the path and lowers it by 2; only from
// there do the three after the `beside` raise it: a little each (elsewhere they lower it), 14
// together, and with the one after them (alone a little more) it falls.
double item_past_a_load_path(const Directions& d, size_t beside) {
  const size_t raising_from = 5 + beside, spoiler = raising_from + 3, strong = spoiler + 1;
  size_t far = 0, slack_beside = 0, raising = 0;
  for (size_t k = 0; k < 4; ++k) far += d[k];
  for (size_t k = 5; k < raising_from; ++k) slack_beside += d[k];
  for (size_t k = raising_from; k < spoiler; ++k) raising += d[k];
  double v = 10.0 - 0.5 * static_cast<double>(far) - static_cast<double>(slack_beside) -
             6.0 * static_cast<double>(d[strong]);
  if (!d[4])
    v -= 0.3 * static_cast<double>(raising + d[spoiler]);
  else if (d[spoiler])
    v += -2.0 + 0.5 - static_cast<double>(raising);
  else
    v += -2.0 + (raising == 3 ? 6.0 : 0.2 * static_cast<double>(raising));
  return v;
}

// Twelve variations: four of the other hook (0 to 3) each make three of its eight slings slack and
// fill the first kicks; 5 and 6 each make the sling beside the item slack, whose tension moves
// most with the item's value; 4 makes two slack slings take load, whose tensions move with nothing
// else, and lowers the item by 2. Only from there does the item rise past its local best of 10:
// 7, 8 and 9 each raise it a little, 10 alone a little more but with any of them it falls, and 7,
// 8 and 9 together reach 14. The further kick on the turn that makes slack slings take load comes
// first, and the corners of the turns that raise it most there find the worst corner, which a
// climb of single turns (by the best turn, then all that raise it at once) misses.
TEST(GoverningSearch, AFurtherKickThatMakesSlackSlingsTakeLoadTriesCornersThere) {
  const size_t n = 12;
  const Landscape landscape = [&](const Directions& d, const Friction&) {
    const double item = item_past_a_load_path(d, 2);
    // The sling beside the item, the two that take load with variation 4, the other hook's eight.
    std::vector<double> row{item, d[5] || d[6] ? 0.0 : 50.0 + 10.0 * std::abs(10.0 - item),
                            d[4] ? 30.0 : 0.0, d[4] ? 30.0 : 0.0};
    add_other_hook(row, d);
    return row;
  };
  expect_item_reaches(item_and_slings(n, 11), landscape, 14.0, {4, 7, 8, 9});
}

// Fourteen variations: four of the other hook (0 to 3) each make three of its eight slings slack
// and fill the first kicks; 5 to 8 each make one of the four slings beside the item slack, whose
// tensions move with the item's value: the further kicks that rank first by how tied they are,
// and none leads anywhere; 4 makes two slack slings take load, whose tensions move with nothing
// else, and lowers the item by 2. Only from there does the item rise past its local best of 10: 9,
// 10 and 11 together reach 14. By how tied they are, the kick on 4 ranks fifth, beyond the four
// further kicks; as the turn that makes the most slack slings take load it comes second.
TEST(GoverningSearch, TheTurnThatMakesTheMostSlackSlingsTakeLoadComesSecondAmongFurtherKicks) {
  const size_t n = 14;
  const Landscape landscape = [&](const Directions& d, const Friction&) {
    const double item = item_past_a_load_path(d, 4);
    // The four slings beside the item, the two that take load with variation 4, the other
    // hook's eight.
    std::vector<double> row{item};
    for (size_t k = 5; k < 9; ++k) row.push_back(d[k] ? 0.0 : 50.0 + 10.0 * std::abs(10.0 - item));
    row.insert(row.end(), 2, d[4] ? 30.0 : 0.0);
    add_other_hook(row, d);
    return row;
  };
  expect_item_reaches(item_and_slings(n, 14), landscape, 14.0, {4, 9, 10, 11});
}

// A lift point's angle counts only where its sling carries the lift. In one corner the sling
// carries less than the tension at which it only hangs on its lift point (0.625 kN) but pulls the
// lift point up (its angles below 90 degrees): the angle counts there. In another it carries as
// little, or nearly that tension, and hangs on the lift point (the load points down, an offlead
// of 170 degrees): slack, though above 1 % of its largest.
TEST(GoverningSearch, AnAngleWhereItsSlingHangsOnTheLiftPointCountsForNothing) {
  const size_t n = 2;
  for (const double hanging : {0.3, 0.6}) {
    // Requests: the lift point's offlead, the sling's tension, the lift point's sidelead.
    const Landscape landscape = [hanging](const Directions& d, const Friction&) {
      if (!d[1]) return std::vector<double>{d[0] ? 30.0 : 20.0, d[0] ? 5.0 : 10.0, 10.0};
      return d[0] ? std::vector<double>{170.0, hanging, 175.0}
                  : std::vector<double>{80.0, 0.3, 20.0};
    };
    const GoverningSearch::Setup setup = angle_on_a_sling(n, 0.625, {0, 2});
    const Searched got = search(setup, landscape);
    EXPECT_DOUBLE_EQ(got.governing[0].value, 80.0) << hanging;
    EXPECT_EQ(got.governing[0].directions, (Directions{false, true})) << hanging;
  }
}

// A lift point's angle leaves a corner no single turn raises, as a load does, after every other
// step: every single turn and every pair of the three strongest lower it, the three together
// raise it by 5. Its sling carries everywhere.
TEST(GoverningSearch, ALiftPointsAngleLeavesACornerNoSingleTurnImproves) {
  const size_t n = 6;
  // Requests: the lift point's offlead, the sling's tension.
  const Landscape landscape = [](const Directions& d, const Friction&) {
    double v = 10;
    for (size_t k = 0; k < 6; ++k) v -= d[k] ? (k < 3 ? 1.0 : 0.1) : 0.0;
    return std::vector<double>{v + (d[0] && d[1] && d[2] ? 8 : 0), 10.0};
  };
  const GoverningSearch::Setup setup = angle_on_a_sling(n, 0.0, {0, 0});
  const Searched got = search(setup, landscape);
  EXPECT_DOUBLE_EQ(got.governing[0].value, 15.0);
  EXPECT_EQ(got.governing[0].directions, (Directions{true, true, true, false, false, false}));
  EXPECT_LE(got.loadcases, got.bound);
}

// A lift point's value is taken with the friction load case of the grommet that makes it worst
// among those that govern some value at the base case (here timeline index 6, not 5 that governs
// its own), with single turns from there: under that friction turning the first variation raises
// it, and then the second. A sling's column does not turn friction load cases itself, but takes
// the larger value another column's trial met (a single turn under index 6) and climbs on there.
TEST(GoverningSearch, ALiftPointTakesTheFrictionLoadCaseThatMakesItWorst) {
  const size_t n = 3;
  const Landscape landscape = [](const Directions& d, const Friction& f) {
    const double friction = f[0] == 6 ? 2.0 : f[0] == 7 ? 1.0 : 0.0;
    double v = 10 + friction;
    for (size_t k = 0; k < 3; ++k) v -= d[k] ? 1.0 : 0.0;
    if (f[0] == 6 && d[0]) v += 3;
    if (f[0] == 6 && d[0] && d[1]) v += 3;
    return std::vector<double>{v, 0.0};
  };
  for (const Kind kind : {Kind::LiftPoint, Kind::Item}) {
    GoverningSearch::Setup setup;
    setup.variations = n;
    setup.friction_cases = {{5, 6, 7}};
    // The choices tried: those that govern some column at the base case.
    setup.columns = {column(0, kind, n, {5}), column(1, Kind::Other, n, {6}),
                     column(1, Kind::Other, n, {7})};
    const Searched got = search(setup, landscape);
    EXPECT_EQ(got.governing[0].friction, Friction{6});
    EXPECT_EQ(got.governing[0].directions, (Directions{true, true, false}));
    EXPECT_DOUBLE_EQ(got.governing[0].value, 16.0);
    EXPECT_LE(got.loadcases, got.bound);
  }
}

// An item governed by friction choice 5 at the base case takes its largest in another once its
// worst corner lies elsewhere: three turns at once (each alone and each pair lower it) raise it to
// 15 under 5, and to 18 under 6, which gives less at the base case and at every single turn there.
// No other column turns friction at that corner; the item tries every choice at its best after
// its escape.
TEST(GoverningSearch, AnItemTriesEveryFrictionChoiceAtItsWorstCorner) {
  const size_t n = 4;
  const Landscape landscape = [](const Directions& d, const Friction& f) {
    double v = f[0] == 5 ? 10.0 : 9.0;
    for (size_t k = 0; k < n; ++k) v -= d[k] ? (k < 3 ? 1.0 : 0.1) : 0.0;
    if (d[0] && d[1] && d[2]) v += f[0] == 5 ? 8.0 : 12.0;
    return std::vector<double>{v, 0.0};
  };
  GoverningSearch::Setup setup;
  setup.variations = n;
  setup.friction_cases = {{5, 6}};
  setup.columns = {column(0, Kind::Item, n, {5}), column(1, Kind::Other, n, {6})};
  const Searched got = search(setup, landscape);
  EXPECT_EQ(got.governing[0].friction, Friction{6});
  EXPECT_EQ(got.governing[0].directions, (Directions{true, true, true, false}));
  EXPECT_DOUBLE_EQ(got.governing[0].value, 18.0);
  EXPECT_LE(got.loadcases, got.bound);
}

// A lift point's angle peaks where its sling barely carries, which a friction choice that gives
// far less at the column's best can reach a few turns away: the column climbs in each of its three
// best friction groups, not only the two best. Here the choices 6, 7 and 8 give 9.5, 9.0 and 8.5
// at the best (10, under 5), and only under 8 do two turns lead to 20.
TEST(GoverningSearch, ALiftPointClimbsInItsThreeBestFrictionChoices) {
  const size_t n = 3;
  const Landscape landscape = [](const Directions& d, const Friction& f) {
    double v = 10.0 - 0.5 * static_cast<double>(f[0] - 5);
    for (size_t k = 0; k < 3; ++k) v -= d[k] ? 1.0 : 0.0;
    if (f[0] == 8 && d[0]) v += 1.1;
    if (f[0] == 8 && d[0] && d[1] && !d[2]) v = 20.0;
    return std::vector<double>{v, 0.0};
  };
  GoverningSearch::Setup setup;
  setup.variations = n;
  setup.friction_cases = {{5, 6, 7, 8}};
  setup.columns = {column(0, Kind::LiftPoint, n, {5}), column(1, Kind::Other, n, {6}),
                   column(1, Kind::Other, n, {7}), column(1, Kind::Other, n, {8})};
  const Searched got = search(setup, landscape);
  EXPECT_EQ(got.governing[0].friction, Friction{8});
  EXPECT_EQ(got.governing[0].directions, (Directions{true, true, false}));
  EXPECT_DOUBLE_EQ(got.governing[0].value, 20.0);
  EXPECT_LE(got.loadcases, got.bound);
}

// Friction choices that give a lift point the same value at its best but for the last bits of
// their balances are one group, and it climbs in the first of them, however rounding orders them:
// here 6 and 7 give 9 (7 a rounding more, or less) and only under 6 do two turns lead to 20.
TEST(GoverningSearch, FrictionChoicesThatTieToARoundingClimbInTheFirst) {
  const size_t n = 3;
  std::optional<size_t> loadcases;
  for (const double rounding : {0.0, 4e-15, -4e-15}) {
    const Landscape landscape = [rounding](const Directions& d, const Friction& f) {
      double v = f[0] == 5 ? 10.0 : f[0] == 6 ? 9.0 : 9.0 + rounding;
      for (size_t k = 0; k < 3; ++k) v -= d[k] ? 1.0 : 0.0;
      if (f[0] == 6 && d[0]) v += 1.1;
      if (f[0] == 6 && d[0] && d[1] && !d[2]) v = 20.0;
      return std::vector<double>{v, 0.0};
    };
    GoverningSearch::Setup setup;
    setup.variations = n;
    setup.friction_cases = {{5, 6, 7}};
    setup.columns = {column(0, Kind::LiftPoint, n, {5}), column(1, Kind::Other, n, {6}),
                     column(1, Kind::Other, n, {7})};
    const Searched got = search(setup, landscape);
    SCOPED_TRACE(rounding);
    EXPECT_EQ(got.governing[0].friction, Friction{6});
    EXPECT_DOUBLE_EQ(got.governing[0].value, 20.0);
    if (loadcases) {
      EXPECT_EQ(got.loadcases, *loadcases);
    }
    loadcases = got.loadcases;
  }
}

// The section's choices from measured values: a friction load case to start a column from, and
// the direction of each variation. Values a rounding apart tie, and the tie goes by a fixed rule.
TEST(SearchTies, ValuesARoundingApartTieAndTheFirstOrAnUpTurnTakesThem) {
  const double weight = 3.7277;  // a slack sling's own weight [kN]
  const double ulp = std::nextafter(weight, 10.0) - weight;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Choice {
    std::vector<double> values;
    std::vector<size_t> indices;
    int sense;
    size_t first;
  };
  const Choice choices[] = {
      {{weight, weight + ulp, weight - ulp}, {0, 1, 2}, 1, 0},
      {{weight - ulp, weight, weight + 2 * ulp}, {0, 1, 2}, 1, 0},
      {{weight, weight + ulp, weight - ulp}, {0, 1, 2}, -1, 0},
      {{5.0, weight, 5.0 + 1e-6}, {0, 1, 2}, 1, 2},  // a real difference decides
      {{5.0, weight, 4.0}, {1, 2}, -1, 1},
      {{9.0, nan, 8.0, 8.0 + ulp}, {1, 3, 2}, 1, 3},  // NaN counts for nothing
      {{nan, nan}, {1, 0}, 1, 1},
      {{1000.0, 1000.0 + 1e-8}, {0, 1}, 1, 0},  // within a part in 1e10
      {{1000.0, 1000.0 + 1e-6}, {0, 1}, 1, 1},
  };
  for (const Choice& c : choices)
    EXPECT_EQ(first_of_the_most(c.values, c.indices, c.sense), c.first) << c.values[0];
  const std::pair<double, int> changes[] = {{-4.4e-16, 1}, {4.4e-16, 1}, {0.0, 1}, {-1.3e-15, 1},
                                            {-1e-9, -1},   {-0.5, -1},   {2.0, 1}};
  for (const auto& [change, direction] : changes)
    EXPECT_EQ(direction_of_change(change), direction) << change;
}

// With threads to spare, the escape runs ahead what it is likely to ask next, and meets those
// values only once it asks: on every landscape above the search settles the same load cases with
// the same count of trials (and of those without balance) as on one thread, in fewer runs.
TEST(GoverningSearch, TrialsRunAheadLeaveTheSearchAsOnOneThread) {
  struct Run {
    std::vector<GoverningSearch::Governing> governing;
    size_t loadcases = 0, passes = 0, left_out = 0, runs = 0, asked = 0, ahead = 0;
  };
  const auto run = [](GoverningSearch::Setup setup, size_t threads, const Landscape& landscape) {
    setup.threads = threads;
    Run r;
    GoverningSearch s(std::move(setup), [&](const std::vector<GoverningSearch::Trial>& trials) {
      std::vector<std::vector<double>> rows;
      for (const auto& trial : trials) {
        rows.push_back(landscape(trial.directions, trial.friction));
        r.ahead += trial.ahead;
      }
      ++r.runs;
      r.asked += trials.size();

      return std::optional(rows);
    });
    EXPECT_TRUE(s.measure_slack_borders() && s.descend() && s.turn_friction() && s.escape() &&
                s.settle_friction());
    r.governing = s.governing();
    r.loadcases = s.loadcases();
    r.passes = s.passes();
    r.left_out = s.left_out();
    return r;
  };
  // Eight variations, two items and a lift point's load: single turns lower every value, the
  // corners of a few strong variations raise it, and some corners have no balance.
  const size_t n = 8;
  const Landscape landscape = [](const Directions& d, const Friction& f) {
    if (d[1] && d[2] && !d[0]) return std::vector<double>(3, std::nan(""));
    double v = 10 + 0.5 * static_cast<double>(f[0] - 5);
    for (size_t k = 0; k < 8; ++k) v -= d[k] ? (k < 4 ? 1.0 : 0.1 * static_cast<double>(k)) : 0.0;
    return std::vector<double>{v + (d[0] && d[1] && d[2] ? 8 : 0),
                               v + (d[1] && d[3] && !d[4] ? 6 : 0) + (d[2] && d[6] ? 7 : 0),
                               v + (d[0] && d[3] ? 4 : 0)};
  };
  GoverningSearch::Setup setup;
  setup.variations = n;
  setup.friction_cases = {{5, 6}};
  setup.columns = {column(0, Kind::Item, n, {5}), column(1, Kind::Item, n, {6}),
                   column(2, Kind::LiftPoint, n, {5})};
  // The same landscape with every row padded far beyond what the search holds in memory: its kept
  // values go to the file, and the search reads them back from there.
  const Landscape padded = [&](const Directions& d, const Friction& f) {
    std::vector<double> row = landscape(d, f);
    // (a row without balance stays one)
    row.resize(row.size() + KeptValues::kInMemory / 8, std::isnan(row[0]) ? row[0] : 0.5);
    return row;
  };
  const Run one = run(setup, 1, landscape);
  EXPECT_EQ(one.ahead, 0u);
  EXPECT_EQ(one.asked, one.loadcases);
  EXPECT_GT(one.left_out, 0u);
  for (const auto& [threads, values] : std::vector<std::pair<size_t, Landscape>>{
           {3, landscape}, {8, landscape}, {1, padded}, {3, padded}}) {
    const Run many = run(setup, threads, values);
    ASSERT_EQ(many.governing.size(), one.governing.size());
    for (size_t c = 0; c < one.governing.size(); ++c) {
      EXPECT_EQ(many.governing[c].directions, one.governing[c].directions) << c;
      EXPECT_EQ(many.governing[c].friction, one.governing[c].friction) << c;
      EXPECT_EQ(many.governing[c].value, one.governing[c].value) << c;
    }
    EXPECT_EQ(many.loadcases, one.loadcases);
    EXPECT_EQ(many.passes, one.passes);
    EXPECT_EQ(many.left_out, one.left_out);
    if (threads == 1) continue;
    EXPECT_GT(many.ahead, 0u);
    EXPECT_LT(many.runs, one.runs) << threads;
  }
}

// Kept values come back to the bit (a NaN, -0, the smallest and largest numbers), those held in
// memory and those in the file alike, in any order, each the caller's to keep; after clear() the
// store starts again.
TEST(KeptValues, GivesBackEveryRowToTheBit) {
  const auto bits = [](const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
  };
  using L = std::numeric_limits<double>;
  const std::vector<std::vector<double>> rows = {{1.0, -0.0, L::quiet_NaN()},
                                                 {L::denorm_min(), L::max(), -L::infinity(), 0.1},
                                                 {},
                                                 {2.5},
                                                 {3.0, 4.0, 5.0, 6.0, 7.0, 8.0},
                                                 {0.3, -1e-300}};
  KeptValues kept(5);  // a file once five numbers wait
  for (int round = 0; round < 2; ++round) {
    std::vector<KeptValues::Row> at;
    for (const auto& row : rows) at.push_back(kept.keep(row));
    EXPECT_GT(kept.on_file(), 0u);
    EXPECT_LT(kept.on_file(), kept.size());  // the last row still in memory
    for (size_t i = rows.size(); i-- > 0;) EXPECT_EQ(bits(kept.read(at[i])), bits(rows[i])) << i;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(bits(kept.read(at[i])), bits(rows[i])) << i;
    // A row read stays the caller's while others are read and kept.
    const std::vector<double>& first = kept.read(at[0]);
    kept.read(at[4]);
    kept.keep({9.0, 9.0});
    EXPECT_EQ(bits(first), bits(rows[0]));
    kept.clear();
    EXPECT_EQ(kept.size(), 0u);
  }
}

// A trial without a balance (a row of NaN) governs nothing, and a stop ends the search.
TEST(GoverningSearch, TrialsWithoutBalanceGovernNothingAndAStopEndsIt) {
  const size_t n = 2;
  GoverningSearch::Setup setup;
  setup.variations = n;
  setup.columns = {column(0, Kind::Item, n)};
  const Searched got = search(setup, [](const Directions& d, const Friction&) {
    // The corner (-, +) would be the worst, but it has no balance.
    if (d[0] && !d[1]) return std::vector<double>{std::nan("")};
    return std::vector<double>{10.0 - d[1]};
  });
  EXPECT_EQ(got.governing[0].directions, (Directions{false, false}));

  GoverningSearch stopped(setup, [](const std::vector<GoverningSearch::Trial>&) {
    return std::optional<std::vector<std::vector<double>>>();
  });
  EXPECT_FALSE(stopped.descend());
}

}  // namespace
}  // namespace velm_rigging
