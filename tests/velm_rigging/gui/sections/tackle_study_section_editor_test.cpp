// Tests for velm_rigging/gui/sections/tackle_study_section_editor.cpp: the analysis section's page
// in the report editor, filling it, writing it back, the z_p tables and their plot, the lifted
// object and dual-crane rules, and the friction button's copy.
#include "velm_rigging/gui/sections/tackle_study_section_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/four_sling_lift.h"
#include "tests/support/gui_support.h"
#include "tests/support/package_support.h"
#include "tests/support/test_support.h"
#include "tests/velm_rigging/gui/friction_scene.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/gui/report_editor.h"
#include "velm_rigging/gui/package_gui.h"
#include "velm_rigging/gui/sections/tackle_study_section_ui.h"

namespace velm_rigging_gui {
namespace {

namespace fs = std::filesystem;
using velm::Value;
using velm_rigging::TackleStudySection;

constexpr const char* kMark = "background-color: orange";

class EditTackleStudySectionTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    load_package_gui();
    scene = velm_rigging::testing::friction_scene();
    scene->run_code("s.new_rigidbody('Body', mass=12.5)\ns.new_point('P')");
    report = velm_reporting::Report::create(scene, "Lift report");
    section = std::make_shared<TackleStudySection>(report);
    report->add_section(section);
    page.section = section;
  }
  // The page filled from the section.
  Ui_TackleStudyForm& fill() {
    page.post_update_event();
    return *page.ui;
  }
  std::string stored(const char* setting) {
    return velm::repr(velm::get_property(*section, setting));
  }

  std::shared_ptr<velm::Scene> scene;
  std::shared_ptr<velm_reporting::Report> report;
  std::shared_ptr<TackleStudySection> section;
  EditTackleStudySection page;
};

TEST_F(EditTackleStudySectionTest, TheReportEditorAddsTheSectionShowsItsPageAndStoresIt) {
  EXPECT_EQ(*velm::VELM_REPORT_SECTION_GUIS().find("TackleStudySection"), "EditTackleStudySection");
  EXPECT_EQ(*velm::VELM_REPORT_SECTION_GUI_CREATE_INFO().find("Rigging : DNV/IMCA analysis"),
            "TackleStudySection");

  auto studio_report = velm_reporting::Report::create(scene, "Lift report");
  velm_reporting::gui::ReportEditor editor(studio_report);
  const auto added = editor.add_section("Rigging : DNV/IMCA analysis");
  ASSERT_NE(std::dynamic_pointer_cast<TackleStudySection>(added), nullptr);
  auto* shown = dynamic_cast<EditTackleStudySection*>(editor.shown_editor());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->section, added);
  EXPECT_TRUE(shown->ui->rbDNV->isChecked());

  // An edit on the page, then Save sections and Open sections give the same settings.
  shown->ui->rbIMCA->setChecked(true);
  EXPECT_EQ(std::dynamic_pointer_cast<TackleStudySection>(added)->code, "IMCA");
  const fs::path folder = velm::testing::new_scratch_folder("velm_sections_");
  const fs::path file = folder / "analysis.sections";
  ASSERT_TRUE(editor.save_sections(file.string()));
  ASSERT_TRUE(editor.open_sections(file.string()));
  ASSERT_EQ(studio_report->sections().size(), 1u);
  EXPECT_NE(studio_report->sections()[0], added);
  EXPECT_EQ(studio_report->sections()[0]->as_dict(), added->as_dict());
  fs::remove_all(folder);

  // The page scrolls in a window smaller than it; the screenshot shows it whole.
  editor.show();
  QCoreApplication::sendPostedEvents();
  EXPECT_GT(editor.findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
  editor.resize(1000, 1150);
  velm::testing::save_screenshot(editor, "report_editor");
}

