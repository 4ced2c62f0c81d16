// Tests for tools/include_check: the findings on small trees written for each case.
#include "tools/include_check/include_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

namespace include_check {
namespace {

namespace fs = std::filesystem;

// Four host layers and two package levels, as docs/architecture.md draws them.
const char* const kArchitecture = R"(# Architecture

| unit | target | may include |
| --- | --- | --- |
| core | `velm::core` | — |
| solver | `velm::solver` | core |
| scene | `velm::scene` | solver |
| bridge | `velm::bridge` | scene |
| records | `velm_rigging` | bridge |
| nodes | `velm_rigging` | records |

| files | unit |
| --- | --- |
| `velm/core/` | core |
| `velm/solver/` | solver |
| `velm/scene/` | scene |
| `velm/bridge/` | bridge |
| `velm_rigging/gear_specs` | records |
| `velm_rigging/rope_loop_analysis_data` | records |
| `velm_rigging/rope_loop` | nodes |
)";

using Files = std::map<std::string, std::string>;

// A tree that keeps its layers.
const Files kCleanTree = {
    {"docs/architecture.md", kArchitecture},
    {"velm/core/value.h", "#pragma once\n"},
    {"velm/core/value.cpp",
     "#include \"velm/core/value.h\"\n#include \"velm/core/internal/utf.h\"\n"},
    {"velm/core/internal/utf.h", "#pragma once\n"},
    {"velm/solver/statics.h", "#pragma once\n#include \"velm/core/value.h\"\n"},
    {"velm/scene/scene.h", "#pragma once\n#include <vector>\n#include \"velm/solver/statics.h\"\n"},
    {"velm/scene/scene_save.cpp", "#include \"velm/scene/scene.h\"\n#include \"ui_form.h\"\n"},
    {"velm/bridge/scene_statics.h", "#pragma once\n#include \"velm/scene/scene.h\"\n"},
    {"velm/bridge/scene_statics.cpp",
     "#include \"scene_statics.h\"\n  #  include <velm/core/value.h>\n"},
    {"velm_rigging/gear_specs.h", "#pragma once\n#include \"velm/bridge/scene_statics.h\"\n"},
    {"velm_rigging/gear_specs_totals.cpp", "#include \"velm_rigging/gear_specs.h\"\n"},
    {"velm_rigging/rope_loop_analysis_data.h", "#pragma once\n"},
    {"velm_rigging/rope_loop.h",
     "#pragma once\n#include \"velm_rigging/gear_specs.h\"\n"
     "#include \"velm_rigging/rope_loop_analysis_data.h\"\n"},
    {"velm_rigging/rope_loop_routing.cpp", "#include \"velm_rigging/rope_loop.h\"\n"},
};

// Writes the tree into a fresh folder that goes with the fixture.
class Tree {
 public:
  // The folder's name carries one random_device draw; each entry's parent folders are made before
  // it is written, so nested paths like velm/core/internal/ work.
  explicit Tree(const Files& files) {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("include_check_test_" + std::to_string(random()));
    for (const auto& [path, text] : files) {
      fs::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path) << text;
    }
  }
  // remove_all with an error_code, so a failed removal cannot throw out of the destructor.
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Each call overlays `changes` on the clean tree, replacing a file's text or adding a file, writes
// it into its own folder, and returns check_tree's findings. The folder is removed on return.
std::vector<std::string> findings(const Files& changes) {
  Files files = kCleanTree;
  for (const auto& [path, text] : changes) files[path] = text;
  const Tree tree(files);
  return check_tree(tree.root());
}

TEST(IncludeCheck, FindsEachWayOutOfTheLayers) {
  struct Case {
    const char* name;
    Files changes;
    std::vector<std::string> expected;
  };
  // Each case alters one or a few files of the clean tree, so its expected list holds only the
  // findings that change causes. An include's finding reads "path:line: ..." with the include's
  // line, 2 for a second line. Since the clean tree expects none, a file-relative include, "  #
  // include <...>" with its spaces and an include of a file absent from the tree (ui_form.h) all
  // pass.
  const Case cases[] = {
      {"a clean tree", {}, {}},
      {"the scene includes the bridge",
       {{"velm/scene/scene_save.cpp",
         "#include \"velm/scene/scene.h\"\n#include \"velm/bridge/scene_statics.h\"\n"}},
       {"velm/scene/scene_save.cpp:2: scene may not include velm/bridge/scene_statics.h (bridge)"}},
      {"a record includes a node module",
       {{"velm_rigging/gear_specs_totals.cpp",
         "#include \"velm_rigging/gear_specs.h\"\n#include \"velm_rigging/rope_loop.h\"\n"}},
       {"velm_rigging/gear_specs_totals.cpp:2: records may not include velm_rigging/rope_loop.h "
        "(nodes)"}},
      {"a file-relative include is resolved too",
       {{"velm/solver/statics.cpp", "#include \"statics.h\"\n#include \"../scene/scene.h\"\n"}},
       {"velm/solver/statics.cpp:2: solver may not include velm/scene/scene.h (scene)"}},
      {"the longest row wins: the analysis data are records, not a topic of rope_loop",
       {{"velm_rigging/rope_loop_analysis_data.h",
         "#pragma once\n#include \"velm_rigging/rope_loop.h\"\n"}},
       {"velm_rigging/rope_loop_analysis_data.h:2: records may not include "
        "velm_rigging/rope_loop.h (nodes)"}},
      {"a private header used from another folder",
       {{"velm/solver/statics.h", "#pragma once\n#include \"velm/core/internal/utf.h\"\n"}},
       {"velm/solver/statics.h:2: velm/core/internal/utf.h is private to velm/core/"}},
      {"a private header outside internal/",
       {{"velm/core/value_internal.h", "#pragma once\n"}},
       {"velm/core/value_internal.h: a private header lives in an internal/ folder"}},
      {"a source not named after a header",
       {{"velm/scene/lexer.cpp", "#include \"velm/scene/scene.h\"\n"},
        {"velm/scene/scene_test.cpp", ""},
        {"velm/scene/main.cpp", ""}},
       {"velm/scene/lexer.cpp: a source is named after a header beside it (lexer.h, or "
        "<header>_<topic>.cpp)"}},
      {"a cycle within a level: each module's source includes the other's header",
       {{"velm_rigging/rope_loop_analysis_data.cpp",
         "#include \"velm_rigging/rope_loop_analysis_data.h\"\n"
         "#include \"velm_rigging/gear_specs.h\"\n"},
        {"velm_rigging/gear_specs_totals.cpp",
         "#include \"velm_rigging/gear_specs.h\"\n"
         "#include \"velm_rigging/rope_loop_analysis_data.h\"\n"}},
       {"velm_rigging/gear_specs_totals.cpp:2: includes close a cycle of modules: "
        "velm_rigging/gear_specs -> velm_rigging/rope_loop_analysis_data -> "
        "velm_rigging/gear_specs"}},
      {"a cycle through a private header, found at the include of it",
       {{"velm/core/internal/utf.h", "#pragma once\n#include \"velm/core/yaml.h\"\n"},
        {"velm/core/yaml.h", "#pragma once\n"},
        {"velm/core/yaml.cpp", "#include \"velm/core/yaml.h\"\n#include \"velm/core/value.h\"\n"}},
       {"velm/core/value.cpp:2: includes close a cycle of modules: velm/core/value -> "
        "velm/core/yaml -> velm/core/value"}},
      {"a private header that includes its own module's header closes no cycle",
       {{"velm/core/internal/utf.h", "#pragma once\n#include \"velm/core/value.h\"\n"}},
       {}},
      {"a file no row covers",
       {{"velm_rigging/hoist.h", "#pragma once\n"}},
       {"velm_rigging/hoist.h: no row of docs/architecture.md covers this file"}},
  };
  // The trace names the case in a failure, since every case shares one EXPECT_EQ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findings(c.changes), c.expected);
  }
}

