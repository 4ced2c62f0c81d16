// The items of the schematic 2D model of a rigging string that scene nodes write back into: a
// shackle item (Shackle2D) and a sling or grommet item (Cable2D). Plain records: this header
// includes no node module, so the node modules can include it while the rigging-string model builds
// on them.
//
// A node built from an item keeps a reference to it (a shackle's _rigging_string_item, a rope
// loop's _model_reference) and passes edits of its equipment id, remarks and user data on to it.
// A Cable2D shares its user-data and analysis records with the rope loop built from it: both hold
// the same record.
//
//   auto cable = std::make_shared<Cable2D>();
//   cable->item->poslist_remarks = "re-used";      // seen by the rope loop that shares the record
//   auto shackle = std::make_shared<Shackle2D>();
//   shackle->poslist_ID = velm::Value(7);          // plain fields take any value
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "velm/core/num.h"
#include "velm/core/value.h"
#include "velm_rigging/gear_specs.h"
#include "velm_rigging/rope_loop_analysis_data.h"

namespace velm_rigging {

// One catalogue shackle of a rigging string. Its fields are plain: they take whatever value is
// assigned, as the model's dictionary and the shackle node hand it over.
class Shackle2D {
 public:
  velm::Value kind = "GP800";        // key of the shackle catalogue
  velm::Value poslist_ID = "1";      // equipment id
  velm::Value poslist_remarks = "";  // equipment remarks
};

// One sling or grommet of a rigging string.
class Cable2D {
 public:
  // User data of the sling or grommet; the rope loop built from the item holds this very record.
  std::shared_ptr<RopeLoopUserProperties> item = std::make_shared<RopeLoopUserProperties>();
  // Code-check data; shared with the rope loop in the same way.
  std::shared_ptr<RopeLoopAnalysisData> tackle_study_data =
      std::make_shared<RopeLoopAnalysisData>();
  // Per connection of the rope loop built from the item: whether it passes it reversed, and its
  // offset [m]. None until the model or the node writes them.
  std::optional<std::vector<bool>> routing;
  std::optional<std::vector<velm::Num>> offsets;
};

}  // namespace velm_rigging
