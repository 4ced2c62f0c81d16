// Tests for the walk-throughs of docs/: the steps and the whole listing of docs/first-lift.md are
// examples/first_lift.velm as it stands, and the check each step gives works on the user's file as
// it stands after that step; the lifting beam and the smallest rigging string of
// docs/model-scripts.md are theirs, and what the pages show the programs print is what they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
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

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A page's text with its line breaks as blanks, so that a quote wrapped over two lines is found.
std::string flowing(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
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

// The guide's lines of a two-crane lift's analysis node are examples/two_crane_lift.velm's, not a
// step of the first lift.
bool of_two_crane_lift(const Block& b) {
  return b.text.find("enforce_dual_crane") != std::string::npos &&
         page(kSources / "examples/two_crane_lift.velm").find(b.text) != std::string::npos;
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
    if (step.info != "python fragment" || step.at > whole || of_two_crane_lift(step)) continue;
    ++steps;
    const size_t found = example.find(step.text, from);
    EXPECT_NE(found, std::string::npos)
        << "a step that is no part of the example, after the " << steps - 1 << " before it:\n"
        << step.text;
    if (found != std::string::npos) from = found + step.text.size();
  }
  EXPECT_EQ(steps, 6);
  EXPECT_EQ(block_after(guide, "Write `my_lift.sections`, beside my_lift.velm, with one line:"),
            page(kSources / "examples/first_lift.sections"));
}

// The user's my_lift.velm after each step is the example up to where the next step's lines start;
// the check each step gives runs on it as the guide says: no output and exit 0 up to the shackles,
// a solve that fails from the skid to the slings, the table of the first solve from the slings on.
TEST(Guides, EachStepOfTheFirstLiftHasACheckThatWorksThere) {
  const std::string guide = page(kSources / "docs/first-lift.md");
  const std::string example = page(kSources / "examples/first_lift.velm");
  std::vector<size_t> starts;
  for (const Block& step : blocks_of(guide))
    if (step.info == "python fragment" && step.at < guide.find("## The whole script") &&
        !of_two_crane_lift(step))
      starts.push_back(example.find(step.text, starts.empty() ? 0 : starts.back()));
  ASSERT_EQ(starts.size(), 6u);
  for (const size_t at : starts) ASSERT_NE(at, std::string::npos);
  starts.push_back(example.size());

  const velm_reporting::testing::ScratchFolder folder;
  const std::string mine = folder.file("my_lift.velm");
  const std::string first_solve = block_after(guide, "the check is the first solve:");
  for (size_t step = 1; step <= 6; ++step) {
    SCOPED_TRACE("after step " + std::to_string(step));
    write(mine, example.substr(0, starts[step]));
    const Outcome run = velm_cli({"run", mine});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    if (step == 1) continue;  // a solve of the hook alone has nothing to say
    const Outcome solved = velm_cli({"run", mine, "--solve"});
    if (step < 5) {
      EXPECT_EQ(solved.code, 1);
      EXPECT_EQ(solved.out.find("Tension"), std::string::npos) << solved.out;
    } else {
      EXPECT_EQ(solved.code, 0) << solved.err;
      EXPECT_EQ(solved.out, first_solve);
    }
    // The failing solve the guide quotes is that of the skid alone.
    if (step == 2) {
      ASSERT_FALSE(solved.err.empty());
      EXPECT_NE(flowing(guide).find("a solve fails, prints \"" +
                                    solved.err.substr(0, solved.err.size() - 1) + "\""),
                std::string::npos)
          << solved.err;
    }
  }
}

