#include "velm/solver/statics.h"

#include <Eigen/Dense>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velm/core/errors.h"
#include "velm/solver/cable_tension.h"
#include "velm/solver/internal/algebra.h"
#include "velm/solver/internal/blocks.h"
#include "velm/solver/internal/rotation.h"
#include "velm/solver/internal/statics_system.h"

namespace velm::solver {

using Eigen::Matrix3d;
using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;
using internal::CableWork;
using internal::ColumnWork;
using internal::Config;
using internal::kDeg;
using internal::Load;
using internal::SparseMatrix;
using internal::StepFactorisation;
using internal::Stiffness;
using internal::StiffProjection;
using internal::System;

SolveState initial_state(const SolveModel& m) {
  SolveState s;
  for (const SolveFrame& f : m.frames) {
    s.position.push_back(f.position);
    s.rotation.push_back(f.rotation);
    std::vector<double> steps;
    for (const JointStep& st : f.steps) steps.push_back(st.value);
    s.steps.push_back(std::move(steps));
  }
  return s;
}

namespace {

// ---------------------------------------------------------------------------------------------------
// Tuning numbers, each with its reason. Changing one changes where and how fast solves settle.

// A generalized force is balanced to the asked tolerance, or to this share of the size of its
// terms where those are so large that their rounding forbids the tolerance.
constexpr double kTermRounding = 1e-12;

// The regularisation added to the stiffness's diagonal: this share of a stiff unknown's own
// stiffness (small against any physical stiffness, large against the rounding of the solve) ...
constexpr double kRegularisationRelative = 1e-9;
// ... plus what the rounding of the difference stiffness can hide, this share of the size of the
// unknown's terms per unit of its difference step (so an unknown that nothing holds, a free swivel,
// still has a stiffness above its noise) ...
constexpr double kRegularisationRounding = 1e-13;
// ... plus this much [kN/m, kN·m/rad], so the system is never singular.
constexpr double kRegularisationFloor = 1e-12;

// From an unstable balance the solver moves along the direction it falls over, by this much of its
// largest turn [deg] or shift [m], and solves on; after this many such escapes it gives up. Each
// escape of a solve moves twice as far as the one before, up to kEscapeDoublings times: where the
// loads are no exact gradient of the energy (a slack grommet's weight shared by its spans'
// lengths), the energy's descent may lead back from a short move to the same balance.
constexpr double kEscapeTurn = 5.0;
constexpr double kEscapeShift = 0.05;
constexpr int kMaxEscapes = 5;
constexpr int kEscapeDoublings = 4;
// Levenberg–Marquardt: the dampings tried in turn, each a share of the stiffness's diagonal added
// to it, until a step makes progress; the step turns from Newton's towards the loads.
constexpr double kDampings[] = {0.0, 1e-3, 1e-1, 1e1, 1e3};
// The Newton step is first judged over this many halvings only. Where they fail and the stiffness
// is not positive (a shackle whose sling is slack, upright on its pin, gives Newton's step a
// direction towards the unstable balance, which the line search then only shortens), the Newton
// step with the negative directions of the stiffness turned positive (downhill there) is judged
// next; then the rest of the halvings.
constexpr int kShortLineSearch = 3;
// A step beyond the step limits is made again with the least damping max(damping, kMinDamping) ·
// kDampingGrowth^k, k in 0 … kMaxDampingPower, that keeps it within them (found by bisection on k);
// a larger damping gives a shorter step.
constexpr double kMinDamping = 1e-12;
constexpr double kDampingGrowth = 4.0;
constexpr int kMaxDampingPower = 36;
// From this damping on, where the diagonal can outweigh the rest of the stiffness's rows, a bound
// is asked first whether a step keeps within the limits (internal::LimitsBound); the step is
// factorised only where it leaves that open.
constexpr double kBoundedDamping = 1.0;
// A step that tightens slack cables is made again with their stiffness, at most this many times,
// so that it lands where they carry.
constexpr int kTighteningRounds = 4;

// Line search: a step is tried this often at most, halved each time (down to about 2e-9 of
// itself) ...
constexpr int kLineSearchHalvings = 30;
constexpr double kLineSearchFactor = 0.5;
// ... and each trial gets this many Newton corrections within the stiff directions, which pull back
// what a straight step stretched to second order.
constexpr int kStiffCorrections = 4;
// Where the loads have a potential, a step makes progress when the energy drops by this share of
// what the slope promises (Armijo's rule) ...
constexpr double kSufficientDecrease = 1e-4;
// ... or, close to a balance where the energy is lost in its rounding (this share of its size),
// when the squared unbalance drops to this share (the unbalance halves).
constexpr double kEnergyRounding = 1e-12;
constexpr double kUnbalanceDrop = 0.25;

// After a full, undamped Newton step of the straight attempt, at most this many Newton steps on the
// same stiffness for the forces where it landed (see `correct_swing`), kLargeSwingCorrections where
// the energy stands in for a potential the loads lack (see `energy_stands_in`); none in the
// iteration that takes the stiffness handed over from another balance (a load case's first), which
// holds the cables that carry there: where the load case leaves only a few of them carrying, a
// correction on it pulls along directions the iterate holds otherwise, and can turn a body far
// about a direction its step barely turned it (the measurements: docs/solver.md, "What the
// iteration's rules rest on"). ...
constexpr int kSwingCorrections = 2;
constexpr int kLargeSwingCorrections = 8;
// ... kept by the energy they free while the step left more than this share of the unbalance, by
// the unbalance once Newton's method converges.
constexpr double kSwingNear = 0.03;

// On a rig of this many unknowns or more (rows of 32 shackles on their padeyes and up) the straight
// attempt judges its steps and swing corrections by the energy also where the loads lack a
// potential only as spans leave the planes of circles, and keeps up to kLargeSwingCorrections
// swing corrections there: each costs an evaluation and a solve on the step's factorisation, where
// an iteration costs a stiffness of hundreds of difference columns. Smaller rigs gain nothing by
// it, nor do chains, whose loads have a potential, by more corrections (docs/solver.md, "What the
// iteration's rules rest on").
constexpr int kLargeRig = 64;

// Where the loads lack a potential (friction that a factor sets), a step is taken where the loads
// do work along it, also where it leaves the iterate further out of balance than it was: a step
// on the stiffness of a few slings that carry can turn a body far along a direction that holds
// little, and the next steps then wander (a body on grommets with friction, its slings going slack
// and taut in turn, can run out of iterations far from its balance). In the straight
// attempt on such loads, a step that leaves a larger unbalance than the iterate had halves the step
// limits for the steps after it, down to this share of the options' ...
constexpr double kLeastStepLimits = 0.2;
// ... and one that leaves less than this share of it doubles them again, up to the options'. Rigs
// whose loads have a potential, judged by the energy, keep their limits.
constexpr double kStepLimitsRegain = 0.1;

// Where Newton's method converges only linearly, some direction is softer than the difference
// stiffness resolves: the regularisation above its rounding and the noise of its columns outweigh
// its own stiffness (a module on slings through one hook pin, nearly indifferent to its turn about
// the hook, whose stiffness there falls to next to nothing at the balance). Each full Newton step
// then leaves a steady share of the unbalance. After this many plain full Newton steps in a row
// (no damping, no corrections) that each left between kLinearDropLow and 1 of the largest
// unbalance, none less than kLinearSteady of what the step before it left (where the shares fall,
// Newton's method is about to converge fast; it leaves at most a quarter even at a double root) ...
constexpr int kLinearSteps = 3;
constexpr double kLinearDropLow = 0.3;
constexpr double kLinearSteady = 0.8;
// ... the next step is Newton's on the stiffness corrected along the last step (a secant, rank-one
// update): along that step it meets the change of the forces the step caused, measured over the
// step's own length, far above the difference step; across it, it is unchanged. It is judged by the
// line search over its first kShortLineSearch halvings, and followed by more such steps while they
// make progress; otherwise the Newton candidates follow as before. Not in the stages of softened
// cables, which stop at a rough balance anyway: there it only moved their ends.

// A balance reached by a plain full Newton step on the stiffness of the iterate before it (its
// swing corrections aside) that left at most this share of the largest unbalance, with every cable
// that carries at the balance carrying there, is judged stable by that stiffness: the step shows
// the stiffness changed over it by about twice that share of its scale, against the 1e-3 of it
// by which a balance counts as unstable. Where that stiffness does not find the balance stable, the
// balance's own is worked out and judges, as at every other balance. It spares most solves the
// stiffness they worked out only to judge their balance.
constexpr double kStableDrop = 1e-4;

// The globally convergent method (`globally`). The descent of the energy takes its steps within a
// region of trust, a share of the step limits, halved after a step shorter than its candidate down
// to this share ...
constexpr double kLeastRegion = 1e-6;
// ... and Powell's dogleg on the unbalance within one, quartered after a step its model foresaw
// badly (less than kPoorStep of the drop it promised) and doubled after one it foresaw well (more
// than kGoodStep of it) that reached beyond half the region; a step is taken where it gives more
// than kTakenStep of the promised drop. Where the region falls below kLeastDogleg of the step
// limits the unbalance is least there.
constexpr double kPoorStep = 0.25;
constexpr double kGoodStep = 0.75;
constexpr double kTakenStep = 1e-4;
constexpr double kLeastDogleg = 1e-12;

// Iterations of the first, straight attempt, and of each stage of softened cables.
constexpr int kDirectIterations = 15;
constexpr int kStageIterations = 50;
// An attempt goes on past its iterations (within the budget) while its largest unbalance drops to
// this share or less per iteration: Newton's method has found its balance and settles in a few
// more, where a new start would take many.
constexpr double kSettlingDrop = 0.1;
// The softened cables carry the loads with about a tenth of strain: their EA is capped at this
// many times the size of the loads, and the cap grows by kStiffening per stage up to their own.
constexpr double kSoftenedStiffness = 10.0;
constexpr double kStiffening = 10.0;
// A stage stops at this share of the size of the loads (the asked tolerance where that is larger):
// the next stage starts from a rough balance.
constexpr double kStageTolerance = 1e-4;
// A finished solve, and in_equilibrium, judge a balance by the asked tolerance on a rig whose loads
// are up to this much [kN], and by a tolerance that grows with the loads (and, for moments, with
// the rig's size) on a heavier one: the rounding of a heavy rig's terms, and of its difference
// stiffness, can keep the iteration from the asked tolerance.
constexpr double kRigLoads = 40.0;

// ---------------------------------------------------------------------------------------------------
// Unbalance

// The tolerance of one generalized force: the asked tolerance, or the rounding of its terms where
// those are so large that the asked tolerance cannot be met.
double dof_tolerance(double tol, double qscale) {
  return std::max(tol, kTermRounding * qscale);
}

// Forces, or sizes of their terms, that overflowed or are not numbers: no tolerance can judge them
// (a tolerance scaled by an infinite size would accept anything), so no balance is found there.
bool beyond_range(const Config& c) {
  return !c.Q.allFinite() || !c.Qscale.allFinite();
}

constexpr const char* kBeyondRangeMessage =
    "Statics did not converge: forces beyond the range that can be computed";

int worst_dof(const Config& c, double tol, double* ratio = nullptr) {
  int worst = -1;
  double r = 0.0;
  for (int j = 0; j < c.Q.size(); ++j) {
    const double v = std::abs(c.Q[j]) / dof_tolerance(tol, c.Qscale[j]);
    if (worst < 0 || v > r) {
      worst = j;
      r = v;
    }
  }
  if (ratio) *ratio = r;
  return worst;
}

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

std::string unbalance_text(const System& sys, const Config& c, int j) {
  return number_text(std::abs(c.Q[j])) + (sys.dofs[j].angular ? " kN·m" : " kN") + " at " +
         sys.dofs[j].name;
}

// ---------------------------------------------------------------------------------------------------
// Stiffness

// The stiffness: column j is minus the change of the generalized forces per unit of unknown j, in
// the rows of the unknowns whose forces it changes. The six columns of a body free in all six are
// worked out in closed form from its cables (System::body_columns); every other column by forward
// differences, where only the cables that unknown j moves are worked out anew. `h` holds every
// unknown's difference step: the regularisation reads it, and a body's columns take the cables
// they work out by differences with it.
void jacobian(const System& sys, SolveState& s, const Config& base, Stiffness& K, VectorXd& h,
              ColumnWork& scratch, const System::Law* law = nullptr) {
  ++internal::work_count.stiffnesses;
  const int n = sys.n();
  h.resize(n);
  for (int j = 0; j < n; ++j) h[j] = sys.step_size(s, j);
  sys.begin_columns(base, scratch);
  std::vector<double> column;
  double* values = K.K.valuePtr();
  for (int j = 0; j < n; ++j) {
    const std::vector<int>& slots = K.couplings->slots(j);
    if (sys.dofs[j].slot == 0 && sys.rigid_first[sys.dofs[j].frame] == j) {
      const size_t rows = slots.size();
      column.resize(6 * rows);
      double* out[6];
      for (int k = 0; k < 6; ++k) out[k] = column.data() + k * rows;
      sys.body_columns(s, j, h.data() + j, base, scratch, law, out);
      for (int k = 0; k < 6; ++k) {
        const std::vector<int>& at = K.couplings->slots(j + k);
        for (size_t a = 0; a < rows; ++a) values[at[a]] = out[k][a];
      }
      j += 5;
      continue;
    }
    column.resize(slots.size());
    const double v = sys.get(s, j);
    sys.set(s, j, v + h[j]);
    sys.column(s, j, h[j], base, scratch, law, column.data());
    sys.set(s, j, v);
    for (size_t a = 0; a < slots.size(); ++a) values[slots[a]] = column[a];
  }
}

// Whether a cable held at pins carries between some of them and hangs slack between others (a held
// grommet whose rope hangs slack between two of its pins).
bool partly_slack(const SolveCable& cable, const internal::CableWork& w) {
  if (!(w.tension.max_tension > 0.0)) return false;
  if (std::none_of(cable.friction.begin(), cable.friction.end(),
                   [](const SolveFriction& f) { return f.type == FrictionType::Pinned; }))
    return false;
  return std::any_of(w.tension.span_tensions.begin(), w.tension.span_tensions.end(),
                     [](double t) { return !(t > 0.0); });
}

// The stiffness at state `s` whose evaluation is `c`, in `K`, and the generalized forces the Newton
// step balances. Cables that carry keep their elastic law into compression: a difference step
// across the length where a cable tightens would otherwise lose half its stiffness. Not a cable
// held at pins that carries between some of them only: its law would run on into compression
// between the others too, where its rope hangs slack, and every column would take the push of its
// whole slack (a held grommet's columns came out 1e11 times too stiff, and Newton's steps stood
// still). A slack cable marked in `compress` (one that a step will tighten) adds its elastic
// stiffness as if it were just taut, and the compression it would carry at `s` to the forces, so
// that the step lands where it carries; without the geometric stiffness of that compression,
// which it never carries. `scratch` and `base` are workspace.
VectorXd stiffness(const System& sys, SolveState& s, const Config& c, std::vector<char>& compress,
                   Stiffness& K, VectorXd& h, ColumnWork& scratch, Config& base) {
  const size_t nc = compress.size();
  System::Law law{compress, std::vector<double>(nc, std::nan(""))};
  bool slack_marked = false;
  for (size_t i = 0; i < nc; ++i) {
    const bool taut = c.cables[i].tension.max_tension > 0.0;
    if (compress[i] && !taut) {
      slack_marked = true;
      law.length[i] = c.cables[i].geometry.path_length;
    }
    compress[i] = compress[i] || taut;
    law.compress[i] = compress[i] && !partly_slack(sys.m.cables[i], c.cables[i]);
  }
  if (!slack_marked) {
    jacobian(sys, s, c, K, h, scratch, &law);
    return c.Q;
  }
  sys.evaluate(s, base, &law);
  jacobian(sys, s, base, K, h, scratch, &law);
  const System::Law pre{law.compress, std::vector<double>(nc, std::nan(""))};
  sys.evaluate(s, base, &pre);
  return base.Q;
}

// A small regularisation: relative on stiff unknowns, and above the rounding of the stiffness where
// an unknown has none (a free swivel that nothing turns), so the system is never singular.
VectorXd regularisation(const Stiffness& K, const Config& c, const VectorXd& h) {
  VectorXd reg(K.size());
  for (int j = 0; j < K.size(); ++j)
    reg[j] = kRegularisationRelative * std::abs(K.diagonal(j)) +
             kRegularisationRounding * c.Qscale[j] / h[j] + kRegularisationFloor;
  return reg;
}

// ---------------------------------------------------------------------------------------------------
// Steps

// The step limit of unknown j: a turn's in radians, a shift's in metres.
double limit_of(const System& sys, int j, const SolveOptions& o) {
  const internal::Dof& dof = sys.dofs[j];
  return dof.angular ? o.max_rotation_step * kDeg : o.max_translation_step * dof.links;
}

// Scales a step so that no unknown moves more than the options allow: a shift by the translation
// step per cable between it and what does not move (the bottom body of a chain travels the stretch
// of every sling above it), a turn by the rotation step.
double step_limit(const System& sys, const VectorXd& dq, const SolveOptions& o) {
  double scale = 1.0;
  for (int j = 0; j < dq.size(); ++j) {
    const double lim = limit_of(sys, j, o);
    if (std::abs(dq[j]) > lim) scale = std::min(scale, lim / std::abs(dq[j]));
  }
  return scale;
}

// Each unknown's step limit.
VectorXd step_limits(const System& sys, const SolveOptions& o) {
  VectorXd lim(sys.n());
  for (int j = 0; j < sys.n(); ++j) lim[j] = limit_of(sys, j, o);
  return lim;
}

// The work the loads do along a step from `from` to `to` (trapezoidal rule).
double work_along(const Config& from, const Config& to, const VectorXd& step) {
  return 0.5 * (from.Q + to.Q).dot(step);
}

// A candidate step and the stiffness it came from (for the corrections of the line search), which
// the iteration keeps while the candidate is judged.
struct Candidate {
  VectorXd dq;
  const Stiffness* K;
  // The halvings of the line search it is judged over.
  int first_halving = 0;
  int end_halving = kLineSearchHalvings;
  // Before these halvings, where the stiffness is not positive, the step with its negative
  // directions turned positive is judged.
  bool turned_first = false;
  // Whether the step had to be damped to keep within the step limits.
  bool limited = false;
};

// What an iteration is for: Newton's method, as a solve starts (and its restart's stages), or the
// descent of the energy within a region of trust that goes on where Newton's method does not settle
// (see `globally`): every step it takes lowers the energy, also where spans leave the planes of
// circles, beyond its rounding, and the region (a share of the step limits) shrinks after a step
// shorter than its candidate and grows again after a full one.
enum class Mode { kNewton, kDescent };

// What a damped step that would leave the step limits becomes.
enum class Beyond {
  kDamped,   // damped further, until it keeps within them
  kRefused,  // no step (empty)
};

// The move from an unstable balance along `v`, the direction in which it falls over: its largest
// turn kEscapeTurn or shift kEscapeShift, doubled for each of the solve's `before` escapes up to
// kEscapeDoublings times.
VectorXd escape_move(const System& sys, const VectorXd& v, int before) {
  const double far = std::ldexp(1.0, std::clamp(before, 0, kEscapeDoublings));
  double big = 0.0;
  for (int j = 0; j < sys.n(); ++j)
    big = std::max(big, std::abs(v[j]) / (sys.dofs[j].angular ? kEscapeTurn * kDeg : kEscapeShift));
  return v / (big / far);  // (far a power of two: the first move as ever, to the bit)
}

// ---------------------------------------------------------------------------------------------------
// The iteration

// Newton iterations on one model from a working state. Each iteration: the stop test, the
// stiffness, the check of a balance for stability (or the escape from an unstable one), then the
// candidate steps in turn, each judged by a line search, until one makes progress.
class NewtonIteration {
 public:
  NewtonIteration(const SolveModel& m, SolveState& work, double tol, const SolveOptions& options,
                  const SolveControl& control, const StartingStiffness::Block* handed, bool stage,
                  Mode mode = Mode::kNewton)
      : m_(m),
        sys_(m, work),
        work_(work),
        tol_(tol),
        given_(options),
        options_(options),
        control_(control),
        handed_(handed),
        stage_(stage),
        descent_(mode == Mode::kDescent) {
    sys_.evaluate(work_, c_);
  }
  ~NewtonIteration() {
    internal::keep_spare(std::move(c_));
    internal::keep_spare(std::move(trial_));
    internal::keep_spare(std::move(corrected_));
    internal::keep_spare(std::move(base_));
    internal::keep_spare(std::move(scratch_));
  }
  NewtonIteration(const NewtonIteration&) = delete;
  NewtonIteration& operator=(const NewtonIteration&) = delete;

