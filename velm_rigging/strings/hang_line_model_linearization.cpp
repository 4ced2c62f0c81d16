// Model2D: the linearisation of the string into an equivalent linear cable by two solves of the
// private scene.
#include "velm/core/errors.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

std::optional<bool> Model2D::derive_linearized_properties(std::function<bool()>,
                                                          const ViewHeights&) {
  throw velm::NotImplementedError("derive_linearized_properties is not built yet");
}

std::optional<bool> Model2D::solve_derived_properties_using_target_scene_solve_func(
    const velm::Scene&) {
  throw velm::NotImplementedError(
      "solve_derived_properties_using_target_scene_solve_func is not built yet");
}

bool Model2D::solve_private_model_using_target_scene_solve_func(const velm::Scene&) {
  throw velm::NotImplementedError(
      "solve_private_model_using_target_scene_solve_func is not built yet");
}

}  // namespace velm_rigging
