#include "velm_rigging/analysis/grip_sweep.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <complex>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/script_names.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm_rigging/analysis/internal/callables.h"
#include "velm_timeline/helpers/case_runner.h"
#include "velm_timeline/helpers/loadcases.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging {

namespace {

using velm::Value;

constexpr const char* kModule = "velm_rigging.helpers.grip_sweep";
// A case is scaled at most this often before it counts as not converging.
constexpr int kMaxScalings = 100;
// A largest utilisation at or below this can not be scaled up to the limit.
constexpr double kZeroScale = 1e-6;

Value reals_value(const std::vector<double>& xs) {
  velm::ValueList out;
  out.reserve(xs.size());
  for (double x : xs) out.emplace_back(x);
  return Value::list(std::move(out));
}

std::string reals_text(const std::vector<double>& xs) {
  return velm::repr(reals_value(xs));
}

// The entries of a case, None at the held connection.
velm::ValueList case_items(const FrictionCase& c) {
  velm::ValueList out;
  out.reserve(c.size());
  for (const auto& f : c) {
    if (f)
      out.emplace_back(*f);
    else
      out.emplace_back();
  }
  return out;
}

// A case as the feedback writes it: a tuple.
std::string case_text(const FrictionCase& c) {
  return velm::repr(Value::tuple(case_items(c)));
}

double divide(double numerator, double denominator) {
  if (denominator == 0.0) throw velm::ZeroDivisionError("float division by zero");
  return numerator / denominator;
}

// Complex arithmetic as the system's own numbers do it, so that whether a merge outside the
// factors' range has a real value does not depend on rounding that differs from theirs.
using Complex = std::complex<double>;

Complex complex_product(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

Complex complex_quotient(Complex a, Complex b) {
  const double abs_breal = std::abs(b.real());
  const double abs_bimag = std::abs(b.imag());
  if (abs_breal >= abs_bimag) {
    if (abs_breal == 0.0) throw velm::ZeroDivisionError("complex division by zero");
    const double ratio = b.imag() / b.real();
    const double denom = b.real() + b.imag() * ratio;
    return {(a.real() + a.imag() * ratio) / denom, (a.imag() - a.real() * ratio) / denom};
  }
  if (abs_bimag >= abs_breal) {
    const double ratio = b.real() / b.imag();
    const double denom = b.real() * ratio + b.imag();
    return {(a.real() * ratio + a.imag()) / denom, (a.imag() * ratio - a.real()) / denom};
  }
  const double nan = std::nan("");
  return {nan, nan};
}

// The principal value of base ** exponent for a real exponent: whole exponents up to 100 by
// repeated products, others in polar form.
Complex complex_power(Complex base, double exponent) {
  if (exponent == std::floor(exponent) && std::abs(exponent) <= 100.0) {
    auto n = static_cast<long>(std::abs(exponent));
    Complex r{1.0, 0.0};
    Complex p = base;
    for (long mask = 1; mask > 0 && n >= mask; mask <<= 1) {
      if (n & mask) r = complex_product(r, p);
      p = complex_product(p, p);
    }
    return exponent < 0 ? complex_quotient({1.0, 0.0}, r) : r;
  }
  if (base == Complex{0.0, 0.0}) {
    if (exponent < 0.0) throw velm::ZeroDivisionError("0.0 to a negative or complex power");
    return {0.0, 0.0};
  }
  const double length = std::pow(std::hypot(base.real(), base.imag()), exponent);
  const double phase = std::atan2(base.imag(), base.real()) * exponent;
  return {length * std::cos(phase), length * std::sin(phase)};
}

// The loop cable, or the assertion that names what was given instead.
std::shared_ptr<velm::Cable> loop_cable(const velm::NodePtr& node) {
  auto cable = std::dynamic_pointer_cast<velm::Cable>(node);
  velm::check(cable != nullptr, "Cable has to be a Cable node but is a <class '" +
                                    std::string(node ? node->class_name() : "NoneType") + "'>");
  velm::check(cable->_isloop(), "Cable has to be a loop but " + cable->name() + " is not");
  return cable;
}

std::vector<double> per_connection(const MaxFrictionFactor& max_friction, size_t n) {
  if (const double* one = std::get_if<double>(&max_friction)) return std::vector<double>(n, *one);
  return std::get<std::vector<double>>(max_friction);
}

// Connections of a loop: its route repeats the first connection at the end.
size_t unique_connections(const velm::Cable& cable) {
  return cable.connections().size() - 1;
}

// Cases equal entry by entry (so +0 and -0 alike) once, the first of each kept.
std::vector<FrictionCase> without_duplicates(const std::vector<FrictionCase>& cases) {
  std::set<FrictionCase> seen;
  std::vector<FrictionCase> out;
  for (const FrictionCase& c : cases) {
    FrictionCase key = c;
    for (auto& f : key)
      if (f && *f == 0.0) f = 0.0;
    if (seen.insert(std::move(key)).second) out.push_back(c);
  }
  return out;
}

// The held connection's factor as the last solve found it.
double calculated_factor(const velm::Cable& cable) {
  const std::optional<double> f = cable.calculated_friction_factor();
  if (!f)
    throw velm::ValueError("Cable " + cable.name() +
                           " has no calculated friction factor at its pinned connection");
  return *f;
}

// The cable's factors with the held connection's factor filled in.
std::vector<double> factors_with_held(const velm::Cable& cable, size_t held) {
  const velm::OptionalReals current = cable.friction_force_factor();
  std::vector<double> out(current.size(), 0.0);
  for (size_t i = 0; i < current.size(); ++i)
    out[i] = i == held ? calculated_factor(cable) : current[i].value_or(0.0);
  return out;
}

// The maximum factors once connections whose wrap is below `limit` handed theirs to their
// neighbours; as given when no wrap exceeds the limit or the repositioning fails. `feedback`, when
// given, is told what happened. The ring is the loop's n connections: the route's last entry is the
// first connection again, and counting it twice would double or lose the friction moved into or
// out of it.
std::vector<double> without_small_wraps(const velm::Cable& cable, std::vector<double> factors,
                                        std::optional<double> limit,
                                        const velm_reporting::FeedbackFunc* feedback) {
  if (!limit) return factors;
  const auto tell = [feedback](const std::string& text) {
    if (feedback) (*feedback)(text);
  };
  std::vector<double> angles = cable.angles_at_connections();
  angles.resize(std::min(angles.size(), unique_connections(cable)));
  double largest = 0.0;
  for (double a : angles) largest = std::max(largest, std::abs(a));
  if (!(largest > *limit)) return factors;
  try {
    std::vector<double> moved = reposition_friction_of_small_angles(angles, *limit, factors);
    tell("Repositioned friction factors away from connection with angle < " +
         velm::repr_real(*limit) + " to limit amount of loadcases angles");
    tell("Old friction factors: " + reals_text(factors));
    tell("New friction factors: " + reals_text(moved));
    return moved;
  } catch (const velm::Error& e) {
    tell("Could not reposition friction factors, using default (got " + e.message() + ")");
    return factors;
  }
}

// Every held connection but round bars, every direction of the others, equal cases once. `tell`:
// log the round bars skipped and print how many duplicates went.
std::vector<FrictionCase> friction_cases(const std::shared_ptr<velm::Cable>& cable,
                                         const std::vector<double>& factors, bool tell) {
  std::vector<FrictionCase> initial_conditions;
  const std::vector<velm::NodePtr> connections = cable->connections();
  for (size_t i_unknown = 0; i_unknown < unique_connections(*cable); ++i_unknown) {
    const auto* circle = dynamic_cast<const velm::Circle*>(connections[i_unknown].get());
    if (circle && circle->is_roundbar()) {
      if (tell)
        velm::log_info(kModule, "Skipping friction loadcase with unknown factor on roundbar");
      continue;
    }
    for (FrictionCase& c :
         make_unscaled_friction_loadcases(cable, factors, static_cast<int64_t>(i_unknown)))
      initial_conditions.push_back(std::move(c));
  }
  std::vector<FrictionCase> unique = without_duplicates(initial_conditions);
  if (tell && unique.size() != initial_conditions.size())
    velm::detail("Reduced number of cases from " + std::to_string(initial_conditions.size()) +
                 " to " + std::to_string(unique.size()));
  return unique;
}

// The maximum factors of a loop's n connections, checked as make_friction_loadcases checks them.
// A factor's sign is the direction of its pass (a line-mode grommet's return passes carry its
// factors negated); its limit is the magnitude. The cases take both directions at every connection
// anyway, and the scaling and the skip of connections without friction compare magnitudes, so a
// negated maximum must not drop out of them: the maxima returned are the magnitudes.
std::vector<double> checked_max_friction(const velm::Cable& cable,
                                         const MaxFrictionFactor& max_friction_factor) {
  const size_t n = unique_connections(cable);
  const std::vector<double> given = per_connection(max_friction_factor, n);
  velm::check(given.size() == n,
              "max_friction_factor has to be a scalar or an iterable of length " +
                  std::to_string(n) + " but got " + reals_text(given));
  std::vector<double> factors = given;
  for (double& f : factors) f = std::abs(f);
  if (n > 0 && *std::max_element(factors.begin(), factors.end()) > 1.0) {
    // Said by the bounds that are crossed: a factor below -1 is not one larger than 1.
    const bool above = std::any_of(given.begin(), given.end(), [](double f) { return f > 1.0; });
    const bool below = std::any_of(given.begin(), given.end(), [](double f) { return f < -1.0; });
    throw velm::ValueError(std::string("max_friction_factor can not be ") +
                           (above ? "larger than 1.0" : "") + (above && below ? " or " : "") +
                           (below ? "below -1.0" : "") + ", but is " + reals_text(given));
  }
  return factors;
}

// What one friction case did on the scene that ran it, for the calling thread to tell and record
// in the order of the cases.
struct FrictionRun {
  enum class End { Skipped, Accepted, NotConverged, ZeroScale, TooManyScalings, Failed, Stopped };
  End end = End::Skipped;
  bool solved_once = false;      // got as far as its first solve (its "Creating" text)
  std::vector<double> scales;    // the scalings applied, in order
  std::vector<double> accepted;  // the factors of an accepted case, the held one as found
  std::exception_ptr error;      // of a case that failed
};

// Solves `on`, whose cable has just been given the friction factors `to`; where that finds no
// balance from where the scene stands (and was not stopped), solves again before it counts as
// without one: the factors applied in stages from `from` (those of the balance the scene stands
// in; where either is None, a held connection, `to`'s from the first stage on), then from a
// softened start (velm_timeline::solve_by_continuation). True where it balanced.
bool solve_friction(velm::Scene& on, velm::Cable& cable, const velm::OptionalReals& from,
                    const velm::OptionalReals& to, const velm::Scene::StopFunc& terminate) {
  if (on._solve_statics_with_optional_control(terminate)) return true;
  if (terminate && terminate()) return false;
  const std::shared_ptr<velm::SceneState> start = on.state();
  const velm_timeline::StageWrite write = [&](double part) {
    velm::OptionalReals factors = to;
    for (size_t i = 0; i < factors.size() && i < from.size(); ++i)
      if (from[i] && factors[i]) factors[i] = *from[i] + part * (*factors[i] - *from[i]);
    cable.set_friction_force_factor(factors);
  };
  return velm_timeline::solve_by_continuation(on, *start, {{write}}, write, terminate);
}

// Runs case `c` of the loop `cable_node` on `on` (its scene or a copy, in the balance the cases
// start from, where the cable's factors are `base_factors`): sets its friction, solves, and scales
// the known factors until the most utilised connection is at its maximum.
FrictionRun run_friction_case(velm::Scene& on, const velm::NodePtr& cable_node,
                              const FrictionCase& c, const std::vector<double>& factors,
                              const velm::OptionalReals& base_factors, double tolerance,
                              const velm::Scene::StopFunc& terminate) {
  FrictionRun run;
  try {
    const auto cable =
        std::dynamic_pointer_cast<velm::Cable>(velm_timeline::on_scene(on, cable_node));
    velm::ClaimManagement claim(on, cable->manager());
    std::vector<velm::FrictionType> types;
    for (const auto& f : c)
      types.push_back(f ? velm::FrictionType::Force : velm::FrictionType::Pinned);
    cable->update_connections({.friction_type = types, .friction_force_factor = c});
    const auto i_unknown =
        static_cast<size_t>(std::find(c.begin(), c.end(), std::nullopt) - c.begin());
    if (factors[i_unknown] == 0.0) return run;
    run.solved_once = true;
    // Only a solve that found a stable equilibrium leaves results of this case on the cable.
    bool solved = solve_friction(on, *cable, base_factors, c, terminate);
    for (int scalings = 0;; ++scalings) {
      if (terminate && terminate()) {
        run.end = FrictionRun::End::Stopped;
        return run;
      }
      if (!solved) {
        run.end = FrictionRun::End::NotConverged;
        return run;
      }
      const std::vector<double> found = factors_with_held(*cable, i_unknown);
      double scale = 0.0;
      for (size_t i = 0; i < std::min(found.size(), factors.size()); ++i)
        if (factors[i] > 0.0) scale = std::max(scale, std::abs(found[i] / factors[i]));
      if (scale <= kZeroScale) {
        run.end = FrictionRun::End::ZeroScale;
        return run;
      }
      if (std::abs(scale - 1.0) <= tolerance) break;
      if (scalings == kMaxScalings) {
        run.end = FrictionRun::End::TooManyScalings;
        return run;
      }
      const velm::OptionalReals unscaled = cable->friction_force_factor();
      velm::OptionalReals scaled = unscaled;
      for (auto& f : scaled)
        if (f) *f /= scale;
      cable->set_friction_force_factor(scaled);
      run.scales.push_back(scale);
      solved = solve_friction(on, *cable, unscaled, scaled, terminate);
    }
    run.accepted = factors_with_held(*cable, i_unknown);
    run.end = FrictionRun::End::Accepted;
  } catch (...) {
    run.error = std::current_exception();
    run.end = FrictionRun::End::Failed;
  }
  return run;
}

}  // namespace

// --- merging and small wrap angles

double mergeBintoA(double FA, double FB, double fa, double fb) {
  const double a = divide(1.0 + FA, 1.0 - FA);
  const double b = divide(1.0 + FB, 1.0 - FB);
  const double inverse_fa = divide(1.0, fa);
  // Positive ratios (factors between -1 and 1): real powers are the principal values.
  if (a > 0.0 && b > 0.0) {
    const double X = std::pow(std::pow(a, fa) * std::pow(b, fb), inverse_fa);
    return divide(X - 1.0, X + 1.0);
  }
  const Complex X =
      complex_power(complex_product(complex_power(a, fa), complex_power(b, fb)), inverse_fa);
  const Complex result = complex_quotient(X - 1.0, X + 1.0);
  if (result.imag() != 0.0)
    throw velm::ValueError("mergeBintoA: complex result for FA=" + velm::repr_real(FA) +
                           ", FB=" + velm::repr_real(FB));
  return result.real();
}

std::vector<double> reposition_friction_of_small_angles(
    const std::vector<double>& angles_in, double threshold_angle,
    const std::optional<std::vector<double>>& max_friction_factors) {
  const size_t n = angles_in.size();
  std::vector<double> max_friction =
      max_friction_factors ? *max_friction_factors : std::vector<double>(n, 0.1);
  if (max_friction.size() != n)
    throw velm::ValueError(
        "max_friction_factors must have one entry per angle: " + std::to_string(n) + " angles, " +
        std::to_string(max_friction.size()) + " factors");
  if (n == 0) return max_friction;
  std::vector<double> angles(n);
  for (size_t i = 0; i < n; ++i) angles[i] = std::max(angles_in[i], 0.0);
  if (*std::min_element(angles.begin(), angles.end()) > threshold_angle) return max_friction;

  const size_t max_iter = 4 * n * n * n;
  for (size_t pass = 0; pass < max_iter; ++pass) {
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
      const double this_angle = angles[i];
      if (!(this_angle < threshold_angle)) continue;
      if (!(max_friction[i] > 1e-6)) {
        max_friction[i] = 0.0;
        continue;
      }
      const double FR = max_friction[i];
      // neighbours on the ring
      const size_t i_left = i > 0 ? i - 1 : n - 1;
      const size_t i_right = i < n - 1 ? i + 1 : 0;
      const double left_angle = angles[i_left];
      const double right_angle = angles[i_right];
      const double Fleft = max_friction[i_left];
      const double Fright = max_friction[i_right];
      if (left_angle > threshold_angle && right_angle < threshold_angle) {
        // all of it to the one large neighbour
        max_friction[i_left] = mergeBintoA(Fleft, FR, left_angle / 180, this_angle / 180);
      } else if (right_angle > threshold_angle && left_angle < threshold_angle) {
        max_friction[i_right] = mergeBintoA(Fright, FR, right_angle / 180, this_angle / 180);
      } else {
        // half to each side; with one neighbour on both sides the right-hand share wins
        const double FABleft = mergeBintoA(Fleft, FR, left_angle / 180, this_angle / 360);
        const double FABright = mergeBintoA(Fright, FR, right_angle / 180, this_angle / 360);
        max_friction[i_left] = FABleft;
        max_friction[i_right] = FABright;
      }
      max_friction[i] = 0.0;
      changed = true;
    }
    if (!changed) return max_friction;
  }
  throw velm::ValueError(
      "Could not reposition friction factors, too many small angles?\nDid not converge within " +
      std::to_string(max_iter) + "iterations\nFinal " + reals_text(max_friction));
}

