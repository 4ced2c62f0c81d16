// Tests for velm_rigging/gui/gui_grip_setup.cpp: the rows of the friction dialog, what each choice
// and box writes into its mapping, the ALL row, and the completion of short lists.
#include "velm_rigging/gui/gui_grip_setup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QTest>

#include "tests/support/gui_support.h"
#include "tests/support/package_support.h"
#include "tests/velm_rigging/gui/friction_scene.h"
#include "velm/core/text.h"

namespace velm_rigging_gui {
namespace {

using velm::Value;

class GripSetupDialogTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    scene = velm_rigging::testing::friction_scene();
  }
  std::unique_ptr<GripSetupDialog> open(Value config) {
    return std::make_unique<GripSetupDialog>(nullptr, scene, std::move(config));
  }
  static int row_of(const GripSetupDialog& d, const QString& header) {
    for (int r = 0; r < d.table->rowCount(); ++r)
      if (d.table->verticalHeaderItem(r) && d.table->verticalHeaderItem(r)->text() == header)
        return r;
    return -1;
  }
  static QComboBox* choice(const GripSetupDialog& d, const QString& header) {
    return qobject_cast<QComboBox*>(d.table->cellWidget(row_of(d, header), 0));
  }
  static QWidget* cell(const GripSetupDialog& d, const QString& header) {
    return d.table->cellWidget(row_of(d, header), 1);
  }
  static QList<QDoubleSpinBox*> boxes(const GripSetupDialog& d, const QString& header) {
    return cell(d, header)->findChildren<QDoubleSpinBox*>();
  }
  static std::string config(GripSetupDialog& d) { return velm::repr(d.friction_config()); }

  std::shared_ptr<velm::Scene> scene;
};

TEST_F(GripSetupDialogTest, RowsAreTheRopeLoopsOfTheEquipmentListUnderAllAndTheCaptions) {
  auto d = open(Value());
  EXPECT_EQ(d->windowTitle(), "Friction configuration");
  ASSERT_EQ(d->table->rowCount(), 5);
  QStringList headers;
  for (int r = 0; r < 5; ++r) headers << d->table->verticalHeaderItem(r)->text();
  EXPECT_EQ(headers, (QStringList{"ALL", "", "1 grommet", "2 sling", "3 short sling"}));
  EXPECT_EQ(d->table->horizontalHeaderItem(0)->text(), "Friction");
  EXPECT_EQ(d->table->horizontalHeaderItem(1)->text(), "Configuration");
  EXPECT_EQ(d->table->cellWidget(0, 0), d->cbAllType);
  EXPECT_EQ(d->label1->text(), "Type");
  for (const QString row : {"1 grommet", "2 sling", "3 short sling"})
    EXPECT_EQ(choice(*d, row)->currentText(), "Global (default)");
  // None gives a new mapping, which the dialog holds.
  EXPECT_EQ(config(*d), "{}");
  EXPECT_VELM_ERROR(open(Value::list({})), "TypeError",
                    "friction_config must be a dict or None, not list");
}

TEST_F(GripSetupDialogTest, OpeningShowsTheStoredOptionsAndChangesNothing) {
  const Value stored = Value::dict(
      {{"G", -0.5}, {"S", Value::tuple({0.3, 0.4})}, {"S2", 0}, {"Other", Value::list({"kept"})}});
  auto d = open(stored);
  EXPECT_EQ(choice(*d, "1 grommet")->currentText(), "Local - default");
  EXPECT_EQ(choice(*d, "2 sling")->currentText(), "Global - custom");
  EXPECT_EQ(choice(*d, "3 short sling")->currentText(), "Local - custom");
  EXPECT_EQ(d->friction_config(), stored);
  EXPECT_TRUE(console_lines().empty());  // neither slot ran
}

