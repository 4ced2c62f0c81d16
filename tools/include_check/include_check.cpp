/*
 * Checks a source tree against the tables of its architecture document. check_tree reads the
 * document, read_architecture parses its unit, file and cycle tables, and check_architecture
 * validates them; only when they pass does a Checker walk the tree. Checker::run visits each C++
 * file in path order. check_file gives the file a unit, checks naming and includes, and records
 * include edges between modules of one unit in edges_. check_cycles must run last, because it
 * groups those edges into cycles. findings_ collects every message, and run moves it out, so a
 * Checker is used once.
 */
#include "tools/include_check/include_check.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace include_check {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDocument = "docs/architecture.md";
// Listed in a may-include cell, this permits every unit; check_architecture skips it when checking
// that named units exist.
constexpr const char* kAnyUnit = "*";

std::string trim(std::string_view s) {
  // Backticks count as blank so that code-marked cells such as `velm/core/` compare as plain
  // paths.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '`'; };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The cells of a table line "| a | b |".
std::vector<std::string> cells(std::string_view line) {
  std::vector<std::string> out;
  // Callers pass only lines whose trimmed text starts with a bar. Text after the last bar is
  // dropped, so "| a | b |" gives {"a", "b"}, and a row without a closing bar loses its last cell.
  size_t start = line.find('|') + 1;
  for (size_t bar = line.find('|', start); bar != std::string_view::npos;
       bar = line.find('|', start)) {
    out.push_back(trim(line.substr(start, bar - start)));
    start = bar + 1;
  }
  return out;
}

bool is_separator(const std::vector<std::string>& row) {
  return !row.empty() && std::all_of(row.begin(), row.end(), [](const std::string& c) {
    // A separator cell is non-empty and holds only dashes, colons and spaces, as in "---" or
    // ":-:".
    return !c.empty() && c.find_first_not_of("-: ") == std::string::npos;
  });
}

// The names of a "may include" cell: a comma-separated list; "—", "-" or nothing for none.
std::vector<std::string> unit_list(const std::string& cell) {
  std::vector<std::string> out;
  std::stringstream in(cell);
  // "script, solver" gives {"script", "solver"}; a cell of "—" gives nothing.
  for (std::string item; std::getline(in, item, ',');) {
    item = trim(item);
    if (!item.empty() && item != "-" && item != "\u2014") out.push_back(item);
  }
  return out;
}

int column(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); ++i)
    if (lower(header[i]) == name) return static_cast<int>(i);
  return -1;
}

bool is_source(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".cc" || ext == ".cxx";
}

bool is_header(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".hh";
}

// Tests, benchmarks and program mains stand on their own: no header names them.
bool needs_header(const fs::path& p) {
  const std::string stem = p.stem().string();
  const auto ends_with = [&](std::string_view suffix) {
    // The stem must be longer than the suffix, so a file named just "_test.cpp" still needs a
    // header.
    return stem.size() > suffix.size() && stem.substr(stem.size() - suffix.size()) == suffix;
  };
  return stem != "main" && !ends_with("_test") && !ends_with("_bench");
}

