/*
 * Keeps the panel factories in a function-local static map that is created on first use. Panels
 * forward code, events and errors to their host, and each forward does nothing while host is null.
 * panel_classes_for chooses panel names from a managed node's own list or from its class
 * hierarchy. Singleton builds each panel once from the registry and wires it to its GUI host.
 */
#include "velm/gui/node_editor.h"

#include <algorithm>
#include <utility>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"

namespace velm::gui {

namespace {

std::map<std::string, PanelFactory>& panel_factories() {
  static std::map<std::string, PanelFactory> registry;
  return registry;
}

void append_once(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

NodeEditor::~NodeEditor() {
  // The widget may sit in the dock's layout; deleting it takes it out there.
  delete _widget.data();
}

void NodeEditor::run_code(const std::string& code, std::optional<guiEventType> event) {
  // host is set by Singleton::instance; a panel without one drops the code.
  if (host) host->run_code(code, event, this);
}

void NodeEditor::guiEmitEvent(guiEventType event) {
  if (host) host->emit_event(event, this);
}

void NodeEditor::report_error(const std::string& text) {
  if (host) host->report_error(text);
}

void register_panel_class(const std::string& name, PanelFactory factory) {
  panel_factories()[name] = std::move(factory);
}

bool panel_class_registered(const std::string& name) {
  return panel_factories().count(name) > 0;
}

std::vector<std::string> registered_panel_classes() {
  std::vector<std::string> out;
  // The map is keyed by name, so the names come out sorted.
  for (const auto& [name, factory] : panel_factories()) out.push_back(name);
  return out;
}

std::vector<std::string> panel_classes_for(const Node& node) {
  std::vector<std::string> out;
  // A managed node never falls through to the class lookup; an empty optional gives no panels.
  if (node.manager()) {
    if (const auto named = node._editor_widget_types_when_managed())
      for (const auto& name : *named) append_once(out, name);
    return out;
  }
  const std::vector<std::string> suppressed = node._suppressed_node_editors();
  // The MRO runs from the most derived class outward; suppressing a class skips only its own
  // registrations, not those of its bases.
  for (const ClassInfo* cls : node.class_info().mro()) {
    if (std::find(suppressed.begin(), suppressed.end(), cls->name()) != suppressed.end()) continue;
    if (const auto* panels = VELM_GUI_NODE_EDITORS().find(cls->name()))
      for (const auto& name : *panels) append_once(out, name);
  }
  return out;
}

Singleton::~Singleton() = default;

NodeEditor& Singleton::instance(const std::string& panel_class) {
  if (NodeEditor* made = find(panel_class)) return *made;
  const auto factory = panel_factories().find(panel_class);
  if (factory == panel_factories().end()) throw KeyError(repr_str(panel_class));
  std::unique_ptr<NodeEditor> panel = factory->second();
  panel->host = &host_;
  GuiHost* host = &host_;
  panel->node_picker_register_func = [host](QNodePicker* picker) {
    host->register_node_picker(picker);
  };
  // The reference is taken before the move; moving the unique_ptr keeps the object at the same
  // address.
  NodeEditor& out = *panel;
  // find returned null above, so this adds an entry and never replaces one.
  panels_[panel_class] = std::move(panel);
  return out;
}

NodeEditor* Singleton::find(const std::string& panel_class) const {
  const auto it = panels_.find(panel_class);
  return it == panels_.end() ? nullptr : it->second.get();
}

}  // namespace velm::gui
