// The static solver: finds the positions of the free degrees of freedom of a SolveModel at which
// the generalized forces (gravity on bodies and cable mass, cable tensions at their contact points,
// applied forces) balance, by a damped Newton iteration with a line search. The model stays
// read-only; the solver iterates on a SolveState and reports the results for the final state.
//
//   SolveState state = initial_state(model);
//   SolveOutcome out = solve(model, state, {}, {.do_terminate = [&] { return stop_flag.load(); }});
//   if (out.status == SolveStatus::Converged) {
//     SolveResults r = evaluate_results(model, state);
//     r.cables[0].tension;                       // [kN]
//   }
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velm/solver/cable_geometry.h"
#include "velm/solver/solve_model.h"

namespace velm::solver {

using Vector6d = Eigen::Matrix<double, 6, 1>;

// The values of every frame's degrees of freedom, free and fixed: what the solver changes.
struct SolveState {
  std::vector<Eigen::Vector3d> position;   // per frame, in the parent's axes [m]
  std::vector<Eigen::Vector3d> rotation;   // per frame, rotation vector [deg]
  std::vector<std::vector<double>> steps;  // per frame, per joint step [deg or m]
};
SolveState initial_state(const SolveModel& m);

struct SolveOptions {
  double tolerance = 1e-6;   // largest unbalanced generalized force at equilibrium [kN, kN·m]
  int max_iterations = 200;  // Newton iterations
  // Largest move of one degree of freedom per iteration, per cable between it and what does not
  // move [m].
  double max_translation_step = 2.0;
  double max_rotation_step = 20.0;  // largest turn per iteration [deg]
  // Start with the cables softened (the stages of the restart below) in place of the straight
  // attempt: a load case that found no balance is tried again so.
  bool softened_start = false;
};

// The stiffness of a model at a balance, kept so that solves of the same unknowns from about that
// balance (load cases that change loads, lengths or friction, not the structure) take it as their
// first stiffness in place of working out their own: a quasi-Newton first step, after which each
// iteration works out its own. Results are those of a solve without it within the tolerance. Kept
// per independent block of the model, as the solve takes them apart, so that a scene of many lifts
// side by side keeps many small matrices, not one of every unknown.
struct StartingStiffness {
  struct Block {
    std::vector<std::string> unknowns;  // the names of the block's unknowns, in order
    // [kN/m, kN/deg, ...] per unknown, stored where an unknown's column can be nonzero: in the rows
    // of the unknowns whose forces it changes.
    Eigen::SparseMatrix<double> K;
    Eigen::VectorXd h;  // the difference steps it was taken with
  };
  std::vector<Block> blocks;  // one per independent block, in the solve's order
};
// The stiffness of `m` at `state` (a balance), as the first iteration of a solve works it out.
StartingStiffness stiffness_at(const SolveModel& m, const SolveState& state);

struct SolveControl {
  std::function<bool()> do_terminate;                // polled between iterations; true stops
  std::function<void(const std::string&)> feedback;  // progress texts
  // When given and its blocks' unknowns are the model's: the first stiffness of the solve (above).
  std::shared_ptr<const StartingStiffness> starting_stiffness{};
};

enum class SolveStatus { Converged, Stopped, NotConverged };

struct SolveOutcome {
  SolveStatus status = SolveStatus::NotConverged;
  int iterations = 0;
  double max_unbalance = 0.0;  // largest unbalanced generalized force at the end [kN or kN·m]
  std::string worst_dof;       // the degree of freedom that carries it, e.g. "Body z"
  std::string message;         // a sentence for the user
};

// Solves in place: on Converged `state` holds the equilibrium; otherwise `state` is left as it was.
// The iteration stops at the asked tolerance. A solve that ends out of that balance still converges
// where its last iterate is stable and balanced within the rig's tolerance (`in_equilibrium`).
SolveOutcome solve(const SolveModel& m, SolveState& state, const SolveOptions& options = {},
                   const SolveControl& control = {});

// What the solves of the process have cost so far, summed over its threads: the solves, the
// stiffnesses their iterations worked out (a handed starting stiffness is none) and their
// evaluations of the generalized forces.
struct SolveWork {
  long long solves = 0;
  long long stiffnesses = 0;
  long long evaluations = 0;
};
SolveWork solve_work();

struct FrameResult {
  Eigen::Vector3d global_position = Eigen::Vector3d::Zero();  // [m]
  Eigen::Matrix3d global_rotation = Eigen::Matrix3d::Identity();
  // What the frame and everything on it pass to its parent or the world: force [kN] and moment
  // about the frame's origin [kN·m], global axes. A hanging load gives a negative z.
  Vector6d connection_force = Vector6d::Zero();
  // What acts on the frame: its own weight, the loads on its points and circles and what its child
  // frames pass to it; force and moment about its origin, global axes.
  Vector6d applied_force = Vector6d::Zero();
};

struct PointResult {
  Eigen::Vector3d global_position = Eigen::Vector3d::Zero();
  // Cables at the point and at the circles on it, and force nodes on it: force [kN] and moment
  // about the point [kN·m], global axes.
  Vector6d applied_force = Vector6d::Zero();
  double force = 0.0;  // norm of the force part [kN]
};

struct CableResult {
  double tension = 0.0;                 // largest span tension [kN]
  double stretch = 0.0;                 // path length − unstretched length [m]
  std::vector<double> span_tensions;    // per free span [kN]
  std::vector<double> friction_forces;  // per friction point: tension after − before [kN]
  std::optional<double> calculated_friction_factor;
  CableGeometry geometry;
};

struct SolveResults {
  std::vector<FrameResult> frames;
  std::vector<PointResult> points;
  std::vector<CableResult> cables;
};

SolveResults evaluate_results(const SolveModel& m, const SolveState& state);
// The same into `into`, every entry written anew and its lists' storage kept: a caller that works
// out the results of one solve after another reuses one SolveResults and allocates next to nothing.
void evaluate_results(const SolveModel& m, const SolveState& state, SolveResults& into);

// What the solver works out at one state, for checks of its balances by other means
// (bench/independent_balance): its free unknowns, named as its messages name them ("Body z"), their
// values (positions [m], turns [rad], joint steps [rad or m]), the generalized force of each [kN or
// kN·m per rad] and the potential energy of the loads [kN·m]: weights, force nodes, and each
// cable's strain energy and the height of its weight, shared among its spans and wraps as its
// loads share it.
struct StateEvaluation {
  std::vector<std::string> unknowns;
  Eigen::VectorXd values;
  Eigen::VectorXd forces;
  double energy = 0.0;
};
StateEvaluation evaluate_state(const SolveModel& m, const SolveState& state);
// Sets the free unknowns of `state` to `values`, in the order and units of StateEvaluation.
void set_unknowns(const SolveModel& m, SolveState& state, const Eigen::VectorXd& values);

// True when every generalized force is finite and within the rig's tolerance: `tolerance` on a rig
// whose loads (weights and applied forces) are up to 40 kN; on a heavier one `tolerance` x its
// loads / 40 kN, and for a moment also x the rig's size [m] (the diagonal of the box round its
// points and frames), where that is larger.
bool in_equilibrium(const SolveModel& m, const SolveState& state, double tolerance = 1e-6);

}  // namespace velm::solver