// --- friction load cases

std::vector<FrictionCase> make_unscaled_friction_loadcases(const velm::NodePtr& cable_node,
                                                           const MaxFrictionFactor& max_friction,
                                                           int64_t unknown_index) {
  const auto cable = loop_cable(cable_node);
  const size_t n = unique_connections(*cable);
  const std::vector<double> factors = per_connection(max_friction, n);
  velm::check(factors.size() == n, "max_friction_factor has to be a scalar or a list of length n");
  velm::check(unknown_index < static_cast<int64_t>(n), "unknown_index has to be smaller than n");
  velm::check(unknown_index >= 0, "unknown_index can not be negative");
  const auto held = static_cast<size_t>(unknown_index);

  std::vector<double> known;
  for (size_t i = 0; i < n; ++i)
    if (i != held) known.push_back(factors[i]);
  const size_t K = known.size();

  // Combination c in K binary digits, the first digit the most significant: known factor 1 reads
  // digit 2 and factor 2 digit 1 (the grid's first two axes swapped), every later factor its own
  // digit; a 1 turns the sign.
  const auto digit_of = [K](size_t k) {
    if (K >= 2 && k == 0) return size_t{1};
    if (K >= 2 && k == 1) return size_t{0};
    return k;
  };
  std::vector<FrictionCase> out;
  const size_t combinations = size_t{1} << K;
  out.reserve(combinations);
  for (size_t c = 0; c < combinations; ++c) {
    FrictionCase one;
    one.reserve(n);
    for (size_t k = 0; k < K; ++k) {
      const bool minus = (c >> (K - 1 - digit_of(k))) & 1U;
      one.emplace_back(minus ? -known[k] : known[k]);
    }
    one.insert(one.begin() + static_cast<std::ptrdiff_t>(held), std::nullopt);
    out.push_back(std::move(one));
  }
  return out;
}

