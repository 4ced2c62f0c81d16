#include "velm/solver/statics.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "velm/core/errors.h"
#include "velm/solver/cable_tension.h"
#include "velm/solver/internal/rotation.h"
#include "velm/solver/internal/statics_system.h"

namespace velm::solver {

using Eigen::Matrix3d;
using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;
using internal::CableWork;
using internal::Config;
using internal::kDeg;
using internal::Load;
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

// The tolerance of one generalized force: the asked tolerance, or the rounding of its terms where
// those are so large that the asked tolerance cannot be met.
double dof_tolerance(double tol, double qscale) {
  return std::max(tol, 1e-12 * qscale);
}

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

// Stiffness by forward differences: column j is minus the change of the generalized forces per unit
// of unknown j. Only the cables that unknown j moves are worked out anew.
void jacobian(const System& sys, SolveState& s, const Config& base, MatrixXd& K, VectorXd& h,
              const System::Law* law = nullptr) {
  const int n = sys.n();
  K.resize(n, n);
  h.resize(n);
  Config scratch;
  for (int j = 0; j < n; ++j) {
    const double v = sys.get(s, j);
    h[j] = sys.step_size(s, j);
    sys.set(s, j, v + h[j]);
    sys.evaluate(s, scratch, &base, j, law);
    sys.set(s, j, v);
    K.col(j) = -(scratch.Q - base.Q) / h[j];
  }
}

// The stiffness at state `s` whose evaluation is `c`, in `K`, and the generalized forces the Newton
// step balances. Cables that carry keep their elastic law into compression: a difference step
// across the length where a cable tightens would otherwise lose half its stiffness. A slack cable
// marked in `compress` (one that a step will tighten) adds its elastic stiffness as if it were just
// taut, and the compression it would carry at `s` to the forces, so that the step lands where it
// carries; without the geometric stiffness of that compression, which it never carries.
VectorXd stiffness(const System& sys, SolveState& s, const Config& c, std::vector<char>& compress,
                   MatrixXd& K, VectorXd& h) {
  const size_t nc = compress.size();
  System::Law law{compress, std::vector<double>(nc, std::nan(""))};
  bool slack_marked = false;
  for (size_t i = 0; i < nc; ++i) {
    const bool taut = c.cables[i].tension.max_tension > 0.0;
    if (compress[i] && !taut) {
      slack_marked = true;
      law.length[i] = c.cables[i].geometry.path_length;
    }
    compress[i] = law.compress[i] = compress[i] || taut;
  }
  if (!slack_marked) {
    jacobian(sys, s, c, K, h, &law);
    return c.Q;
  }
  Config base;
  sys.evaluate(s, base, nullptr, -1, &law);
  jacobian(sys, s, base, K, h, &law);
  const System::Law pre{compress, std::vector<double>(nc, std::nan(""))};
  sys.evaluate(s, base, nullptr, -1, &pre);
  return base.Q;
}

// A small regularisation: relative on stiff unknowns, and above the rounding of the stiffness where
// an unknown has none (a free swivel that nothing turns), so the system is never singular.
VectorXd regularisation(const MatrixXd& K, const Config& c, const VectorXd& h) {
  VectorXd reg(K.rows());
  for (int j = 0; j < K.rows(); ++j)
    reg[j] = 1e-9 * std::abs(K(j, j)) + 1e-13 * c.Qscale[j] / h[j] + 1e-12;
  return reg;
}

// The scaling that brings the diagonal of the stiffness to ±1 (or to the regularisation where it is
// 0).
VectorXd diagonal_scaling(const MatrixXd& K, const VectorXd& reg) {
  VectorXd d(K.rows());
  for (int j = 0; j < K.rows(); ++j) d[j] = 1.0 / std::sqrt(std::abs(K(j, j)) + reg[j]);
  return d;
}

// The symmetric part of the scaled stiffness.
MatrixXd scaled_symmetric(const MatrixXd& K, const VectorXd& d) {
  return d.asDiagonal() * (0.5 * (K + K.transpose())) * d.asDiagonal();
}

// The scaled stiffness's most negative real eigenvalue and its direction, when the equilibrium is
// unstable (a body balanced on top of its support); none otherwise.
std::optional<VectorXd> unstable_direction(const MatrixXd& K, const VectorXd& reg) {
  const int n = static_cast<int>(K.rows());
  if (n == 0) return std::nullopt;
  const VectorXd d = diagonal_scaling(K, reg);
  const MatrixXd S = d.asDiagonal() * K * d.asDiagonal();
  Eigen::EigenSolver<MatrixXd> es(S);
  if (es.info() != Eigen::Success) return std::nullopt;
  int worst = -1;
  double lowest = -1e-3;
  for (int i = 0; i < n; ++i) {
    const std::complex<double> l = es.eigenvalues()[i];
    if (std::abs(l.imag()) > 1e-9 * std::max(1.0, std::abs(l.real()))) continue;
    if (l.real() < lowest) {
      lowest = l.real();
      worst = i;
    }
  }
  if (worst < 0) return std::nullopt;
  VectorXd v = es.eigenvectors().col(worst).real();
  return VectorXd(d.asDiagonal() * v);
}

// Newton steps restricted to the stiff directions of a stiffness (those whose scaled eigenvalue is
// not small against the largest): they restore what stiff members stretched, and leave the soft
// directions alone.
class StiffProjection {
 public:
  StiffProjection(const MatrixXd& K, const VectorXd& reg) : d_(diagonal_scaling(K, reg)) {
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(scaled_symmetric(K, d_));
    const VectorXd& l = es.eigenvalues();
    const double top = l.size() ? l.cwiseAbs().maxCoeff() : 0.0;
    for (int i = 0; i < l.size(); ++i)
      if (l[i] > 1e-4 * top) keep_.push_back(i);
    V_.resize(K.rows(), static_cast<int>(keep_.size()));
    inv_.resize(static_cast<int>(keep_.size()));
    for (size_t k = 0; k < keep_.size(); ++k) {
      V_.col(static_cast<int>(k)) = es.eigenvectors().col(keep_[k]);
      inv_[static_cast<int>(k)] = 1.0 / l[keep_[k]];
    }
  }
  VectorXd solve(const VectorXd& Q) const {
    const VectorXd y = V_ * (V_.transpose() * d_.cwiseProduct(Q)).cwiseProduct(inv_);
    return d_.cwiseProduct(y);
  }

