// The allowed loads the rigging analysis's code check puts on slings, grommets and shackles, with
// every factor that led to them, for the check pages of the report chapter. They live on the nodes
// of the analysis's working copy only and are never saved.
//
//   const RopeLoopLocalFactors& f = *loop._local_factors;
//   f.keys();        // {"bending", "bending_desc", ..., "combination", ..., "Fallowed"}
//   f.Fallowed;      // allowed load [kN]
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velm_rigging {

// A text with an optional table-cell style ("comment", "attention").
struct StyledNote {
  std::string text;
  std::optional<std::string> style;
  bool operator==(const StyledNote&) const = default;
};

struct RopeLoopLocalFactors {
  double bending = 1.0;         // bending factor, 1 without bends, 99999 for a model error
  StyledNote bending_desc;      // how the bending factor came about
  std::string bending_ignored;  // names of the connections left out by the tag, joined by ", "
  double reduction = 1.0;       // the larger of bending and termination
  std::optional<double> combination;  // DNV: lifting x consequence x material, at least 2.3
  std::optional<double> z_p;          // IMCA: coefficient of utilisation of the rope diameter
  double partial_factors_product = 1.0;
  double Fallowed = 0.0;  // allowed load [kN]

  // The keys the check pages read, in their order; "combination" and "z_p" only when present.
  std::vector<std::string> keys() const {
    std::vector<std::string> out{"bending", "bending_desc", "bending_ignored", "reduction"};
    if (combination) out.emplace_back("combination");
    if (z_p) out.emplace_back("z_p");
    out.emplace_back("partial_factors_product");
    out.emplace_back("Fallowed");
    return out;
  }
  bool operator==(const RopeLoopLocalFactors&) const = default;
};

struct ShackleLocalFactors {
  double WLLDAF = 0.0;  // working load limit times the dynamic amplification factor [t]
  double MBL3 = 0.0;    // a third of the minimum breaking load [t]

  // The allowed load [t]: the lower of the two.
  double allowable() const { return MBL3 < WLLDAF ? MBL3 : WLLDAF; }

  std::vector<std::string> keys() const { return {"WLLDAF", "MBL3"}; }
  bool operator==(const ShackleLocalFactors&) const = default;
};

}  // namespace velm_rigging
