// An independent solve of a rig's balance from where it stands, for the measurements of the
// solver's starts (bench/grommet_starts.py): the rig's potential energy, as the program evaluates
// it, minimised by BFGS on its gradient by central differences, then polished to a root of the
// generalized forces by Powell's hybrid method (MINPACK's hybrd, in Eigen's dense port) with a
// difference Jacobian; where that finds none, the hybrid method from the start itself. Neither
// takes anything of the solver's iteration (its stiffness, steps or merits): only the
// evaluation of one state, the energy and the generalized forces. A balance counts where the
// program's own check finds every generalized force within the rig's tolerance
// (velm::solver::in_equilibrium) and the symmetric part of the difference stiffness there, scaled
// to a unit diagonal, has no eigenvalue below -1e-3 (a stable balance).
//
//   independent_balance MODEL.velm
//   independent_balance --energy MODEL.velm
//
// runs the model script (which leaves the bodies at the start), and prints
// "balance: largest force F, energy E, tensions T1 T2 ..." (exit 0) or "none: ..." (exit 1); with
// --energy, the energy and the largest generalized force where the script leaves the bodies.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <unsupported/Eigen/NonLinearOptimization>
#include <vector>

#include "velm/bridge/scene_statics.h"
#include "velm/core/text_file.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm/solver/statics.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using velm::solver::SolveModel;
using velm::solver::SolveState;

// The rig as a function of its unknowns (velm::solver::evaluate_state): its energy and
// generalized forces, and differences of them.
class Rig {
 public:
  Rig(const SolveModel& m, const SolveState& start)
      : m_(m), start_(start), q0_(velm::solver::evaluate_state(m, start).values) {}
  int n() const { return static_cast<int>(q0_.size()); }
  const VectorXd& start() const { return q0_; }
  SolveState state(const VectorXd& q) const {
    SolveState s = start_;
    velm::solver::set_unknowns(m_, s, q);
    return s;
  }
  double energy(const VectorXd& q) const {
    return velm::solver::evaluate_state(m_, state(q)).energy;
  }
  VectorXd forces(const VectorXd& q) const {
    return velm::solver::evaluate_state(m_, state(q)).forces;
  }
  double step(const VectorXd& q, int j) const { return 1e-6 * std::max(1.0, std::abs(q[j])); }
  VectorXd gradient(const VectorXd& q) const {
    VectorXd g(n());
    for (int j = 0; j < n(); ++j) {
      VectorXd a = q, b = q;
      const double h = step(q, j);
      a[j] += h;
      b[j] -= h;
      g[j] = (energy(a) - energy(b)) / (2.0 * h);
    }
    return g;
  }
  // Minus the change of the generalized forces per unknown, by central differences.
  MatrixXd stiffness(const VectorXd& q) const {
    MatrixXd K(n(), n());
    for (int j = 0; j < n(); ++j) {
      VectorXd a = q, b = q;
      const double h = step(q, j);
      a[j] += h;
      b[j] -= h;
      K.col(j) = -(forces(a) - forces(b)) / (2.0 * h);
    }
    return K;
  }

 private:
  const SolveModel& m_;
  SolveState start_;
  VectorXd q0_;
};

// BFGS on the energy with a backtracking line search (Armijo), from q.
VectorXd minimise(const Rig& rig, VectorXd q) {
  const int n = rig.n();
  MatrixXd H = MatrixXd::Identity(n, n) * 1e-4;
  double E = rig.energy(q);
  VectorXd g = rig.gradient(q);
  for (int it = 0; it < 20000 && g.lpNorm<Eigen::Infinity>() > 1e-7; ++it) {
    VectorXd p = -H * g;
    if (!(p.dot(g) < 0.0)) {
      H = MatrixXd::Identity(n, n) * 1e-4;
      p = -H * g;
    }
    // no unknown moves more than 0.5 m or 0.5 rad in one step
    const double big = p.lpNorm<Eigen::Infinity>();
    if (big > 0.5) p *= 0.5 / big;
    double a = 1.0, Ea = 0.0;
    VectorXd qa;
    bool found = false;
    for (int k = 0; k < 60; ++k, a *= 0.5) {
      qa = q + a * p;
      Ea = rig.energy(qa);
      if (std::isfinite(Ea) && Ea <= E + 1e-4 * a * p.dot(g)) {
        found = true;
        break;
      }
    }
    if (!found) break;
    const VectorXd ga = rig.gradient(qa);
    const VectorXd s = qa - q, y = ga - g;
    const double sy = s.dot(y);
    if (sy > 1e-14 * s.norm() * y.norm()) {
      const double r = 1.0 / sy;
      const MatrixXd I = MatrixXd::Identity(n, n);
      H = (I - r * s * y.transpose()) * H * (I - r * y * s.transpose()) + r * s * s.transpose();
    }
    q = qa;
    E = Ea;
    g = ga;
  }
  return q;
}