// The folder that owns a private header: "velm/core" for "velm/core/internal/yaml.h".
std::optional<std::string> private_owner(const std::string& path) {
  // Only a "/internal/" with a folder before it counts, so a top-level "internal/x.h" has no
  // owner.
  const size_t at = path.find("/internal/");
  if (at == std::string::npos) return std::nullopt;
  return path.substr(0, at);
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  // The set is ordered, so the list comes out sorted.
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

class Checker {
 public:
  Checker(fs::path root, Architecture architecture)
      : root_(std::move(root)), arch_(std::move(architecture)) {
    // Direct permissions by unit name; check_tree never builds a Checker when a name is repeated.
    for (const Unit& u : arch_.units) direct_[u.name] = u.may_include;
  }

  std::vector<std::string> run() {
    std::vector<std::string> files = tree_files();
    // Every file is checked before the cycles, because check_includes fills edges_, which
    // check_cycles reads.
    for (const std::string& f : files) check_file(f);
    check_cycles();
    return std::move(findings_);
  }

 private:
  // Every C++ file under the top folders that the file table names, in path order.
  std::vector<std::string> tree_files() const {
    std::set<std::string> tops;
    // Top folder of each cell: "velm/core/" gives "velm", and a cell without '/' gives itself.
    for (const FileRow& r : arch_.rows) tops.insert(r.files.substr(0, r.files.find('/')));
    std::vector<std::string> out;
    for (const std::string& top : tops) {
      std::error_code ec;
      if (!fs::is_directory(root_ / top, ec)) continue;
      auto it = fs::recursive_directory_iterator(root_ / top, ec);
      // A filesystem error ends the walk of that top folder without a finding.
      for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden folders are skipped along with everything below them.
        if (it->is_directory() && starts_with(name, ".")) {
          it.disable_recursion_pending();
          continue;
        }
        // Paths are stored relative to the root with forward slashes, so they compare directly
        // with table cells.
        if (it->is_regular_file() && (is_source(it->path()) || is_header(it->path())))
          out.push_back(it->path().lexically_relative(root_).generic_string());
      }
    }
    // Sorting makes the findings come in path order across all top folders.
    std::sort(out.begin(), out.end());
    return out;
  }

  // The unit of a file of the tree, or none when no row covers it.
  std::optional<std::string> unit_of(const std::string& path) const {
    fs::path p(path);
    // A source with a same-stem header beside it takes that header's unit; the recursion ends
    // because the header is not a source.
    if (is_source(p)) {
      for (const char* ext : {".h", ".hpp", ".hh"}) {
        fs::path header = p;
        header.replace_extension(ext);
        if (fs::exists(root_ / header)) return unit_of(header.generic_string());
      }
    }
    const std::string dir = p.parent_path().generic_string();
    const std::string stem = p.stem().string();
    const FileRow* best = nullptr;
    for (const FileRow& r : arch_.rows) {
      bool covers = false;
      // A folder cell covers every path with its prefix. A module cell such as
      // "velm_rigging/rope_loop" covers rope_loop.h, rope_loop.cpp and rope_loop_routing.cpp in
      // that folder, but not rope_loop_routing.h.
      if (!r.files.empty() && r.files.back() == '/') {
        covers = starts_with(path, r.files);
      } else {
        const fs::path module(r.files);
        const std::string module_stem = module.filename().string();
        covers = module.parent_path().generic_string() == dir &&
                 (stem == module_stem || (is_source(p) && starts_with(stem, module_stem + "_")));
      }
      // The longest covering cell wins; between equal lengths the earlier row stays.
      if (covers && (!best || r.files.size() > best->files.size())) best = &r;
    }
    if (!best) return std::nullopt;
    return best->unit;
  }

  // The units a unit may include: itself and, repeatedly, what those name.
  bool may_include(const std::string& unit, const std::string& other) const {
    // Depth-first over direct permissions. `seen` stops loops, a unit absent from the table allows
    // only itself, and a "*" anywhere on the way allows all.
    std::set<std::string> seen{unit};
    std::vector<std::string> todo{unit};
    while (!todo.empty()) {
      const std::string u = todo.back();
      todo.pop_back();
      if (u == other) return true;
      const auto it = direct_.find(u);
      if (it == direct_.end()) continue;
      for (const std::string& next : it->second) {
        if (next == kAnyUnit) return true;
        if (seen.insert(next).second) todo.push_back(next);
      }
    }
    return false;
  }

  // The file of the tree that an include names, if it is one.
  std::optional<std::string> resolve(const std::string& from, const std::string& name,
                                     bool quoted) const {
    // The name is tried from the root first, and quoted includes also from the including file's
    // folder. Includes that name no file in the tree, such as system headers, resolve to nothing
    // and are ignored.
    std::vector<fs::path> candidates{fs::path(name)};
    if (quoted) candidates.push_back(fs::path(from).parent_path() / name);
    for (const fs::path& c : candidates) {
      const fs::path normal = c.lexically_normal();
      // Paths that normalise to nothing or climb above the root are not searched.
      if (normal.empty() || starts_with(normal.generic_string(), "..")) continue;
      std::error_code ec;
      if (fs::is_regular_file(root_ / normal, ec)) return normal.generic_string();
    }
    return std::nullopt;
  }

  void add(const std::string& where, const std::string& text) {
    findings_.push_back(where + ": " + text);
  }

  void check_file(const std::string& path) {
    const fs::path p(path);
    const std::optional<std::string> unit = unit_of(path);
    // A file with no unit gets only this finding; its includes are not read, so it adds no edges.
    if (!unit) {
      add(path, std::string("no row of ") + kDocument + " covers this file");
      return;
    }
    const std::string name = p.filename().string();
    // A header whose name contains "internal" but which has no internal/ folder in its path.
    if (is_header(p) && name.find("internal") != std::string::npos && !private_owner(path))
      add(path, "a private header lives in an internal/ folder");
    if (is_source(p) && needs_header(p) && !named_after_header(p))
      add(path, "a source is named after a header beside it (" + p.stem().string() +
                    ".h, or <header>_<topic>.cpp)");
    check_includes(path, *unit);
  }

  bool named_after_header(const fs::path& source) const {
    const std::string stem = source.stem().string();
    std::error_code ec;
    // An unreadable folder yields no headers, so the source is reported.
    for (const auto& entry : fs::directory_iterator(root_ / source.parent_path(), ec)) {
      if (!entry.is_regular_file() || !is_header(entry.path())) continue;
      const std::string header = entry.path().stem().string();
      if (stem == header || starts_with(stem, header + "_")) return true;
    }
    return false;
  }

  // The module a file belongs to, named by its path without extension: a header's own; a source's
  // is its header's (`name.cpp`), or the longest header beside it that names it a topic
  // (`name_topic.cpp`); a file with no header (a test, a main) is a module of its own.
  std::string module_of(const std::string& path) {
    const auto known = modules_.find(path);
    // Cached, since each include asks for the module of both its file and its target.
    if (known != modules_.end()) return known->second;
    const fs::path p(path);
    const std::string stem = p.stem().string();
    const fs::path dir = p.parent_path();
    std::string module = stem;
    if (is_source(p)) {
      std::string best;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(root_ / dir, ec)) {
        if (!entry.is_regular_file() || !is_header(entry.path())) continue;
        const std::string header = entry.path().stem().string();
        // The longest matching header wins: with tackle.h and tackle_study.h beside it,
        // tackle_study_run.cpp belongs to tackle_study.
        if ((stem == header || starts_with(stem, header + "_")) && header.size() > best.size())
          best = header;
      }
      if (!best.empty()) module = best;
    }
    // The module is the folder path plus the chosen stem, as in "velm/scene/node".
    return modules_[path] = (dir / module).generic_string();
  }

  // One finding per group of modules that reach each other through their includes, at the include
  // that leaves the group's first module on its shortest way round.
  void check_cycles() {
    // A private header (and its source) is a piece of the modules that include it: what it
    // includes, they include, at their include of it.
    const auto is_private = [](const std::string& m) { return private_owner(m).has_value(); };
    std::map<std::string, std::set<std::string>> direct;
    // Raw adjacency, including edges out of private modules, which the walk below passes through.
    for (const auto& [edge, where] : edges_) direct[edge.first].insert(edge.second);
    std::map<std::string, std::set<std::string>> next;
    std::map<std::pair<std::string, std::string>, std::string> at;
    // For each public module, follow its edges through private modules to the first public ones
    // reached. `at` keeps the include of the first edge, in map order, that gives each pair.
    for (const auto& [edge, where] : edges_) {
      const auto& [from, to] = edge;
      if (is_private(from)) continue;
      std::set<std::string> seen;
      std::vector<std::string> todo{to};
      while (!todo.empty()) {
        const std::string m = todo.back();
        todo.pop_back();
        if (!seen.insert(m).second) continue;
        if (!is_private(m)) {
          // Reaching back to `from` through a private header adds no self-edge.
          if (m != from && next[from].insert(m).second) at[{from, m}] = where;
          continue;
        }
        todo.insert(todo.end(), direct[m].begin(), direct[m].end());
      }
    }
    // Tarjan's strongly connected components over `next`.
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> on_stack;
    std::vector<std::set<std::string>> groups;
    std::function<void(const std::string&)> visit = [&](const std::string& m) {
      index[m] = low[m] = static_cast<int>(index.size());
      stack.push_back(m);
      on_stack.insert(m);
      for (const std::string& n : next[m]) {
        if (!index.count(n)) {
          visit(n);
          low[m] = std::min(low[m], low[n]);
        } else if (on_stack.count(n)) {
          low[m] = std::min(low[m], index[n]);
        }
      }
      // Only the root of a component pops it; single modules are dropped, since `next` holds no
      // self-edges.
      if (low[m] != index[m]) return;
      std::set<std::string> group;
      std::string n;
      do {
        n = stack.back();
        stack.pop_back();
        on_stack.erase(n);
        group.insert(n);
      } while (n != m);
      if (group.size() > 1) groups.push_back(std::move(group));
    };
    std::set<std::string> modules;
    // Only modules with outgoing edges can lie on a cycle, so only they start a visit.
    for (const auto& [from, to] : next) modules.insert(from);
    for (const std::string& m : modules)
      if (!index.count(m)) visit(m);
    std::sort(groups.begin(), groups.end());
    // Listed cycles compare as exact sets: a group that grew or shrank is reported both as a
    // listed cycle that is gone and as a new one.
    std::set<std::set<std::string>> left(arch_.cycles.begin(), arch_.cycles.end());
    for (const std::set<std::string>& known : left)
      if (std::find(groups.begin(), groups.end(), known) == groups.end())
        add(kDocument, "no cycle of modules is left of " + joined(known) + ": take out its row");
    for (const std::set<std::string>& group : groups) {
      if (left.count(group)) continue;
      // The shortest way from the first module back to it, inside the group.
      const std::string& first = *group.begin();
      std::map<std::string, std::string> came_from;
      std::vector<std::string> todo{first};
      // Breadth-first from `first` inside the group until some module leads back to it; strong
      // connectivity means this always happens.
      for (size_t i = 0; i < todo.size() && !came_from.count(first); ++i)
        for (const std::string& n : next[todo[i]])
          if (group.count(n) && !came_from.count(n)) {
            came_from[n] = todo[i];
            todo.push_back(n);
          }
      std::vector<std::string> way;  // backwards, from the module before `first` round to it
      // For a -> b -> c -> a, came_from gives way = [c, b, a] and text "a -> b -> c -> a".
      for (std::string m = came_from.at(first); m != first; m = came_from.at(m)) way.push_back(m);
      way.push_back(first);
      std::string text = first;
      for (auto it = way.rbegin() + 1; it != way.rend(); ++it) text += " -> " + *it;
      text += " -> " + first;
      if (group.size() > way.size()) text += " (its group: " + joined(group) + ")";
      // way[size - 2] is the module after `first`, so the finding sits at the include in `first`
      // that leaves for it.
      add(at.at({first, way[way.size() - 2]}), "includes close a cycle of modules: " + text);
    }
  }

  void check_includes(const std::string& path, const std::string& unit) {
    // Captures the delimiter and the name of any line that begins with #include.
    static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::ifstream in(root_ / path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const std::optional<std::string> target = resolve(path, m[2].str(), m[1].str() == "\"");
      if (!target) continue;
      const std::string where = path + ":" + std::to_string(number);
      // A private header may be included from below its owner or from tests/ under the owner's
      // path: velm/core/internal/yaml.h is fine from velm/core/x.cpp, not from velm/scene/y.cpp.
      if (const auto owner = private_owner(*target);
          owner && !starts_with(path, *owner + "/") && !starts_with(path, "tests/" + *owner + "/"))
        add(where, *target + " is private to " + *owner + "/");
      const std::optional<std::string> target_unit = unit_of(*target);
      // A target that no row covers is not checked against the layers.
      if (target_unit && !may_include(unit, *target_unit))
        add(where, unit + " may not include " + *target + " (" + *target_unit + ")");
      // Across units the table orders the includes; within one, the cycles of modules tell.
      if (const std::string from = module_of(path), to = module_of(*target);
          target_unit == unit && from != to)
        edges_.emplace(std::make_pair(from, to), where);
    }
  }

  fs::path root_;
  Architecture arch_;
  // Each unit's directly permitted units, from the unit table.
  std::map<std::string, std::vector<std::string>> direct_;
  std::vector<std::string> findings_;
  // Which module includes which, with the first include that does it.
  std::map<std::pair<std::string, std::string>, std::string> edges_;
  // Each path's module, cached.
  std::map<std::string, std::string> modules_;  // module_of, by path
};

}  // namespace

