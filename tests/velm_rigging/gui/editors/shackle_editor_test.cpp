// Tests for velm_rigging/gui/editors/shackle_editor.cpp: the shackle's dock panel, its choices, the
// start of its text that the box shows and the statement a choice hands over.
#include "velm_rigging/gui/editors/shackle_editor.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "tests/support/gui_support.h"
#include "tests/support/package_support.h"
#include "velm/core/settings.h"
#include "velm_rigging/gui/package_gui.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging_gui {
namespace {

using velm_rigging::Shackle;

class EditShackleTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    load_package_gui();
    panel.host = &host;
    panel.scene = scene;
  }
  void show(const std::string& name, const std::string& kind = "GP800") {
    panel.node = Shackle::create(*scene, name, kind);
    panel.post_update_event();
  }
  // Chooses the entry as the user does.
  void choose(int index) {
    Q_EMIT panel.ui.comboBox->textActivated(panel.ui.comboBox->itemText(index));
  }
  int index_of(const std::string& kind) {
    return panel.ui.comboBox->findText(QString::fromStdString(kind + " : "), Qt::MatchStartsWith);
  }

  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
  velm::testing::RecordingGuiHost host{scene};
  EditShackle panel;
};

TEST_F(EditShackleTest, OffersTheCatalogueAndShowsTheNodesKindAndData) {
  show("S1");
  const std::vector<std::string> kinds = Shackle::defined_kinds();
  ASSERT_EQ(panel.ui.comboBox->count(), static_cast<int>(kinds.size()));
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string expected =
        kinds[i] + " : " + Shackle::shackle_kind_properties(kinds[i]).description;
    EXPECT_EQ(panel.ui.comboBox->itemText(static_cast<int>(i)).toStdString(), expected);
  }
  EXPECT_EQ(panel.ui.comboBox->currentIndex(), index_of("GP800"));

  const auto p = Shackle::shackle_kind_properties("GP800");
  const auto shackle = std::dynamic_pointer_cast<Shackle>(panel.node);
  EXPECT_EQ(panel.ui.lbInfo->text().toStdString(),
            shackle->item_description() + "\nWLL [t] " +
                velm::pyformat("{:.1f}", velm::Value(p.WLL)) + "   MBL [t] " +
                velm::pyformat("{:.1f}", velm::Value(p.MBL)) + "   weight [kg] " +
                velm::pyformat("{:.0f}", velm::Value(p.weight)));
  EXPECT_EQ(panel.ui.lbInfo->textFormat(), Qt::PlainText);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(EditShackleTest, AnotherKindHandsOverOneStatement) {
  show("S1");
  choose(index_of("GP400"));
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].text, "s['S1'].kind = 'GP400'");
  EXPECT_EQ(host.calls[0].event, velm::gui::guiEventType::MODEL_STRUCTURE_CHANGED);
  EXPECT_EQ(std::dynamic_pointer_cast<Shackle>(panel.node)->kind(), "GP400");

  // The kind the node has is no change, and the box shows the start of its text again, where the
  // user's editing left the cursor elsewhere; a name and a kind typed by hand are quoted.
  panel.post_update_event();
  EXPECT_EQ(panel.ui.comboBox->lineEdit()->cursorPosition(), 0);
  panel.ui.comboBox->lineEdit()->end(false);
  choose(index_of("GP400"));
  EXPECT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(panel.ui.comboBox->lineEdit()->cursorPosition(), 0);
  show("it's");
  Q_EMIT panel.ui.comboBox->textActivated(" GP'55 ");
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[1].text, "s['it\\'s'].kind = 'GP\\'55'");
  EXPECT_EQ(std::dynamic_pointer_cast<Shackle>(panel.node)->kind(), "GP800");
  EXPECT_EQ(host.errors.size(), 1u);  // the node refused the unknown kind
  take_warnings();
}

TEST_F(EditShackleTest, RegisteredForShackles) {
  EXPECT_EQ(velm::VELM_GUI_NODE_EDITORS().at("Shackle"), std::vector<std::string>{"EditShackle"});
  EXPECT_TRUE(velm::gui::panel_class_registered("EditShackle"));
  const auto shackle = Shackle::create(*scene, "S1");
  EXPECT_EQ(velm::gui::panel_classes_for(*shackle), std::vector<std::string>{"EditShackle"});
}

}  // namespace
}  // namespace velm_rigging_gui
