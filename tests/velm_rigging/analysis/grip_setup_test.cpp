// Tests for velm_rigging/analysis/grip_setup.cpp: classification of friction settings and the local
// friction factor of host cables and rope loops.
#include "velm_rigging/analysis/grip_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/test_support.h"
#include "velm/core/settings.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using velm::Value;

// Fixture with a fresh scene holding six points A to F; gtest builds a new fixture for each test,
// so cable names only have to differ within one test.
class GripSetupTest : public velm::testing::ChannelTest {
 protected:
  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();

  void SetUp() override {
    // Each point sits at x = its letter minus 'A', so A is at 0 and F at 5, one unit apart along
    // x.
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
      s->new_point(name, {.position = {static_cast<double>(name[0] - 'A'), 0, 0}});
  }
  // Length and EA are the same for every cable here, so only the name and the connection list vary
  // between cases.
  std::shared_ptr<velm::Cable> cable(const std::string& name,
                                     const std::vector<velm::NodeRef>& connections) {
    return s->new_cable(name, {.connections = connections, .length = 10, .EA = 1000});
  }
};

// A missing dict, a missing entry or None give Global with no setting, and a list or tuple gives
// Global with that sequence. Any other value, even a string, gives Local; the type of a Local
// value is only checked later, by get_local_friction_factor.
TEST_F(GripSetupTest, ClassifiesTheSettingStoredUnderTheNodesName) {
  auto c = cable("W", {"A", "B"});
  const Value list = Value::list({1.0, 1.1});
  // An empty setting means the setup is expected to carry a null pointer.
  struct Row {
    std::string name;
    Value configuration;
    GripSetupType kind;
    std::optional<Value> setting;
  };
  // The empty list still counts as Global, so the kind follows the value's type and not its
  // contents.
  const Row rows[] = {
      {"no settings", Value(), GripSetupType::Global, std::nullopt},
      {"no entry", Value::dict({{"Other", -1}}), GripSetupType::Global, std::nullopt},
      {"None", Value::dict({{"W", Value()}}), GripSetupType::Global, std::nullopt},
      {"empty list", Value::dict({{"W", Value::list({})}}), GripSetupType::Global, Value::list({})},
      {"factors", Value::dict({{"W", list}}), GripSetupType::Global, list},
      {"tuple", Value::dict({{"W", Value::tuple({0.2})}}), GripSetupType::Global,
       Value::tuple({0.2})},
      {"automatic", Value::dict({{"W", -1}}), GripSetupType::Local, Value(-1)},
      {"negative", Value::dict({{"W", -0.5}}), GripSetupType::Local, Value(-0.5)},
      {"zero", Value::dict({{"W", 0}}), GripSetupType::Local, Value(0)},
      {"factor", Value::dict({{"W", 1.3}}), GripSetupType::Local, Value(1.3)},
      {"anything else", Value::dict({{"W", "x"}}), GripSetupType::Local, Value("x")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const GripSetup setup = get_grip_setup(*c, row.configuration);
    EXPECT_EQ(setup.kind, row.kind);
    // Asserted rather than expected, so the dereference below runs only when both sides have a
    // setting.
    ASSERT_EQ(setup.setting != nullptr, row.setting.has_value());
    if (row.setting) {
      // Comparing repr text also keeps a tuple from matching a list with the same items.
      EXPECT_EQ(velm::repr(*setup.setting), velm::repr(*row.setting));
    }
  }
  // Any configuration other than a dict or None is a TypeError that names its type.
  EXPECT_VELM_ERROR(get_grip_setup(*c, Value::list({"W"})), "TypeError",
                    "Friction settings should be a dict or None, got list");
}

// The setting points into the caller's dict and is not a copy: appending through it changes
// settings itself.
TEST_F(GripSetupTest, HandsOutTheStoredListItself) {
  auto c = cable("W", {"A", "B", "C", "D"});
  Value settings = Value::dict({{"W", Value::list({0.1})}});
  const MutableGripSetup setup = get_grip_setup(*c, settings);
  ASSERT_NE(setup.setting, nullptr);
  setup.setting->items().push_back(0.1);
  EXPECT_EQ(velm::repr(settings), "{'W': [0.1, 0.1]}");
}

// A negative setting asks for the automatic factor, 1.1 to the power of the bend count. An open
// cable bends at every inner connection, so four connections give 1.1² = 1.21. For closed loops
// the table gives one bend for two or three distinct points and two for four or five.
TEST_F(GripSetupTest, AutomaticFactorCountsTheBends) {
  struct Row {
    std::vector<velm::NodeRef> connections;
    bool no_loop;
    double factor;  // 1.1 ** N as Python computes it
  };
  const Row rows[] = {
      {{"A", "B"}, false, 1.0},
      {{"A", "B", "C"}, false, 1.1},
      {{"A", "B", "C", "D"}, false, 1.2100000000000002},
      {{"A", "B", "C", "D", "E"}, false, 1.3310000000000004},
      {{"A", "B", "C", "D", "E", "F"}, false, 1.4641000000000004},
      {{"A", "B", "A"}, false, 1.1},
      {{"A", "B", "C", "A"}, false, 1.1},
      {{"A", "B", "C", "D", "A"}, false, 1.2100000000000002},
      {{"A", "B", "C", "D", "E", "A"}, false, 1.2100000000000002},
      // Same first and last connection, but not closed: an open cable of four connections.
      {{"A", "B", "C", "A"}, true, 1.2100000000000002},
  };
  // The counter gives each row its own cable name, W0, W1 and so on, in the shared scene.
  int i = 0;
  for (const auto& row : rows) {
    const std::string name = "W" + std::to_string(i++);
    SCOPED_TRACE(name);
    auto c = cable(name, row.connections);
    // Marks the cable open although its ends match, so it is counted like any open cable of four
    // connections.
    if (row.no_loop) c->_set_no_loop();
    // Any negative value, minus infinity included, selects the automatic factor; its magnitude
    // plays no part in the result.
    for (const Value& setting :
         {Value(-1), Value(-0.5), Value(-std::numeric_limits<double>::infinity())})
      EXPECT_EQ(get_local_friction_factor(*c, Value::dict({{name, setting}})), row.factor);
  }
}

// A non-negative number is returned unchanged for open and closed cables alike; the integers 0 and
// 2 come back as doubles.
TEST_F(GripSetupTest, FixedFactorIsReturnedAsStored) {
  for (const auto& connections : std::vector<std::vector<velm::NodeRef>>{
           {"A", "B"}, {"A", "B", "C"}, {"A", "B", "C", "D", "E"}, {"A", "B", "C", "A"}}) {
    // available_name_like hands out a fresh name on each pass, so the four cables can exist side
    // by side in one scene.
    auto c = cable(s->available_name_like("W"), connections);
    SCOPED_TRACE(c->name());
    EXPECT_EQ(get_local_friction_factor(*c, Value::dict({{c->name(), 1.3}})), 1.3);
    EXPECT_EQ(get_local_friction_factor(*c, Value::dict({{c->name(), 0}})), 0.0);
    EXPECT_EQ(get_local_friction_factor(*c, Value::dict({{c->name(), 2}})), 2.0);
  }
}

// Only a Local setting on a cable yields a factor: Global settings and nodes that are not cables
// fail as bare assertions, while bad values give typed errors.
TEST_F(GripSetupTest, LocalFactorNeedsALocalSettingOnACable) {
  auto c = cable("W", {"A", "B", "C"});
  for (const Value& configuration : {Value(), Value::dict(), Value::dict({{"W", Value()}}),
                                     Value::dict({{"W", Value::list({1.0, 1.1})}})}) {
    SCOPED_TRACE(velm::repr(configuration));
    EXPECT_VELM_ERROR(get_local_friction_factor(*c, configuration), "AssertionError", "");
  }
  EXPECT_VELM_ERROR(get_local_friction_factor(*s->node("A"), Value::dict({{"A", -1}})),
                    "AssertionError", "");

  // A bool is refused like a string, though Python treats it as numeric.
  EXPECT_VELM_ERROR(get_local_friction_factor(*c, Value::dict({{"W", "1.1"}})), "TypeError",
                    "Friction setting of 'W' should be a number or a list of numbers, got str");
  EXPECT_VELM_ERROR(get_local_friction_factor(*c, Value::dict({{"W", true}})), "TypeError",
                    "Friction setting of 'W' should be a number or a list of numbers, got bool");
  // Minus infinity counts as automatic, but NaN and plus infinity are rejected as not finite.
  EXPECT_VELM_ERROR(get_local_friction_factor(*c, Value::dict({{"W", std::nan("")}})), "ValueError",
                    "Local friction factor of 'W' should be a finite number, got nan");
  EXPECT_VELM_ERROR(
      get_local_friction_factor(*c, Value::dict({{"W", std::numeric_limits<double>::infinity()}})),
      "ValueError", "Local friction factor of 'W' should be a finite number, got inf");
}

// Rope loops are judged by their main cable. The grommet's closed pass over three circles gives
// 1.1, like a closed cable of three points, and the open sling over four circles gives 1.21.
TEST_F(GripSetupTest, RopeLoopsCountThePassesOfTheirMainCable) {
  // Makes RopeLoop and RopeLoopUserProperties known to the script run below.
  rope_loop::register_module();
  s->run_code(
      "s.new_circle('CA', parent='A', radius=0.1)\n"
      "s.new_circle('CB', parent='B', radius=0.1)\n"
      "s.new_circle('CC', parent='C', radius=0.1)\n"
      "s.new_circle('CD', parent='D', radius=0.1)\n"
      "RopeLoop(s, 'Grommet', connections=('CA', 'CB', 'CC'))\n"
      "RopeLoop(s, 'Sling', connections=('CA', 'CB', 'CC', 'CD'), data=RopeLoopUserProperties("
      "type='Sling', eyeA_length=1, eyeB_length=1, spliceA_length=1, spliceB_length=1))");
  const auto& grommet = *s->node("Grommet");
  const auto& sling = *s->node("Sling");
  // Both main cables pass four connections: the grommet closes its loop at its first pin.
  const Value automatic = Value::dict({{"Grommet", -1}, {"Sling", -1}});
  // EXPECT_DOUBLE_EQ allows for the last-bit difference between 1.21 and 1.1 × 1.1.
  EXPECT_DOUBLE_EQ(get_local_friction_factor(grommet, automatic), 1.1);
  EXPECT_DOUBLE_EQ(get_local_friction_factor(sling, automatic), 1.21);
  EXPECT_EQ(get_local_friction_factor(sling, Value::dict({{"Sling", 1.3}})), 1.3);
  // A Global list on a rope loop fails the same assertion as on a plain cable.
  EXPECT_VELM_ERROR(
      get_local_friction_factor(sling, Value::dict({{"Sling", Value::list({1.0, 1.1})}})),
      "AssertionError", "");
}

// Registering a second time must leave the module usable, and registering it also adds RopeLoop to
// the runtime modules.
TEST_F(GripSetupTest, ScriptsReachTheLookups) {
  grip_setup::register_module();
  grip_setup::register_module();  // idempotent
  // Loading the lookups loads the rope loops they classify.
  EXPECT_EQ(velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("RopeLoop"), &RopeLoop::static_class_info());
  cable("Sling 1", {"A", "B", "C", "D"});
  // get_grip_setup prints as a (kind, setting) pair. A point with None is accepted here, whereas
  // get_local_friction_factor asserts on a point.
  velm::run_script(
      "from velm_rigging.helpers.grip_setup import *\n"
      "settings = {'Sling 1': -1}\n"
      "print(get_grip_setup(s['Sling 1'], settings))\n"
      "print(get_grip_setup(s['A'], None))\n"
      "print(get_local_friction_factor(s['Sling 1'], settings))\n"
      "print(GripSetupType.Global)\n",
      Value(s));
  // The four print calls reach the console in order.
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{"(GripSetupType.Local, -1)", "(GripSetupType.Global, None)",
                                      "1.2100000000000002", "GripSetupType.Global"}));
}

}  // namespace
}  // namespace velm_rigging