  // Whether the first iteration took the handed stiffness in place of its own.
  bool took_handed() const { return took_handed_; }
  // Whether the iteration ended where no candidate step made progress.
  bool stalled() const { return stalled_; }
  // Escapes from unstable balances: those of the solve before this iteration (which set how far
  // the descent's next one moves), and this iteration's own.
  void escaped_before(int escapes) { escaped_before_ = escapes; }
  int escapes() const { return escapes_; }

  // Iterations numbered from `first` up to `last`; `work` is left at the last iterate whatever the
  // outcome.
  SolveOutcome run(int first, int last) {
    straight_ = first == 0 || descent_;
    for (int it = first;; ++it) {
      out_.iterations = it;
      trial_current_ = false;
      double ratio = 0.0;
      const int w = worst_dof(c_, tol_, &ratio);
      const bool settling = ratio <= kSettlingDrop * previous_ratio_;
      const bool balanced = ratio <= 1.0;
      previous_ratio_ = ratio;
      if (std::optional<SolveOutcome> stop = stop_test(it, last, w, settling, balanced))
        return *stop;

      // The stiffness where the iterate stands; out of balance at the start of the straight
      // attempt, the one the caller handed over, when it is of these unknowns. At a balance that
      // the last step reached on the stiffness of the iterate before (see kStableDrop), that one
      // first: where it finds the balance stable, the solve ends without a stiffness of its own.
      const bool judged_by_last = balanced && last_step_drop_ <= kStableDrop;
      last_step_drop_ = std::numeric_limits<double>::infinity();
      if (judged_by_last) {
        reg_ = regularisation(K_, c_, h_);
        if (!internal::unstable_direction(K_, reg_))
          return finish(SolveStatus::Converged, "Solved statics");
      }
      compress_.assign(m_.cables.size(), 0);
      own_ = !(it == 0 && !balanced && handed_stiffness_fits());
      if (!own_) {
        took_handed_ = true;
        for (size_t i = 0; i < compress_.size(); ++i)
          compress_[i] = c_.cables[i].tension.max_tension > 0.0;
        K_.K = handed_->K;
        h_ = handed_->h;
        rhs_ = c_.Q;
      } else {
        rhs_ = stiffness(sys_, work_, c_, compress_, K_, h_, scratch_, base_);
      }
      reg_ = regularisation(K_, c_, h_);
      start_ = work_;

      if (balanced) {
        if (std::optional<SolveOutcome> end = at_balance(w, it < last)) return *end;
        continue;
      }
      escaping_ = escaping_ && !internal::stiffness_positive(K_, reg_);

      served_ = false;
      if (!step()) {
        work_ = start_;
        stalled_ = true;
        return finish(
            SolveStatus::NotConverged,
            "Statics made no further progress: largest unbalance " + unbalance_text(sys_, c_, w));
      }
      double after = 0.0;
      worst_dof(trial_, tol_, &after);
      if (descent_)
        resize_region();
      else if (straight_ && !sys_.conservative)
        scale_step_limits(ratio, after);
      if (served_ && own_ && serves_at(trial_)) last_step_drop_ = after / ratio;
      std::swap(c_, trial_);
    }
  }

