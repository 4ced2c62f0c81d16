// The bridge between the scene and the solver kernel: compiles the scene's frames, bodies, points,
// circles, cables, forces and geometric contacts into a flat SolveModel, solves it on a separate
// state and, once it has converged, writes the positions and the results back to the nodes in one
// go. The scene reaches it through the SceneStatics that install_scene_statics() sets, so that the
// scene library does not link it.
//
//   velm::solver::install_scene_statics();   // once, as the program starts (load_package does it)
//   bool ok = velm::solver::solve_scene(*scene, stop, feedback);   // the solver itself
//   scene->solve_statics();              // the same, through the GUI's solve function when set
//   scene->verify_equilibrium();
//   scene->goal_seek("s['Hook'].gz", -12.0, {"s['Wire'].length"}, 0.01);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "velm/scene/scene.h"
#include "velm/solver/solve_model.h"
#include "velm/solver/statics.h"

namespace velm {
class Force;
class Frame;
class GeometricContact;
class RigidBody;
class Point;
class Circle;
class Cable;
}  // namespace velm

namespace velm::solver {

// The nodes a compiled scene is made of, by kind in scene order, and where each stands in its list:
// what depends on the scene's nodes alone. The scene keeps it (Scene::solve_structure) from one
// compilation to the next while no node entered or left it (its membership revision), so that a
// solve of an unchanged structure does not look through every node again.
struct SceneStructure {
  uint64_t revision = 0;
  std::vector<std::shared_ptr<Frame>> frames;
  std::vector<RigidBody*> bodies;  // per frame: the body it is, or null
  std::vector<std::shared_ptr<Point>> points;
  std::vector<std::shared_ptr<Circle>> circles;
  std::vector<std::shared_ptr<Cable>> cables;
  std::vector<std::shared_ptr<GeometricContact>> contacts;
  std::vector<std::shared_ptr<Force>> forces;
  std::unordered_map<const Node*, int> frame_index, point_index, circle_index;
};

// A scene as the solver sees it: the flat model, and the nodes its entries came from (the model's
// frames, points, circles and cables are the structure's, in its order).
struct CompiledScene {
  SolveModel model;
  std::shared_ptr<const SceneStructure> structure;
  // The geometric contacts, with the model frames of their _pin_hole_connection and _axis_on_child
  // (whose joint steps carry the contact's three angles).
  struct Contact {
    std::shared_ptr<GeometricContact> node;
    int pin_hole = 0;
    int axis_on_child = 0;
  };
  std::vector<Contact> contacts;
};

// Raises ValueError for what the solver cannot take (a cable without length, a node that is not
// finite, ...), naming it.
CompiledScene compile_scene(const Scene& scene);
// The same into `cs`, whose lists are written anew in place: a solve compiles into the storage its
// thread kept from the last, and the model is the one compile_scene gives.
void compile_scene(const Scene& scene, CompiledScene& cs);

// Solves the scene's statics, polling `stop` (when given) between iterations and reporting progress
// to `feedback` and the scene's solve_activity_desc. Returns whether it converged; only then are
// positions and results written back. Raises only for a model it cannot solve at all.
bool solve_scene(Scene& scene, const Scene::StopFunc& stop = {},
                 const Scene::FeedbackFunc& feedback = {});

// The stiffness of the scene as it stands (a balance), for later solves of the same structure to
// start from (Scene::starting_stiffness).
std::shared_ptr<const StartingStiffness> stiffness_of_scene(const Scene& scene);

// Whether the scene as it stands is in static equilibrium (every generalized force within the
// solver's tolerance).
bool scene_in_equilibrium(const Scene& scene);

// Makes every scene's solve_statics, _solve_statics_with_optional_control and verify_equilibrium
// (and so goal_seek) use solve_scene and scene_in_equilibrium. Idempotent; call it before a worker
// thread solves.
void install_scene_statics();

// Largest unbalanced generalized force [kN or kN·m] that counts as balanced.
inline constexpr double kStaticsTolerance = 1e-6;

}  // namespace velm::solver
