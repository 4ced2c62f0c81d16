// The equipment list of a scene: every item with an equipment-list identity (HasPoslist: slings
// and grommets, shackles, lifting beams), with its id, remarks, description and mass.
//
//   for (const auto& [id, remarks, node] : get_poslist_data(scene, true)) ...   // sorted by id
//   get_poslist_IDs(scene);       // {"1", "2", "2"}: the report refuses duplicates
//   poslist_summary(scene);       // header and rows for the report's equipment table:
//                                 // {"11", "Shackle GP55", "Large bow shackle ..., WLL 55 t",
//                                 0.03}
//   poslist_total_mass(scene);    // [t]
//
// Sorting orders ids as people number them: runs of digits by their value ("2" before "10",
// "1.2" before "1.10"), other text character by character; equal ids keep the scene's order.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "velm/scene/scene.h"
#include "velm_rigging/records/mixins.h"

namespace velm_rigging {

// One item of the equipment list.
struct PoslistEntry {
  std::string id;    // poslist_ID
  std::string text;  // poslist_remarks
  std::shared_ptr<HasPoslist> node;
};

// Every item of the scene, in scene order, or sorted by id when `sorted`.
std::vector<PoslistEntry> get_poslist_data(const velm::Scene& scene, bool sorted = false);

// The ids of every item, in scene order.
std::vector<std::string> get_poslist_IDs(const velm::Scene& scene);

struct PoslistRow {
  std::string id;
  std::string item;         // item_kind: "Sling", "Grommet", "Shackle GP55"
  std::string description;  // item_description, and the remarks on a line of their own
  double mass = 0.0;        // poslist_mass [t]
};
struct PoslistSummary {
  std::array<std::string, 4> header;  // "ID", "Item", "Description", "Mass [t]"
  std::vector<PoslistRow> rows;       // sorted by id
};

// The equipment table of the report. Fails as poslist_mass does for an item without a mass.
PoslistSummary poslist_summary(const velm::Scene& scene);

// Total mass of the listed items [t].
double poslist_total_mass(const velm::Scene& scene);

namespace poslist {
// Loads the identity mix-in and exposes the four functions to model scripts as the module
// velm_rigging.helpers.poslist (idempotent).
void register_module();
}  // namespace poslist

}  // namespace velm_rigging