 private:
  // Whether the stiffness of the iterate still holds at `t` as far as its cables go: every cable
  // that carries at `t` carried where it was worked out (it holds no stiffness of the others).
  bool serves_at(const Config& t) const {
    for (size_t i = 0; i < compress_.size(); ++i)
      if (!compress_[i] && t.cables[i].tension.max_tension > 0.0) return false;
    return true;
  }

  // After a step that took the largest unbalance (as a share of its tolerance) from `before` to
  // `after`: the step limits halved where it rose, doubled where it fell below kStepLimitsRegain of
  // it, within kLeastStepLimits and 1 of the options'.
  void scale_step_limits(double before, double after) {
    if (after > before)
      limits_share_ = std::max(kLeastStepLimits, 0.5 * limits_share_);
    else if (after < kStepLimitsRegain * before)
      limits_share_ = std::min(1.0, 2.0 * limits_share_);
    options_.max_rotation_step = limits_share_ * given_.max_rotation_step;
    options_.max_translation_step = limits_share_ * given_.max_translation_step;
  }

  // The descent's region of trust after a step: halved where the step taken was shorter than its
  // candidate (the line search or the corrections cut it), doubled after a full one, within
  // kLeastRegion and 1 of the step limits the options give.
  void resize_region() {
    limits_share_ = full_step_ ? std::min(1.0, 2.0 * limits_share_)
                               : std::max(kLeastRegion, 0.5 * limits_share_);
    options_.max_rotation_step = limits_share_ * given_.max_rotation_step;
    options_.max_translation_step = limits_share_ * given_.max_translation_step;
  }

  // Whether the handed stiffness is of these unknowns, by name and order, on their couplings.
  bool handed_stiffness_fits() const {
    if (!handed_ || handed_->unknowns.size() != sys_.dofs.size()) return false;
    for (size_t j = 0; j < sys_.dofs.size(); ++j)
      if (handed_->unknowns[j] != sys_.dofs[j].name) return false;
    const SparseMatrix& a = handed_->K;
    const SparseMatrix& b = couplings_->pattern();
    return a.isCompressed() && a.rows() == b.rows() && a.cols() == b.cols() &&
           a.nonZeros() == b.nonZeros() &&
           std::equal(a.outerIndexPtr(), a.outerIndexPtr() + a.cols() + 1, b.outerIndexPtr()) &&
           std::equal(a.innerIndexPtr(), a.innerIndexPtr() + a.nonZeros(), b.innerIndexPtr());
  }

  SolveOutcome finish(SolveStatus status, std::string message) {
    out_.status = status;
    const int w = worst_dof(c_, tol_);
    out_.max_unbalance = w >= 0 ? std::abs(c_.Q[w]) : 0.0;
    out_.worst_dof = w >= 0 ? sys_.dofs[w].name : "";
    out_.message = std::move(message);
    return out_;
  }

  // Stop test: asked to stop, nothing to solve, forces beyond what can be computed, or out of
  // iterations (those of the attempt, unless it is `settling`, and those of the budget) while out
  // of balance; otherwise the progress text. An iterate `balanced` within the tolerance is judged
  // by its stability, also at the last iteration: a balance is never refused for the count.
  std::optional<SolveOutcome> stop_test(int it, int last, int w, bool settling, bool balanced) {
    if (control_.do_terminate && control_.do_terminate())
      return finish(SolveStatus::Stopped, "Solving statics was stopped");
    if (sys_.n() == 0) return finish(SolveStatus::Converged, "Solved statics");
    if (beyond_range(c_)) return finish(SolveStatus::NotConverged, kBeyondRangeMessage);
    if (!balanced && it >= last && !(settling && it < options_.max_iterations))
      return finish(SolveStatus::NotConverged, "Statics did not converge in " + std::to_string(it) +
                                                   " iterations: largest unbalance " +
                                                   unbalance_text(sys_, c_, w));
    if (control_.feedback)
      control_.feedback("Solving statics: iteration " + std::to_string(it) +
                        ", largest unbalance " + unbalance_text(sys_, c_, w));
    return std::nullopt;
  }

  // At a balance, make sure it is a stable one: converged, or, from an unstable one (a body
  // balanced on top of its support), a move along the direction in which it falls over to solve
  // on from (none returned), or the end after too many such escapes or when no iteration is left
  // (`may_escape` false) to solve on from there.
  std::optional<SolveOutcome> at_balance(int w, bool may_escape) {
    std::optional<VectorXd> v = internal::unstable_direction(K_, reg_);
    if (!v) return finish(SolveStatus::Converged, "Solved statics");
    if (!may_escape || ++escapes_ > kMaxEscapes)
      return finish(SolveStatus::NotConverged,
                    "Statics found only an unstable equilibrium, at " + sys_.dofs[w].name);
    // (Newton's own escapes each move alike, as they always did.)
    sys_.retract(start_, escape_move(sys_, *v, descent_ ? escaped_before_ + escapes_ - 1 : 0),
                 work_);
    sys_.evaluate(work_, c_);
    escaping_ = true;
    return std::nullopt;
  }

  // Step: the candidate steps of each damping in turn, each judged by the line search, until one
  // makes progress (the iterate then stands in `work` and `trial`).
  bool step() {
    if (secant_step()) return true;
    for (double damping : kDampings)
      for (const Candidate& candidate : candidates(damping)) {
        if (candidate.turned_first && !internal::stiffness_positive(K_, reg_)) {
          internal::turn_positive(K_, reg_, Kturned_);
          if (line_search({damped_step(Kturned_, rhs_, 0.0, &turned_factorisation_), &Kturned_})) {
            linear_steps_ = 0;
            return true;
          }
        }
        if (line_search(candidate)) {
          const bool plain =
              damping == 0.0 && full_step_ && !corrected_step_ && candidate.K == &K_ && !escaping_;
          served_ = plain;
          // (not in an iteration on the stiffness handed over: see kSwingCorrections)
          const bool swung = damping == 0.0 && full_step_ && own_ &&
                             correct_swing(*candidate.K, candidate.limited);
          note_step(plain && !swung, candidate.dq);
          return true;
        }
      }
    return false;
  }

  // Counts the plain full Newton steps in a row that each left a steady share of the largest
  // unbalance (see kLinearSteps), and keeps the last one, `dq` from the iterate to `trial`, with
  // the change of the forces over it.
  void note_step(bool plain, const VectorXd& dq) {
    double before = 0.0, after = 0.0;
    worst_dof(c_, tol_, &before);
    worst_dof(trial_, tol_, &after);
    const double drop = after / before;
    if (!plain || !(drop >= kLinearDropLow && drop < 1.0))
      linear_steps_ = 0;
    else if (linear_steps_ > 0 && drop < kLinearSteady * last_drop_)
      linear_steps_ = 1;  // falling: a new run from this step
    else
      ++linear_steps_;
    last_drop_ = drop;
    if (linear_steps_ > 0) {
      secant_s_ = dq;
      secant_y_ = c_.Q - trial_.Q;
    }
  }

  // After kLinearSteps such steps: the Newton step on the regularised stiffness A corrected along
  // the last step s so that it meets the change y of the forces over it, A' = A + (y − A s) sᵀ /
  // (sᵀ s), by the Sherman–Morrison formula on A's factorisation: x = A⁻¹r − (A⁻¹y − s) (sᵀA⁻¹r) /
  // (sᵀA⁻¹y). Only where the loads hold the iterate along s (sᵀy and sᵀA⁻¹y positive) and the step
  // keeps within the step limits. Where it makes progress the iterate stands in `work` and `trial`
  // and the next step is corrected along this one; otherwise the count starts again.
  bool secant_step() {
    if (linear_steps_ < kLinearSteps || escaping_ || stage_) return false;
    linear_steps_ = 0;
    const VectorXd x = factorisation_.solve(K_, reg_, rhs_);
    const VectorXd z = factorisation_.solve(K_, reg_, secant_y_);
    const double sz = secant_s_.dot(z);
    if (!(secant_s_.dot(secant_y_) > 0.0 && sz > 0.0)) return false;
    const VectorXd dq = x - (z - secant_s_) * (secant_s_.dot(x) / sz);
    if (!dq.allFinite() || step_limit(sys_, dq, options_) < 1.0) return false;
    if (!line_search({dq, &K_, 0, kShortLineSearch})) return false;
    linear_steps_ = kLinearSteps;
    secant_s_ = taken_;
    secant_y_ = c_.Q - trial_.Q;
    return true;
  }