namespace {

// The friction load cases of several loops in one run (make_friction_loadcases_of_loops), in its
// steps: each loop prepared, the cases of all run on every core, each case finished in order (its
// texts, its name, its result), the loops' texts told in their turn, the results.
class FrictionLoopsRun {
 public:
  FrictionLoopsRun(velm::Scene& s, const velm_reporting::FeedbackFunc& feedback,
                   const std::function<void(size_t)>& begin, size_t* failed)
      : s_(s), feedback_(feedback), begin_(begin), failed_(failed) {}

  // Prepares the loops in turn, up to the first that can not be prepared, whose error is raised
  // after the loops before it ran (raise_unprepared).
  void prepare(const std::vector<FrictionLoop>& loops,
               std::optional<double> try_smart_with_angle_limit) {
    for (const FrictionLoop& given : loops) {
      Loop loop;
      try {
        prepare(given, try_smart_with_angle_limit, loop);
        prepared_.push_back(std::move(loop));
      } catch (...) {
        unprepared_ = std::current_exception();
        unprepared_texts_ = std::move(loop.texts);
        break;
      }
    }
  }

  bool none_prepared() const { return prepared_.empty(); }
  bool any_unprepared() const { return unprepared_ != nullptr; }

  // Runs the cases of every prepared loop from the scene's balance now; false when stopped (the
  // texts told up to the loop of the case the stop came before).
  bool run(double tolerance, const velm_reporting::TerminateFunc& terminate) {
    // The cases of the loops one after another: case k is case k - first_[g] of loop g.
    for (size_t g = 0; g < prepared_.size(); ++g) {
      first_.push_back(loop_of_.size());
      loop_of_.insert(loop_of_.end(), prepared_[g].cases.size(), g);
    }
    const std::shared_ptr<velm::SceneState> base = s_.state();
    std::vector<Value> values_now;
    for (const auto& p : t_->properties())
      values_now.push_back(velm::get_property(*p->node(), p->name()));

    // The run holds the last loop's claim, as the last of the loops run one after another would.
    velm::ClaimManagement claim(s_, prepared_.back().cable->manager());
    bool complete = false;
    try {
      complete = velm_timeline::run_cases(
          *t_, *base,
          {.count = loop_of_.size(),
           .run =
               [&](velm::Scene& on, size_t k, const velm_timeline::CaseContext& context) {
                 return run_case(on, k, context, tolerance);
               },
           // What a case tells and how it is named depends on the cases accepted before it.
           .finish = [&](size_t k, velm_timeline::CaseOutcome& outcome) { finish(k, outcome); },
           .terminate_func = terminate,
           .feedback_func = feedback_,
           .base_values = std::move(values_now)});
    } catch (...) {
      fail(finishing_);
      throw;
    }
    if (!complete)
      tell_up_to(finished_ < loop_of_.size() ? loop_of_[finished_] + 1 : prepared_.size());
    return complete;
  }

