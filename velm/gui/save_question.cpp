/*
 * Two modal question boxes built on QMessageBox, with plain-text messages and fixed object names.
 * Each blocks in exec() and maps the clicked button to its answer. Escape or closing the box
 * counts as Cancel in the first and as false in the second.
 */
#include "velm/gui/save_question.h"

#include <QMessageBox>
#include <QPushButton>

namespace velm::gui {

UnsavedAnswer ask_to_save_changes(QWidget* parent, const std::string& name) {
  QMessageBox box(QMessageBox::Warning, "velm-studio",
                  QString::fromStdString("Save changes to " + name + "?"),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
  box.setObjectName("save_changes");
  // Plain text makes a name containing markup characters show literally.
  box.setTextFormat(Qt::PlainText);
  // The words of every platform theme alike.
  box.button(QMessageBox::Save)->setText("Save");
  box.button(QMessageBox::Discard)->setText("Discard");
  box.button(QMessageBox::Cancel)->setText("Cancel");
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  // After Escape the clicked button is Cancel; anything other than Save or Discard falls through
  // to Cancel.
  if (box.clickedButton() == box.button(QMessageBox::Save)) return UnsavedAnswer::Save;
  if (box.clickedButton() == box.button(QMessageBox::Discard)) return UnsavedAnswer::Discard;
  return UnsavedAnswer::Cancel;
}

bool ask_or_cancel(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
                   const char* accept, std::pair<const char*, const char*> names) {
  QMessageBox box(icon, "velm-studio", QString::fromStdString(text), QMessageBox::NoButton, parent);
  box.setObjectName(names.first);
  box.setTextFormat(Qt::PlainText);
  QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
  yes->setObjectName(names.second);
  QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
  cancel->setObjectName("cancel");
  // Enter therefore cancels rather than accepts.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  // True only for the accept button; Escape and closing give false.
  return box.clickedButton() == yes;
}

}  // namespace velm::gui