  // The candidates of one damping. Moving away from an unstable balance, the undamped candidate
  // goes downhill. Otherwise the Newton step on the regularised stiffness; should it tighten slack
  // cables, it is first made again with their stiffness (as if just taut) and the compression they
  // would carry now, so that it lands where they carry. Without damping the Newton step's line
  // search is split (kShortLineSearch), so that a step downhill can come between.
  std::vector<Candidate> candidates(double damping) {
    std::vector<Candidate> out;
    if (escaping_ && damping == 0.0) {
      out.push_back({internal::downhill_step(K_, reg_, c_.Q), &K_});
      out.back().dq *= step_limit(sys_, out.back().dq, options_);
      return out;
    }
    // The forces the Newton step balances are the iterate's own (no slack cable is marked at
    // first), so this first step is also the plain Newton candidate: it is factorised once.
    bool plain_limited = false, limited = false;
    const VectorXd plain = damped_step(K_, rhs_, damping, nullptr, Beyond::kDamped, &plain_limited);
    VectorXd dq = plain;
    std::vector<char> marked = compress_;
    bool tightened = false;
    for (int round = 0; round < kTighteningRounds; ++round) {
      sys_.retract(start_, dq, work_);
      sys_.evaluate(work_, trial_);
      evaluated_step_ = dq;
      trial_current_ = true;
      bool more = false;
      for (size_t i = 0; i < m_.cables.size(); ++i)
        if (!marked[i] && trial_.cables[i].tension.max_tension > 0.0) marked[i] = more = true;
      if (!more) break;
      VectorXd ht;
      work_ = start_;
      trial_current_ = false;
      const VectorXd rt = stiffness(sys_, work_, c_, marked, Kt_, ht, scratch_, base_);
      dq = damped_step(Kt_, rt, damping, nullptr, Beyond::kDamped, &limited);
      tightened = true;
    }
    if (tightened) out.push_back({dq, &Kt_, 0, kLineSearchHalvings, false, limited});
    if (damping == 0.0) {
      out.push_back({plain, &K_, 0, kShortLineSearch, false, plain_limited});
      out.push_back({plain, &K_, kShortLineSearch, kLineSearchHalvings, true, plain_limited});
    } else {
      out.push_back({plain, &K_, 0, kLineSearchHalvings, false, plain_limited});
    }
    return out;
  }

  // A Newton step on the stiffness `Kx` for the forces `r`, damped (Levenberg–Marquardt) and kept
  // within the step limits: the damping grows until the step keeps within them, so that a soft
  // direction, such as a body swinging on cables that carry nothing yet, takes a limited step while
  // the stiff ones take their full Newton step. Factorised through `factorisation` where given;
  // `limited`, where given, tells whether the step had to be damped further to keep within them.
  VectorXd damped_step(const Stiffness& Kx, const VectorXd& r, double damping,
                       StepFactorisation* factorisation = nullptr, Beyond beyond = Beyond::kDamped,
                       bool* limited = nullptr) {
    StepFactorisation& f = factorisation ? *factorisation : factorisation_;
    VectorXd D(Kx.size());
    for (int j = 0; j < Kx.size(); ++j) D[j] = std::abs(Kx.diagonal(j)) + reg_[j];
    auto step_with = [&](double mu) {
      VectorXd dq = f.solve(Kx, reg_ + mu * D, r);
      if (!dq.allFinite()) dq = r.cwiseQuotient(reg_ + mu * D);
      return dq;
    };
    auto within = [&](const VectorXd& dq) { return step_limit(sys_, dq, options_) >= 1.0; };
    // The step of the damping asked for, where it keeps within the limits; otherwise the least
    // damping that does, by bisection on its power.
    VectorXd dq = step_with(damping);
    const bool beyond_limits = !within(dq);
    if (limited) *limited = beyond_limits;
    if (beyond_limits && beyond == Beyond::kRefused) return VectorXd();
    if (beyond_limits) {
      const double mu0 = std::max(damping, kMinDamping);
      int lo = -1, hi = kMaxDampingPower;
      VectorXd at_hi;  // the step at `hi`, where it was worked out
      std::optional<internal::LimitsBound> bound;
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        const double mu = mu0 * std::pow(kDampingGrowth, mid);
        // (a damping that outweighs the stiffness's own diagonal may be decided by the bound)
        if (mu >= kBoundedDamping) {
          if (!bound) bound.emplace(Kx, step_limits(sys_, options_));
          if (const std::optional<bool> sure = bound->within(reg_ + mu * D, r)) {
            if (*sure) {
              hi = mid;
              at_hi.resize(0);
            } else {
              lo = mid;
            }
            continue;
          }
        }
        VectorXd at_mid = step_with(mu);
        if (within(at_mid)) {
          hi = mid;
          at_hi = std::move(at_mid);
        } else {
          lo = mid;
        }
      }
      if (at_hi.size() == 0) at_hi = step_with(mu0 * std::pow(kDampingGrowth, hi));
      dq = std::move(at_hi);
    }
    return VectorXd(dq * step_limit(sys_, dq, options_));
  }

  // After a full Newton step that did not land in balance: a straight step that swings a body far
  // on one or two stiff slings stretches them to second order, and the next iteration, taken with
  // the tension of the stretched slings, would fall short of the swing and pull them back. Newton
  // steps on the same stiffness `Kx` for the forces
  // where the step landed pull the stretch back and carry the swing on. Far from balance each is
  // kept where it lowers the energy (the unbalance where the loads have no potential); where the
  // step took the unbalance below kSwingNear of what it was, only where it lowers the unbalance, so
  // that a correction does not wander along a direction the loads do not hold (a body on slings
  // from one hook turning about it). Only in the straight attempt: on the model itself after the
  // restart's stages, with shackles on slack slings, they can lead into a cycle.
  // A correction is second order in the step it corrects: on a rig of kSparseFrom unknowns or more,
  // where that step kept within the step limits undamped (`step_limited` false), a correction that
  // would leave them is not that pull-back but a direction the stiffness barely holds (on a long
  // chain it can turn the bottom body right round; damped into the limits, it raises the energy),
  // and is refused without the search for its damping. Returns whether a correction was kept.
  bool correct_swing(const Stiffness& Kx, bool step_limited) {
    if (escaping_ || !straight_) return false;
    const double before = c_.Q.squaredNorm();
    bool kept = false;
    const int corrections =
        energy_stands_in(c_, trial_) ? kLargeSwingCorrections : kSwingCorrections;
    for (int k = 0; k < corrections; ++k) {
      double ratio = 0.0;
      worst_dof(trial_, tol_, &ratio);
      if (ratio <= 1.0) return kept;
      const bool near = trial_.Q.squaredNorm() <= kSwingNear * kSwingNear * before;
      const Beyond beyond =
          !step_limited && sys_.n() >= internal::kSparseFrom ? Beyond::kRefused : Beyond::kDamped;
      const VectorXd dc = damped_step(Kx, trial_.Q, 0.0, nullptr, beyond);
      if (dc.size() == 0) return kept;
      const SolveState at = work_;
      sys_.retract(at, dc, work_);
      sys_.evaluate(work_, corrected_);
      const bool by_energy = judged_by_energy(trial_, corrected_);
      // The unbalance, unlike the energy, does not see a correction overshoot the cables that
      // carry: on a rig of kSparseFrom unknowns or more whose loads have no potential a correction
      // is refused where it leaves such a cable slack, also where the energy judges it, as that
      // energy is not quite the loads' own. (Smaller rigs take more iterations by it:
      // docs/solver.md, "What the iteration's rules rest on".)
      const bool potential = sys_.conservative && !trial_.leaves_plane && !corrected_.leaves_plane;
      const bool overshoots =
          !potential && sys_.n() >= internal::kSparseFrom && slackens(trial_, corrected_);
      const bool lower = corrected_.Q.allFinite() && !overshoots &&
                         (by_energy && !near ? lower_energy(corrected_, trial_)
                                             : corrected_.Q.squaredNorm() < trial_.Q.squaredNorm());
      if (!lower) {
        work_ = at;
        return kept;
      }
      std::swap(trial_, corrected_);
      kept = true;
    }
    return kept;
  }

  // Whether a cable that carries in `from` carries nothing in `to`. A correction on the stiffness
  // of the cables that carry holds only while they carry: one that leaves such a cable slack has
  // pulled it back past its unstretched length (a body on many slings, each stretched about a
  // millimetre at its balance, can be tipped by one until many of them go slack, and take the
  // rest of its straight attempt to find its tilt again).
  static bool slackens(const Config& from, const Config& to) {
    for (size_t i = 0; i < from.cables.size(); ++i)
      if (from.cables[i].tension.max_tension > 0.0 && !(to.cables[i].tension.max_tension > 0.0))
        return true;
    return false;
  }

  // The energy of `t` below that of `from` beyond its rounding, or, where the two are lost in it,
  // the unbalance halved.
  static bool lower_energy(const Config& t, const Config& from) {
    const double rounding = kEnergyRounding * (std::abs(from.energy) + std::abs(t.energy));
    if (t.energy < from.energy - rounding) return true;
    return t.energy <= from.energy + rounding &&
           t.Q.squaredNorm() <= kUnbalanceDrop * from.Q.squaredNorm();
  }

  // Whether a step from `from` to `to` is judged by the energy although the loads lack a potential:
  // in the straight attempt on a rig of kLargeRig unknowns or more, where they lack one only as
  // spans leave the planes of circles (no friction that a factor sets, no applied moments). The
  // energy there misses only the share of a pull that the rim's arc takes off a span's length
  // (1 − cos of the fleet angle), next to nothing against what a step frees, and it is exact along
  // the path, where the work of the loads summed from the path's ends (trapezoidal rule) is not: a
  // step that turns shackles a few degrees lands with their slings stretched or slack to second
  // order, and the pull at its end counts that stretch as if the whole path had met it: steps
  // taken by that work, and corrections kept by the unbalance, overshoot a body's vertical balance
  // in turn (rows of shackles with slings from their bows to two hooks).
  bool energy_stands_in(const Config& from, const Config& to) const {
    return sys_.conservative && (from.leaves_plane || to.leaves_plane) && straight_ &&
           (sys_.n() >= kLargeRig || descent_);
  }
  bool judged_by_energy(const Config& from, const Config& to) const {
    return (sys_.conservative && !from.leaves_plane && !to.leaves_plane) ||
           energy_stands_in(from, to);
  }

