/*
 * Converts rotation vectors in degrees to and from rotation matrices through Eigen's angle-axis
 * and quaternion types. It also reads vectors, fixities and colours from script values and raises
 * ValueError naming the property and showing the whole value given. Each reader checks the shape
 * first and then every item.
 */
#include "velm/scene/vectors.h"

#include <Eigen/Geometry>
#include <cmath>
#include <numbers>

#include "velm/core/errors.h"
#include "velm/core/text.h"

namespace velm {

namespace {
constexpr double kDeg = std::numbers::pi / 180.0;

template <int N>
Eigen::Matrix<double, N, 1> vector_from_value(const Value& v, const std::string& what) {
  const auto fail = [&] {
    throw ValueError(what + " should be a sequence of " + std::to_string(N) + " numbers, got " +
                     repr(v));
  };
  if (!v.is_sequence() || v.items().size() != static_cast<size_t>(N)) fail();
  Eigen::Matrix<double, N, 1> out;
  for (int i = 0; i < N; ++i) {
    const Value& e = v.items()[static_cast<size_t>(i)];
    // NaN and infinities are refused here, so a vector read from a script is always finite.
    if (!e.is_number() || !std::isfinite(e.as_real())) fail();
    out[i] = e.as_real();
  }
  return out;
}
}  // namespace

Matrix3 rotation_matrix_from_rotvec_deg(const Vector3& rotvec_deg) {
  // The norm is the angle in degrees: (0, 90, 0) gives 90 * pi / 180 = pi / 2 about the y axis.
  const double angle = rotvec_deg.norm() * kDeg;
  // A zero vector has no axis to normalize, so it returns the identity directly.
  if (angle == 0.0) return Matrix3::Identity();
  return Eigen::AngleAxisd(angle, rotvec_deg.normalized()).toRotationMatrix();
}

Vector3 rotvec_deg_from_matrix(const Matrix3& R) {
  // Through the unit quaternion with w >= 0, so the angle lies in [0, pi] and a half turn (w = 0)
  // keeps a well-defined axis instead of dividing by sin(pi).
  Eigen::Quaterniond q(R);
  q.normalize();
  if (q.w() < 0) q.coeffs() = -q.coeffs();
  const Vector3 v = q.vec();
  const double s = v.norm();
  // A zero vector part means no rotation (w = 1 after normalizing), and dividing by s would fail.
  if (s == 0.0) return Vector3::Zero();
  // With s = sin(a/2) and w = cos(a/2), atan2 recovers a. For a half turn s = 1 and w = 0, so the
  // angle is 2 * atan2(1, 0) = pi, which gives 180 degrees.
  const double angle = 2.0 * std::atan2(s, q.w());
  return v / s * (angle / kDeg);
}

Matrix3 rotation_from_to(const Vector3& from, const Vector3& to) {
  const Vector3 a = from.normalized();
  const Vector3 b = to.normalized();
  const double c = a.dot(b);
  // Vectors whose cosine is within 1e-12 of -1 take the explicit half turn below.
  if (c < -1.0 + 1e-12) {
    // Opposite: a half turn about any axis normal to `from`.
    Vector3 axis = a.cross(Vector3::UnitX());
    // When `from` lies along x, its cross product with x is near zero, so the y axis gives the
    // normal instead.
    if (axis.norm() < 1e-6) axis = a.cross(Vector3::UnitY());
    return Eigen::AngleAxisd(std::numbers::pi, axis.normalized()).toRotationMatrix();
  }
  return Eigen::Quaterniond::FromTwoVectors(a, b).toRotationMatrix();
}

Vector3 vector3_from_value(const Value& v, const std::string& what) {
  return vector_from_value<3>(v, what);
}

Vector6 vector6_from_value(const Value& v, const std::string& what) {
  return vector_from_value<6>(v, what);
}

void check_finite(double v, const std::string& what) {
  if (!std::isfinite(v)) throw ValueError(what + " should be a finite number, got " + repr_real(v));
}

void check_finite(const Vector3& v, const std::string& what) {
  if (!v.allFinite())
    throw ValueError(what + " should be finite, got (" + repr_real(v.x()) + ", " +
                     repr_real(v.y()) + ", " + repr_real(v.z()) + ")");
}

Value Convert<Fixity>::to(const Fixity& f) {
  ValueList items;
  for (bool b : f) items.emplace_back(b);
  return Value::tuple(std::move(items));
}

Fixity Convert<Fixity>::from(const Value& v, const std::string& what) {
  // A single bool sets all six degrees of freedom, which is the form py_fixity writes for uniform
  // fixities.
  if (v.is_bool()) {
    Fixity out;
    out.fill(v.as_bool());
    return out;
  }
  const auto fail = [&] {
    throw ValueError(what + " should be True, False or a sequence of six of them, got " + repr(v));
  };
  if (!v.is_sequence() || v.items().size() != 6) fail();
  Fixity out{};
  for (size_t i = 0; i < 6; ++i) {
    if (!v.items()[i].is_bool()) fail();
    out[i] = v.items()[i].as_bool();
  }
  return out;
}

Color Convert<Color>::from(const Value& v, const std::string& what) {
  const auto fail = [&] {
    throw ValueError(what + " should be three integers from 0 to 255, got " + repr(v));
  };
  if (!v.is_sequence() || v.items().size() != 3) fail();
  Color out{};
  for (size_t i = 0; i < 3; ++i) {
    const Value& e = v.items()[i];
    // Only int values pass. 255.0 as a float is refused, and so are 256 and -1.
    if (!e.is_int() || e.as_int() < 0 || e.as_int() > 255) fail();
    out[i] = static_cast<int>(e.as_int());
  }
  return out;
}

}  // namespace velm