TEST_F(EditTackleStudySectionTest, DefaultsFillThePageAndTheFillWritesNothing) {
  const Value before = section->as_dict();
  const auto& ui = fill();
  for (QAbstractButton* checked :
       {static_cast<QAbstractButton*>(ui.rbAutoSkew), static_cast<QAbstractButton*>(ui.rbSmart),
        static_cast<QAbstractButton*>(ui.rbCOGAuto), static_cast<QAbstractButton*>(ui.rbDNV),
        static_cast<QAbstractButton*>(ui.cbLimits), static_cast<QAbstractButton*>(ui.rbLCSome)}) {
    SCOPED_TRACE(checked->objectName().toStdString());
    EXPECT_TRUE(checked->isChecked());
  }
  EXPECT_EQ(ui.le_zp_table->text(), "3.33, 2.25");
  EXPECT_EQ(ui.le_dia_table->text(), "37.0, 97.0");
  for (QDoubleSpinBox* factor : {ui.sbCOGIF, ui.sbWCF, ui.sbDAF, ui.sbSKEW, ui.sbYAW})
    EXPECT_EQ(factor->value(), 1.0);
  EXPECT_EQ(ui.sbHookHeightDifference->value(), 1.0);
  EXPECT_EQ(ui.sbHookHeightDifferenceDeg->value(), 3.0);
  EXPECT_EQ(ui.sbFrictionMergeAngle->value(), 25.0);
  for (QDoubleSpinBox* delta : {ui.sbDX, ui.sbDY, ui.sbDZ}) EXPECT_EQ(delta->value(), 0.0);
  EXPECT_TRUE(ui.gbZp->isHidden());
  EXPECT_FALSE(ui.gbLiftedObject->isHidden());
  for (QWidget* hidden : std::initializer_list<QWidget*>{ui.sbCOGIF, ui.label_33, ui.label_29,
                                                         ui.sbSKEW, ui.label_9, ui.label_30})
    EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
  EXPECT_EQ(ui.comboboxLiftedNode->styleSheet(), kMark);  // no lifted object named
  EXPECT_EQ(section->as_dict(), before);
  EXPECT_FALSE(page._filling);
}

TEST_F(EditTackleStudySectionTest, AnEditWritesEverySettingAsItsControlHoldsIt) {
  section->ReportedLoadcases = 1;
  auto& ui = fill();
  EXPECT_TRUE(ui.rbLCGov->isChecked());
  ui.rbLCAll->setChecked(true);
  EXPECT_EQ(section->ReportedLoadcases, 0);
  ui.rbLCSome->setChecked(true);
  EXPECT_EQ(section->ReportedLoadcases, 2);
  // Factors become reals and the CoG deltas a list of three reals.
  EXPECT_EQ(stored("WCF"), "1.0");
  EXPECT_EQ(stored("cog_deltas"), "[0.0, 0.0, 0.0]");

  // A stored 3 leaves the buttons; the next edit stores the checked one's code.
  section->ReportedLoadcases = 3;
  fill();
  EXPECT_TRUE(ui.rbLCSome->isChecked());
  ui.leNoBendTag->setText("no bend");
  EXPECT_EQ(section->ReportedLoadcases, 2);
  EXPECT_EQ(section->ignore_bending_tag, "no bend");

  // Another code leaves both buttons and hides the z_p group.
  section->code = "ABC";
  fill();
  EXPECT_TRUE(ui.rbDNV->isChecked());
  EXPECT_TRUE(ui.gbZp->isHidden());
  ui.rbIMCA->setChecked(true);
  EXPECT_EQ(section->code, "IMCA");
  EXPECT_FALSE(ui.gbZp->isHidden());

  // Values set by a script show whole and survive an edit of another control.
  section->WCF = velm::Num(12.5);
  section->cog_deltas = {{150.0, 0.125, -2}, false};
  fill();
  EXPECT_EQ(ui.sbWCF->text(), "12.50");
  ui.sbDAF->setValue(1.2);
  EXPECT_EQ(stored("WCF"), "12.5");
  EXPECT_EQ(stored("DAF"), "1.2");
  EXPECT_EQ(stored("cog_deltas"), "[150.0, 0.125, -2.0]");

  // The skew and CoG factor rows show only when they apply.
  ui.rbSkewFactor->setChecked(true);
  ui.rbCOFIF->setChecked(true);
  EXPECT_FALSE(section->AutoSkew);
  EXPECT_FALSE(section->DoCoGVariation);
  EXPECT_FALSE(ui.sbSKEW->isHidden());
  EXPECT_FALSE(ui.label_33->isHidden());
  EXPECT_TRUE(ui.gbLiftedObject->isHidden());
}

