// The friction dialog: how the rigging analysis treats the friction of every sling and grommet of a
// scene, one table row per rope loop of the equipment list.
//
//   GripSetupDialog dialog(page, scene, settings_copy);   // a dict or None
//   if (dialog.exec() == QDialog::Accepted) section.set_GripSetup(dialog.friction_config());
//
// The dialog edits the mapping it holds (rope-loop name -> setting) and rebuilds the rope-loop rows
// from it after every change. The "ALL" row sets every rope loop at once while one of its widgets
// has the keyboard focus. Entries under names that are no rope loop of the scene stay as they are.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <memory>

#include "velm/core/value.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging_gui {

// The four choices of every choice box, by index: no setting, a negative number, a number of 0 or
// more, a list of factors.
inline const std::array<const char*, 4> FRICTION_OPTIONS = {"Global (default)", "Local - default",
                                                            "Local - custom", "Global - custom"};

// The number of friction connections of a rope loop: every connection of a grommet, those of a
// sling without its two eyes.
std::size_t friction_connection_count(const velm_rigging::RopeLoop& node);

class GripSetupDialog : public QDialog {
 public:
  // `friction_config` is a dict or None (an empty dict then); TypeError "friction_config must be a
  // dict or None, not <type>" for anything else, before anything is built.
  explicit GripSetupDialog(QWidget* parent = nullptr, std::shared_ptr<velm::Scene> scene = nullptr,
                           velm::Value friction_config = velm::Value());

  // The mapping the dialog edits: rope-loop name -> None, a number or a list of factors.
  velm::Value& friction_config() { return friction_config_; }

  // The ALL row's slot: applies its choice (with its value where the choice takes one) to every
  // rope loop, but only while one of its two widgets has the keyboard focus.
  void on_all();
  // Writes the value for every rope loop of the equipment list, then rebuilds the rows. A local
  // factor that the report refuses (below 1) is written for none: ValueError.
  void set_all_to_value(const velm::Value& value);
  // Gives every rope loop a list of `value`, one per friction connection, then rebuilds the rows.
  void set_all_to_global_custom(double value);
  // Rebuilds the rope-loop rows (from row 2 on) from the equipment list and the mapping.
  void fill_table();
  // A row's choice box chose option `index` for `node`.
  void on_combobox_changed(int index, const std::shared_ptr<velm_rigging::RopeLoop>& node);
  // The settings cell of a row; completes a short list of factors in the mapping with 0.1 each.
  QWidget* give_config_widget(const std::shared_ptr<velm_rigging::RopeLoop>& node);
  // The local factor box of `node` changed.
  void on_spinbox_changed(QDoubleSpinBox* spinbox,
                          const std::shared_ptr<velm_rigging::RopeLoop>& node);
  // The factor box of friction connection `i` of `node` changed.
  void on_spinbox2_changed(QDoubleSpinBox* spinbox,
                           const std::shared_ptr<velm_rigging::RopeLoop>& node, std::size_t i);

  std::shared_ptr<velm::Scene> scene;
  QLabel* label;
  QTableWidget* table;
  QDialogButtonBox* buttonBox;
  QComboBox* cbAllType;
  QDoubleSpinBox* sbAllValue;
  QLabel* label1;
  QLabel* label2;
  QVBoxLayout* layout;
  // A failure of a change, as "<Kind>: <message>"; hidden while empty.
  QLabel* lbStatus;

 private:
  std::vector<std::shared_ptr<velm_rigging::RopeLoop>> rope_loops() const;
  void write(const velm_rigging::RopeLoop& node, velm::Value value);
  // Runs a change from a widget's signal; a failure shows in lbStatus instead of reaching Qt.
  void guarded(const std::function<void()>& change);

  velm::Value friction_config_;
};

}  // namespace velm_rigging_gui
