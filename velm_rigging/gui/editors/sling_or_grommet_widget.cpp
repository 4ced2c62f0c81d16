/*
 * A single shared panel that edits a sling or grommet record. set_data copies the record into
 * data_, fills every entry under the filling_ flag, rebuilds the routing table and calls refresh.
 * A finished edit or a new choice goes through edit_finished or choice_made. These write valid
 * input into data_, mark bad numbers in wrong_, run refresh and then call changed_event. refresh
 * recomputes record_error_, the derived and information lines, the sling geometry marks and the
 * grey estimates from data_ and wrong_. BorrowWatch detaches _widget from any ancestor being
 * destroyed, so the panel keeps it until the post routine releases the panel.
 */
#include "velm_rigging/gui/editors/sling_or_grommet_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidgetItem>
#include <algorithm>
#include <cmath>
#include <optional>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/value.h"
#include "velm/gui/widget_helpers.h"
#include "velm/script/interpreter.h"

namespace velm_rigging_gui {

using velm_rigging::RopeLoopUserProperties;

namespace {

constexpr const char* kErrorStyle = "color: rgb(255, 0, 127)";
constexpr const char* kWrongEntryStyle = "background-color: orange";
constexpr const char* kEstimateStyle = "color: gray";

// A finite number literal of the model-script language, with its kind; none for any other text.
std::optional<velm::Num> read_number(const QString& text) {
  // Trimming lets " 20 " read as 20, and blank text is refused before the interpreter sees it.
  const std::string t = text.trimmed().toStdString();
  if (t.empty()) return std::nullopt;
  try {
    const velm::Value v = velm::literal_eval(t);
    // A literal of another type, such as a quoted string, parses but is no number.
    if (!v.is_number()) return std::nullopt;
    const velm::Num n = v.as_num();
    // A number that is not finite is refused too, so the entry turns orange.
    if (!std::isfinite(n.value())) return std::nullopt;
    return n;
  } catch (const velm::Error&) {
    return std::nullopt;
  }
}

std::string message_of(const velm::Error& e) {
  // An error without a message is shown by its kind; otherwise the message goes through
  // hint_on_next_line.
  return e.message().empty() ? e.kind() : velm::hint_on_next_line(e.message());
}

// Three decimals, e.g. 12.5 gives "12.500".
std::string f3(double v) {
  return velm::pyformat("{:.3f}", velm::Value(v));
}

// Keeps `_widget` alive when a window that holds it is destroyed: a destroyed ancestor gives the
// widget up before it deletes its children. The watch follows every change of parent.
class BorrowWatch : public QObject {
 public:
  explicit BorrowWatch(QWidget* widget) : widget_(widget) {
    widget->installEventFilter(this);
    // The current ancestors are watched at once, so a widget that already has a parent is covered
    // from construction on.
    watch_ancestors();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the widget still receive every event.
    if (watched == widget_ && event->type() == QEvent::ParentChange) watch_ancestors();
    return false;
  }