TEST_F(GripSetupDialogTest, EachRowChoiceWritesItsStartingSetting) {
  auto d = open(Value::dict({{"Other", 7}}));
  choice(*d, "1 grommet")->setCurrentIndex(3);
  choice(*d, "2 sling")->setCurrentIndex(3);
  choice(*d, "3 short sling")->setCurrentIndex(3);
  EXPECT_EQ(config(*d), "{'Other': 7, 'G': [0.1, 0.1, 0.1, 0.1], 'S': [0.1, 0.1], 'S2': []}");
  // A sling's factors belong to its connections without the eyes.
  auto* grid = qobject_cast<QGridLayout*>(cell(*d, "2 sling")->layout());
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->count(), 4);
  EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget())->text(), "CS");
  EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(1, 0)->widget())->text(), "CT");
  EXPECT_EQ(cell(*d, "3 short sling")->layout()->count(), 0);

  // A factor box replaces its entry in the same list; it offers no factor of 1, which the report
  // refuses.
  boxes(*d, "2 sling")[1]->setValue(1.0);
  EXPECT_EQ(velm::repr(*d->friction_config().as_dict().find(Value("S"))), "[0.1, 0.99]");
  boxes(*d, "2 sling")[1]->setValue(0.25);
  EXPECT_EQ(velm::repr(*d->friction_config().as_dict().find(Value("S"))), "[0.1, 0.25]");

  // "Local - custom" always starts at 1.1; its box offers no factor below 1.
  choice(*d, "1 grommet")->setCurrentIndex(2);
  boxes(*d, "1 grommet")[0]->setValue(3.0);
  EXPECT_EQ(velm::repr(*d->friction_config().as_dict().find(Value("G"))), "3.0");
  choice(*d, "1 grommet")->setCurrentIndex(1);
  EXPECT_EQ(velm::repr(*d->friction_config().as_dict().find(Value("G"))), "-1");
  choice(*d, "1 grommet")->setCurrentIndex(2);
  EXPECT_EQ(velm::repr(*d->friction_config().as_dict().find(Value("G"))), "1.1");
  EXPECT_EQ(boxes(*d, "1 grommet")[0]->minimum(), 1.0);
  boxes(*d, "1 grommet")[0]->setValue(0.0);
  EXPECT_EQ(velm::repr(*d->friction_config().as_dict().find(Value("G"))), "1.0");
  EXPECT_EQ(choice(*d, "1 grommet")->currentText(), "Local - custom");
  choice(*d, "1 grommet")->setCurrentIndex(0);
  EXPECT_EQ(config(*d), "{'Other': 7, 'G': None, 'S': [0.1, 0.25], 'S2': []}");

  const auto notes = console_lines();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.front(), "Selected Global - custom on G");
  EXPECT_NE(std::find(notes.begin(), notes.end(), "Spinbox changed to 3.0 on G"), notes.end());
}

TEST_F(GripSetupDialogTest, AShortListIsCompletedWithAWarningInTheMappingItself) {
  scene->run_code("RopeLoop(s, 'G3', connections=('CA', 'CS', 'CB'))");
  auto d = open(Value::dict({{"G3", Value::list({0.2})}, {"S", Value::list({5.0, 0.5, 0.7})}}));
  const auto shown = boxes(*d, "1 ");  // G3 has the default id and no remark
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0]->text(), "0.20");
  EXPECT_EQ(shown[1]->text(), "0.10");
  EXPECT_EQ(shown[2]->text(), "0.10");
  EXPECT_EQ(
      take_warnings(),
      (std::vector<std::string>{
          "Friction configuration is not complete - appending with default .1 for G3 on CS",
          "Friction configuration is not complete - appending with default .1 for G3 on CB"}));
  // Out of range shows clamped; surplus entries stay, unshown.
  EXPECT_EQ(boxes(*d, "2 sling")[0]->text(), "0.99");
  EXPECT_EQ(config(*d), "{'G3': [0.2, 0.1, 0.1], 'S': [5.0, 0.5, 0.7]}");
}

