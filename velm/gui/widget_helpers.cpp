#include "velm/gui/widget_helpers.h"

#include <QCompleter>
#include <QMimeData>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/value.h"

namespace velm::gui {

namespace {

constexpr int kMaxDecimals = 6;

// Where svinf keeps a box's own range and decimals (dynamic properties of the box).
constexpr const char* kOwnDecimals = "velm_own_decimals";
constexpr const char* kOwnMinimum = "velm_own_minimum";
constexpr const char* kOwnMaximum = "velm_own_maximum";

// The fewest decimals, from `at_least` up to kMaxDecimals, whose text reads back as the value.
int decimals_for(double value, int at_least) {
  for (int d = std::max(at_least, 0); d < kMaxDecimals; ++d) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", d, value);
    if (std::strtod(text, nullptr) == value) return d;
  }
  return std::max(at_least, kMaxDecimals);
}

QStringList plain_text_lines(const QMimeData* data) {
  if (!data || !data->hasText()) return {};
  QStringList lines = data->text().split('\n', Qt::SkipEmptyParts);
  for (auto& line : lines) line = line.trimmed();
  lines.removeAll(QString());
  return lines;
}

bool names_node_of(const Scene& scene, const std::string& name,
                   const std::vector<const ClassInfo*>& classes) {
  if (!scene.node_exists(name)) return false;
  const ClassInfo& cls = scene.node(name)->class_info();
  return std::any_of(classes.begin(), classes.end(),
                     [&](const ClassInfo* c) { return cls.is_subclass_of(*c); });
}

// Shows the value with the box's own range and decimals, widened as far as the value needs: the
// range and decimals a box has at its first fill are its own, and each fill starts from them, so a
// box widened for one value holds the next one within its own limits again.
void fill_spin_box(QDoubleSpinBox* box, double value) {
  if (!box->property(kOwnDecimals).isValid()) {
    box->setProperty(kOwnDecimals, box->decimals());
    box->setProperty(kOwnMinimum, box->minimum());
    box->setProperty(kOwnMaximum, box->maximum());
  }
  const int own_decimals = box->property(kOwnDecimals).toInt();
  double minimum = box->property(kOwnMinimum).toDouble();
  double maximum = box->property(kOwnMaximum).toDouble();
  int decimals = own_decimals;
  if (std::isfinite(value)) {
    decimals = decimals_for(value, own_decimals);
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
  }
  // Decimals first: setting them rounds the range to them.
  box->setDecimals(decimals);
  box->setRange(minimum, maximum);
  box->setValue(value);
}

}  // namespace

void place_inside(QWidget& window, const QRect& available, const QSize& preferred) {
  // Room for a title bar and borders that the window system adds around the window.
  constexpr int kFrameWidth = 16;
  constexpr int kFrameHeight = 48;
  const QSize size(std::min(preferred.width(), available.width() - kFrameWidth),
                   std::min(preferred.height(), available.height() - kFrameHeight));
  window.resize(size.expandedTo(QSize(1, 1)));
  window.move(
      available.x() + (available.width() - window.width()) / 2,
      available.y() + std::max(0, (available.height() - kFrameHeight - window.height()) / 2));
}

void svinf(QDoubleSpinBox* box, double value, bool do_block) {
  const double before = box->value();
  const QString text_before = box->text();
  {
    // The range and decimals change on the way: a listener hears the value shown, not the steps.
    const QSignalBlocker blocker(box);
    fill_spin_box(box, value);
  }
  if (do_block) return;
  if (box->value() != before) Q_EMIT box->valueChanged(box->value());
  if (box->text() != text_before) Q_EMIT box->textChanged(box->text());
}

void cbvinf(QCheckBox* box, bool value) {
  const QSignalBlocker blocker(box);
  box->setChecked(value);
}

std::string code_if_changed_b(Node& node, bool value, const std::string& property) {
  const Value current = node.get_attr(property);
  if (current.is_bool() && current.as_bool() == value) return "";
  return "s[" + velm::quoted(node.name()) + "]." + property + " = " + (value ? "True" : "False") +
         "\n";
}

