// Model2D: the full and the simple representation of the string in the user's scene.
#include "velm/core/errors.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

std::vector<velm::NodePtr> Model2D::create_full_representation_in_scene(velm::Scene&,
                                                                        const std::string&) {
  throw velm::NotImplementedError("create_full_representation_in_scene is not built yet");
}

std::vector<velm::NodePtr> Model2D::create_simple_representation_in_scene(velm::Scene&, double,
                                                                          double, double,
                                                                          const std::string&) {
  throw velm::NotImplementedError("create_simple_representation_in_scene is not built yet");
}

std::optional<std::string> Model2D::linearization_error() const {
  throw velm::NotImplementedError("linearization_error is not built yet");
}

std::variant<std::shared_ptr<velm::Point>, Model2D::CenterPosition> Model2D::_get_point_at_center(
    const std::vector<std::shared_ptr<velm::Circle>>&) const {
  throw velm::NotImplementedError("_get_point_at_center is not built yet");
}

}  // namespace velm_rigging
