#include "velm_rigging/gui/gui_grip_setup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScopeGuard>
#include <QStringList>
#include <exception>
#include <utility>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm_reporting/gui/section_editor.h"
#include "velm_rigging/analysis/grip_setup.h"
#include "velm_rigging/analysis/poslist.h"
#include "velm_rigging/analysis/tackle_study.h"

namespace velm_rigging_gui {

using namespace velm_rigging;

namespace {

using velm::Value;

constexpr double kDefaultCustomFactor = 0.1;  // a new custom global factor per connection
constexpr double kDefaultLocalFactor = 1.1;   // a new custom local factor

// The option a stored setting stands for.
int option_index(const MutableGripSetup& setup) {
  if (setup.kind == GripSetupType::Local) return setup.setting->as_real() < 0 ? 1 : 2;
  return setup.setting == nullptr ? 0 : 3;
}

Value list_of(std::size_t count, double value) {
  return Value::list(velm::ValueList(count, Value(value)));
}

}  // namespace

std::size_t friction_connection_count(const RopeLoop& node) {
  return friction_vector_size(node.is_sling(), node.connections().size());
}

GripSetupDialog::GripSetupDialog(QWidget* parent, std::shared_ptr<velm::Scene> scene_,
                                 Value friction_config)
    : QDialog(parent), scene(std::move(scene_)) {
  if (!friction_config.is_none() && !friction_config.is_dict())
    throw velm::TypeError("friction_config must be a dict or None, not " +
                          friction_config.type_name());
  friction_config_ = friction_config.is_none() ? Value::dict() : std::move(friction_config);
  if (!scene) throw velm::ValueError("The friction dialog needs a scene");

  setWindowTitle("Friction configuration");
  label = new QLabel(
      "Configure the friction for the different slings and grommets\n"
      "- Use Global if you can, this is the default\n"
      "- Use Local if global can not be used or if you want quick preliminary results \n"
      "- Use custom if default friction (45/55 per turn) is not applicable\n");
  label->setTextFormat(Qt::PlainText);
  table = new QTableWidget;
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  table->setColumnCount(2);
  table->setRowCount(2);

  cbAllType = new QComboBox;
  for (const char* option : FRICTION_OPTIONS) cbAllType->addItem(option);
  sbAllValue = new QDoubleSpinBox;
  sbAllValue->setRange(0, 10);
  sbAllValue->setSingleStep(0.1);
  table->setCellWidget(0, 0, cbAllType);
  table->setCellWidget(0, 1, sbAllValue);

  label1 = new QLabel("Type");
  label2 = new QLabel("settings");
  for (QLabel* caption : {label1, label2}) {
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet("font: bold; background-color: palette(window);");
  }
  cbAllType->setStyleSheet("background-color: palette(window);");
  sbAllValue->setStyleSheet("background-color: palette(window);");
  // Connected after filling, so that building the dialog applies nothing to every rope loop.
  connect(cbAllType, &QComboBox::currentTextChanged, this,
          [this] { guarded([this] { on_all(); }); });
  connect(sbAllValue, &QDoubleSpinBox::valueChanged, this,
          [this] { guarded([this] { on_all(); }); });
  table->setCellWidget(1, 0, label1);
  table->setCellWidget(1, 1, label2);

  connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

  lbStatus = new QLabel;
  lbStatus->setObjectName("lbStatus");
  lbStatus->setTextFormat(Qt::PlainText);
  lbStatus->setWordWrap(true);
  lbStatus->hide();

  layout = new QVBoxLayout;
  layout->addWidget(label);
  layout->addWidget(table);
  layout->addWidget(lbStatus);
  layout->addWidget(buttonBox);
  setLayout(layout);

  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);
  fill_table();
  resize(800, 700);
  // The dialog opens with the focus on the table, not on the ALL row's choice, which would take
  // the wheel and the arrow keys and apply them to every rope loop before the user chose anything.
  // The table's current cell is the caption "Type", whose label takes no focus: a table that gets
  // the focus without a current cell makes its first cell current and hands the focus on to that
  // cell's widget, the ALL row's choice.
  table->setCurrentCell(1, 0);
  table->setFocus();
}

