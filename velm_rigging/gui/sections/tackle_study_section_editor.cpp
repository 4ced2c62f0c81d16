#include "velm_rigging/gui/sections/tackle_study_section_editor.h"

#include <QComboBox>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <exception>
#include <initializer_list>

#include "velm/core/errors.h"
#include "velm/core/object.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/gui/widget_helpers.h"
#include "velm/scene/frame.h"
#include "velm_rigging/analysis/tackle_study_node.h"
#include "velm_rigging/gui/sections/tackle_study_section_ui.h"

namespace velm_rigging_gui {

using namespace velm_rigging;

namespace {

using velm::Value;

constexpr const char* kMark = "background-color: orange";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<double> read_number(std::string_view part) {
  while (!part.empty() && is_blank(part.front())) part.remove_prefix(1);
  while (!part.empty() && is_blank(part.back())) part.remove_suffix(1);
  // from_chars takes no leading "+", which a typed number may carry.
  if (part.size() > 1 && part.front() == '+' && part[1] != '-' && part[1] != '+')
    part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(part.data(), part.data() + part.size(), value, std::chars_format::general);
  // A nan or infinite table would pass the page and make every check that uses it meaningless.
  if (error != std::errc() || end != part.data() + part.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

NumSequence as_list(const std::vector<double>& values) {
  NumSequence out;
  out.is_list = true;
  for (const double v : values) out.values.emplace_back(v);
  return out;
}

double entry(const NumSequence& values, std::size_t i, const char* what) {
  if (i >= values.values.size())
    throw velm::IndexError(std::string(what) + " needs three entries, got " +
                           std::to_string(values.values.size()));
  return values.values[i].value();
}

// Sets `_filling` for as long as it lives, also when a step fails.
class FillingScope {
 public:
  explicit FillingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FillingScope() { flag_ = false; }
  FillingScope(const FillingScope&) = delete;
  FillingScope& operator=(const FillingScope&) = delete;

 private:
  bool& flag_;
};

// The mapping without its entries that hold None: an entry of no value is no setting.
Value without_none_entries(const Value& settings) {
  Value out = Value::dict();
  if (settings.is_dict())
    for (const auto& [name, setting] : settings.as_dict().items)
      if (!setting.is_none()) out.as_dict().set(name, setting);
  return out;
}

}  // namespace

bool same_friction_settings(const Value& a, const Value& b) {
  return velm_reporting::gui::same_settings(without_none_entries(a), without_none_entries(b));
}

std::optional<std::vector<double>> read_number_list(const std::string& text) {
  std::vector<double> values;
  std::string_view rest = text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const auto value = read_number(rest.substr(0, comma));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string_view::npos) return values;
    rest.remove_prefix(comma + 1);
  }
}

std::string number_list_text(const NumSequence& values) {
  std::string text;
  for (std::size_t i = 0; i < values.values.size(); ++i)
    text += (i ? ", " : "") + velm::repr(Value(values.values[i]));
  return text;
}

EditTackleStudySection::EditTackleStudySection() : ui(std::make_unique<Ui_TackleStudyForm>()) {
  _widget = new QWidget;
  ui->setupUi(widget());
  // The load factors multiply the loads: none is below 1. Each fill starts from these ranges
  // (svinf), so a value one section needed widens no box for the next.
  for (QDoubleSpinBox* factor : {ui->sbCOGIF, ui->sbWCF, ui->sbDAF, ui->sbSKEW, ui->sbYAW})
    factor->setMinimum(1.0);
  // It shows a node's mass, never markup.
  ui->lbMassOfNode->setTextFormat(Qt::PlainText);
  no_mass_text_ = ui->lbMassOfNode->text();
  lbStatus = new QLabel(_widget);
  lbStatus->setObjectName("lbStatus");
  lbStatus->setTextFormat(Qt::PlainText);
  lbStatus->setWordWrap(true);
  if (QLayout* layout = _widget->layout())
    layout->addWidget(lbStatus);
  else
    (new QVBoxLayout(_widget))->addWidget(lbStatus);
  run_friction_dialog = [](GripSetupDialog& dialog) { return dialog.exec(); };

  const auto on = [this](auto* sender, auto signal, void (EditTackleStudySection::*slot)()) {
    QObject::connect(sender, signal, _widget, [this, slot] { guarded([&] { (this->*slot)(); }); });
  };
  const auto update = &EditTackleStudySection::update_section;
  const auto table = &EditTackleStudySection::table_changed;
  on(ui->rbAutoSkew, &QRadioButton::toggled, update);
  on(ui->rbSkewFactor, &QRadioButton::toggled, update);
  cb2prop.clear();
  on(ui->rbDNV, &QRadioButton::toggled, update);
  on(ui->rbIMCA, &QRadioButton::toggled, update);
  on(ui->le_zp_table, &QLineEdit::editingFinished, table);
  on(ui->le_dia_table, &QLineEdit::editingFinished, table);
  on(ui->pbPlotZp, &QPushButton::pressed, &EditTackleStudySection::plot_zp);
  on(ui->rbCOFIF, &QRadioButton::toggled, update);
  on(ui->rbCOGAuto, &QRadioButton::toggled, update);
  on(ui->sbDX, &QDoubleSpinBox::valueChanged, update);
  on(ui->sbDY, &QDoubleSpinBox::valueChanged, update);
  on(ui->sbDZ, &QDoubleSpinBox::valueChanged, update);
  on(ui->comboboxLiftedNode, &QComboBox::currentTextChanged, update);
  cb2prop = {{"COGIF", ui->sbCOGIF},
             {"WCF", ui->sbWCF},
             {"DAF", ui->sbDAF},
             {"SKEW", ui->sbSKEW},
             {"YAW", ui->sbYAW},
             {"hook_height_difference_m", ui->sbHookHeightDifference},
             {"hook_height_difference_deg", ui->sbHookHeightDifferenceDeg}};
  on(ui->pbFriction, &QPushButton::clicked, &EditTackleStudySection::edit_friction);
  cb2prop.emplace_back("FrictionMergeAngle", ui->sbFrictionMergeAngle);
  on(ui->leNoBendTag, &QLineEdit::textChanged, update);
  on(ui->cbLimits, &QCheckBox::toggled, update);
  on(ui->rbNotSmart, &QRadioButton::toggled, update);
  on(ui->rbSmart, &QRadioButton::toggled, update);
  on(ui->rbLCAll, &QRadioButton::toggled, update);
  on(ui->rbLCSome, &QRadioButton::toggled, update);
  on(ui->rbLCGov, &QRadioButton::toggled, update);
  for (const auto& [name, box] : cb2prop) on(box, &QDoubleSpinBox::valueChanged, update);
  _filling = false;
}

EditTackleStudySection::~EditTackleStudySection() {
  // The plot window has no parent; it goes with the page.
  delete plot_window_.data();
}

TackleStudySection& EditTackleStudySection::tackle_section() const {
  auto* s = dynamic_cast<TackleStudySection*>(section.get());
  if (!s) throw velm::TypeError("The page edits a TackleStudySection");
  return *s;
}

void EditTackleStudySection::guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    lbStatus->setText(QString::fromStdString(velm_reporting::gui::failure_text(e)));
  }
  // Also after a failure: a slot may have stored part of what it was given.
  section_edited();
}

