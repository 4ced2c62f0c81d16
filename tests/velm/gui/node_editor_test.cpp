// Tests for velm/gui/node_editor.cpp: which panels the dock shows for a node, and one panel of a
// class per GUI.
#include "velm/gui/node_editor.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"
#include "velm/core/settings.h"
#include "velm/scene/frame.h"

namespace velm::gui {
namespace {

// A body whose panel hooks a test sets: the panels it names while managed, and the classes whose
// panels it suppresses.
class HookedBody : public RigidBody {
 public:
  // The class record is built once and names RigidBody as its base, so the panel lookup walks from
  // HookedBody through RigidBody and on to RigidBody's own bases.
  static const ClassInfo& static_class_info() {
    static const ClassInfo info =
        ClassBuilder<HookedBody>("HookedBody", {&RigidBody::static_class_info()}).build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }
  // Read only while the body has a manager; a nullopt there leaves the dock with no panels at all.
  std::optional<std::vector<std::string>> _editor_widget_types_when_managed() const override {
    return when_managed;
  }
  std::vector<std::string> _suppressed_node_editors() const override { return suppressed; }

  std::optional<std::vector<std::string>> when_managed;
  std::vector<std::string> suppressed;
};

class CountingPanel : public NodeEditor {
 public:
  void post_update_event() override { ++fills; }
  int fills = 0;
};

class DockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is shared by the whole process, so it is saved here and restored in TearDown to
    // keep these class entries out of other tests.
    saved_ = VELM_GUI_NODE_EDITORS();
    VELM_GUI_NODE_EDITORS().set("Frame", {"EditFrame", "EditShared"});
    VELM_GUI_NODE_EDITORS().set("RigidBody", {"EditBody", "EditShared"});
    VELM_GUI_NODE_EDITORS().set("HookedBody", {"EditHooked"});
    body = scene->construct<HookedBody>("B");
  }
  void TearDown() override { VELM_GUI_NODE_EDITORS() = saved_; }

  std::shared_ptr<Scene> scene = std::make_shared<Scene>();
  std::shared_ptr<HookedBody> body;

 private:
  OrderedMap<std::vector<std::string>> saved_;
};

TEST_F(DockTest, PanelsFollowTheClassThenItsBasesOrTheManagersChoice) {
  using Names = std::vector<std::string>;
  const auto manager = scene->new_frame("M");
  struct Row {
    const char* name;
    bool managed;
    std::optional<Names> when_managed;
    Names suppressed;
    Names expected;
  };
  // Rows run in order against one body, and each row sets manager, hook and suppression afresh.
  // The first row shows duplicates dropped: EditShared, listed by both RigidBody and Frame,
  // appears once, at its first place. Suppressing RigidBody drops only RigidBody's list, so
  // Frame's EditShared then appears in Frame's order. In the managed rows the hook's names,
  // deduplicated, replace the class walk, so suppressing HookedBody there changes nothing.
  const Row rows[] = {
      {"class, then bases, each once",
       false,
       std::nullopt,
       {},
       {"EditHooked", "EditBody", "EditShared", "EditFrame"}},
      {"a suppressed base",
       false,
       std::nullopt,
       {"RigidBody"},
       {"EditHooked", "EditFrame", "EditShared"}},
      {"the hook is not read unmanaged",
       false,
       Names{"Other"},
       {},
       {"EditHooked", "EditBody", "EditShared", "EditFrame"}},
      {"managed, naming one panel",
       true,
       Names{"EditOnly", "EditOnly"},
       {"HookedBody"},
       {"EditOnly"}},
      {"managed, naming none", true, std::nullopt, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // nullptr clears any manager left by an earlier row.
    body->set_manager(row.managed ? NodePtr(manager) : nullptr);
    body->when_managed = row.when_managed;
    body->suppressed = row.suppressed;
    EXPECT_EQ(panel_classes_for(*body), row.expected);
  }
}

TEST(SingletonTest, OnePanelPerClassMadeOnFirstUseAndUnknownClassesRefused) {
  int made = 0;
  // The factory counts its calls, which is how the test sees when a panel is made.
  register_panel_class("CountingPanel", [&made] {
    ++made;
    return std::make_unique<CountingPanel>();
  });
  testing::RecordingGuiHost host(std::make_shared<Scene>());
  {
    Singleton panels(host);
    // find never creates a panel: before any instance call it reports none.
    EXPECT_EQ(panels.find("CountingPanel"), nullptr);
    NodeEditor& first = panels.instance("CountingPanel");
    // A second request returns the same object without calling the factory again.
    EXPECT_EQ(&panels.instance("CountingPanel"), &first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first.host, &host);
    // The panel hands its statements to the host, itself as the sender.
    first.run_code("s.new_point('P')", guiEventType::MODEL_STRUCTURE_CHANGED);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].sender, &first);
    EXPECT_TRUE(host.scene().node_exists("P"));
    // An unregistered name raises KeyError quoting the name.
    EXPECT_VELM_ERROR(panels.instance("NoSuchPanel"), "KeyError", "'NoSuchPanel'");
  }
  // The first Singleton has gone out of scope, and a new one for the same host builds its own
  // panel.
  Singleton other(host);
  other.instance("CountingPanel");
  EXPECT_EQ(made, 2);  // another GUI, another panel
}

}  // namespace
}  // namespace velm::gui
