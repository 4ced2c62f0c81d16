/*
 * An editable combo box lists scene node names, filtered by class. initialize stores the scene,
 * classes, callback and excluded node, hands the picker to the host, then fills it. fill rebuilds
 * the items with the box's signals blocked, so a refill never runs the callback. A text change
 * outside fill runs the callback through run_guarded.
 */
#include "velm/gui/node_picker.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <utility>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/gui/widget_helpers.h"

namespace velm::gui {

QNodePicker::QNodePicker(QWidget* parent) : QWidget(parent), box_(new QComboBox(this)) {
  box_->setObjectName("cbNode");
  box_->setEditable(true);
  // Typed text is never added as an item; value() simply reads the current text.
  box_->setInsertPolicy(QComboBox::NoInsert);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box_);
  connect(box_, &QComboBox::currentTextChanged, this, [this] {
    if (callback_) run_guarded("node picker", callback_);
  });
}

void QNodePicker::initialize(std::shared_ptr<Scene> scene, std::vector<const ClassInfo*> nodetypes,
                             std::function<void()> callback,
                             const std::function<void(QNodePicker*)>& register_func,
                             bool NoneAllowed, NodePtr node) {
  scene_ = std::move(scene);
  nodetypes_ = std::move(nodetypes);
  callback_ = std::move(callback);
  none_allowed_ = NoneAllowed;
  // A weak_ptr does not keep the node alive; once it is gone, lock() gives null and no node is
  // skipped.
  excluded_ = node;
  if (register_func) register_func(this);
  fill("keep");
}

void QNodePicker::fill(const std::string& how) {
  // "keep" is the only mode accepted.
  if (how != "keep") throw ValueError("unknown fill mode " + repr_str(how));
  std::vector<std::string> names;
  if (none_allowed_) names.emplace_back();
  if (scene_) {
    const NodePtr excluded = excluded_.lock();
    for (const NodePtr& n : scene_->_nodes()) {
      if (n == excluded) continue;
      // The break lists a node once even when it matches several classes.
      for (const ClassInfo* cls : nodetypes_)
        if (n->class_info().is_subclass_of(*cls)) {
          names.push_back(n->name());
          break;
        }
    }
  }
  const QSignalBlocker blocker(box_);
  // Read before the items are replaced, so the old choice can be found again.
  const std::string kept = value();
  update_combobox_items_with_completer(box_, names);
  const int index = box_->findText(QString::fromStdString(kept), Qt::MatchExactly);
  // If "c2" is no longer offered, index 0 is taken (the empty choice when none is allowed); an
  // empty list gives -1.
  box_->setCurrentIndex(index >= 0 ? index : (box_->count() > 0 ? 0 : -1));
  // Copies the chosen item's text into the edit field, so value() reports it.
  box_->setEditText(box_->currentText());
}

std::string QNodePicker::value() const {
  return box_->currentText().toStdString();
}

void QNodePicker::set_value(const std::string& name) {
  const int index = box_->findText(QString::fromStdString(name), Qt::MatchExactly);
  // An unknown name leaves the choice as it is; signals are not blocked here, so a change runs the
  // callback.
  if (index >= 0) box_->setCurrentIndex(index);
}

}  // namespace velm::gui
