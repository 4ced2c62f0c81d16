// Tests for `velm report` (apps/velm/cli.cpp), run in-process on small lifts: what it prints, its
// exit codes, and the PDF as pdftotext reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/apps/cli_outcome.h"
#include "tests/support/four_sling_lift.h"
#include "tests/support/grommet_box_lift.h"
#include "tests/support/levelling_lift.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "velm/core/text.h"
#include "velm/core/version.h"
#include "velm_rigging/nodes/shackle.h"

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

// What the command prints for a PDF it wrote: "Wrote x.pdf (1 page)", "Wrote x.pdf (11 pages)".
std::string wrote(const std::string& pdf) {
  const int pages = pdf_pages(pdf);
  return "Wrote " + pdf + " (" + std::to_string(pages) + (pages == 1 ? " page)\n" : " pages)\n");
}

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

  // Every file of the folder with its bytes, by name.
  std::vector<std::pair<std::string, std::string>> contents() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& name : folder.names()) {
      if (std::filesystem::is_directory(folder.file(name))) continue;
      std::ifstream in(folder.file(name), std::ios::binary);
      out.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // A text without its line breaks and blanks: a long path on a page may wrap anywhere.
  static std::string squeezed(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  }
  // The Warnings page of a PDF, squeezed.
  static std::string warnings_page_of(const std::string& pdf) {
    const std::string text = pdf_text(pdf);
    const size_t at = text.rfind(" Warnings ");
    return at == std::string::npos ? std::string() : squeezed(text.substr(at));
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
  EXPECT_EQ(r.out, wrote(pdf));
  // With --verbose the analysis' progress reaches the error stream, not the logs' info lines
  // (a line per item made: "INFO:root:HasPoslist.__init__").
  EXPECT_NE(r.err.find("Making copy of Scene to work in\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Warning: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("INFO:"), std::string::npos) << r.err;

  EXPECT_EQ(pdf_info(pdf, "Title"), "lift");
  // Every page names the model's file, the date and the program, and which page of how many.
  const int pages = pdf_pages(pdf);
  ASSERT_GE(pages, 5);
  for (int page = 1; page <= pages; ++page)
    EXPECT_TRUE(std::regex_match(
        pdf_lines(pdf, page).back(),
        std::regex("lift\\.velm +· +20[0-9]{2}-[0-9]{2}-[0-9]{2} +· +velm " +
                   std::regex_replace(version(), std::regex("\\."), "\\.") + " +page " +
                   std::to_string(page) + " of " + std::to_string(pages))))
        << pdf_lines(pdf, page).back();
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
  // Its own report finds the shackles' load limits that the code check left on it requested
  // already: nothing is wrong, and it says nothing but what it wrote.
  const std::string pdf_again = folder.file("again.pdf");
  const Outcome reported = velm_cli({"report", saved, "--sections", sections, "--out", pdf_again});
  EXPECT_EQ(reported.code, 0) << reported.err;
  EXPECT_EQ(reported.out, wrote(pdf_again));
  EXPECT_EQ(reported.err, "");
}

// How often `part` stands in `text`.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// With --verbose the progress says nothing twice: a section feeds back its warning and its failure
// as progress too, and each stands once on the error stream, in the form every warning and every
// failed section prints.
TEST_F(ReportCommand, WithVerboseEachWarningAndEachFailurePrintsOnce) {
  const std::string model = write("lift.velm", velm::testing::four_sling_lift());
  // A friction setting of a node the scene lacks: the section says it removed it.
  const std::string sections =
      write("lift.sections",
            "[('TackleStudySection', {'DoCoGVariation': False, 'GripSetup': {'Nobody': -1}})]\n");
  const std::string removed =
      "The following nodes, which had friction settings, are not longer present in the scene. "
      "Settings have been removed:\n- Node: Nobody";
  const Outcome r = velm_cli(
      {"report", model, "--sections", sections, "--out", folder.file("lift.pdf"), "--verbose"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, removed), 1u) << r.err;
  EXPECT_NE(r.err.find("\nWarning: " + removed + "\n"), std::string::npos) << r.err;
  // The setting's nearest sling, which the summary gives below its verdict, is said here too.
  EXPECT_EQ(count_of(r.err,
                     "Warning: GripSetup['Nobody'] names no node of the scene (the nearest "
                     "sling or grommet is 'B'): its friction setting is not used.\n"),
            1u)
      << r.err;
  EXPECT_NE(r.err.find("Making copy of Scene to work in\n"), std::string::npos) << r.err;

  // The default section asks for the lifted object, which it does not find.
  const Outcome failed =
      velm_cli({"report", model, "--out", folder.file("failed.pdf"), "--verbose"});
  EXPECT_EQ(failed.code, 1);
  const std::string reason =
      "COG variation is enabled but the node selected to vary the CoG on does not exist";
  EXPECT_EQ(count_of(failed.err, reason), 1u) << failed.err;
  EXPECT_NE(failed.err.find("Error: section 'Rigging analysis' failed: " + reason),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(failed.err.find("ERROR"), std::string::npos) << failed.err;
}

TEST_F(ReportCommand, ATwoCraneLiftIsAnalysedAsOneOrSaysWhyNot) {
  // The example two-crane lift, quickly: no centre-of-gravity envelope, no skew variations.
  std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / "examples/two_crane_lift.velm");
  const std::string example{std::istreambuf_iterator<char>(in), {}};
  const std::string sections = write(
      "lift.sections",
      "[('TackleStudySection', {'DoCoGVariation': False, 'AutoSkew': False, 'YAW': 1.05})]\n");
  const std::string flag = "enforce_dual_crane = True";
  ASSERT_NE(example.find(flag), std::string::npos);

  // Hoist 1 named, the flag left False: one line each on standard error, one "Warning: " before
  // it, and the same lines below the summary's verdict; no "2 Hook lift".
  std::string off = example;
  off.replace(off.find(flag), flag.size(), "enforce_dual_crane = False");
  const std::string pdf = folder.file("off.pdf");
  const Outcome r =
      velm_cli({"report", write("off.velm", off), "--sections", sections, "--out", pdf});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string warnings[] = {
      "The rigging-analysis node names hoist1 (Hoist 1) but enforce_dual_crane is False: the "
      "two-crane analysis does not run (no levelling, no hook height difference, no YAW); set "
      "enforce_dual_crane = True for a two-crane analysis.",
      "The settings give YAW = 1.05, which only the two-crane analysis applies, and it does not "
      "run: set enforce_dual_crane = True for a two-crane analysis."};
  EXPECT_EQ(r.err, "Warning: " + warnings[0] + "\nWarning: " + warnings[1] + "\n");
  const std::string text = pdf_text(pdf);
  const size_t verdict = text.find("Summary and Conclusions All analyzed items have a unity check");
  const size_t table = text.find("ID Item UC Loadcase");
  ASSERT_NE(verdict, std::string::npos) << text;
  for (const std::string& warning : warnings) {
    const size_t at = text.find("WARNING: " + warning, verdict);
    EXPECT_LT(at, table) << warning;
  }
  EXPECT_EQ(text.find("2 Hook lift"), std::string::npos);

  // The example as it stands: its two-crane analysis, with no warning and no negative zero in a
  // table (its levelled base case has a tilt of a hair below zero).
  const std::string on_pdf = folder.file("on.pdf");
  const Outcome on =
      velm_cli({"report", write("on.velm", example), "--sections", sections, "--out", on_pdf});
  ASSERT_EQ(on.code, 0) << on.err;
  EXPECT_EQ(on.err, "");
  const std::string on_text = pdf_text(on_pdf);
  EXPECT_NE(on_text.find("2 Hook lift"), std::string::npos);
  EXPECT_TRUE(std::regex_search(on_text, std::regex("Resulting Tilt \\[deg\\] +0\\.00 ")))
      << on_text;
  EXPECT_FALSE(std::regex_search(on_text, std::regex("-0\\.0+ "))) << on_text;
}

TEST_F(ReportCommand, ATwoCraneLiftIsLevelledWhereAWireLevelsItAndElseSaysWhatToChange) {
  const std::string sections =
      write("levelling.sections",
            "[('TackleStudySection', {'lifted_object_mass_node_name': 'Module', 'cog_deltas': "
            "(0.3, 0.2, 0.0), 'YAW': 1.05})]\n");

  // Hook 2's slings hang slack at the start: the tilt is the same for every wire from 0.2 to past
  // 10 m, and a wire of 31.47 m levels it.
  const std::string level_pdf = folder.file("hook2_slack_at_start.pdf");
  const Outcome level =
      velm_cli({"report", write("hook2_slack_at_start.velm", testing::two_crane_module(6, 27)),
                "--sections", sections, "--out", level_pdf});
  ASSERT_EQ(level.code, 0) << level.err;
  EXPECT_EQ(level.err, "");
  const std::string text = pdf_text(level_pdf);
  EXPECT_NE(text.find("Summary and Conclusions All analyzed items have a unity check ≤ 1.0 : OK"),
            std::string::npos)
      << text;
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex("Hoist wire length for 'Hoist 1' in +31\\.47 +32\\.47 +30\\.47 +model \\[m\\] ")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("Resulting Tilt \\[deg\\] +0\\.00 "))) << text;

  // Slings of 17 m under hook 1 and 5 m under hook 2: no wire from the least to where hook 1
  // carries none of the module levels it, the least is the nearest; from there the opposite hook
  // height difference asks for a wire of no length. The scene saved is the lift at that least
  // wire, where the load cases would have started.
  const std::string tilted_pdf = folder.file("hook1_out_of_reach.pdf");
  const std::string tilted_scene = folder.file("hook1_out_of_reach.saved.velm");
  const Outcome tilted =
      velm_cli({"report", write("hook1_out_of_reach.velm", testing::two_crane_module(17, 5)),
                "--sections", sections, "--out", tilted_pdf, "--save-scene", tilted_scene});
  EXPECT_EQ(tilted.code, 1);
  const std::string reached =
      "The lift can not be levelled by hoist 1 (Hoist 1): the levelling reached a tilt of -10.15 "
      "degrees about y (dual_crane_tilt_axis 'y') at a wire length of 0.100 m";
  const std::string what =
      "hoist 1 would need a wire shorter than 0.1 m to level it: shorten the slings under hook 1 "
      "or lengthen those under hook 2 (or raise the crane tip of hoist 1), or name the other "
      "hoist as hoist1";
  EXPECT_TRUE(std::regex_match(
      tilted.err,
      std::regex("Warning: " + std::regex_replace(reached, std::regex("[()']"), "\\$&") +
                 ", the nearest to level of every wire length from 0\\.100 m \\(the least it is "
                 "given\\) to [0-9]+\\.[0-9]{3} m \\(where hook 1 carries none of the lift\\), "
                 "which the load cases start from; " +
                 std::regex_replace(what, std::regex("[()']"), "\\$&") +
                 "\\.\nError: section 'Rigging analysis' failed: [^]*")))
      << tilted.err;
  EXPECT_TRUE(tilted.err.ends_with(
      "failed: " + reached +
      ", from which the opposite hook height difference, a wire length of -0.903 m, failed: "
      "length of 'Hoist 1/Crane-wire' should be larger than 0, got -0.9027036570039735\nhint: " +
      what + "\n"))
      << tilted.err;
  EXPECT_NE(pdf_text(tilted_pdf).find("Warnings WARNING: " + reached), std::string::npos)
      << pdf_text(tilted_pdf);
  std::ifstream saved(tilted_scene);
  const std::string saved_text{std::istreambuf_iterator<char>(saved), {}};
  EXPECT_NE(saved_text.find("this_hoist.wire_length = 0.100\n"), std::string::npos) << saved_text;

  // Slings of 36 m under hook 1: hook 1 carries none of the module at any wire, which says that
  // its slings are too long; the analysis goes on from the module hanging from hook 2, and the
  // chapter says that the hook height difference moved nothing.
  const std::string slack_pdf = folder.file("hook1_slack.pdf");
  const Outcome slack =
      velm_cli({"report", write("hook1_slack.velm", testing::two_crane_module(36, 5)), "--sections",
                sections, "--out", slack_pdf});
  EXPECT_EQ(slack.code, 0) << slack.err;
  EXPECT_NE(slack.err.find(
                "(where hook 1 carries none of the lift), which the load cases start from; hook 1 "
                "carries none of the lift at any wire length from 0.100 m to "),
            std::string::npos)
      << slack.err;
  EXPECT_NE(slack.err.find(" m: its slings are too long for those of the other hook; shorten the "
                           "slings under hook 1 or lengthen those under hook 2, or name the other "
                           "hoist as hoist1.\n"),
            std::string::npos)
      << slack.err;
  // (below the list of the governing condition: a page may break between them)
  const std::string slack_text = pdf_text(slack_pdf);
  const size_t governing = slack_text.find("Tilt = -77.55 degrees ");
  EXPECT_NE(governing, std::string::npos) << slack_text;
  EXPECT_NE(slack_text.find("Hoist 1 carries none of the lift at any wire length: the change of "
                            "its elevation moved nothing, and the tilt is that of the lift hanging "
                            "from the other hook alone. The modelled hoist wire length change",
                            governing),
            std::string::npos)
      << slack_text;
}

TEST_F(ReportCommand, AHeldGrommetIsWarnedOfOnceInOneWording) {
  // The box's grommet pinned at its hook pin where it hung sliding: the model's run warns of the
  // pass its pins move, and the analysis, which checks it against a solve of it sliding, gives
  // the same words: one line on standard error, and the Warnings page has it.
  const std::string model = write(
      "held.velm", velm::testing::grommet_box_lift() +
                       "s.solve_statics()\n"
                       "s['Grommet 1'].set_zero_friction_sticky_data_from_current_geometry()\n"
                       "s['Grommet 1'].update_connections(friction_type=(FrictionType.No, "
                       "FrictionType.Pinned, FrictionType.No))\n"
                       "TackleStudy(s)\n");
  const std::string pdf = folder.file("held.pdf");
  const Outcome out = velm_cli(
      {"report", model, "--sections", write("held.sections", kQuickSections), "--out", pdf});
  EXPECT_EQ(out.code, 0) << out.err;
  const std::string line =
      "Warning: Grommet 301 ('Grommet 1') is not held where it hangs sliding: its pins hold its "
      "way "
      "back at 'Hook/pin' 0.00918 m along the rope";
  size_t count = 0;
  for (size_t at = out.err.find(line); at != std::string::npos; at = out.err.find(line, at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << out.err;
  EXPECT_EQ(out.err.find("301: grommet"), std::string::npos) << out.err;
  EXPECT_NE(warnings_page_of(pdf).find(squeezed("Grommet 301 ('Grommet 1') is not held where it "
                                                "hangs sliding")),
            std::string::npos);
}

TEST_F(ReportCommand, TheLevellingPassesAnyHeightOfTheLiftedObject) {
  // Hook 2's padeyes stand on an 8 m tower; hoist 1 starts at 0.5 m, where hook 2's slings hang
  // slack. The level lies where hook 1 hangs below the tower's shackles, which bound the search
  // nowhere: levelled, its base case saved at the level.
  const std::string model = std::string(VELM_SOURCE_DIR) + "/tests/apps/tower_padeyes.velm";
  const std::string sections = write("tower.sections",
                                     "[('TackleStudySection', {'lifted_object_mass_node_name': "
                                     "'Module', 'cog_deltas': (0.2, 0.1, 0.0)})]\n");
  const std::string pdf = folder.file("tower.pdf");
  const std::string scene = folder.file("tower.saved.velm");
  const Outcome out =
      velm_cli({"report", model, "--sections", sections, "--out", pdf, "--save-scene", scene});
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(out.err, "");
  const std::string text = pdf_text(pdf);
  EXPECT_TRUE(std::regex_search(text, std::regex("Resulting Tilt \\[deg\\] +0\\.00 "))) << text;
  std::ifstream saved(scene);
  const std::string saved_text{std::istreambuf_iterator<char>(saved), {}};
  EXPECT_NE(saved_text.find("this_hoist.wire_length = 21.7676"), std::string::npos) << saved_text;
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
      // A failure of the sections file names it (%S).
      {"an unknown section class", lift, "[('Foo', {})]", false,
       "ValueError: sections file %S: Unknown report section class 'Foo'\nhint: The report "
       "section classes: 'TackleStudySection'\n",
       nullptr},
      // (one that does not open with a bracket is refused before any work: cli_test.cpp)
      {"a sections file that is no list of sections", lift, "[__import__('os')]", false,
       "ValueError: sections file %S: ...", nullptr},
      {"a sections file that is not UTF-8", lift, "[('TackleStudySection', {'x': '\xff'})]", false,
       "ValueError: sections file %S: the text is not UTF-8 text (byte 0xff) (line 1)\n", nullptr},
      // A failed section says why on the error stream, not only in the PDF.
      {"a scene without slings", "s.new_point('Hook')\n", nullptr, false,
       "Error: section 'Rigging analysis' failed: ValueError: No slings or grommets found\n",
       "Error in section Rigging analysis: ValueError: No slings or grommets found"},
      // The defaults vary the centre of gravity of a lifted object that none names: what to set.
      {"the default settings", lift, nullptr, false,
       "Error: section 'Rigging analysis' failed: COG variation is enabled but the node "
       "selected to vary the CoG on does not exist: \nhint: Set lifted_object_mass_node_name "
       "to the lifted object (a RigidBody node); a sections file sets it. The bodies of the "
       "scene: 'Box', 'SA', 'SB', 'SC', 'SD'\n",
       "COG variation is enabled but the node selected to vary the CoG on does not exist: hint: "
       "Set lifted_object_mass_node_name"},
      // Settings that are not valid are refused when the file is read.
      {"an unknown code", lift,
       "[('TackleStudySection', {'DoCoGVariation': False, 'code': 'dnv'})]", false,
       "ValueError: sections file %S: code must be 'DNV' or 'IMCA', got 'dnv'\n", nullptr},
      {"a weight factor of 0", lift, "[('TackleStudySection', {'WCF': 0})]", false,
       "ValueError: sections file %S: WCF must be a finite number of at least 1, got 0\n", nullptr},
      {"a lifted object without mass", no_mass,
       "[('TackleStudySection', {'lifted_object_mass_node_name': 'Box'})]", false,
       "Error: section 'Rigging analysis' failed: Lifted object 'Box' has no mass\n",
       "Lifted object 'Box' has no mass"},
      // The solver's reason: what is out of balance, and where.
      {"a scene not in equilibrium", lift + "s.new_rigidbody('Loose', mass=1, fixed=False)\n",
       kQuickSections, false,
       "Error: section 'Rigging analysis' failed: Initial state is not in equilibrium: Statics "
       "did not converge in 200 iterations: largest unbalance ...",
       "Initial state is not in equilibrium: Statics did not converge in 200 iterations: largest "
       "unbalance"},
      {"a PDF in a missing folder", lift, kQuickSections, true,
       "FileNotFoundError: [Errno 2] No such file or directory: ...", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string model = write("model.velm", row.model);
    const std::string pdf =
        row.missing_folder ? folder.file("missing/report.pdf") : folder.file("report.pdf");
    std::vector<std::string> args{"report", model, "--out", pdf};
    std::string err = row.err;
    if (row.sections) {
      args.push_back("--sections");
      args.push_back(write("model.sections", row.sections));
      if (const size_t at = err.find("%S"); at != std::string::npos)
        err.replace(at, 2, velm::repr_str(args.back()));
    }
    const Outcome r = velm_cli(args);
    EXPECT_EQ(r.code, 1);
    if (err.ends_with("..."))
      EXPECT_TRUE(r.err.starts_with(err.substr(0, err.size() - 3))) << r.err;
    else if (err.starts_with("..."))
      EXPECT_TRUE(r.err.ends_with(err.substr(3))) << r.err;
    else
      EXPECT_EQ(r.err, err);
    if (row.heading) {
      EXPECT_EQ(r.out, wrote(pdf));
      EXPECT_NE(pdf_text(pdf).find(row.heading), std::string::npos) << pdf_text(pdf);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(std::filesystem::exists(pdf));
    }
    std::filesystem::remove(pdf);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

TEST_F(ReportCommand, OnePageIsOnePage) {
  const std::string model = write("hook.velm", "s.new_point('Hook')\n");
  const std::string pdf = folder.file("hook.pdf");
  const Outcome r = velm_cli({"report", model, "--out", pdf});
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(pdf_pages(pdf), 1);
  EXPECT_EQ(r.out, "Wrote " + pdf + " (1 page)\n");
}

// The program a user runs, in a process of its own: Qt's note that XDG_RUNTIME_DIR is not set
// never stands before a report's output.
TEST_F(ReportCommand, TheProgramSaysNothingOfQtsRuntimeFolder) {
  const std::string model = write("hook.velm", "s.new_point('Hook')\n");
  const std::string pdf = folder.file("hook.pdf");
  const std::string err = folder.file("err.txt");
  // (A sanitizer build would add what its leak check left out.)
  const std::string command =
      "env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=print_suppressions=0 '" +
      std::string(VELM_PROGRAM) + "' report '" + model + "' --out '" + pdf + "' > /dev/null 2> '" +
      err + "'";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  std::ifstream in(err);
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed,
            "Error: section 'Rigging analysis' failed: ValueError: No slings or grommets found\n");
}

// The same report from four programs, each with a hash seed of its own (QT_HASH_SEED unset): the
// same bytes, the creation date aside. The demo lift's report uses three fonts, which Qt's engine
// keeps in a hash table.
TEST_F(ReportCommand, TheSameReportGivesTheSameBytesInEveryProgram) {
  const std::string examples = std::string(VELM_SOURCE_DIR) + "/examples/";
  std::string command;
  std::vector<std::string> pdfs;
  for (int i = 0; i < 4; ++i) {
    pdfs.push_back(folder.file("demo" + std::to_string(i) + ".pdf"));
    command += "env -u QT_HASH_SEED QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=print_suppressions=0 '" +
               std::string(VELM_PROGRAM) + "' report '" + examples +
               "demo_lift.velm' --sections '" + examples + "demo_lift.sections' --out '" +
               pdfs.back() + "' > /dev/null 2>&1 & ";
  }
  command += "wait";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto bytes_but_date = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::regex_replace(bytes, std::regex("/CreationDate \\(D:[0-9]+Z\\)"), "");
  };
  const std::string first = bytes_but_date(pdfs[0]);
  ASSERT_TRUE(first.starts_with("%PDF-")) << first.substr(0, 20);
  EXPECT_NE(first.find("DejaVuSans-Oblique"), std::string::npos);
  for (size_t i = 1; i < pdfs.size(); ++i) EXPECT_TRUE(bytes_but_date(pdfs[i]) == first) << pdfs[i];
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
  EXPECT_EQ(r.out, wrote(pdf));
  const std::string text = pdf_text(pdf);
  EXPECT_EQ(text.find("did not complete"), std::string::npos);
  EXPECT_EQ(text.find("Statics found only an unstable"), std::string::npos);
  EXPECT_NE(text.find("friction"), std::string::npos);
}

TEST(ReportCommandUsage, MistakesExitTwo) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"report", "lift.velm"}, "report needs --out FILE.pdf"},
      {{"report"}, "report needs an argument"},
      // An option in the place of the model: the model is what is missing.
      {{"report", "--out", "x.pdf"}, "the model file is missing: velm report MODEL --out FILE.pdf"},
      {{"run", "--save", "x.velm"}, "the model file is missing: velm run FILE"},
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

// An output over an input or over another output would destroy it: refused as a usage error before
// the model runs, the files as they were. Files are compared, not the texts of their paths.
TEST_F(ReportCommand, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  const std::string model = folder.file("m.velm");
  const std::string sections = folder.file("m.sections");
  const std::string old_pdf = folder.file("x.pdf");
  const std::string link = folder.file("link.velm");
  const std::string dotted = folder.file("./m.velm");
  const std::string fresh = folder.file("new.pdf");
  const std::string fresh_dotted = folder.file("sub/../new.pdf");
  std::filesystem::create_directory(folder.file("sub"));
  // Each row starts from the same files.
  const auto lay_out = [&] {
    write("m.velm", "print('ran')\n");
    write("m.sections", kQuickSections);
    write("x.pdf", "an old report");
    std::filesystem::remove(fresh);
    std::filesystem::remove(link);
    std::filesystem::create_symlink("m.velm", link);
  };
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string message;
  } rows[] = {
      {"the PDF over the model",
       {"--out", model},
       "--out " + model + " is the same file as the model " + model},
      {"the PDF over the model through a link",
       {"--out", link},
       "--out " + link + " is the same file as the model " + model},
      {"the PDF over the model by another path",
       {"--out", dotted},
       "--out " + dotted + " is the same file as the model " + model},
      {"the PDF over the sections",
       {"--sections", sections, "--out", sections},
       "--out " + sections + " is the same file as --sections " + sections},
      {"the scene over the PDF",
       {"--out", old_pdf, "--save-scene", old_pdf},
       "--save-scene " + old_pdf + " is the same file as --out " + old_pdf},
      {"the scene over the model",
       {"--out", fresh, "--save-scene", model},
       "--save-scene " + model + " is the same file as the model " + model},
      {"two outputs not there yet",
       {"--out", fresh, "--save-scene", fresh_dotted},
       "--save-scene " + fresh_dotted + " is the same file as --out " + fresh},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    lay_out();
    const auto before = contents();
    std::vector<std::string> args{"report", model};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const Outcome r = velm_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");  // the model did not run
    EXPECT_TRUE(r.err.ends_with("velm: error: " + row.message + "\n")) << r.err;
    EXPECT_EQ(contents(), before);
  }
  // Outputs apart from the inputs and from each other are written.
  lay_out();
  const Outcome r =
      velm_cli({"report", model, "--out", fresh, "--save-scene", folder.file("s.velm")});
  EXPECT_NE(r.out.find("Wrote " + fresh), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(fresh));
}