  // Progress, where the loads have a potential: the energy drops by a share of what the slope
  // promises (or, close to a balance where the energy is lost in rounding, the unbalance halves).
  // Where the energy stands in for a potential the loads lack (energy_stands_in): the energy drops
  // so, or the unbalance drops. Otherwise: the loads do work along the path taken, or the unbalance
  // drops.
  // A step that the loads do not favour (no positive slope) promises no drop, so that one that
  // leaves the energy as it was, within its rounding, counts as progress too: a step that stands
  // still. Where a slack sling just reaches at its shackle's other turn, the step made again with
  // its stiffness (as if just taut, able to push) holds the body where it stands, and halved down
  // to nothing it is taken, again and again, to the end of the attempt: Newton's method then does
  // not settle, and the descent goes on (`globally`), which takes a step only where the energy
  // drops beyond its rounding, so that the other candidates are tried (the shackle turns over and
  // its sling carries again).
  bool progress(const Config& t, double W, double slope) const {
    const bool drops = t.energy <= c_.energy - kSufficientDecrease * std::max(slope, 0.0);
    const double rounding = kEnergyRounding * (std::abs(c_.energy) + std::abs(t.energy));
    const bool within_rounding = t.energy <= c_.energy + rounding &&
                                 t.Q.squaredNorm() <= kUnbalanceDrop * c_.Q.squaredNorm();
    if (descent_) return (drops && t.energy < c_.energy - rounding) || within_rounding;
    if (sys_.conservative && !c_.leaves_plane && !t.leaves_plane) return drops || within_rounding;
    if (energy_stands_in(c_, t)) return drops || t.Q.squaredNorm() < c_.Q.squaredNorm();
    return W > 0.0 || t.Q.squaredNorm() < c_.Q.squaredNorm();
  }

  // Line search along a candidate: halving it until it makes progress. A straight step that swings
  // a body on stiff cables stretches them to second order: a few Newton steps within the stiff
  // directions only pull them back before the step is judged (not while escaping, where the step
  // is meant to leave the balance).
  // `full_step_` tells whether the step was taken at its full length.
  bool line_search(const Candidate& candidate) {
    std::optional<StiffProjection> correction;
    double alpha = std::pow(kLineSearchFactor, candidate.first_halving);
    for (int halving = candidate.first_halving; halving < candidate.end_halving;
         ++halving, alpha *= kLineSearchFactor) {
      const VectorXd step = alpha * candidate.dq;
      // (the candidates' own trial of this very step stands evaluated already)
      const bool evaluated =
          trial_current_ && step.size() == evaluated_step_.size() &&
          std::equal(step.data(), step.data() + step.size(), evaluated_step_.data(),
                     [](double a, double b) {
                       return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
                     });
      trial_current_ = false;
      if (!evaluated) {
        sys_.retract(start_, step, work_);
        sys_.evaluate(work_, trial_);
      }
      if (!trial_.Q.allFinite()) continue;
      const double slope = c_.Q.dot(step);
      double W = work_along(c_, trial_, step);
      full_step_ = halving == 0;
      corrected_step_ = false;
      taken_ = step;
      if (progress(trial_, W, slope)) return true;
      if (escaping_) continue;
      SolveState at = work_;
      bool accepted = false;
      for (int corr = 0; corr < kStiffCorrections; ++corr) {
        if (!correction) correction.emplace(*candidate.K, reg_);
        VectorXd dc = correction->solve(trial_.Q);
        if (!dc.allFinite()) break;
        dc *= step_limit(sys_, dc, options_);
        sys_.retract(at, dc, work_);
        sys_.evaluate(work_, corrected_);
        if (!corrected_.Q.allFinite() || corrected_.Q.squaredNorm() >= trial_.Q.squaredNorm())
          break;
        W += work_along(trial_, corrected_, dc);
        taken_ += dc;
        at = work_;
        std::swap(trial_, corrected_);
        accepted = progress(trial_, W, slope);
        if (accepted) break;
      }
      work_ = at;
      if (accepted) {
        corrected_step_ = true;
        return true;
      }
    }
    return false;
  }

  const SolveModel& m_;
  System sys_;
  SolveState& work_;
  const double tol_;
  const SolveOptions& given_;
  // The options the steps are taken with: the given ones, their step limits scaled by
  // `limits_share_` (see kLeastStepLimits).
  SolveOptions options_;
  double limits_share_ = 1.0;
  const SolveControl& control_;
  const StartingStiffness::Block* handed_;  // the caller's first stiffness, if any
  bool took_handed_ = false;                // the first iteration took it
  bool stalled_ = false;                    // no candidate made progress at the end
  const bool stage_;                        // a stage of softened cables (see secant_step)
  const bool descent_;                      // the descent of the energy (Mode::kDescent)
  SolveOutcome out_;

  // (the evaluations' storage from the thread's spares, given back at the end)
  Config c_ = internal::spare_config();  // the iterate's evaluation
  // of a trial step and of its corrections
  Config trial_ = internal::spare_config(), corrected_ = internal::spare_config();
  int escapes_ = 0;         // moves away from an unstable balance so far
  int escaped_before_ = 0;  // those of the solve before this iteration
  // `work` stands at the start moved by this step, and `trial` holds its evaluation.
  VectorXd evaluated_step_;
  bool trial_current_ = false;
  double previous_ratio_ = std::numeric_limits<double>::infinity();  // of the iteration before
  bool escaping_ = false;  // moving away from an unstable balance
  // The step just taken was a plain full Newton step on the iterate's stiffness (its swing
  // corrections aside); that stiffness was the model's own, not the handed one; and the share of
  // the largest unbalance such a step left, where every cable that carries where it landed carried
  // where the stiffness was worked out (infinite where not: see kStableDrop).
  bool served_ = false;
  bool own_ = false;
  double last_step_drop_ = std::numeric_limits<double>::infinity();
  bool straight_ = false;        // the straight attempt, on the model as given
  bool full_step_ = false;       // the step the line search took last was a full one
  bool corrected_step_ = false;  // ... and was accepted after corrections within the stiff ones
  VectorXd taken_;               // the step it took, its corrections included
  // Plain full Newton steps in a row that left a steady share of the unbalance, and the last one
  // with the change of the forces over it (for `secant_step`).
  int linear_steps_ = 0;
  double last_drop_ = 0.0;  // the share of the unbalance the last of them left
  VectorXd secant_s_, secant_y_;
  // Where the stiffness's entries can be nonzero, and the analyses of that pattern.
  const std::shared_ptr<const internal::Couplings> couplings_ =
      internal::couplings_for(sys_.dof_rows);
  // Of the present iterate: its stiffness and difference steps, the regularisation, the forces the
  // Newton step balances, the cables taken in compression, and the state the steps start from.
  Stiffness K_{*couplings_};
  VectorXd h_, reg_, rhs_;
  std::vector<char> compress_;
  SolveState start_;
  // Workspace kept across iterations: the stiffness with tightened cables, the stiffness with its
  // negative directions turned positive, the factorisations of the damped stiffness and of the
  // turned one, and the evaluations of the difference stiffness.
  Stiffness Kt_{*couplings_}, Kturned_{*couplings_};
  StepFactorisation factorisation_{*couplings_};
  StepFactorisation turned_factorisation_{*couplings_};
  ColumnWork scratch_ = internal::spare_column_work();
  Config base_ = internal::spare_config();
};

// ---------------------------------------------------------------------------------------------------
// Powell's dogleg on the unbalance

// Steps that each lower the unbalance ½‖S Q‖² (S: each generalized force over its tolerance),
// within a region of trust: a share of the step limits that no unknown leaves. Each follows the
// dogleg's path from the iterate to Cauchy's point (the least of the model's unbalance along its
// steepest descent) and on to Newton's point, as far as the region reaches. The model: the forces
// less the stiffness times the step; where a step tightens slack cables, their stiffness as if just
// taut joins it at the same iterate, so that the model holds them (their zero stiffness
// regularised), and a step that leaves a cable slack that carried finds a region that its model
// holds in. A step is taken where it gives kTakenStep of the drop its model promised; the region
// shrinks otherwise. Used where the energy can not judge a step (friction that dissipates:
// `globally`), and where the descent of the energy stops short of a balance, the loads being no
// exact gradient of the energy (a rope's weight shared among its spans by their lengths, spans that
// leave the planes of circles). Where it reaches a balance that is not stable, it moves along the
// direction in which that falls over and hands back (`escaped`), for the descent to go on from
// there.
class Dogleg {
 public:
  Dogleg(const SolveModel& m, SolveState& work, double tol, const SolveOptions& options,
         const SolveControl& control)
      : m_(m),
        sys_(m, work),
        work_(work),
        tol_(tol),
        control_(control),
        limits_(step_limits(sys_, options)) {
    sys_.evaluate(work_, c_);
  }
  ~Dogleg() {
    internal::keep_spare(std::move(c_));
    internal::keep_spare(std::move(trial_));
    internal::keep_spare(std::move(base_));
    internal::keep_spare(std::move(scratch_));
  }
  Dogleg(const Dogleg&) = delete;
  Dogleg& operator=(const Dogleg&) = delete;

  // Whether the run ended moving away from a balance that is not stable.
  bool escaped() const { return escaped_; }
  // The escapes of the solve before this run, which set how far its own moves.
  void escaped_before(int escapes) { escaped_before_ = escapes; }

  // Iterations (a stiffness each) numbered from `first` up to `last`; `work` is left at the last
  // iterate whatever the outcome.
  SolveOutcome run(int first, int last) {
    bool fresh = true;
    for (int it = first;;) {
      out_.iterations = it;
      double ratio = 0.0;
      const int w = worst_dof(c_, tol_, &ratio);
      const bool balanced = ratio <= 1.0;
      if (control_.do_terminate && control_.do_terminate())
        return finish(SolveStatus::Stopped, "Solving statics was stopped");
      if (sys_.n() == 0) return finish(SolveStatus::Converged, "Solved statics");
      if (beyond_range(c_)) return finish(SolveStatus::NotConverged, kBeyondRangeMessage);
      if (!balanced && it >= last)
        return finish(SolveStatus::NotConverged,
                      "Statics did not converge in " + std::to_string(it) +
                          " iterations: largest unbalance " + unbalance_text(sys_, c_, w));
      if (fresh) {
        if (control_.feedback)
          control_.feedback("Solving statics: iteration " + std::to_string(it) +
                            ", largest unbalance " + unbalance_text(sys_, c_, w));
        compress_.assign(m_.cables.size(), 0);
        stiffness(sys_, work_, c_, compress_, K_, h_, scratch_, base_);
        reg_ = regularisation(K_, c_, h_);
        marked_ = compress_;
        tightened_ = false;
        fresh = false;
      }
      if (balanced) {
        const std::optional<VectorXd> v = internal::unstable_direction(K_, reg_);
        if (!v) return finish(SolveStatus::Converged, "Solved statics");
        if (it >= last)
          return finish(SolveStatus::NotConverged,
                        "Statics found only an unstable equilibrium, at " + sys_.dofs[w].name);
        escape(*v);
        escaped_ = true;
        return finish(SolveStatus::NotConverged,
                      "Statics found only an unstable equilibrium, at " + sys_.dofs[w].name);
      }
      switch (step()) {
        case Step::kTaken:
          fresh = true;
          ++it;
          break;
        case Step::kRefused:
          break;
        case Step::kLeast:
          return finish(SolveStatus::NotConverged,
                        "Statics stopped at a least unbalance, which is no balance: largest "
                        "unbalance " +
                            unbalance_text(sys_, c_, w));
      }
    }
  }

 private:
  enum class Step { kTaken, kRefused, kLeast };

