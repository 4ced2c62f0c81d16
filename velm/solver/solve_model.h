// The flat solve model: what the static solver knows of a scene, as plain arrays. A scene is
// compiled into one SolveModel per solve; the model is read-only while the solver iterates on a
// separate SolveState (velm/solver/statics.h), and the results are written back to the nodes once.
//
//   SolveModel m;
//   SolveFrame body;                       // a 10 t body, free, 10 m below the world's origin
//   body.position = {0, 0, -10};
//   body.fixed = all_free();
//   body.mass = 10.0;
//   const int b = add_frame(m, body);
//   SolveCable wire;                       // from a point in the world to a point on the body
//   wire.passes = {SolvePass::over_point(add_point(m, {kWorld, {0, 0, 0}})),
//                  SolvePass::over_point(add_point(m, {b, {0, 0, 0}}))};
//   wire.length = 10.0;
//   wire.EA = 1e5;
//   m.cables.push_back(wire);
//
// A frame is placed in its parent by a position and a rotation vector (each component fixed or
// free), followed by optional joint steps (turns about and shifts along its own axes) that
// geometric contacts use for their internal frames.
#pragma once

#include <Eigen/Core>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "velm/core/friction_type.h"
#include "velm/core/settings.h"
#include "velm/core/units.h"

namespace velm::solver {

// Parent index of a frame or point that hangs in the world.
inline constexpr int kWorld = -1;

using Fixity =
    std::array<bool, 6>;  // x, y, z, rx, ry, rz: true where the degree of freedom is fixed
inline constexpr Fixity all_fixed() {
  return {true, true, true, true, true, true};
}
inline constexpr Fixity all_free() {
  return {false, false, false, false, false, false};
}

// One elementary step of a joint, in the axes that the steps before it left.
struct JointStep {
  enum class Kind { Turn, Shift };
  Kind kind = Kind::Turn;
  int axis = 0;        // 0, 1, 2: x, y or z
  double value = 0.0;  // [deg] for a turn, [m] for a shift; the start value when free
  bool free = false;   // an unknown of the solve
  std::string name;    // for messages, e.g. "rotation_on_parent"
};

struct SolveFrame {
  std::string name;  // for messages
  int parent = kWorld;
  Eigen::Vector3d position = Eigen::Vector3d::Zero();  // in the parent's axes [m]
  Eigen::Vector3d rotation = Eigen::Vector3d::Zero();  // rotation vector in the parent's axes [deg]
  Fixity fixed = all_fixed();
  std::vector<JointStep> steps;                   // applied after position and rotation, in order
  double mass = 0.0;                              // [t]
  Eigen::Vector3d cog = Eigen::Vector3d::Zero();  // in the frame's own axes [m]
};

struct SolvePoint {
  int frame = kWorld;
  Eigen::Vector3d position = Eigen::Vector3d::Zero();  // in the frame's axes [m]
};

struct SolveCircle {
  int point = 0;
  Eigen::Vector3d axis =
      Eigen::Vector3d::UnitY();  // in the axes of the point's frame (any length > 0)
  double radius = 0.0;           // [m]
};

// A force node: a force and a moment in global axes, acting at a point.
struct SolveForce {
  int point = 0;
  Eigen::Vector3d force = Eigen::Vector3d::Zero();   // [kN]
  Eigen::Vector3d moment = Eigen::Vector3d::Zero();  // [kN·m]
};

struct SolvePass {
  enum class Kind { Point, Circle };
  Kind kind = Kind::Point;
  int index = 0;  // into points or circles
  bool reversed = false;
  double offset = 0.0;                               // [m]
  double max_winding_angle = DEFAULT_WINDING_ANGLE;  // [deg]

  static SolvePass over_point(int point) {
    return {Kind::Point, point, false, 0.0, DEFAULT_WINDING_ANGLE};
  }
  static SolvePass over_circle(int circle, bool reversed = false, double offset = 0.0) {
    return {Kind::Circle, circle, reversed, offset, DEFAULT_WINDING_ANGLE};
  }
};

// Friction at one friction point of a cable: entry i is at pass i of a loop, at pass i + 1 of an
// open cable.
struct SolveFriction {
  FrictionType type = FrictionType::No;
  double factor = 0.0;  // signed, |factor| < 1; used with Force
  std::optional<double>
      pin_position_cable;  // Pinned: fraction of the unstretched length from the start
  std::optional<double>
      pin_position_circle;  // Pinned: fraction of a turn; none: middle of the wrap
};

struct SolveCable {
  std::string name;               // for messages
  std::vector<SolvePass> passes;  // a loop repeats its first connection as the last pass
  bool is_loop = false;
  double length = 0.0;           // unstretched [m]
  double EA = 0.0;               // [kN]
  double mass_per_length = 0.0;  // [t/m]
  double diameter = 0.0;         // [m]: over a circle the centre line lies at radius + diameter / 2
  std::vector<SolveFriction>
      friction;  // empty: No everywhere; else passes - 1 (loop) or passes - 2
};

struct SolveModel {
  std::vector<SolveFrame> frames;  // in any order; the tree must have no cycle
  std::vector<SolvePoint> points;
  std::vector<SolveCircle> circles;
  std::vector<SolveCable> cables;
  std::vector<SolveForce> forces;
  double g = kStandardGravity;  // [m/s²], acting along -z
};

// Builders that return the index of what they added.
int add_frame(SolveModel& m, SolveFrame f);
int add_point(SolveModel& m, SolvePoint p);
int add_circle(SolveModel& m, SolveCircle c);
// The internal frames of a geometric contact that joins the circle `child` (on a body that is a
// frame of the model) to the circle `parent`, as the scene lays them out: _axis_on_parent at the
// parent circle's centre, its y axis along the circle's axis; _pin_hole_connection turned about y
// by rotation_on_parent; _axis_on_child shifted along x to the child circle's centre (|rp − rc|
// inside, −(rp + rc) crossing), turned about x by swivel, by 90° more when crossing, then about y
// by child_rotation. The child's frame is moved under _axis_on_child, fully fixed, with the child
// circle's centre at its origin and its axis along its y axis.
struct ContactSettings {
  std::string name = "contact";
  bool inside = false;
  double rotation_on_parent = 0.0;  // [deg]
  double swivel = 0.0;              // [deg]
  double child_rotation = 0.0;      // [deg]
  bool fixed_to_parent = false;
  bool swivel_fixed = true;
  bool child_fixed = false;
};
struct ContactFrames {
  int axis_on_parent = 0;
  int pin_hole_connection = 0;
  int axis_on_child = 0;
};
// Appends the three frames and returns them; the child's frame gets the last one as its parent.
ContactFrames add_geometric_contact(SolveModel& m, int parent_circle, int child_circle,
                                    const ContactSettings& s);

// Guards the solver against a model built wrong: raises ValueError naming the first thing that
// makes it unsolvable as a model (bad indices, a cycle of parents, positions, masses or offsets
// that are not finite, negative stiffness or length, friction vectors of the wrong size). The
// friction rules themselves (factors, pin positions, what holds a loop) belong to the cable and are
// checked where a scene sets them; a compiled scene always keeps them.
void validate(const SolveModel& m);

}  // namespace velm::solver