// The guide's own files, my_lift.velm (its whole listing) and my_lift.sections, give the report it
// shows; the finished example solves as the guide's first solve shows.
TEST(Guides, TheFirstLiftPrintsWhatItsGuideShows) {
  const std::string guide = page(kSources / "docs/first-lift.md");
  const Outcome example =
      velm_cli({"run", (kSources / "examples/first_lift.velm").string(), "--solve"});
  ASSERT_EQ(example.code, 0) << example.err;
  EXPECT_EQ(example.out, block_after(guide, "the check is the first solve:"));

  const velm_reporting::testing::ScratchFolder folder;
  const std::string model = folder.file("my_lift.velm");
  const std::string sections = folder.file("my_lift.sections");
  write(model, block_after(guide, "`examples/first_lift.velm`:\n"));
  write(sections,
        block_after(guide, "Write `my_lift.sections`, beside my_lift.velm, with one line:"));
  const std::string pdf = folder.file("my_lift.pdf");
  const Outcome report = velm_cli({"report", model, "--sections", sections, "--out", pdf});
  ASSERT_EQ(report.code, 0) << report.err;
  EXPECT_EQ(report.err, "");
  const int pages = velm_reporting::testing::pdf_pages(pdf);
  EXPECT_EQ(report.out, "Wrote " + pdf + " (" + std::to_string(pages) + " pages)\n");
  EXPECT_NE(guide.find("velm report my_lift.velm --sections my_lift.sections --out my_lift.pdf"),
            std::string::npos);
  EXPECT_NE(guide.find("prints \"Wrote my_lift.pdf (" + std::to_string(pages) + " pages)\""),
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

// The anchor a heading gets on the pages' host: lower case, blanks as "-", letters, digits, "-" and
// "_" kept, every other sign left out ("## 10. Reading the lift-point table" gives
// "10-reading-the-lift-point-table").
std::string anchor_of(const std::string& heading) {
  std::string out;
  for (const char c : heading.substr(heading.find_first_not_of("# "))) {
    if (c == ' ')
      out += '-';
    else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The page's lines outside its fenced blocks: a "#" in a listing is a comment, "](" in code no
// link.
std::vector<std::string> prose_lines(const std::string& text) {
  std::vector<std::string> lines;
  bool fenced = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0)
      fenced = !fenced;
    else if (!fenced)
      lines.push_back(line);
  }
  return lines;
}

// A reader follows the README's and the docs' links, from the glossary to the user's pages among
// them: each leads to a file that is there and, with "#", to one of its headings.
TEST(Guides, EveryLinkOfTheDocsLeadsToAPageAndAHeadingThatAreThere) {
  std::vector<fs::path> pages = {kSources / "README.md"};
  for (const auto& entry : fs::directory_iterator(kSources / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  int anchored = 0;
  for (const fs::path& from : pages) {
    for (const std::string& line : prose_lines(page(from))) {
      for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
        const size_t end = line.find(')', at);
        if (end == std::string::npos) continue;
        const std::string target = line.substr(at + 2, end - at - 2);
        if (target.rfind("http", 0) == 0) continue;
        const size_t hash = target.find('#');
        const fs::path file =
            hash == 0 ? from : from.parent_path() / target.substr(0, std::min(hash, target.size()));
        SCOPED_TRACE(from.filename().string() + ": " + target);
        ASSERT_TRUE(fs::exists(file));
        if (hash == std::string::npos) continue;
        ++anchored;
        std::set<std::string> anchors;
        for (const std::string& l : prose_lines(page(file)))
          if (l.rfind('#', 0) == 0) anchors.insert(anchor_of(l));
        EXPECT_TRUE(anchors.contains(target.substr(hash + 1)));
      }
    }
  }
  EXPECT_GT(anchored, 20);
}

// The crane page's listings are parts of examples/crane_lift.velm, which prints what the page
// shows and gives the hook height, wire length and hook load the page quotes; the eye the page
// says the prong's sheave refuses is refused with the quoted message.
TEST(Guides, TheCranePageIsItsExampleAndPrintsAsShown) {
  const std::string reference = page(kSources / "docs/model-scripts.md");
  const size_t from = reference.find("### Cranes and hoists: `Crane`, `Hoist`");
  ASSERT_NE(from, std::string::npos);
  const std::string section = reference.substr(from, reference.find("\n### ", from + 1) - from);
  const fs::path example = kSources / "examples/crane_lift.velm";
  const std::string script = page(example);
  int listings = 0;
  for (const Block& b : blocks_of(section)) {
    if (b.info != "python fragment") continue;
    ++listings;
    EXPECT_NE(script.find(b.text), std::string::npos) << b.text;
  }
  EXPECT_EQ(listings, 2);

  const Outcome solved = velm_cli({"run", example.string(), "--solve"});
  ASSERT_EQ(solved.code, 0) << solved.err;
  EXPECT_EQ(solved.out, block_after(section, "`velm run examples/crane_lift.velm --solve` prints"));

  const velm_reporting::testing::ScratchFolder folder;
  const std::string asked = folder.file("asked.velm");
  write(asked, script + "print(hoist.elevation, hoist.wire_length, hoist.hookload_t)\n");
  const Outcome read = velm_cli({"run", asked});
  ASSERT_EQ(read.code, 0) << read.err;
  std::istringstream last(read.out.substr(read.out.rfind('\n', read.out.size() - 2) + 1));
  double elevation = 0, wire_length = 0, hookload_t = 0;
  last >> elevation >> wire_length >> hookload_t;
  EXPECT_NEAR(elevation, 12.0, 1e-6);
  char quoted[160];
  std::snprintf(quoted, sizeof quoted,
                "After it `hoist.elevation` reads %.1f m, `hoist.wire_length` %.1f m and "
                "`hoist.hookload_t` %.2f t",
                elevation, wire_length, hookload_t);
  EXPECT_NE(flowing(section).find(quoted), std::string::npos) << quoted;

  std::string short_eye = script;
  short_eye.replace(short_eye.find("eyeA_length=1.2"), 15, "eyeA_length=0.6");
  write(asked, short_eye);
  const Outcome refused = velm_cli({"run", asked});
  EXPECT_EQ(refused.code, 1);
  const size_t kind = refused.err.find(": "), line = refused.err.rfind(" (line ");
  ASSERT_TRUE(kind != std::string::npos && line != std::string::npos) << refused.err;
  EXPECT_NE(flowing(section).find("(\"" + refused.err.substr(kind + 2, line - kind - 2) + "\")"),
            std::string::npos)
      << refused.err;
}

// The crane page's block on two wires, whose ends stand along the crane tip's y, hangs on both: the
// page's hook model and model print what the page shows, each wire carrying half the load.
TEST(Guides, TheCranePagesBlockOnTwoWiresHangsOnBoth) {
  const std::string reference = page(kSources / "docs/model-scripts.md");
  const velm_reporting::testing::ScratchFolder folder;
  write(folder.file("my_block.hoist.velm"),
        block_after(reference, "the hook model my_block.hoist.velm:"));
  const std::string model = folder.file("my_crane.velm");
  write(model, block_after(reference, "A model beside it, my_crane.velm,"));
  const Outcome solved = velm_cli({"run", model, "--solve"});
  ASSERT_EQ(solved.code, 0) << solved.err;
  EXPECT_EQ(solved.err, "");
  EXPECT_EQ(solved.out, block_after(reference, "`velm run my_crane.velm --solve` prints"));
  const auto tension = [&](const std::string& cable) {
    const size_t at = solved.out.find("\n" + cable + " ");
    EXPECT_NE(at, std::string::npos) << cable;
    return at == std::string::npos ? 0.0 : std::stod(solved.out.substr(at + cable.size() + 2));
  };
  const double wire1 = tension("main/Crane-wire1"), wire2 = tension("main/Crane-wire2");
  EXPECT_GT(wire1, 50.0);
  EXPECT_NEAR(wire1, wire2, 0.01);
}

// The crane page's tip frames: at a hook location of the boom the tip takes the boom's axes, at one
// of the jib the jib's, tilted up by the boom angle less the jib angle, as the page says.
TEST(Guides, TheCranePagesTipAtAJibLocationTakesTheJibsAxes) {
  const std::string reference = flowing(page(kSources / "docs/model-scripts.md"));
  EXPECT_NE(reference.find("on the example crane at a boom angle of 50 and a jib angle of 20 "
                           "degrees, the tip of 'main' is tilted 50 degrees, that of 'aux' 30"),
            std::string::npos);
  const Outcome tilts =
      velm_cli({"-c",
                "crane = Crane(s, 'crane')\ncrane.path = 'res: example.crane.csv'\n"
                "crane.boom_angle = 50.0\ncrane.jib_angle = 20.0\ncrane.add_hoist_at('main')\n"
                "crane.add_hoist_at('aux')\n"
                "print(s['main/Crane-tip'].to_glob_direction((1.0, 0.0, 0.0))[2])\n"
                "print(s['aux/Crane-tip'].to_glob_direction((1.0, 0.0, 0.0))[2])\n"
                "print(s['aux/Crane-tip'].to_glob_direction((0.0, 1.0, 0.0))[2])"});
  ASSERT_EQ(tilts.code, 0) << tilts.err;
  std::istringstream lines(tilts.out);
  double main_x = 0, aux_x = 0, aux_y = 1;
  lines >> main_x >> aux_x >> aux_y;
  EXPECT_NEAR(std::asin(main_x) * 180 / std::numbers::pi, 50.0, 1e-9);
  EXPECT_NEAR(std::asin(aux_x) * 180 / std::numbers::pi, 30.0, 1e-9);
  EXPECT_NEAR(aux_y, 0.0, 1e-12);  // the jib's hinge axis stays level
}

// The first lift's reading of sling 1's unity check takes the MBL the program takes, and its
// arithmetic holds as written.
TEST(Guides, TheFirstLiftsUnityCheckArithmeticHolds) {
  const std::string guide = flowing(page(kSources / "docs/first-lift.md"));
  const velm_reporting::testing::ScratchFolder folder;
  const std::string asked = folder.file("asked.velm");
  write(asked, page(kSources / "examples/first_lift.velm") +
                   "print(s['Sling 1'].derived_wire_properties.MBL_total)\n");
  const Outcome read = velm_cli({"run", asked});
  ASSERT_EQ(read.code, 0) << read.err;
  const double mbl = std::stod(read.out);
  double quoted_mbl = 0, factors = 0, allowed = 0;
  const size_t at = guide.find("the allowed load is its MBL, ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(guide.c_str() + at,
                        "the allowed load is its MBL, %lf t (\"MBL %*[^)]), divided by the product "
                        "of the partial safety factors, %lf (%*[^)]): %lf t",
                        &quoted_mbl, &factors, &allowed),
            3)
      << guide.substr(at, 200);
  EXPECT_NEAR(quoted_mbl, mbl, 0.05);
  EXPECT_NEAR(factors, 1.2 * 1.3 * 1.5, 1e-9);
  EXPECT_NEAR(quoted_mbl / factors, allowed, 0.005);
}

// Whether a line reads as a line of a model script: a call on the scene, a node, or a package class
// made on the scene.
bool reads_as_model_script(const std::string& line) {
  static const std::regex code(
      R"(^\s*(s\.[a-z_]+\(|s\[|[A-Z][A-Za-z0-9]*\(s\s*,|[A-Za-z_]\w* = [A-Z][A-Za-z0-9]*\(s\s*,))");
  return std::regex_search(line, code);
}

// The page's indented code blocks (four blanks, after a blank line), outside its fenced blocks.
std::vector<std::string> indented_blocks(const std::string& text) {
  std::vector<std::string> blocks;
  const std::vector<std::string> lines = prose_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("    ") || (i > 0 && !lines[i - 1].empty())) continue;
    std::string block;
    for (; i < lines.size() && lines[i].starts_with("    "); ++i) block += lines[i] + "\n";
    blocks.push_back(block);
  }
  return blocks;
}

