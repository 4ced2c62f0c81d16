// Tests for velm_rigging/gui/editors/sling_or_grommet_widget.cpp: the shared sling and grommet
// panel: filling, edits and their kinds, wrong entries, the sling geometry advice, the routing
// table and the one object.
#include "velm_rigging/gui/editors/sling_or_grommet_widget.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QVBoxLayout>

#include "tests/support/gui_support.h"
#include "velm/core/errors.h"

namespace velm_rigging_gui {
namespace {

using velm_rigging::RopeLoopUserProperties;

class RopeLoopEditWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w.set_data(RopeLoopUserProperties());
    w.changed_event = [this] { ++changes; };
    w._widget->show();
  }
  void TearDown() override {
    w.changed_event = nullptr;
    w._widget->hide();
  }
  // Types `text` over the entry's text and finishes the edit with Return.
  static void type_into(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  static RopeLoopUserProperties sling(double length) {
    RopeLoopUserProperties d;
    d.type = SLING;
    d.length = length;
    d.eyeA_length = 1;
    d.eyeB_length = 1;
    d.spliceA_length = 1.5;
    d.spliceB_length = 1.5;
    return d;
  }

  RopeLoopEditWidget& w = RopeLoopEditWidget::Instance();
  int changes = 0;
};

TEST_F(RopeLoopEditWidgetTest, FillingReportsNoChangeAndReadsBackTheRecord) {
  const RopeLoopUserProperties defaults;
  w.set_data(defaults);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(w.get_gui_data(), defaults);
  EXPECT_EQ(w.get_gui_data().repr(),
            "RopeLoopUserProperties(length=20, length_definition='Ultimate length', "
            "type='Grommet', poslist_ID='1', poslist_remarks='', wire_type='Steel IWRC', "
            "diameter=20, MBL_total=-1, kgm=-1, EA=-1, spliceA_length=-1, spliceB_length=-1, "
            "eyeA_length=-1, eyeB_length=-1)");
  EXPECT_EQ(w.ui.leDiameter->text(), "20");
  EXPECT_EQ(w.ui.leMBL->text(), "-1");
  EXPECT_EQ(w.ui.cbType->currentText(), "Grommet");
  EXPECT_FALSE(w.has_errors());
  EXPECT_TRUE(w.ui.lbInfo->text().isEmpty());
  EXPECT_FALSE(w.ui.lbDerived->text().isEmpty());
  // A grommet has neither eyes nor splices.
  EXPECT_FALSE(w.ui.leEyeA->isEnabled());
  EXPECT_TRUE(w.ui.widgetSlingParts->isHidden());

  // A value outside the usual choices is shown and read back as it is.
  RopeLoopUserProperties odd;
  odd.length_definition = velm_rigging::CUSTOM;
  odd.length = 20.0;
  w.set_data(odd);
  EXPECT_EQ(w.ui.cbLengthDefinition->currentText(), "CUSTOM");
  EXPECT_EQ(w.get_gui_data(), odd);
  EXPECT_EQ(w.ui.leLength->text(), "20.0");
  EXPECT_EQ(changes, 0);
}

TEST_F(RopeLoopEditWidgetTest, AFinishedEditIsOneChangeAndANumberKeepsItsKind) {
  type_into(w.ui.leDiameter, "24");
  EXPECT_EQ(changes, 1);
  const RopeLoopUserProperties data = w.get_gui_data();
  EXPECT_TRUE(data.diameter.is_int());
  EXPECT_EQ(data.diameter.as_int(), 24);
  EXPECT_FALSE(w.has_errors());

  // Finishing again on the same text is no edit.
  QTest::keyClick(w.ui.leDiameter, Qt::Key_Return);
  EXPECT_EQ(changes, 1);

  type_into(w.ui.leLength, "20.0");
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(w.get_gui_data().length.is_real());
  EXPECT_EQ(w.get_gui_data().length.repr(), "20.0");

  type_into(w.ui.lePoslistRemarks, "re-used, 'as new'");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(w.get_gui_data().poslist_remarks, "re-used, 'as new'");

  w.ui.cbType->setCurrentText("Sling");
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(w.get_gui_data().type, "Sling");
  EXPECT_TRUE(w.ui.leEyeA->isEnabled());
  EXPECT_FALSE(w.ui.widgetSlingParts->isHidden());
}

TEST_F(RopeLoopEditWidgetTest, AnEntryThatIsNoFiniteNumberIsMarkedAndKeptOut) {
  for (const char* text : {"24,5", "nan", "inf", "-inf", "1e999", "abc", "", "True", "(1, 2)"}) {
    SCOPED_TRACE(text);
    w.set_data(RopeLoopUserProperties());
    changes = 0;
    w.ui.leDiameter->setText("20");  // so that an empty entry is a change too
    type_into(w.ui.leDiameter, text);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(w.has_errors());
    EXPECT_EQ(w.ui.leDiameter->styleSheet(), "background-color: orange");
    EXPECT_EQ(w.get_gui_data().diameter, velm::Num(20));
  }
  type_into(w.ui.leDiameter, "22");
  EXPECT_FALSE(w.has_errors());
  EXPECT_EQ(w.ui.leDiameter->styleSheet(), "");
  EXPECT_EQ(w.get_gui_data().diameter, velm::Num(22));
}

TEST_F(RopeLoopEditWidgetTest, ABreakingLoadTheRopeLoopRefusesIsMarkedAndKeptFromIt) {
  // -1 has it estimated; nothing else at or below zero is a breaking load.
  for (const char* text : {"0", "-2", "-0.5"}) {
    SCOPED_TRACE(text);
    type_into(w.ui.leMBL, text);
    EXPECT_TRUE(w.has_errors());
    EXPECT_EQ(w.ui.leMBL->styleSheet(), "background-color: orange");
    EXPECT_EQ(w.ui.lbInfo->text().toStdString(),
              std::string("MBL_total must be a positive breaking load [t], or -1 to estimate it, "
                          "got ") +
                  text);
  }
  type_into(w.ui.leMBL, "-1");
  EXPECT_FALSE(w.has_errors());
  EXPECT_EQ(w.ui.leMBL->styleSheet(), "");
  EXPECT_TRUE(w.ui.lbInfo->text().isEmpty());
}

TEST_F(RopeLoopEditWidgetTest, ARecordWhoseWireCannotBeEstimatedIsAnError) {
  RopeLoopUserProperties d;
  d.diameter = -1;  // nothing left to estimate a steel wire from
  std::string expected;
  try {
    velm_rigging::estimate_wire_properties_from_user_data(d);
  } catch (const velm::Error& e) {
    expected = e.message();
  }
  ASSERT_FALSE(expected.empty());
  w.set_data(d);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(w.has_errors());
  EXPECT_EQ(w.ui.lbInfo->text().toStdString(), expected);
  EXPECT_EQ(w.ui.lbInfo->styleSheet(), "color: rgb(255, 0, 127)");
  EXPECT_EQ(w.ui.lbInfo->textFormat(), Qt::PlainText);
  EXPECT_TRUE(w.ui.lbDerived->text().isEmpty());

  type_into(w.ui.leDiameter, "20");
  EXPECT_FALSE(w.has_errors());
  EXPECT_TRUE(w.ui.lbInfo->text().isEmpty());
}

TEST_F(RopeLoopEditWidgetTest, SlingGeometryMarksAreAdvice) {
  w.set_data(sling(4.9));
  EXPECT_EQ(w.ui.lbGeometry->text(), "Total length exceeded");
  for (QLabel* mark : {w.ui.lbEyeA, w.ui.lbSpliceA, w.ui.lbSpliceB, w.ui.lbEyeB})
    EXPECT_TRUE(mark->text().endsWith(QString::fromUtf8("\u2718"))) << mark->text().toStdString();
  EXPECT_FALSE(w.has_errors());
  EXPECT_FALSE(w.ui.lbInfo->text().isEmpty());  // the lengths allow no wire: the node's to refuse

  // Eye A fits a pin of 0.5 m only when it is longer than the pin and the rope.
  w.set_data(sling(20), nullptr, 1.2, 0.5);
  EXPECT_EQ(w.ui.lbGeometry->text(), "");
  EXPECT_TRUE(w.ui.lbEyeA->text().endsWith(QString::fromUtf8("\u2718")));
  EXPECT_TRUE(w.ui.lbEyeB->text().endsWith(QString::fromUtf8("\u2714")));
  EXPECT_EQ(w.ui.lbEyeA->text().left(5), "eye A");

  // Eyes and splices still to be estimated take their estimates: 24 and 36 rope diameters of a
  // 20 mm rope fit a 4 m sling, but not a 2 m one.
  RopeLoopUserProperties estimated;
  estimated.type = SLING;
  estimated.length = 4;
  w.set_data(estimated);
  EXPECT_EQ(w.ui.lbGeometry->text(), "");
  estimated.length = 2;
  w.set_data(estimated);
  EXPECT_EQ(w.ui.lbGeometry->text(), "Total length exceeded");
  EXPECT_EQ(w.get_gui_data().eyeA_length, velm::Num(-1));
  EXPECT_EQ(changes, 0);
}

TEST_F(RopeLoopEditWidgetTest, RoutingTableShowsTheCablesFlags) {
  auto cable = std::make_shared<velm_rigging::Cable2D>();
  cable->routing = std::vector<bool>{true, false};
  w.set_data(RopeLoopUserProperties(), cable);
  ASSERT_EQ(w.ui.twRouting->rowCount(), 2);
  EXPECT_EQ(w.ui.twRouting->item(0, 0)->text(), "True");
  EXPECT_EQ(w.ui.twRouting->item(1, 0)->text(), "False");
  EXPECT_FALSE(w.ui.twRouting->item(0, 0)->flags() & Qt::ItemIsEditable);

  cable->routing = std::vector<bool>{false};
  w.update_route_tweaking_table();
  ASSERT_EQ(w.ui.twRouting->rowCount(), 1);
  EXPECT_EQ(w.ui.twRouting->item(0, 0)->text(), "False");

  cable.reset();  // the table never outlives its cable's flags
  w.update_route_tweaking_table();
  EXPECT_EQ(w.ui.twRouting->rowCount(), 0);
  w.set_data(RopeLoopUserProperties());
  EXPECT_EQ(w.ui.twRouting->rowCount(), 0);
}

TEST_F(RopeLoopEditWidgetTest, OneObjectThatOutlivesTheWindowsThatBorrowIt) {
  EXPECT_EQ(&RopeLoopEditWidget::Instance(), &w);
  const QPointer<QWidget> widget = w._widget;
  {
    auto window = std::make_unique<QDialog>();
    auto* placeholder = new QWidget(window.get());
    auto* layout = new QVBoxLayout(placeholder);
    layout->addWidget(w._widget);
    EXPECT_EQ(w._widget->window(), window.get());
  }
  ASSERT_FALSE(widget.isNull());
  EXPECT_EQ(w._widget, widget);
  EXPECT_EQ(w._widget->parent(), nullptr);

  // The next window takes it as before.
  QWidget next;
  auto* layout = new QVBoxLayout(&next);
  layout->addWidget(w._widget);
  EXPECT_EQ(w._widget->parentWidget(), &next);
  layout->removeWidget(w._widget);
  w._widget->setParent(nullptr);
}

TEST_F(RopeLoopEditWidgetTest, Screenshot) {
  RopeLoopUserProperties d = sling(12);
  d.poslist_ID = "S-101";
  d.diameter = 48;
  w.set_data(d, nullptr, 0.25, 0.25);
  w._widget->adjustSize();
  velm::testing::save_screenshot(*w._widget, "rope_loop_edit_widget");
  // A sling's entries with its values, its derived properties and the marks that its eyes and
  // splices fit, all shown whole.
  const auto& ui = w.ui;
  EXPECT_EQ(velm::testing::not_shown_whole(
                *w._widget, {ui.cbType, ui.leLength, ui.leDiameter, ui.lePoslistID, ui.leEyeA,
                             ui.leSpliceA, ui.leSpliceB, ui.leEyeB, ui.lbDerived, ui.lbEyeA,
                             ui.lbSpliceA, ui.lbSpliceB, ui.lbEyeB}),
            std::vector<std::string>{});
  EXPECT_EQ(ui.cbType->currentText(), "Sling");
  EXPECT_EQ(ui.leDiameter->text(), "48");
  EXPECT_EQ(ui.lePoslistID->text(), "S-101");
  EXPECT_TRUE(ui.lbDerived->text().startsWith("MBL [t] ")) << ui.lbDerived->text().toStdString();
  EXPECT_EQ((QStringList{ui.lbEyeA->text(), ui.lbSpliceA->text(), ui.lbSpliceB->text(),
                         ui.lbEyeB->text()}),
            (QStringList{"eye A \u2714", "splice A \u2714", "splice B \u2714", "eye B \u2714"}));
}

}  // namespace
}  // namespace velm_rigging_gui