TEST_F(GripSetupDialogTest, TheAllRowActsOnlyWithTheKeyboardFocus) {
  auto d = open(Value::dict({{"Other", 1.5}}));
  d->show();
  QApplication::setActiveWindow(d.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
  d->table->setFocus();

  d->cbAllType->setCurrentText("Local - default");
  d->sbAllValue->setValue(1.0);
  EXPECT_EQ(config(*d), "{'Other': 1.5}");

  d->sbAllValue->setFocus();
  ASSERT_TRUE(d->sbAllValue->hasFocus());
  d->sbAllValue->setValue(2.5);  // "Local - default": every loop -1 again
  EXPECT_EQ(config(*d), "{'Other': 1.5, 'G': -1, 'S': -1, 'S2': -1}");
  d->cbAllType->setFocus();
  // A global factor of 1 or more is the report's refusal: written for none, said in the dialog.
  d->cbAllType->setCurrentText("Global - custom");
  EXPECT_EQ(config(*d), "{'Other': 1.5, 'G': -1, 'S': -1, 'S2': -1}");
  EXPECT_EQ(d->lbStatus->text().toStdString(),
            "ValueError: GripSetup['G'] must be 4 friction factors larger than -1 and smaller "
            "than 1, one per connection of the grommet, got [2.5, 2.5, 2.5, 2.5]");
  d->cbAllType->setCurrentText("Local - custom");
  EXPECT_EQ(config(*d), "{'Other': 1.5, 'G': 2.5, 'S': 2.5, 'S2': 2.5}");
  // A local factor below 1 is the report's refusal: written for none, said in the dialog.
  d->sbAllValue->setFocus();
  d->sbAllValue->setValue(0.5);
  EXPECT_EQ(config(*d), "{'Other': 1.5, 'G': 2.5, 'S': 2.5, 'S2': 2.5}");
  EXPECT_EQ(d->lbStatus->text().toStdString(),
            "ValueError: GripSetup['G'] must be a local friction factor of at least 1, or "
            "negative for the automatic factor, got 0.5");
  d->cbAllType->setFocus();
  d->cbAllType->setCurrentText("Global (default)");
  EXPECT_EQ(config(*d), "{'Other': 1.5, 'G': None, 'S': None, 'S2': None}");
  EXPECT_TRUE(d->lbStatus->isHidden());
  // The ALL row keeps its choice across the rebuilds.
  EXPECT_EQ(d->cbAllType->currentText(), "Global (default)");
  EXPECT_EQ(d->sbAllValue->value(), 0.5);
}

TEST_F(GripSetupDialogTest, Screenshot) {
  auto d = open(Value::dict({{"G", Value::list({0.1, 0.2, 0.1, 0.15})}, {"S", 1.1}, {"S2", -1}}));
  d->show();
  velm::testing::save_screenshot(*d, "grip_setup_dialog");
  // The ALL row and the three rope loops, each with its own kind of setting, shown whole in the
  // table: the grommet's four factors, the sling's local factor, the short sling's text.
  std::vector<const QWidget*> shown{d->cbAllType, d->sbAllValue};
  for (const QString row : {"1 grommet", "2 sling", "3 short sling"}) {
    shown.push_back(choice(*d, row));
    shown.push_back(cell(*d, row));
  }
  for (const QString row : {"1 grommet", "2 sling"})
    for (const QDoubleSpinBox* box : boxes(*d, row)) shown.push_back(box);
  EXPECT_EQ(velm::testing::not_shown_whole(*d, shown), std::vector<std::string>{});
  EXPECT_EQ(choice(*d, "1 grommet")->currentText(), "Global - custom");
  EXPECT_EQ(boxes(*d, "1 grommet").size(), 4);
  EXPECT_EQ(choice(*d, "2 sling")->currentText(), "Local - custom");
  EXPECT_EQ(boxes(*d, "2 sling").size(), 1);
  EXPECT_EQ(choice(*d, "3 short sling")->currentText(), "Local - default");
}

}  // namespace
}  // namespace velm_rigging_gui
