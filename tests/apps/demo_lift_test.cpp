// Tests for the demo lift of examples/: its model against hand statics, its saved form and its
// stored report settings. Its whole report runs in bench/report_demo_bench.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "apps/velm/cli.h"
#include "tests/apps/cli_outcome.h"
#include "velm/core/text_file.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/section.h"
#include "velm_rigging/reports/tackle_study.h"
#include "velm_rigging/rope_loop.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(VELM_SOURCE_DIR) / "examples";

std::shared_ptr<Scene> demo_scene() {
  load_script_names();
  auto s = std::make_shared<Scene>();
  s->resource_provider()->set_model_dir(kExamples);
  s->run_code(read_text_file((kExamples / "demo_lift.velm").string(), kMaxScriptBytes));
  return s;
}

template <class T>
std::shared_ptr<T> node_of(const Scene& s, const std::string& name) {
  auto node = std::dynamic_pointer_cast<T>(s.node(name));
  EXPECT_TRUE(node) << name;
  return node;
}

TEST(DemoLift, BaseCaseTensionsMatchHandStatics) {
  const auto s = demo_scene();
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;

  // Everything hangs from the hook: the module, the padeyes, the shackles and the rigging.
  double mass = 0;
  for (const auto& body : s->nodes_of_type<RigidBody>()) mass += body->mass();
  for (const auto& loop : s->nodes_of_type<velm_rigging::RopeLoop>()) mass += loop->mass();
  EXPECT_GT(mass, 50.8);
  const double weight = mass * s->g();

  const auto tension = [&](const std::string& name) {
    return node_of<velm_rigging::RopeLoop>(*s, name)->tension();
  };
  // Legs A and B (two parts of the grommet each) and C and D (a sling each) pull from the bows
  // towards the prongs. The lift is symmetric end to end, so A carries what B does and C what D
  // does; the vertical pulls carry the weight and those across the module cancel. The grommet's
  // side is the stiffer, and the module heels a little towards it: the corners do not carry a
  // quarter each.
  const auto direction = [&](const std::string& prong, const std::string& bow) {
    const Vector3 d =
        node_of<Point>(*s, prong)->global_position() - node_of<Point>(*s, bow)->global_position();
    return Vector3(d / d.norm());
  };
  for (const char* prong : {"1", "2"}) {
    SCOPED_TRACE(std::string("prong ") + prong);
    const std::string centre = std::string("Hook/prong ") + prong + " centre";
    const bool first = std::string(prong) == "1";
    const Vector3 a = direction(centre, first ? "Shackle 11/bow_point" : "Shackle 12/bow_point");
    const Vector3 c = direction(centre, first ? "Shackle 13/bow_point" : "Shackle 14/bow_point");
    // 2 Fa a.z + 2 Fc c.z = weight and Fa a.y + Fc c.y = 0, per corner.
    const double Fc = weight / (2 * (c.z() - c.y() * a.z() / a.y()));
    const double Fa = -Fc * c.y() / a.y();
    EXPECT_NEAR(tension("Grommet 1"), Fa / 2, 0.02 * Fa / 2);
    EXPECT_NEAR(tension(first ? "Sling 2" : "Sling 3"), Fc, 0.02 * Fc);
  }
  // The grommet slides over its connections: its friction gets load cases of its own.
  EXPECT_TRUE(node_of<velm_rigging::RopeLoop>(*s, "Grommet 1")->is_non_sticky_loop());
}

TEST(DemoLift, SavesRunsAndSavesToTheSameText) {
  const fs::path folder = ::testing::TempDir();
  const std::string first = (folder / "demo_lift_first.velm").string();
  const std::string second = (folder / "demo_lift_second.velm").string();
  ASSERT_EQ(
      testing::velm_cli({"run", (kExamples / "demo_lift.velm").string(), "--save", first}).code, 0);
  const testing::Outcome r = testing::velm_cli({"run", first, "--save", second});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_text_file(second, kMaxScriptBytes), read_text_file(first, kMaxScriptBytes));
  fs::remove(first);
  fs::remove(second);
}

TEST(DemoLift, SectionsFileIsWhatTheReportStores) {
  load_script_names();  // registers the section class
  const auto report = velm_reporting::Report::create(std::make_shared<Scene>(), "demo_lift");
  const auto section = std::make_shared<velm_rigging::TackleStudySection>(report);
  section->lifted_object_mass_node_name = "Module";
  section->cog_deltas = {{0.5, 0.3, 0.0}, false};
  section->ReportLoadcaseConstruction = true;
  report->add_section(section);
  EXPECT_EQ(read_text_file((kExamples / "demo_lift.sections").string(), kMaxScriptBytes),
            report->sections_to_text() + "\n");
}

}  // namespace
}  // namespace velm