TEST_F(EditTackleStudySectionTest, EachFillSetsTheFactorBoxesRangeAndDecimalsFromItsSection) {
  auto& ui = fill();
  const std::vector<QDoubleSpinBox*> factors{ui.sbCOGIF, ui.sbWCF, ui.sbDAF, ui.sbSKEW, ui.sbYAW};
  for (QDoubleSpinBox* factor : factors) {
    SCOPED_TRACE(factor->objectName().toStdString());
    EXPECT_EQ(factor->minimum(), 1.0);  // a load factor is never below 1
    EXPECT_EQ(factor->maximum(), 10.0);
    EXPECT_EQ(factor->decimals(), 2);
  }
  section->WCF = velm::Num(12.5);
  section->DAF = velm::Num(1.125);
  fill();
  EXPECT_EQ(ui.sbWCF->text(), "12.50");
  EXPECT_EQ(ui.sbDAF->text(), "1.125");

  // The page is one per GUI: the next section shown gets the boxes' own ranges back.
  const auto other = std::make_shared<TackleStudySection>(report);
  report->add_section(other);
  page.section = other;
  fill();
  EXPECT_EQ(ui.sbWCF->maximum(), 10.0);
  EXPECT_EQ(ui.sbDAF->decimals(), 2);
  EXPECT_EQ(ui.sbDAF->text(), "1.00");
  ui.sbWCF->setValue(11.0);
  EXPECT_EQ(velm::repr(velm::get_property(*other, "WCF")), "10.0");
  ui.sbDAF->setValue(0.5);
  EXPECT_EQ(velm::repr(velm::get_property(*other, "DAF")), "1.0");
  EXPECT_EQ(stored("WCF"), "12.5");  // the first section kept its own
}

TEST_F(EditTackleStudySectionTest, TheLiftedObjectMustBeARigidBodyOfTheScene) {
  section->lifted_object_mass_node_name = "Body";
  auto& ui = fill();
  EXPECT_EQ(ui.comboboxLiftedNode->currentText(), "Body");
  EXPECT_EQ(ui.lbMassOfNode->text(), "12.50 ton");
  EXPECT_EQ(ui.comboboxLiftedNode->styleSheet(), "");
  EXPECT_EQ(ui.lbMassOfNode->textFormat(), Qt::PlainText);

  for (const char* name : {" Body", "Nobody", "P", ""}) {
    SCOPED_TRACE(name);
    ui.comboboxLiftedNode->setCurrentText(name);
    EXPECT_EQ(section->lifted_object_mass_node_name, name);
    EXPECT_EQ(ui.comboboxLiftedNode->styleSheet(), kMark);
    EXPECT_EQ(ui.lbMassOfNode->text(), "12.50 ton");  // the last valid one
  }
  // Without CoG variation no check runs.
  ui.rbCOFIF->setChecked(true);
  ui.comboboxLiftedNode->setCurrentText("Body");
  EXPECT_EQ(ui.comboboxLiftedNode->styleSheet(), kMark);

  // A fill while the user types in the box keeps the text.
  page._widget->show();
  QApplication::setActiveWindow(page._widget);
  ASSERT_TRUE(QTest::qWaitForWindowActive(page._widget));
  ui.rbCOGAuto->setChecked(true);
  ui.comboboxLiftedNode->setFocus();
  ASSERT_TRUE(ui.comboboxLiftedNode->hasFocus());
  ui.comboboxLiftedNode->setCurrentText("Bo");
  section->lifted_object_mass_node_name = "Body";
  fill();
  EXPECT_EQ(ui.comboboxLiftedNode->currentText(), "Bo");
  EXPECT_EQ(section->lifted_object_mass_node_name, "Body");
}