  SolveOutcome finish(SolveStatus status, std::string message) {
    out_.status = status;
    const int w = worst_dof(c_, tol_);
    out_.max_unbalance = w >= 0 ? std::abs(c_.Q[w]) : 0.0;
    out_.worst_dof = w >= 0 ? sys_.dofs[w].name : "";
    out_.message = std::move(message);
    return out_;
  }

  // From a balance that is not stable, a move along the direction `v` in which it falls over
  // (escape_move).
  void escape(const VectorXd& v) {
    const SolveState at = work_;
    sys_.retract(at, escape_move(sys_, v, escaped_before_), work_);
    sys_.evaluate(work_, c_);
  }

  // The largest move of an unknown in a step, as a share of its step limit.
  double reach(const VectorXd& dq) const { return dq.cwiseAbs().cwiseQuotient(limits_).maxCoeff(); }

  // Half the sum of squares of the generalized forces of `c`, each over its tolerance.
  double unbalance(const Config& c) const {
    double sum = 0.0;
    for (int j = 0; j < sys_.n(); ++j) {
      const double q = c.Q[j] / dof_tolerance(tol_, c_.Qscale[j]);
      sum += q * q;
    }
    return 0.5 * sum;
  }

  // One step along the dogleg's path within the region, judged by the unbalance where it lands.
  Step step() {
    const int n = sys_.n();
    const Stiffness& K = tightened_ ? Kt_ : K_;
    const VectorXd& reg = tightened_ ? regt_ : reg_;
    StepFactorisation& f = tightened_ ? tightened_factorisation_ : factorisation_;
    VectorXd S2(n), D(n);
    for (int j = 0; j < n; ++j) {
      const double t = dof_tolerance(tol_, c_.Qscale[j]);
      S2[j] = 1.0 / (t * t);
      D[j] = std::abs(K.diagonal(j)) + reg[j];
    }
    const auto times_K = [&](const VectorXd& p) -> VectorXd {
      return K.K * p + reg.cwiseProduct(p);
    };
    const auto model = [&](const VectorXd& p) {
      const VectorXd r = c_.Q - times_K(p);
      return 0.5 * r.cwiseProduct(S2).dot(r);
    };
    // Newton's point; Cauchy's along the steepest descent of the model in unknowns scaled by the
    // square root of the stiffness's diagonal
    const VectorXd newton_point = f.solve(K, reg, c_.Q);
    const VectorXd SQ = S2.cwiseProduct(c_.Q);
    const VectorXd descent = (K.K.transpose() * SQ + reg.cwiseProduct(SQ)).cwiseQuotient(D);
    const VectorXd Kd = times_K(descent);
    const double curvature = Kd.cwiseProduct(S2).dot(Kd);
    const VectorXd cauchy_point =
        curvature > 0.0 ? VectorXd(descent * (descent.dot(D.cwiseProduct(descent)) / curvature))
                        : descent;
    VectorXd p;
    if (newton_point.allFinite() && reach(newton_point) <= region_) {
      p = newton_point;
    } else if (!newton_point.allFinite() || reach(cauchy_point) >= region_) {
      p = cauchy_point * (region_ / reach(cauchy_point));
    } else {
      double t = 1.0;  // the share of the way from Cauchy's point to Newton's within the region
      for (int j = 0; j < n; ++j) {
        const double d = newton_point[j] - cauchy_point[j], room = region_ * limits_[j];
        if (d > 0.0) t = std::min(t, (room - cauchy_point[j]) / d);
        if (d < 0.0) t = std::min(t, (-room - cauchy_point[j]) / d);
      }
      p = cauchy_point + std::max(0.0, t) * (newton_point - cauchy_point);
    }
    const double phi = unbalance(c_);
    const double promised = phi - model(p);
    if (!p.allFinite() || !(reach(p) > 0.0) || !(promised > 0.0)) return Step::kLeast;
    const SolveState at = work_;
    sys_.retract(at, p, work_);
    sys_.evaluate(work_, trial_);
    const double rho = trial_.Q.allFinite() ? (phi - unbalance(trial_)) / promised : -1.0;
    if (rho >= kTakenStep) {
      if (rho < kPoorStep)
        region_ = kPoorStep * std::min(region_, reach(p));
      else if (rho > kGoodStep && reach(p) > 0.5 * region_)
        region_ = std::min(1.0, 2.0 * region_);
      std::swap(c_, trial_);
      return Step::kTaken;
    }
    work_ = at;
    // A step that tightened slack cables: the same region again on a model that holds them.
    bool more = false;
    if (trial_.Q.allFinite())
      for (size_t i = 0; i < marked_.size(); ++i)
        if (!marked_[i] && trial_.cables[i].tension.max_tension > 0.0) marked_[i] = more = true;
    if (more) {
      std::vector<char> marked = marked_;
      stiffness(sys_, work_, c_, marked, Kt_, ht_, scratch_, base_);
      regt_ = regularisation(Kt_, c_, ht_);
      tightened_ = true;
      return Step::kRefused;
    }
    region_ = kPoorStep * std::min(region_, reach(p));
    return region_ < kLeastDogleg ? Step::kLeast : Step::kRefused;
  }

  const SolveModel& m_;
  System sys_;
  SolveState& work_;
  const double tol_;
  const SolveControl& control_;
  const VectorXd limits_;  // each unknown's step limit
  SolveOutcome out_;
  double region_ = 1.0;  // a share of the step limits
  bool escaped_ = false;
  int escaped_before_ = 0;
  Config c_ = internal::spare_config();      // the iterate's evaluation
  Config trial_ = internal::spare_config();  // of a trial step
  const std::shared_ptr<const internal::Couplings> couplings_ =
      internal::couplings_for(sys_.dof_rows);
  // The iterate's stiffness, its difference steps and regularisation, the cables it holds; the
  // stiffness with the slack cables that a step tightened as if just taut, and those cables.
  Stiffness K_{*couplings_}, Kt_{*couplings_};
  VectorXd h_, reg_, ht_, regt_;
  std::vector<char> compress_, marked_;
  bool tightened_ = false;
  StepFactorisation factorisation_{*couplings_}, tightened_factorisation_{*couplings_};
  ColumnWork scratch_ = internal::spare_column_work();
  Config base_ = internal::spare_config();
};

// ---------------------------------------------------------------------------------------------------
// The globally convergent method

// Where Newton's method does not settle, the solve goes on from where it stopped (`work`; `out` its
// outcome, which becomes that of the method) by steps each taken only where it lowers a merit and
// within a region of trust that shrinks where a step does not. Where the loads have a potential (no
// friction that dissipates, no applied moments), the merit is the rig's energy, bounded below for
// a hanging rig, a balance its stationary point: the descent (NewtonIteration, Mode::kDescent)
// takes Newton's candidate steps, damped into its region; where it stops short of a balance, as
// the loads are no exact gradient of the energy (a rope's weight shared among its spans, spans that
// leave the planes of circles), or where the loads have none, Powell's dogleg on the unbalance
// goes on (Dogleg). From a balance that is not stable the dogleg moves along the direction in
// which it falls over and the descent goes on from there, at most kMaxEscapes times.
void globally(const SolveModel& m, SolveState& work, SolveOutcome& out, const SolveOptions& options,
              const SolveControl& control, int budget) {
  int moves = 0;  // escapes from unstable balances so far
  for (int escapes = 0; escapes <= kMaxEscapes; ++escapes) {
    if (out.status != SolveStatus::NotConverged || out.message == kBeyondRangeMessage ||
        out.iterations >= budget)
      return;
    NewtonIteration descent(m, work, options.tolerance, options, control, nullptr, false,
                            Mode::kDescent);
    descent.escaped_before(moves);
    out = descent.run(out.iterations, budget);
    moves += descent.escapes();
    if (out.status != SolveStatus::NotConverged || !descent.stalled()) return;
    Dogleg dogleg(m, work, options.tolerance, options, control);
    dogleg.escaped_before(moves);
    out = dogleg.run(out.iterations, budget);
    if (!dogleg.escaped()) return;
    ++moves;
  }
}

// ---------------------------------------------------------------------------------------------------
// Restart with softened cables

// The size of the loads [kN]: weights and applied forces.
double load_scale(const SolveModel& m) {
  double loads = 0.0;
  for (const SolveFrame& f : m.frames) loads += f.mass * std::abs(m.g);
  for (const SolveForce& f : m.forces) loads += f.force.norm();
  for (const SolveCable& c : m.cables) loads += c.mass_per_length * c.length * std::abs(m.g);
  return loads;
}

// The cables softened so that they carry the loads with about a tenth of strain, then stiffened
// tenfold per stage up to their own stiffness: one model per stage, none when nothing needs it.
std::vector<SolveModel> softened_stages(const SolveModel& m) {
  std::vector<SolveModel> stages;
  for (double cap = kSoftenedStiffness * load_scale(m); cap > 0.0; cap *= kStiffening) {
    SolveModel stage = m;
    bool softened = false;
    for (SolveCable& c : stage.cables)
      if (c.EA > cap) {
        c.EA = cap;
        softened = true;
      }
    if (!softened) break;
    stages.push_back(std::move(stage));
  }
  return stages;
}

SolveOutcome newton(const SolveModel& m, SolveState& work, double tol, int first, int last,
                    const SolveOptions& options, const SolveControl& control,
                    const StartingStiffness::Block* handed = nullptr, bool stage = false) {
  return NewtonIteration(m, work, tol, options, control, handed, stage).run(first, last);
}

// Stiff cables that go slack and taut while bodies find their place can keep Newton's method from
// settling. Then start again from `state` with the cables softened, and stiffen them stage by
// stage, each stage from where the one before balanced roughly; the last attempt is on the model
// itself. `out` is the outcome of the straight attempt and becomes that of the last.
SolveOutcome restart_with_softened_cables(const SolveModel& m, const SolveState& state,
                                          SolveState& work, SolveOutcome out,
                                          const SolveOptions& options,
                                          const SolveControl& control) {
  const int budget = options.max_iterations;
  const std::vector<SolveModel> stages = softened_stages(m);
  if (!stages.empty()) work = state;
  const double rough = std::max(options.tolerance, kStageTolerance * load_scale(m));
  for (const SolveModel& stage : stages) {
    const SolveOutcome so = newton(stage, work, rough, out.iterations,
                                   std::min(budget, out.iterations + kStageIterations), options,
                                   control, nullptr, true);
    if (so.status == SolveStatus::Stopped) return so;
    out.iterations = so.iterations;
  }
  return newton(m, work, options.tolerance, out.iterations, budget, options, control);
}

// The tolerance of a finished balance (see kRigLoads): per generalized force, that of a shift
// [kN] and that of a turn [kN·m].
struct RigTolerance {
  double force = 0.0;
  double moment = 0.0;
};

RigTolerance rig_tolerance(const SolveModel& m, const Config& c, double tol) {
  Vector3d low = Vector3d::Constant(std::numeric_limits<double>::infinity()), high = -low;
  for (const Vector3d& p : c.point_pos) low = low.cwiseMin(p), high = high.cwiseMax(p);
  for (const Vector3d& o : c.o) low = low.cwiseMin(o), high = high.cwiseMax(o);
  const double size = (high - low).allFinite() ? (high - low).norm() : 0.0;  // [m]
  const double loads = load_scale(m) / kRigLoads;
  const double force = std::isfinite(loads) ? std::max(tol, tol * loads) : tol;
  const double moment = std::isfinite(loads * size) ? std::max(tol, tol * loads * size) : tol;
  return {force, moment};
}

// Whether every generalized force of `c` is within the rig's tolerance, each also allowed
// `allowed` (none: nothing more).
bool within_rig_tolerance(const System& sys, const Config& c, const RigTolerance& rig,
                          const VectorXd* allowed = nullptr) {
  for (int j = 0; j < sys.n(); ++j) {
    const double tol = sys.dofs[j].angular ? rig.moment : rig.force;
    if (!(std::abs(c.Q[j]) <= dof_tolerance(tol, c.Qscale[j]) + (allowed ? (*allowed)[j] : 0.0)))
      return false;
  }
  return true;
}

// A solve that ended out of balance by the asked tolerance converges where its last iterate,
// `work`, is balanced within the rig's tolerance and stable there (judged as at any balance, with
// the stiffness there); otherwise `out` stands. The iteration itself is not changed: no solve that
// balances by the asked tolerance ends anywhere else.
SolveOutcome judged_for_the_rig(const SolveModel& m, SolveState& work, const SolveOutcome& out,
                                const SolveOptions& options, const SolveControl& control) {
  RigTolerance rig;
  {
    System sys(m, work, System::Use::Evaluate);
    Config c;
    sys.evaluate(work, c);
    if (sys.n() == 0 || beyond_range(c)) return out;
    rig = rig_tolerance(m, c, options.tolerance);
    if (rig.force <= options.tolerance && rig.moment <= options.tolerance) return out;
    if (!within_rig_tolerance(sys, c, rig)) return out;
  }
  const SolveControl quiet{control.do_terminate, {}, nullptr};
  SolveOutcome judged = newton(m, work, std::max(rig.force, rig.moment), out.iterations,
                               out.iterations, options, quiet);
  if (judged.status != SolveStatus::Converged) return out;
  judged.message = "Solved statics within the rig's tolerance";
  return judged;
}

// ---------------------------------------------------------------------------------------------------
// Where a model is worked out

// A rig far from the origin is worked out about a point near it: its world points and the positions
// of its frames that hang from the world are taken from that point, so that every length, lever and
// difference step is as exact as at the origin. (At 178 km the coordinates of a sling's ends give
// its length to 3e-11 m, its tension to 6e-7 kN and a body's moments to more than the tolerance,
// and a difference step of 1e-7 of a coordinate is 1.8 cm there.) Along an axis
// on which the middle of those positions lies more than this [m] from the origin the point is the
// whole metre nearest that middle, which the coordinates near it take exactly from theirs: a rig
// moved by whole metres is worked out alike, to the bit. Nearer, the coordinates are worked out as
// they stand (their rounding, 1e-13 m, is far below what the tolerance can feel).
constexpr double kNearOrigin = 512.0;

// The model and a state of it as worked out: moved to about the origin where they stand far from
// it.
class Local {
 public:
  Local(const SolveModel& m, const SolveState& s) : state(s), model_(&m) {
    const size_t nf = m.frames.size();
    if (s.position.size() != nf) return;  // left to the system to refuse
    Vector3d low = Vector3d::Constant(std::numeric_limits<double>::infinity()), high = -low;
    for (const SolvePoint& p : m.points)
      if (p.frame == kWorld) low = low.cwiseMin(p.position), high = high.cwiseMax(p.position);
    for (size_t f = 0; f < nf; ++f)
      if (m.frames[f].parent == kWorld)
        low = low.cwiseMin(s.position[f]), high = high.cwiseMax(s.position[f]);
    for (int k = 0; k < 3; ++k) {
      const double middle = 0.5 * low[k] + 0.5 * high[k];
      if (std::abs(middle) > kNearOrigin && std::isfinite(middle))
        reference_[k] = std::round(middle);
    }
    if (reference_.isZero()) return;
    moved_ = m;
    for (SolvePoint& p : moved_.points)
      if (p.frame == kWorld) p.position -= reference_;
    for (size_t f = 0; f < nf; ++f)
      if (moved_.frames[f].parent == kWorld) {
        moved_.frames[f].position -= reference_;
        state.position[f] -= reference_;
      }
    model_ = &moved_;
  }
  const SolveModel& model() const { return *model_; }
  // The point taken from the coordinates: 0 along an axis near the origin.
  const Vector3d& reference() const { return reference_; }
  // `state` in the coordinates of the model as given.
  SolveState put_back() const {
    SolveState s = state;
    if (!reference_.isZero())
      for (size_t f = 0; f < s.position.size(); ++f)
        if (model_->frames[f].parent == kWorld) s.position[f] += reference_;
    return s;
  }