TEST(IncludeCheck, RefusesABrokenTable) {
  // Builds a unit table from the given rows, plus a file table mapping all of velm/ to core, so
  // only the unit rows vary between the checks below.
  const auto with_units = [](const std::string& units) {
    return findings({{"docs/architecture.md",
                      "| unit | may include |\n| --- | --- |\n" + units +
                          "\n\n| files | unit |\n| --- | --- |\n| `velm/` | core |\n"}});
  };
  // A unit named on two rows.
  EXPECT_EQ(with_units("| core | — |\n| core | — |"),
            std::vector<std::string>{"docs/architecture.md: unit core is named twice"});
  // A unit that may include a name no row defines.
  EXPECT_EQ(with_units("| core | scene |"),
            std::vector<std::string>{
                "docs/architecture.md: unit core may include scene, which is not a unit"});
  // Units whose may-include rows loop; the finding walks the loop back to its start, core -> scene
  // -> solver -> core.
  EXPECT_EQ(with_units("| core | scene |\n| scene | solver |\n| solver | core |"),
            std::vector<std::string>{
                "docs/architecture.md: units form a cycle: core -> scene -> solver -> core"});
  // A document with neither table yields one finding, not a crash.
  EXPECT_EQ(findings({{"docs/architecture.md", "# Architecture\n"}}),
            std::vector<std::string>{"docs/architecture.md: holds no unit table or no file table"});
}

