// Tests for velm_rigging/analysis/grip_sweep: merging friction factors, emptying small wraps, the
// sign combinations of a held connection and the friction load cases of a loop on the timeline.
#include "velm_rigging/analysis/grip_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/package_support.h"
#include "tests/support/test_support.h"
#include "velm/bridge/scene_statics.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging {
namespace {

using velm::Value;

// Shared base for the tests below; it adds nothing to PackageTest.
class GripSweepTest : public velm::testing::PackageTest {};

// --- mergeBintoA

TEST_F(GripSweepTest, MergeAddsFactorsAfterTheInverseHyperbolicTangent) {
  // The rows fit R = ((1+FA)/(1−FA)) · ((1+FB)/(1−FB))^(fb/fa) with result (R−1)/(R+1), that is
  // tanh(atanh FA + (fb/fa)·atanh FB). For example, equal shares give (0.1+0.1)/(1+0.01) =
  // 0.19802. A tolerance of zero asks for exact equality.
  struct Row {
    const char* name;
    double FA, FB, fa, fb, expected, tolerance;
  };
  // With fb = 0 or FB = 0 the receiver keeps FA, and equal opposite factors give R = 1, hence
  // zero.
  const Row rows[] = {
      {"equal shares", 0.1, 0.1, 1, 1, 0.19801980198019806, 0},
      {"small share", 0.1, 0.1, 1, 20.0 / 180, 0.1110241414150818, 0},
      {"nothing to merge", 0.1, 0, 1, 1, 0.1, 1e-15},
      {"empty receiver", 0, 0.25, 0.5, 0.5, 0.25, 1e-15},
      {"zero exponent of B", 0.3, 0.7, 0.5, 0, 0.3, 1e-15},
      {"opposite signs cancel", 0.2, -0.2, 1, 1, 0.0, 1e-15},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const double got = mergeBintoA(r.FA, r.FB, r.fa, r.fb);
    if (r.tolerance == 0)
      EXPECT_EQ(got, r.expected);
    else
      EXPECT_NEAR(got, r.expected, r.tolerance);
  }
}

// FA or FB equal to 1 makes 1−F zero, and fa = 0 divides the exponent fb/fa. FB = 2 with fb/fa =
// 0.5 takes the square root of −3. FB = 3 with exponent 1 gives ratio −2, so R = 1.2222 · (−2) =
// −2.4444 and (R−1)/(R+1) = 2.3846.
TEST_F(GripSweepTest, MergeRefusesWhatHasNoValue) {
  EXPECT_VELM_ERROR(mergeBintoA(1.0, 0.1, 1, 1), "ZeroDivisionError", "float division by zero");
  EXPECT_VELM_ERROR(mergeBintoA(0.1, 1.0, 1, 1), "ZeroDivisionError", "float division by zero");
  EXPECT_VELM_ERROR(mergeBintoA(0.1, 0.1, 0, 1), "ZeroDivisionError", "float division by zero");
  // A factor beyond 1 gives a negative ratio: a root of it is no real number.
  EXPECT_VELM_ERROR(mergeBintoA(0.1, 2.0, 1, 0.5), "ValueError",
                    "mergeBintoA: complex result for FA=0.1, FB=2.0");
  // ... but a whole power of it is.
  EXPECT_EQ(mergeBintoA(0.1, 3.0, 1, 1), 2.3846153846153846);
}

// --- repositioning

TEST_F(GripSweepTest, SmallWrapsHandTheirFrictionToTheirNeighbours) {
  // Each wrap below the 25° limit is zeroed, and its friction is merged into its neighbours with
  // half its angle going to each and the neighbour's angle as fa. For {180, 20, 160}, the 180°
  // wrap takes fb = 10/180 and rises to 0.10552, and the 160° wrap takes 10/160 and rises to
  // 0.10620.
  struct Row {
    const char* name;
    std::vector<double> angles;
    std::vector<double> expected;
  };
  // Neighbours wrap around the list, so a small first wrap feeds the last and the second entries.
  // A negative wrap is zeroed without raising its neighbours, and a lone small wrap simply becomes
  // zero.
  const Row rows[] = {
      {"small between two large", {180, 20, 160}, {0.10551531266436852, 0.0, 0.10620427763626673}},
      {"a chain of two small",
       {180, 20, 10, 160},
       {0.1110241414150818, 0.0, 0.0, 0.10620427763626673}},
      {"negative counts as nothing", {-5, 90, 90}, {0.0, 0.1, 0.1}},
      {"its own neighbour", {10}, {0.0}},
      {"all large", {30, 90, 240}, {0.1, 0.1, 0.1}},
      {"the first connection small",
       {10, 180, 180},
       {0.0, 0.10275844611559151, 0.10275844611559151}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Every connection starts at the same maximum factor, 0.1.
    const std::vector<double> got = reposition_friction_of_small_angles(
        r.angles, 25.0, std::vector<double>(r.angles.size(), 0.1));
    ASSERT_EQ(got.size(), r.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], r.expected[i], 1e-12) << i;
  }
  // No factors: 0.1 each.
  EXPECT_EQ(reposition_friction_of_small_angles({180, 20, 160}),
            (std::vector<double>{0.10551531266436852, 0.0, 0.10620427763626673}));
  // A factor of 1e-6 or less is cleared without counting as a change.
  EXPECT_EQ(reposition_friction_of_small_angles({180, 20, 160}, 25.0, {{0.1, 1e-7, 0.1}}),
            (std::vector<double>{0.1, 0.0, 0.1}));
}

// Three small wraps leave no large wrap to take the friction, so the routine stops with a
// ValueError whose text ends with the final factors.
TEST_F(GripSweepTest, RepositioningFailsWhenFrictionHasNowhereToGo) {
  const velm::Error e = velm::testing::expect_error([] {
    reposition_friction_of_small_angles({10, 10, 10});
  });
  EXPECT_EQ(e.kind(), "ValueError");
  const std::string head =
      "Could not reposition friction factors, too many small angles?\nDid not converge within "
      "108iterations\nFinal [";
  ASSERT_EQ(e.message().substr(0, head.size()), head);
  // Parsing starts at the '[' that ends the fixed head, which recovers the factor list as a value.
  const Value final_factors = velm::literal_eval(e.message().substr(head.size() - 1));
  const double expected[] = {0.198019801980198, 0.1, 0.0};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(final_factors.items().at(i).as_real(), expected[i], 1e-9);

  // A factor list whose length differs from the angle list is refused before any merging.
  EXPECT_VELM_ERROR(reposition_friction_of_small_angles({10, 180, 180}, 25.0, {{0.1, 0.1}}),
                    "ValueError",
                    "max_friction_factors must have one entry per angle: 3 angles, 2 factors");
}

// --- sign combinations

class LoopCases : public GripSweepTest {
 protected:
  // Builds a unit square a-b-c-d in the xz plane, the closed cables Four and Three that return to
  // a, and the open cable Open.
  void SetUp() override {
    GripSweepTest::SetUp();
    velm::run_script(
        "s.new_point('a')\n"
        "s.new_point('b', position=(1.0, 0.0, 0.0))\n"
        "s.new_point('c', position=(1.0, 0.0, 1.0))\n"
        "s.new_point('d', position=(0.0, 0.0, 1.0))\n"
        "s.new_cable('Four', connections=['a', 'b', 'c', 'd', 'a'], length=4.0)\n"
        "s.new_cable('Three', connections=['a', 'b', 'c', 'a'], length=3.0)\n"
        "s.new_cable('Open', connections=['a', 'b', 'c'], length=2.0)\n",
        Value(s));
  }
  // Initialised when the fixture is constructed, so the scene exists before SetUp runs its script.
  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
};

// The held connection gets no value, and each other connection takes plus and minus its maximum,
// giving 2^(n−1) cases. n counts distinct connections, so Four takes four factors for its five
// entries.
TEST_F(LoopCases, OneHeldConnectionAndEveryDirectionOfTheOthers) {
  using C = FrictionCase;
  const auto none = std::nullopt;
  // For Three holding connection 1, connection 0 flips fastest and connection 2 slowest.
  EXPECT_EQ(
      make_unscaled_friction_loadcases(s->node("Three"), std::vector{0.1, 0.2, 0.3}, 1),
      (std::vector<C>{{0.1, none, 0.3}, {-0.1, none, 0.3}, {0.1, none, -0.3}, {-0.1, none, -0.3}}));
  // Three known factors: the first two digits swapped, the third its own.
  EXPECT_EQ(make_unscaled_friction_loadcases(s->node("Four"), std::vector{9.0, 0.1, 0.2, 0.3}, 0),
            (std::vector<C>{{none, 0.1, 0.2, 0.3},
                            {none, 0.1, 0.2, -0.3},
                            {none, -0.1, 0.2, 0.3},
                            {none, -0.1, 0.2, -0.3},
                            {none, 0.1, -0.2, 0.3},
                            {none, 0.1, -0.2, -0.3},
                            {none, -0.1, -0.2, 0.3},
                            {none, -0.1, -0.2, -0.3}}));
  // A scalar maximum applies to every connection: holding connection 3 of Four gives 2³ = 8 cases,
  // the last with all three signs negative.
  const auto for_all = make_unscaled_friction_loadcases(s->node("Four"), 0.1, 3);
  ASSERT_EQ(for_all.size(), 8u);
  EXPECT_EQ(for_all.back(), (C{-0.1, -0.1, -0.1, none}));
}

// Checks run in this order: node type, closed loop, length of the maximum list, then the index.
// The two-entry list with index 9 reports the list, even though the index is also out of range.
TEST_F(LoopCases, ArgumentsAreCheckedInOrder) {
  EXPECT_VELM_ERROR(make_unscaled_friction_loadcases(s->node("a"), 0.1, 0), "AssertionError",
                    "Cable has to be a Cable node but is a <class 'Point'>");
  EXPECT_VELM_ERROR(make_unscaled_friction_loadcases(s->node("Open"), 0.1, 0), "AssertionError",
                    "Cable has to be a loop but Open is not");
  EXPECT_VELM_ERROR(make_unscaled_friction_loadcases(s->node("Four"), std::vector{0.1, 0.1}, 9),
                    "AssertionError",
                    "max_friction_factor has to be a scalar or a list of length n");
  EXPECT_VELM_ERROR(make_unscaled_friction_loadcases(s->node("Four"), 0.1, 4), "AssertionError",
                    "unknown_index has to be smaller than n");
  EXPECT_VELM_ERROR(make_unscaled_friction_loadcases(s->node("Four"), 0.1, -1), "AssertionError",
                    "unknown_index can not be negative");
}

// From a script the cases print as nested lists, with None at the held connection.
TEST_F(LoopCases, ScriptsReachTheModule) {
  velm::run_script(
      "from velm_rigging.helpers.grip_sweep import make_unscaled_friction_loadcases\n"
      "print(make_unscaled_friction_loadcases(s['Three'], 0.1, 2))",
      Value(s));
  EXPECT_EQ(console_lines().back(),
            "[[0.1, 0.1, None], [-0.1, 0.1, None], [0.1, -0.1, None], [-0.1, -0.1, None]]");
}

// --- friction load cases of a loop

// Fixed circles of radius 0.5 at the corners of a triangle, an unmanaged massless loop "Loop" over
// them (EA 1e5 kN) 1 % shorter than its path.
class LoopFriction : public GripSweepTest {
 protected:
  // The default apex height 2·√3 ≈ 3.4641 makes an equilateral triangle of side 4, and circles
  // with their axis along y keep the loop in the xz plane.
  void build(double base = 4.0, double apex_x = 2.0, double apex_z = 3.4641016151377544) {
    velm::run_script(
        "s.new_point('p1')\n"
        "s.new_point('p2', position=(" +
            velm::repr_real(base) +
            ", 0.0, 0.0))\n"
            "s.new_point('p3', position=(" +
            velm::repr_real(apex_x) + ", 0.0, " + velm::repr_real(apex_z) +
            "))\n"
            "s.new_circle('c1', parent='p1', axis=(0.0, 1.0, 0.0), radius=0.5)\n"
            "s.new_circle('c2', parent='p2', axis=(0.0, 1.0, 0.0), radius=0.5)\n"
            "s.new_circle('c3', parent='p3', axis=(0.0, 1.0, 0.0), radius=0.5)\n"
            "s.new_cable('Loop', connections=['c1', 'c2', 'c3', 'c1'], "
            "EA=100000.0, length=10.0)\n",
        Value(s));
    // The length of 10 set in the script is replaced here, measured from the loop's stretched
    // length, so the loop pulls on its circles before statics are solved.
    loop = std::dynamic_pointer_cast<velm::Cable>(s->node("Loop"));
    loop->set_length(0.99 * (loop->length() + loop->stretch()));
    ASSERT_TRUE(s->solve_statics());
  }
  // Runs the load cases of the fixture loop with tolerance 1e-6 and collects every feedback text
  // in feedback; stop, when set, can end the run early.
  std::optional<std::vector<std::vector<double>>> run(const MaxFrictionFactor& max,
                                                      std::optional<double> limit = std::nullopt,
                                                      velm_reporting::TerminateFunc stop = {}) {
    return make_friction_loadcases(
        *s, loop, max, 1e-6, limit, [this](const std::string& t) { feedback.push_back(t); },
        std::move(stop));
  }
  // Null until load cases have been stored on the scene, which several tests check.
  std::shared_ptr<velm_timeline::TimeLine> timeline() const {
    return velm_timeline::timeline_of(*s);
  }
  // The first label sequence holds the load-case names, starting with Base case.
  std::vector<std::string> loadcase_names() const {
    return timeline()->label_sequences().front()->values();
  }
  // The feedback lines that begin with `start`.
  std::vector<std::string> feedback_starting(const std::string& start) const {
    std::vector<std::string> out;
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    for (const auto& f : feedback)
      if (f.rfind(start, 0) == 0) out.push_back(f);
    return out;
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
  std::shared_ptr<velm::Cable> loop;
  std::vector<std::string> feedback;
};

TEST_F(LoopFriction, EveryCaseIsScaledToTheLimitAndStoredOnTheTimeline) {
  build();
  const Value prior_factor = velm::get_property(*loop, "friction_force_factor[1]");
  const Value prior_type = velm::get_property(*loop, "friction_type[1]");

  // Three held positions times four sign combinations give 12 cases.
  const auto result = run(0.1, 25.0);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 12u);
  EXPECT_EQ(feedback_starting("Old friction factors: "),
            std::vector<std::string>{"Old friction factors: [0.1, 0.1, 0.1]"});