// A report whose shackles take their kind from a catalogue in a sub-folder of the model's folder
// names that file on its Warnings page, with the kind, its row and the project's row it replaced,
// and checks the shackles against the file's values; the same lift without it says nothing of
// catalogues.
TEST_F(ReportCommand, TheWarningsPageNamesTheCatalogueBesideTheModelThatGaveACheckedKind) {
  const std::string model = write("lift.velm", velm::testing::four_sling_lift());
  const std::string sections = write("lift.sections", kQuickSections);
  const std::string pdf = folder.file("lift.pdf");
  const auto warnings_page = [&] { return warnings_page_of(pdf); };

  velm_rigging::Shackle::set_data(nullptr);
  Outcome r = velm_cli({"report", model, "--sections", sections, "--out", pdf});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("catalogue"), std::string::npos) << r.err;
  EXPECT_EQ(warnings_page().find("catalogue"), std::string::npos);

  std::filesystem::create_directories(folder.file("archive/job2019"));
  const std::string old =
      write("archive/job2019/old_shackle_data.csv",
            "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
            "inside_length [mm],inside_width [mm],visual,scale\n"
            "GP12.5,derated,5,30,4.27,28,28,121,82,res: shackle.obj,0.28\n");
  const std::string project = std::string(VELM_DEFAULT_RESOURCE_DIR) + "/shackle_data.csv";
  velm_rigging::Shackle::set_data(nullptr);
  r = velm_cli({"report", model, "--sections", sections, "--out", pdf});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string line =
      "WARNING: The shackle catalogue '" + std::filesystem::canonical(old).string() +
      "', from the model's folder, gives a kind of the shackles checked: GP12.5 (its row 2, in "
      "place of row 2 of '" +
      std::filesystem::canonical(project).string() + "').";
  EXPECT_NE(warnings_page().find(squeezed(line)), std::string::npos) << pdf_text(pdf);
  EXPECT_NE(r.err.find("Warning: " + line.substr(9) + "\n"), std::string::npos) << r.err;
  // The shackles are checked against the file's WLL and MBL / 3 (DAF 1): they fail.
  EXPECT_NE(squeezed(pdf_text(pdf)).find("SAGP12.55.0010.00"), std::string::npos) << pdf_text(pdf);
  EXPECT_NE(pdf_text(pdf).find("Shackles overloaded"), std::string::npos);
  velm_rigging::Shackle::set_data(nullptr);
}

