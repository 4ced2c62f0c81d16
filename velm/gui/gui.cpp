#include "velm/gui/gui.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/gui/edit_connections.h"
#include "velm/gui/wheel_guard.h"
#include "velm/gui/widget_helpers.h"
#include "velm/script/interpreter.h"

namespace velm::gui {

namespace {

constexpr const char* kErrorStyle = "color: rgb(255, 0, 127)";
// [px]: the widest the scene tree makes itself to show its columns; the user may widen it further.
constexpr int kMaxTreeWidth = 440;

// A failure as the dock and the console show it: "<Kind>: <message>", its hint below. A
// statement of a panel or the console is the user's one line, or none the user wrote: no line.
std::string error_text(const Error& e) {
  return shown_error(e, false);
}

// The warning lines of a log that the statement running on this thread wrote, while one runs
// (null otherwise): the raw text, and the line as the console shows it.
thread_local std::vector<std::pair<std::string, std::string>>* statement_log = nullptr;

// Set while the GUI logs a failure that its error line or console shows already: the console does
// not show its log line a second time.
thread_local bool logging_shown_failure = false;

// Logs a failure that the GUI shows itself.
void log_shown_failure(const std::string& text) {
  const QScopedValueRollback<bool> shown(logging_shown_failure, true);
  VELM_GUI_LOGGER().error(text);
}

// Collects those lines while it lives.
class StatementLog {
 public:
  StatementLog() : previous_(std::exchange(statement_log, &lines_)) {}
  ~StatementLog() { statement_log = previous_; }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  // The failure as the error line shows it: the warning lines the statement wrote to a log above it
  // (a shackle kind that does not exist lists the kinds there are, "printed above"), but the one
  // that says what the failure says, with or without the failure's hint.
  std::string above(const std::string& failure, const std::string& message) const {
    const std::string said = message.substr(0, message.find(kHintSeparator));
    std::string text;
    for (const auto& [raw, line] : lines_)
      if (raw != message && raw != said) text += line + "\n";
    return text + failure;
  }

 private:
  std::vector<std::pair<std::string, std::string>> lines_;
  std::vector<std::pair<std::string, std::string>>* previous_;
};

bool is_blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  });
}

// The scene tree. Dragging nodes out of it carries their names as lines of plain text, which the
// node lists of the panels read.
class SceneTree : public QTreeWidget {
 public:
  explicit SceneTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("scene_tree");
    setColumnCount(2);
    setHeaderLabels({"Node", "Kind"});
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setStretchLastSection(true);
    // Every row is one line of text: the tree of a large model lays itself out without measuring
    // each row.
    setUniformRowHeights(true);
  }

  // The width a column needs for its texts and its header.
  int content_width(int column) const {
    return std::max(sizeHintForColumn(column), header()->sectionSizeHint(column));
  }

 protected:
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    QStringList names;
    for (const auto* item : items) names << item->data(0, Qt::UserRole).toString();
    auto* data = new QMimeData;
    data->setText(names.join('\n'));
    return data;
  }
};

// The console's statement line. Up and Down walk the statements run from it, as a shell's line
// does: Down past the newest gives back what was being typed.
class StatementLine : public QLineEdit {
 public:
  explicit StatementLine(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::returnPressed, this, [this] {
      const QString line = text();
      if (!line.trimmed().isEmpty() && (history_.isEmpty() || history_.back() != line))
        history_.push_back(line);
      at_ = history_.size();
    });
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    if (step == 0 || event->modifiers() != Qt::NoModifier) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    const qsizetype to = at_ + step;
    if (to < 0 || to > history_.size()) return;
    if (at_ == history_.size()) draft_ = text();
    at_ = to;
    setText(at_ == history_.size() ? draft_ : history_[at_]);
  }

 private:
  QStringList history_;
  // The statement shown; history_.size() for the line being typed.
  qsizetype at_ = 0;
  QString draft_;
};

}  // namespace