  // The first case needs twice the held connection's maximum: three scalings bring it down.
  const std::vector<std::string> first(feedback.begin() + 3, feedback.begin() + 8);
  // The three scalings multiply to about 1.995, so the free connections end near 0.1 / 1.995 =
  // 0.0501 while the held one reaches the maximum at −0.1.
  EXPECT_EQ(first, (std::vector<std::string>{
                       "Creating Loop friction LC0 / 12 with friction factors (None, 0.1, 0.1)",
                       "    Scaled friction factors with 1.98020, solving statics",
                       "    Scaled friction factors with 1.00743, solving statics",
                       "    Scaled friction factors with 1.00004, solving statics",
                       "Creating Loop friction LC1 / 12 with friction factors (None, -0.1, 0.1)"}));
  const std::vector<double> expected0{-0.1, 0.0501256, 0.0501256};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR((*result)[0][i], expected0[i], 1e-6) << i;
  // Opposite directions hold each other: the held connection needs nothing, no scaling.
  EXPECT_EQ(feedback[8].substr(0, 30), "Creating Loop friction LC2 / 1");
  // Case 1 ends with a held factor near zero, and no scaling lines come before case 2.
  EXPECT_NEAR((*result)[1][0], 0.0, 1e-9);

  // Timeline labels count from 1, while the feedback counts from LC0.
  std::vector<std::string> names{"Base case"};
  for (int k = 1; k <= 12; ++k) names.push_back("Loop friction LC" + std::to_string(k));
  EXPECT_EQ(loadcase_names(), names);
  std::vector<std::string> properties;
  for (const auto& p : timeline()->properties()) properties.push_back(p->name());
  // Each connection contributes a factor property and a type property, in connection order.
  EXPECT_EQ(properties, (std::vector<std::string>{"friction_force_factor[0]", "friction_type[0]",
                                                  "friction_force_factor[1]", "friction_type[1]",
                                                  "friction_force_factor[2]", "friction_type[2]"}));
  // The base values are the cable's values from before the run.
  EXPECT_EQ(timeline()->properties()[2]->base_value(), prior_factor);
  EXPECT_EQ(timeline()->properties()[3]->base_value(), prior_type);

