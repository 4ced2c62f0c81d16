// Vectors, fixities and colours of the scene, their conversions to and from script values, and
// rotations given as rotation vectors in degrees.
//
//   Vector3 p{1.0, 0.0, 0.0};
//   Matrix3 R = rotation_matrix_from_rotvec_deg({0, 90, 0});   // R * p == (0, 0, -1)
//   Vector3 v = rotvec_deg_from_matrix(R);                     // (0, 90, 0)
//   Value t = to_value(p);                                     // (1.0, 0.0, 0.0)
#pragma once

#include <Eigen/Core>
#include <array>

#include "velm/core/object.h"
#include "velm/core/settings.h"

namespace velm {

using Vector3 = Eigen::Vector3d;
using Vector6 = Eigen::Matrix<double, 6, 1>;  // force [kN] then moment [kNm]
using Matrix3 = Eigen::Matrix3d;

// Fixity of the six degrees of freedom x, y, z, rx, ry, rz: true = fixed.
using Fixity = std::array<bool, 6>;
inline constexpr Fixity kAllFixed{true, true, true, true, true, true};
inline constexpr Fixity kAllFree{false, false, false, false, false, false};

// The vector with entry i replaced by `value` (for setters of single components: x, cogz, ...).
inline Vector3 with_component(Vector3 v, int i, double value) {
  v[i] = value;
  return v;
}

// The rotation matrix of a rotation vector [deg] (axis times angle).
Matrix3 rotation_matrix_from_rotvec_deg(const Vector3& rotvec_deg);
// The rotation vector [deg] of a rotation matrix; its length lies in [0, 180], a half turn gives
// 180.
Vector3 rotvec_deg_from_matrix(const Matrix3& R);
// The shortest rotation that turns unit vector `from` onto unit vector `to` (a half turn about an
// axis normal to `from` when they are opposite).
Matrix3 rotation_from_to(const Vector3& from, const Vector3& to);

// A vector from a script value: a list or tuple of finite numbers of the given size; ValueError
// naming `what` otherwise.
Vector3 vector3_from_value(const Value& v, const std::string& what);
Vector6 vector6_from_value(const Value& v, const std::string& what);
// Raise ValueError naming `what` unless the number (every entry) is finite.
void check_finite(double v, const std::string& what);
void check_finite(const Vector3& v, const std::string& what);

template <>
struct Convert<Vector3> {
  static Value to(const Vector3& v) { return Value::tuple({v.x(), v.y(), v.z()}); }
  static Vector3 from(const Value& v, const std::string& what) {
    return vector3_from_value(v, what);
  }
};

template <>
struct Convert<Vector6> {
  static Value to(const Vector6& v) { return Value::tuple({v[0], v[1], v[2], v[3], v[4], v[5]}); }
  static Vector6 from(const Value& v, const std::string& what) {
    return vector6_from_value(v, what);
  }
};

// One flag for all six degrees of freedom, or six flags.
template <>
struct Convert<Fixity> {
  static Value to(const Fixity& f);
  static Fixity from(const Value& v, const std::string& what);
};

// Three integers 0 to 255.
template <>
struct Convert<Color> {
  static Value to(const Color& c) { return Value::tuple({c[0], c[1], c[2]}); }
  static Color from(const Value& v, const std::string& what);
};

}  // namespace velm