// What reading the catalogue warned of stands on the Warnings page too, each once, and is printed
// once: a near kind, which leaves the project's GP12.5 in force, a misnamed file, titles that name
// nothing known, an MBL not above the WLL, a link that leads to no file, a spreadsheet's lock file
// and a link to a folder out of the model's, which stop nothing.
TEST_F(ReportCommand, TheWarningsPageRepeatsWhatReadingTheCatalogueWarnedOf) {
  const std::string model = write("lift.velm", velm::testing::four_sling_lift());
  const std::string sections = write("lift.sections", kQuickSections);
  const std::string pdf = folder.file("lift.pdf");
  const std::string rows =
      "GP12.5 ,derated,5,30,4.27,28,28,121,82,res: shackle.obj,0.28\n"
      "GP99,spare,40,40,20.3,51,55,199,140,res: shackle.obj,0.51\n";
  write("shackle_data.csv",
        "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
        "inside_length [mm],inside_width [mm],mesh,factor\n" +
            rows);
  write("Shackle_Data.csv", "kind,description,WLL [t],MBL [t]\n" + rows);
  std::filesystem::create_symlink(folder.file("gone.csv"), folder.file("old_shackle_data.csv"));
  write("~$shackle_data.csv", std::string("\x08") + "Engineer" + std::string(46, ' '));
  const std::filesystem::path company = velm::testing::new_scratch_folder("velm_company_");
  std::filesystem::create_directory_symlink(company, folder.file("company"));
  const std::string file = std::filesystem::canonical(folder.file("shackle_data.csv")).string();
  const std::string project =
      std::filesystem::canonical(std::string(VELM_DEFAULT_RESOURCE_DIR) + "/shackle_data.csv")
          .string();
  const std::string notes[] = {
      "Shackle data file '" + std::filesystem::canonical(folder.file("Shackle_Data.csv")).string() +
          "' is not read: the name of a catalogue ends in \"shackle_data.csv\", in lower case; "
          "the catalogue read beside it is '" +
          file + "'",
      "The search for shackle data files passed over '" + folder.file("old_shackle_data.csv") +
          "', a link to '" + folder.file("gone.csv") +
          "', which is no file: a catalogue there is not read",
      "The search for shackle data files passed over '" + folder.file("~$shackle_data.csv") +
          "', a spreadsheet's lock file (kept while a spreadsheet has the catalogue open), which "
          "holds no catalogue: it is not read",
      "The search for shackle data files passed over '" + folder.file("company") +
          "', a link to the folder '" + std::filesystem::canonical(company).string() +
          "', which the search does not follow: a catalogue there is not read",
      "Shackle data file '" + file +
          "': a title that names nothing known: 'factor' (column 11, read as the scale); the "
          "columns stand by position",
      "Shackle kind 'GP12.5 ' in row 2 of '" + file +
          "' differs from the kind 'GP12.5' (row 2 of '" + project +
          "') only by white space: it is a kind of its own and replaces nothing",
      "Shackle kind 'GP99' in row 3 of '" + file +
          "': its MBL, 40.0 t, is not above its WLL, 40.0 t",
  };

  velm_rigging::Shackle::set_data(nullptr);
  const Outcome r = velm_cli({"report", model, "--sections", sections, "--out", pdf});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string page = warnings_page_of(pdf);
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    EXPECT_EQ(count_of(page, squeezed("WARNING: " + note)), 1u) << pdf_text(pdf);
    EXPECT_EQ(count_of(r.err, "Warning: " + note + "\n"), 1u) << r.err;
  }
  // The project's GP12.5 governs, and the report says nothing of a catalogue that gave it.
  EXPECT_NE(pdf_text(pdf).find("All shackles OK"), std::string::npos);
  EXPECT_EQ(page.find("gives a kind"), std::string::npos);
  velm_rigging::Shackle::set_data(nullptr);
  std::filesystem::remove_all(company);
}