  // A second call keeps the properties and numbers its cases from 1 again.
  ASSERT_TRUE(run(0.1));
  EXPECT_EQ(timeline()->properties().size(), 6u);
  EXPECT_EQ(timeline()->properties()[2]->base_value(), prior_factor);
  ASSERT_EQ(loadcase_names().size(), 25u);
  EXPECT_EQ(loadcase_names()[13], "Loop friction LC1");
}

TEST_F(LoopFriction, ConnectionsWithoutFrictionGiveFewerCases) {
  build();
  // With connection 1 at zero, its two signs coincide: holding 0 or 2 gives two cases each and
  // holding 1 gives four, eight in all. The four cases that hold connection 1 are skipped.
  const auto result = run(std::vector{0.1, 0.0, 0.1});
  ASSERT_TRUE(result);
  EXPECT_EQ(console_lines(), std::vector<std::string>{"Reduced number of cases from 12 to 8"});
  const auto skipped = feedback_starting("Skipping friction LC");
  ASSERT_EQ(skipped.size(), 4u);
  EXPECT_EQ(skipped[0],
            "Skipping friction LC2 / 8 with friction factors (0.1, None, 0.1) because "
            "max_friction_factor is zero for this connection");
  ASSERT_EQ(result->size(), 4u);
  EXPECT_EQ(loadcase_names().size(), 5u);
  // Two cases hold connection 0, two connection 2; the held connection governs.
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(std::abs((*result)[k][k < 2 ? 0 : 2]), 0.1, 1e-6) << k;
}

// count_friction_loadcases must match the number of cases a run adds to the timeline, which leaves
// out skipped cases.
TEST_F(LoopFriction, TheCountIsOfTheCasesThatAreSolved) {
  build();
  struct Row {
    const char* name;
    MaxFrictionFactor max;
    size_t count;
  };
  for (const Row& row : {Row{"every connection", 0.1, 12},
                         Row{"one without friction", std::vector{0.1, 0.0, 0.1}, 4}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(count_friction_loadcases(loop, row.max, 25.0), row.count);
    // Before the first run there is no timeline, so the base case alone is counted.
    const size_t before = timeline() ? timeline()->loadcase_count() : 1;
    ASSERT_TRUE(run(row.max, 25.0));
    EXPECT_EQ(timeline()->loadcase_count() - before, row.count);
  }
  // With every circle a round bar, no case can hold a connection, so the count is zero.
  for (const char* c : {"c1", "c2", "c3"})
    velm::set_property(*s->node(c), "is_roundbar", Value(true));
  EXPECT_EQ(count_friction_loadcases(loop), 0u);
  // A scalar above 1 is refused, and the message shows it spread over the three connections.
  EXPECT_VELM_ERROR(count_friction_loadcases(loop, 1.5), "ValueError",
                    "max_friction_factor can not be larger than 1.0, but is [1.5, 1.5, 1.5]");
}

TEST_F(LoopFriction, ACaseWithoutEquilibriumIsListedAndNeverRead) {
  build();
  // No balance while connection 0 is held and connection 1 pulls one way: cases 1 and 3.
  s->gui_solve_func = [this](velm::Scene& scene, const velm::Scene::StopFunc& stop,
                             const velm::Scene::FeedbackFunc& feedback) {
    // A held connection shows as Pinned and has no factor, hence value_or. The failing cases are
    // LC0 and LC2, listed below as cases 1 and 3 of 12.
    if (loop->friction_type()[0] == velm::FrictionType::Pinned &&
        loop->friction_force_factor()[1].value_or(0.0) > 0) {
      scene.solve_activity_desc = "Statics found only an unstable equilibrium, at X";
      return false;
    }
    return velm::solver::solve_scene(scene, stop, feedback);
  };
  // Ten of the twelve cases are solved and stored after the base case, and the two failures are
  // recorded with the solver's description.
  const auto result = run(0.1);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->size(), 10u);
  EXPECT_EQ(loadcase_names().size(), 11u);
  EXPECT_EQ(timeline()->loadcases_without_equilibrium(),
            (std::vector<velm_timeline::UnsolvedLoadcase>{
                {"Loop friction case 1 of 12 with friction factors (None, 0.1, 0.1)",
                 "Statics found only an unstable equilibrium, at X"},
                {"Loop friction case 3 of 12 with friction factors (None, 0.1, -0.1)",
                 "Statics found only an unstable equilibrium, at X"}}));
}

// Runs once with the normal solver to get reference results, then on a rebuilt scene whose solver
// refuses the first solve after a change.
TEST_F(LoopFriction, ACaseWithoutBalanceFromTheBaseIsSolvedInStages) {
  build();
  const auto plain = run(0.1);
  ASSERT_TRUE(plain);
  // No balance in the first solve of a case that holds connection 0 while connection 1 pulls one
  // way: where the types change, or that factor turns, since the solve before.
  s = std::make_shared<velm::Scene>();
  // A fresh scene keeps the reference run's timeline and cases out of the second run.
  build();
  std::vector<velm::FrictionType> types_before;
  double factor_before = 0.0;
  int refused = 0;
  s->gui_solve_func = [&](velm::Scene& scene, const velm::Scene::StopFunc& stop,
                          const velm::Scene::FeedbackFunc& feedback) {
    const std::vector<velm::FrictionType> types = loop->friction_type();
    const double factor = loop->friction_force_factor()[1].value_or(0.0);
    // A solve counts as first when the types differ from the previous call or connection 1's
    // factor has changed sign.
    const bool first = types != types_before || (factor > 0) != (factor_before > 0);
    types_before = types;
    factor_before = factor;
    if (first && types[0] == velm::FrictionType::Pinned && factor > 0) {
      ++refused;
      scene.solve_activity_desc = "Statics did not converge";
      return false;
    }
    return velm::solver::solve_scene(scene, stop, feedback);
  };
  // Every refused solve must be recovered, giving the reference results with nothing listed as
  // unsolved.
  const auto staged = run(0.1);
  ASSERT_TRUE(staged);
  EXPECT_GE(refused, 1);
  EXPECT_TRUE(timeline()->loadcases_without_equilibrium().empty());
  ASSERT_EQ(staged->size(), plain->size());
  for (size_t k = 0; k < plain->size(); ++k)
    for (size_t i = 0; i < 3; ++i)
      EXPECT_NEAR((*staged)[k][i], (*plain)[k][i], 1e-6) << "case " << k << ", connection " << i;
}

TEST_F(LoopFriction, ANegatedMaximumLimitsLikeItsMagnitude) {
  // A line-mode grommet's return passes carry its factors negated: the same cases, each scaled
  // until the most utilised connection is at the magnitude.
  build();
  const auto plain = run(0.1);
  ASSERT_TRUE(plain);
  const std::vector<std::string> cases = feedback_starting("Creating ");
  feedback.clear();
  // Connection 1's maximum is negated, and the case texts and results must still match the plain
  // run.
  const auto negated = run(std::vector{0.1, -0.1, 0.1});
  ASSERT_TRUE(negated);
  EXPECT_EQ(feedback_starting("Creating "), cases);
  ASSERT_EQ(negated->size(), plain->size());
  for (size_t k = 0; k < plain->size(); ++k)
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR((*negated)[k][i], (*plain)[k][i], 1e-6) << k << " " << i;
      // No connection may exceed the magnitude of its maximum.
      EXPECT_LE(std::abs((*negated)[k][i]), 0.1 + 1e-6) << k << " " << i;
    }
  // A value below −1 is refused, and a list with values both above 1 and below −1 gets a message
  // that names both limits.
  EXPECT_VELM_ERROR(run(std::vector{0.1, -1.5, 0.1}), "ValueError",
                    "max_friction_factor can not be below -1.0, but is [0.1, -1.5, 0.1]");
  EXPECT_VELM_ERROR(
      run(std::vector{1.5, -1.5, 0.1}), "ValueError",
      "max_friction_factor can not be larger than 1.0 or below -1.0, but is [1.5, -1.5, 0.1]");
}