TEST_F(EditTackleStudySectionTest, TheDualCraneGroupShowsOnlyForAnEnforcedDualCraneLift) {
  auto& ui = fill();
  EXPECT_TRUE(ui.gbDualCrane->isHidden());  // no analysis node
  scene->run_code("ra = TackleStudy(s)");
  fill();
  EXPECT_TRUE(ui.gbDualCrane->isHidden());
  scene->run_code("s['Rigging Analysis'].enforce_dual_crane = True");
  fill();
  EXPECT_FALSE(ui.gbDualCrane->isHidden());
}

// Also with the load cases on threads, the progress dialog shows them as they run and its Stop,
// pressed as the user presses it (an event the dialog takes while the run goes on), ends the run.
TEST_F(EditTackleStudySectionTest, AStopAtTheFirstLoadCaseFailsTheSectionAndKeepsTheFile) {
  velm::testing::ScopedEnvironment threads("VELM_THREADS");
  for (const char* n : {"1", "4"}) {
    SCOPED_TRACE(std::string("threads ") + n);
    threads.set(n);
    // The four-sling lift's analysis in the report editor; a complete report stands at the path.
    auto lift = std::make_shared<velm::Scene>();
    lift->set_resource_provider(
        std::make_shared<velm::ResourceProvider>(std::vector<fs::path>{VELM_DEFAULT_RESOURCE_DIR}));
    lift->run_code(velm::testing::four_sling_lift());
    auto lift_report = velm_reporting::Report::create(lift, "Lift");
    auto analysis = std::make_shared<TackleStudySection>(lift_report);
    // Full mode with the CoG varied in x and y: 64 combined load cases, on four threads or one.
    analysis->smart = false;
    analysis->lifted_object_mass_node_name = "Box";
    analysis->cog_deltas = {{0.5, 0.3, 0.0}, false};
    lift_report->add_section(analysis);
    velm_reporting::gui::ReportEditor editor(lift_report);
    const fs::path folder = velm::testing::new_scratch_folder("velm_stopped_report_");
    const fs::path path = folder / "stopped_lift.pdf";
    std::ofstream(path) << "a complete report";

    // The user presses Stop when the dialog shows the first combined load case.
    std::vector<std::string> shown;
    size_t loadcases_shown = 0;
    lift_report->set_feedback_sink([&](const std::string& text) {
      shown.push_back(text);
      const std::string label = editor.progress_dialog()->labelText().toStdString();
      loadcases_shown += label.starts_with("Running loadcase ");
      if (label.starts_with("Running loadcase 1 of 64:"))
        QTimer::singleShot(0, editor.progress_dialog(), [&] {
          for (auto* button : editor.progress_dialog()->findChildren<QPushButton*>())
            if (button->text() == "Stop") button->click();
        });
    });
    EXPECT_FALSE(editor.produce_pdf(path.string()));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Terminated by user"), shown.end());
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& text) {
      return text.starts_with("Running loadcase 1 of 64:");
    }));
    EXPECT_GE(loadcases_shown, 1u);
    EXPECT_LE(loadcases_shown, 2u);  // the Stop is taken with the next text
    EXPECT_TRUE(analysis->_errored);
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a complete report");
    EXPECT_EQ(editor.status_line()->text().toStdString(),
              "Stopped: the report was not completed, " + path.string() + " was not written");
    fs::remove_all(folder);
  }
}

