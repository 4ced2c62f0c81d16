// Shared set-up of the rope-loop tests: a scene with pins to run over, and a stand-in for the
// rigging-string node, which a rope loop only looks up by name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "velm/core/settings.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/records/hang_line_records.h"

namespace velm_rigging::testing {

// Pins in a vertical plane: A and B at the same height 10 m apart, S in between 5 m above them;
// each a circle of radius 0.1 m with its axis along y on a point of frame F.
inline constexpr const char* kPins = R"(
s.new_frame('F')
s.new_point('PA', parent='F', position=(0, 0, 0))
s.new_point('PS', parent='F', position=(5, 0, 5))
s.new_point('PB', parent='F', position=(10, 0, 0))
s.new_point('PT', parent='F', position=(5, 0, -5))
s.new_circle('CA', parent='PA', axis=(0, 1, 0), radius=0.1)
s.new_circle('CS', parent='PS', axis=(0, 1, 0), radius=0.1)
s.new_circle('CB', parent='PB', axis=(0, 1, 0), radius=0.1)
s.new_circle('CT', parent='PT', axis=(0, 1, 0), radius=0.1)
)";

// User data of a 20 m sling of 20 mm steel rope with 1 m eyes and splices.
inline constexpr const char* kSlingData =
    "RopeLoopUserProperties(type='Sling', eyeA_length=1, eyeB_length=1, spliceA_length=1, "
    "spliceB_length=1)";

class RopeLoopTest : public velm::testing::ChannelTest {
 protected:
  void SetUp() override {
    rope_loop::register_module();
    s = std::make_shared<velm::Scene>();
    run(kPins);
  }

  void run(const std::string& code) { s->run_code(code); }
  // The value of a script expression, with `s` bound to the scene.
  velm::Value eval(const std::string& expression) const {
    return velm::eval_expression(expression, velm::Value(s));
  }
  std::shared_ptr<RopeLoop> loop(const std::string& name) const {
    return std::dynamic_pointer_cast<RopeLoop>(s->node(name));
  }
  std::shared_ptr<velm::Circle> circle(const std::string& name) const {
    return std::dynamic_pointer_cast<velm::Circle>(s->node(name));
  }
  // A sling (with kSlingData) or a grommet over the named connections.
  std::shared_ptr<RopeLoop> sling(const std::string& name, const std::string& connections,
                                  const std::string& more = "") {
    run("RopeLoop(s, '" + name + "', connections=(" + connections + "), data=" + kSlingData + more +
        ")");
    return loop(name);
  }
  std::shared_ptr<RopeLoop> grommet(const std::string& name, const std::string& connections,
                                    const std::string& more = "") {
    run("RopeLoop(s, '" + name + "', connections=(" + connections + ")" + more + ")");
    return loop(name);
  }
  std::vector<std::string> names(const std::vector<velm::NodePtr>& nodes) const {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n->name());
    return out;
  }

  std::shared_ptr<velm::Scene> s;
};

// Stand-in of the rigging-string node, known under its name while it lives.
class FakeRiggingString : public velm::NodePurePython, public velm::HasContainer {
 public:
  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info =
        velm::ClassBuilder<FakeRiggingString>(
            "RiggingString",
            {&velm::NodePurePython::static_class_info(), &velm::HasContainer::static_class_info()})
            .build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
};

}  // namespace velm_rigging::testing
