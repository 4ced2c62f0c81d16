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

// The change of left_jacobian(v) per unit of the component k of v [rad]. With J = I + A·S + B·S²
// (S = skew(v), θ = |v|, A = (1 − cos θ)/θ², B = (θ − sin θ)/θ³) it is
//   A'/θ · v_k · S + A · E + B'/θ · v_k · S² + B · (E·S + S·E),   E = skew(e_k);
// near θ = 0 from the series of A'/θ and B'/θ (whose closed forms lose their digits there), and
// below 1e-6, where left_jacobian takes its series, the derivative of that series.
inline Eigen::Matrix3d left_jacobian_derivative(const Eigen::Vector3d& v, int k) {
  const double a = v.norm();
  const Eigen::Matrix3d S = skew(v);
  const Eigen::Matrix3d E = skew(Eigen::Vector3d::Unit(k));
  if (a < 1e-6) return 0.5 * E + (E * S + S * E) / 6.0;
  const double a2 = a * a;
  const double A = (1.0 - std::cos(a)) / a2, B = (a - std::sin(a)) / (a2 * a);
  double dA, dB;  // A'/θ and B'/θ
  if (a < 1e-2) {
    dA = -1.0 / 12.0 + a2 / 180.0 - a2 * a2 / 6720.0;
    dB = -1.0 / 60.0 + a2 / 1260.0 - a2 * a2 / 60480.0;
  } else {
    dA = (a * std::sin(a) - 2.0 * (1.0 - std::cos(a))) / (a2 * a2);
    dB = ((1.0 - std::cos(a)) * a - 3.0 * (a - std::sin(a))) / (a2 * a2 * a);
  }
  return dA * v[k] * S + A * E + dB * v[k] * S * S + B * (E * S + S * E);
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
