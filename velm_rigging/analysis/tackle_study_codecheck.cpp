// The code check of the rigging analysis: the allowed load of every sling and grommet (DNV-ST-N001
// partial safety factors or the IMCA coefficient of utilisation, both with the reduction for
// bending and terminations) and of every shackle (the lower of WLL x DAF and MBL / 3).
#include <algorithm>
#include <cmath>
#include <utility>

#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/point.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging {

using velm::Value;

namespace {

// Bending factor that stands for a model error: the allowed load becomes negligible.
constexpr double kModelErrorBending = 99999.0;

// The bending part of the factors of one rope loop.
void bending_factors(const RopeLoop& loop, const ResolvedWireProperties& wire,
                     const std::string& ignore_tag, RopeLoopLocalFactors& f) {
  const RopeLoopAnalysisData& factors = *loop.analysis_data;
  if (loop.is_HMPE() && !factors.apply_bending_losses) {
    f.bending = 1.0;
    f.bending_desc = {"Bending factor for HMPE included in MBL [16.4.8.4]", std::nullopt};
    return;
  }
  if (!factors.apply_bending_losses) {
    f.bending = 1.0;
    f.bending_desc = {"Bending calculation not performed", std::nullopt};
    return;
  }

  // The bends: every connection of a grommet, the intermediate ones of a sling (its ends are
  // eyes). A connection with the tag does not count.
  std::vector<velm::NodePtr> connections = loop.connections();
  if (loop.is_sling())
    connections = connections.size() > 2
                      ? std::vector<velm::NodePtr>(connections.begin() + 1, connections.end() - 1)
                      : std::vector<velm::NodePtr>{};
  std::vector<double> radii;  // [m]; 0 for a bend over a point
  std::vector<std::string> ignored;
  for (const auto& connection : connections) {
    if (connection->has_tag(ignore_tag)) {
      ignored.push_back(connection->name());
      continue;
    }
    const auto* circle = dynamic_cast<const velm::Circle*>(connection.get());
    radii.push_back(circle ? circle->radius() : 0.0);
  }
  for (size_t i = 0; i < ignored.size(); ++i) f.bending_ignored += (i ? ", " : "") + ignored[i];
  if (radii.empty()) {
    f.bending = 1.0;
    f.bending_desc = {"", std::nullopt};
    return;
  }

  const double d_min = 2 * *std::min_element(radii.begin(), radii.end()) * 1000;  // [mm]
  const double d_cable = wire.dia.value();                                        // [mm]
  if (d_min == 0) {
    f.bending = kModelErrorBending;
    f.bending_desc = {"Model error: Bending over a zero-diameter item (Point instead of Circle)",
                      "attention"};
    return;
  }
  // At a bend of a quarter of the rope diameter or less the reduction formula divides by zero or
  // turns negative, which would raise the allowed load; that is a model error as well.
  if (!(d_cable > 0) || !(d_min / d_cable > 0.25)) {
    f.bending = kModelErrorBending;
    f.bending_desc = {"Model error: smallest bend " + velm::repr_real(d_min) +
                          "mm is not more than a quarter of the rope diameter " +
                          velm::repr(Value(wire.dia)) + "mm",
                      "attention"};
    return;
  }
  f.bending = 1 / (1 - 0.5 / std::sqrt(d_min / d_cable));
  f.bending_desc = {"diameter = " + velm::pyformat("{:.0f}", Value(d_cable)) +
                        "mm\nsmallest bend = " + velm::repr_real(d_min) + "mm",
                    "comment"};
}

}  // namespace