Architecture read_architecture(std::string_view markdown) {
  Architecture out;
  std::vector<std::vector<std::string>> table;
  // Classifies a finished run of table lines by its header: "cycle" as the first column gives
  // listed cycles, "unit" first with a "may include" column gives units, and any other table with
  // "files" and "unit" columns gives file rows. A second line that is not a separator drops the
  // table.
  const auto flush = [&] {
    if (table.size() >= 2 && is_separator(table[1])) {
      const std::vector<std::string>& header = table[0];
      const int unit = column(header, "unit"), may = column(header, "may include"),
                files = column(header, "files"), cycle = column(header, "cycle");
      for (size_t i = 2; i < table.size(); ++i) {
        const std::vector<std::string>& row = table[i];
        // Cells missing from short rows read as empty.
        const auto cell = [&](int c) { return c < static_cast<int>(row.size()) ? row[c] : ""; };
        if (cycle == 0) {
          const std::vector<std::string> modules = unit_list(cell(cycle));
          out.cycles.emplace_back(modules.begin(), modules.end());
        } else if (unit == 0 && may >= 0) {
          out.units.push_back({cell(unit), unit_list(cell(may))});
        } else if (files >= 0 && unit >= 0) {
          out.rows.push_back({cell(files), cell(unit)});
        }
      }
    }
    // Cleared whether or not the table was used, so any non-table line ends a table.
    table.clear();
  };
  std::stringstream in{std::string(markdown)};
  for (std::string line; std::getline(in, line);) {
    if (trim(line).substr(0, 1) == "|")
      table.push_back(cells(line));
    else
      flush();
  }
  flush();
  return out;
}

