// The system the static solver iterates on: the unknowns of a SolveModel and, for one state, the
// poses of its frames, the geometry, tensions and loads of its cables, the loads below each frame
// and the generalized forces. Private to velm/solver.
#pragma once

#include <Eigen/Core>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "velm/solver/cable_geometry.h"
#include "velm/solver/cable_tension.h"
#include "velm/solver/internal/geometry_memory.h"
#include "velm/solver/internal/tension_change.h"
#include "velm/solver/statics.h"

namespace velm::solver::internal {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Eigen::VectorXd;

// One unknown: a free component of a frame's position or rotation vector, or a free joint step.
struct Dof {
  int frame = 0;
  int slot = 0;  // 0..2 position, 3..5 rotation vector, 6 + k joint step k
  bool angular = false;
  std::string name;
  // The fewest cables on a way from its frame to what does not move (at least 1): a body at the
  // bottom of a chain of slings travels the stretch of every sling above it.
  int links = 1;
};

// A force that a cable puts on a node.
struct Load {
  int frame = kWorld;
  int point = 0;
  Vector3d at;          // global [m]
  Vector3d force;       // global [kN]
  int pass = 0;         // the cable's pass it acts on
  bool weight = false;  // a share of the cable's weight (else a pull)
};

struct CableWork {
  CableGeometry geometry;
  TensionResult tension;
  std::vector<Load> loads;
  double potential = 0.0;  // strain energy and the potential of its weight [kN·m]
  // A taut span leaves the plane of a circle at one of its ends. Its pull (along the span) is then
  // not the gradient of the strain energy: moving the contact point along the rim changes the path
  // length by the arc less the span's share, 1 - cos(fleet angle) of it.
  bool leaves_plane = false;
  // Workspace kept from one evaluation of the cable to the next, so that it allocates nothing anew.
  CableRoute route;
  TensionInput input;
};

// Everything that follows from one state: poses, node positions, cable loads, wrenches, residual.
struct Config {
  // Per frame, what its own rotation vector gives (rotation and left Jacobian in its parent's
  // axes), and per joint step the turn it makes: a frame moved only by those above it keeps them.
  std::vector<Matrix3d> R_local, J_local, turn_local;
  // What kinematics last worked those out from, per frame: its rotation vector and joint steps (in
  // the flat joint-step order), bit for bit, for the system `local_of`.
  std::vector<Vector3d> local_rotation;
  std::vector<double> local_steps;
  const class System* local_of = nullptr;
  std::vector<Matrix3d> R, R_parent, R_step;
  std::vector<Matrix3d> J;  // per frame: R_parent times the left Jacobian of its rotation vector
  std::vector<Vector3d> o, o_pre, o_step;
  std::vector<Vector3d> point_pos, circle_centre, circle_axis, circle_ref;
  std::vector<CableWork> cables;
  std::vector<Vector3d> F, M;      // loads on each frame and what hangs on it, about its origin
  std::vector<double> Fabs, Mabs;  // the same summed in absolute value: the size of rounding
  // Per frame below another: what its totals add to its parent's moment about the parent's origin,
  // and to the size of that moment.
  std::vector<Vector3d> M_up;
  std::vector<double> Mabs_up;
  VectorXd Q, Qscale;         // generalized forces and the size of their terms
  double energy = 0.0;        // potential energy [kN·m]; worked out only in full evaluations
  bool leaves_plane = false;  // some cable's leaves_plane: the loads have no potential here
};

// Workspace of the difference stiffness: the base evaluation's poses and loads, changed in place
// for one unknown and put back after it, and the cables that unknown moves.
struct ColumnWork {
  Config c;
  std::vector<CableWork> cables;
  std::vector<char> moved;   // per cable: worked out anew for the present unknown
  std::vector<char> loaded;  // per frame: its loads worked out anew for the present unknown
  VectorXd Q;                // the base's generalized forces, with those of the present unknown
  // Per frame of many children (Layout::many_children), the base's sums as add_children makes
  // them, each as F, Fabs, M, Mabs: its own loads, and per child (at Layout::child_slot) what the
  // child adds and what the sums are once it is added. A column that changes neither the frame's
  // own loads nor its first children starts from there, and adds the children after its last
  // one loaded anew from their base's terms, one after the other.
  std::vector<double> own, terms, sums;
  // Per frame: the first and last of its children whose loads the present unknown works out anew
  // (where it has many children and the sums hold), else -1.
  std::vector<int> first_loaded, last_loaded;
  std::vector<char> sums_hold;  // per frame of many children: its base's sums came out as its own

