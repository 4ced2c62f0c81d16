// Conversions between script values and node references, shared by the ClassInfos of the scene
// module.
#pragma once

#include <string>
#include <vector>

#include "velm/core/object.h"
#include "velm/scene/cable.h"
#include "velm/scene/node.h"

namespace velm {

// A node or a node name (None gives an empty reference); TypeError naming `what` otherwise.
NodeRef node_ref_from_value(const Value& v, const std::string& what);
std::vector<NodeRef> node_refs_from_value(const Value& v, const std::string& what);

// The parameters of a cable's update_connections, each optional, in the order scripts pass them:
// friction_type, friction_force_factor, pin_position_cable, pin_position_circle, connections,
// reversed, max_winding_angles, offsets.
ParamList route_update_params();
// The update those arguments ask for (any order of the same names): an argument left out or None
// changes nothing.
CableRouteUpdate route_update_from_args(const BoundArgs& a);

}  // namespace velm
