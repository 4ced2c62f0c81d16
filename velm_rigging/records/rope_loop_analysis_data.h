// The code-check input of one sling or grommet: the partial factors and the bending option of the
// rigging analysis, the length tolerance by which the analysis varies the item's length, and its
// group.
//
// Holders share the record (std::shared_ptr): a rope loop built from a rigging-string cable item
// holds that item's record, so a change made through either is seen by both.
//
//   auto data = std::make_shared<RopeLoopAnalysisData>();
//   data->length_tolerance_m(20.0, 40.0);            // 0.08 [m]: 2.0 rope diameters of 40 mm
//   data->check_and_set_length_tolerance("2.5%");    // ValueError for a text it cannot read
//   velm::repr(velm::Value(data));                   // "RopeLoopAnalysisData(lifting=1.2, ...)"
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "velm/core/num.h"
#include "velm/core/object.h"

namespace velm_rigging {

class RopeLoop;

// The rope loops that hold one analysis record, kept by RopeLoop::analysis_data as it takes and
// lets go of records: whether another rope loop holds a record is read from the record, without a
// pass over the scene. It is no field of the record: a copy of a record is held by none, and a
// record given another's values keeps its own holders. The list is guarded by a mutex: holders
// may enter and leave it from several threads at once. What `any_of` hands its predicate is not:
// the holders themselves, which the predicate may read only where none of them is changed or
// destroyed meanwhile, that is on the one thread that works on their scenes.
class AnalysisRecordHolders {
 public:
  AnalysisRecordHolders() = default;
  AnalysisRecordHolders(const AnalysisRecordHolders&) {}
  AnalysisRecordHolders& operator=(const AnalysisRecordHolders&) { return *this; }

  void add(const RopeLoop* holder) {
    const std::lock_guard lock(mutex_);
    holders_.push_back(holder);
  }
  void remove(const RopeLoop* holder) {
    const std::lock_guard lock(mutex_);
    if (const auto it = std::find(holders_.begin(), holders_.end(), holder); it != holders_.end())
      holders_.erase(it);
  }
  // Whether `pred` holds for any holder.
  template <class Pred>
  bool any_of(Pred pred) const {
    const std::lock_guard lock(mutex_);
    return std::any_of(holders_.begin(), holders_.end(), pred);
  }

 private:
  mutable std::mutex mutex_;
  // As many as hold the record: one, or the nodes of a rigging-string item in each scene.
  std::vector<const RopeLoop*> holders_;
};

// Scripts, records read from a rigging-string model and the fields by name refuse a factor that is
// not a number of 1 or more (ValueError naming the field and the value), and a length tolerance
// that check_and_set_length_tolerance refuses; C++ code that assigns a field directly gives such
// values.
class RopeLoopAnalysisData : public velm::Record {
 public:
  velm::Num lifting = 1.2;               // lifting factor
  velm::Num consequence = 1.3;           // consequence factor
  velm::Num material = 1.5;              // material factor
  velm::Num termination = 1.0;           // termination factor
  velm::Num wear_and_application = 1.0;  // wear and application factor
  bool apply_bending_losses = true;      // the check accounts for bending over pins and sheaves
  // "x[.y]d" (x rope diameters), "x[.y]%" (x per cent of the length) or "x[.y]" (x metres).
  std::string length_tolerance_str = "2.0d";
  std::string group_id;  // items with the same non-empty id are checked together

  // The length tolerance [m] of an item of `length` [m] and rope diameter `diameter_mm` [mm].
  // ValueError when the tolerance text cannot be read.
  double length_tolerance_m(double length, double diameter_mm) const;

  // The tolerance as the report shows it: the number of metres itself for a tolerance in metres (a
  // real Value), "2.0 x 40mm" for rope diameters and "2.5% of 20.000m" for a percentage (text
  // Values). ValueError when the tolerance text cannot be read.
  velm::Value length_tolerance_human_readable(double length, double diameter_mm) const;

  // Stores `value` unchanged as the tolerance text when it can be read and, as a percentage, is
  // below 100% (ValueError "length_tolerance_str must be a percentage of the length below 100%,
  // got '100%'"); otherwise ValueError and the previous text stays.
  void check_and_set_length_tolerance(const std::string& value);

  // All eight fields equal (numbers compared by value: 1 == 1.0).
  bool operator==(const RopeLoopAnalysisData& other) const;

  // The rope loops that hold this record.
  AnalysisRecordHolders holders;

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
};

namespace rope_loop_analysis_data {
// Makes RopeLoopAnalysisData known to model scripts (idempotent).
void register_module();
}  // namespace rope_loop_analysis_data

}  // namespace velm_rigging