// Where several of the model's catalogues give a kind, the one whose path sorts last governs: the
// Warnings page names it, the others that give the kind, and the rule.
TEST_F(ReportCommand, TheWarningsPageSaysWhichOfTheModelsCataloguesGoverns) {
  const std::string model = write("lift.velm", velm::testing::four_sling_lift());
  const std::string sections = write("lift.sections", kQuickSections);
  const std::string pdf = folder.file("lift.pdf");
  const std::string header =
      "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
      "inside_length [mm],inside_width [mm],visual,scale\n";
  std::filesystem::create_directories(folder.file("a"));
  std::filesystem::create_directories(folder.file("b"));
  write("a/shackle_data.csv", header + "GP12.5,a,5,30,4.27,28,28,121,82,res: shackle.obj,0.28\n");
  write("b/shackle_data.csv", header + "GP12.5,b,6,36,4.27,28,28,121,82,res: shackle.obj,0.28\n");
  const auto path = [&](const std::string& name) {
    return std::filesystem::canonical(folder.file(name)).string();
  };
  const std::string project =
      std::filesystem::canonical(std::string(VELM_DEFAULT_RESOURCE_DIR) + "/shackle_data.csv")
          .string();

  velm_rigging::Shackle::set_data(nullptr);
  const Outcome r = velm_cli({"report", model, "--sections", sections, "--out", pdf});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string line =
      "WARNING: The shackle catalogue '" + path("b/shackle_data.csv") +
      "', from the model's folder, gives a kind of the shackles checked: GP12.5 (its row 2, in "
      "place of row 2 of '" +
      project + "' and row 2 of '" + path("a/shackle_data.csv") +
      "'; of the model's catalogues that give the kind, the one whose path sorts last governs).";
  EXPECT_NE(warnings_page_of(pdf).find(squeezed(line)), std::string::npos) << pdf_text(pdf);
  EXPECT_NE(r.err.find("Warning: " + line.substr(9) + "\n"), std::string::npos) << r.err;
  // The shackles are checked against b's WLL and MBL / 3.
  EXPECT_NE(squeezed(pdf_text(pdf)).find("SAGP12.56.0012.00"), std::string::npos) << pdf_text(pdf);

  // A link to the project's catalogue whose path sorts after theirs governs over both.
  std::filesystem::create_symlink(project, folder.file("c_shackle_data.csv"));
  velm_rigging::Shackle::set_data(nullptr);
  const Outcome linked = velm_cli({"report", model, "--sections", sections, "--out", pdf});
  ASSERT_EQ(linked.code, 0) << linked.err;
  const std::string governs =
      "WARNING: The shackle catalogue '" + project + "', linked from the model's folder as '" +
      (std::filesystem::canonical(folder.file("a")).parent_path() / "c_shackle_data.csv").string() +
      "', gives a kind of the shackles checked: GP12.5 (its row 2, in place "
      "of row 2 of '" +
      project + "' and row 2 of '" + path("a/shackle_data.csv") + "' and row 2 of '" +
      path("b/shackle_data.csv") +
      "'; of the model's catalogues that give the kind, the one whose path sorts last governs).";
  EXPECT_NE(warnings_page_of(pdf).find(squeezed(governs)), std::string::npos) << pdf_text(pdf);
  EXPECT_NE(pdf_text(pdf).find("All shackles OK"), std::string::npos);
  velm_rigging::Shackle::set_data(nullptr);
}