  // Per loop the accepted factors of each case, after every loop's texts; the error of a loop that
  // could not be prepared, where there was one.
  std::vector<std::vector<std::vector<double>>> results() {
    tell_up_to(prepared_.size());
    if (unprepared_) raise_unprepared();
    std::vector<std::vector<std::vector<double>>> out;
    for (Loop& loop : prepared_) out.push_back(std::move(loop.result));
    return out;
  }

  // The error of the loop that could not be prepared, after the texts up to it.
  [[noreturn]] void raise_unprepared() {
    tell_up_to(prepared_.size() + 1);
    for (const std::string& text : unprepared_texts_) feedback_(text);
    fail(prepared_.size());
    std::rethrow_exception(unprepared_);
  }

 private:
  // What a loop runs, worked out before the run: its texts wait until its turn comes (its first
  // case finished, or the loops before it done), so that they come in the order of the loops.
  struct Loop {
    std::shared_ptr<velm::Cable> cable;
    std::vector<double> factors;
    std::vector<FrictionCase> cases;
    std::vector<std::string> texts;
    // The settings of the cable at the balance the cases start from.
    std::vector<velm::FrictionType> types;
    velm::OptionalReals base_factors;
    std::vector<std::vector<double>> result;
    size_t counter = 0;
  };

  // One loop: its factors (small wraps handing their friction to their neighbours), the
  // timeline's properties of both friction settings of every connection from the base case on,
  // its cases and the settings they start from.
  void prepare(const FrictionLoop& given, std::optional<double> try_smart_with_angle_limit,
               Loop& loop) {
    velm::check(s_.verify_equilibrium(), "Scene is not in equilibrium");
    loop.cable = loop_cable(given.cable);
    const size_t n = unique_connections(*loop.cable);
    loop.factors = checked_max_friction(*loop.cable, given.max_friction_factor);
    velm::ClaimManagement claim(s_, loop.cable->manager());
    const velm_reporting::FeedbackFunc keep = [&loop](const std::string& text) {
      loop.texts.push_back(text);
    };
    loop.factors = without_small_wraps(*loop.cable, std::move(loop.factors),
                                       try_smart_with_angle_limit, &keep);
    t_ = velm_timeline::timeline_of(s_);
    if (!t_) {
      t_ = velm_timeline::TimeLine::create(s_);
      s_.set_t(Value(t_));
    }
    for (size_t c = 0; c < n; ++c)
      for (const char* property : {"friction_force_factor[", "friction_type["}) {
        const std::string name = property + std::to_string(c) + "]";
        if (!t_->get_timeproperty(loop.cable, name))
          t_->add_property(loop.cable, name, /*is_base_case_variation=*/true)
              ->set_base_case_from_actual();
      }
    loop.cases = friction_cases(loop.cable, loop.factors, false);
    loop.types = loop.cable->friction_type();
    loop.base_factors = loop.cable->friction_force_factor();
  }