  SolveState state;

 private:
  Vector3d reference_ = Vector3d::Zero();
  const SolveModel* model_;
  SolveModel moved_;
};

// What a solve that found no balance left, for a sentence that lists it: its message without the
// leading "Statics ".
std::string what_it_left(const SolveOutcome& out) {
  constexpr std::string_view kStatics = "Statics ";
  const std::string_view text = out.message;
  return std::string(text.starts_with(kStatics) ? text.substr(kStatics.size()) : text);
}

// One solve of `m` from `state` into `work`: the straight attempt (from the `handed` stiffness
// where it is of these unknowns), the restart with softened cables, the judgement by the rig's
// tolerance; where they find no balance, the globally convergent method from where the restart
// stopped, then from where the straight attempt stopped, each with a budget of its own, judged
// alike. Where none finds a balance, the outcome is the globally convergent method's, its
// message telling what was tried and what to check; nothing is tried again for forces beyond the
// range that can be computed, nor for a model without a cable (a body that nothing holds falls).
SolveOutcome solve_once(const SolveModel& m, const SolveState& state, SolveState& work,
                        const SolveOptions& options, const SolveControl& control,
                        const StartingStiffness::Block* handed) {
  const int budget = options.max_iterations;
  work = state;

  // Straight on first, unless asked to start softened.
  SolveOutcome out;
  SolveState straight_end;
  if (options.softened_start) {
    out = restart_with_softened_cables(m, state, work, out, options, control);
  } else {
    bool took_handed = false;
    {
      NewtonIteration straight(m, work, options.tolerance, options, control, handed, false);
      out = straight.run(0, std::min(budget, kDirectIterations));
      took_handed = straight.took_handed();
    }
    if (out.status == SolveStatus::Stopped) return out;
    // A first step on the handed stiffness, a balance's where a load case differs from it, can
    // lead the attempt astray where one on the stiffness of the start would not (slings slack at
    // that balance that carry here, or the other way round): a straight attempt from it that does
    // not settle is forgotten, and the solve goes on as one without it, from the same start with
    // its own budget, so that it is never worse than such a solve.
    if (out.status == SolveStatus::NotConverged && took_handed) {
      work = state;
      out = newton(m, work, options.tolerance, 0, std::min(budget, kDirectIterations), options,
                   control);
      if (out.status == SolveStatus::Stopped) return out;
    }
    if (out.status == SolveStatus::NotConverged && out.iterations < budget) {
      straight_end = work;
      out = restart_with_softened_cables(m, state, work, out, options, control);
    }
  }
  if (out.status == SolveStatus::NotConverged)
    out = judged_for_the_rig(m, work, out, options, control);
  if (out.status != SolveStatus::NotConverged || out.message == kBeyondRangeMessage ||
      m.cables.empty())
    return out;

  // Where Newton's method does not settle: the globally convergent method, with a budget of its
  // own, its iterations numbered on from those of the attempt it goes on from.
  const SolveOutcome restarted = out;
  SolveControl told = control;
  if (control.feedback)
    told.feedback = [&](const std::string& text) {
      control.feedback("Going on globally: " + text);
    };
  // From where the restart stopped (its stages led the bodies about where they hang), then from
  // where the straight attempt stopped.
  const SolveState restart_end = work;
  SolveOutcome global;
  int iterations = restarted.iterations;
  const auto go_on = [&](SolveState at, int first) {
    global = SolveOutcome{};
    global.iterations = first;
    globally(m, at, global, options, told, first + budget);
    if (global.status == SolveStatus::NotConverged)
      global = judged_for_the_rig(m, at, global, options, control);
    iterations += global.iterations - first;
    global.iterations = iterations;
    if (global.status == SolveStatus::NotConverged && global.message != kBeyondRangeMessage)
      return false;
    work = std::move(at);
    return true;
  };
  const bool restart = !straight_end.position.empty() && !softened_stages(m).empty();
  if (go_on(restart_end, restarted.iterations)) return global;
  if (!options.softened_start && !straight_end.position.empty() &&
      go_on(std::move(straight_end), std::min(budget, kDirectIterations)))
    return global;
  global.message += options.softened_start
                        ? ". Tried: Newton's method from the start with the cables softened and "
                          "stiffened in stages, and from where it stopped"
                    : restart
                        ? ". Tried: Newton's method from the start, again from the start with "
                          "the cables softened and stiffened in stages (" +
                              what_it_left(restarted) + "), and from where each stopped"
                        : ". Tried: Newton's method from the start, and from where it stopped";
  global.message +=
      ", steps that each lower the rig's energy, or near a balance its unbalance, within a region "
      "of trust. Check that every body hangs from what can hold it, start the "
      "bodies about where they hang, give a sling that hangs nearly slack a little less length, or "
      "fix a degree of freedom that nothing holds";
  return global;
}

// A model whose unknowns all hang together (or one solved as a whole), worked out about a point
// near it.
SolveOutcome solve_together(const SolveModel& given, SolveState& given_state,
                            const SolveOptions& options, const SolveControl& control,
                            const StartingStiffness::Block* handed) {
  Local local(given, given_state);
  SolveState work;
  const SolveOutcome out = solve_once(local.model(), local.state, work, options, control, handed);
  if (out.status == SolveStatus::Converged) {
    local.state = std::move(work);
    given_state = local.put_back();
  }
  return out;
}

// The part of `state` that a block's frames hold.
SolveState part_of(const SolveState& state, const internal::Block& block) {
  SolveState part;
  for (int f : block.frames) {
    part.position.push_back(state.position[f]);
    part.rotation.push_back(state.rotation[f]);
    part.steps.push_back(state.steps[f]);
  }
  return part;
}

// The stiffness of `m` at `state`, as the first iteration of its solve works it out.
StartingStiffness::Block block_stiffness(const SolveModel& given, const SolveState& state) {
  Local local(given, state);
  const SolveModel& m = local.model();
  SolveState& work = local.state;
  System sys(m, work);
  Config c, base;
  sys.evaluate(work, c);
  std::vector<char> compress(m.cables.size(), 0);
  ColumnWork scratch;
  StartingStiffness::Block out;
  const internal::Couplings couplings(sys.dof_rows);
  Stiffness K(couplings);
  stiffness(sys, work, c, compress, K, out.h, scratch, base);
  out.K = std::move(K.K);
  for (const auto& dof : sys.dofs) out.unknowns.push_back(dof.name);
  return out;
}

// Independent blocks solved one after the other, each from its part of `state`; the state changes
// only when every block converged. The outcome is the first block's that did not converge, or, when
// all did, the most iterations and the largest unbalance among them.
SolveOutcome solve_blocks(std::vector<internal::Block>& blocks, SolveState& state,
                          const SolveOptions& options, const SolveControl& control) {
  const StartingStiffness* handed = control.starting_stiffness.get();
  if (handed && handed->blocks.size() != blocks.size()) handed = nullptr;
  std::vector<SolveState> solved;
  solved.reserve(blocks.size());
  SolveOutcome all;
  all.status = SolveStatus::Converged;
  all.message = "Solved statics";
  for (size_t b = 0; b < blocks.size(); ++b) {
    internal::Block& block = blocks[b];
    SolveState part = part_of(state, block);
    const SolveOutcome out =
        solve_together(block.model, part, options, control, handed ? &handed->blocks[b] : nullptr);
    if (out.status != SolveStatus::Converged) return out;
    all.iterations = std::max(all.iterations, out.iterations);
    if (all.worst_dof.empty() || out.max_unbalance > all.max_unbalance) {
      all.max_unbalance = out.max_unbalance;
      all.worst_dof = out.worst_dof;
    }
    solved.push_back(std::move(part));
    block.model = SolveModel{};  // its memory, no longer needed
  }
  for (size_t b = 0; b < blocks.size(); ++b)
    for (size_t k = 0; k < blocks[b].frames.size(); ++k) {
      const int f = blocks[b].frames[k];
      state.position[f] = solved[b].position[k];
      state.rotation[f] = solved[b].rotation[k];
      state.steps[f] = std::move(solved[b].steps[k]);
    }
  return all;
}

// The independent blocks of `m` (none: solved as a whole). A cycle of parents is refused first, as
// it has none; a state that does not fit the model is left to the solve of the whole to refuse.
std::vector<internal::Block> blocks_of(const SolveModel& m, const SolveState& state) {
  validate(m);
  const size_t nf = m.frames.size();
  if (state.position.size() != nf || state.rotation.size() != nf || state.steps.size() != nf)
    return {};
  return internal::independent_blocks(m);
}

// The memory a solve frees stays with the process for the next one. A solve works in storage of
// tens of kilobytes to some megabytes (chain 256: more than 8 MB), most of it in temporaries of
// the algebra spread over the whole iteration, freed when it ends; glibc gives the top of a heap
// back to the system once 128 kB or more lie free there, and maps blocks from 128 kB on (a
// threshold it raises as such blocks are freed) by mappings of their own, so that every solve
// would take the same memory afresh, page by page, at several times the time (docs/solver.md,
// "Speed"). Set once, at the first solve of the process: blocks below 32 MB come
// from the heaps, and a heap keeps up to 64 MB free at its top (never more than the most the
// process held).
void keep_freed_memory() {
#if defined(__GLIBC__)
  static const bool kept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
  }();
  (void)kept;
#endif
}