  // The columns of a body in closed form (System::body_columns): per frame, the change of the
  // force of the loads on it and below it and of their moment about its origin, per unit of each
  // of the body's six unknowns; per frame, whether it moves with the body; and per frame, a
  // cable's loads summed where its columns are taken by differences.
  using Block = Eigen::Matrix<double, 3, 6>;
  std::vector<Block> dF, dM;
  std::vector<char> in_body;
  std::vector<Eigen::Matrix<double, 6, 1>> sum;
  // Per pass of a cable over circles or with friction: it moves with the body; and its geometry
  // prepared for its change.
  std::vector<char> pass_moved;
  GeometryStep step;
  // Such a cable's columns in closed form: the change of its geometry, of its path as its tensions
  // read it and of its tensions; per load on a frame (not the world), the frame, where the load
  // acts and its force, and their change.
  GeometryChange geometry_change;
  PathChange path_change;
  TensionChange tension_change;
  struct LoadChange {
    int frame;
    Vector3d at, force;
    Motion d_at, d_force;
  };
  std::vector<LoadChange> load_changes;
  // The cables a body's columns took by differences since begin_columns, where no closed form
  // holds.
  int cables_by_differences = 0;
};

// Per thread: the stiffnesses and evaluations worked out so far (solve books each solve's share
// in the process's totals, solve_work).
struct WorkCount {
  long long stiffnesses = 0;
  long long evaluations = 0;
};
inline thread_local WorkCount work_count;

// Evaluations and column workspaces kept on their thread from one solve to the next: a small
// rig's solve is mostly the first filling of its evaluations' lists (per cable its route, geometry,
// tensions and loads), which a spare of an earlier solve holds already. Every list is sized and
// written anew before it is read, so a spare gives the same results as a fresh one; only those of
// small models are kept, so that a thread holds little once a large rig is solved.
Config spare_config();
void keep_spare(Config&& c);
// Whether keep_spare keeps an evaluation of this size (else its storage is freed).
bool kept_as_spare(const Config& c);
ColumnWork spare_column_work();
void keep_spare(ColumnWork&& w);

// What a system sets up from the structure of its model alone (which frame hangs from which, the
// unknowns and their names, what lies on each frame, the passes of the cables, and per unknown what
// a difference column works out), never from its values: the same for every model of that
// structure, so that the solves of one rig again and again (its load cases, a benchmark) share one.
struct Layout {
  std::vector<int> order;        // frames, parents first
  std::vector<int> step_offset;  // per frame, into the flat joint-step arrays
  std::vector<Dof> dofs;
  // Per unknown (set up for columns only, as are dof_loaded_frames and dof_rows): the frames it
  // moves, parents first, and the cables whose route it moves.
  std::vector<std::vector<int>> dof_frames;
  std::vector<std::vector<int>> dof_cables;
  // per frame: the points on it that a column places (those a cable passes, force nodes)
  std::vector<std::vector<int>> frame_points;
  std::vector<std::vector<int>> point_circles;   // per point: the circles on it a cable passes
  std::vector<std::vector<int>> frame_cables;    // per frame: the cables with a pass on it
  std::vector<std::vector<int>> frame_forces;    // per frame: the force nodes on it
  std::vector<std::vector<int>> frame_children;  // per frame: its children, last one first
  std::vector<std::vector<int>> frame_dofs;      // per frame: its unknowns
  std::vector<int> child_at;  // per frame: where it stands in its parent's frame_children
  // The frames with so many children that a column sums them from the base's sums (ColumnWork),
  // and per frame below one of them, its slot in those sums (else -1).
  std::vector<int> many_children;
  std::vector<int> child_slot;
  // Per unknown: the frames of many children some of whose children it loads anew, and the first
  // and last of those in frame_children.
  struct LoadedChildren {
    int frame, first, last;
  };
  std::vector<std::vector<LoadedChildren>> dof_loaded_children;
  // Per unknown: the frames whose loads, or loads below them, it changes (children first), and the
  // unknowns whose generalized forces it changes.
  std::vector<std::vector<int>> dof_loaded_frames;
  std::vector<std::vector<int>> dof_rows;
  // Per cable: a straight span between two points, whose loads the difference stiffness works out
  // in closed form.
  std::vector<char> straight;
  size_t step_count = 0;         // joint steps of all frames
  std::vector<int> rigid_first;  // per frame: its first unknown when all six are free, else -1
  bool columns = false;          // the lists for the columns are set up
};

// The point and the frame of a cable's pass.
inline int pass_point(const SolveModel& m, const SolvePass& p) {
  return p.kind == SolvePass::Kind::Point ? p.index : m.circles[p.index].point;
}
inline int pass_frame(const SolveModel& m, const SolvePass& p) {
  return m.points[pass_point(m, p)].frame;
}

class System {
 public:
  // What the system is for: evaluations only, or also the difference stiffness's columns (whose
  // lists, per unknown, take the longest to set up). A system for columns is a solve's own: its
  // evaluations work out of each cable's geometry only what the solve reads
  // (GeometryDetail::Solve); one for evaluations only works out all of it, for the results.
  enum class Use { Evaluate, Columns };
  // The layout is that of the last system set up on the thread where the model's structure is the
  // same (and it has the lists the use needs), else set up anew.
  System(const SolveModel& m, const SolveState& s, Use use = Use::Columns);
  // (gives its geometry memories' storage to the thread's spares)
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  const SolveModel& m;

