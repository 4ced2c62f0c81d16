// Tests for velm/solver/cable_tension.cpp.
#include "velm/solver/cable_tension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "velm/solver/internal/tension_change.h"

namespace velm::solver {
namespace {

SolveFriction force(double F) {
  return {FrictionType::Force, F, std::nullopt, std::nullopt};
}
SolveFriction pinned(std::optional<double> at_cable = std::nullopt) {
  return {FrictionType::Pinned, 0.0, at_cable, std::nullopt};
}
SolveFriction no() {
  return {};
}

TensionInput path(bool is_loop, std::vector<double> spans, std::vector<double> arcs,
                  std::vector<double> wraps, double EA, double length) {
  TensionInput in;
  in.is_loop = is_loop;
  in.spans = std::move(spans);
  in.arcs = std::move(arcs);
  in.wraps = std::move(wraps);
  in.EA = EA;
  in.length = length;
  return in;
}

double unstretched_total(const TensionResult& t) {
  double u = 0.0;
  for (double v : t.unstretched_spans) u += v;
  for (double v : t.unstretched_arcs) u += v;
  return u;
}

TEST(CableTension, StraightCableIsLinearElasticAndSlackFree) {
  TensionInput in = path(false, {4.0, 6.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1e5, 9.99);
  TensionResult t = cable_tensions(in, {});
  const double T = 1e5 * (10.0 - 9.99) / 9.99;
  EXPECT_NEAR(t.span_tensions[0], T, 1e-9 * T);
  EXPECT_NEAR(t.span_tensions[1], T, 1e-9 * T);
  EXPECT_NEAR(t.max_tension, T, 1e-9 * T);
  EXPECT_NEAR(unstretched_total(t), 9.99, 1e-12);
  EXPECT_FALSE(t.calculated_friction_factor);

  in.length = 10.5;  // longer than the path: slack, and it weighs as its path
  t = cable_tensions(in, {});
  EXPECT_EQ(t.span_tensions, (std::vector<double>{0.0, 0.0}));
  EXPECT_DOUBLE_EQ(unstretched_total(t), 10.0);
}

TEST(CableTension, ForceFrictionGivesTheRatioOverTheWrapAndKeepsTheLength) {
  // Two spans of 5 m over a 180° wrap of 1.5 m with factor 0.1; the start tension is the root of
  // the length condition, found independently by bisection on the same compliance.
  TensionInput in = path(false, {5.0, 5.0}, {0.0, 1.5, 0.0}, {0.0, 180.0, 0.0}, 1e5, 11.49);
  const TensionResult t = cable_tensions(in, {force(0.1)});
  EXPECT_NEAR(t.span_tensions[0], 78.3637667737874, 1e-9 * 78.4);
  EXPECT_NEAR(t.span_tensions[1] / t.span_tensions[0], 1.1 / 0.9, 1e-13);
  EXPECT_NEAR(unstretched_total(t), 11.49, 1e-12);
  ASSERT_EQ(t.friction_forces.size(), 1u);
  EXPECT_NEAR(t.friction_forces[0], t.span_tensions[1] - t.span_tensions[0], 1e-12);
  EXPECT_DOUBLE_EQ(t.arc_in[1], t.span_tensions[0]);
  EXPECT_DOUBLE_EQ(t.arc_out[1], t.span_tensions[1]);

  // A negative factor runs the other way.
  const TensionResult back = cable_tensions(in, {force(-0.1)});
  EXPECT_NEAR(back.span_tensions[1] / back.span_tensions[0], 0.9 / 1.1, 1e-13);
}

TEST(CableTension, LoopWithOnePinIsSolvedForItsTensionLevel) {
  // Three connections, 120° each; held at the first, Force 0.2 and −0.1 at the others.
  TensionInput in = path(true, {4.0, 5.0, 6.0}, {1.0, 1.0, 1.0}, {120.0, 120.0, 120.0}, 1e4, 17.9);
  const TensionResult t = cable_tensions(in, {pinned(), force(0.2), force(-0.1)});
  EXPECT_NEAR(t.span_tensions[0], 48.1688959196335, 1e-10 * 48.2);
  EXPECT_NEAR(t.span_tensions[1], 63.1191097249617, 1e-10 * 63.1);
  EXPECT_NEAR(t.span_tensions[2], 55.2154667240695, 1e-10 * 55.2);
  EXPECT_NEAR(unstretched_total(t), 17.9, 1e-12);
  ASSERT_TRUE(t.calculated_friction_factor);
  EXPECT_NEAR(*t.calculated_friction_factor, -0.102040816326531, 1e-12);
  // The factor found reproduces the ratio across the pin.
  EXPECT_NEAR(friction_ratio(*t.calculated_friction_factor, 120.0), t.arc_out[0] / t.arc_in[0],
              1e-12);
  EXPECT_EQ(t.friction_forces.size(), 3u);
}

TEST(CableTension, TwoPinsDivideTheUnstretchedLength) {
  // Pins at passes 0 and 2 of a loop over four connections; a quarter of the length between them on
  // one side, the rest on the other.
  TensionInput in =
      path(true, {3.0, 3.0, 3.0, 3.0}, {0.0, 0.0, 0.0, 0.0}, {90.0, 90.0, 90.0, 90.0}, 1e4, 11.9);
  const TensionResult t = cable_tensions(in, {pinned(0.0), no(), pinned(0.25), no()});
  // Chain 0 (spans 0, 1): 6 m of path on 0.25·11.9 m; chain 1 (spans 2, 3): 6 m on 0.75·11.9 m.
  const double T0 = 1e4 * (6.0 - 0.25 * 11.9) / (0.25 * 11.9);
  const double T1 = 1e4 * (6.0 - 0.75 * 11.9) / (0.75 * 11.9);
  EXPECT_NEAR(t.span_tensions[0], T0, 1e-9 * T0);
  EXPECT_NEAR(t.span_tensions[1], T0, 1e-9 * T0);
  EXPECT_EQ(t.span_tensions[2], 0.0);  // T1 < 0: that side is slack
  EXPECT_LT(T1, 0.0);
  EXPECT_NEAR(*t.calculated_friction_factor, 1.0, 1e-12);  // all the pull on one side of the pin
  EXPECT_NEAR(t.friction_forces[0], T0, 1e-9 * T0);
}

// Tensions worked out into the storage of others keep nothing of them: a loop held at two pins
// (friction forces, a factor found), a straight cable without friction, a loop under Force friction
// with one pin, each as a fresh result gives it.
TEST(CableTension, WorkedOutIntoUsedStorageEqualsAFreshResult) {
  struct Case {
    TensionInput in;
    std::vector<SolveFriction> friction;
  };
  const Case cases[] = {
      {path(true, {3.0, 3.0, 3.0, 3.0}, {0.0, 0.0, 0.0, 0.0}, {90.0, 90.0, 90.0, 90.0}, 1e4, 11.9),
       {pinned(0.0), no(), pinned(0.25), no()}},
      {path(false, {4.0, 6.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1e5, 9.99), {}},
      {path(true, {4.0, 5.0, 6.0}, {1.0, 1.0, 1.0}, {120.0, 120.0, 120.0}, 1e4, 17.9),
       {pinned(), force(0.2), force(-0.1)}},
  };
  TensionResult t;
  for (const Case& c : cases) {
    cable_tensions(c.in, c.friction, t);
    const TensionResult fresh = cable_tensions(c.in, c.friction);
    EXPECT_EQ(t.span_tensions, fresh.span_tensions);
    EXPECT_EQ(t.arc_in, fresh.arc_in);
    EXPECT_EQ(t.arc_out, fresh.arc_out);
    EXPECT_EQ(t.unstretched_spans, fresh.unstretched_spans);
    EXPECT_EQ(t.unstretched_arcs, fresh.unstretched_arcs);
    EXPECT_EQ(t.friction_forces, fresh.friction_forces);
    EXPECT_EQ(t.calculated_friction_factor, fresh.calculated_friction_factor);
    EXPECT_EQ(t.max_tension, fresh.max_tension);
    EXPECT_EQ(t.strain_energy, fresh.strain_energy);
  }
}

TEST(CableTension, RefusesWhatCannotHold) {
  TensionInput loop = path(true, {3.0, 3.0, 3.0}, {0.0, 0.0, 0.0}, {120.0, 120.0, 120.0}, 1e4, 8.0);
  EXPECT_VELM_ERROR(cable_tensions(loop, {force(0.1), no(), no()}), "ValueError",
                    "Cable loop with Force friction needs a Pinned connection");
  EXPECT_VELM_ERROR(cable_tensions(loop, {pinned(0.5), pinned(0.2), pinned(0.8)}), "ValueError",
                    "Pin positions along the cable are not in route order");
  EXPECT_VELM_ERROR(cable_tensions(loop, {pinned(0.5), pinned(0.5), no()}), "ValueError",
                    "Pin positions along the cable leave no length between two pins");
  EXPECT_VELM_ERROR(cable_tensions(loop, {pinned(0.5), pinned(), no()}), "ValueError",
                    "Pinned connection at pass 1 needs a pin position along the cable");
  EXPECT_VELM_ERROR(cable_tensions(loop, {no()}), "ValueError",
                    "Cable has 1 friction entries, expected 3");
}

TEST(CableTension, FrictionFactorForRatioInvertsTheRatio) {
  for (double F : {-0.9, -0.3, 0.0, 0.05, 0.5}) {
    SCOPED_TRACE(F);
    EXPECT_NEAR(friction_factor_for_ratio(friction_ratio(F, 75.0), 75.0), F, 1e-12);
  }
  EXPECT_EQ(friction_factor_for_ratio(2.0, 0.0), 0.0);
  EXPECT_EQ(friction_factor_for_ratio(INFINITY, 90.0), 1.0);
  EXPECT_EQ(friction_factor_for_ratio(0.0, 90.0), -1.0);
}

TEST(CableTension, AnOpenCableWithoutFrictionEntriesIsWorkedOutAsWithNoFriction) {
  // Without friction entries an open cable is worked out without setting up its chain: the same to
  // the bit as with `No` at its middle pass, taut, slack, in compression and without EA.
  struct Row {
    const char* name;
    double EA, length;
    bool compress;
  };
  const Row rows[] = {{"taut", 1e5, 10.3, false},
                      {"slack", 1e5, 10.9, false},
                      {"compressed", 2e4, 10.9, true},
                      {"no EA", 0.0, 10.3, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TensionInput in =
        path(false, {4.0, 6.0}, {0.0, 0.7, 0.0}, {0.0, 170.0, 0.0}, row.EA, row.length);
    in.allow_compression = row.compress;
    const TensionResult quick = cable_tensions(in, {});
    const TensionResult chained = cable_tensions(in, {no()});
    EXPECT_EQ(quick.span_tensions, chained.span_tensions);
    EXPECT_EQ(quick.arc_in, chained.arc_in);
    EXPECT_EQ(quick.arc_out, chained.arc_out);
    EXPECT_EQ(quick.unstretched_spans, chained.unstretched_spans);
    EXPECT_EQ(quick.unstretched_arcs, chained.unstretched_arcs);
    EXPECT_EQ(quick.max_tension, chained.max_tension);
    EXPECT_EQ(quick.strain_energy, chained.strain_energy);
    EXPECT_TRUE(quick.friction_forces.empty());
    EXPECT_FALSE(quick.calculated_friction_factor);
  }
}

// The change of the tensions and unstretched lengths with the path (internal::tension_change, what
// a body's columns in closed form read) against central difference quotients of cable_tensions,
// along six directions that change every span, arc, wrap and pin's split at once: an open cable
// with and without friction, in compression and just taut where its law runs on into it, held at a
// pin whose split of its arc moves; loops held at one pin with Force friction, and at two pins with
// one chain slack.
TEST(CableTension, ItsChangeWithThePathIsItsDifferenceQuotient) {
  struct Row {
    const char* name;
    TensionInput in;
    std::vector<SolveFriction> friction;
  };
  TensionInput pressed = path(false, {4.0, 6.0}, {0.0, 0.7, 0.0}, {0.0, 170.0, 0.0}, 2e4, 10.9);
  pressed.allow_compression = true;
  TensionInput just_taut = path(false, {4.0, 6.0}, {0.0, 0.7, 0.0}, {0.0, 170.0, 0.0}, 2e4, 10.7);
  just_taut.allow_compression = true;
  TensionInput pinned_open =
      path(false, {4.0, 5.0, 3.0}, {0.0, 0.8, 0.6, 0.0}, {0.0, 150.0, 100.0, 0.0}, 3e4, 12.3);
  pinned_open.pin_split = {0.5, 0.35, 0.5, 0.5};
  TensionInput two_pins =
      path(true, {3.0, 3.0, 3.0, 3.0}, {0.2, 0.2, 0.2, 0.2}, {90.0, 90.0, 90.0, 90.0}, 1e4, 11.0);
  two_pins.pin_split = {0.3, 0.5, 0.6, 0.5};
  SolveFriction pin_at_0 = pinned(0.0), pin_further = pinned(0.6);
  const Row rows[] = {
      {"open, without friction",
       path(false, {4.0, 6.0}, {0.0, 0.7, 0.0}, {0.0, 170.0, 0.0}, 1e5, 10.69),
       {}},
      {"open, Force friction",
       path(false, {5.0, 5.0}, {0.0, 1.5, 0.0}, {0.0, 180.0, 0.0}, 1e5, 11.49),
       {force(0.1)}},
      {"open, in compression over Force friction", pressed, {force(0.15)}},
      {"open, just taut, running on into compression", just_taut, {force(0.15)}},
      {"open, held at a pin, Force friction after it", pinned_open, {pinned(0.4), force(0.1)}},
      {"loop held at one pin, Force friction",
       path(true, {4.0, 5.0, 6.0}, {1.0, 1.0, 1.0}, {120.0, 120.0, 120.0}, 1e4, 17.9),
       {pinned(), force(0.2), force(-0.1)}},
      {"loop held at two pins, one chain slack",
       two_pins,
       {pin_at_0, force(0.3), pin_further, no()}},
  };
  constexpr double kStep = 1e-6;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TensionInput& in = row.in;
    // Direction j changes each entry by a number of its own (spans and arcs [m], wraps [deg],
    // splits).
    auto along = [](size_t entry, int j, double size) {
      return size * std::sin(1.3 * static_cast<double>(entry) + 0.7 * j + 0.4);
    };
    internal::PathChange d;
    for (size_t k = 0; k < in.spans.size(); ++k) {
      d.spans.emplace_back();
      for (int j = 0; j < 6; ++j) d.spans[k][j] = along(k, j, 1.0);
    }
    for (size_t p = 0; p < in.arcs.size(); ++p) {
      d.arcs.emplace_back();
      d.wraps.emplace_back();
      for (int j = 0; j < 6; ++j) {
        d.arcs[p][j] = along(p + 7, j, 0.3);
        d.wraps[p][j] = along(p + 13, j, 20.0);
      }
      if (!in.pin_split.empty()) {
        d.pin_split.emplace_back();
        for (int j = 0; j < 6; ++j) d.pin_split[p][j] = along(p + 19, j, 0.2);
      }
    }
    const TensionResult base = cable_tensions(in, row.friction);
    internal::TensionChange change;
    internal::tension_change(in, row.friction, base, d, change);
    for (int j = 0; j < 6; ++j) {
      SCOPED_TRACE("direction " + std::to_string(j));
      auto moved = [&](double by) {
        TensionInput x = in;
        for (size_t k = 0; k < x.spans.size(); ++k) x.spans[k] += by * d.spans[k][j];
        for (size_t p = 0; p < x.arcs.size(); ++p) {
          x.arcs[p] += by * d.arcs[p][j];
          x.wraps[p] += by * d.wraps[p][j];
          if (!x.pin_split.empty()) x.pin_split[p] += by * d.pin_split[p][j];
        }
        return cable_tensions(x, row.friction);
      };
      const TensionResult up = moved(kStep), down = moved(-kStep);
      auto check = [&](const char* what, const std::vector<double>& a, const std::vector<double>& b,
                       const std::vector<internal::Rate>& rate) {
        ASSERT_EQ(rate.size(), a.size()) << what;
        double largest = 0.0;
        for (size_t k = 0; k < a.size(); ++k)
          largest = std::max(largest, std::abs(a[k] - b[k]) / (2 * kStep));
        for (size_t k = 0; k < a.size(); ++k)
          EXPECT_NEAR(rate[k][j], (a[k] - b[k]) / (2 * kStep), 1e-6 * largest + 1e-12)
              << what << " " << k;
      };
      check("span tension", up.span_tensions, down.span_tensions, change.span_tensions);
      check("unstretched span", up.unstretched_spans, down.unstretched_spans,
            change.unstretched_spans);
      check("unstretched arc", up.unstretched_arcs, down.unstretched_arcs, change.unstretched_arcs);
    }
    // (the slack chain stays slack, the rest carries)
    if (in.pin_split.size() == 4 && in.is_loop) {
      EXPECT_EQ(base.span_tensions[0], 0.0);
      EXPECT_GT(base.span_tensions[3], 0.0);
    }
  }
}

}  // namespace
}  // namespace velm::solver
