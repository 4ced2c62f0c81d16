// Tests for the demo lift of examples/: its model against hand statics, its saved form, its stored
// report settings and its whole report as the README's command makes it (timed in
// bench/report_demo_bench.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "apps/velm/cli.h"
#include "tests/apps/cli_outcome.h"
#include "tests/support/test_support.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "velm/core/text_file.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/section.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_timeline/timeline.h"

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
  const fs::path folder = testing::new_scratch_folder("velm_demo_lift_");
  const std::string first = (folder / "demo_lift_first.velm").string();
  const std::string second = (folder / "demo_lift_second.velm").string();
  ASSERT_EQ(
      testing::velm_cli({"run", (kExamples / "demo_lift.velm").string(), "--save", first}).code, 0);
  const testing::Outcome r = testing::velm_cli({"run", first, "--save", second});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_text_file(second, kMaxScriptBytes), read_text_file(first, kMaxScriptBytes));
  fs::remove_all(folder);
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

// The README's main command: the report is written and says so, and the PDF holds the chapter's
// summary and its shackle checks.
TEST(DemoLift, TheReadmeCommandWritesTheSameReportOnOneTwoAndEightThreads) {
  // Its load cases run on VELM_THREADS threads, each from the base balance: the report does not
  // depend on how many.
  velm::testing::ScopedEnvironment threads("VELM_THREADS");
  const velm_reporting::testing::ScratchFolder folder;
  std::vector<std::string> on_one_thread;
  for (const char* n : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("threads ") + n);
    threads.set(n);
    const std::string pdf = folder.file("demo_lift.pdf");
    const testing::Outcome r =
        testing::velm_cli({"report", (kExamples / "demo_lift.velm").string(), "--sections",
                           (kExamples / "demo_lift.sections").string(), "--out", pdf});
    ASSERT_EQ(r.code, 0) << r.err;
    const int pages = velm_reporting::testing::pdf_pages(pdf);
    EXPECT_GE(pages, 10);
    EXPECT_EQ(r.out, "Wrote " + pdf + " (" + std::to_string(pages) + " pages)\n");
    const auto lines = velm_reporting::testing::pdf_lines(pdf);
    for (const char* heading : {"Summary and Conclusions", "Shackles"})
      EXPECT_NE(std::find(lines.begin(), lines.end(), heading), lines.end()) << heading;
    if (on_one_thread.empty())
      on_one_thread = lines;
    else
      EXPECT_EQ(lines, on_one_thread);
  }
}

// The smallest and the largest value of every stored result of the demo's analysis, in smart or
// in full mode, by its readable name.
std::map<std::string, std::pair<double, double>> demo_ranges(bool smart) {
  const auto report = velm_reporting::Report::create(demo_scene(), "demo_lift");
  report->set_feedback_sink({});
  report->load_sections(
      read_text_file((kExamples / "demo_lift.sections").string(), kMaxScriptBytes));
  const auto section =
      std::dynamic_pointer_cast<velm_rigging::TackleStudySection>(report->sections().front());
  section->smart = smart;
  const auto result = section->_run_analysis();
  EXPECT_TRUE(result.has_value());
  std::map<std::string, std::pair<double, double>> out;
  if (!result) return out;
  for (const auto& r : velm_timeline::timeline_of(*result->working_copy)->stored_results())
    out[velm_rigging::human_desc(*r->node(), r->property())] = {r->minval(), r->maxval()};
  return out;
}