  // Case k on the scene `on`, on whichever thread runs it.
  velm_timeline::CaseOutcome run_case(velm::Scene& on, size_t k,
                                      const velm_timeline::CaseContext& context,
                                      double tolerance) const {
    const size_t g = loop_of_[k];
    const Loop& loop = prepared_[g];
    // A scene that ran another loop's case puts that loop's cable back as it was first.
    if (const size_t* last = std::any_cast<size_t>(context.memory); last && *last != g) {
      const Loop& other = prepared_[*last];
      const auto cable =
          std::dynamic_pointer_cast<velm::Cable>(velm_timeline::on_scene(on, other.cable));
      const velm::ClaimManagement back(on, cable->manager());
      cable->update_connections(
          {.friction_type = other.types, .friction_force_factor = other.base_factors});
    }
    *context.memory = g;
    FrictionRun run = run_friction_case(on, loop.cable, loop.cases[k - first_[g]], loop.factors,
                                        loop.base_factors, tolerance, context.stop);
    if (run.end == FrictionRun::End::Stopped) return {.end = velm_timeline::CaseEnd::Stopped};
    const auto end = run.end == FrictionRun::End::Accepted ? velm_timeline::CaseEnd::Recorded
                     : run.end == FrictionRun::End::NotConverged
                         ? velm_timeline::CaseEnd::NotConverged
                         : velm_timeline::CaseEnd::Skipped;
    return {.end = end, .detail = std::move(run)};
  }

