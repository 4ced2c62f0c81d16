// Where the nodes that a package node manages stand, in its model-script text. The solver moves the
// free frames, bodies and geometric contacts that a hoist's hook model, a crane or a rigging string
// manages, while the owner's own lines re-create them where the owner builds them. So the owner's
// text ends with one line per such node that puts it back where it stands, and a saved solved
// scene loads solved. A managed node refuses a script's assignment, so the lines go through the
// owner (the names are the nodes' full names):
//
//   this_hoist.place_managed_frame('main/Block2p', position = (17.3, 10.0, 13.7),
//                                  rotation = (0.0, 0.0, 0.0))
//   r.place_managed_contact('rig/GC1', rotation_on_parent = 12.5, swivel = 0.0,
//                           child_rotation = -3.25)
//
// Only the free degrees of freedom take the written values; the fixed ones keep what the owner
// gave them.
#pragma once

#include <string>
#include <vector>

#include "velm/core/object.h"
#include "velm/scene/node.h"
#include "velm/scene/scene.h"

namespace velm_rigging {

// One line per free frame or body and per geometric contact with a free angle that `owner`
// manages, directly or through nodes it manages, in scene order, but the nodes in `written`, whose
// free degrees of freedom the owner's own lines already give exactly; `var` is the owner's script
// variable. Numbers in their shortest exact text, so that the nodes come back where they are.
std::vector<std::string> managed_placement_lines(const velm::Node& owner, const std::string& var,
                                                 const std::vector<velm::NodePtr>& written = {});
// The same for the entries of `state`, which an owner that keeps its managed nodes reads with
// Scene::state_of.
std::vector<std::string> managed_placement_lines(const velm::SceneState& state,
                                                 const std::string& var,
                                                 const std::vector<velm::NodePtr>& written = {});

// The free degrees of freedom of `node`, a frame or body that `owner` manages, take `position` and
// `rotation` (in its parent's axes); the fixed ones keep theirs. ValueError for a node that
// `owner` does not manage, a geometric contact's own frame (its contact places it) or a value that
// is not finite; TypeError for a node that is no frame. Nothing changes when it fails.
void place_managed_frame(velm::Node& owner, const velm::NodeRef& node,
                         const velm::Vector3& position, const velm::Vector3& rotation);
// The same for a geometric contact that `owner` manages: its free angles [deg] take the values.
void place_managed_contact(velm::Node& owner, const velm::NodeRef& node, double rotation_on_parent,
                           double swivel, double child_rotation);

// The two as script methods of the owner's class:
//   .method("place_managed_frame", place_managed_frame_params(), &place_managed_frame_call)
velm::ParamList place_managed_frame_params();
velm::Value place_managed_frame_call(velm::Node& owner, const velm::BoundArgs& a);
velm::ParamList place_managed_contact_params();
velm::Value place_managed_contact_call(velm::Node& owner, const velm::BoundArgs& a);

}  // namespace velm_rigging
