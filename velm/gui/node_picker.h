// QNodePicker: chooses a node of the scene by name from an editable combo box that completes
// case-insensitively. A panel initialises it once and refills it at each update:
//
//   picker->initialize(scene, {&Circle::static_class_info()}, {}, node_picker_register_func);
//   picker->fill("keep");              // the choices as the scene now stands
//   std::string name = picker->value();   // "" for none
#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velm/core/object.h"
#include "velm/scene/scene.h"

namespace velm::gui {

class QNodePicker : public QWidget {
  Q_OBJECT

 public:
  explicit QNodePicker(QWidget* parent = nullptr);

  // `nodetypes`: the classes offered (subclasses too); `callback`: called when the user picks;
  // `register_func`: hands the picker to the host, which refills it when the model's structure
  // changes; `NoneAllowed`: offers an empty choice; `node`: a node that is never offered (the one
  // being edited).
  void initialize(std::shared_ptr<Scene> scene, std::vector<const ClassInfo*> nodetypes,
                  std::function<void()> callback = {},
                  const std::function<void(QNodePicker*)>& register_func = {},
                  bool NoneAllowed = false, NodePtr node = nullptr);
  // Refills the choices from the scene; "keep" keeps the chosen name while a node has it, else
  // takes the first choice. Emits nothing.
  void fill(const std::string& how = "keep");
  // The chosen node's name; "" for none.
  std::string value() const;
  void set_value(const std::string& name);

  QComboBox* combo_box() const { return box_; }

 private:
  QComboBox* box_;
  std::shared_ptr<Scene> scene_;
  std::vector<const ClassInfo*> nodetypes_;
  std::function<void()> callback_;
  bool none_allowed_ = false;
  std::weak_ptr<Node> excluded_;
};

}  // namespace velm::gui