// An output over a file that the model read would leave a model that no longer runs: a definition
// file, a hook model or a mesh (a catalogue is refused by its name, below). Refused once the model
// has run, before anything is written, by `run --save` and by `report` alike; the model itself
// stays a file to save to. A definition file is refused sooner, before the model runs, as a file
// of another kind than the one written.
TEST_F(ReportCommand, AnOutputOverAFileTheModelReadIsRefused) {
  const auto copy = [&](const std::string& resource, const std::string& name) {
    std::filesystem::copy_file(std::string(VELM_DEFAULT_RESOURCE_DIR) + "/" + resource,
                               folder.file(name));
    return folder.file(name);
  };
  const std::string crane = copy("example.crane.csv", "my.crane.csv");
  copy("example.crossyoke.csv", "my.crossyoke.csv");
  const std::string hook = copy("hoist_example.hoist.velm", "my.hoist.velm");
  const std::string mesh = copy("cube.obj", "my.obj");
  // A kind only this catalogue holds: the shackle is made from it.
  write("extra_shackle_data.csv",
        "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
        "inside_length [mm],inside_width [mm],visual,scale\n"
        "GPX,Extra shackle,55,330,36,60,60,241,166,res: shackle.obj,0.6\n");
  const std::string model = write("m.velm",
                                  "c = Crane(s, 'crane')\n"
                                  "c.path = 'res: my.crane.csv'\n"
                                  "h = c.add_hoist_at('main')\n"
                                  "h.load_hook('res: my.hoist.velm')\n"
                                  "b = CrossYoke(s, 'beam')\n"
                                  "b.path = 'res: my.crossyoke.csv'\n"
                                  "Shackle(s, 'S', kind='GPX')\n"
                                  "s.new_visual('V', path='res: my.obj')\n");
  std::filesystem::create_symlink("my.crane.csv", folder.file("link.csv"));
  const std::string link = folder.file("link.csv");
  std::filesystem::create_symlink("my.hoist.velm", folder.file("hook_link.velm"));
  const std::string hook_link = folder.file("hook_link.velm");
  const std::string dotted = folder.file("./my.crossyoke.csv");
  const std::string fresh = folder.file("new.pdf");

  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"a model over the crane's definition",
       {"run", model, "--save", crane},
       "--save " + crane +
           " is the definition file of a crane: a model script written there would replace it\n"
           "hint: remove it first, or give another name"},
      {"a model over the beam's definition by another path",
       {"run", model, "--save", dotted},
       "--save " + dotted +
           " is the definition file of a lifting beam: a model script written there would "
           "replace it\nhint: remove it first, or give another name"},
      {"a model over the hook model",
       {"run", model, "--save", hook},
       "--save " + hook + " is the same file as the model's resource res: my.hoist.velm"},
      {"a model over a mesh",
       {"run", model, "--save", mesh},
       "--save " + mesh + " is the same file as the model's resource res: my.obj"},
      {"the PDF over the crane's definition through a link",
       {"report", model, "--out", link},
       "--out " + link +
           " is a definition file of a crane or a lifting beam: a PDF file written there would "
           "replace it\nhint: remove it first, or give another name"},
      {"a model over the hook model through a link",
       {"run", model, "--save", hook_link},
       "--save " + hook_link + " is the same file as the model's resource res: my.hoist.velm"},
  };
  const auto before = contents();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each run reads the catalogues anew, as a program does once.
    velm_rigging::Shackle::set_data(nullptr);
    const Outcome r = velm_cli(row.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.ends_with("velm: error: " + row.message + "\n")) << r.err;
    EXPECT_TRUE(contents() == before) << "a file changed";
  }

  // `velm run M --save M` saves the model over itself.
  velm_rigging::Shackle::set_data(nullptr);
  const Outcome saved = velm_cli({"run", model, "--save", model});
  EXPECT_EQ(saved.code, 0) << saved.err;
  std::ifstream in(model);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("this_crane.path = 'res: my.crane.csv'"), std::string::npos) << text;
  velm_rigging::Shackle::set_data(nullptr);
}