Gui::Gui(std::shared_ptr<Scene> scene, QWidget* parent)
    : QMainWindow(parent), scene_(std::move(scene)) {
  keep_wheel_off_unfocused_fields();
  register_edit_connections();
  setWindowTitle("velm-studio");

  // Centre: the tree beside the 3D view.
  auto* splitter = new QSplitter(this);
  tree_ = new SceneTree(splitter);
  view_host_ = new QWidget(splitter);
  view_host_->setObjectName("view_host");
  splitter->addWidget(tree_);
  splitter->addWidget(view_host_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({260, 740});
  setCentralWidget(splitter);
  view_ = std::make_unique<QtEmbeddedSceneRenderer>(scene_, view_host_);
  // The lift seen from above one corner, so that its bodies show their depth.
  Camera& camera = view_->renderer.GetActiveCamera();
  camera.SetViewPlaneNormal({0.55, -1.0, 0.45});
  camera.SetViewUp({0.0, 0.0, 1.0});
  // A click in the view selects what it hit, as the tree does.
  view_->Style.callbackNodeClicked = [this](const NodePtr& node) { select_node(node); };

  // The node-property dock: the node's name, the error line, the panels.
  auto* dock = node_dock_ = new QDockWidget("Properties", this);
  dock->setObjectName("node_dock");
  auto* dock_body = new QWidget(dock);
  auto* dock_layout = new QVBoxLayout(dock_body);
  node_title_ = new QLabel(dock_body);
  node_title_->setObjectName("node_title");
  node_title_->setTextFormat(Qt::PlainText);
  QFont title_font = node_title_->font();
  title_font.setBold(true);
  node_title_->setFont(title_font);
  error_label_ = new QLabel(dock_body);
  error_label_->setObjectName("error_label");
  error_label_->setTextFormat(Qt::PlainText);
  error_label_->setStyleSheet(kErrorStyle);
  error_label_->setWordWrap(true);
  error_label_->hide();
  auto* scroll = panel_scroll_ = new QScrollArea(dock_body);
  scroll->setObjectName("panel_scroll");
  scroll->setWidgetResizable(true);
  panel_area_ = new QWidget(scroll);
  panel_layout_ = new QVBoxLayout(panel_area_);
  panel_layout_->addStretch(1);
  scroll->setWidget(panel_area_);
  dock_layout->addWidget(node_title_);
  dock_layout->addWidget(error_label_);
  dock_layout->addWidget(scroll, 1);
  dock->setWidget(dock_body);
  dock->setMinimumWidth(300);
  addDockWidget(Qt::RightDockWidgetArea, dock);

  // The console: what the model scripts print, and a line for statements.
  auto* console = new QDockWidget("Console", this);
  console->setObjectName("console_dock");
  auto* console_body = new QWidget(console);
  auto* console_layout = new QVBoxLayout(console_body);
  console_output_ = new QPlainTextEdit(console_body);
  console_output_->setObjectName("console_output");
  console_output_->setReadOnly(true);
  console_output_->setMaximumBlockCount(5000);
  console_input_ = new StatementLine(console_body);
  console_input_->setObjectName("console_input");
  console_input_->setPlaceholderText("statement, with s the scene: s['P1'].x = 2.0");
  details_box_ = new QCheckBox("Show details", console_body);
  details_box_->setObjectName("show_details");
  auto* input_row = new QHBoxLayout;
  input_row->addWidget(console_input_, 1);
  input_row->addWidget(details_box_);
  console_layout->addWidget(console_output_);
  console_layout->addLayout(input_row);
  console->setWidget(console_body);
  addDockWidget(Qt::BottomDockWidgetArea, console);
  resizeDocks({console}, {160}, Qt::Vertical);
  // The status line: short messages of the program about the model shown.
  statusBar()->setObjectName("status_bar");

  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { tree_selection_changed(); });
  connect(console_input_, &QLineEdit::returnPressed, this, [this] { run_console_line(); });

  // The console channel shows here too, and still reaches whoever listened before (diagnostic
  // lines and warnings too, shown or not). The edit window's worker writes to it as well: its
  // lines reach the widget by a queued call.
  console_lines_ = new QueuedLines(
      [output = console_output_, details = details_box_](const QString& line, bool detail) {
        if (!detail || details->isChecked()) output->appendPlainText(line);
      },
      this);
  ChannelSink sink = set_channel_sink({});
  previous_sink_ = sink;
  const auto previous_console = sink.on_console;
  const auto previous_detail = sink.on_detail ? sink.on_detail : sink.on_console;
  const auto previous_warning = sink.on_warning;
  const auto previous_log = sink.on_log;
  sink.on_console = [previous_console, lines = console_lines_](const std::string& text) {
    lines->post(QString::fromStdString(text));
    if (previous_console) previous_console(text);
  };
  sink.on_detail = [previous_detail, lines = console_lines_](const std::string& text) {
    lines->post(QString::fromStdString(text), true);
    if (previous_detail) previous_detail(text);
  };
  sink.on_warning = [previous_warning, lines = console_lines_](WarningCategory category,
                                                               const std::string& text) {
    lines->post(QString::fromStdString(warning_line(text)));
    if (previous_warning) previous_warning(category, text);
  };
  // Warnings and errors that code writes to a log (a shackle kind that does not exist lists the
  // kinds there is; the 3D view's visual whose resource is missing) show as standard error shows
  // them, but the failures that the error line or the console shows already.
  sink.on_log = [previous_log, lines = console_lines_](LogLevel level, std::string_view logger,
                                                       const std::string& text) {
    if (level >= LogLevel::Warning && !(logger == GuiLogger::kName && logging_shown_failure)) {
      const std::string line = log_line(level, logger, text);
      lines->post(QString::fromStdString(line));
      if (statement_log) statement_log->emplace_back(text, line);
    }
    if (previous_log) previous_log(level, logger, text);
  };
  set_channel_sink(std::move(sink));

  if (const QScreen* shown_on = screen()) fit_to_screen(shown_on->availableGeometry());
  refresh_all();
  view_->zoom_all();
}