void EditTackleStudySection::post_update_event() {
  TackleStudySection& s = tackle_section();
  const FillingScope filling(_filling);
  ui->rbAutoSkew->setChecked(s.AutoSkew);
  ui->rbSkewFactor->setChecked(!s.AutoSkew);
  ui->rbDNV->setChecked(s.code == TackleStudySection::DNV);
  ui->rbIMCA->setChecked(s.code == TackleStudySection::IMCA);
  ui->le_zp_table->setText(QString::fromStdString(number_list_text(s.z_p_values)));
  ui->le_dia_table->setText(QString::fromStdString(number_list_text(s.z_p_dia_mm)));
  ui->rbCOFIF->setChecked(!s.DoCoGVariation);
  ui->rbCOGAuto->setChecked(s.DoCoGVariation);
  // Through svinf, so that a box holds a stored value beyond its range or decimals, which the
  // next edit would otherwise store clamped, and the next section's value within the box's own.
  velm::gui::svinf(ui->sbDX, entry(s.cog_deltas, 0, "cog_deltas"), true);
  velm::gui::svinf(ui->sbDY, entry(s.cog_deltas, 1, "cog_deltas"), true);
  velm::gui::svinf(ui->sbDZ, entry(s.cog_deltas, 2, "cog_deltas"), true);
  ui->leNoBendTag->setText(QString::fromStdString(s.ignore_bending_tag));
  ui->rbNotSmart->setChecked(!s.smart);
  ui->rbSmart->setChecked(s.smart);
  ui->cbLimits->setChecked(s.ReportLimits);
  // Another stored code leaves the three as they are.
  if (s.ReportedLoadcases == 1) ui->rbLCGov->setChecked(true);
  if (s.ReportedLoadcases == 2) ui->rbLCSome->setChecked(true);
  if (s.ReportedLoadcases == 0) ui->rbLCAll->setChecked(true);
  for (const auto& [name, box] : cb2prop) {
    velm::gui::svinf(box, velm::get_property(s, name).as_real(), true);
    box->setStyleSheet("");  // the section holds only values it accepted
  }

  const velm::Scene& scene = *s.velm_report()->_scene;
  std::vector<std::string> names;
  for (const velm::NodePtr& node : scene.nodes_where(&velm::RigidBody::static_class_info()))
    names.push_back(node->name());
  velm::gui::update_combobox_items_with_completer(ui->comboboxLiftedNode, names);
  // A mass stands only under a lifted object of this section: not that of another section's, or
  // of this one's name at an earlier fill.
  ui->lbMassOfNode->setText(no_mass_text_);
  // While the user types in the box, its text is theirs.
  if (!ui->comboboxLiftedNode->hasFocus())
    ui->comboboxLiftedNode->setCurrentText(QString::fromStdString(s.lifted_object_mass_node_name));
  update_gui_enabled_sections();
}

