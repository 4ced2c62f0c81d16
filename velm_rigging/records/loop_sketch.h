// The drawing geometry of a sling: two eyes wrapped around their pins, a splice behind each eye and
// the main part between them, as a polyline tied to the sling rather than to the scene. Each point
// has a length coordinate L along the sling (0 at the bearing point of eye A, Ltotal at that of eye
// B) and a lateral offset; the drawing of a mean sling places the points along its main cable.
//
//   SlingGeometry g = sling_3d_geometry(1.0, 0.1, 0.5, 1.0, 0.1, 0.5, 10.0, 0.02,
//                                       Eigen::Vector3d::UnitY(), Eigen::Vector3d::UnitY());
//   g.new_L.size();   // 108 points; g.new_L.front() == 1.5, g.offsets.front() == (0, 0.02, 0)
#pragma once

#include <Eigen/Core>
#include <vector>

namespace velm_rigging {

// A sling polyline, point for point.
struct SlingGeometry {
  std::vector<double> new_L;             // length coordinate of each point
  std::vector<Eigen::Vector3d> offsets;  // lateral offset of each point; zero on the main part
};

// The polyline of a sling, all lengths in one unit:
//   eyeLengthA, eyeLengthB: from the bearing point on the pin to the throat of the eye;
//   rwA, rwB: radius of the arc on which the eye wraps around its pin;
//   L_spliceA, L_spliceB: length of the splice behind the eye;
//   Ltotal: length coordinate of the bearing point of eye B;
//   wire_r: lateral distance of the splices beside the rope;
//   yA, yB: lateral direction of each eye;
//   RESOLUTION_MAIN: points of the main part (also sets the density of splices and eye legs);
//   RESOLUTION_CURVE: points of each eye's arc.
// Fails with ZeroDivisionError for a main part of zero length, an eye whose pin centre lies on its
// throat (with a radius of 0 or less) or an eye leg of zero length; with ValueError for a point
// count that is negative, not a number or too large to draw; with IndexError when a splice or an
// arc has no point to join a leg to.
SlingGeometry sling_3d_geometry(double eyeLengthA, double rwA, double L_spliceA, double eyeLengthB,
                                double rwB, double L_spliceB, double Ltotal, double wire_r,
                                const Eigen::Vector3d& yA, const Eigen::Vector3d& yB,
                                int RESOLUTION_MAIN = 40, int RESOLUTION_CURVE = 20);

namespace loop_sketch {
// Exposes sling_3d_geometry to model scripts as velm_rigging.helpers.loop_sketch (idempotent); it
// answers a pair: the list of lengths and the list of offsets as (x, y, z) tuples.
void register_module();
}  // namespace loop_sketch

}  // namespace velm_rigging