double TackleStudySection::z_p(double diameter_mm) const {
  const std::vector<velm::Num>& xp = z_p_dia_mm.values;
  const std::vector<velm::Num>& fp = z_p_values.values;
  for (size_t i = 1; i < xp.size(); ++i)
    velm::check(xp[i].value() > xp[i - 1].value(), "z_p_dia_mm must be increasing");
  velm::check(xp.size() == fp.size(), "z_p_dia_mm and z_p_values must have the same length");
  velm::check(!xp.empty(), "z_p_dia_mm and z_p_values must not be empty");

  if (diameter_mm < xp.front().value()) return fp.front().value();
  if (diameter_mm > xp.back().value()) return fp.back().value();
  // Piecewise linear between the table points; a table point gives its own value.
  for (size_t i = 0; i + 1 < xp.size(); ++i) {
    const double x0 = xp[i].value();
    const double x1 = xp[i + 1].value();
    if (diameter_mm == x0) return fp[i].value();
    if (diameter_mm < x1) {
      const double slope = (fp[i + 1].value() - fp[i].value()) / (x1 - x0);
      return slope * (diameter_mm - x0) + fp[i].value();
    }
  }
  return fp.back().value();
}

void TackleStudySection::apply_codecheck_limits_on_scene(velm::Scene& s) const {
  const double g = s.g();  // [m/s2]: t x g gives kN

  // Everything is worked out before anything is set, so a failure changes nothing.
  std::vector<std::pair<std::shared_ptr<RopeLoop>, RopeLoopLocalFactors>> loops;
  for (const auto& loop : s.nodes_of_type<RopeLoop>()) {
    const std::optional<ResolvedWireProperties> wire = loop->derived_wire_properties();
    if (!wire) throw velm::ValueError("Can not resolve the wire properties of " + loop->label());
    const RopeLoopAnalysisData& factors = *loop->analysis_data;

    RopeLoopLocalFactors f;
    bending_factors(*loop, *wire, ignore_bending_tag, f);
    f.reduction = factors.termination.value() > f.bending ? factors.termination.value() : f.bending;
    if (code == DNV) {
      double combination =
          factors.lifting.value() * factors.consequence.value() * factors.material.value();
      if (combination < 2.3) combination = 2.3;
      f.combination = combination;
      f.partial_factors_product = combination * f.reduction * factors.wear_and_application.value();
    } else if (code == IMCA) {
      f.z_p = z_p(wire->dia.value());
      f.partial_factors_product = *f.z_p * f.reduction;
    } else {
      throw velm::ValueError("Unknown code: " + code);
    }
    f.Fallowed = g * wire->MBL_wire.value() / f.partial_factors_product;
    tackle_study_settings::refuse_not_finite(
        f.Fallowed, "The allowed load of " + loop->label() + " (MBL " +
                        velm::repr(Value(wire->MBL_wire)) + " t x g / partial safety factors " +
                        velm::repr_real(f.partial_factors_product) + ")");
    loops.emplace_back(loop, std::move(f));
  }

  std::vector<std::pair<std::shared_ptr<Shackle>, ShackleLocalFactors>> shackles;
  for (const auto& shackle : s.nodes_of_type<Shackle>()) {
    shackles.emplace_back(shackle, shackle_factors(shackle->shackle_data_dict()));
  }

  for (auto& [loop, f] : loops) loop->_local_factors = std::move(f);
  for (auto& [shackle, f] : shackles) {
    velm::OrderedMap<Value> limits = shackle->limits();
    limits.set("load", Value(g * f.allowable()));
    shackle->set_limits(std::move(limits));
    shackle->_local_factors = f;
  }
}

ShackleLocalFactors TackleStudySection::shackle_factors(const ShackleKindProperties& info) const {
  const ShackleLocalFactors f{info.WLL * DAF.value(), info.MBL / 3};
  // The values of the catalogue's row of the kind and the setting that make them.
  const std::string kind = "of shackle kind " + velm::repr_str(info.kind);
  tackle_study_settings::refuse_not_finite(f.WLLDAF, "WLL x DAF " + kind + " (WLL " +
                                                         velm::repr_real(info.WLL) +
                                                         " t x DAF = " + DAF.repr() + ")");
  tackle_study_settings::refuse_not_finite(
      f.MBL3, "MBL/3 " + kind + " (MBL " + velm::repr_real(info.MBL) + " t)");
  return f;
}

}  // namespace velm_rigging