TEST_F(LoopFriction, ZeroFrictionCanNotBeScaled) {
  build();
  // With connections 1 and 2 at zero, the signs of both coincide: one case holds 0 and two each
  // hold 1 and 2, five in all. The first case holds 0 with nothing left to scale, so it ends the
  // run with an error.
  EXPECT_VELM_ERROR(
      run(std::vector{0.1, 0.0, 0.0}), "ValueError",
      "Creating Loop friction LC0 / 5 with friction factors (None, 0.0, 0.0)\nCan not "
      "scale friction factors to reach target of [0.1, 0.0, 0.0]. Scaling becomes "
      "infinte. Did you try to set zero friction?");
  EXPECT_EQ(console_lines(), std::vector<std::string>{"Reduced number of cases from 12 to 5"});
  EXPECT_EQ(feedback.back(), "Max scale is zero, skipping");
  // Only the base case remains on the timeline.
  EXPECT_EQ(loadcase_names().size(), 1u);
}

TEST_F(LoopFriction, MaximumFactorsAreCheckedBeforeAnythingChanges) {
  build();
  // Bad maxima are refused before the timeline is created.
  EXPECT_VELM_ERROR(run(1.5), "ValueError",
                    "max_friction_factor can not be larger than 1.0, but is [1.5, 1.5, 1.5]");
  EXPECT_VELM_ERROR(run(std::vector{0.1, 0.1}), "AssertionError",
                    "max_friction_factor has to be a scalar or an iterable of length 3 but got "
                    "[0.1, 0.1]");
  EXPECT_FALSE(timeline());
  // With default arguments the node type is still checked first.
  EXPECT_VELM_ERROR(make_friction_loadcases(*s, s->node("c1")), "AssertionError",
                    "Cable has to be a Cable node but is a <class 'Circle'>");
}

