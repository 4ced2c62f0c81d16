// The stability check of a balance found by the static solver (velm/solver/statics.cpp), on its
// stiffness. Private to velm/solver.
#pragma once

#include <Eigen/Core>
#include <optional>

#include "velm/solver/internal/sparse_cholesky.h"

namespace velm::solver::internal {

// The direction in which a balance of stiffness K (regularisation `reg` on its diagonal) falls
// over: an unknown that falls on when pushed, also where the others follow it, or the scaled
// stiffness's most negative real eigenvalue's (below -1e-3); none where it is stable. `work` is
// workspace; `sparse`, where given, decides positive definiteness on the pattern of the unknowns'
// couplings in place of a dense Cholesky factorisation.
std::optional<Eigen::VectorXd> unstable_direction(const Eigen::MatrixXd& K,
                                                  const Eigen::VectorXd& reg, Eigen::MatrixXd& work,
                                                  SparseCholeskyTest* sparse = nullptr);

}  // namespace velm::solver::internal
