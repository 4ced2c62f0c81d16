// Conversions between script values and node references, shared by the ClassInfos of the scene
// module.
#pragma once

#include <string>
#include <vector>

#include "velm/scene/node.h"

namespace velm {

// A node or a node name (None gives an empty reference); TypeError naming `what` otherwise.
NodeRef node_ref_from_value(const Value& v, const std::string& what);
std::vector<NodeRef> node_refs_from_value(const Value& v, const std::string& what);

}  // namespace velm