  // Case k finished, in the order of the cases: its loop's texts where its turn came, what the
  // case tells, its name and its result; raises what it could not do.
  void finish(size_t k, velm_timeline::CaseOutcome& outcome) {
    finishing_ = loop_of_[k];
    finished_ = k + 1;
    tell_up_to(finishing_ + 1);
    Loop& loop = prepared_[finishing_];
    const std::shared_ptr<velm::Cable>& cable = loop.cable;
    const FrictionCase& c = loop.cases[k - first_[finishing_]];
    const std::string total = std::to_string(loop.cases.size());
    const auto& run = std::any_cast<const FrictionRun&>(outcome.detail);
    const std::string lc = " friction LC" + std::to_string(loop.counter) + " / " + total +
                           " with friction factors " + case_text(c);
    if (run.end == FrictionRun::End::Skipped) {
      feedback_("Skipping" + lc + " because max_friction_factor is zero for this connection");
      return;
    }
    if (!run.solved_once && run.error) std::rethrow_exception(run.error);
    const std::string creating = "Creating " + cable->name() + lc;
    feedback_(creating);
    for (double scale : run.scales)
      feedback_("    Scaled friction factors with " + velm::pyformat("{:.5f}", Value(scale)) +
                ", solving statics");
    switch (run.end) {
      case FrictionRun::End::Failed:
        std::rethrow_exception(run.error);
      case FrictionRun::End::ZeroScale:
        feedback_("Max scale is zero, skipping");
        throw velm::ValueError(creating + "\nCan not scale friction factors to reach target of " +
                               reals_text(loop.factors) +
                               ". Scaling becomes infinte. Did you try to set zero friction?");
      case FrictionRun::End::TooManyScalings:
        throw velm::ValueError(creating + "\nScaling did not converge within " +
                               std::to_string(kMaxScalings) + " iterations");
      case FrictionRun::End::NotConverged:
        outcome.name = cable->name() + " friction case " +
                       std::to_string(k - first_[finishing_] + 1) + " of " + total +
                       " with friction factors " + case_text(c);
        return;
      default:
        break;
    }
    loop.result.push_back(run.accepted);
    ++loop.counter;
    outcome.name = cable->name() + " friction LC" + std::to_string(loop.counter);
  }

