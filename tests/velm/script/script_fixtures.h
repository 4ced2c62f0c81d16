// Test classes for the model-script language: a small record registered under "TestSling" for the
// length of a test, and a scene stand-in that hands out its records by name through
// Object::get_item.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "velm/core/object.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/script/host_names.h"
#include "velm/script/interpreter.h"

namespace velm::testing {

// A Record that scripts build through the "TestSling" name. The constructor's defaults repeat the
// member initialisers, so a script-built record with no arguments matches a default-constructed
// one. label is registered with a third argument false, unlike the other three fields.
class TestSling : public Record {
 public:
  Num length = 20;
  std::string name = "a";
  std::vector<double> offsets{0.0, 0.0};
  std::string label = "OBSOLETE";

  // Built once in a function-local static. class_info() returns the same object, so every instance
  // and the registry share one ClassInfo.
  static const ClassInfo& static_class_info() {
    static const ClassInfo info = ClassBuilder<TestSling>("TestSling")
                                      .constructor({{"length", 20},
                                                    {"name", "a"},
                                                    {"offsets", Value::list({0.0, 0.0})},
                                                    {"label", "OBSOLETE"}},
                                                   [](const BoundArgs& a) {
                                                     // Each bound argument is read by name and converted
                                                     // to the field's C++ type, e.g. the list default
                                                     // becomes std::vector<double>{0.0, 0.0}.
                                                     auto r = std::make_shared<TestSling>();
                                                     r->length = a.get<Num>("length");
                                                     r->name = a.get<std::string>("name");
                                                     r->offsets =
                                                         a.get<std::vector<double>>("offsets");
                                                     r->label = a.get<std::string>("label");
                                                     return r;
                                                   })
                                      .record_field("length", &TestSling::length)
                                      .record_field("name", &TestSling::name)
                                      .record_field("offsets", &TestSling::offsets)
                                      .record_field("label", &TestSling::label, false)
                                      .build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }
};

// Holds named values; `s['name']` reads one, `s['name'] = v` sets one.
class TestScene : public Object {
 public:
  // Insertion order is kept, and lookups scan linearly; a name appears at most once because
  // set_item overwrites in place.
  std::vector<std::pair<std::string, Value>> nodes;

  static const ClassInfo& static_class_info() {
    static const ClassInfo info = ClassBuilder<TestScene>("Scene").build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }

  // The key is compared as a Value, so a non-string key never matches and raises KeyError carrying
  // the key's repr.
  Value get_item(const Value& key) override {
    for (const auto& [name, v] : nodes)
      if (Value(name) == key) return v;
    throw KeyError(velm::repr(key));
  }
  // Overwrites the first matching name, else appends; the appended name comes from key.as_str().
  void set_item(const Value& key, const Value& value) override {
    for (auto& [name, v] : nodes)
      if (Value(name) == key) {
        v = value;
        return;
      }
    nodes.emplace_back(key.as_str(), value);
  }
};

// A script and the failure it must raise: kind, message and line.
struct FailureCase {
  const char* script;
  const char* kind;
  const char* message;
  int line;
};

// Each script runs with an empty Value(). expect_error must catch an Error, and its kind, message
// and 1-based line must all match the case.
inline void expect_failures(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.script);
    const Error e = expect_error([&] { run_script(c.script, Value()); });
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.line, c.line);
  }
}

// Registers TestSling and the host's names for the test, and removes TestSling afterwards.
class ScriptTest : public ChannelTest {
 protected:
  // Host names are registered before TestSling is added, so a test sees both in the runtime
  // modules.
  void SetUp() override {
    register_host_script_names();
    VELM_ADDITIONAL_RUNTIME_MODULES().set("TestSling", &TestSling::static_class_info());
  }
  // TestSling is erased before the base TearDown so that no later test finds it registered.
  void TearDown() override {
    VELM_ADDITIONAL_RUNTIME_MODULES().erase("TestSling");
    ChannelTest::TearDown();
  }
};

}  // namespace velm::testing