std::vector<std::shared_ptr<RopeLoop>> GripSetupDialog::rope_loops() const {
  std::vector<std::shared_ptr<RopeLoop>> out;
  for (const PoslistEntry& entry : get_poslist_data(*scene))
    if (auto loop = std::dynamic_pointer_cast<RopeLoop>(entry.node)) out.push_back(std::move(loop));
  return out;
}

void GripSetupDialog::write(const RopeLoop& node, Value value) {
  friction_config_.as_dict().set(Value(node.name()), std::move(value));
}

void GripSetupDialog::guarded(const std::function<void()>& change) {
  try {
    change();
    lbStatus->clear();
    lbStatus->hide();
  } catch (const std::exception& e) {
    lbStatus->setText(QString::fromStdString(velm_reporting::gui::failure_text(e)));
    lbStatus->show();
  }
}

void GripSetupDialog::on_all() {
  if (!cbAllType->hasFocus() && !sbAllValue->hasFocus()) return;
  const double value = sbAllValue->value();
  const QString text = cbAllType->currentText();
  if (text == FRICTION_OPTIONS[0])
    set_all_to_value(Value());
  else if (text == FRICTION_OPTIONS[1])
    set_all_to_value(Value(-1));
  else if (text == FRICTION_OPTIONS[2])
    set_all_to_value(Value(value));
  else if (text == FRICTION_OPTIONS[3])
    set_all_to_global_custom(value);
}

void GripSetupDialog::set_all_to_value(const Value& value) {
  const auto loops = rope_loops();
  // A value the report would refuse is written for none of them.
  for (const auto& loop : loops)
    tackle_study_settings::check_local_friction_factor(loop->name(), value);
  for (const auto& loop : loops) write(*loop, value);
  fill_table();
}

void GripSetupDialog::set_all_to_global_custom(double value) {
  for (const auto& loop : rope_loops())
    write(*loop, list_of(friction_connection_count(*loop), value));
  fill_table();
}

void GripSetupDialog::fill_table() {
  // The columns are sized to their contents once the rows stand, not again for every cell.
  QHeaderView* columns = table->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  table->setUpdatesEnabled(false);
  const auto restore = qScopeGuard([&] {
    columns->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setUpdatesEnabled(true);
  });
  // Shrinking the table takes out the rope-loop rows. Their cell widgets go by deferred deletion
  // (the view's deleteLater), because this runs inside the signal handler of one of them.
  table->setColumnCount(2);
  table->setRowCount(2);
  QStringList headers{"ALL", ""};
  for (const PoslistEntry& entry : get_poslist_data(*scene)) {
    const auto node = std::dynamic_pointer_cast<RopeLoop>(entry.node);
    if (!node) continue;  // shackles and every other item have no friction setting
    headers << QString::fromStdString(entry.id + " " + entry.text);
    const int row = table->rowCount();
    table->insertRow(row);

    // The stored option first: a setting that is none throws before the box exists, so that no box
    // is left without an owner.
    const int stored = option_index(get_grip_setup(*node, friction_config_));
    auto* choice = new QComboBox;
    for (const char* option : FRICTION_OPTIONS) choice->addItem(option);
    choice->setCurrentIndex(stored);
    // Connected once the box shows the stored option, so that filling changes nothing.
    connect(choice, &QComboBox::currentIndexChanged, this,
            [this, node](int index) { guarded([&] { on_combobox_changed(index, node); }); });
    table->setCellWidget(row, 0, choice);
    QWidget* widget = give_config_widget(node);
    table->setCellWidget(row, 1, widget);
    table->setRowHeight(row, widget->sizeHint().height());
  }
  table->setVerticalHeaderLabels(headers);
  table->setHorizontalHeaderLabels({"Friction", "Configuration"});
}

