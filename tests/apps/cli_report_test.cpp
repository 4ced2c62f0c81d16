// Tests for `velm report` (apps/velm/cli.cpp), run in-process on small lifts: what it prints, its
// exit codes, and the PDF as pdftotext reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/apps/cli_outcome.h"
#include "tests/support/four_sling_lift.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"

// Fontconfig keeps a cache for the life of the process, which the leak checker would report.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace velm {
namespace {

using testing::Outcome;
using testing::velm_cli;
using velm_reporting::testing::pdf_info;
using velm_reporting::testing::pdf_lines;
using velm_reporting::testing::pdf_pages;

// Sections that analyse the four-sling lift quickly: no centre-of-gravity envelope.
constexpr const char* kQuickSections = "[('TackleStudySection', {'DoCoGVariation': False})]\n";

// The text of a PDF with its lines joined by blanks, so that a heading that wraps reads whole.
std::string pdf_text(const std::string& path) {
  std::string text;
  for (const std::string& line : pdf_lines(path)) text += line + " ";
  return text;
}

class ReportCommand : public ::testing::Test {
 protected:
  // Writes a file into the test's folder; returns its path.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  velm_reporting::testing::ScratchFolder folder;
};

TEST_F(ReportCommand, WritesTheReportAndTheAnalysedScene) {
  const std::string model = write("lift.velm", velm::testing::four_sling_lift());
  const std::string sections =
      write("lift.sections",
            "[('TackleStudySection', {'DoCoGVariation': False, 'ReportLoadcaseConstruction': "
            "True})]\n");
  const std::string pdf = folder.file("lift.pdf");
  const std::string saved = folder.file("analysed.velm");
  const Outcome r = velm_cli(
      {"report", model, "--sections", sections, "--out", pdf, "--save-scene", saved, "--verbose"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote " + pdf + " (" + std::to_string(pdf_pages(pdf)) + " pages)\n");
  // With --verbose the sections' progress reaches the error stream.
  EXPECT_NE(r.err.find("Making copy of Scene to work in\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Warning: "), std::string::npos) << r.err;

  EXPECT_EQ(pdf_info(pdf, "Title"), "lift");
  const auto lines = pdf_lines(pdf);
  size_t at = 0;
  for (const char* heading :
       {"Rigging analysis following DNV-ST-N001", "Equipment list", "Summary and Conclusions",
        "Loadcase construction", "Results", "Item: A", "Item: D", "Shackles"}) {
    const auto found = std::find(lines.begin() + at, lines.end(), heading);
    ASSERT_NE(found, lines.end()) << heading;
    at = found - lines.begin();
  }

  // The analysed working copy runs and solves as a model of its own.
  const Outcome again = velm_cli({"run", saved, "--solve"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("Tension [kN]"), std::string::npos);
}

TEST_F(ReportCommand, FailuresExitOneAndSayWhy) {
  const std::string lift = velm::testing::four_sling_lift();
  std::string no_mass = lift;
  no_mass.replace(no_mass.find("mass=10.0"), 9, "mass=0.0");
  struct Row {
    const char* name;
    std::string model;
    const char* sections;  // none: no --sections
    bool missing_folder;   // --out in a folder that does not exist
    // The whole error stream; its start when it ends in "...", its end when it starts so.
    std::string err;
    const char* heading;  // the PDF's error heading; none: no PDF is written
  };
  const Row rows[] = {
      {"a model that fails", "s.new_point('Hook')\nx = foo\n", nullptr, false,
       "NameError: name 'foo' is not defined (line 2)\n", nullptr},
      {"an unknown section class", lift, "[('Foo', {})]", false,
       "ValueError: Unknown report section class 'Foo'\n", nullptr},
      {"a sections file that is no list of sections", lift, "__import__('os')", false,
       "ValueError: ...", nullptr},
      {"a scene without slings", "s.new_point('Hook')\n", nullptr, false,
       "Error: section 'Rigging analysis' failed\n",
       "Error in section Rigging analysis: ValueError: No slings or grommets found"},
      // The defaults vary the centre of gravity of a lifted object that none names.
      {"the default settings", lift, nullptr, false,
       "...\nError: section 'Rigging analysis' failed\n",
       "COG variation is enabled but the node selected to vary the CoG on does not exist:"},
      // Settings that are not valid are refused when the file is read.
      {"an unknown code", lift,
       "[('TackleStudySection', {'DoCoGVariation': False, 'code': 'dnv'})]", false,
       "ValueError: code must be 'DNV' or 'IMCA', got 'dnv'\n", nullptr},
      {"a weight factor of 0", lift, "[('TackleStudySection', {'WCF': 0})]", false,
       "ValueError: WCF must be a finite number of at least 1, got 0\n", nullptr},
      {"a lifted object without mass", no_mass,
       "[('TackleStudySection', {'lifted_object_mass_node_name': 'Box'})]", false,
       "...\nError: section 'Rigging analysis' failed\n", "Lifted object 'Box' has no mass"},
      {"a PDF in a missing folder", lift, kQuickSections, true,
       "FileNotFoundError: Cannot write PDF file ...", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string model = write("model.velm", row.model);
    const std::string pdf =
        row.missing_folder ? folder.file("missing/report.pdf") : folder.file("report.pdf");
    std::vector<std::string> args{"report", model, "--out", pdf};
    if (row.sections) {
      args.push_back("--sections");
      args.push_back(write("model.sections", row.sections));
    }
    const Outcome r = velm_cli(args);
    EXPECT_EQ(r.code, 1);
    if (row.err.ends_with("..."))
      EXPECT_TRUE(r.err.starts_with(row.err.substr(0, row.err.size() - 3))) << r.err;
    else if (row.err.starts_with("..."))
      EXPECT_TRUE(r.err.ends_with(row.err.substr(3))) << r.err;
    else
      EXPECT_EQ(r.err, row.err);
    if (row.heading) {
      EXPECT_EQ(r.out, "Wrote " + pdf + " (" + std::to_string(pdf_pages(pdf)) + " pages)\n");
      EXPECT_NE(pdf_text(pdf).find(row.heading), std::string::npos) << pdf_text(pdf);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(std::filesystem::exists(pdf));
    }
    std::filesystem::remove(pdf);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

TEST_F(ReportCommand, EveryFrictionLoadCaseOfFourGrommetsFindsAStableBalance) {
  // Four grommets on eight padeyes: with friction on grommet 2 the module, turned alone about y,
  // meets a small negative stiffness, but swinging with it the loads push it back. Its friction
  // alone (the others' local, no length or CoG variation) keeps the run short.
  const std::string model = std::string(VELM_SOURCE_DIR) + "/tests/apps/four_grommets.velm";
  const std::string sections =
      write("four_grommets.sections",
            "[('TackleStudySection', {'AutoSkew': False, 'DoCoGVariation': False, 'GripSetup': "
            "{'Grommet 1': -1, 'Grommet 3': -1, 'Grommet 4': -1}})]\n");
  const std::string pdf = folder.file("four_grommets.pdf");
  const Outcome r = velm_cli({"report", model, "--sections", sections, "--out", pdf});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote " + pdf + " (" + std::to_string(pdf_pages(pdf)) + " pages)\n");
  const std::string text = pdf_text(pdf);
  EXPECT_EQ(text.find("did not complete"), std::string::npos);
  EXPECT_EQ(text.find("Statics found only an unstable"), std::string::npos);
  EXPECT_NE(text.find("friction"), std::string::npos);
}

TEST(ReportCommandUsage, MistakesExitTwo) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"report", "lift.velm"}, "report needs --out FILE.pdf"},
      {{"report"}, "report needs an argument"},
      {{"report", "lift.velm", "--out"}, "--out needs an argument"},
      {{"report", "lift.velm", "--out", ""}, "--out needs a file name"},
      {{"report", "lift.velm", "--out", "a.pdf", "--solve"},
       "--save and --solve belong to run and -c; report takes --save-scene"},
      {{"run", "lift.velm", "--out", "a.pdf"},
       "--out, --sections and --save-scene belong to report"},
      {{"-c", "print(1)", "--sections", "a.sections"},
       "--out, --sections and --save-scene belong to report"},
  };
  for (const auto& [args, message] : rows) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
    const Outcome r = velm_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("velm: error: " + message + "\n"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace velm
