#include "velm/gui/save_question.h"

#include <QMessageBox>
#include <QPushButton>

namespace velm::gui {

UnsavedAnswer ask_to_save_changes(QWidget* parent, const std::string& name) {
  QMessageBox box(QMessageBox::Warning, "velm-studio",
                  QString::fromStdString("Save changes to " + name + "?"),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
  box.setObjectName("save_changes");
  box.setTextFormat(Qt::PlainText);
  // The words of every platform theme alike.
  box.button(QMessageBox::Save)->setText("Save");
  box.button(QMessageBox::Discard)->setText("Discard");
  box.button(QMessageBox::Cancel)->setText("Cancel");
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  if (box.clickedButton() == box.button(QMessageBox::Save)) return UnsavedAnswer::Save;
  if (box.clickedButton() == box.button(QMessageBox::Discard)) return UnsavedAnswer::Discard;
  return UnsavedAnswer::Cancel;
}

}  // namespace velm::gui