TEST_F(EditTackleStudySectionTest, AFactorTheSectionRefusesMarksItsBoxAndKeepsTheSetting) {
  auto& ui = fill();
  ui.rbCOFIF->setChecked(true);  // shows the CoG factor, and stores the page once
  // Whatever range the box has, the section decides.
  ui.sbWCF->setMinimum(0.0);
  ui.sbWCF->setValue(0.5);
  EXPECT_EQ(ui.sbWCF->styleSheet(), kMark);
  EXPECT_EQ(stored("WCF"), "1.0");
  EXPECT_EQ(page.lbStatus->text().toStdString(),
            "ValueError: WCF must be a finite number of at least 1, got 0.5");
  // The other settings are still taken, and a valid value clears the mark.
  ui.sbDAF->setValue(1.2);
  EXPECT_EQ(stored("DAF"), "1.2");
  ui.sbWCF->setValue(1.1);
  EXPECT_EQ(ui.sbWCF->styleSheet(), "");
  EXPECT_EQ(stored("WCF"), "1.1");
  ui.sbFrictionMergeAngle->setValue(0);
  EXPECT_EQ(stored("FrictionMergeAngle"), "0.0");
}

TEST_F(EditTackleStudySectionTest, TableChangedStoresBothListsOrMarksTheFieldsThatFail) {
  struct Row {
    const char* name;
    const char* z_p;
    const char* dia;
    bool z_p_marked, dia_marked;
    const char* stored_z_p;  // nullptr: nothing stored
    const char* stored_dia;
  };
  const Row rows[] = {
      {"defaults", "3.33, 2.25", "37.0, 97.0", false, false, "[3.33, 2.25]", "[37.0, 97.0]"},
      {"blanks around parts", " 3.33 ,2.25\t", "37,97 ", false, false, "[3.33, 2.25]",
       "[37.0, 97.0]"},
      {"exponent and sign", "+3e0, 2.25", "3.7e1, 97", false, false, "[3.0, 2.25]", "[37.0, 97.0]"},
      {"empty z_p", "", "37.0, 97.0", true, false, nullptr, nullptr},
      {"trailing comma", "3.33, 2.25,", "37.0, 97.0", true, false, nullptr, nullptr},
      {"semicolon", "3.33; 2.25", "37.0, 97.0", true, false, nullptr, nullptr},
      {"a decimal comma splits", "3,33", "37.0", true, true, nullptr, nullptr},
      {"one z_p for two diameters", "2.5", "37, 97", true, true, nullptr, nullptr},
      {"a z_p of zero", "0, 2.25", "37, 97", true, false, nullptr, nullptr},
      {"a negative z_p", "3.33, -2.25", "37, 97", true, false, nullptr, nullptr},
      {"two values, three diameters", "3.33, 2.25", "37, 97, 120", true, true, nullptr, nullptr},
      {"decreasing diameters", "3.33, 2.25", "97, 37", false, true, nullptr, nullptr},
      {"equal diameters", "3.33, 2.25", "37, 37", false, true, nullptr, nullptr},
      {"a negative diameter", "3.33, 2.25", "-37, 97", false, true, nullptr, nullptr},
      {"nan", "nan, 2.25", "37.0, 97.0", true, false, nullptr, nullptr},
      {"INF", "3.33, 2.25", "37.0, INF", false, true, nullptr, nullptr},
      {"overflow", "1e999, 2.25", "37.0, 97.0", true, false, nullptr, nullptr},
  };
  auto& ui = fill();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A page left clean and enabled, and a sentinel in the section.
    section->z_p_values = {{1.0}, true};
    section->z_p_dia_mm = {{1.0}, true};
    ui.le_zp_table->setStyleSheet("");
    ui.le_dia_table->setStyleSheet("");
    ui.le_zp_table->setText(row.z_p);
    ui.le_dia_table->setText(row.dia);
    page.table_changed();
    EXPECT_EQ(ui.le_zp_table->styleSheet(), row.z_p_marked ? kMark : "");
    EXPECT_EQ(ui.le_dia_table->styleSheet(), row.dia_marked ? kMark : "");
    EXPECT_EQ(ui.pbPlotZp->isEnabled(), row.stored_z_p != nullptr);
    EXPECT_EQ(stored("z_p_values"), row.stored_z_p ? row.stored_z_p : "[1.0]");
    EXPECT_EQ(stored("z_p_dia_mm"), row.stored_dia ? row.stored_dia : "[1.0]");
  }
  // Diameters that do not increase are the section's refusal, in its words.
  ui.le_zp_table->setText("3.33, 2.25");
  ui.le_dia_table->setText("97, 37");
  page.table_changed();
  EXPECT_EQ(page.lbStatus->text().toStdString(),
            "ValueError: z_p_dia_mm must be one or more finite diameters [mm] of 0 or more, each "
            "larger than the one before, got [97.0, 37.0]");
  // A bad z_p text leaves the diameter field's mark as it was.
  ui.le_dia_table->setStyleSheet(kMark);
  ui.le_zp_table->setText("x");
  ui.le_dia_table->setText("37");
  page.table_changed();
  EXPECT_EQ(ui.le_dia_table->styleSheet(), kMark);
  // With IMCA a z_p below 1 is refused: a rope would be allowed more than its breaking load.
  section->code = "IMCA";
  ui.le_zp_table->setText("0.5, 2.25");
  ui.le_dia_table->setText("37, 97");
  page.table_changed();
  EXPECT_EQ(ui.le_zp_table->styleSheet(), kMark);
  EXPECT_EQ(page.lbStatus->text().toStdString(),
            "ValueError: z_p_values must be finite numbers of at least 1 with code 'IMCA', got "
            "[0.5, 2.25]");
  EXPECT_EQ(stored("z_p_values"), "[1.0]");

  // During a fill nothing happens.
  page._filling = true;
  ui.le_zp_table->setText("");
  page.table_changed();
  page.update_section();
  page._filling = false;
  EXPECT_EQ(stored("z_p_values"), "[1.0]");
}