void GripSetupDialog::on_combobox_changed(int index, const std::shared_ptr<RopeLoop>& node) {
  if (index < 0 || index >= static_cast<int>(FRICTION_OPTIONS.size())) return;
  const char* choice = FRICTION_OPTIONS[static_cast<std::size_t>(index)];
  velm::detail(std::string("Selected ") + choice + " on " + node->name());
  switch (index) {
    case 0:
      write(*node, Value());
      break;
    case 1:
      write(*node, Value(-1));
      break;
    case 2:
      write(*node, Value(kDefaultLocalFactor));
      break;
    default:
      write(*node, list_of(friction_connection_count(*node), kDefaultCustomFactor));
      break;
  }
  fill_table();
}

QWidget* GripSetupDialog::give_config_widget(const std::shared_ptr<RopeLoop>& node) {
  auto widget = std::make_unique<QWidget>();
  const MutableGripSetup setup = get_grip_setup(*node, friction_config_);
  if (setup.kind == GripSetupType::Local) {
    const double factor = setup.setting->as_real();
    if (factor < 0) {
      auto* layout = new QVBoxLayout(widget.get());
      layout->addWidget(new QLabel("Local friction with 45/55 for each connection"));
    } else {
      auto* layout = new QHBoxLayout(widget.get());
      auto* box = new QDoubleSpinBox;
      // A factor of its own below 1 would lower the load it is there to raise: the report
      // refuses it, so the box never offers it.
      box->setRange(1, 10);
      box->setSingleStep(0.01);
      box->setValue(factor);
      connect(box, &QDoubleSpinBox::valueChanged, this,
              [this, box, node] { guarded([&] { on_spinbox_changed(box, node); }); });
      layout->addWidget(new QLabel("Non-friction tension multiplied by:"));
      layout->addWidget(box);
    }
  } else if (setup.setting == nullptr) {
    auto* layout = new QVBoxLayout(widget.get());
    layout->addWidget(new QLabel("Global friction with 45/55 for each 180 degree turn"));
  } else {
    auto* layout = new QGridLayout(widget.get());
    const std::vector<velm::NodePtr> connections = node->connections();
    const std::size_t first = node->is_sling() ? 1 : 0;
    velm::ValueList& factors = setup.setting->items();
    for (std::size_t i = 0; i < friction_connection_count(*node); ++i) {
      const std::string& connection = connections[first + i]->name();
      auto* name = new QLabel(QString::fromStdString(connection));
      name->setTextFormat(Qt::PlainText);
      auto* box = new QDoubleSpinBox;
      box->setRange(0, 1);
      box->setSingleStep(0.01);
      // A short list is completed in the mapping itself, so that what the table shows is stored.
      if (i >= factors.size()) {
        velm::warn(velm::WarningCategory::UserWarning,
                   "Friction configuration is not complete - appending with default .1 for " +
                       node->name() + " on " + connection);
        factors.emplace_back(kDefaultCustomFactor);
      }
      box->setValue(factors[i].as_real());
      connect(box, &QDoubleSpinBox::valueChanged, this,
              [this, box, node, i] { guarded([&] { on_spinbox2_changed(box, node, i); }); });
      const int row = static_cast<int>(i);
      layout->addWidget(name, row, 0);
      layout->addWidget(box, row, 1);
    }
  }
  return widget.release();
}

void GripSetupDialog::on_spinbox_changed(QDoubleSpinBox* spinbox,
                                         const std::shared_ptr<RopeLoop>& node) {
  const double value = spinbox->value();
  velm::detail("Spinbox changed to " + velm::str(Value(value)) + " on " + node->name());
  write(*node, Value(value));
  fill_table();
}

void GripSetupDialog::on_spinbox2_changed(QDoubleSpinBox* spinbox,
                                          const std::shared_ptr<RopeLoop>& node, std::size_t i) {
  const double value = spinbox->value();
  velm::detail("Spinbox changed to " + velm::str(Value(value)) + " on " + node->name());
  const MutableGripSetup setup = get_grip_setup(*node, friction_config_);
  if (setup.kind != GripSetupType::Global || setup.setting == nullptr ||
      i >= setup.setting->items().size())
    throw velm::IndexError("list assignment index out of range");
  setup.setting->items()[i] = Value(value);
  fill_table();
}

}  // namespace velm_rigging_gui