TEST(DemoLift, SmartModeGovernsWhatTheChapterPrintsAsEveryCombinationDoes) {
  const auto smart = demo_ranges(true);
  const auto full = demo_ranges(false);
  ASSERT_EQ(smart.size(), full.size());
  // Rigging loads within 1 % of the largest of every combination; the lift points' loads and
  // angles, their smallest values too, within 5 % (the friction load case of a value is the one
  // that governs it at the base case).
  const auto near = [](double a, double b, double part) {
    return std::abs(a - b) <= part * std::abs(b);
  };
  for (const char* item :
       {"1 tension", "2 tension", "3 tension", "11 load", "12 load", "13 load", "14 load"})
    EXPECT_TRUE(near(smart.at(item).second, full.at(item).second, 0.01))
        << item << ": " << smart.at(item).second << " against " << full.at(item).second;
  for (const char* pad : {"Padeye A", "Padeye B", "Padeye C", "Padeye D"}) {
    const std::string force = std::string(pad) + " force";
    EXPECT_TRUE(near(smart.at(force).second, full.at(force).second, 0.05)) << force;
    for (const char* property : {"offload", "offlead", "sideload_to_left", "sidelead_to_left"}) {
      const std::string value = std::string(pad) + " " + property;
      const auto [smallest, largest] = smart.at(value);
      EXPECT_TRUE(near(smallest, full.at(value).first, 0.05))
          << value << " minimum: " << smallest << " against " << full.at(value).first;
      EXPECT_TRUE(near(largest, full.at(value).second, 0.05))
          << value << " maximum: " << largest << " against " << full.at(value).second;
    }
  }
  // The lift is its own mirror image end to end: padeye B is A's, D is C's, their sideloads and
  // sideleads turned round.
  for (const auto& [a, b] :
       {std::pair{"Padeye A", "Padeye B"}, std::pair{"Padeye C", "Padeye D"}}) {
    const auto range = [&](const char* pad, const char* property) {
      return smart.at(std::string(pad) + " " + property);
    };
    for (const char* property : {"force", "offload", "offlead"}) {
      EXPECT_NEAR(range(a, property).first, range(b, property).first, 0.05) << a << " " << property;
      EXPECT_NEAR(range(a, property).second, range(b, property).second, 0.05)
          << a << " " << property;
    }
    for (const char* property : {"sideload_to_left", "sidelead_to_left"}) {
      EXPECT_NEAR(range(a, property).first, -range(b, property).second, 0.05)
          << a << " " << property;
      EXPECT_NEAR(range(a, property).second, -range(b, property).first, 0.05)
          << a << " " << property;
    }
  }
}

TEST(DemoLift, WithoutFrictionTheChapterSaysSoAndNamesNone) {
  // The demo's settings with DoFriction off: the grommet's friction is neither varied nor named.
  const auto s = demo_scene();
  const auto report = velm_reporting::Report::create(s, "demo_lift");
  report->set_feedback_sink({});
  std::string sections =
      read_text_file((kExamples / "demo_lift.sections").string(), kMaxScriptBytes);
  sections.replace(sections.find("'DoFriction': True"), 18, "'DoFriction': False");
  report->load_sections(sections);
  velm_reporting::PdfReport pdf;
  ASSERT_TRUE(report->produce(pdf).failed_sections.empty());

  const auto& elements = pdf.elements();
  const auto friction =
      std::find(elements.begin(), elements.end(),
                velm_reporting::Element(velm_reporting::Heading("Friction definitions", 3)));
  ASSERT_NE(friction, elements.end());
  EXPECT_EQ(*(friction + 1),
            velm_reporting::Element(velm_reporting::Text(
                "Friction is not included in this analysis (DoFriction is off).")));
  EXPECT_TRUE(std::holds_alternative<velm_reporting::Heading>(*(friction + 2)));
  // Every check page: the governing load includes the CoG and skew variations, not friction.
  int pages = 0;
  for (const auto& e : elements) {
    const auto* table = std::get_if<velm_reporting::Table>(&e);
    if (!table || table->rows().empty() ||
        table->rows()[0][0] != velm_reporting::Cell("Cable load in base-case"))
      continue;
    ++pages;
    const auto& remark = std::get<velm_reporting::StyledText>(table->rows()[1][2]).text();
    EXPECT_TRUE(remark.starts_with("includes: COG inaccuracy, skew load effects\nLoadcase: "))
        << remark;
  }
  EXPECT_EQ(pages, 3);
}

}  // namespace
}  // namespace velm