 private:
  VectorXd d_;
  std::vector<int> keep_;
  MatrixXd V_;
  VectorXd inv_;
};

// Scales a step so that no unknown moves more than the options allow.
double step_limit(const System& sys, const VectorXd& dq, const SolveOptions& o) {
  double scale = 1.0;
  for (int j = 0; j < dq.size(); ++j) {
    const double lim = sys.dofs[j].angular ? o.max_rotation_step * kDeg : o.max_translation_step;
    if (std::abs(dq[j]) > lim) scale = std::min(scale, lim / std::abs(dq[j]));
  }
  return scale;
}

// True when the symmetric part of the scaled stiffness is positive definite: no direction in which
// the loads would push the state further away.
bool stiffness_positive(const MatrixXd& K, const VectorXd& reg) {
  Eigen::LDLT<MatrixXd> ldlt(scaled_symmetric(K, diagonal_scaling(K, reg)));
  return ldlt.info() == Eigen::Success && ldlt.vectorD().minCoeff() > -1e-3;
}

// A step that goes downhill where the stiffness is not positive: the Newton step with every
// eigenvalue of the symmetric, scaled stiffness taken positive.
VectorXd downhill_step(const MatrixXd& K, const VectorXd& reg, const VectorXd& Q) {
  const VectorXd d = diagonal_scaling(K, reg);
  Eigen::SelfAdjointEigenSolver<MatrixXd> es(scaled_symmetric(K, d));
  const VectorXd l = es.eigenvalues().cwiseAbs().cwiseMax(1e-6);
  const VectorXd y =
      es.eigenvectors() * (es.eigenvectors().transpose() * d.cwiseProduct(Q)).cwiseQuotient(l);
  return d.cwiseProduct(y);
}

// Newton iterations from `work`, numbered from `first` up to `last`, to tolerance `tol`; `work` is
// left at the last iterate whatever the outcome.
SolveOutcome newton(const SolveModel& m, SolveState& work, double tol, int first, int last,
                    const SolveOptions& options, const SolveControl& control) {
  System sys(m, work);
  SolveOutcome out;
  const int n = sys.n();

  Config c, trial, corrected;
  sys.evaluate(work, c);
  int escapes = 0;
  bool escaping = false;  // moving away from an unstable balance
  MatrixXd K;
  VectorXd h;

  auto finish = [&](SolveStatus st, std::string msg) {
    out.status = st;
    const int w = worst_dof(c, tol);
    out.max_unbalance = w >= 0 ? std::abs(c.Q[w]) : 0.0;
    out.worst_dof = w >= 0 ? sys.dofs[w].name : "";
    out.message = std::move(msg);
    return out;
  };

  for (int it = first;; ++it) {
    out.iterations = it;
    if (control.do_terminate && control.do_terminate())
      return finish(SolveStatus::Stopped, "Solving statics was stopped");
    double ratio = 0.0;
    const int w = worst_dof(c, tol, &ratio);
    if (n == 0) return finish(SolveStatus::Converged, "Solved statics");
    if (it >= last)
      return finish(SolveStatus::NotConverged,
                    "Statics did not converge in " + std::to_string(last) +
                        " iterations: largest unbalance " + unbalance_text(sys, c, w));
    if (control.feedback)
      control.feedback("Solving statics: iteration " + std::to_string(it) + ", largest unbalance " +
                       unbalance_text(sys, c, w));

    std::vector<char> compress(m.cables.size(), 0);
    VectorXd rhs = stiffness(sys, work, c, compress, K, h);
    const VectorXd reg = regularisation(K, c, h);
    const SolveState start = work;

    // At a balance, make sure it is a stable one; from an unstable one (a body balanced on top of
    // its support), move a little along the direction in which it falls over and solve on.
    if (ratio <= 1.0) {
      std::optional<VectorXd> v = unstable_direction(K, reg);
      if (!v) return finish(SolveStatus::Converged, "Solved statics");
      if (++escapes > 5)
        return finish(SolveStatus::NotConverged,
                      "Statics found only an unstable equilibrium, at " + sys.dofs[w].name);
      double big = 0.0;
      for (int j = 0; j < n; ++j)
        big = std::max(big, std::abs((*v)[j]) / (sys.dofs[j].angular ? 5.0 * kDeg : 0.05));
      sys.retract(start, *v / big, work);
      sys.evaluate(work, c);
      escaping = true;
      continue;
    }
    escaping = escaping && !stiffness_positive(K, reg);

    // Candidate steps, tried in turn until one makes progress: Newton steps on the regularised
    // stiffness (Levenberg–Marquardt within the step limits: the diagonal grows until the step
    // keeps within them, so that a soft direction, such as a body swinging on cables that carry
    // nothing yet, takes a limited step while the stiff ones take their full Newton step), with
    // more diagonal each time, turning the step towards the loads. Should a step tighten slack
    // cables, it is first made again with their stiffness (as if just taut) and the compression
    // they would carry now, so that it lands where they carry.
    auto newton_step = [&](const MatrixXd& Kx, const VectorXd& r, double lm) {
      const VectorXd D = Kx.diagonal().cwiseAbs() + reg;
      auto step_with = [&](double mu) {
        MatrixXd A = Kx;
        A.diagonal() += reg + mu * D;
        VectorXd dq = A.partialPivLu().solve(r);
        if (!dq.allFinite()) dq = r.cwiseQuotient(reg + mu * D);
        return dq;
      };
      VectorXd dq = step_with(lm);
      if (step_limit(sys, dq, options) < 1.0) {
        // the least of max(lm, 1e-12)·4^k that keeps within the limits, by bisection on k (a
        // larger diagonal gives a shorter step)
        const double mu0 = std::max(lm, 1e-12);
        int lo = -1, hi = 36;
        VectorXd at_hi = step_with(mu0 * std::pow(4.0, hi));
        while (hi - lo > 1) {
          const int mid = (lo + hi) / 2;
          VectorXd at_mid = step_with(mu0 * std::pow(4.0, mid));
          if (step_limit(sys, at_mid, options) >= 1.0) {
            hi = mid;
            at_hi = std::move(at_mid);
          } else {
            lo = mid;
          }
        }
        dq = std::move(at_hi);
      }
      return VectorXd(dq * step_limit(sys, dq, options));
    };
    // Progress, where the loads have a potential: the energy drops by a share of what the slope
    // promises (or, close to a balance where the energy is lost in rounding, the unbalance halves).
    // Otherwise: the loads do work along the path taken, or the unbalance drops.
    auto work_along = [&](const std::vector<std::pair<const Config*, VectorXd>>& path) {
      double W = 0.0;
      for (size_t k = 1; k < path.size(); ++k)
        W += 0.5 * (path[k - 1].first->Q + path[k].first->Q).dot(path[k].second);
      return W;
    };
    auto progress = [&](const Config& t, double W, double slope) {
      if (sys.conservative && !c.leaves_plane && !t.leaves_plane) {
        if (t.energy <= c.energy - 1e-4 * std::max(slope, 0.0)) return true;
        const double rounding = 1e-12 * (std::abs(c.energy) + std::abs(t.energy));
        return t.energy <= c.energy + rounding && t.Q.squaredNorm() <= 0.25 * c.Q.squaredNorm();
      }
      return W > 0.0 || t.Q.squaredNorm() < c.Q.squaredNorm();
    };

    bool accepted = false;
    for (double lm : {0.0, 1e-3, 1e-1, 1e1, 1e3}) {
      std::vector<std::pair<VectorXd, MatrixXd>> steps;  // step and the stiffness it came from
      if (escaping && lm == 0.0) {
        steps.push_back({downhill_step(K, reg, c.Q), K});
        steps.back().first *= step_limit(sys, steps.back().first, options);
      } else {
        VectorXd dq = newton_step(K, rhs, lm);
        MatrixXd Kt = K;
        std::vector<char> marked = compress;
        bool tightened = false;
        for (int round = 0; round < 4; ++round) {
          sys.retract(start, dq, work);
          sys.evaluate(work, trial);
          bool more = false;
          for (size_t i = 0; i < m.cables.size(); ++i)
            if (!marked[i] && trial.cables[i].tension.max_tension > 0.0) marked[i] = more = true;
          if (!more) break;
          VectorXd ht;
          work = start;
          const VectorXd rt = stiffness(sys, work, c, marked, Kt, ht);
          dq = newton_step(Kt, rt, lm);
          tightened = true;
        }
        if (tightened) steps.push_back({dq, Kt});
        steps.push_back({newton_step(K, c.Q, lm), K});
      }

      for (const auto& [dq, Ks] : steps) {
        // A straight step that swings a body on stiff cables stretches them to second order. A few
        // Newton steps within the stiff directions only pull them back before the step is judged.
        std::optional<StiffProjection> correction;
        double alpha = 1.0;
        for (int ls = 0; ls < 30 && !accepted; ++ls, alpha *= 0.5) {
          const VectorXd step = alpha * dq;
          sys.retract(start, step, work);
          sys.evaluate(work, trial);
          if (!trial.Q.allFinite()) continue;
          const double slope = c.Q.dot(step);
          double W = work_along({{&c, VectorXd()}, {&trial, step}});
          accepted = progress(trial, W, slope);
          if (accepted || escaping) continue;
          SolveState at = work;
          for (int corr = 0; corr < 4; ++corr) {
            if (!correction) correction.emplace(Ks, reg);
            VectorXd dc = correction->solve(trial.Q);
            if (!dc.allFinite()) break;
            dc *= step_limit(sys, dc, options);
            sys.retract(at, dc, work);
            sys.evaluate(work, corrected);
            if (!corrected.Q.allFinite() || corrected.Q.squaredNorm() >= trial.Q.squaredNorm())
              break;
            W += work_along({{&trial, VectorXd()}, {&corrected, dc}});
            at = work;
            std::swap(trial, corrected);
            accepted = progress(trial, W, slope);
            if (accepted) break;
          }
          work = at;
        }
        if (accepted) break;
      }
      if (accepted) break;
    }
    if (!accepted) {
      work = start;
      return finish(
          SolveStatus::NotConverged,
          "Statics made no further progress: largest unbalance " + unbalance_text(sys, c, w));
    }
    std::swap(c, trial);
  }
}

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
  for (double cap = 10.0 * load_scale(m); cap > 0.0; cap *= 10.0) {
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

// Iterations of the first, straight attempt, and of each stage of softened cables.
constexpr int kDirectIterations = 15;
constexpr int kStageIterations = 50;

}  // namespace

SolveOutcome solve(const SolveModel& m, SolveState& state, const SolveOptions& options,
                   const SolveControl& control) {
  const int budget = options.max_iterations;
  SolveState work = state;

  // Straight on first.
  SolveOutcome out =
      newton(m, work, options.tolerance, 0, std::min(budget, kDirectIterations), options, control);
  if (out.status == SolveStatus::Stopped) return out;

  // Stiff cables that go slack and taut while bodies find their place can keep Newton's method from
  // settling. Then start again with the cables softened, and stiffen them stage by stage, each
  // stage from where the one before balanced roughly.
  if (out.status == SolveStatus::NotConverged && out.iterations < budget) {
    const std::vector<SolveModel> stages = softened_stages(m);
    if (!stages.empty()) work = state;
    const double rough = std::max(options.tolerance, 1e-4 * load_scale(m));
    for (const SolveModel& stage : stages) {
      const SolveOutcome so =
          newton(stage, work, rough, out.iterations,
                 std::min(budget, out.iterations + kStageIterations), options, control);
      if (so.status == SolveStatus::Stopped) return so;
      out.iterations = so.iterations;
    }
    out = newton(m, work, options.tolerance, out.iterations, budget, options, control);
  }
  if (out.status == SolveStatus::Converged) state = work;
  return out;
}

SolveResults evaluate_results(const SolveModel& m, const SolveState& state) {
  System sys(m, state);
  Config c;
  sys.evaluate(state, c);
  SolveResults r;
  r.frames.resize(m.frames.size());
  for (size_t f = 0; f < m.frames.size(); ++f) {
    FrameResult& fr = r.frames[f];
    fr.global_position = c.o[f];
    fr.global_rotation = c.R[f];
    fr.connection_force << c.F[f], c.M[f];
    fr.applied_force = fr.connection_force;
  }
  r.points.resize(m.points.size());
  for (size_t p = 0; p < m.points.size(); ++p) r.points[p].global_position = c.point_pos[p];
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
  for (size_t i = 0; i < m.cables.size(); ++i) {
    CableResult& cr = r.cables[i];
    const CableWork& w = c.cables[i];
    cr.tension = w.tension.max_tension;
    cr.stretch = w.geometry.stretch;
    cr.span_tensions = w.tension.span_tensions;
    cr.friction_forces = w.tension.friction_forces;
    cr.calculated_friction_factor = w.tension.calculated_friction_factor;
    cr.geometry = w.geometry;
  }
  return r;
}

bool in_equilibrium(const SolveModel& m, const SolveState& state, double tolerance) {
  System sys(m, state);
  Config c;
  sys.evaluate(state, c);
  double ratio;
  worst_dof(c, tolerance, &ratio);
  return sys.n() == 0 || ratio <= 1.0;
}

}  // namespace velm::solver