TEST_F(LoopFriction, RoundBarsAreNeverHeld) {
  build();
  for (const char* c : {"c1", "c2", "c3"})
    velm::set_property(*s->node(c), "is_roundbar", Value(true));
  // Every case is skipped, so the result is empty and three log lines are written.
  const auto result = run(0.1);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
  ASSERT_EQ(logs().size(), 3u);
  EXPECT_EQ(logs()[0].text, "Skipping friction loadcase with unknown factor on roundbar");
}

TEST_F(LoopFriction, AStopEndsTheRunAndKeepsWhatWasStored) {
  build();
  // The stop reports true once one case is stored, so the run returns nothing but keeps that case
  // on the timeline.
  const auto result = run(0.1, std::nullopt, [this] { return timeline()->loadcase_count() > 1; });
  EXPECT_FALSE(result);
  EXPECT_EQ(loadcase_names(), (std::vector<std::string>{"Base case", "Loop friction LC1"}));
}

// The friction load cases of two loops run together are those of each run in turn from the same
// balance: the same load cases, values, results and texts in the same order, on one thread (on the
// scene itself, which puts the first loop's cable back for the second's cases) and on four (copies
// that run cases of both loops).
TEST_F(LoopFriction, LoopsRunTogetherAsOneAfterAnother) {
  // What a run leaves behind: names, feedback, property values, stored results and the factors it
  // accepted for each loop.
  struct Made {
    std::vector<std::string> names, feedback;
    std::vector<std::vector<Value>> values;
    std::vector<std::vector<double>> results;
    std::vector<std::vector<std::vector<double>>> accepted;
  };
  // Builds two separate triangle loops, at y = 0 and y = 5, the second with a lower apex, then
  // runs them either together or one after the other.
  const auto make = [](bool together) {
    auto scene = std::make_shared<velm::Scene>();
    std::string script;
    for (const std::string k : {"1", "2"}) {
      const std::string y = k == "1" ? "0.0" : "5.0";
      const std::string apex = k == "1" ? "3.4641016151377544" : "2.5";
      script += "s.new_point('a" + k + "', position=(0.0, " + y + ", 0.0))\n" + "s.new_point('b" +
                k + "', position=(4.0, " + y + ", 0.0))\n" + "s.new_point('t" + k +
                "', position=(2.0, " + y + ", " + apex + "))\n";
      for (const std::string p : {"a", "b", "t"})
        script += "s.new_circle('" + p + k + "c', parent='" + p + k +
                  "', axis=(0.0, 1.0, 0.0), radius=0.5)\n";
      script += "s.new_cable('Loop" + k + "', connections=['a" + k + "c', 'b" + k + "c', 't" + k +
                "c', 'a" + k + "c'], EA=100000.0, length=10.0)\n";
    }
    velm::run_script(script, Value(scene));
    for (const std::string name : {"Loop1", "Loop2"}) {
      auto loop = std::dynamic_pointer_cast<velm::Cable>(scene->node(name));
      loop->set_length(0.99 * (loop->length() + loop->stretch()));
    }
    EXPECT_TRUE(scene->solve_statics());
    Made m;
    const auto feedback = [&m](const std::string& t) { m.feedback.push_back(t); };
    if (together) {
      // The last callback receives the loop index as each loop starts and writes the same marker
      // that the in-turn path writes.
      const auto got = make_friction_loadcases_of_loops(
          *scene, {{scene->node("Loop1"), 0.1}, {scene->node("Loop2"), 0.08}}, 1e-6, 25.0, feedback,
          {}, [&m](size_t g) { m.feedback.push_back("Loop " + std::to_string(g)); });
      EXPECT_TRUE(got);
      if (got) m.accepted = *got;
    } else {
      for (size_t g = 0; g < 2; ++g) {
        // Starting each loop from the base case gives both loops the same balance.
        if (const auto t = velm_timeline::timeline_of(*scene)) t->activate_basecase();
        m.feedback.push_back("Loop " + std::to_string(g));
        const auto got = make_friction_loadcases(*scene, scene->node(g == 0 ? "Loop1" : "Loop2"),
                                                 g == 0 ? 0.1 : 0.08, 1e-6, 25.0, feedback);
        EXPECT_TRUE(got);
        if (got) m.accepted.push_back(*got);
      }
    }
    const auto t = velm_timeline::timeline_of(*scene);
    m.names = t->label_sequences().front()->values();
    for (const auto& p : t->properties()) m.values.push_back(p->values());
    for (const auto& r : t->stored_results()) m.results.push_back(r->results());
    return m;
  };
  // Sets VELM_THREADS for the loop below and restores it when the scope ends.
  velm::testing::ScopedEnvironment threads("VELM_THREADS");
  for (const char* n : {"1", "4"}) {
    threads.set(n);
    const Made in_turn = make(false);
    const Made together = make(true);
    // The base case plus 12 cases for each loop.
    ASSERT_EQ(in_turn.names.size(), 25u) << n;
    EXPECT_EQ(together.names, in_turn.names) << n;
    EXPECT_EQ(together.feedback, in_turn.feedback) << n;
    EXPECT_EQ(together.accepted, in_turn.accepted) << n;
    EXPECT_EQ(together.results, in_turn.results) << n;
    ASSERT_EQ(together.values.size(), in_turn.values.size()) << n;
    // Property values are compared as repr text.
    for (size_t p = 0; p < in_turn.values.size(); ++p)
      EXPECT_EQ(velm::repr(Value::list(together.values[p])),
                velm::repr(Value::list(in_turn.values[p])))
          << n << " property " << p;
  }
}

TEST_F(LoopFriction, SmallWrapsAreMergedOverTheLoopsOwnConnections) {
  // A flat triangle: the wrap at the apex, connection 0 of the loop, is below 25 degrees.
  build(20.0, 10.0, 1.5);
  // Reordering puts the apex circle c3 at connection 0, and a new solve gives the matching wrap
  // angles.
  velm::run_script("s['Loop'].connections = ['c3', 'c2', 'c1', 'c3']", Value(s));
  s->solve_statics();
  const std::vector<double> wraps = loop->angles_at_connections();
  ASSERT_LT(wraps[0], 25.0);
  // The expected factors come from the loop's own wraps, with 0.1 for each.
  const std::vector<double> moved = reposition_friction_of_small_angles(
      {wraps[0], wraps[1], wraps[2]}, 25.0, std::vector<double>(3, 0.1));
  // The stop ends the run at once, so only the reported new factors are checked.
  run(0.1, 25.0, [] { return true; });
  EXPECT_EQ(feedback_starting("New friction factors: "),
            std::vector<std::string>{"New friction factors: " + velm::repr(velm::to_value(moved))});
  EXPECT_EQ(moved[0], 0.0);
}

}  // namespace
}  // namespace velm_rigging