  // The texts of the loops before `end` that were not given yet, each where its turn begins.
  void tell_up_to(size_t end) {
    for (; told_ < end; ++told_) {
      if (begin_) begin_(told_);
      if (told_ >= prepared_.size()) continue;
      for (const std::string& text : prepared_[told_].texts) feedback_(text);
      // What the cases say of themselves (round bars skipped, duplicates), in the loop's turn.
      friction_cases(prepared_[told_].cable, prepared_[told_].factors, true);
    }
  }

  void fail(size_t loop) const {
    if (failed_) *failed_ = loop;
  }

  velm::Scene& s_;
  const velm_reporting::FeedbackFunc& feedback_;
  const std::function<void(size_t)>& begin_;
  size_t* failed_;
  std::shared_ptr<velm_timeline::TimeLine> t_;
  std::vector<Loop> prepared_;
  std::exception_ptr unprepared_;              // the error of the first loop not prepared
  std::vector<std::string> unprepared_texts_;  // and what it told before it
  size_t told_ = 0;                            // the loops whose texts were given
  std::vector<size_t> first_, loop_of_;
  size_t finishing_ = 0;  // the loop of the case being finished
  size_t finished_ = 0;   // the cases finished
};

}  // namespace

std::optional<std::vector<std::vector<std::vector<double>>>> make_friction_loadcases_of_loops(
    velm::Scene& s, const std::vector<FrictionLoop>& loops, double tolerance,
    std::optional<double> try_smart_with_angle_limit, velm_reporting::FeedbackFunc feedback_fun,
    velm_reporting::TerminateFunc terminate_fun, const std::function<void(size_t)>& begin,
    size_t* failed) {
  const auto callables = velm_reporting::get_or_make_feedback_and_terminate_funcs(
      std::move(feedback_fun), std::move(terminate_fun));
  // Every case starts from the balance the scene has now, on whichever thread runs it.
  FrictionLoopsRun run(s, callables.first, begin, failed);
  run.prepare(loops, try_smart_with_angle_limit);
  if (run.none_prepared()) {
    if (run.any_unprepared()) run.raise_unprepared();
    return std::vector<std::vector<std::vector<double>>>{};
  }
  if (!run.run(tolerance, callables.second)) return std::nullopt;
  return run.results();
}

std::optional<std::vector<std::vector<double>>> make_friction_loadcases(
    velm::Scene& s, const velm::NodePtr& cable_node, const MaxFrictionFactor& max_friction_factor,
    double tolerance, std::optional<double> try_smart_with_angle_limit,
    velm_reporting::FeedbackFunc feedback_fun, velm_reporting::TerminateFunc terminate_fun) {
  auto out = make_friction_loadcases_of_loops(s, {{cable_node, max_friction_factor}}, tolerance,
                                              try_smart_with_angle_limit, std::move(feedback_fun),
                                              std::move(terminate_fun));
  if (!out) return std::nullopt;
  return std::move(out->front());
}