TEST_F(EditTackleStudySectionTest, ThePlotDrawsTheStoredTable) {
  auto& ui = fill();
  QTest::mousePress(ui.pbPlotZp, Qt::LeftButton);
  ASSERT_NE(page.plot_window(), nullptr);
  EXPECT_EQ(page.plot_window()->series()->points(),
            (QList<QPointF>{{0, 3.33}, {37, 3.33}, {97, 2.25}, {194, 2.25}}));
  QTest::mouseRelease(ui.pbPlotZp, Qt::LeftButton);
  section->z_p_values = {{2.5}, true};
  page.plot_zp();
  EXPECT_EQ(page.plot_window()->series()->points(),
            (QList<QPointF>{{0, 2.5}, {37, 2.5}, {74, 2.5}}));
  section->z_p_values = {{}, true};
  page.plot_zp();
  EXPECT_TRUE(page.plot_window()->series()->points().isEmpty());
}

TEST_F(EditTackleStudySectionTest, TheFrictionButtonStoresTheDialogsMappingOnAcceptOnly) {
  auto& ui = fill();
  int answer = QDialog::Rejected;
  std::function<void(GripSetupDialog&)> user;
  page.run_friction_dialog = [&](GripSetupDialog& dialog) {
    if (user) user(dialog);
    return answer;
  };
  ui.pbFriction->click();
  EXPECT_TRUE(section->GripSetup().is_none());
  // Accepted as it was: None stays None (same_friction_settings).
  answer = QDialog::Accepted;
  ui.pbFriction->click();
  EXPECT_TRUE(section->GripSetup().is_none());

  // A factor changed, and a short list completed, in the dialog; Cancel keeps the section's lists.
  // The list is short because it was set while G ran over two of its pins.
  scene->run_code("s['G'].connections = ('CA', 'CS')");
  section->set_GripSetup(Value::dict({{"G", Value::list({0.2, 0.2})}}));
  scene->run_code("s['G'].connections = ('CA', 'CS', 'CB', 'CT')");
  answer = QDialog::Rejected;
  user = [](GripSetupDialog& dialog) {
    for (auto* box : dialog.table->cellWidget(2, 1)->findChildren<QDoubleSpinBox*>()) {
      box->setValue(0.5);
      break;
    }
  };
  ui.pbFriction->click();
  EXPECT_EQ(take_warnings().size(), 2u);  // the completion, G having four connections
  EXPECT_EQ(velm::repr(section->GripSetup()), "{'G': [0.2, 0.2]}");
  answer = QDialog::Accepted;
  ui.pbFriction->click();
  take_warnings();
  EXPECT_EQ(velm::repr(section->GripSetup()), "{'G': [0.5, 0.2, 0.1, 0.1]}");
}

