// The panels of the node-property dock and what they reach of the GUI that shows them.
//
// A panel derives from NodeEditor, builds its QWidget into `_widget` and fills it from `node` in
// post_update_event(). Every edit becomes a model-script statement that the panel hands to the
// host, which runs it with `s` bound to the scene and passes the event on:
//
//   class EditFrame : public NodeEditor {
//     void post_update_event() override { cbvinf(box_, frame().fixed_x()); }
//     void on_toggled(bool v) {
//       run_code(code_if_changed_b(*node, v, "fixed_x"), guiEventType::SELECTED_NODE_MODIFIED);
//     }
//   };
//   register_panel_class("EditFrame", [] { return std::make_unique<EditFrame>(); });
//   VELM_GUI_NODE_EDITORS().set("Frame", {"EditFrame"});
//
// A GUI keeps one panel of each class (Singleton): made on first use, kept from node to node and
// destroyed with the GUI.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velm/scene/node.h"
#include "velm/scene/scene.h"

namespace velm::gui {

class NodeEditor;
class QNodePicker;

// What a statement changed, so that the GUI knows what to refill.
enum class guiEventType {
  MODEL_STRUCTURE_CHANGED,  // nodes, names or routes: tree, view, pickers and panels
  SELECTED_NODE_MODIFIED,   // a value of the shown node: view and the other panels
};

// The GUI as the panels reach it.
class GuiHost {
 public:
  virtual ~GuiHost() = default;
  virtual Scene& scene() = 0;
  // Runs model-script statements with `s` bound to the scene (blank text runs nothing), shows a
  // failure, and passes the event on in every case; `sender` is the panel that handed them over.
  virtual void run_code(const std::string& code, std::optional<guiEventType> event = std::nullopt,
                        NodeEditor* sender = nullptr) = 0;
  // Passes an event on without running anything.
  virtual void emit_event(guiEventType event, NodeEditor* sender = nullptr) = 0;
  // Shows a failure to the user (and logs it).
  virtual void report_error(const std::string& text) = 0;
  // Keeps a picker to refill ("keep") when the model's structure changes; the host forgets it when
  // the picker is destroyed.
  virtual void register_node_picker(QNodePicker* picker) = 0;
};

class NodeEditor {
 public:
  NodeEditor() = default;
  virtual ~NodeEditor();
  NodeEditor(const NodeEditor&) = delete;
  NodeEditor& operator=(const NodeEditor&) = delete;

  // Shows the current `node`; the host sets `node` and `scene` before each call.
  virtual void post_update_event() {}
  // Why the panel's own check refused what the user last typed, which it then keeps from the node
  // (the message it shows); empty when it refused nothing.
  virtual std::string refused_edit() const { return {}; }

  // The widget the panel builds and the host shows; the panel owns it.
  QPointer<QWidget> _widget;
  NodePtr node;
  std::shared_ptr<Scene> scene;
  // Hands a picker to the host (set by the host when it makes the panel).
  std::function<void(QNodePicker*)> node_picker_register_func;
  GuiHost* host = nullptr;

  // These go to the host, with this panel as the sender.
  void run_code(const std::string& code, std::optional<guiEventType> event = std::nullopt);
  void guiEmitEvent(guiEventType event);
  void report_error(const std::string& text);
};

using PanelFactory = std::function<std::unique_ptr<NodeEditor>()>;

// Files the factory of a panel class under its name, the name VELM_GUI_NODE_EDITORS and the nodes'
// _editor_widget_types_when_managed() use (replacing one of the same name).
void register_panel_class(const std::string& name, PanelFactory factory);
bool panel_class_registered(const std::string& name);
// The names of every registered panel class, in order.
std::vector<std::string> registered_panel_classes();

// The panel classes the dock shows for a node, in order, each once. A managed node gets those its
// own _editor_widget_types_when_managed() names (none: no panel); any other node those registered
// for its class and then for its bases, most derived first, without the classes that its
// _suppressed_node_editors() names.
std::vector<std::string> panel_classes_for(const Node& node);

// The panels of one GUI: one of each class, made on first use and destroyed with this object.
class Singleton {
 public:
  explicit Singleton(GuiHost& host) : host_(host) {}
  ~Singleton();
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  // The GUI's panel of that class; KeyError for a class nobody registered.
  NodeEditor& instance(const std::string& panel_class);
  // The panel of that class when it was made, else null.
  NodeEditor* find(const std::string& panel_class) const;

 private:
  GuiHost& host_;
  std::map<std::string, std::unique_ptr<NodeEditor>> panels_;
};

}  // namespace velm::gui