int Gui::panels_width() {
  int widest = 0;
  for (const std::string& name : registered_panel_classes())
    run_guarded("panel " + name, [&] {
      // The panels are made once for the GUI's life: making them now costs nothing later.
      const NodeEditor& panel = panels_.instance(name);
      if (panel._widget) widest = std::max(widest, panel._widget->sizeHint().width());
    });
  const QMargins margins = node_dock_->widget()->layout()->contentsMargins();
  return widest + margins.left() + margins.right() + 2 * panel_scroll_->frameWidth() +
         style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
         2 * style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth);
}

void Gui::fit_to_screen(const QRect& available) {
  place_inside(*this, available, QSize(1600, 1000));
  resizeDocks({node_dock_}, {std::min(panels_width(), width() / 2)}, Qt::Horizontal);
}

Gui::~Gui() {
  set_channel_sink(previous_sink_);
  // The panels' widgets sit in the dock: they go before it does.
  for (NodeEditor* panel : shown_)
    if (panel->_widget) panel->_widget->setParent(nullptr);
  shown_.clear();
}

void Gui::append_console(const QString& text) {
  console_lines_->post(QString::fromStdString(hint_on_next_line(text.toStdString())));
}

void Gui::report_error(const std::string& text) {
  show_error(text, text);
}

void Gui::show_error(const std::string& shown, const std::string& failure) {
  ++errors_reported_;
  log_shown_failure(failure);
  error_label_->setText(QString::fromStdString(hint_on_next_line(shown)));
  error_label_->show();
}

void Gui::clear_error() {
  error_label_->clear();
  error_label_->hide();
}

void Gui::run_code(const std::string& code, std::optional<guiEventType> event, NodeEditor*) {
  run_statements(code, event, false);
}

void Gui::run_statements(const std::string& code, std::optional<guiEventType> event, bool echo) {
  const bool ran = !is_blank(code);
  const uint64_t steps_before = script_object_steps();
  if (ran) {
    append_console(QString::fromStdString(code).trimmed());
    const StatementLog logged;
    // The console's statement fails in the console only: the error line belongs to the panels of
    // the selected node, which that statement may not be about. A panel's failure shows there too,
    // below what the statement wrote to a log.
    const auto failed = [&](const std::string& text, const std::string& message) {
      if (echo)
        log_shown_failure(text);
      else
        // The warnings above it have gone to the log already: the log gets the failure alone.
        show_error(logged.above(text, message), text);
      append_console(QString::fromStdString(text));
    };
    try {
      if (echo)
        run_interactive(code, Value(scene_));
      else
        scene_->run_code(code);
      clear_error();
    } catch (const Error& e) {
      failed(error_text(e), e.message());
    } catch (const std::exception& e) {
      failed(std::string("Error: ") + e.what(), e.what());
    }
  }
  if (ran && script_object_steps() == steps_before) {
    // The statement reached no object (`1+1`): the model is as it was, and so are the tree, the
    // view and the panels that show it.
    if (after_event) after_event();
  } else if (event) {
    pass_event(*event);
  } else if (ran) {
    // Every panel, its sender too, shows what the node holds now: a list the sender still shows
    // from before the statement would be handed over with the next edit.
    drop_dead_selection();
    refill_panels();
    if (after_event) after_event();
  }
}

void Gui::emit_event(guiEventType event, NodeEditor*) {
  // The model changed without a statement (an edit window, a solve): the error of an earlier
  // statement is no longer about it.
  ++events_without_statement_;
  clear_error();
  pass_event(event);
}