// OK on a friction dialog left as it was, or whose values the user put back, changes nothing: the
// stored settings stay as they were (None too), the report editor's title is not marked and the
// report's friction paragraph reads as before. A setting changed is stored and marked.
TEST_F(EditTackleStudySectionTest, AnUntouchedOrPutBackFrictionDialogChangesNothing) {
  const auto choose = [](GripSetupDialog& dialog, int row, int option) {
    qobject_cast<QComboBox*>(dialog.table->cellWidget(row, 0))->setCurrentIndex(option);
  };
  struct Case {
    const char* name;
    const char* stored;  // GripSetup
    std::function<void(GripSetupDialog&)> user;
    const char* after;  // GripSetup after OK
  };
  const Case cases[] = {
      {"untouched", "None", [](GripSetupDialog&) {}, "None"},
      {"G made local, then global again", "None",
       [&](GripSetupDialog& d) {
         choose(d, 2, 1);
         choose(d, 2, 0);
       },
       "None"},
      {"S's factor changed and put back", "{'S': 2, 'G': (0.1, 0.1, 0.1, 0.1)}",
       [](GripSetupDialog& d) {
         auto* factor = d.table->cellWidget(3, 1)->findChild<QDoubleSpinBox*>();
         factor->setValue(2.5);
         d.table->cellWidget(3, 1)->findChild<QDoubleSpinBox*>()->setValue(2.0);
       },
       "{'S': 2, 'G': (0.1, 0.1, 0.1, 0.1)}"},
      {"G's custom factors chosen anew", "{'S': 2, 'G': (0.1, 0.1, 0.1, 0.1)}",
       [&](GripSetupDialog& d) {
         choose(d, 2, 1);
         choose(d, 2, 3);
       },
       "{'S': 2, 'G': (0.1, 0.1, 0.1, 0.1)}"},
      {"G made local", "None", [&](GripSetupDialog& d) { choose(d, 2, 1); }, "{'G': -1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    section->set_GripSetup(velm::literal_eval(c.stored));
    const auto friction_paragraph = [&] {
      velm_reporting::PdfReport pdf;
      section->_report_friction(pdf, scene->nodes_of_type<velm_rigging::RopeLoop>());
      return pdf.elements();
    };
    const auto paragraph = friction_paragraph();
    velm_reporting::gui::ReportEditor editor(report);
    editor.select_section(0);
    auto* shown = dynamic_cast<EditTackleStudySection*>(editor.shown_editor());
    ASSERT_NE(shown, nullptr);
    ASSERT_FALSE(editor.is_modified());
    shown->run_friction_dialog = [&](GripSetupDialog& dialog) {
      c.user(dialog);
      return int(QDialog::Accepted);
    };
    shown->ui->pbFriction->click();
    EXPECT_EQ(velm::repr(section->GripSetup()), c.after);
    const bool changed = std::string(c.after) != c.stored;
    EXPECT_EQ(editor.is_modified(), changed);
    EXPECT_EQ(friction_paragraph() != paragraph, changed);
  }
  // The report's wording of no settings.
  section->set_GripSetup(Value());
  velm_reporting::PdfReport pdf;
  section->_report_friction(pdf, scene->nodes_of_type<velm_rigging::RopeLoop>());
  const auto elements = pdf.elements();
  EXPECT_NE(std::find(elements.begin(), elements.end(),
                      velm_reporting::Element(velm_reporting::Text(
                          "Global default friction is used for all items in this model.<br>"))),
            elements.end());
}

// A friction setting changed and accepted, then set back in a second opening and accepted, leaves
// the report editor's title unmarked: the mark compares with the settings stored, not with those
// of the last dialog. The section holds what the dialog wrote ({'G': None} where the stored file
// had None).
TEST_F(EditTackleStudySectionTest, FrictionSetBackInASecondOpeningLeavesNoChangedMark) {
  const auto choose = [](GripSetupDialog& dialog, int option) {
    qobject_cast<QComboBox*>(dialog.table->cellWidget(2, 0))->setCurrentIndex(option);
  };
  struct Case {
    const char* stored;  // GripSetup
    int changed_to;      // G's option in the first opening
    int set_back_to;     // in the second
    const char* after;   // GripSetup after the second
  };
  const Case cases[] = {
      {"None", 1, 0, "{'G': None}"},
      {"{'G': -1}", 2, 1, "{'G': -1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    section->set_GripSetup(velm::literal_eval(c.stored));
    velm_reporting::gui::ReportEditor editor(report);
    editor.select_section(0);
    auto* shown = dynamic_cast<EditTackleStudySection*>(editor.shown_editor());
    ASSERT_NE(shown, nullptr);
    for (const int option : {c.changed_to, c.set_back_to}) {
      shown->run_friction_dialog = [&](GripSetupDialog& dialog) {
        choose(dialog, option);
        return int(QDialog::Accepted);
      };
      shown->ui->pbFriction->click();
      EXPECT_EQ(editor.isWindowModified(), option == c.changed_to);
    }
    EXPECT_EQ(velm::repr(section->GripSetup()), c.after);
    EXPECT_FALSE(editor.is_modified());
  }
}

// The lifted object's mass stands under its name only: the page filled for a section added anew,
// whose name is empty, shows no mass of the section shown before.
TEST_F(EditTackleStudySectionTest, ANewSectionsEmptyLiftedObjectShowsNoMass) {
  section->lifted_object_mass_node_name = "Body";
  velm_reporting::gui::ReportEditor editor(report);
  editor.select_section(0);
  auto* shown = dynamic_cast<EditTackleStudySection*>(editor.shown_editor());
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->ui->lbMassOfNode->text(), "12.50 ton");
  ASSERT_NE(editor.add_section("Rigging : DNV/IMCA analysis"), nullptr);
  ASSERT_EQ(editor.shown_editor(), shown);
  EXPECT_EQ(shown->ui->comboboxLiftedNode->currentText(), "");
  EXPECT_EQ(shown->ui->comboboxLiftedNode->styleSheet(), kMark);
  EXPECT_EQ(shown->ui->lbMassOfNode->text(), "[mass of selected node]");
  // The first section again shows its object's mass.
  editor.select_section(0);
  EXPECT_EQ(shown->ui->lbMassOfNode->text(), "12.50 ton");
}

TEST_F(EditTackleStudySectionTest, AFailingSlotShowsItsErrorOnThePage) {
  // The section refuses a setting the dialog could not show; a failure of the dialog stands in.
  auto& ui = fill();
  section->set_GripSetup(Value::dict({{"G", -1}}));
  page.run_friction_dialog = [](GripSetupDialog&) -> int {
    throw velm::TypeError("expected float, got str");
  };
  ui.pbFriction->click();
  EXPECT_EQ(page.lbStatus->text().toStdString(), "TypeError: expected float, got str");
  EXPECT_EQ(velm::repr(section->GripSetup()), "{'G': -1}");
}

}  // namespace
}  // namespace velm_rigging_gui
