// The example rigging string of the model's tests and benchmarks: the upper circle "C1" (radius
// 0.2 m, axis y) at (0, 0, 40) and the lower circle "C2" (radius 0.1 m) at (0, 0, 11) in a user's
// scene; a default grommet over C1 and the bow of a bow-up GP55 shackle, and a sling (length 10 m,
// eyes 1 m, splices 0.8 m) from the shackle's pin to C2. The shackle catalogue must have been read.
#pragma once

#include <memory>
#include <string>

#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm::testing {

struct ExampleRiggingString {
  std::shared_ptr<velm_rigging::Model2D> model;
  std::shared_ptr<velm_rigging::Shackle2D> shackle;
  std::shared_ptr<velm_rigging::Cable2D> grommet;
  std::shared_ptr<velm_rigging::Cable2D> sling;
};

// Makes the circles in `scene` (named "C1" and "C2", on points "C1_point" and "C2_point") and the
// model between them.
inline ExampleRiggingString example_rigging_string(Scene& scene) {
  using namespace velm_rigging;
  const auto circle = [&scene](const std::string& name, const Vector3& position, double radius) {
    const auto p = scene.new_point(name + "_point", {.position = position});
    return scene.new_circle(name, {.parent = p, .axis = Vector3::UnitY(), .radius = radius});
  };
  const auto c1 = circle("C1", {0, 0, 40}, 0.2);
  const auto c2 = circle("C2", {0, 0, 11}, 0.1);

  ExampleRiggingString out;
  out.model = Model2D::create(c1, c2);
  Model2D& m = *out.model;
  out.shackle = Shackle2D::create(out.model);
  out.shackle->kind = "GP55";
  out.grommet = Cable2D::create(out.model);
  out.sling = Cable2D::create(out.model);
  RopeLoopUserProperties& s = *out.sling->item;
  s.type = SLING;
  s.length = 10;
  s.eyeA_length = s.eyeB_length = 1;
  s.spliceA_length = s.spliceB_length = 0.8;
  m.shackles.push_back(out.shackle);
  m.cables = {out.grommet, out.sling};
  m.connect(out.grommet->points.front(), m.upper_circles[0]->point);
  m.connect(out.grommet->points.back(), out.shackle->top);
  m.connect(out.sling->points.front(), out.shackle->bottom);
  m.connect(out.sling->points.back(), m.lower_circles[0]->point);
  return out;
}

}  // namespace velm::testing
