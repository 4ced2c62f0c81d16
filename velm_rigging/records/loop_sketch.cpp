#include "velm_rigging/records/loop_sketch.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "velm/core/errors.h"
#include "velm/core/object.h"
#include "velm/core/script_names.h"
#include "velm/core/text.h"
#include "velm/scene/vectors.h"

namespace velm_rigging {

namespace {

// More points than this in one piece of the drawing means the sling's lengths are out of proportion
// (a main part far shorter than its splices or legs); refusing keeps a bad sling from exhausting
// memory.
constexpr int64_t kMaxPointsPerPiece = 1'000'000;

[[noreturn]] void throw_count_out_of_range(const std::string& count) {
  throw velm::ValueError("Cannot draw the sling: a point count of " + count + " is out of range");
}

// n evenly spaced values from a to b, b included unless `endpoint` is false. The arithmetic is kept
// in this order (k * step + a, the last value b itself) so that the points do not depend on how the
// count was reached.
std::vector<double> sample(double a, double b, int64_t n, bool endpoint = true) {
  if (n < 0)
    throw velm::ValueError("Number of samples, " + std::to_string(n) + ", must be non-negative.");
  if (n > kMaxPointsPerPiece) throw_count_out_of_range(std::to_string(n));
  std::vector<double> out(static_cast<size_t>(n));
  const int64_t div = endpoint ? n - 1 : n;
  const double delta = b - a;
  const double step = div > 0 ? delta / static_cast<double>(div) : 0.0;
  for (int64_t k = 0; k < n; ++k) {
    const double kd = static_cast<double>(k);
    double y;
    if (div <= 0)
      y = kd * delta;
    else if (step == 0.0)
      y = kd / static_cast<double>(div) * delta;
    else
      y = kd * step;
    out[static_cast<size_t>(k)] = y + a;
  }
  if (endpoint && n > 1) out.back() = b;
  return out;
}

// The point count ceil(c). A count that is not a number or beyond what a drawing can hold is
// refused here; a negative one is left to the sampling, which refuses it once it is used.
int64_t point_count(double c) {
  if (std::isnan(c)) throw velm::ValueError("cannot convert float NaN to integer");
  const double up = std::ceil(c);
  if (!(std::fabs(up) <= static_cast<double>(kMaxPointsPerPiece)))
    throw_count_out_of_range(velm::repr_real(up));
  return static_cast<int64_t>(up);
}

double divide(double a, double b) {
  if (b == 0.0) throw velm::ZeroDivisionError("float division by zero");
  return a / b;
}

struct EyeInput {
  const char* name;       // "A" or "B", for messages
  double e;               // throat to pin centre
  double rw;              // arc radius
  double L_splice;        // splice length
  double splice_y;        // lateral position of the splice: +wire_r for A, -wire_r for B
  bool arc_from_body;     // A runs its arc from -alpha to pi + alpha, B the other way round
  bool nan_ratio_is_one;  // eye A draws its legs at full density when the leg ratio is not a number
};

// The planar points of one eye, origin at the pin centre, x toward the bearing point: splice
// points, first leg, arc points, second leg.
std::vector<Eigen::Vector2d> eye_points(const EyeInput& eye, double Lmain, int RESOLUTION_MAIN,
                                        int RESOLUTION_CURVE) {
  // Tangent angle: the lines from the throat (-e, 0) touch the arc at its ends.
  double alpha = 0.0;
  if (!(eye.rw > eye.e) && !(eye.e < 0)) alpha = std::asin(divide(eye.rw, eye.e));

  // Splice beside the rope, ending beside the throat.
  const int64_t n_s = point_count(divide(RESOLUTION_MAIN * eye.L_splice, Lmain)) + 1;
  const std::vector<double> splice_x = sample(-eye.e - eye.L_splice, -eye.e, n_s);

  // Arc around the far side of the pin, from one tangent point to the other.
  const double pi = std::numbers::pi;
  const std::vector<double> gammas = eye.arc_from_body
                                         ? sample(-alpha, pi + alpha, RESOLUTION_CURVE)
                                         : sample(pi + alpha, -alpha, RESOLUTION_CURVE);

  if (splice_x.empty())
    throw velm::IndexError("The splice of eye " + std::string(eye.name) + " has no point to draw");
  if (gammas.empty())
    throw velm::IndexError("The arc of eye " + std::string(eye.name) + " has no point to draw");

  std::vector<Eigen::Vector2d> arc;
  arc.reserve(gammas.size());
  for (double g : gammas) arc.emplace_back(eye.rw * std::sin(g), eye.rw * std::cos(g));

  // Leg density follows the main part's: points per unit length alike.
  const Eigen::Vector2d P(splice_x.back(), eye.splice_y);
  const Eigen::Vector2d& Q = arc.front();
  const double d = std::sqrt((Q - P).squaredNorm());
  double r = divide(d, Lmain);
  if (eye.nan_ratio_is_one && std::isnan(r)) r = 1.0;
  const int64_t n_l = point_count(RESOLUTION_MAIN * r);
  if (n_l == 0) throw velm::ZeroDivisionError("division by zero");
  // Leg fractions 1/n_l ... toward 1: the leg's start point is not repeated.
  const std::vector<double> fractions = sample(1.0 / static_cast<double>(n_l), 1.0, n_l, false);

  std::vector<Eigen::Vector2d> points;
  points.reserve(splice_x.size() + 2 * fractions.size() + arc.size());
  for (double x : splice_x) points.emplace_back(x, eye.splice_y);
  for (double f : fractions) points.push_back(P + f * (Q - P));
  points.insert(points.end(), arc.begin(), arc.end());
  const Eigen::Vector2d& R = arc.back();
  const Eigen::Vector2d T(-eye.e, 0.0);
  for (double f : fractions) points.push_back(R + f * (T - R));
  return points;
}

}  // namespace

SlingGeometry sling_3d_geometry(double eyeLengthA, double rwA, double L_spliceA, double eyeLengthB,
                                double rwB, double L_spliceB, double Ltotal, double wire_r,
                                const Eigen::Vector3d& yA, const Eigen::Vector3d& yB,
                                int RESOLUTION_MAIN, int RESOLUTION_CURVE) {
  const double Lmain = Ltotal - eyeLengthA - eyeLengthB;
  const double eA = eyeLengthA - rwA;
  const double eB = eyeLengthB - rwB;

  const std::vector<Eigen::Vector2d> eyeA = eye_points(
      {"A", eA, rwA, L_spliceA, wire_r, true, true}, Lmain, RESOLUTION_MAIN, RESOLUTION_CURVE);
  const std::vector<double> main_L = sample(eA + rwA, Ltotal - eB - rwB, RESOLUTION_MAIN);
  const std::vector<Eigen::Vector2d> eyeB = eye_points(
      {"B", eB, rwB, L_spliceB, -wire_r, false, false}, Lmain, RESOLUTION_MAIN, RESOLUTION_CURVE);

  SlingGeometry g;
  const size_t n = eyeA.size() + main_L.size() + eyeB.size();
  g.new_L.reserve(n);
  g.offsets.reserve(n);
  // Eye A from the far end of its splice through its bearing point (L = 0) back to the throat.
  for (const auto& p : eyeA) {
    g.new_L.push_back(rwA - p.x());
    g.offsets.push_back(p.y() * yA);
  }
  // The main part, from throat to throat.
  for (double L : main_L) {
    g.new_L.push_back(L);
    g.offsets.push_back(Eigen::Vector3d::Zero());
  }
  // Eye B mirrored: from its throat through its bearing point (L = Ltotal) to the far end of its
  // splice.
  for (auto it = eyeB.rbegin(); it != eyeB.rend(); ++it) {
    g.new_L.push_back(Ltotal + it->x() - rwB);
    g.offsets.push_back(it->y() * yB);
  }
  return g;
}

namespace loop_sketch {

void register_module() {
  velm::expose(
      "velm_rigging.helpers.loop_sketch", "sling_3d_geometry",
      velm::make_function(
          "sling_3d_geometry",
          {"eyeLengthA",
           "rwA",
           "L_spliceA",
           "eyeLengthB",
           "rwB",
           "L_spliceB",
           "Ltotal",
           "wire_r",
           "yA",
           "yB",
           {"RESOLUTION_MAIN", 40},
           {"RESOLUTION_CURVE", 20}},
          [](const velm::BoundArgs& a) {
            const SlingGeometry g = sling_3d_geometry(
                a.get<double>("eyeLengthA"), a.get<double>("rwA"), a.get<double>("L_spliceA"),
                a.get<double>("eyeLengthB"), a.get<double>("rwB"), a.get<double>("L_spliceB"),
                a.get<double>("Ltotal"), a.get<double>("wire_r"), a.get<velm::Vector3>("yA"),
                a.get<velm::Vector3>("yB"), a.get<int>("RESOLUTION_MAIN"),
                a.get<int>("RESOLUTION_CURVE"));
            return velm::Value::tuple({velm::to_value(g.new_L), velm::to_value(g.offsets)});
          }));
}

}  // namespace loop_sketch

}  // namespace velm_rigging
