/*
 * Files editor factories by class name in one registry for the whole program; SectionEditors
 * builds one editor per class from it on first request and keeps it. editor_for maps a section's
 * class through VELM_REPORT_SECTION_GUIS to an editor class, and instance() throws KeyError for a
 * name with no factory registered by then.
 */
#include "velm_reporting/gui/section_editor.h"

#include <algorithm>
#include <utility>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"

namespace velm_reporting::gui {

namespace {

std::map<std::string, SectionEditorFactory>& editor_factories() {
  // Built on the first call, so a registration made from another file's static initializer still
  // finds it constructed.
  static std::map<std::string, SectionEditorFactory> registry;
  return registry;
}

}  // namespace

SectionEditor::~SectionEditor() {
  // The page may sit in the report editor's layout; deleting it takes it out there.
  delete _widget.data();
}

bool SectionEditor::same_setting(const std::string&, const velm::Value& stored,
                                 const velm::Value& now) const {
  return same_settings(stored, now);
}

std::string failure_text(const std::exception& e) {
  if (const auto* error = dynamic_cast<const velm::Error*>(&e))
    return velm::shown_error(*error, false);
  return std::string("RuntimeError: ") + e.what();
}

bool same_settings(const velm::Value& a, const velm::Value& b) {
  if (a.is_sequence() && b.is_sequence()) {
    const velm::ValueList& x = a.items();
    const velm::ValueList& y = b.items();
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), same_settings);
  }
  if (a.is_dict() && b.is_dict()) {
    const velm::Dict& x = a.as_dict();
    const velm::Dict& y = b.as_dict();
    // Equal sizes, plus every key of x found in y with the same value, means the same keys; item
    // order does not count.
    return x.size() == y.size() && std::all_of(x.items.begin(), x.items.end(), [&](const auto& e) {
             const velm::Value* other = y.find(e.first);
             return other && same_settings(e.second, *other);
           });
  }
  // Mixed kinds, such as a list against a dict, and all scalars fall back to Value's own equality.
  return a == b;
}

void register_section_editor_class(const std::string& name, SectionEditorFactory factory) {
  // Editors already cached in a SectionEditors stay; only classes not yet made there use the
  // replacement.
  editor_factories()[name] = std::move(factory);
}

SectionEditors::~SectionEditors() = default;

SectionEditor& SectionEditors::instance(const std::string& editor_class) {
  if (const auto made = editors_.find(editor_class); made != editors_.end()) return *made->second;
  const auto factory = editor_factories().find(editor_class);
  if (factory == editor_factories().end()) throw velm::KeyError(velm::repr_str(editor_class));
  auto editor = factory->second();
  // Taken before the move, which leaves `editor` empty; the map keeps the object at the same
  // address.
  SectionEditor& out = *editor;
  editors_[editor_class] = std::move(editor);
  return out;
}

SectionEditor* SectionEditors::editor_for(const Section& section) {
  const std::string* editor_class =
      velm::VELM_REPORT_SECTION_GUIS().find(section.class_info().name());
  // Null only when the section's class has no entry; an entry naming an unregistered editor class
  // throws KeyError.
  return editor_class ? &instance(*editor_class) : nullptr;
}

}  // namespace velm_reporting::gui
