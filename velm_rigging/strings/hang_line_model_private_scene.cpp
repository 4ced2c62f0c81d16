// Model2D: the skeleton of the private scene, in which the string is built from host nodes and
// solved apart from the user's scene. The private scene's z axis runs from the centre of the lower
// circles to the centre of the upper ones, and its x-z plane is the plane of the schematic; T maps
// it back into the user's scene.
#include <Eigen/Geometry>
#include <unordered_set>

#include "velm/core/errors.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

using velm::Vector3;

// Degrees of freedom of the lower frame: only its vertical translation is free.
constexpr velm::Fixity kLowerFrameFixity{true, true, false, true, true, true};
// Load on the lower frame while the skeleton is new [kN].
const Vector3 kSkeletonLoad{0.0, 0.0, -10000.0};
// Below this [m] two centres coincide, and below this a cross product of unit vectors is zero.
constexpr double kCoincidence = 1e-6;

// What the skeleton needs of one host circle, read before the private scene changes.
struct CircleCopy {
  std::string name;
  Vector3 position;  // global [m]
  Vector3 axis;      // global unit vector
  double radius;     // [m]
  bool roundbar;
};

std::vector<CircleCopy> read_circles(const std::vector<std::shared_ptr<velm::Circle>>& circles) {
  std::vector<CircleCopy> out;
  out.reserve(circles.size());
  for (const auto& c : circles)
    out.push_back(
        {c->name(), c->global_position(), c->global_axis(), c->radius(), c->is_roundbar()});
  return out;
}

// The mean position of the circles that are no round bars, or of all when every one is.
Vector3 side_center(const std::vector<CircleCopy>& side) {
  Vector3 sum = Vector3::Zero();
  size_t n = 0;
  for (const auto& c : side)
    if (!c.roundbar) sum += c.position, ++n;
  if (n == 0)
    for (const auto& c : side) sum += c.position, ++n;
  return sum / static_cast<double>(n);
}

}  // namespace

void Model2D::create_private_scene() {
  velm::check(!_upper_circle_nodes.empty() && !_lower_circle_nodes.empty(),
              "Need at least one upper and one lower circle");
  const std::vector<CircleCopy> upper = read_circles(_upper_circle_nodes);
  const std::vector<CircleCopy> lower = read_circles(_lower_circle_nodes);

  // The names the skeleton takes, checked first: a host circle keeps its name in the private scene,
  // so one named as a skeleton node, or one on both sides, would fail the rebuild half-way.
  std::vector<std::string> names{"upper_frame", "lower_frame", "force_point", "force"};
  for (size_t i = 0; i < upper.size(); ++i)
    names.insert(names.end(), {"pu" + std::to_string(i), upper[i].name});
  for (size_t i = 0; i < lower.size(); ++i)
    names.insert(names.end(), {"pl" + std::to_string(i), lower[i].name});
  std::unordered_set<std::string> seen;
  for (const auto& name : names)
    if (!seen.insert(name).second)
      throw velm::ValueError("The name " + velm::repr(velm::Value(name)) + " is already in use");

  // Centres; coinciding ones would leave no direction, so the lower one is taken 1 m lower.
  const Vector3 upper_center = side_center(upper);
  Vector3 lower_center = side_center(lower);
  Vector3 z = upper_center - lower_center;
  if (z.norm() < kCoincidence) {
    lower_center.z() -= 1.0;
    z = upper_center - lower_center;
  }
  const double distance_z = z.norm();

  // Axes: dz from the lower to the upper centre; dy along the first upper circle's axis where that
  // is not along dz, else along global y (global x when dz is along global y).
  const Vector3 dz = z / distance_z;
  Vector3 y = upper.front().axis;
  if (y.cross(dz).norm() <= kCoincidence)
    y = dz.cross(Vector3::UnitY()).norm() < kCoincidence ? Vector3::UnitX() : Vector3::UnitY();
  const Vector3 dx = y.cross(dz).normalized();
  const Vector3 dy = dz.cross(dx);

  Eigen::Matrix4d t = Eigen::Matrix4d::Zero();
  t.block<3, 1>(0, 0) = dx;
  t.block<3, 1>(0, 1) = dy;
  t.block<3, 1>(0, 2) = dz;
  t.block<3, 1>(0, 3) = upper_center;
  t(3, 3) = 1.0;
  // The inverse of a rotation and a translation, exact to the rounding of R^T.
  Eigen::Matrix4d t_inv = Eigen::Matrix4d::Identity();
  t_inv.block<3, 3>(0, 0) = t.block<3, 3>(0, 0).transpose();
  t_inv.block<3, 1>(0, 3) = -(t.block<3, 3>(0, 0).transpose() * upper_center);

  // The skeleton.
  velm::Scene& ps = *private_scene;
  ps.clear();
  private_upper_circles.clear();
  private_lower_circles.clear();
  T = t;
  Tinv = t_inv;
  upper_frame = ps.new_frame("upper_frame", {.fixed = velm::kAllFixed});
  lower_frame = ps.new_frame("lower_frame",
                             {.position = {0.0, 0.0, -distance_z}, .fixed = kLowerFrameFixity});
  const auto force_point = ps.new_point("force_point", {.parent = lower_frame});
  force = ps.new_force("force", {.parent = force_point, .force = kSkeletonLoad});

  // Private copies of the host circles, at their host positions mapped by Tinv: the upper ones on
  // the upper frame at the origin, the lower ones on the lower frame, raised by its depth.
  const auto add_private_circles = [&](const std::string& prefix,
                                       const std::vector<CircleCopy>& source,
                                       const std::shared_ptr<velm::Frame>& parent,
                                       double z_offset) {
    std::vector<std::shared_ptr<velm::Circle>> out;
    for (size_t i = 0; i < source.size(); ++i) {
      const CircleCopy& c = source[i];
      const Eigen::Matrix3d R_inv = t_inv.block<3, 3>(0, 0);
      Vector3 position = R_inv * c.position + t_inv.block<3, 1>(0, 3);
      const Vector3 direction = R_inv * c.axis;
      position.z() += z_offset;
      const auto point =
          ps.new_point("p" + prefix + std::to_string(i), {.parent = parent, .position = position});
      auto circle = ps.new_circle(c.name, {.parent = point, .axis = direction, .radius = c.radius});
      circle->set_is_roundbar(c.roundbar);
      out.push_back(std::move(circle));
    }
    return out;
  };
  private_upper_circles = add_private_circles("u", upper, upper_frame, 0.0);
  private_lower_circles = add_private_circles("l", lower, lower_frame, distance_z);
}

}  // namespace velm_rigging
