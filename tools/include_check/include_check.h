// The include check: keeps every file of the tree inside the layers and levels that
// docs/architecture.md draws. The document holds two kinds of tables, found by their header rows:
//
//   | unit | ... | may include |          | files | unit |
//   | --- | --- | --- |                   | --- | --- |
//   | core | ... | — |                    | `velm/core/` | core |
//   | scene | ... | script, solver |      | `velm_rigging/nodes/` | nodes |
//
// A unit may include its own files and those of the units it names, and of the units those name,
// and so on ("*": every unit). A files cell that ends with "/" covers a folder and what lies below
// it; any other names a module: its header, its source and its topic sources
// (`rope_loop_routing.cpp`). The longest cell that covers a file gives its unit; a source with a
// header of the same name takes the header's unit.
//
//   for (const std::string& finding : include_check::check_tree(root)) std::cerr << finding <<
//   '\n';
//
// Within one unit it fails every cycle of modules: a module is a header with its source and topic
// sources (a topic source goes with the longest header name it starts with), a file with no header
// is one of its own, and a private header with its source is a piece of the modules that include
// it. So grip_setup.cpp including tackle_study.h while tackle_study_run.cpp includes grip_setup.h
// closes a cycle, though neither header includes the other. The cycles that a table headed
// `| cycle | ... |` lists by their modules (`velm/scene/node`, `velm/scene/scene`) are passed over
// as long as they stay as listed.
//
// Besides the includes it checks the file conventions: a header under an `internal/` folder is
// included only from below that folder's parent (or the tests of it); a private header lives in an
// `internal/` folder; a source is named after a header beside it (`name.cpp` or `name_topic.cpp`),
// tests, benchmarks and program mains aside.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace include_check {

// A unit of the layer table and the units it may include directly ("*" allows every unit).
struct Unit {
  std::string name;
  std::vector<std::string> may_include;
};

// A row of the file table: a folder ("velm/core/") or a module ("velm_rigging/rope_loop").
struct FileRow {
  std::string files;
  std::string unit;
};

struct Architecture {
  std::vector<Unit> units;
  std::vector<FileRow> rows;
  // The cycles of modules left to break, each as the modules it joins.
  std::vector<std::set<std::string>> cycles;
};

// The tables of an architecture document; no tables give an empty Architecture.
Architecture read_architecture(std::string_view markdown);

// What is wrong with the tables themselves: an unknown unit, a unit named twice, a cycle of units.
std::vector<std::string> check_architecture(const Architecture& architecture);

// Checks the tree at `root` against its docs/architecture.md. Returns one line per finding
// ("velm/scene/cable.cpp:4: scene may not include velm/bridge/scene_statics.h (bridge)"), files in
// path order, then the listed cycles that are gone and one line per cycle of modules at an include
// that closes it ("a.cpp:3: includes close a cycle of modules: a -> b -> a"); none when the tree
// keeps its layers.
std::vector<std::string> check_tree(const std::filesystem::path& root);

}  // namespace include_check
