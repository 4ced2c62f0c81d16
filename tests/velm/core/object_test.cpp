// Tests for velm/core/object.cpp: reflection, argument binding, records and enumerations.
#include "velm/core/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "velm/core/friction_type.h"
#include "velm/core/settings.h"

namespace velm {
namespace {

// A small record as the package declares its records.
class Sample : public Record {
 public:
  Num length = 20;
  std::string name = "a";
  std::string label = "OBSOLETE";
  std::vector<double> factors{0.5, 1.5};

  static const ClassInfo& static_class_info() {
    static const ClassInfo info =
        ClassBuilder<Sample>("Sample")
            .constructor({{"length", 20}, {"name", "a"}, {"label", "OBSOLETE"}},
                         [](const BoundArgs& a) {
                           auto r = std::make_shared<Sample>();
                           r->length = a.get<Num>("length");
                           r->name = a.get<std::string>("name");
                           r->label = a.get<std::string>("label");
                           return r;
                         })
            .record_field("length", &Sample::length)
            .record_field("name", &Sample::name)
            .record_field("label", &Sample::label, false)
            .field("factors", &Sample::factors)
            .build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }
};

Value make(const Args& args) {
  return Sample::static_class_info().construct(args);
}

TEST(Record, TextFormAndEquality) {
  Value a = make({});
  EXPECT_EQ(repr(a), "Sample(length=20, name='a')");
  Value b = make({{20.0}, {{"label", "other"}}});
  EXPECT_EQ(repr(b), "Sample(length=20.0, name='a')");
  EXPECT_EQ(a, b);  // label is not compared, 20 == 20.0
  b.as_object()->set_attr("name", Value("it's"));
  EXPECT_EQ(repr(b), "Sample(length=20.0, name=\"it's\")");
  EXPECT_NE(a, b);
}

TEST(Binding, PythonTypeErrors) {
  EXPECT_VELM_ERROR(
      make({{}, {{"lenght", 1}}}), "TypeError",
      "Sample() got an unexpected keyword argument 'lenght'\n\nhint: did you mean 'length'?");
  EXPECT_VELM_ERROR(make({{1, "b", "c", 4}, {}}), "TypeError",
                    "Sample() takes from 0 to 3 positional arguments but 4 were given");
  EXPECT_VELM_ERROR(make({{1}, {{"length", 2}}}), "TypeError",
                    "Sample() got multiple values for argument 'length'");
  ParamList required{"a", "b", "c"};
  EXPECT_VELM_ERROR(bind_args("f", required, {{1}, {}}), "TypeError",
                    "f() missing 2 required positional arguments: 'b' and 'c'");
}

TEST(Binding, ArgumentsByParameterName) {
  ParamList params{"a", {"b", Value(2)}, Param::optional("c")};
  BoundArgs bound = bind_args("f", params, {{Value(1)}, {{"b", Value("x")}}});
  EXPECT_EQ(bound.get<Num>("a"), Num(1));
  EXPECT_EQ(bound["b"], Value("x"));
  EXPECT_TRUE(bound.given("b"));
  EXPECT_FALSE(bound.given("c"));
  EXPECT_EQ(bound.get_if_given<Num>("c"), std::nullopt);
  EXPECT_VELM_ERROR(bound.get<Num>("b"), "TypeError", "b should be a number, got str 'x'");
  // Left out or None both read as none; a value is converted as get converts it.
  EXPECT_EQ(bound.get_unless_none<std::string>("c"), std::nullopt);
  EXPECT_EQ(bound.get_unless_none<std::string>("b"), "x");
  BoundArgs none = bind_args("f", params, {{Value(1)}, {{"c", Value()}}});
  EXPECT_TRUE(none.given("c"));
  EXPECT_EQ(none.get_unless_none<Num>("c"), std::nullopt);
  EXPECT_VELM_ERROR(bound.get_unless_none<Num>("b"), "TypeError",
                    "b should be a number, got str 'x'");
  // A name the list does not declare is a slip in the binding, not a user error.
  EXPECT_EQ(testing::logic_error_message([&] { bound.given("d"); }),
            "no parameter named 'd' is declared");
}

TEST(Properties, ByNameWithIndex) {
  Value a = make({});
  auto& obj = *a.as_object();
  EXPECT_EQ(get_property(obj, "length"), Value(20));
  set_property(obj, "length", Value(3.5));
  EXPECT_EQ(repr(get_property(obj, "length")), "3.5");
  EXPECT_VELM_ERROR(obj.get_attr("nope"), "AttributeError",
                    "'Sample' object has no attribute 'nope'");
  EXPECT_VELM_ERROR(set_property(obj, "length", Value("x")), "TypeError",
                    "length should be a number, got str 'x'");

  set_property(obj, "factors[-1]", Value(2.5));
  EXPECT_EQ(repr(get_property(obj, "factors")), "[0.5, 2.5]");
  EXPECT_EQ(get_property(obj, "factors[1]"), Value(2.5));
  // Python's texts for a read and for a store past the end.
  EXPECT_VELM_ERROR(get_property(obj, "factors[2]"), "IndexError", "list index out of range");
  EXPECT_VELM_ERROR(set_property(obj, "factors[2]", Value(1.0)), "IndexError",
                    "list assignment index out of range");
  EXPECT_EQ(repr(get_property(obj, "factors")), "[0.5, 2.5]");
}

// A diamond: D(B, C), B(A), C(A). The order is D B A C, each class once, and it holds for a
// description moved to its place after it was built, as every class's static description is.
TEST(ClassInfo, OrderAlongBasesAndLookupsAfterAMove) {
  ClassInfo a("A"), b("B", {&a}), c("C", {&a});
  a.add_property({"size", [](Object&) { return Value(1); }, {}});
  c.add_property({"size", [](Object&) { return Value(3); }, {}});
  b.add_attribute("kind", Value("b"));
  c.add_method({"size_of_c", {}, [](Object&, const BoundArgs&) { return Value(); }});
  ClassInfo built("D", {&b, &c});
  const ClassInfo d = std::move(built);

  std::vector<std::string> names;
  for (const ClassInfo* k : d.mro()) names.push_back(k->name());
  EXPECT_EQ(names, (std::vector<std::string>{"D", "B", "A", "C"}));
  // A's property comes before C's along the order; B's attribute and C's method are found.
  ASSERT_NE(d.find_property("size"), nullptr);
  EXPECT_EQ(d.find_property("size"), &a.own_properties().front());
  EXPECT_EQ(d.find_property("kind"), nullptr);
  ASSERT_NE(d.find_attribute("kind"), nullptr);
  EXPECT_NE(d.find_method("size_of_c"), nullptr);
  EXPECT_EQ(d.find_method("nope"), nullptr);
  EXPECT_EQ(d.property_names(), (std::vector<std::string>{"size"}));
}

TEST(Enum, MembersEqualOnlyThemselves) {
  Value pinned = to_value(FrictionType::Pinned);
  EXPECT_EQ(repr(pinned), "FrictionType.Pinned");
  EXPECT_EQ(pinned, to_value(FrictionType::Pinned));
  EXPECT_NE(pinned, to_value(FrictionType::Force));
  EXPECT_NE(pinned, Value(2));
  EXPECT_EQ(from_value<FrictionType>(pinned), FrictionType::Pinned);
  EXPECT_VELM_ERROR(from_value<FrictionType>(Value(2), "friction"), "TypeError",
                    "friction should be FrictionType, got int 2");
}

// Classes shaped as the node kinds are: a root that every kind derives from virtually (Node), kinds
// that combine (a shackle is a rigid body and a container), and an object outside the tree.
class Root : public Object {
 public:
  const ClassInfo& class_info() const override {
    static const ClassInfo info("Root");
    return info;
  }
};

// What each cast of an object under construction gave, fast and by dynamic_cast.
std::vector<std::pair<const void*, const void*>> casts_in_construction;

class KindA : public virtual Root {
 public:
  KindA() {
    // Here the object is a KindA, whatever it becomes; its Root sits where the whole class puts it.
    Object* o = this;
    casts_in_construction.emplace_back(fast_dynamic_cast<KindA>(o), dynamic_cast<KindA*>(o));
    casts_in_construction.emplace_back(fast_dynamic_cast<Root>(o), dynamic_cast<Root*>(o));
  }
  double a = 1.0;
  double get_a() const { return a; }
  static const ClassInfo& static_class_info() {
    static const ClassInfo info = ClassBuilder<KindA>("KindA").property("a", &KindA::get_a).build();
    return info;
  }
};
class KindB : public virtual Root {
 public:
  double b = 2.0;
  double get_b() const { return b; }
  static const ClassInfo& static_class_info() {
    static const ClassInfo info = ClassBuilder<KindB>("KindB").property("b", &KindB::get_b).build();
    return info;
  }
};
class Body : public KindA {
 public:
  double mass = 3.0;
};
class Both : public Body, public KindB {
 public:
  double both = 4.0;
  double get_both() const { return both; }
  static const ClassInfo& static_class_info() {
    static const ClassInfo info =
        ClassBuilder<Both>("Both").property("both", &Both::get_both).build();
    return info;
  }
};
class Outside : public Object {
 public:
  const ClassInfo& class_info() const override {
    static const ClassInfo info("Outside");
    return info;
  }
};

template <class T>
void expect_casts_alike(Object& o) {
  SCOPED_TRACE(typeid(T).name());
  EXPECT_EQ(fast_dynamic_cast<T>(&o), dynamic_cast<T*>(&o));
  const Object& c = o;
  EXPECT_EQ(fast_dynamic_cast<const T>(&c), dynamic_cast<const T*>(&c));
  const auto held = Value(o.shared_from_this()).as<T>();
  EXPECT_EQ(held.get(), dynamic_cast<T*>(&o));
}

TEST(Casts, FastCastGivesWhatDynamicCastGivesThroughVirtualBases) {
  casts_in_construction.clear();
  const std::vector<std::pair<std::string, std::shared_ptr<Object>>> objects{
      {"root", std::make_shared<Root>()},    {"kind a", std::make_shared<KindA>()},
      {"kind b", std::make_shared<KindB>()}, {"body", std::make_shared<Body>()},
      {"both", std::make_shared<Both>()},    {"outside", std::make_shared<Outside>()}};
  for (const auto& [name, object] : objects) {
    SCOPED_TRACE(name);
    expect_casts_alike<Object>(*object);
    expect_casts_alike<Root>(*object);
    expect_casts_alike<KindA>(*object);
    expect_casts_alike<KindB>(*object);
    expect_casts_alike<Body>(*object);
    expect_casts_alike<Both>(*object);
    expect_casts_alike<Outside>(*object);
  }
  Object* none = nullptr;
  EXPECT_EQ(fast_dynamic_cast<Both>(none), nullptr);
  // A KindA built alone, in a Body and in a Both: its Root lies elsewhere each time.
  ASSERT_EQ(casts_in_construction.size(), 6u);
  for (const auto& [fast, dynamic] : casts_in_construction) {
    EXPECT_NE(fast, nullptr);
    EXPECT_EQ(fast, dynamic);
  }

  // Properties of each class of a Both, read by name: the getters reach the right parts.
  Both& both = dynamic_cast<Both&>(*objects[4].second);
  both.a = 10.5;
  both.b = 20.5;
  EXPECT_EQ(KindA::static_class_info().find_property("a")->get(both), Value(10.5));
  EXPECT_EQ(KindB::static_class_info().find_property("b")->get(both), Value(20.5));
  EXPECT_EQ(Both::static_class_info().find_property("both")->get(both), Value(4.0));
  EXPECT_VELM_ERROR(Both::static_class_info().find_property("both")->get(*objects[1].second),
                    "TypeError", "member called on an object of another class");
}

TEST(Registries, RuntimeModulesReplaceInPlaceAndNodepropKeepsOrder) {
  auto& reg = VELM_ADDITIONAL_RUNTIME_MODULES();
  reg.set("TestA", &Sample::static_class_info());
  reg.set("TestB", &Sample::static_class_info());
  reg.set("TestA", &EnumTraits<FrictionType>::info());
  const auto keys = reg.keys();
  auto a = std::find(keys.begin(), keys.end(), "TestA");
  auto b = std::find(keys.begin(), keys.end(), "TestB");
  ASSERT_TRUE(a != keys.end() && b != keys.end());
  EXPECT_LT(a - keys.begin(), b - keys.begin());
  EXPECT_EQ(reg.at("TestA"), &EnumTraits<FrictionType>::info());
  reg.erase("TestA");
  reg.erase("TestB");

  register_nodeprop(Sample::static_class_info(), "length", class_value(builtin_type("float")),
                    "Length ", "Length [m]", "[m]", "", true, true, true);
  register_nodeprop(Sample::static_class_info(), "name", class_value(builtin_type("str")), "Name",
                    "Name", "", "", false, false, false);
  const auto& props = VELM_NODEPROP_INFO().at("Sample");
  EXPECT_EQ(props.keys(), (std::vector<std::string>{"length", "name"}));
  EXPECT_EQ(props.at("length").doc_long, "Length [m]");
  EXPECT_TRUE(props.at("length").is_single_numeric);
  VELM_NODEPROP_INFO().erase("Sample");
}

}  // namespace
}  // namespace velm
