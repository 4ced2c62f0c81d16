// Tests for the walk-throughs of docs/: the steps and the whole listing of docs/first-lift.md are
// examples/first_lift.velm as it stands, the lifting beam and the smallest rigging string of
// docs/model-scripts.md are theirs, and what the pages show the programs print is what they print.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/velm/cli.h"
#include "tests/apps/cli_outcome.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::velm_cli;

const fs::path kSources = VELM_SOURCE_DIR;

std::string page(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fenced block of a page: its info string ("python", "text" or none) and its lines.
struct Block {
  std::string info;
  std::string text;
  size_t at;  // where its opening fence stands in the page
};

std::vector<Block> blocks_of(const std::string& text) {
  std::vector<Block> blocks;
  for (size_t open = text.find("```"); open != std::string::npos;) {
    const size_t info_end = text.find('\n', open);
    const size_t close = text.find("\n```", info_end);
    if (info_end == std::string::npos || close == std::string::npos) break;
    blocks.push_back({text.substr(open + 3, info_end - open - 3),
                      text.substr(info_end + 1, close + 1 - (info_end + 1)), open});
    open = text.find("```", text.find('\n', close + 4));
  }
  return blocks;
}

// The first block after `marker`; fails the test when the page has no such marker or block.
std::string block_after(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  for (const Block& b : blocks_of(text))
    if (at != std::string::npos && b.at > at) return b.text;
  ADD_FAILURE() << "no block after " << marker;
  return {};
}

// A line with its runs of blanks as one blank, none at its ends: pdftotext lays out columns with
// blanks that a page of docs need not copy.
std::string squeezed(const std::string& line) {
  std::string out;
  for (const char c : line) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(Guides, TheFirstLiftsStepsAreItsExampleInOrderAndItsListingIsTheWholeExample) {
  const std::string guide = page(kSources / "docs/first-lift.md");
  const std::string example = page(kSources / "examples/first_lift.velm");
  const size_t whole = guide.find("## The whole script");
  ASSERT_NE(whole, std::string::npos);

  EXPECT_EQ(block_after(guide, "`examples/first_lift.velm`:\n"), example);
  size_t from = 0;
  int steps = 0;
  for (const Block& step : blocks_of(guide)) {
    if (step.info != "python" || step.at > whole) continue;
    ++steps;
    const size_t found = example.find(step.text, from);
    EXPECT_NE(found, std::string::npos)
        << "a step that is no part of the example, after the " << steps - 1 << " before it:\n"
        << step.text;
    if (found != std::string::npos) from = found + step.text.size();
  }
  EXPECT_EQ(steps, 6);
  EXPECT_EQ(block_after(guide, "Write `examples/first_lift.sections` with one line:"),
            page(kSources / "examples/first_lift.sections"));
}

TEST(Guides, TheFirstLiftPrintsWhatItsGuideShows) {
  const std::string guide = page(kSources / "docs/first-lift.md");
  const fs::path example = kSources / "examples/first_lift.velm";

  const Outcome solved = velm_cli({"run", example.string(), "--solve"});
  ASSERT_EQ(solved.code, 0) << solved.err;
  EXPECT_EQ(solved.out, block_after(guide, "`velm run examples/first_lift.velm --solve`"));

  const velm_reporting::testing::ScratchFolder folder;
  const std::string pdf = folder.file("first_lift.pdf");
  const Outcome report =
      velm_cli({"report", example.string(), "--sections",
                (kSources / "examples/first_lift.sections").string(), "--out", pdf});
  ASSERT_EQ(report.code, 0) << report.err;
  EXPECT_EQ(report.err, "");
  const int pages = velm_reporting::testing::pdf_pages(pdf);
  EXPECT_EQ(report.out, "Wrote " + pdf + " (" + std::to_string(pages) + " pages)\n");
  EXPECT_NE(guide.find("prints \"Wrote first_lift.pdf (" + std::to_string(pages) + " pages)\""),
            std::string::npos);
  // Every line the guide quotes from the report stands in it.
  std::set<std::string> lines;
  for (const std::string& line : velm_reporting::testing::pdf_lines(pdf))
    lines.insert(squeezed(line));
  int quoted = 0;
  for (const Block& b : blocks_of(guide)) {
    if (b.info != "text") continue;
    std::istringstream text(b.text);
    for (std::string line; std::getline(text, line);) {
      ++quoted;
      EXPECT_TRUE(lines.contains(squeezed(line))) << line;
    }
  }
  EXPECT_GT(quoted, 5);
}

TEST(Guides, TheReferencesLiftingBeamAndSmallestRiggingStringAreTheirExamplesAndPrintAsShown) {
  const std::string reference = page(kSources / "docs/model-scripts.md");
  EXPECT_EQ(block_after(reference, "examples/lifting_beam.crossyoke.csv:\n"),
            page(kSources / "examples/lifting_beam.crossyoke.csv"));
  const std::string smallest = page(kSources / "examples/rigging_string_smallest.velm");
  const std::string model =
      block_after(reference, "between a hook's pin C1 and a block's padeye C2.");
  EXPECT_FALSE(model.empty());
  EXPECT_NE(smallest.find(model), std::string::npos) << model;

  for (const char* example : {"lifting_beam.velm", "rigging_string_smallest.velm"}) {
    SCOPED_TRACE(example);
    const Outcome solved = velm_cli({"run", (kSources / "examples" / example).string(), "--solve"});
    ASSERT_EQ(solved.code, 0) << solved.err;
    EXPECT_EQ(solved.out, block_after(reference, std::string("`velm run examples/") + example +
                                                     " --solve` prints"));
  }
}

}  // namespace
}  // namespace velm