// A file whose name ends in "shackle_data.csv" is a catalogue to every model in its folder and the
// folders above it: no output gets such a name, whatever the model reads, even through a link. A
// usage error before the model runs, the files as they were.
TEST_F(ReportCommand, AnOutputNamedAsAShackleCatalogueIsRefused) {
  const std::string catalogue =
      write("extra_shackle_data.csv",
            "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
            "inside_length [mm],inside_width [mm],visual,scale\n"
            "GPX,Extra shackle,55,330,36,60,60,241,166,res: shackle.obj,0.6\n");
  // The model uses no shackle: the catalogue beside it is not among the files it read.
  const std::string model = write("m.velm", "s.new_point('P')\n");
  std::filesystem::create_symlink("extra_shackle_data.csv", folder.file("link.velm"));
  const std::string link = folder.file("link.velm");
  const std::string fresh = folder.file("new_shackle_data.csv");
  const std::string pdf = folder.file("m.pdf");
  const std::string rule =
      ": a file whose name ends in \"shackle_data.csv\" is read as a shackle catalogue by the "
      "models in its folder and in the folders above it; choose another name";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"a model over a catalogue", {"run", model, "--save", catalogue}, "--save " + catalogue},
      {"a new catalogue", {"-c", "s.new_point('P')", "--save", fresh}, "--save " + fresh},
      {"a link to a catalogue", {"run", model, "--save", link}, "--save " + link},
      {"the PDF", {"report", model, "--out", fresh}, "--out " + fresh},
      {"the analysed scene",
       {"report", model, "--out", pdf, "--save-scene", catalogue},
       "--save-scene " + catalogue},
  };
  const auto before = contents();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome r = velm_cli(row.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("velm: error: " + row.message + rule + "\n")) << r.err;
    EXPECT_TRUE(contents() == before) << "a file changed";
  }
  // A name that only holds the catalogue's is a model like any other.
  const std::string backup = folder.file("shackle_data.csv.velm");
  const Outcome saved = velm_cli({"run", model, "--save", backup});
  EXPECT_EQ(saved.code, 0) << saved.err;
  EXPECT_TRUE(std::filesystem::exists(backup));
}

}  // namespace
}  // namespace velm