void Gui::pass_event(guiEventType event) {
  drop_dead_selection();
  if (event == guiEventType::MODEL_STRUCTURE_CHANGED) {
    rebuild_tree();
    refresh_view();
    refill_pickers();
    // A node may have gained or lost panels (becoming managed, for instance).
    if (selected_ && panel_classes_for(*selected_) != shown_classes_) show_panels_of(selected_);
  } else {
    refresh_view();
  }
  refill_panels();
  if (after_event) after_event();
}

void Gui::register_node_picker(QNodePicker* picker) {
  pickers_.erase(std::remove_if(pickers_.begin(), pickers_.end(),
                                [](const QPointer<QNodePicker>& p) { return p.isNull(); }),
                 pickers_.end());
  if (std::find(pickers_.begin(), pickers_.end(), picker) == pickers_.end())
    pickers_.emplace_back(picker);
}

void Gui::refill_pickers() {
  for (const auto& picker : pickers_)
    if (picker) run_guarded("node picker", [&] { picker->fill("keep"); });
}

void Gui::refill_panels() {
  if (!selected_) return;
  for (NodeEditor* panel : shown_) {
    panel->node = selected_;
    panel->scene = scene_;
    try {
      panel->post_update_event();
    } catch (const Error& e) {
      report_error(error_text(e));
    } catch (const std::exception& e) {
      report_error(std::string("Error: ") + e.what());
    }
  }
}

void Gui::drop_dead_selection() {
  // The statement that removed the node may have failed later on: its message stays.
  if (selected_ && !selected_->is_alive()) show_node(nullptr);
}

void Gui::show_panels_of(const NodePtr& node) {
  for (NodeEditor* panel : shown_)
    if (panel->_widget) {
      panel_layout_->removeWidget(panel->_widget);
      panel->_widget->hide();
      panel->_widget->setParent(nullptr);
    }
  shown_.clear();
  shown_classes_.clear();
  if (!node) return;
  shown_classes_ = panel_classes_for(*node);
  for (const auto& name : shown_classes_) {
    try {
      NodeEditor& panel = panels_.instance(name);
      shown_.push_back(&panel);
      if (panel._widget) {
        panel._widget->setParent(panel_area_);
        panel_layout_->insertWidget(panel_layout_->count() - 1, panel._widget);
        panel._widget->show();
      }
    } catch (const Error& e) {
      report_error(error_text(e));
    }
  }
}

void Gui::select_node(const NodePtr& node) {
  // A message belongs to what it was about: another node's panels do not show it.
  if ((node && node->is_alive() ? node : nullptr) != selected_) {
    clear_error();
    statusBar()->clearMessage();
  }
  show_node(node);
}

void Gui::show_node(const NodePtr& node) {
  selected_ = node && node->is_alive() ? node : nullptr;
  node_title_->setText(selected_ ? QString::fromStdString(selected_->name()) : QString());
  show_panels_of(selected_);
  refill_panels();
  view_->set_selected(selected_);
  // The tree follows a selection made elsewhere.
  const QSignalBlocker blocker(tree_);
  tree_->clearSelection();
  if (selected_)
    if (QTreeWidgetItem* item = tree_item(selected_->name())) {
      item->setSelected(true);
      tree_->scrollToItem(item);
    }
}

void Gui::tree_selection_changed() {
  try {
    const auto items = tree_->selectedItems();
    const std::string name = items.isEmpty()
                                 ? std::string()
                                 : items.front()->data(0, Qt::UserRole).toString().toStdString();
    select_node(!name.empty() && scene_->node_exists(name) ? scene_->node(name) : nullptr);
  } catch (...) {
    VELM_GUI_LOGGER().log_exception("scene tree");
  }
}

std::vector<Gui::TreeRow> Gui::tree_rows() const {
  // A node stands under its parent when that is shown; managed nodes are shown only when they ask.
  // A parent made after its child is not shown yet when the child's row is made: the child stands
  // under the nearest of its ancestors that is.
  std::vector<TreeRow> rows;
  std::unordered_map<const Node*, int> row_of;
  for (const NodePtr& node : scene_->_nodes()) {
    if (!node->is_alive()) continue;
    if (!is_listed_in_tree(*node)) continue;
    int parent_row = -1;
    for (const Node* p = node->parent().get(); p && parent_row < 0; p = p->parent().get())
      if (const auto it = row_of.find(p); it != row_of.end()) parent_row = it->second;
    row_of[node.get()] = int(rows.size());
    rows.push_back({node->name(), node->class_info().name(), parent_row});
  }
  return rows;
}

