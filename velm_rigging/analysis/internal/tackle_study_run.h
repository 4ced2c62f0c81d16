// Helpers that the analysis run and its load-case steps share.
#pragma once

#include <string>
#include <vector>

#include "velm/core/value.h"
#include "velm/scene/node.h"
#include "velm/scene/scene.h"

namespace velm_rigging::internal {

// The nodes of the scene of the package class registered under `class_name`, in scene order; none
// when no class of that name is registered.
std::vector<velm::NodePtr> nodes_of_class(const velm::Scene& s, const std::string& class_name);

// The custom global friction factors of a rope loop's setting (a list or tuple) as numbers.
// ValueError naming the node for an entry that is not a number.
std::vector<double> custom_friction_factors(const velm::Node& node, const velm::Value& setting);

}  // namespace velm_rigging::internal