void EditTackleStudySection::update_section() {
  if (_filling) return;
  TackleStudySection& s = tackle_section();
  s.AutoSkew = ui->rbAutoSkew->isChecked();
  s.code = ui->rbDNV->isChecked() ? TackleStudySection::DNV : TackleStudySection::IMCA;
  s.DoCoGVariation = ui->rbCOGAuto->isChecked();
  s.cog_deltas = as_list({ui->sbDX->value(), ui->sbDY->value(), ui->sbDZ->value()});
  // A value the section refuses marks its box and leaves the setting as it was; the other
  // settings are still taken.
  std::string refused;
  for (const auto& [name, box] : cb2prop) {
    try {
      velm::set_property(s, name, Value(box->value()));
      box->setStyleSheet("");
    } catch (const velm::ValueError& e) {
      box->setStyleSheet(kMark);
      if (refused.empty()) refused = velm_reporting::gui::failure_text(e);
    }
  }
  if (!refused.empty()) lbStatus->setText(QString::fromStdString(refused));
  table_changed();
  s.ignore_bending_tag = ui->leNoBendTag->text().toStdString();
  s.smart = ui->rbSmart->isChecked();
  s.ReportLimits = ui->cbLimits->isChecked();
  if (ui->rbLCGov->isChecked())
    s.ReportedLoadcases = 1;
  else if (ui->rbLCSome->isChecked())
    s.ReportedLoadcases = 2;
  else if (ui->rbLCAll->isChecked())
    s.ReportedLoadcases = 0;
  s.lifted_object_mass_node_name = ui->comboboxLiftedNode->currentText().toStdString();
  update_gui_enabled_sections();
}

void EditTackleStudySection::table_changed() {
  if (_filling) return;
  TackleStudySection& s = tackle_section();
  ui->pbPlotZp->setEnabled(false);
  const auto z_p = read_number_list(ui->le_zp_table->text().toStdString());
  if (!z_p) ui->le_zp_table->setStyleSheet(kMark);
  const auto dia = read_number_list(ui->le_dia_table->text().toStdString());
  if (!dia) ui->le_dia_table->setStyleSheet(kMark);
  if (!z_p || !dia) return;
  // The section's own rules: positive values (of at least 1 with IMCA), increasing diameters, one
  // value per diameter. Both lists are stored, or none.
  const NumSequence values = as_list(*z_p), diameters = as_list(*dia);
  // A rule that refuses the lists marks the boxes it names and says why.
  const auto holds = [&](const auto& check, std::initializer_list<QLineEdit*> boxes) {
    try {
      check();
      return true;
    } catch (const velm::ValueError& e) {
      for (QLineEdit* box : boxes) box->setStyleSheet(kMark);
      lbStatus->setText(QString::fromStdString(velm_reporting::gui::failure_text(e)));
      return false;
    }
  };
  const auto z_p_values_hold = [&] {
    tackle_study_settings::check_z_p_values(values);
    tackle_study_settings::check_z_p_values_for_code(s.code, values);
  };
  if (!holds(z_p_values_hold, {ui->le_zp_table}) ||
      !holds([&] { tackle_study_settings::check_z_p_dia_mm(diameters); }, {ui->le_dia_table}) ||
      !holds([&] { tackle_study_settings::check_z_p_table(values, diameters); },
             {ui->le_zp_table, ui->le_dia_table}))
    return;
  ui->le_zp_table->setStyleSheet("");
  ui->le_dia_table->setStyleSheet("");
  ui->pbPlotZp->setEnabled(true);
  s.z_p_values = values;
  s.z_p_dia_mm = diameters;
}