// The process's totals of solve_work.
std::atomic<long long> total_solves{0}, total_stiffnesses{0}, total_evaluations{0};

// Books the work of one solve on this thread in the process's totals as it ends.
class BookedWork {
 public:
  BookedWork() : at_start_(internal::work_count) {}
  ~BookedWork() {
    const internal::WorkCount& now = internal::work_count;
    total_solves.fetch_add(1, std::memory_order_relaxed);
    total_stiffnesses.fetch_add(now.stiffnesses - at_start_.stiffnesses, std::memory_order_relaxed);
    total_evaluations.fetch_add(now.evaluations - at_start_.evaluations, std::memory_order_relaxed);
  }
  BookedWork(const BookedWork&) = delete;
  BookedWork& operator=(const BookedWork&) = delete;

 private:
  const internal::WorkCount at_start_;
};

}  // namespace

SolveOutcome solve(const SolveModel& m, SolveState& state, const SolveOptions& options,
                   const SolveControl& control) {
  keep_freed_memory();
  const BookedWork booked;
  std::vector<internal::Block> blocks = blocks_of(m, state);
  if (!blocks.empty()) return solve_blocks(blocks, state, options, control);
  const StartingStiffness* handed = control.starting_stiffness.get();
  return solve_together(m, state, options, control,
                        handed && handed->blocks.size() == 1 ? &handed->blocks[0] : nullptr);
}

SolveWork solve_work() {
  return {total_solves.load(std::memory_order_relaxed),
          total_stiffnesses.load(std::memory_order_relaxed),
          total_evaluations.load(std::memory_order_relaxed)};
}

StartingStiffness stiffness_at(const SolveModel& m, const SolveState& state) {
  const std::vector<internal::Block> blocks = blocks_of(m, state);
  StartingStiffness out;
  if (blocks.empty()) out.blocks.push_back(block_stiffness(m, state));
  for (const internal::Block& block : blocks)
    out.blocks.push_back(block_stiffness(block.model, part_of(state, block)));
  return out;
}

SolveResults evaluate_results(const SolveModel& m, const SolveState& state) {
  SolveResults r;
  evaluate_results(m, state, r);
  return r;
}

void evaluate_results(const SolveModel& m, const SolveState& state, SolveResults& r) {
  System sys(m, state, System::Use::Evaluate);
  Config c = internal::spare_config();
  sys.evaluate(state, c);
  r.frames.resize(m.frames.size());
  for (size_t f = 0; f < m.frames.size(); ++f) {
    FrameResult& fr = r.frames[f];
    fr.global_position = c.o[f];
    fr.global_rotation = c.R[f];
    fr.connection_force << c.F[f], c.M[f];
    fr.applied_force = fr.connection_force;
  }
  r.points.resize(m.points.size());
  for (size_t p = 0; p < m.points.size(); ++p) {
    r.points[p] = PointResult{};
    r.points[p].global_position = c.point_pos[p];
  }
  auto add = [&](int point, const Vector3d& at, const Vector3d& f, const Vector3d& mom) {
    PointResult& pr = r.points[point];
    pr.applied_force.head<3>() += f;
    pr.applied_force.tail<3>() += (at - pr.global_position).cross(f) + mom;
  };
  for (const SolveForce& fo : m.forces) add(fo.point, c.point_pos[fo.point], fo.force, fo.moment);
  for (const CableWork& w : c.cables)
    for (const Load& l : w.loads) add(l.point, l.at, l.force, Vector3d::Zero());
  for (PointResult& pr : r.points) pr.force = pr.applied_force.head<3>().norm();
  r.cables.resize(m.cables.size());
  // Copied where the evaluation is kept as a spare, so that it keeps its storage for the next
  // solve; else moved.
  const bool copy = internal::kept_as_spare(c);
  for (size_t i = 0; i < m.cables.size(); ++i) {
    CableResult& cr = r.cables[i];
    CableWork& w = c.cables[i];
    cr.tension = w.tension.max_tension;
    cr.stretch = w.geometry.stretch;
    if (copy) {
      cr.span_tensions = w.tension.span_tensions;
      cr.friction_forces = w.tension.friction_forces;
      cr.geometry = w.geometry;
    } else {
      cr.span_tensions = std::move(w.tension.span_tensions);
      cr.friction_forces = std::move(w.tension.friction_forces);
      cr.geometry = std::move(w.geometry);
    }
    cr.calculated_friction_factor = w.tension.calculated_friction_factor;
  }
  internal::keep_spare(std::move(c));
}

StateEvaluation evaluate_state(const SolveModel& m, const SolveState& state) {
  System sys(m, state, System::Use::Evaluate);
  Config c;
  sys.evaluate(state, c);
  StateEvaluation out;
  out.values.resize(sys.n());
  for (int j = 0; j < sys.n(); ++j) {
    out.unknowns.push_back(sys.dofs[j].name);
    out.values[j] = sys.get(state, j);
  }
  out.forces = c.Q;
  out.energy = c.energy;
  return out;
}

void set_unknowns(const SolveModel& m, SolveState& state, const Eigen::VectorXd& values) {
  System sys(m, state, System::Use::Evaluate);
  if (values.size() != sys.n())
    throw std::logic_error("set_unknowns: " + std::to_string(values.size()) + " values for " +
                           std::to_string(sys.n()) + " unknowns");
  for (int j = 0; j < sys.n(); ++j) sys.set(state, j, values[j]);
}

namespace {

// in_equilibrium of a model of one block, worked out about a point near it. Far from the origin a
// position stored in its coordinates is rounded to a step of its own (1.2e-10 m at 1,000 km), and a
// balance found about the point is rounded with it: each generalized force is allowed, besides the
// tolerance, what half a step of each far coordinate moves it by (its stiffness column times it).
bool balanced(const SolveModel& given, const SolveState& state, double tolerance) {
  Local local(given, state);
  const bool far = !local.reference().isZero();
  System sys(local.model(), local.state, far ? System::Use::Columns : System::Use::Evaluate);
  Config c;
  sys.evaluate(local.state, c);
  if (sys.n() == 0) return true;
  if (beyond_range(c)) return false;
  VectorXd allowed = VectorXd::Zero(sys.n());
  if (far) {
    ColumnWork work;
    sys.begin_columns(c, work);
    std::vector<double> column;
    for (int j = 0; j < sys.n(); ++j) {
      const internal::Dof& dof = sys.dofs[j];
      if (dof.slot >= 3 || given.frames[dof.frame].parent != kWorld ||
          local.reference()[dof.slot] == 0.0)
        continue;
      const double stored = std::abs(state.position[dof.frame][dof.slot]);
      const double half_step =
          0.5 * (std::nextafter(stored, std::numeric_limits<double>::infinity()) - stored);
      const double v = sys.get(local.state, j), h = sys.step_size(local.state, j);
      column.resize(sys.dof_rows[j].size());
      sys.set(local.state, j, v + h);
      sys.column(local.state, j, h, c, work, nullptr, column.data());
      sys.set(local.state, j, v);
      for (size_t a = 0; a < column.size(); ++a)
        allowed[sys.dof_rows[j][a]] += std::abs(column[a]) * half_step;
    }
  }
  return within_rig_tolerance(sys, c, rig_tolerance(local.model(), c, tolerance), &allowed);
}

}  // namespace

bool in_equilibrium(const SolveModel& m, const SolveState& state, double tolerance) {
  const std::vector<internal::Block> blocks = blocks_of(m, state);
  if (blocks.empty()) return balanced(m, state, tolerance);
  for (const internal::Block& block : blocks)
    if (!balanced(block.model, part_of(state, block), tolerance)) return false;
  return true;
}

}  // namespace velm::solver
