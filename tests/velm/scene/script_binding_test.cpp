// Tests for velm/scene/node_classes.cpp and scene_class.cpp: what scripts reach of the scene and
// its nodes, called through the reflection layer the interpreter uses.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "velm/core/script_names.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm/scene/scene.h"

namespace velm {
namespace {

// Looks the method up as an attribute of the target's object and calls what comes back, the way
// the interpreter calls it, with the positional list and keyword pairs moved into one argument
// pack. The target must hold an object, so a scene, node or class Value, for example call(s,
// "new_frame", {"F"}).
Value call(const Value& target, const std::string& method, ValueList positional,
           std::vector<std::pair<std::string, Value>> keywords = {}) {
  return target.as_object()->get_attr(method).as_object()->call(
      {std::move(positional), std::move(keywords)});
}

// The scene is wrapped once in a Value, so what scripts change through s is what the test reads
// back through scene, and the other way round.
class Binding : public testing::ChannelTest {
 protected:
  std::shared_ptr<Scene> scene = std::make_shared<Scene>();
  Value s{scene};
};

// new_frame takes its name positionally, while new_point takes it as a keyword, and both take
// keywords for the rest. A parent given as a name comes back as the node itself.
TEST_F(Binding, FactoriesTakeNameFirstAndKeywords) {
  call(s, "new_frame", {"F"}, {{"position", Value::tuple({1, 2, 3})}, {"fixed", false}});
  const Value p = call(s, "new_point", {}, {{"name", "P"}, {"parent", "F"}});
  EXPECT_EQ(repr(p), "<Point 'P'>");
  const Value f = scene->get_item("F");
  EXPECT_EQ(repr(f.as_object()->get_attr("global_position")), "(1.0, 2.0, 3.0)");
  // fixed reads back as six flags, and setting fixed_ry alone turns on only the fifth of them.
  EXPECT_EQ(repr(f.as_object()->get_attr("fixed")), "(False, False, False, False, False, False)");
  f.as_object()->set_attr("fixed_ry", true);
  EXPECT_EQ(repr(f.as_object()->get_attr("fixed")), "(False, False, False, False, True, False)");
  EXPECT_EQ(p.as_object()->get_attr("parent"), f);

  // A misspelled keyword is refused with the nearest known keyword as a hint, and a position with
  // two numbers is refused by its length.
  EXPECT_VELM_ERROR(
      call(s, "new_frame", {"G"}, {{"positon", Value::tuple({0, 0, 0})}}), "TypeError",
      "new_frame() got an unexpected keyword argument 'positon'\n\nhint: did you mean 'position'?");
  EXPECT_VELM_ERROR(call(s, "new_frame", {"G"}, {{"position", Value::tuple({0, 0})}}), "ValueError",
                    "position should be a sequence of 3 numbers, got (0, 0)");
  // Neither refused call made the node, so a factory checks its arguments before it adds anything
  // to the scene.
  EXPECT_FALSE(scene->node_exists("G"));
}

TEST_F(Binding, QueriesTakeClassesAndNodesOrNames) {
  call(s, "new_frame", {"A"});
  call(s, "new_rigidbody", {"B"}, {{"parent", "A"}});
  // The class itself, taken from the builtins, is what nodes_where matches kind against.
  const Value rigid_body = *script_builtins().find("RigidBody");
  EXPECT_EQ(repr(call(s, "nodes_where", {}, {{"kind", rigid_body}})), "[<RigidBody 'B'>]");
  EXPECT_EQ(repr(call(s, "nodes_where", {}, {{"fixed_to", "A"}})), "[<RigidBody 'B'>]");
  EXPECT_EQ(call(s, "node_is_fully_fixed_to", {"B"}), Value(true));
  EXPECT_EQ(repr(call(s, "common_ancestor_of_nodes", {Value::list({"B", scene->get_item("A")})})),
            "<Frame 'A'>");
  // "A" is taken, so the first free name like it is "A2".
  EXPECT_EQ(call(s, "available_name_like", {"A"}), Value("A2"));
  // Documentation of a known property comes back as an object with a units attribute, and an
  // unknown property gives None rather than a failure.
  const Value doc = call(s, "give_documentation", {"B", "cogz"});
  EXPECT_EQ(doc.as_object()->get_attr("units"), Value("[m]"));
  EXPECT_EQ(call(s, "give_documentation", {"B", "nothing"}), Value());
  // Only A is deleted by name, yet no names remain, so deleting A took its child B with it.
  call(s, "delete", {"A"});
  EXPECT_EQ(s.as_object()->get_attr("node_names"), Value::list({}));

  // _unmanage_and_delete skips names that are gone and refuses entries that name no node at all,
  // before anything is deleted.
  call(s, "new_point", {"P"});
  call(s, "new_point", {"Q"});
  // An int, None and a nested list each name no node. The whole call is refused and P, listed
  // before the bad entry, is still there afterwards.
  for (const Value& bad : {Value(5), Value(), Value::list({"P"})}) {
    SCOPED_TRACE(repr(bad));
    EXPECT_VELM_ERROR(call(s, "_unmanage_and_delete", {Value::list({"P", bad})}), "TypeError",
                      "nodes should hold nodes or names of nodes, got " + repr(bad));
    EXPECT_EQ(s.as_object()->get_attr("node_names"), Value::list({"P", "Q"}));
  }
  // A name, a name that is gone and a node object can be mixed, and both P and Q go.
  call(s, "_unmanage_and_delete", {Value::list({"P", "gone", scene->get_item("Q")})});
  EXPECT_EQ(s.as_object()->get_attr("node_names"), Value::list({}));
}

TEST_F(Binding, CableVectorsAndChecks) {
  call(s, "new_point", {"A"});
  call(s, "new_point", {"B"});
  call(s, "new_point", {"C"});
  const Value cable =
      call(s, "new_cable", {"W"},
           {{"endA", "A"}, {"endB", "C"}, {"sheaves", Value::list({"B"})}, {"length", 3.0}});
  const Value friction_type = *script_builtins().find("FrictionType");
  const Value force = friction_type.as_object()->get_attr("Force");
  // Friction settings are given per connection as lists, one entry for the single sheave B.
  call(cable, "update_connections", {},
       {{"friction_type", Value::list({force})}, {"friction_force_factor", Value::list({0.2})}});
  EXPECT_EQ(repr(cable.as_object()->get_attr("friction_type")), "[FrictionType.Force]");
  // get_property reads one entry of a list property through an indexed path text.
  EXPECT_EQ(repr(get_property(*cable.as_object(), "_friction_force_factor[0]")), "0.2");

  const Value cable_class = *script_builtins().find("Cable");
  // Called on the class, the check returns its problems as a list of texts instead of raising,
  // here for the entry 1 that is not a FrictionType.
  const Value problems = call(cable_class, "check_friction_vector_properties",
                              {Value::list({scene->get_item("B")}), Value::list({1}),
                               Value::list({0.0}), Value::list({Value()}), Value::list({Value()})});
  EXPECT_EQ(repr(problems), "['friction_type entries should be FrictionType, got 1']");
  // A single connection is refused with the cable's name in the message.
  EXPECT_VELM_ERROR(
      call(cable_class, "_check_and_convert_connections", {s, "W", Value::list({"A"})}),
      "ValueError", "Cable 'W' needs at least two connections, got 1");
}

TEST_F(Binding, SettingsAndManagementFromScripts) {
  s.as_object()->set_attr("g", 9.80665);
  call(s, "new_frame", {"F"});
  // The settings object a script gets writes through to the scene's own settings.
  s.as_object()->get_attr("solver_settings").as_object()->set_attr("mobility", 99);
  EXPECT_EQ(scene->solver_settings()->mobility(), 99);
  // A negative g is refused, the message shows it as a float, and g keeps its old value.
  EXPECT_VELM_ERROR(s.as_object()->set_attr("g", -1), "ValueError",
                    "g should be larger than 0, got -1.0");
  EXPECT_EQ(scene->g(), 9.80665);
  EXPECT_EQ(s.as_object()->get_attr("t"), Value());

  const Value f = scene->get_item("F");
  call(s, "new_frame", {"M"});
  // The manager is given by name. Once it is set, the node refuses direct changes, and clearing
  // _manager lifts that.
  f.as_object()->set_attr("manager", "M");
  EXPECT_VELM_ERROR(f.as_object()->set_attr("x", 1.0), "ValueError",
                    "Node 'F' is managed by 'M' and can not be changed directly");
  f.as_object()->set_attr("_manager", Value());
  f.as_object()->set_attr("x", 1.0);
  // limits takes a dict and reads back in the same form.
  f.as_object()->set_attr("limits", Value::dict({{"load", 5.0}}));
  call(f, "add_tag", {"lifted"});
  EXPECT_EQ(call(f, "has_tag", {"lifted"}), Value(true));
  EXPECT_EQ(repr(f.as_object()->get_attr("limits")), "{'load': 5.0}");
}

}  // namespace
}  // namespace velm
