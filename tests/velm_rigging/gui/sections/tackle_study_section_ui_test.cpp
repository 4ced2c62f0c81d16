// Tests for velm_rigging/gui/sections/tackle_study_section_ui.ui: the analysis section page as the
// section editor finds it.
#include "velm_rigging/gui/sections/tackle_study_section_ui.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <memory>

#include "tests/support/gui_support.h"
#include "tests/velm_rigging/gui/form_checks.h"

namespace velm_rigging_gui {
namespace {

using testing::cell;
using testing::tab_chain;

// Fixture: each test gets a fresh page with the generated form built into it, so a check or value
// set in one test never carries into another.
class TackleStudyFormTest : public ::testing::Test {
 protected:
  // setupUi parents the generated widgets and layouts under page, so the raw pointers held in ui
  // stay valid only while page lives.
  void SetUp() override { ui.setupUi(&page); }
  // Declared before ui, so it is destroyed after ui; ui only holds pointers into the children page
  // owns.
  QWidget page;
  Ui_TackleStudyForm ui;
};

// Checks the top-level frame the form gives the page: its object name, the fixed 690 by 1355 size
// and the window title set by retranslateUi.
TEST_F(TackleStudyFormTest, PageFrameAndObjectName) {
  EXPECT_EQ(page.objectName(), "TackleStudyForm");
  EXPECT_EQ(page.size(), QSize(690, 1355));
  EXPECT_EQ(page.windowTitle(), "Form");

  EXPECT_EQ(testing::name_after_setup<Ui_TackleStudyForm>("sectionPage"), "sectionPage");
}

// Each generated member pointer must be non-null, carry its member name as its objectName, and be
// the object findChild returns for that name, so a renamed or duplicated object name in the form
// shows up here.
TEST_F(TackleStudyFormTest, EveryMemberIsTheObjectOfItsName) {
// The macro stringifies the member name and pairs it with the pointer, so the name checked is
// always the member as spelled.
#define M(x) \
  { #x, ui.x }
  const std::pair<const char*, QObject*> members[] = {M(verticalLayout),
                                                      M(groupBox_9),
                                                      M(gridLayout_10),
                                                      M(label_10),
                                                      M(widget_2),
                                                      M(verticalLayout_4),
                                                      M(rbCOGAuto),
                                                      M(rbCOFIF),
                                                      M(label_2),
                                                      M(label_11),
                                                      M(widget_3),
                                                      M(verticalLayout_3),
                                                      M(rbAutoSkew),
                                                      M(rbSkewFactor),
                                                      M(pbFriction),
                                                      M(widget_4),
                                                      M(verticalLayout_5),
                                                      M(rbDNV),
                                                      M(rbIMCA),
                                                      M(label),
                                                      M(label_12),
                                                      M(gbDualCrane),
                                                      M(gridLayout),
                                                      M(label_27),
                                                      M(label_35),
                                                      M(label_20),
                                                      M(label_26),
                                                      M(label_32),
                                                      M(sbYAW),
                                                      M(sbHookHeightDifferenceDeg),
                                                      M(label_36),
                                                      M(label_34),
                                                      M(sbHookHeightDifference),
                                                      M(label_37),
                                                      M(gbZp),
                                                      M(gridLayout_6),
                                                      M(label_14),
                                                      M(label_15),
                                                      M(le_zp_table),
                                                      M(pbPlotZp),
                                                      M(le_dia_table),
                                                      M(gbLiftedObject),
                                                      M(gridLayout_7),
                                                      M(frameCOGBOX),
                                                      M(gridLayout_8),
                                                      M(label_8),
                                                      M(lbMassOfNode),
                                                      M(sbDY),
                                                      M(comboboxLiftedNode),
                                                      M(sbDZ),
                                                      M(sbDX),
                                                      M(label_16),
                                                      M(label_21),
                                                      M(label_7),
                                                      M(label_17),
                                                      M(label_24),
                                                      M(label_25),
                                                      M(groupBox_7),
                                                      M(gridLayout_2),
                                                      M(sbDAF),
                                                      M(label_23),
                                                      M(sbSKEW),
                                                      M(label_9),
                                                      M(label_18),
                                                      M(label_28),
                                                      M(label_22),
                                                      M(label_30),
                                                      M(sbWCF),
                                                      M(sbCOGIF),
                                                      M(label_29),
                                                      M(label_33),
                                                      M(groupBox_2),
                                                      M(gridLayout_4),
                                                      M(widget_5),
                                                      M(horizontalLayout_2),
                                                      M(label_6),
                                                      M(widget_6),
                                                      M(verticalLayout_6),
                                                      M(rbSmart),
                                                      M(rbNotSmart),
                                                      M(widget),
                                                      M(horizontalLayout),
                                                      M(label_3),
                                                      M(sbFrictionMergeAngle),
                                                      M(label_4),
                                                      M(widget_7),
                                                      M(horizontalLayout_3),
                                                      M(label_19),
                                                      M(leNoBendTag),
                                                      M(groupBox_4),
                                                      M(gridLayout_5),
                                                      M(label_5),
                                                      M(rbLCSome),
                                                      M(rbLCAll),
                                                      M(cbLimits),
                                                      M(rbLCGov)};
#undef M
  // Pins the table above at 96 entries, so an entry dropped or doubled while editing the list is
  // caught.
  EXPECT_EQ(std::size(members), 96u);
  for (const auto& [name, object] : members) {
    SCOPED_TRACE(name);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->objectName(), name);
    // findChild searches the whole tree under the page and returns one match, so this also fails
    // if another child earlier in the tree carries the same name.
    EXPECT_EQ(page.findChild<QObject*>(name), object);
  }
}

// Reads the group titles in the order the page's top layout holds them, then checks a few texts
// exactly as the form writes them, trailing space and spelling included.
TEST_F(TackleStudyFormTest, GroupBoxesStandInPageOrder) {
  const QStringList expected{
      "Analysis options",        "Dual crane",     "Utilization factors [z_p]",
      "CoG position variations", "Global factors", "Optional settings",
      "What to report"};
  QStringList titles;
  // The layout's item order is the page's top-to-bottom order, so the list is compared with
  // expected entry by entry.
  for (int i = 0; i < ui.verticalLayout->count(); ++i)
    titles << qobject_cast<QGroupBox*>(ui.verticalLayout->itemAt(i)->widget())->title();
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(ui.label_29->text(), "CoG inaccuracy factor [5.6.2.3] ");
  // The expected text keeps the label's spelling as it stands in the form; changing the label
  // means changing this line too.
  EXPECT_EQ(ui.label_11->text(), "Saferty factors");
  EXPECT_EQ(ui.le_dia_table->placeholderText(), "use comma separated values");
  EXPECT_EQ(ui.leNoBendTag->placeholderText(), "tag or tag expression");
}

// Table-driven check of every double spin box: its starting value, a minimum of 0, its maximum and
// step, two decimals, and whether it carries its own English locale.
TEST_F(TackleStudyFormTest, SpinBoxRangesStepsAndLocales) {
  // Compared with QLocale equality: boxes marked english must hold exactly this locale, and the
  // others must hold any other.
  const QLocale english(QLocale::English, QLocale::World);
  struct Row {
    QDoubleSpinBox* box;
    double value, maximum, step;
    bool english;
  };
  // The factor boxes and the three CoG offset boxes start at 1.0 with a step of 0.1, the factors
  // up to 10 and the offsets up to 100; the hook-height and angle boxes start at 0 and keep the
  // default locale, the two angle boxes going to 99.99 in steps of 1.
  const Row rows[] = {{ui.sbYAW, 1.0, 10.0, 0.1, true},
                      {ui.sbCOGIF, 1.0, 10.0, 0.1, true},
                      {ui.sbWCF, 1.0, 10.0, 0.1, true},
                      {ui.sbDAF, 1.0, 10.0, 0.1, true},
                      {ui.sbSKEW, 1.0, 10.0, 0.1, true},
                      {ui.sbDX, 1.0, 100.0, 0.1, true},
                      {ui.sbDY, 1.0, 100.0, 0.1, true},
                      {ui.sbDZ, 1.0, 100.0, 0.1, true},
                      {ui.sbHookHeightDifference, 0.0, 10.0, 0.1, false},
                      {ui.sbHookHeightDifferenceDeg, 0.0, 99.99, 1.0, false},
                      {ui.sbFrictionMergeAngle, 0.0, 99.99, 1.0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.box->objectName().toStdString());
    EXPECT_EQ(row.box->value(), row.value);
    EXPECT_EQ(row.box->minimum(), 0.0);
    EXPECT_EQ(row.box->maximum(), row.maximum);
    EXPECT_EQ(row.box->singleStep(), row.step);
    EXPECT_EQ(row.box->decimals(), 2);
    // Comparing the bool lets one row assert either that the box is English or that it is not.
    EXPECT_EQ(row.box->locale() == english, row.english);
  }
}

// A user whose system writes a decimal comma still sees and types a decimal point in the factors.
TEST(TackleStudyFormLocale, EnglishBoxesKeepTheDecimalPointUnderAGermanDefault) {
  // Qt's default locale is process-wide, so it is saved here and restored at the end; only EXPECT
  // checks follow, so a failure still reaches the restore.
  const QLocale saved;
  // German writes a decimal comma, the case the test is about.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QWidget page;
  Ui_TackleStudyForm ui;
  // Built after setDefault so that widgets without a locale of their own pick up the German
  // default.
  ui.setupUi(&page);
  for (QDoubleSpinBox* box :
       {ui.sbYAW, ui.sbCOGIF, ui.sbWCF, ui.sbDAF, ui.sbSKEW, ui.sbDX, ui.sbDY, ui.sbDZ}) {
    SCOPED_TRACE(box->objectName().toStdString());
    // An English box formats 1.0 with two decimals and a point: "1.00".
    EXPECT_EQ(box->text(), "1.00");
    // valueFromText parses with the box's own locale, so "2.5" reads as 2.5 and is not judged by
    // the comma rule.
    EXPECT_EQ(box->valueFromText("2.5"), 2.5);
  }
  // Control case: a box without its own locale follows the German default and shows 0 as "0,00".
  EXPECT_EQ(ui.sbHookHeightDifference->text(), "0,00");
  QLocale::setDefault(saved);
}

// Qt makes radio buttons exclusive among siblings under one parent, so each set of options must
// sit in its own container; this checks that one pick per set can be held at once and that a new
// pick clears only the button beside it.
TEST_F(TackleStudyFormTest, RadioButtonsExcludeOnlyTheirOwnSet) {
  // Everything starts unchecked: the form itself makes no default choice.
  for (QRadioButton* rb :
       {ui.rbDNV, ui.rbIMCA, ui.rbAutoSkew, ui.rbSkewFactor, ui.rbCOGAuto, ui.rbCOFIF, ui.rbSmart,
        ui.rbNotSmart, ui.rbLCAll, ui.rbLCSome, ui.rbLCGov})
    EXPECT_FALSE(rb->isChecked()) << rb->objectName().toStdString();
  EXPECT_FALSE(ui.cbLimits->isChecked());

  // One button from each set; if two of them shared a parent, checking the later one would clear
  // the earlier and the next loop would fail.
  for (QRadioButton* rb : {ui.rbDNV, ui.rbAutoSkew, ui.rbCOGAuto, ui.rbSmart, ui.rbLCAll})
    rb->setChecked(true);
  ui.cbLimits->setChecked(true);
  for (QRadioButton* rb : {ui.rbDNV, ui.rbAutoSkew, ui.rbCOGAuto, ui.rbSmart, ui.rbLCAll})
    EXPECT_TRUE(rb->isChecked()) << rb->objectName().toStdString();

  // rbLCSome shares rbLCAll's set and clears it, while the checkbox in the same group and rbDNV in
  // another set are left as they were.
  ui.rbLCSome->setChecked(true);
  EXPECT_FALSE(ui.rbLCAll->isChecked());
  EXPECT_TRUE(ui.cbLimits->isChecked());
  EXPECT_TRUE(ui.rbDNV->isChecked());
  // rbIMCA is in rbDNV's set and not in rbAutoSkew's.
  ui.rbIMCA->setChecked(true);
  EXPECT_FALSE(ui.rbDNV->isChecked());
  EXPECT_TRUE(ui.rbAutoSkew->isChecked());
}

// Started at rbDNV, the helper must give back exactly this list, so the tab order visits the
// page's inputs top to bottom in this order.
TEST_F(TackleStudyFormTest, TabFollowsThePageFromTopToBottom) {
  const std::vector<std::string> chain{"rbDNV",
                                       "rbIMCA",
                                       "rbAutoSkew",
                                       "rbSkewFactor",
                                       "rbCOGAuto",
                                       "rbCOFIF",
                                       "pbFriction",
                                       "sbYAW",
                                       "sbHookHeightDifference",
                                       "sbHookHeightDifferenceDeg",
                                       "le_dia_table",
                                       "le_zp_table",
                                       "pbPlotZp",
                                       "comboboxLiftedNode",
                                       "sbDX",
                                       "sbDY",
                                       "sbDZ",
                                       "sbCOGIF",
                                       "sbWCF",
                                       "sbDAF",
                                       "sbSKEW",
                                       "sbFrictionMergeAngle",
                                       "rbSmart",
                                       "rbNotSmart",
                                       "leNoBendTag",
                                       "cbLimits",
                                       "rbLCAll",
                                       "rbLCSome",
                                       "rbLCGov"};
  // The walk starts at the first entry of the chain; moving rbDNV or inserting a focusable widget
  // changes the result.
  EXPECT_EQ(tab_chain(ui.rbDNV, chain), chain);
}

// Each Cell holds the four numbers the helper reports for a widget's place in the given grid;
// frameCOGBOX and comboboxLiftedNode end in 2, unlike the single cells around them.
TEST_F(TackleStudyFormTest, GridCells) {
  using Cell = std::array<int, 4>;
  EXPECT_EQ(cell(ui.gridLayout_2, ui.label_9), (Cell{6, 1, 1, 1}));
  EXPECT_EQ(cell(ui.gridLayout_2, ui.sbSKEW), (Cell{6, 2, 1, 1}));
  EXPECT_EQ(cell(ui.gridLayout_2, ui.label_30), (Cell{6, 3, 1, 1}));
  EXPECT_EQ(cell(ui.gridLayout_7, ui.frameCOGBOX), (Cell{2, 1, 1, 2}));
  EXPECT_EQ(cell(ui.gridLayout_8, ui.comboboxLiftedNode), (Cell{0, 2, 1, 2}));
  EXPECT_EQ(cell(ui.gridLayout, ui.label_37), (Cell{1, 0, 1, 2}));
  EXPECT_EQ(cell(ui.gridLayout_5, ui.cbLimits), (Cell{1, 0, 1, 1}));
  // rbLCAll's parent is the group box itself, so its exclusive set is formed directly inside
  // groupBox_4.
  EXPECT_EQ(ui.rbLCAll->parentWidget(), ui.groupBox_4);
  // The lifted-node combo is editable and the form gives it no items.
  EXPECT_TRUE(ui.comboboxLiftedNode->isEditable());
  EXPECT_EQ(ui.comboboxLiftedNode->count(), 0);
}

// retranslateUi rewrites only the texts the form defines: checks, values and combo items set at
// run time survive it.
TEST_F(TackleStudyFormTest, RetranslatingAgainChangesNoState) {
  ui.rbDNV->setChecked(true);
  ui.sbDAF->setValue(1.3);
  ui.comboboxLiftedNode->addItem("Body");
  ui.lbMassOfNode->setText("12.5 t");
  ui.retranslateUi(&page);
  EXPECT_TRUE(ui.rbDNV->isChecked());
  EXPECT_EQ(ui.sbDAF->value(), 1.3);
  EXPECT_EQ(ui.comboboxLiftedNode->count(), 1);
  // lbMassOfNode's text comes from the form, so retranslating puts it back to the form's text; a
  // mass shown at run time must be set again after a retranslation.
  EXPECT_EQ(ui.lbMassOfNode->text(), "[mass of selected node]");
  // Retranslating does not resize the page either.
  EXPECT_EQ(page.size(), QSize(690, 1355));
}

TEST_F(TackleStudyFormTest, Screenshot) {
  // Shown first so the widgets have real geometry before the image is saved and checked.
  page.show();
  velm::testing::save_screenshot(page, "tackle_study_form");
  // Every widget of the page shows whole: no group cut off at the foot of the page.
  EXPECT_EQ(velm::testing::not_shown_whole(page, velm::testing::named_widgets(page)),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace velm_rigging_gui
