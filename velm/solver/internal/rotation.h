// Rotation helpers of the solver: rotation vectors [rad] to matrices and back, and the left
// Jacobian that turns a change of a rotation vector into the angular motion it causes.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cmath>
#include <numbers>

namespace velm::solver::internal {

inline constexpr double kDeg = std::numbers::pi / 180.0;

inline Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
  Eigen::Matrix3d s;
  s << 0.0, -v.z(), v.y(), v.z(), 0.0, -v.x(), -v.y(), v.x(), 0.0;
  return s;
}

// exp of a rotation vector [rad].
inline Eigen::Matrix3d rotation_from_rotvec(const Eigen::Vector3d& v) {
  const double a = v.norm();
  if (a == 0.0) return Eigen::Matrix3d::Identity();
  return Eigen::AngleAxisd(a, v / a).toRotationMatrix();
}

// The rotation vector [rad] of a rotation matrix, of length at most π.
inline Eigen::Vector3d rotvec_from_rotation(const Eigen::Matrix3d& R) {
  const Eigen::AngleAxisd aa(R);
  return aa.angle() * aa.axis();
}

// d exp(v) = skew(J(v)·dv)·exp(v): the angular motion, in the axes the vector is given in, of a
// change dv of a rotation vector v [rad].
inline Eigen::Matrix3d left_jacobian(const Eigen::Vector3d& v) {
  const double a = v.norm();
  const Eigen::Matrix3d S = skew(v);
  if (a < 1e-6) return Eigen::Matrix3d::Identity() + 0.5 * S + S * S / 6.0;
  return Eigen::Matrix3d::Identity() + (1.0 - std::cos(a)) / (a * a) * S +
         (a - std::sin(a)) / (a * a * a) * S * S;
}

// The rotation about one of the axes x, y, z by an angle [rad].
inline Eigen::Matrix3d axis_rotation(int axis, double angle) {
  return Eigen::AngleAxisd(angle, Eigen::Vector3d::Unit(axis)).toRotationMatrix();
}

// The smallest rotation that turns unit vector a onto unit vector b.
inline Eigen::Matrix3d rotation_between(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  return Eigen::Quaterniond::FromTwoVectors(a, b).toRotationMatrix();
}

}  // namespace velm::solver::internal