size_t count_friction_loadcases(const velm::NodePtr& cable_node,
                                const MaxFrictionFactor& max_friction_factor,
                                std::optional<double> try_smart_with_angle_limit) {
  const auto cable = loop_cable(cable_node);
  const std::vector<double> factors =
      without_small_wraps(*cable, checked_max_friction(*cable, max_friction_factor),
                          try_smart_with_angle_limit, nullptr);
  size_t count = 0;
  for (const FrictionCase& c : friction_cases(cable, factors, false)) {
    const auto held = static_cast<size_t>(std::find(c.begin(), c.end(), std::nullopt) - c.begin());
    // A case whose held connection has no friction is skipped without a solve.
    if (factors[held] != 0.0) ++count;
  }
  return count;
}

// --- scripts

namespace grip_sweep {

namespace {

// A script's maximum factors: a number for every connection, or a sequence of numbers. A bare
// integer is refused where only a real is taken for every connection.
MaxFrictionFactor max_friction_from_value(const Value& v, const std::string& what,
                                          bool integer_for_all) {
  if (v.is_real() || (integer_for_all && v.is_int())) return v.as_real();
  if (v.is_int()) throw velm::TypeError("object of type 'int' has no len()");
  return velm::from_value<std::vector<double>>(v, what);
}

}  // namespace

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    velm::expose(
        kModule, "mergeBintoA",
        velm::make_function("mergeBintoA", {"FA", "FB", "fa", "fb"}, [](const velm::BoundArgs& a) {
          return Value(mergeBintoA(a.get<double>("FA"), a.get<double>("FB"), a.get<double>("fa"),
                                   a.get<double>("fb")));
        }));
    velm::expose(
        kModule, "reposition_friction_of_small_angles",
        velm::make_function(
            "reposition_friction_of_small_angles",
            {"angles", {"threshold_angle", Value(25.0)}, {"max_friction_factors", Value()}},
            [](const velm::BoundArgs& a) {
              const Value& given = a["max_friction_factors"];
              std::optional<std::vector<double>> factors;
              const auto angles = a.get<std::vector<double>>("angles");
              if (given.is_real())
                factors = std::vector<double>(angles.size(), given.as_real());
              else if (given.is_int())
                throw velm::TypeError("'int' object is not iterable");
              else if (!given.is_none())
                factors = velm::from_value<std::vector<double>>(given, "max_friction_factors");
              return reals_value(reposition_friction_of_small_angles(
                  angles, a.get<double>("threshold_angle"), factors));
            }));
    velm::expose(
        kModule, "make_unscaled_friction_loadcases",
        velm::make_function("make_unscaled_friction_loadcases",
                            {"cable", "max_friction_factor", "unknown_index"},
                            [](const velm::BoundArgs& a) {
                              velm::ValueList out;
                              for (const FrictionCase& c : make_unscaled_friction_loadcases(
                                       a.get<velm::NodePtr>("cable"),
                                       max_friction_from_value(a["max_friction_factor"],
                                                               "max_friction_factor", false),
                                       a.get<int64_t>("unknown_index")))
                                out.push_back(Value::list(case_items(c)));
                              return Value::list(std::move(out));
                            }));
    velm::expose(
        kModule, "make_friction_loadcases",
        velm::make_function(
            "make_friction_loadcases",
            {"s",
             "cable",
             {"max_friction_factor", Value(0.1)},
             {"tolerance", Value(1e-06)},
             {"try_smart_with_angle_limit", Value()},
             {"feedback_fun", Value()},
             {"terminate_fun", Value()}},
            [](const velm::BoundArgs& a) {
              auto s = a.get<std::shared_ptr<velm::Scene>>("s");
              if (!s) throw velm::TypeError("s should be a Scene, got None");
              const auto result = make_friction_loadcases(
                  *s, a.get<velm::NodePtr>("cable"),
                  max_friction_from_value(a["max_friction_factor"], "max_friction_factor", true),
                  a.get<double>("tolerance"),
                  a.get<std::optional<double>>("try_smart_with_angle_limit"),
                  internal::feedback_from_value(a["feedback_fun"], "feedback_fun"),
                  internal::terminate_from_value(a["terminate_fun"], "terminate_fun"));
              if (!result) return Value();
              velm::ValueList out;
              for (const auto& r : *result) out.push_back(reals_value(r));
              return Value::list(std::move(out));
            }));
  });
}

}  // namespace grip_sweep

}  // namespace velm_rigging