// The generalized forces as MINPACK's hybrd takes them.
struct Forces {
  const Rig& rig;
  using Scalar = double;
  using InputType = VectorXd;
  using ValueType = VectorXd;
  using JacobianType = MatrixXd;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  int inputs() const { return rig.n(); }
  int values() const { return rig.n(); }
  int operator()(const VectorXd& q, VectorXd& f) const {
    f = rig.forces(q);
    return f.allFinite() ? 0 : -1;
  }
};

VectorXd polish(const Rig& rig, const VectorXd& q) {
  Forces f{rig};
  Eigen::HybridNonLinearSolver<Forces> solver(f);
  VectorXd x = q;
  solver.parameters.xtol = 1e-14;
  solver.parameters.maxfev = 200 * (rig.n() + 1);
  solver.hybrd1(x, 1e-14);
  return x.allFinite() ? x : q;
}

bool stable(const Rig& rig, const VectorXd& q) {
  const MatrixXd K = rig.stiffness(q);
  VectorXd d(rig.n());
  for (int j = 0; j < rig.n(); ++j) d[j] = 1.0 / std::sqrt(std::abs(K(j, j)) + 1e-9);
  const MatrixXd S = d.asDiagonal() * (0.5 * (K + K.transpose())) * d.asDiagonal();
  return Eigen::SelfAdjointEigenSolver<MatrixXd>(S).eigenvalues().minCoeff() > -1e-3;
}

}  // namespace

int main(int argc, char** argv) {
  const bool energy_only = argc == 3 && std::string(argv[1]) == "--energy";
  if (argc != 2 && !energy_only) {
    std::cerr << "usage: independent_balance [--energy] MODEL.velm\n";
    return 2;
  }
  const char* const file = argv[argc - 1];
  try {
    velm_rigging::load_package();
    const auto scene = std::make_shared<velm::Scene>();
    scene->resource_provider()->set_model_dir(std::filesystem::absolute(file).parent_path());
    velm_rigging::Shackle::use_catalogue_of(*scene);
    velm::run_script(velm::read_text_file(file, 1 << 24), velm::Value(scene));
    const velm::solver::CompiledScene cs = velm::solver::compile_scene(*scene);
    const SolveModel& m = cs.model;
    const SolveState start = velm::solver::initial_state(m);
    const Rig rig(m, start);
    if (energy_only) {
      std::printf("energy %.9f kN·m, largest force %.2e\n", rig.energy(rig.start()),
                  rig.forces(rig.start()).lpNorm<Eigen::Infinity>());
      return 0;
    }
    const VectorXd tries[] = {polish(rig, minimise(rig, rig.start())), polish(rig, rig.start())};
    for (const VectorXd& q : tries) {
      const SolveState s = rig.state(q);
      if (!velm::solver::in_equilibrium(m, s) || !stable(rig, q)) continue;
      const velm::solver::SolveResults r = velm::solver::evaluate_results(m, s);
      std::printf("balance: largest force %.2e, energy %.6f, tensions",
                  rig.forces(q).lpNorm<Eigen::Infinity>(), rig.energy(q));
      for (const auto& c : r.cables) std::printf(" %.3f", c.tension);
      std::printf("\n");
      return 0;
    }
    std::printf("none: largest force %.3g from the minimum, %.3g from the start\n",
                rig.forces(tries[0]).lpNorm<Eigen::Infinity>(),
                rig.forces(tries[1]).lpNorm<Eigen::Infinity>());
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "failed: " << e.what() << "\n";
    return 2;
  }
}