 private:
  void watch_ancestors() {
    // Old connections go first, so a former ancestor's destruction no longer pulls the widget out
    // of its new parent.
    for (const QMetaObject::Connection& c : ancestors_) disconnect(c);
    ancestors_.clear();
    if (!widget_) return;
    for (QObject* p = widget_->parent(); p; p = p->parent())
      ancestors_.push_back(connect(p, &QObject::destroyed, this, [this] {
        if (widget_) widget_->setParent(nullptr);
      }));
  }
  // QPointer turns null once the widget is deleted, so the lambda and watch_ancestors never touch
  // a freed widget.
  QPointer<QWidget> widget_;
  std::vector<QMetaObject::Connection> ancestors_;
};

std::unique_ptr<RopeLoopEditWidget>& the_panel() {
  // The panel is created on first call; keeping it in a unique_ptr lets the post routine delete
  // it.
  static std::unique_ptr<RopeLoopEditWidget> panel;
  return panel;
}

void release_the_panel() {
  the_panel().reset();
}

}  // namespace

RopeLoopEditWidget& RopeLoopEditWidget::Instance() {
  std::unique_ptr<RopeLoopEditWidget>& panel = the_panel();
  // The post routine is registered once, together with the first construction.
  if (!panel) {
    panel.reset(new RopeLoopEditWidget());
    // Widgets must go before the application object does; Qt runs its post routines first thing
    // when the application object is destroyed.
    qAddPostRoutine(release_the_panel);
  }
  return *panel;
}

RopeLoopEditWidget::RopeLoopEditWidget() {
  // No parent: each host reparents it into its own layout.
  _widget = new QWidget();
  ui.setupUi(_widget);
  // Member pointers tie each entry to its field. fill_entries, edit_finished and show_estimates
  // walk these lists, so an entry left out is neither filled nor read.
  numbers_ = {{ui.leLength, &RopeLoopUserProperties::length},
              {ui.leDiameter, &RopeLoopUserProperties::diameter},
              {ui.leMBL, &RopeLoopUserProperties::MBL_total},
              {ui.leKgm, &RopeLoopUserProperties::kgm},
              {ui.leEA, &RopeLoopUserProperties::EA},
              {ui.leEyeA, &RopeLoopUserProperties::eyeA_length},
              {ui.leSpliceA, &RopeLoopUserProperties::spliceA_length},
              {ui.leSpliceB, &RopeLoopUserProperties::spliceB_length},
              {ui.leEyeB, &RopeLoopUserProperties::eyeB_length}};
  texts_ = {{ui.lePoslistID, &RopeLoopUserProperties::poslist_ID},
            {ui.lePoslistRemarks, &RopeLoopUserProperties::poslist_remarks}};
  choices_ = {
      {ui.cbType, &RopeLoopUserProperties::type, {SLING, GROMMET}},
      {ui.cbLengthDefinition,
       &RopeLoopUserProperties::length_definition,
       {velm_rigging::RIGGING_LENGTH_DEFINITIONS.begin(),
        velm_rigging::RIGGING_LENGTH_DEFINITIONS.end()}},
      {ui.cbWireType,
       &RopeLoopUserProperties::wire_type,
       {velm_rigging::WIRE_TYPE_DEFINITIONS.begin(), velm_rigging::WIRE_TYPE_DEFINITIONS.end()}}};
  // Each entry that may hold -1 gets a grey label beside it for the estimate.
  for (QLineEdit* edit : {ui.leDiameter, ui.leMBL, ui.leKgm, ui.leEA, ui.leEyeA, ui.leSpliceA,
                          ui.leSpliceB, ui.leEyeB}) {
    auto* row = new QWidget(edit->parentWidget());
    // replaceWidget returns the layout item that held the edit, and only that item is deleted. The
    // edit itself moves into the new row.
    delete edit->parentWidget()->layout()->replaceWidget(edit, row);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(edit, 1);
    auto* estimate = new QLabel(row);
    // E.g. "estimate_leMBL".
    estimate->setObjectName("estimate_" + edit->objectName());
    estimate->setStyleSheet(kEstimateStyle);
    row_layout->addWidget(estimate);
    estimates_[edit] = estimate;
  }
  ui.twRouting->setColumnCount(1);
  ui.twRouting->setHorizontalHeaderLabels({"Reversed"});
  ui.twRouting->horizontalHeader()->setStretchLastSection(true);
  connect_entries();
  // The watch needs _widget, so it is built only after setupUi.
  borrow_watch_ = std::make_unique<BorrowWatch>(_widget);
  // The default record runs the full fill and refresh, so the panel never shows an unfilled form;
  // there is no cable and both pins are 0.
  set_data(RopeLoopUserProperties());
}

RopeLoopEditWidget::~RopeLoopEditWidget() {
  // The ancestor connections go before the widget they act on.
  borrow_watch_.reset();
  // If _widget is already gone, data() is null and the delete does nothing.
  delete _widget.data();
}

void RopeLoopEditWidget::connect_entries() {
  // _widget is the context object, so these connections end when it is destroyed.
  for (const NumberEntry& e : numbers_)
    QObject::connect(e.edit, &QLineEdit::editingFinished, _widget,
                     [this, edit = e.edit] { edit_finished(edit); });
  for (const TextEntry& e : texts_)
    QObject::connect(e.edit, &QLineEdit::editingFinished, _widget,
                     [this, edit = e.edit] { edit_finished(edit); });
  for (size_t i = 0; i < choices_.size(); ++i)
    QObject::connect(choices_[i].box, &QComboBox::currentIndexChanged, _widget, [this, i] {
      // clear and addItem in fill_entries also emit currentIndexChanged; filling_ keeps those from
      // writing into data_.
      if (!filling_) choice_made(choices_[i]);
    });
}

void RopeLoopEditWidget::set_data(const RopeLoopUserProperties& item,
                                  std::shared_ptr<velm_rigging::Cable2D> cable2D, double pinA_dia,
                                  double pinB_dia) {
  data_ = item;
  // A weak pointer: the panel never keeps the cable alive, and update_route_tweaking_table locks
  // it.
  cable_ = cable2D;
  pinA_dia_ = pinA_dia;
  pinB_dia_ = pinB_dia;
  // Filling clears every number mark before refresh reads wrong_, so marks from a previous record
  // never linger.
  fill_entries();
  update_route_tweaking_table();
  refresh();
}

void RopeLoopEditWidget::fill_entries() {
  filling_ = true;
  for (const NumberEntry& e : numbers_) {
    e.edit->setText(QString::fromStdString((data_.*e.field).repr()));
    // Kept so that editingFinished on a mere focus change is ignored by edit_finished.
    shown_[e.edit] = e.edit->text();
    mark(e.edit, false);
  }
  for (const TextEntry& e : texts_) {
    e.edit->setText(QString::fromStdString(data_.*e.field));
    shown_[e.edit] = e.edit->text();
  }
  // A value outside the usual choices is offered too, so that showing a record loses nothing.
  for (const Choice& c : choices_) {
    std::vector<std::string> options = c.options;
    const std::string& value = data_.*c.field;
    // E.g. a wire type not in the definitions is appended, so setCurrentText finds it among the
    // items.
    if (std::find(options.begin(), options.end(), value) == options.end()) options.push_back(value);
    c.box->clear();
    for (const std::string& o : options) c.box->addItem(QString::fromStdString(o));
    c.box->setCurrentText(QString::fromStdString(value));
  }
  filling_ = false;
}

RopeLoopUserProperties RopeLoopEditWidget::get_gui_data() const {
  return data_;
}

bool RopeLoopEditWidget::has_errors() const {
  // record_error_ is set only by refresh.
  return !wrong_.empty() || !record_error_.empty();
}

void RopeLoopEditWidget::edit_finished(QLineEdit* edit) {
  // editingFinished also fires when the focus leaves an untouched entry; unchanged text neither
  // refreshes nor notifies.
  if (filling_ || edit->text() == shown_[edit]) return;
  shown_[edit] = edit->text();
  for (const NumberEntry& e : numbers_) {
    if (e.edit != edit) continue;
    const std::optional<velm::Num> n = read_number(edit->text());
    // Unparsable text leaves the field at its previous value; only the mark records the problem.
    if (n) data_.*e.field = *n;
    mark(edit, !n);
  }
  // Text fields are stored as typed, with no check.
  for (const TextEntry& e : texts_)
    if (e.edit == edit) data_.*e.field = edit->text().toStdString();
  // refresh runs before notify, so changed_event sees has_errors for the new state.
  refresh();
  notify();
}

void RopeLoopEditWidget::choice_made(const Choice& choice) {
  data_.*choice.field = choice.box->currentText().toStdString();
  refresh();
  notify();
}

void RopeLoopEditWidget::mark(QLineEdit* edit, bool wrong) {
  edit->setStyleSheet(wrong ? kWrongEntryStyle : "");
  if (wrong)
    wrong_.insert(edit);
  else
    wrong_.erase(edit);
}

void RopeLoopEditWidget::refresh() {
  const bool sling = data_.type == SLING;
  // For a grommet the four eye and splice entries are disabled, and refresh also hides the sling
  // parts.
  for (QLineEdit* e : {ui.leEyeA, ui.leSpliceA, ui.leSpliceB, ui.leEyeB}) e->setEnabled(sling);

  // The derived values, or why the record cannot give them. Only a wire that cannot be estimated
  // makes the record wrong; a total the lengths do not allow is the node's to refuse.
  record_error_.clear();
  std::string info;
  std::optional<velm_rigging::ResolvedWireProperties> wire;
  ui.lbDerived->clear();
  // A value the rope loop refuses is marked here, so that the record is never handed over.
  try {
    velm_rigging::check_MBL_total(data_.MBL_total);
    // An entry already marked for unparsable text stays orange.
    if (!wrong_.count(ui.leMBL)) ui.leMBL->setStyleSheet("");
  } catch (const velm::Error& e) {
    record_error_ = message_of(e);
    // This orange does not enter wrong_; has_errors sees it through record_error_.
    ui.leMBL->setStyleSheet(kWrongEntryStyle);
  }
  try {
    wire = velm_rigging::estimate_wire_properties_from_user_data(data_);
    // No result without an exception counts as an error too. The first message, the MBL one, wins.
    if (!wire && record_error_.empty()) record_error_ = "Can not estimate wire properties";
  } catch (const velm::Error& e) {
    if (record_error_.empty()) record_error_ = message_of(e);
  }
  info = record_error_;
  if (wire) {
    try {
      const velm_rigging::RopeLoopResolvedTotalProperties totals =
          velm_rigging::rigging_item_properties_from_user_data(data_);
      ui.lbDerived->setText(QString::fromStdString(
          "MBL [t] " + f3(wire->MBL_total.value()) + "   EA [kN] " + f3(wire->EA.value()) +
          "\nkg/m " + f3(wire->kgm.value()) + "   mass [t] " + f3(totals.mass.value()) +
          "\nk [kN/m] " + f3(totals.k_total.value())));
    } catch (const velm::Error& e) {
      // A totals failure only changes the information line; record_error_ and has_errors stay
      // untouched.
      info = message_of(e);
    }
  }
  // Unparsable entries override every other message.
  if (!wrong_.empty()) info = "Enter a number (-1 = estimated) in the orange entries";
  ui.lbInfo->setText(QString::fromStdString(info));
  ui.lbInfo->setStyleSheet(info.empty() ? "" : kErrorStyle);

  ui.widgetSlingParts->setVisible(sling);
  if (sling) refresh_sling_geometry(wire);
  show_estimates(wire);
}

void RopeLoopEditWidget::show_estimates(
    const std::optional<velm_rigging::ResolvedWireProperties>& wire) {
  // The wire-derived estimates exist only when the wire resolved.
  std::map<QLineEdit*, double> estimated;
  if (wire) {
    estimated[ui.leDiameter] = wire->dia.value();
    estimated[ui.leMBL] = wire->MBL_total.value();
    estimated[ui.leKgm] = wire->kgm.value();
    estimated[ui.leEA] = wire->EA.value();
  }
  if (data_.type == SLING) {
    try {
      // The estimate works on a copy, so data_ keeps its -1 values.
      RopeLoopUserProperties estimate = data_;
      velm_rigging::set_sling_eye_and_splice_length_to_reasonable_estimate(estimate);
      estimated[ui.leEyeA] = estimate.eyeA_length.value();
      estimated[ui.leSpliceA] = estimate.spliceA_length.value();
      estimated[ui.leSpliceB] = estimate.spliceB_length.value();
      estimated[ui.leEyeB] = estimate.eyeB_length.value();
    } catch (const velm::Error&) {
      // No estimate to show; the information line says what is wrong.
    }
  }
  for (const NumberEntry& e : numbers_) {
    const auto label = estimates_.find(e.edit);
    // Entries without a grey label, such as length, are skipped.
    if (label == estimates_.end()) continue;
    const auto value = estimated.find(e.edit);
    // E.g. leKgm holding -1, not orange, with an estimate of 12.3456 shows "≈ 12.346".
    const bool shown =
        (data_.*e.field).value() < 0 && !wrong_.count(e.edit) && value != estimated.end();
    label->second->setText(shown ? QString::fromUtf8("\u2248 ") +
                                       QString::fromStdString(f3(value->second))
                                 : QString());
    label->second->setVisible(shown);
  }
}

// Advice only: whether each part of the sling fits its length and the pins at its ends, with the
// estimated eye and splice lengths in place of those still to be estimated.
void RopeLoopEditWidget::refresh_sling_geometry(
    const std::optional<velm_rigging::ResolvedWireProperties>& wire) {
  QLabel* const marks[] = {ui.lbEyeA, ui.lbSpliceA, ui.lbSpliceB, ui.lbEyeB};
  const char* const names[] = {"eye A", "splice A", "splice B", "eye B"};
  std::optional<velm_rigging::SlingGeometryCheck> check;
  try {
    RopeLoopUserProperties d = data_;
    RopeLoopUserProperties estimate = data_;
    velm_rigging::set_sling_eye_and_splice_length_to_reasonable_estimate(estimate);
    for (velm::Num RopeLoopUserProperties::*f :
         {&RopeLoopUserProperties::eyeA_length, &RopeLoopUserProperties::spliceA_length,
          &RopeLoopUserProperties::spliceB_length, &RopeLoopUserProperties::eyeB_length})
      if ((d.*f).value() < 0) d.*f = estimate.*f;
    // Without a wire, a negative diameter is passed on to the check as it is.
    const double dia = d.diameter.value() < 0 && wire ? wire->dia.value() : d.diameter.value();
    check = velm_rigging::pre_check_sling_geometry(d.eyeA_length.value(), d.spliceA_length.value(),
                                                   d.spliceB_length.value(), d.eyeB_length.value(),
                                                   d.length.value(), dia, pinA_dia_, pinB_dia_);
  } catch (const velm::Error& e) {
    // check stays empty here, so all four parts are marked with a cross.
    ui.lbGeometry->setText(QString::fromStdString(message_of(e)));
  }
  const bool ok[] = {check && check->eyeA_ok, check && check->spliceA_ok,
                     check && check->spliceB_ok, check && check->eyeB_ok};
  for (int i = 0; i < 4; ++i) {
    marks[i]->setText(QString::fromUtf8(names[i]) +
                      (ok[i] ? QString::fromUtf8(" \u2714") : QString::fromUtf8(" \u2718")));
    marks[i]->setStyleSheet(ok[i] ? "color: rgb(0, 128, 0)" : "color: rgb(200, 0, 0)");
  }
  if (check) ui.lbGeometry->setText(QString::fromStdString(check->reason));
}

void RopeLoopEditWidget::update_route_tweaking_table() {
  const std::shared_ptr<velm_rigging::Cable2D> cable = cable_.lock();
  // No cable, a cable gone, or no routing all give an empty table.
  show_routing(cable && cable->routing ? *cable->routing : std::vector<bool>{});
}

void RopeLoopEditWidget::show_routing(const std::vector<bool>& routing) {
  // Setting the row count drops rows left over from a longer routing.
  ui.twRouting->setRowCount(static_cast<int>(routing.size()));
  for (size_t i = 0; i < routing.size(); ++i) {
    auto* cell = new QTableWidgetItem(routing[i] ? "True" : "False");
    // Enabled only, so a cell is neither selectable nor editable.
    cell->setFlags(Qt::ItemIsEnabled);
    ui.twRouting->setItem(static_cast<int>(i), 0, cell);
  }
}

void RopeLoopEditWidget::notify() {
  // An empty changed_event calls nothing. Otherwise the call goes through run_guarded under this
  // class's name.
  if (changed_event) velm::gui::run_guarded("RopeLoopEditWidget", changed_event);
}

}  // namespace velm_rigging_gui
