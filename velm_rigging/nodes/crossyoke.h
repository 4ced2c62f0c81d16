// CrossYoke: a lifting beam, built from a definition file ("*.crossyoke.csv"). Besides the frames,
// visuals, weights and round bars of its property tables, the beam carries what the file fixes to
// it (trunnions, padeyes and chafe guards) and movable trunnions, each standing at one of the
// file's slots. It is an equipment item: the equipment list shows it with the mass of everything
// fixed to it.
//
//   auto beam = scene.construct<CrossYoke>("beam");
//   beam->set_path("res: example.crossyoke.csv");   // builds the fixed equipment
//   beam->add_trunnion("T1", "S2");                 // beam/S2_frame, beam/S2_Left, ...
//   beam->move_trunnion("T1", "S1");                // renamed beam/S1_...
//
// The plain tables of a file (lengths in mm; a diameter in mm gives a radius of diameter / 2000):
//   Slots        name, x, z                          where a movable trunnion may stand (y = 0)
//   Trunnions    name, x, z                          a fixed trunnion
//   Anchorpads   name, x, y, z, diameter, ax, ay, az a fixed padeye: a point with one circle
//   ChafeGuards  name, x                             a fixed chafe guard
// The settings (`optional_settings()` gives each with its help text and unit) size the trunnions
// and the chafe guards; a file with trunnions or slots needs the four trunnion settings, one with
// chafe guards the five chafe-guard settings.
//
// A load is all or nothing: the hook checks the settings, the rows, the values the host would
// refuse and every name it will give before it changes anything, so that a refused file leaves
// the beam as it was (the base puts its own part back). Each load rebuilds the fixed equipment,
// with what hangs on it, and removes every movable trunnion; the beam's model script adds those
// back after the line that loads the file.
//
// ChafeGuard is looked up by name when a chafe guard is made, so this module does not depend on
// chafe_guard's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velm/core/ordered_map.h"
#include "velm_base_extensions/super_elements_common.h"
#include "velm_rigging/records/mixins.h"

namespace velm_rigging {

class CrossYoke : public velm_base_extensions::SuperElementFrameBased, public HasPoslist {
 public:
  // Every plain table reads as empty until a file is loaded.
  CrossYoke();
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // --- what a definition file may hold
  const std::string& csv_extension() const override;  // "crossyoke.csv"
  const std::vector<std::string>& data_table_names() const override;
  const velm::OrderedMap<std::vector<std::string>>& data_table_columns() const override;
  const velm::OrderedMap<velm_base_extensions::SEPKind>& su_property_tables() const override;
  const velm::OrderedMap<std::string>& optional_settings() const override;

  // --- movable trunnions, in the order they were added
  // Trunnion name -> the slot it stands at (none only while add_trunnion places it).
  velm::OrderedMap<std::optional<std::string>> trunnions;
  // Trunnion name -> its nodes: rigid body, left point, right point, left circle, right circle,
  // visual, and with an additional padeye its point and circle.
  velm::OrderedMap<std::vector<velm::NodePtr>> _trunnion_nodes;

  // --- what the file fixes to the beam
  // Per Trunnions row: rigid body, left point, right point, left circle, right circle, visual.
  std::vector<velm::NodePtr> _fixed_trunnion_nodes;
  // Per Anchorpads row: point, circle.
  std::vector<velm::NodePtr> _fixed_anchorpad_nodes;
  // Per ChafeGuards row: the ChafeGuard node (which manages its own nodes).
  std::vector<velm::NodePtr> _fixed_chafe_guard_nodes;

  // The base's nodes, then each movable trunnion's, the fixed trunnions', the padeyes' and the
  // chafe guards.
  std::vector<velm::NodePtr> _created_nodes() const override;
  // Runs after every load, inside the beam's claim; see the top of this file.
  void onCSVloaded() override;
  // The constructor line, the base's lines, one add_trunnion line per movable trunnion, the
  // equipment id and (when there are any) the remarks.
  std::string give_python_code() const override;

  // --- equipment-list identity
  // "CrossYoke <label>", followed by " including N Chafe-Guard(s)" when the scene reports chafe
  // guards fixed to the beam (fixed or added directly alike).
  std::string item_description() const override;
  // "Lifting beam".
  std::string item_kind() const override;
  // The sum of the masses [t] of every rigid body the scene reports as fixed to the beam: its own
  // weights, trunnions and chafe guards and whatever a user fixed to it; 0 when there is none.
  double poslist_mass() const override;

  // --- fixed equipment
  // Whether the file gives `gp_width`: chafe guards can then be made.
  bool chafe_guards_defined() const;
  // A chafe guard from the chafe-guard settings, parented to the beam at x = 0, named "ChafeGuard"
  // or the first of "ChafeGuard2", "ChafeGuard3", ... that neither names a node nor starts a
  // node's name as "<it>/" (a renamed chafe guard keeps the names of its points). Not managed.
  // ValueError "No chafe guard data present" without `gp_width`; KeyError for another missing
  // chafe-guard setting; nothing is made on a failure.
  velm::NodePtr add_chafe_guard();
  // The builders of the fixed equipment: each replaces its list by the nodes of its table's rows
  // (none for a table the file lacks). Only onCSVloaded calls them, once it has checked the file
  // and removed the previous fixed equipment.
  void _create_fixed_trunnion_nodes();
  void _create_fixed_anchorpad_nodes();
  void _create_fixed_chafe_guard_nodes();

  // --- movable trunnions
  // The rows of the Slots table ([] without one).
  const std::vector<velm::ValueList>& slots() const;
  // Makes trunnion `name` and places it at slot `where`. ValueError when the name is taken, the
  // slot is occupied or unknown ("Unknown location "X", possible locations are ['S1', 'S2']"),
  // KeyError for a missing setting of the additional padeye; all checked before a node is made. A
  // failure further on removes what was made: the trunnion is added whole or not at all.
  void add_trunnion(const std::string& name, const std::string& where);
  // Places trunnion `name` at the free slot `where` and names its nodes after that slot. A failure
  // after the checks leaves the trunnion where it was, with its names.
  void move_trunnion(const std::string& name, const std::string& where);
  // Removes trunnion `name` and its nodes (with what hangs on them).
  void delete_trunnion(const std::string& name);

 protected:
  void _release_references() override;

 private:
  // The row of slot `where`; ValueError "Unknown location ..." when there is none.
  const velm::ValueList& slot_row(const std::string& where) const;
  // The nodes of the fixed trunnions, the padeyes and the chafe guards, in that order.
  std::vector<velm::NodePtr> fixed_nodes() const;
  // What onCSVloaded checks before it changes anything.
  void check_load() const;
  // The trunnion settings as the builders and add_trunnion use them, and what the host makes of
  // them (a radius, a mass, an axis); a refusal names the file, the line and the setting.
  void check_trunnion_settings() const;
  // A chafe guard of the settings under the given free name.
  velm::NodePtr make_chafe_guard(const std::string& name);
};

namespace crossyoke {
// Registers CrossYoke for model scripts (idempotent), after the modules it builds on.
void register_module();
}  // namespace crossyoke

}  // namespace velm_rigging