// The file a block stands for: a block right after a line that ends in a file's name and a colon
// ("examples/lifting_beam.crossyoke.csv:") is that file; empty for any other block.
std::string file_of(const std::string& text, const Block& b) {
  std::string before = text.substr(0, b.at);
  while (!before.empty() && std::isspace(static_cast<unsigned char>(before.back())))
    before.pop_back();
  before = before.substr(before.rfind('\n') + 1);
  static const std::regex named(R"(([A-Za-z0-9_.\-]+\.(velm|csv))`?:$)");
  std::smatch m;
  return std::regex_search(before, m, named) ? m[1].str() : std::string();
}

// Whether a block holds a line that reads as a line of a model script.
bool holds_model_script(const std::string& block) {
  std::istringstream lines(block);
  for (std::string line; std::getline(lines, line);)
    if (reads_as_model_script(line)) return true;
  return false;
}

// Every model-script snippet of the docs runs as written or is marked as a fragment. A ```python
// block runs on its own, as a model file in a folder that holds the files its page lists (a
// block after a line that ends in a file's name and a colon is that file), without a word on
// standard error. A ```python fragment is a part of an example or listing that a test of its own
// runs, or a signature. Code in any other block, or in an indented one, is a snippet left unmarked.
TEST(Guides, EverySnippetOfTheDocsRunsAsWrittenOrIsMarkedAFragment) {
  std::vector<fs::path> pages = {kSources / "README.md"};
  for (const auto& entry : fs::directory_iterator(kSources / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  int ran = 0, fragments = 0;
  for (const fs::path& from : pages) {
    const std::string text = page(from);
    const velm_reporting::testing::ScratchFolder folder;
    const std::vector<Block> blocks = blocks_of(text);
    for (const Block& b : blocks)
      if (const std::string name = file_of(text, b); !name.empty())
        write(folder.file(name), b.text);
    for (const Block& b : blocks) {
      SCOPED_TRACE(from.filename().string() + ":\n" + b.text);
      if (b.info == "python") {
        const std::string model = folder.file("snippet.velm");
        write(model, b.text);
        const Outcome r = velm_cli({"run", model});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ++ran;
      } else if (b.info == "python fragment") {
        ++fragments;
      } else if (b.info != "cpp") {
        EXPECT_FALSE(holds_model_script(b.text)) << "a snippet to mark as python or a fragment";
      }
    }
    for (const std::string& block : indented_blocks(text)) {
      SCOPED_TRACE(from.filename().string() + ":\n" + block);
      EXPECT_FALSE(holds_model_script(block)) << "a snippet to fence as python or a fragment";
    }
  }
  EXPECT_GE(ran, 6);
  EXPECT_GE(fragments, 10);
}

}  // namespace
}  // namespace velm