std::vector<std::string> check_architecture(const Architecture& architecture) {
  // The map keeps the first unit of a repeated name and reports the rest.
  std::vector<std::string> out;
  std::map<std::string, const Unit*> units;
  for (const Unit& u : architecture.units)
    if (!units.emplace(u.name, &u).second) out.push_back("unit " + u.name + " is named twice");
  for (const Unit& u : architecture.units)
    for (const std::string& other : u.may_include)
      if (other != kAnyUnit && !units.count(other))
        out.push_back("unit " + u.name + " may include " + other + ", which is not a unit");
  for (const FileRow& r : architecture.rows)
    if (!units.count(r.unit))
      out.push_back("files " + r.files + " belong to unknown unit " + r.unit);

  // A unit that reaches itself again through what it may include closes a cycle.
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& name) {
    state[name] = 1;
    path.push_back(name);
    for (const std::string& next : units.at(name)->may_include) {
      // Unknown names, already reported above, and "*" are not followed.
      if (!units.count(next)) continue;
      if (state[next] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
          cycle += *it + " -> ";
        out.push_back("units form a cycle: " + cycle + next);
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[name] = 2;
  };
  for (const auto& [name, unit] : units)
    if (state[name] == 0) visit(name);
  return out;
}

std::vector<std::string> check_tree(const fs::path& root) {
  std::ifstream in(root / kDocument);
  // An unreadable document is the only finding.
  if (!in) return {std::string(kDocument) + ": cannot be read"};
  std::stringstream text;
  text << in.rdbuf();
  Architecture architecture = read_architecture(text.str());
  std::vector<std::string> problems = check_architecture(architecture);
  if (architecture.units.empty() || architecture.rows.empty())
    problems.push_back("holds no unit table or no file table");
  // Problems in the tables are prefixed with the document's path, and the tree is then not
  // checked.
  if (!problems.empty()) {
    for (std::string& p : problems) p = std::string(kDocument) + ": " + p;
    return problems;
  }
  return Checker(root, std::move(architecture)).run();
}

}  // namespace include_check
