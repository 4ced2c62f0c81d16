// The settings pages of report sections, as the report editor shows them.
//
// An editor derives from SectionEditor, builds its page into `_widget` and fills it from `section`
// in post_update_event(); its edits write the section's settings directly:
//
//   class EditLiftSection : public SectionEditor {
//    public:
//     EditLiftSection() { _widget = new QWidget; ui.setupUi(widget()); }
//     void post_update_event() override { ui.leTitle->setText(...); }
//   };
//   register_section_editor_class("EditLiftSection",
//                                 [] { return std::make_unique<EditLiftSection>(); });
//   velm::VELM_REPORT_SECTION_GUIS().set("LiftSection", "EditLiftSection");
//   velm::VELM_REPORT_SECTION_GUI_CREATE_INFO().set("Lift : summary", "LiftSection");
//
// A GUI keeps one editor of each class (SectionEditors), made on first use and kept from section to
// section, so an editor reads its section afresh at every call.
#pragma once

#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "velm/core/value.h"
#include "velm_reporting/section.h"

namespace velm_reporting::gui {

class SectionEditor {
 public:
  // Does nothing: an editor builds its page in its own constructor.
  SectionEditor() = default;
  virtual ~SectionEditor();
  SectionEditor(const SectionEditor&) = delete;
  SectionEditor& operator=(const SectionEditor&) = delete;

  // Fills the page from `section`; the report editor sets `section` before each call.
  virtual void post_update_event() {}
  // Whether a setting of the page's section, stored as `stored`, still sets what it did now that it
  // holds `now`: as same_settings compares them, unless the page knows of other forms that set the
  // same. The report editor's changed mark compares each setting so.
  virtual bool same_setting(const std::string& name, const velm::Value& stored,
                            const velm::Value& now) const;
  // An editor calls this after each edit of its page (whether the section took it or not): the
  // report editor marks the settings that are not saved.
  void section_edited() const {
    if (edited) edited();
  }

  // The page the report editor shows: the editor's `_widget`.
  QWidget* widget() const { return _widget.data(); }

  // The section the page edits; set by the report editor, never replaced by the editor.
  std::shared_ptr<Section> section;
  // The page, owned by the editor.
  QPointer<QWidget> _widget;
  // What section_edited() tells; set by the report editor.
  std::function<void()> edited;
};

// What a page's slot shows of a failure: "<Kind>: <message>", its hint below ("RuntimeError: ..."
// for a failure outside the system's kinds).
std::string failure_text(const std::exception& e);

// Whether two settings hold the same, as a section reads them back from its stored text: numbers
// by value (1 == 1.0), a tuple and a list by their entries (a section's defaults may be tuples
// that its page writes back as lists), a dict by its keys and values in any order.
bool same_settings(const velm::Value& a, const velm::Value& b);

using SectionEditorFactory = std::function<std::unique_ptr<SectionEditor>()>;

// Files the factory of an editor class under its name, the name VELM_REPORT_SECTION_GUIS holds
// (replacing one of the same name).
void register_section_editor_class(const std::string& name, SectionEditorFactory factory);

// The editors of one GUI: one of each class, made on first use and destroyed with this object.
class SectionEditors {
 public:
  SectionEditors() = default;
  ~SectionEditors();
  SectionEditors(const SectionEditors&) = delete;
  SectionEditors& operator=(const SectionEditors&) = delete;

  // The GUI's editor of that class; KeyError for a class nobody registered.
  SectionEditor& instance(const std::string& editor_class);
  // The editor registered for the section's class (VELM_REPORT_SECTION_GUIS), or null when that
  // class has none.
  SectionEditor* editor_for(const Section& section);

 private:
  std::map<std::string, std::unique_ptr<SectionEditor>> editors_;
};

}  // namespace velm_reporting::gui