 private:
  std::shared_ptr<const Layout> layout_;

 public:
  // The layout's lists (see Layout).
  const std::vector<int>& order;
  const std::vector<int>& step_offset;
  const std::vector<Dof>& dofs;
  const std::vector<std::vector<int>>& dof_frames;
  const std::vector<std::vector<int>>& dof_cables;
  const std::vector<std::vector<int>>& frame_points;
  const std::vector<std::vector<int>>& point_circles;
  const std::vector<std::vector<int>>& frame_cables;
  const std::vector<std::vector<int>>& frame_forces;
  const std::vector<std::vector<int>>& frame_children;
  const std::vector<std::vector<int>>& frame_dofs;
  const std::vector<int>& many_children;
  const std::vector<int>& child_slot;
  const std::vector<std::vector<Layout::LoadedChildren>>& dof_loaded_children;
  const std::vector<std::vector<int>>& dof_loaded_frames;
  const std::vector<std::vector<int>>& dof_rows;
  const std::vector<char>& straight;
  const size_t step_count;
  const std::vector<int>& rigid_first;
  // The loads have a potential (no friction that a factor sets, no applied moments), so that a step
  // can be judged by the energy, wherever no span leaves a circle's plane (Config::leaves_plane).
  bool conservative = true;
  // Per cable: what its geometry keeps from one evaluation to the next within this solve (the
  // contact angles of spans between circles, where a scan found no tangent). Only the solve that
  // owns the system evaluates it, on one thread; a new solve starts without memory, so that its
  // results do not depend on the solves before it.
  mutable std::vector<GeometryMemory> geometry_memory;

  int n() const { return static_cast<int>(dofs.size()); }
  double get(const SolveState& s, int j) const;
  void set(SolveState& s, int j, double v) const;
  // `to` = `from` moved by the step dq. A frame free in all six degrees of freedom moves as a rigid
  // body: its step is a turn about its origin and a shift, applied exactly, so that a body swinging
  // about a distant pivot on stiff cables stays on its arc instead of leaving it along the tangent.
  void retract(const SolveState& from, const VectorXd& dq, SolveState& to) const;
  // How cables are taken in an evaluation, for working out the stiffness: per cable, whether its
  // elastic law runs on into compression, and an unstretched length that replaces its own (where
  // not NaN).
  struct Law {
    std::vector<char> compress;
    std::vector<double> length;
  };
  // Fills `c` for state `s`.
  void evaluate(const SolveState& s, Config& c, const Law* law = nullptr) const;
  // The difference stiffness's column of unknown `dof`: minus the change of the generalized forces
  // from `base` to `s` (which differs from base's state in that unknown alone, by `h`), per unit of
  // it. Only the frames, cables and loads the unknown moves are worked out anew, in the order a
  // full evaluation works them out, so that the column is the one two full evaluations give, to the
  // bit. `w.c` must hold base's poses and loads (begin_columns), and holds them again after.
  void begin_columns(const Config& base, ColumnWork& w) const;
  // The column's entries in the rows of dof_rows[dof], in their order, go to `out`; every other
  // entry is 0.
  void column(const SolveState& s, int dof, double h, const Config& base, ColumnWork& w,
              const Law* law, double* out) const;
  // The six columns of a body, a frame free in all six (`first` = rigid_first of it), worked out
  // in closed form from its cables, with `base`'s poses and loads (`w` set up for it by
  // begin_columns, and left so): the body and everything below it move as one, so that only what
  // its cables pull changes besides the levers of the loads that move with it. A straight span
  // between two points, and one from a point to a sling's eye on a circle (pulled through its
  // centre), give their tangent stiffness: EA/L0 along the span (times the path's change with the
  // distance of the ends, D/L, at an eye) and T/D across it, as does a sling between two eyes on
  // circles (the span's change from the implicit derivative of its end conditions); a cable whose
  // passes all move with the body turns with it. Any other cable that the body pulls (over circles
  // with wraps, friction, loops) gives the derivative of its evaluation (cable_in_closed_form);
  // where that does not hold it is worked out anew with its passes moved by each unknown's
  // difference step `h[k]`, as a difference column works it out. Column k goes to `out[k]`, in the
  // rows of dof_rows[first].
  void body_columns(const SolveState& s, int first, const double* h, const Config& base,
                    ColumnWork& w, const Law* law, double* const* out) const;
  double step_size(const SolveState& s, int j) const {
    return dofs[j].angular ? 1e-7 : 1e-7 * std::max(1.0, std::abs(get(s, j)));
  }