QTreeWidgetItem* Gui::tree_item(const std::string& name) const {
  const auto it = row_of_name_.find(name);
  return it == row_of_name_.end() ? nullptr : row_items_[it->second];
}

void Gui::rebuild_tree() {
  const QSignalBlocker blocker(tree_);
  std::vector<TreeRow> rows = tree_rows();
  if (rows != shown_rows_) {
    tree_->clear();
    row_items_.clear();
    row_of_name_.clear();
    // The rows are built apart from the tree and join it at once: a row added to the shown tree
    // is announced to its view one by one. Rows of one kind share its text.
    QList<QTreeWidgetItem*> top_rows;
    std::unordered_map<std::string, QString> kind_texts;
    try {
      for (size_t i = 0; i < rows.size(); ++i) {
        const TreeRow& row = rows[i];
        auto* item = row.parent >= 0 ? new QTreeWidgetItem(row_items_[size_t(row.parent)])
                                     : new QTreeWidgetItem();
        if (row.parent < 0) top_rows.push_back(item);
        // Item texts are plain text: a name is shown as typed.
        const QString name = QString::fromStdString(row.name);
        auto [kind, new_kind] = kind_texts.try_emplace(row.kind);
        if (new_kind) kind->second = QString::fromStdString(row.kind);
        item->setText(0, name);
        item->setText(1, kind->second);
        item->setData(0, Qt::UserRole, name);
        row_items_.push_back(item);
        row_of_name_[row.name] = i;
      }
    } catch (...) {
      // Rows that never joined the tree go with their children; the tree stays empty until the
      // next refresh builds it anew.
      qDeleteAll(top_rows);
      row_items_.clear();
      row_of_name_.clear();
      shown_rows_.clear();
      throw;
    }
    tree_->addTopLevelItems(top_rows);
    shown_rows_ = std::move(rows);
  }
  // As a tree built anew: only the selected node's row selected, every row expanded.
  QTreeWidgetItem* selected = selected_ ? tree_item(selected_->name()) : nullptr;
  const QList<QTreeWidgetItem*> now = tree_->selectedItems();
  if (!(selected ? now.size() == 1 && now.front() == selected : now.isEmpty())) {
    tree_->clearSelection();
    if (selected) selected->setSelected(true);
  }
  tree_->expandAll();
  tree_->resizeColumnToContents(0);
  tree_->resizeColumnToContents(1);
  // The tree is at least as wide as its columns (up to a limit), so that the kinds show whole: the
  // last column stretches over what is left.
  const int kind_width = static_cast<SceneTree*>(tree_)->content_width(1);
  const int needed = tree_->columnWidth(0) + kind_width + 2 * tree_->frameWidth() +
                     tree_->verticalScrollBar()->sizeHint().width();
  tree_->setMinimumWidth(std::min(needed, kMaxTreeWidth));
}

bool Gui::take_edited_field() {
  // The focus within this window, or within the dock when it floats apart, also while another
  // window is active.
  QWidget* field = nullptr;
  for (QWidget* w : {QApplication::focusWidget(), focusWidget(), node_dock_->focusWidget()})
    if (w && panel_area_->isAncestorOf(w)) {
      field = w;
      break;
    }
  auto* line = qobject_cast<QLineEdit*>(field);
  // A combo box's line picks rather than sets: Enter there takes nothing.
  const bool typed = line ? line->isModified() && !qobject_cast<QComboBox*>(line->parentWidget())
                          : qobject_cast<QAbstractSpinBox*>(field) != nullptr;
  if (!typed) return true;
  const NodeEditor* panel = nullptr;
  for (const NodeEditor* p : shown_)
    if (p->_widget && (p->_widget == field || p->_widget->isAncestorOf(field))) panel = p;

  const int errors_before = errors_reported_;
  // The key itself, so that the field answers it as it answers the user's.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QCoreApplication::sendEvent(field, &enter);
  if (errors_reported_ != errors_before) return false;
  if (const std::string refused = panel ? panel->refused_edit() : std::string(); !refused.empty()) {
    report_error(refused);
    return false;
  }
  return true;
}

void Gui::refresh_view() {
  view_->scene = scene_;
  refresh_scene_view(*view_);
}

void Gui::refresh_all() {
  emit_event(guiEventType::MODEL_STRUCTURE_CHANGED);
}

void Gui::run_console_line() {
  const std::string line = console_input_->text().toStdString();
  console_input_->clear();
  // As at an interactive prompt: an expression shows its value.
  run_statements(line, guiEventType::MODEL_STRUCTURE_CHANGED, true);
}

}  // namespace velm::gui