void update_combobox_items_with_completer(QComboBox* box, const std::vector<std::string>& names) {
  const QSignalBlocker blocker(box);
  const QString edit_text = box->currentText();
  // A box refilled with the choices it holds keeps them: a large model's list is not made again
  // after every statement that changed no name.
  bool same = static_cast<size_t>(box->count()) == names.size();
  for (int i = 0; same && i < box->count(); ++i)
    same = box->itemText(i) == QString::fromStdString(names[size_t(i)]);
  if (!same) {
    QStringList items;
    for (const auto& name : names) items << QString::fromStdString(name);
    box->clear();
    box->addItems(items);
  }
  // One completer per box, over the box's own items, so that it follows every refill: a box is
  // refilled after each statement, and a completer made per fill would stay until the box goes.
  // Only an editable box has a line to complete.
  if (box->isEditable()) {
    QCompleter* completer = box->completer();
    if (!completer || completer->model() != box->model()) {
      completer = new QCompleter(box->model(), box);
      box->setCompleter(completer);
    }
    completer->setCaseSensitivity(Qt::CaseInsensitive);
  }
  box->setCurrentIndex(box->findText(edit_text));
  if (box->isEditable()) box->setEditText(edit_text);
}

bool node_drag_acceptable(const QObject* source, const QMimeData* data,
                          const std::vector<QWidget*>& sources, const Scene& scene,
                          const std::vector<const ClassInfo*>& node_classes) {
  if (source && std::find(sources.begin(), sources.end(), source) != sources.end()) return true;
  const QStringList lines = plain_text_lines(data);
  return !lines.isEmpty() && std::all_of(lines.begin(), lines.end(), [&](const QString& line) {
    return names_node_of(scene, line.toStdString(), node_classes);
  });
}

bool call_from_dragEnter_or_Move_Event(const std::vector<QWidget*>& sources, const Scene& scene,
                                       const std::vector<const ClassInfo*>& node_classes,
                                       QDropEvent* event) {
  const bool accept =
      node_drag_acceptable(event->source(), event->mimeData(), sources, scene, node_classes);
  if (accept)
    event->acceptProposedAction();
  else
    event->ignore();
  return accept;
}

bool call_from_dragEnter_or_Move_Event(const std::vector<QWidget*>& sources, const Scene& scene,
                                       const ClassInfo& node_class, QDropEvent* event) {
  return call_from_dragEnter_or_Move_Event(sources, scene, {&node_class}, event);
}

void drop_into_list(QListWidget* list, const QObject* source, const QMimeData* data,
                    const QPoint& pos) {
  QListWidgetItem* under = list->itemAt(pos);
  int row = under ? list->row(under) : list->count();
  if (source == list) {
    // A move within the list: the selected rows go, in their order, before the row under the
    // cursor (counted as it stood before they left).
    std::vector<int> rows;
    for (const QListWidgetItem* item : list->selectedItems()) rows.push_back(list->row(item));
    std::sort(rows.begin(), rows.end());
    std::vector<QListWidgetItem*> moving;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      if (*it < row) --row;
      moving.insert(moving.begin(), list->takeItem(*it));
    }
    for (QListWidgetItem* item : moving) list->insertItem(row++, item);
    for (QListWidgetItem* item : moving) item->setSelected(true);
  } else {
    for (const QString& name : plain_text_lines(data)) list->insertItem(row++, name);
  }
}

void call_from_drop_Event(QListWidget* list, QDropEvent* event) {
  drop_into_list(list, event->source(), event->mimeData(), event->position().toPoint());
  // Copy, not move: a list that started the drag must not remove rows itself afterwards.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void run_guarded(const std::string& context, const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    VELM_GUI_LOGGER().log_exception(context);
  }
}

std::vector<std::string> list_texts(const QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

}  // namespace velm::gui