void EditTackleStudySection::edit_friction() {
  TackleStudySection& s = tackle_section();
  // The dialog changes its mapping in place, lists included: it gets a copy (a Value copies
  // whole), so that Cancel leaves the section's settings as they were.
  const Value given = s.GripSetup().is_none() ? Value::dict() : s.GripSetup();
  GripSetupDialog dialog(_widget, s.velm_report()->_scene, given);
  if (run_friction_dialog(dialog) != QDialog::Accepted) return;
  // What the user left as it was, or put back, changes neither the stored settings nor the
  // report's wording (which tells no settings from an empty mapping).
  if (!same_friction_settings(given, dialog.friction_config()))
    s.set_GripSetup(dialog.friction_config());
}

bool EditTackleStudySection::same_setting(const std::string& name, const Value& stored,
                                          const Value& now) const {
  if (name == "GripSetup") return same_friction_settings(stored, now);
  return SectionEditor::same_setting(name, stored, now);
}

void EditTackleStudySection::update_gui_enabled_sections() {
  TackleStudySection& s = tackle_section();
  ui->gbZp->setVisible(s.code == TackleStudySection::IMCA);
  ui->gbLiftedObject->setVisible(s.DoCoGVariation);
  for (QWidget* w : std::initializer_list<QWidget*>{ui->sbCOGIF, ui->label_33, ui->label_29})
    w->setVisible(!s.DoCoGVariation);
  for (QWidget* w : std::initializer_list<QWidget*>{ui->sbSKEW, ui->label_9, ui->label_30})
    w->setVisible(!s.AutoSkew);

  const velm::Scene& scene = *s.velm_report()->_scene;
  // Any failure to find the analysis node's setting counts as no dual-crane lift.
  bool dual_crane = false;
  try {
    const auto studies = scene.nodes_where(&TackleStudy::static_class_info());
    if (!studies.empty())
      dual_crane = velm::get_property(*studies.front(), "enforce_dual_crane").as_bool();
  } catch (const std::exception&) {
    dual_crane = false;
  }
  ui->gbDualCrane->setVisible(dual_crane);

  if (!s.DoCoGVariation) return;
  const std::string name = ui->comboboxLiftedNode->currentText().toStdString();
  std::shared_ptr<velm::RigidBody> body;
  if (std::any_of(name.begin(), name.end(), [](char c) { return !is_blank(c); }) &&
      scene.node_exists(name))
    body = std::dynamic_pointer_cast<velm::RigidBody>(scene.node(name));
  if (!body) {
    ui->comboboxLiftedNode->setStyleSheet(kMark);
    return;
  }
  ui->comboboxLiftedNode->setStyleSheet("");
  ui->lbMassOfNode->setText(
      QString::fromStdString(velm::pyformat("{:.2f}", Value(body->mass())) + " ton"));
}

void EditTackleStudySection::plot_zp() {
  const TackleStudySection& s = tackle_section();
  std::vector<double> values, diameters;
  for (const velm::Num& v : s.z_p_values.values) values.push_back(v.value());
  for (const velm::Num& d : s.z_p_dia_mm.values) diameters.push_back(d.value());
  // A second press draws into the window that is still open.
  if (!plot_window_) plot_window_ = new ZpPlotWindow;
  plot_window_->plot(values, diameters);
  plot_window_->show();
  plot_window_->raise();
}

namespace tackle_study_section_editor {

void register_module() {
  velm_rigging::tackle_study::register_module();
  velm_reporting::gui::register_section_editor_class(
      "EditTackleStudySection", [] { return std::make_unique<EditTackleStudySection>(); });
  velm::VELM_REPORT_SECTION_GUIS().set("TackleStudySection", "EditTackleStudySection");
  velm::VELM_REPORT_SECTION_GUI_CREATE_INFO().set("Rigging : DNV/IMCA analysis",
                                                  "TackleStudySection");
}

}  // namespace tackle_study_section_editor

}  // namespace velm_rigging_gui
