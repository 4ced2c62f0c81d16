// The settings page of the rigging-analysis report section in the report editor. Its edits write
// the section's settings directly (no statements, no events) and tell the report editor after each;
// the friction button edits the per-item friction settings on a copy that is stored only when the
// dialog is accepted with settings other than those it was given.
//
//   tackle_study_section_editor::register_module();     // the editor and its two registrations
//   // the report editor: "Rigging : DNV/IMCA analysis" adds a TackleStudySection; its page is
//   SectionEditors editors;
//   auto& page = editors.instance("EditTackleStudySection");
//   page.section = section;
//   page.post_update_event();                            // fills the page, writes nothing back
//
// Filling sets `_filling`, which makes update_section and table_changed return at once. Every slot
// catches what fails and shows "<Kind>: <message>" in the page's status line `lbStatus`.
#pragma once

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velm_reporting/gui/section_editor.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/gui/gui_grip_setup.h"
#include "velm_rigging/gui/sections/zp_plot.h"

class Ui_TackleStudyForm;

namespace velm_rigging_gui {

// The numbers of a comma-separated z_p or diameter text: parts split at every ",", blanks around a
// part ignored, "." as the decimal separator whatever the locale, an exponent allowed. None when a
// part is empty, is not wholly a number, or is not finite (nan, inf).
std::optional<std::vector<double>> read_number_list(const std::string& text);
// The text form of a stored sequence: each number as repr writes it, joined by ", ".
std::string number_list_text(const velm_rigging::NumSequence& values);
// Whether two friction settings (GripSetup: a dict or None) set the same, as the analysis and its
// report read them: None as a dict of no entries, an entry that holds None as none, numbers by
// value, a tuple and a list by their entries.
bool same_friction_settings(const velm::Value& a, const velm::Value& b);

class EditTackleStudySection : public velm_reporting::gui::SectionEditor {
 public:
  EditTackleStudySection();
  ~EditTackleStudySection() override;

  // Fills the page from the section.
  void post_update_event() override;
  // Writes every setting the page shows into the section (nothing while filling).
  void update_section();
  // Checks the two z_p texts and stores both lists, or marks the fields that fail.
  void table_changed();
  // Runs the friction dialog on a copy of GripSetup; stores its mapping on Accept only, and only
  // where it sets other than GripSetup did (same_friction_settings).
  void edit_friction();
  // GripSetup as same_friction_settings compares it, so that friction settings put back as they
  // were stored (an entry that holds None where the stored file had no settings) leave the report
  // editor's changed mark; every other setting by value.
  bool same_setting(const std::string& name, const velm::Value& stored,
                    const velm::Value& now) const override;
  // Shows the parts of the page that apply, and checks the lifted object's name.
  void update_gui_enabled_sections();
  // Draws the stored z_p table in a window of its own.
  void plot_zp();

  // The section as the analysis section; TypeError for another kind of section.
  velm_rigging::TackleStudySection& tackle_section() const;

  std::unique_ptr<Ui_TackleStudyForm> ui;
  // Setting name -> its spin box, in the order both directions walk them.
  std::vector<std::pair<std::string, QDoubleSpinBox*>> cb2prop;
  bool _filling = false;
  // The page's status line: the last failure of a slot, plain text.
  QLabel* lbStatus = nullptr;
  // Runs the friction dialog and answers its result (exec(); tests answer for the user).
  std::function<int(GripSetupDialog&)> run_friction_dialog;
  // The plot window while it is open.
  ZpPlotWindow* plot_window() const { return plot_window_.data(); }

 private:
  // Runs a slot's work; a failure shows in lbStatus instead of reaching Qt's event loop. Then tells
  // the report editor that the page was edited (section_edited).
  void guarded(const std::function<void()>& work);

  QPointer<ZpPlotWindow> plot_window_;
  // What lbMassOfNode shows while no lifted object of the section is found: the form's text.
  QString no_mass_text_;
};

namespace tackle_study_section_editor {
// Registers the editor class, then files it for "velm_rigging::TackleStudySection" and offers the
// section as "Rigging : DNV/IMCA analysis" (idempotent).
void register_module();
}  // namespace tackle_study_section_editor

}  // namespace velm_rigging_gui
