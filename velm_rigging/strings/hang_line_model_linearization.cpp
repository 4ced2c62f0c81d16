// Model2D: the linearisation of the string into an equivalent linear cable. The private scene is
// solved twice, under one third and two thirds of the highest breaking load of the string's parts
// hung on the lower frame, and the straight line through both load-depth points gives the
// unstretched length (the depth extrapolated to zero load) and the stiffness; what the upper frame
// carries beyond the load is the string's own weight.
//
// The edit window runs this on its worker: it touches the private scene, the ViewHeights it is
// given, the immutable shackle catalogue and the channels, nothing else.
#include <cmath>
#include <utility>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/units.h"
#include "velm/scene/visual.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/records/gear_specs.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

// The string is linearised under this fraction of its highest MBL, and under twice that: a third
// of the MBL [t] as a force [kN/t].
constexpr double kLowLoadPerMBL = velm::kStandardGravity / 3;
// The highest MBL counts as at least this [t], so that a string of light parts still stretches.
constexpr int kLeastMBL = 100;
// Once the lower frame has come up to the upper one it may also move sideways.
constexpr velm::Fixity kLowerFrameFreed{false, false, false, true, true, true};

// The breaking loads of the string's parts [t], shackles first, then slings and grommets, then the
// least value. Fails as the catalogue or the wire estimate fails.
std::vector<velm::Num> breaking_loads(const Model2D& model) {
  std::vector<velm::Num> mbls;
  for (const auto& shackle : model.shackles)
    mbls.emplace_back(shackle->get_shackle_properties().MBL);
  for (const auto& cable : model.cables) {
    const auto wire = estimate_wire_properties_from_user_data(*cable->item);
    if (!wire)
      throw velm::ValueError("The wire properties of " + cable->str() +
                             " can not be estimated, so its MBL is unknown");
    mbls.push_back(wire->MBL_total);
  }
  mbls.emplace_back(kLeastMBL);
  return mbls;
}

// The first of the highest values, keeping its kind (so its text reads as it was given).
velm::Num highest(const std::vector<velm::Num>& values) {
  velm::Num best = values.front();
  for (const velm::Num& v : values)
    if (v.value() > best.value()) best = v;
  return best;
}

// Puts the private scene's own solve function back when it goes out of scope.
class KeepSolveFunc {
 public:
  explicit KeepSolveFunc(velm::Scene& scene) : scene_(scene), kept_(scene.gui_solve_func) {}
  ~KeepSolveFunc() { scene_.gui_solve_func = std::move(kept_); }
  KeepSolveFunc(const KeepSolveFunc&) = delete;
  KeepSolveFunc& operator=(const KeepSolveFunc&) = delete;

 private:
  velm::Scene& scene_;
  velm::Scene::GuiSolveFunc kept_;
};

}  // namespace

std::optional<bool> Model2D::derive_linearized_properties(
    std::function<bool()> termination_callback, const ViewHeights& view) {
  const std::function<bool()> stop =
      termination_callback ? std::move(termination_callback) : [] { return false; };

  // The loads, from the highest breaking load of the parts [t].
  const velm::Num mbl = highest(breaking_loads(*this));
  const std::string mbl_text = mbl.repr();
  velm::detail("Using (1/3)th of " + mbl_text + " mT to linearize model");
  const double f_low = kLowLoadPerMBL * mbl.value();  // [kN]
  const double f_high = 2.0 * f_low;                  // [kN]
  _linearization_info = "Model linearized using using " + velm::pyformat("{:.1f}", f_low) +
                        "kN and " + velm::pyformat("{:.1f}", f_high) +
                        "kN , based in (1/3)th of the highest MBL (" + mbl_text + " mT)";

  update_private_scene(false, view);
  if (stop()) return false;

  // First solve, under the low load. Its failure is the user's model, not the program.
  force->set_fz(-f_low);
  bool solved;
  try {
    solved = private_scene->_solve_statics_with_optional_control(stop);
  } catch (const std::exception&) {
    throw velm::ValueError(
        "Error solving statics when deriving linearized properties - Is the model sensible?");
  }
  if (stop()) return false;
  // Without equilibrium the depth says nothing about the string.
  if (!solved) return std::nullopt;

  const double depth_low = -lower_frame->z();  // [m]
  // A string that pulled the lower frame up to the upper one lies sideways: let it.
  if (depth_low <= 0.0) lower_frame->set_fixed(kLowerFrameFreed);
  const double weight_low = -upper_frame->connection_force_z() - f_low;  // [kN]

  // Second solve, under the high load.
  force->set_fz(-f_high);
  if (!private_scene->_solve_statics_with_optional_control(stop)) return std::nullopt;
  if (stop()) return false;
  const double depth_high = -lower_frame->z();
  const double weight_high = -upper_frame->connection_force_z() - f_high;

  // The line through both points. Equal depths give no stiffness, and nothing that is not finite
  // may reach the simple representation.
  const double delta_depth = depth_high - depth_low;
  if (delta_depth == 0.0) throw velm::ValueError("Linearization failed - check model");
  const double k = (f_high - f_low) / delta_depth;  // [kN/m]
  const double L0 = depth_low - f_low / k;          // [m]
  const double weight = 0.5 * (weight_low + weight_high);
  if (!std::isfinite(L0) || !std::isfinite(k) || !std::isfinite(weight))
    throw velm::ValueError("Linearization failed - check model");

  _linear_L0 = L0;
  _linear_k = k;
  _linear_weight = weight;
  return true;
}

std::optional<bool> Model2D::solve_derived_properties_using_target_scene_solve_func(
    const velm::Scene& target) {
  const KeepSolveFunc keep(*private_scene);
  if (target.gui_solve_func) private_scene->gui_solve_func = target.gui_solve_func;
  return derive_linearized_properties();
}

bool Model2D::solve_private_model_using_target_scene_solve_func(const velm::Scene& target) {
  const KeepSolveFunc keep(*private_scene);
  if (target.gui_solve_func) private_scene->gui_solve_func = target.gui_solve_func;
  return private_scene->solve_statics();
}

}  // namespace velm_rigging
