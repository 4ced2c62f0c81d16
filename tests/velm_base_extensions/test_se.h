// TestSE: a super element for tests, with every kind of table and setting, whose hook records its
// calls and runs what a test gives it; and a fixture with a temporary resource root.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/test_support.h"
#include "velm/core/settings.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"
#include "velm_base_extensions/super_elements_common.h"

namespace velm_base_extensions::testing {

// A mix-in of the kind package classes add next to the base (an equipment-list identity).
class Marked : public virtual velm::Node {
 public:
  // The initializer list overrides the default of false, so every constructed Marked (and so every
  // TestSE) reports marked as true.
  Marked() : marked(true) {}
  bool marked = false;
};

// TestSE gives the frame-based super element fixed table names and settings, and a hook seam that
// logs each onCSVloaded call before running test code.
class TestSE : public SuperElementFrameBased, public Marked {
 public:
  static const velm::ClassInfo& static_class_info() {
    using T = TestSE;
    // Built once, on the first call, as a function-local static. Listing the base's ClassInfo as
    // parent lets lookups see SuperElementFrameBased's members as well.
    static const velm::ClassInfo info =
        velm::ClassBuilder<T>("TestSE", {&SuperElementFrameBased::static_class_info()})
            .constructor({"scene", "name"},
                         [](const velm::BoundArgs& a) {
                           auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
                           // A missing scene is refused with a TypeError before anything is
                           // constructed; the message words the null as None.
                           if (!scene) throw velm::TypeError("scene should be a Scene, got None");
                           // Construction goes through the scene, so the new element belongs to
                           // that scene rather than standing alone.
                           return scene->construct<T>(a.get<std::string>("name"));
                         })
            .build();
    return info;
  }
  // Returns the same static object as static_class_info(), so a call through a base reference and
  // a direct static call give one identical ClassInfo.
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // Static locals are returned by reference here and below, so the references stay valid after
  // each call returns.
  const std::string& csv_extension() const override {
    static const std::string ending = "test_se.csv";
    return ending;
  }
  const std::vector<std::string>& data_table_names() const override {
    static const std::vector<std::string> names{"Points", "Lines", "Notes"};
    return names;
  }
  // Each property table name is paired with the SEPKind the base uses for the nodes it makes from
  // that table.
  const velm::OrderedMap<SEPKind>& su_property_tables() const override {
    static const velm::OrderedMap<SEPKind> tables{{"Frames", SEPKind::Frame},
                                                  {"Visuals", SEPKind::Visual},
                                                  {"Weights", SEPKind::Weight},
                                                  {"RoundBars", SEPKind::RoundBar}};
    return tables;
  }
  // The only required setting is span; the four below may be left out of a definition file.
  const velm::OrderedMap<std::string>& expected_settings() const override {
    static const velm::OrderedMap<std::string> settings{{"span", "[m] span of the element"}};
    return settings;
  }
  const velm::OrderedMap<std::string>& optional_settings() const override {
    static const velm::OrderedMap<std::string> settings{{"width", "[m] width"},
                                                        {"code", "a code"},
                                                        {"label", "a label"},
                                                        {"cog", "x,y,z [m] centre of gravity"}};
    return settings;
  }

  // What the hook saw at each call.
  struct Call {
    // The element's path() at the time of the call.
    std::optional<std::string> path;
    // Count of data_settings entries when the hook ran.
    size_t settings = 0;
    // Count of _created_SEPSimple_nodes when the hook ran.
    size_t property_nodes = 0;
    // True when the scene's current manager was this element itself during the call.
    bool inside_claim = false;
  };
  // One entry per onCSVloaded call, in call order.
  std::vector<Call> calls;
  // Optional: when empty, onCSVloaded only records the call.
  std::function<void(TestSE&)> hook;
  // Nodes the hook made, handed to the base by _created_nodes().
  std::vector<velm::NodePtr> own_nodes;

  // The base's nodes come first and own_nodes after them. Without this override, nodes made by the
  // hook would not appear in the base's list.
  std::vector<velm::NodePtr> _created_nodes() const override {
    std::vector<velm::NodePtr> out = SuperElementFrameBased::_created_nodes();
    out.insert(out.end(), own_nodes.begin(), own_nodes.end());
    return out;
  }

  // The call is recorded before the hook runs, so each entry shows the state the base left, not
  // changes the hook makes.
  void onCSVloaded() override {
    calls.push_back({path(), data_settings.size(), _created_SEPSimple_nodes.size(),
                     scene().current_manager() == self()});
    if (hook) hook(*this);
  }

  // Builds the constructor line from name() as script text. The common lines are appended only
  // when non-empty, so an element with nothing else to set gives one line with no trailing
  // newline.
  std::string give_python_code() const override {
    std::string code = "x = TestSE(s, name = " + velm::py_text(name()) + ")";
    const std::string common = give_python_code_common("x");
    return common.empty() ? code : code + "\n" + common;
  }
};

// Captures the channels, makes TestSE known to scripts and gives the scene a resource root of its
// own in a temporary folder.
class SuperElementTest : public velm::testing::ChannelTest {
 protected:
  // Both registrations come before any test body runs, so scripts in every test can construct
  // TestSE by name.
  void SetUp() override {
    super_elements_common::register_module();
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("TestSE", &TestSE::static_class_info());
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder name joins the process id and the test name, so concurrent test processes and
    // separate tests never share one root.
    root = std::filesystem::temp_directory_path() /
           ("velm_se_" + std::to_string(getpid()) + "_" + test->name());
    // Clears anything left from an earlier run that used the same pid and name, so each test
    // starts with an empty root.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // The scene resolves resources only from this root, so files made with write() are the ones it
    // finds.
    scene->set_resource_provider(
        std::make_shared<velm::ResourceProvider>(std::vector<std::filesystem::path>{root}));
  }
  // The root is removed before the base tear-down runs.
  void TearDown() override {
    std::filesystem::remove_all(root);
    ChannelTest::TearDown();
  }

  // Binary mode writes the text byte for byte, with no newline translation; an existing file is
  // overwritten.
  void write(const std::string& file, const std::string& text) const {
    std::ofstream out(root / file, std::ios::binary);
    out << text;
  }
  std::shared_ptr<TestSE> make(const std::string& name = "SE") {
    return scene->construct<TestSE>(name);
  }

  std::filesystem::path root;
  // Created when the fixture is constructed, so SetUp can already attach the resource provider to
  // it.
  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
};

}  // namespace velm_base_extensions::testing