 private:
  void kinematics(const SolveState& s, Config& c) const;
  // The loads on frame `f` itself, and then what hangs below it from its children's totals; with
  // the sizes of their terms (Config::Fabs, Mabs, Mabs_up) where `Sizes`, else F and M alone (a
  // difference column, which reads no sizes).
  template <bool Sizes, class CableOf>
  void frame_loads(int f, Config& c, const CableOf& cable) const;
  template <bool Sizes>
  void add_children(int f, Config& c, const Config* base = nullptr,
                    const std::vector<char>* loaded = nullptr) const;
  // The same in a difference column for a frame of many children, from the base's sums where they
  // hold (ColumnWork), without sizes.
  void add_many_children(int f, const Config& base, ColumnWork& w) const;
  // Generalized force of unknown `j` and, where asked, the size of its terms.
  void generalized_force(int j, const Config& c, double& q, double* scale) const;
  // The loads of a straight span (only `w.loads`): its pull EA·(L − L0)/L0 at each end (none when
  // slack, unless its law runs on into compression) and half its weight at each end.
  void straight_span_loads(int i, const Config& c, CableWork& w, const Law* law) const;
  void work_cable_by_law(int i, const Config& c, CableWork& w, const Law* law) const {
    work_cable(i, c, w, law && law->compress[i], law ? law->length[i] : std::nan(""));
  }
  // The frame's own rotation (Config::R_local, J_local) for state `s`, and the turn of its joint
  // step k (Config::turn_local; nothing for a shift).
  void local_rotation(int f, const SolveState& s, Config& c) const;
  void local_turn(int f, size_t k, const SolveState& s, Config& c) const;
  // The frame's pose from its parent's and its own rotation and turns.
  void place_frame(int f, const SolveState& s, Config& c) const;
  void place_point(int i, Config& c) const;
  // The same where the frames keep their rotations (moved by a shift): only the origins, in the
  // same arithmetic as place_frame and place_point.
  void shift_frame(int f, const SolveState& s, Config& c) const;
  void shift_point(int i, Config& c) const;
  // Whether unknown j shifts the frames it moves without turning them.
  bool shifts(int j) const;
  void work_cable(int i, const Config& c, CableWork& w, bool compress = false,
                  double length = std::nan("")) const;
  // The parts of work_cable: the route at the positions of `c` (`length` the unstretched length
  // where not NaN), and the tensions and loads from the route and geometry in `w`.
  void fill_route(int i, const Config& c, CableRoute& route, double length) const;
  void tension_and_loads(int i, const Config& c, CableWork& w, bool compress) const;
  // The parts of body_columns for the body of frame `body`: a cable between a point and a point
  // or a sling's eye, where its tangent stiffness holds (false, with nothing added, where it does
  // not), and a cable worked out anew per unknown.
  bool two_ends_in_closed_form(int body, int i, const Config& base, ColumnWork& w,
                               const Law* law) const;
  // The same for a sling between two eyes on circles (its span's ends found by iteration): the
  // change of the span's contact angles from the implicit derivative of its end conditions (false,
  // with nothing added, where the span is no true tangent at both ends or its ends are nearly free
  // to slide).
  bool two_eyes_in_closed_form(int body, int i, const Config& base, ColumnWork& w,
                               const Law* law) const;
  // The same for any other cable the body pulls (over circles it wraps, with friction, a loop such
  // as a grommet): its geometry's change from the implicit derivative of each span's end
  // conditions, its tensions' from that of each chain's root (false, with nothing added, where its
  // geometry is no ground for it: see prepare_geometry_step, geometry_change,
  // tangent_point_change). `w.step` holds its geometry prepared (prepare_cable_step).
  bool cable_in_closed_form(int body, int i, const Config& base, ColumnWork& w) const;
  // Marks which of the cable's passes move with the body and prepares its geometry for a change
  // (false where it does not hold).
  bool prepare_cable_step(int i, const Config& base, ColumnWork& w) const;
  // The cable worked out anew per unknown, its geometry stepped from the base's where `stepped`.
  void cable_by_differences(int body, int i, const double* h, const Config& base, ColumnWork& w,
                            const Law* law, bool stepped) const;
  int pass_point(const SolvePass& p) const { return internal::pass_point(m, p); }
  int pass_frame(const SolvePass& p) const { return internal::pass_frame(m, p); }
  // What of each cable's geometry its evaluations work out (Use).
  GeometryDetail detail_;
};

}  // namespace velm::solver::internal
