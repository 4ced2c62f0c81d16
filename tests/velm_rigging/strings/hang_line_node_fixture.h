// A fixture for the tests of the rigging-string node: a user's scene with the upper circle "C1"
// (radius 0.2 m, axis y) at (0, 0, 40), the lower circle "C2" (radius 0.1 m) at (0, 0, 11), both
// fixed in the world, and a point "P"; helpers to run scripts and find rigs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/example_rigging_string.h"
#include "tests/support/package_support.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace velm_rigging::testing {

class RiggingStringTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    circle("C1", {0, 0, 40}, 0.2);
    circle("C2", {0, 0, 11}, 0.1);
    s->new_point("P");
  }

  // A host circle with axis y on a point of its own ("<name>_point"), on `parent` when given.
  std::shared_ptr<velm::Circle> circle(const std::string& name, const velm::Vector3& position,
                                       double radius = 0.2, const velm::NodeRef& parent = {}) {
    const auto p = s->new_point(name + "_point", {.parent = parent, .position = position});
    return s->new_circle(name, {.parent = p, .axis = velm::Vector3::UnitY(), .radius = radius});
  }

  void run(const std::string& code) { velm::run_script(code, velm::Value(s)); }

  std::shared_ptr<RiggingString> rig(const std::string& name = "rig") const {
    return std::dynamic_pointer_cast<RiggingString>(s->node(name));
  }

  static std::vector<std::string> names(const std::vector<velm::NodePtr>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n->name());
    return out;
  }

  // The YAML text of the example string (tests/support/example_rigging_string.h): a default
  // grommet over C1 and the bow of a bow-up GP55, a sling from its pin to C2.
  std::string example_yml() const {
    Shackle::_read_shackle_data(s.get());
    auto scratch = std::make_shared<velm::Scene>();
    return *velm::testing::example_rigging_string(*scratch).model->to_yml();
  }

  // The example string with its grommet taken out and its shackle hung straight on C1, where a
  // geometric contact holds it and manages it.
  std::string contact_held_shackle_yml() {
    const auto r =
        RiggingString::create(*s, "scratch rig", {"C1"}, {"C2"}, {.model_yml = example_yml()});
    Model2D& m = *r->model;
    m.delete_item(m.cables[0]);  // the grommet
    m.connect(m.shackles[0]->top, m.upper_circles[0]->point);
    const std::string yml = *m.to_yml();
    s->delete_node("scratch rig");
    return yml;
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
};

}  // namespace velm_rigging::testing
