// RopeLoop: the drawing of a mean sling. Its managed cable runs from the centre of pin A to the
// centre of pin B; the drawing lengthens that path to the far sides of the pins and lays the eyes,
// the splices and the main part along it, carrying the cable's tensions with them.

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "velm/core/errors.h"
#include "velm/scene/point.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/records/loop_sketch.h"

namespace velm_rigging {

using velm::Vector3;

namespace {

// The value of the piecewise linear function through (xs, ys) at x; outside the range of xs the
// value at the nearer end. xs rises (equal neighbours allowed).
double interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  if (x <= xs.front()) return ys.front();
  if (x >= xs.back()) return ys.back();
  // xs[j] <= x < xs[j + 1], so the two differ.
  const size_t j = static_cast<size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) - 1;
  const double t = (x - xs[j]) / (xs[j + 1] - xs[j]);
  return ys[j] + t * (ys[j + 1] - ys[j]);
}

// The direction of an end segment in the plane of its pin, or none where the segment has no part
// square to the pin's axis (no length, or along the axis).
std::optional<Vector3> direction_in_pin_plane(const Vector3& from, const Vector3& to,
                                              const Vector3& axis) {
  const Vector3 d = to - from;
  const Vector3 in_plane = d - d.dot(axis) * axis;
  const double length = in_plane.norm();
  if (!(length > 1e-9 * d.norm()) || !std::isfinite(length)) return std::nullopt;
  return Vector3(in_plane / length);
}

bool finite(const Vector3& v) {
  return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

}  // namespace

velm::CableDrawingData RopeLoop::override_mean_drawing_data(
    int resultion_cable_sag, int resolution_cable_over_circle) const {
  if (!main) return {};
  // The cable's own drawing: from the centre of pin A over the intermediate connections to the
  // centre of pin B. It is also what is drawn where the eyes cannot be. A path that cannot be
  // measured has nothing to draw; the drawing code gets no failure (readings of the cable report
  // it).
  velm::CableDrawingData source;
  try {
    source = main->get_drawing_data(resultion_cable_sag, resolution_cable_over_circle);
  } catch (const velm::Error&) {
    return {};
  }
  const std::vector<Vector3>& p = source.points;
  if (p.size() < 2 || source.tensions.size() != p.size() || _connections.size() < 2) return source;
  const auto* pinA = dynamic_cast<const velm::Circle*>(_connections.front().get());
  const auto* pinB = dynamic_cast<const velm::Circle*>(_connections.back().get());
  if (!pinA || !pinB) return source;

  try {
    // Directions of the end segments in the planes of the pins.
    const Vector3 nA = pinA->global_axis(), nB = pinB->global_axis();
    const auto dirA = direction_in_pin_plane(p[0], p[1], nA);
    const auto dirB = direction_in_pin_plane(p[p.size() - 2], p.back(), nB);
    if (!dirA || !dirB) return source;
    const double wire_r = main->diameter() / 2;  // [m]
    const double rwA = pinA->radius() + wire_r;  // pin centre to wire centre [m]
    const double rwB = pinB->radius() + wire_r;

    // The centreline lengthened to the far sides of the pins, with its distances along.
    std::vector<Vector3> line;
    line.reserve(p.size() + 2);
    line.push_back(p.front() - rwA * *dirA);
    line.insert(line.end(), p.begin(), p.end());
    line.push_back(p.back() + rwB * *dirB);
    std::vector<double> source_L{0.0};
    for (size_t i = 1; i < line.size(); ++i)
      source_L.push_back(source_L.back() + (line[i] - line[i - 1]).norm());
    const double Ltotal = source_L.back();
    std::vector<double> tensions;
    tensions.reserve(line.size());
    tensions.push_back(source.tensions.front());
    tensions.insert(tensions.end(), source.tensions.begin(), source.tensions.end());
    tensions.push_back(source.tensions.back());

    // Eyes and splices stretch with the cable; a slack cable leaves them as they are (its path
    // is shorter than the sling, which is not shortened by that). Before the first update the
    // eyes have no length.
    const double stretch_factor = 1 + std::max(main->stretch(), 0.0) / main->length();
    const double eyeLengthA = _RopeLoop__stored_A_eye_length.value_or(0.0) * stretch_factor;
    const double eyeLengthB = _RopeLoop__stored_B_eye_length.value_or(0.0) * stretch_factor;
    const double L_spliceA = spliceA_length().value() * stretch_factor;
    const double L_spliceB = spliceB_length().value() * stretch_factor;
    // Eyes that leave no main part between them cannot be laid along the sling.
    if (!(Ltotal - eyeLengthA - eyeLengthB > 0)) return source;

    // The main part gets as many points as the lengthened line has segments.
    const int resolution = static_cast<int>(line.size()) - 1;
    const SlingGeometry g =
        sling_3d_geometry(eyeLengthA, rwA, L_spliceA, eyeLengthB, rwB, L_spliceB, Ltotal, wire_r,
                          dirA->cross(nA), dirB->cross(nB), resolution);

    velm::CableDrawingData out;
    const size_t count = std::min(g.new_L.size(), g.offsets.size());
    out.points.reserve(count);
    out.tensions.reserve(count);
    std::vector<double> xs(line.size()), ys(line.size()), zs(line.size());
    for (size_t i = 0; i < line.size(); ++i)
      xs[i] = line[i].x(), ys[i] = line[i].y(), zs[i] = line[i].z();
    for (size_t i = 0; i < count; ++i) {
      const double L = g.new_L[i];
      const Vector3 at(interpolate(source_L, xs, L), interpolate(source_L, ys, L),
                       interpolate(source_L, zs, L));
      const Vector3 point = at + g.offsets[i];
      const double tension = interpolate(source_L, tensions, L);
      if (!finite(point) || !std::isfinite(tension)) return source;
      out.points.push_back(point);
      out.tensions.push_back(tension);
    }
    if (out.points.empty()) return source;
    return out;
  } catch (const velm::Error&) {
    // Eyes or splices that do not fit the sling on these pins: the cable as it is.
    return source;
  }
}

}  // namespace velm_rigging