TEST(IncludeCheck, PassesOverTheCyclesItsTableListsWhileTheyStayAsListed) {
  // The listed group is the two modules text and value, which include each other through their
  // sources below, so that cycle raises no finding.
  const std::string listed = std::string(kArchitecture) +
                             "\n| cycle | why |\n| --- | --- |\n"
                             "| `velm/core/text`, `velm/core/value` | left |\n";
  const Files cycle = {
      {"docs/architecture.md", listed},
      {"velm/core/text.h", "#pragma once\n"},
      {"velm/core/text.cpp", "#include \"velm/core/text.h\"\n#include \"velm/core/value.h\"\n"},
      {"velm/core/value.cpp", "#include \"velm/core/value.h\"\n#include \"velm/core/text.h\"\n"}};
  EXPECT_EQ(findings(cycle), std::vector<std::string>{});

  // num joins the cycle through text, so the group becomes three modules. The row for two no
  // longer matches and is reported stale, and the new cycle is reported with its whole group.
  Files grown = cycle;
  grown["velm/core/num.h"] = "#pragma once\n";
  grown["velm/core/num.cpp"] = "#include \"velm/core/num.h\"\n#include \"velm/core/text.h\"\n";
  grown["velm/core/text.cpp"] =
      "#include \"velm/core/text.h\"\n#include \"velm/core/num.h\"\n#include "
      "\"velm/core/value.h\"\n";
  EXPECT_EQ(findings(grown),
            (std::vector<std::string>{
                "docs/architecture.md: no cycle of modules is left of velm/core/text, "
                "velm/core/value: take out its row",
                "velm/core/num.cpp:2: includes close a cycle of modules: velm/core/num -> "
                "velm/core/text -> velm/core/num (its group: velm/core/num, velm/core/text, "
                "velm/core/value)"}));

  // The clean tree has no text module, so the listed cycle is not there and its row is reported
  // stale.
  EXPECT_EQ(findings({{"docs/architecture.md", listed}}),
            std::vector<std::string>{"docs/architecture.md: no cycle of modules is left of "
                                     "velm/core/text, velm/core/value: take out its row"});
}

// read_architecture keeps the rows in table order and ignores the `target` column; "—" gives an
// empty may-include list. The file rows are kept in order too, their paths without the backticks.
TEST(IncludeCheck, ReadsTheTablesWhateverTheirOtherColumns) {
  const Architecture a = read_architecture(kArchitecture);
  ASSERT_EQ(a.units.size(), 6u);
  EXPECT_EQ(a.units[0].name, "core");
  EXPECT_TRUE(a.units[0].may_include.empty());
  EXPECT_EQ(a.units[2].may_include, std::vector<std::string>{"solver"});
  ASSERT_EQ(a.rows.size(), 7u);
  EXPECT_EQ(a.rows[6].files, "velm_rigging/rope_loop");
  EXPECT_EQ(a.rows[6].unit, "nodes");
}

}  // namespace
}  // namespace include_check
