// RopeLoopEditWidget: the one panel of the GUI that edits the user data of a sling or grommet. The
// node panel of a rope loop and the rigging-string edit window host the same object in turn: each
// puts `_widget` into its own layout and sets `changed_event` when it takes the panel over.
//
//   RopeLoopEditWidget& w = RopeLoopEditWidget::Instance();
//   layout->addWidget(w._widget);
//   w.changed_event = [this] { if (!w.has_errors()) apply(w.get_gui_data()); };
//   w.set_data(node->data(), nullptr, 0.5, 0.0);   // pin diameters at ends A and B [m]
//
// Numbers are shown as the model-script language writes them and read as its number literals, so a
// number keeps its kind ("20" is 20, "20.0" is 20.0; -1 is estimated). An entry that is no finite
// number turns orange and is kept out of the record; has_errors() is true while one is, or while
// the wire properties of the record cannot be estimated (the information line says why). An entry
// that holds -1 shows the estimate in grey beside it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui_sling_or_grommet_widget.h"
#include "velm_rigging/constants.h"
#include "velm_rigging/gear_specs.h"
#include "velm_rigging/strings/hang_line_records.h"

namespace velm_rigging_gui {

using velm_rigging::GROMMET;
using velm_rigging::SLING;

class RopeLoopEditWidget {
 public:
  // The one panel, made on first use and released before the application object. A window that
  // borrowed `_widget` gives it back when it is destroyed; it never takes the panel down with it.
  static RopeLoopEditWidget& Instance();
  ~RopeLoopEditWidget();
  RopeLoopEditWidget(const RopeLoopEditWidget&) = delete;
  RopeLoopEditWidget& operator=(const RopeLoopEditWidget&) = delete;

  // Shows a copy of `item`. `cable2D` is the rigging-string cable the item belongs to (its routing
  // fills the routing table), `pinA_dia` and `pinB_dia` the pin diameters at the two ends [m],
  // which the check of a sling's eyes uses. Calls no changed_event.
  void set_data(const velm_rigging::RopeLoopUserProperties& item,
                std::shared_ptr<velm_rigging::Cable2D> cable2D = nullptr, double pinA_dia = 0,
                double pinB_dia = 0);
  // A new record of the panel's values; an entry marked as wrong keeps the value it had before.
  velm_rigging::RopeLoopUserProperties get_gui_data() const;
  bool has_errors() const;
  // Refills the routing table from the cable given to set_data (empty without one).
  void update_route_tweaking_table();
  // Fills the routing table with these flags, one row per connection ("True": reversed there).
  void show_routing(const std::vector<bool>& routing);

  // Called once after each edit the user finishes (also one that left an entry wrong); set by the
  // window that shows the panel.
  std::function<void()> changed_event;
  // The panel's widget; whoever shows the panel puts it into a layout of its own.
  QPointer<QWidget> _widget;
  Ui_SlingOrGrommetWidget ui;

 private:
  RopeLoopEditWidget();

  struct NumberEntry {
    QLineEdit* edit;
    velm::Num velm_rigging::RopeLoopUserProperties::*field;
  };
  struct TextEntry {
    QLineEdit* edit;
    std::string velm_rigging::RopeLoopUserProperties::*field;
  };
  struct Choice {
    QComboBox* box;
    std::string velm_rigging::RopeLoopUserProperties::*field;
    std::vector<std::string> options;
  };

  void connect_entries();
  void fill_entries();
  void edit_finished(QLineEdit* edit);
  void choice_made(const Choice& choice);
  void mark(QLineEdit* edit, bool wrong);
  // Derived line, information line, enabled eye and splice entries and the sling geometry marks.
  void refresh();
  void refresh_sling_geometry(const std::optional<velm_rigging::ResolvedWireProperties>& wire);
  void show_estimates(const std::optional<velm_rigging::ResolvedWireProperties>& wire);
  void notify();

  velm_rigging::RopeLoopUserProperties data_;
  std::weak_ptr<velm_rigging::Cable2D> cable_;
  double pinA_dia_ = 0;
  double pinB_dia_ = 0;
  std::vector<NumberEntry> numbers_;
  std::vector<TextEntry> texts_;
  std::vector<Choice> choices_;
  std::set<QLineEdit*> wrong_;
  // The grey label beside each entry that may be estimated.
  std::map<QLineEdit*, QLabel*> estimates_;
  // The text each entry showed when it was last filled or finished: an edit that ends on it is no
  // change.
  std::map<QLineEdit*, QString> shown_;
  std::string record_error_;
  bool filling_ = false;
  std::unique_ptr<QObject> borrow_watch_;
};

}  // namespace velm_rigging_gui
