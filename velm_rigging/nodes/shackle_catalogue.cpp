// The shackle catalogue: reading the "shackle_data.csv" resources and looking kinds up.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "velm/core/channels.h"
#include "velm/core/csv.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/units.h"
#include "velm/core/utf8.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/internal/shackle_catalogue_kinds.h"
#include "velm_rigging/nodes/internal/shackle_catalogue_layout.h"
#include "velm_rigging/nodes/internal/shackle_catalogue_titles.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging {

namespace {

using internal::row_of;

constexpr const char* kLogger = "velm_rigging.shackle";
constexpr const char* kCatalogueFile = kCatalogueFileEnd;
// Bounds far beyond the largest shackles (WLL some 2,000 t and MBL some 10,000 t, a few tonnes of
// weight, pins and bows of some 300 mm, inside lengths of some 1.5 m) and below the smallest (WLL
// some 0.3 t): a value beyond them is a mistake (another unit, a slipped decimal point), which
// would reach the host as a geometry or a weight it cannot compute with, or the report as a
// strength of 200 digits.
constexpr double kLargestSize = 1e5;        // [mm]
constexpr double kLargestWeight = 1e6;      // [kg]
constexpr double kSmallestStrength = 0.01;  // [t]
constexpr double kLargestStrength = 1e5;    // [t]

void log_warning(const std::string& text) {
  velm::log(velm::LogLevel::Warning, kLogger, text);
}

// A catalogue file that a model's resources list, whether it lies in the project's resources (not
// in the model's folder or below it), and the link through which it was found, if any.
struct ListedFile {
  std::filesystem::path file;
  bool project = false;
  std::filesystem::path link;
};

// The catalogue files a model's resources list, in reading order, and what the search noted: the
// files named nearly as a catalogue, which are not read, and what it passed over.
struct CatalogueListing {
  std::vector<ListedFile> files;
  velm::ResourceSearchNotes notes;
};

// One walk of the resource folders. A file counts as the project's where it stands in the project's
// resources: a link in the model's folder to the project's catalogue is the model's, read at its
// place among the model's files.
CatalogueListing list_catalogue(const velm::ResourceProvider& provider) {
  CatalogueListing out;
  const std::vector<velm::ResourceFile> files =
      provider.find_resource_files(kCatalogueFile, true, true, &out.notes);
  std::vector<std::filesystem::path> roots;
  for (const std::filesystem::path& root : provider.roots()) {
    std::error_code ec;
    if (auto canonical = std::filesystem::canonical(root, ec); !ec)
      roots.push_back(std::move(canonical));
  }
  const auto in_a_root = [&](const std::filesystem::path& file) {
    return std::any_of(roots.begin(), roots.end(), [&](const std::filesystem::path& root) {
      return velm::is_within(file, root);
    });
  };
  for (const velm::ResourceFile& f : files)
    out.files.push_back({f.file, in_a_root(f.link.empty() ? f.file : f.link), f.link});
  return out;
}

// The paths of the files a listing names in warnings, not reading them.
std::vector<std::filesystem::path> not_read_of(const CatalogueListing& listing) {
  std::vector<std::filesystem::path> out;
  for (const auto* files : {&listing.notes.other_case, &listing.notes.near_names})
    for (const velm::ResourceFile& f : *files) out.push_back(f.file);
  return out;
}
std::vector<std::filesystem::path> passed_over_of(const CatalogueListing& listing) {
  std::vector<std::filesystem::path> out = listing.notes.lock_files;
  for (const auto& [path, why] : listing.notes.passed_over) out.push_back(path);
  return out;
}

// What reading warns of, for the table to keep: a report repeats it on its Warnings page.
class Notes {
 public:
  void add(std::string text) {
    velm::warn(text);
    if (std::find(texts_.begin(), texts_.end(), text) == texts_.end())
      texts_.push_back(std::move(text));
  }
  std::vector<std::string> take() { return std::move(texts_); }

 private:
  std::vector<std::string> texts_;
};

// The state of the one table of the process, replaced whole in one step, never changed in place:
// the table, or, while it is unread for a model (use_catalogue_of), the catalogue files of that
// model, from which the next use reads it. No state at all: unread, and the next use reads the
// files of its scene's resources, or without a scene the project's.
struct CatalogueState {
  std::shared_ptr<const ShackleCatalogue> table;
  std::shared_ptr<const CatalogueListing> unread_for;
  std::weak_ptr<const velm::ResourceProvider> listed_by;  // the resources that listed unread_for
};

std::atomic<std::shared_ptr<const CatalogueState>>& state() {
  static std::atomic<std::shared_ptr<const CatalogueState>> current;
  return current;
}

std::shared_ptr<const CatalogueState> state_of(std::shared_ptr<const ShackleCatalogue> table) {
  return std::make_shared<const CatalogueState>(CatalogueState{std::move(table), nullptr, {}});
}

// The whole text of a catalogue file, without the byte order mark a spreadsheet writes before it.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A file whose folder may not be read is there, but can not be opened.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) {
      log_warning("Could not read shackle data from " + path.string());
      throw velm::FileNotFoundError("No such file or directory: " + velm::repr_str(path.string()));
    }
    throw velm::ValueError("Could not open shackle data file " + velm::repr_str(path.string()));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    throw velm::ValueError("Could not read shackle data file " + velm::repr_str(path.string()));
  std::string out = std::move(text).str();
  if (!velm::is_valid_utf8(out))
    throw velm::ValueError("Shackle data file " + velm::repr_str(path.string()) +
                           " is not UTF-8 text");
  if (out.starts_with("\xef\xbb\xbf")) out.erase(0, 3);
  return out;
}

using internal::how_kinds_differ;

// Where each kind of a table being read comes from, so that a kind that a later row replaces can
// be told: a wrong MBL from a forgotten copy of the catalogue, or from a row left in a file, is a
// safety matter.
struct KindSources {
  std::unordered_map<std::string, ShackleRowSource> current;   // kind -> the row whose values count
  std::unordered_map<std::string, ShackleRowSource> replaced;  // kind -> the row it replaced last
  std::vector<std::string> replaced_kinds;                     // in the order first replaced
  std::unordered_map<std::string, std::string> by_key;         // kind_key -> the first kind with it
};

// Adds the kinds of one catalogue file to the table. A format error names the file: with several
// catalogues, its line alone does not find it. A kind that differs from another only by white
// space or case ("GP 40" or "gp40" beside "GP40") is a kind of its own, which a shackle written
// as the other does not find, and one with white space around it is found only with it: reading
// either warns. A file without kinds is warned of: it changes nothing, which its writer hardly
// meant.
void read_file(const ListedFile& file, const std::string& text, ShackleCatalogue& out,
               KindSources& sources, Notes& notes) {
  const std::filesystem::path& path = file.file;
  std::vector<std::vector<std::string>> rows;
  try {
    rows = velm::read_csv(text);
  } catch (const velm::ValueError& e) {
    log_warning("Error reading shackle data from " + path.string() + ": " + e.message());
    throw velm::ValueError("Shackle data file " + velm::repr_str(path.string()) + ": " +
                           e.message());
  }
  internal::CatalogueLayout layout = internal::read_layout(path, rows);
  for (std::string& note : layout.notes) notes.add(std::move(note));
  for (const size_t i : layout.kind_rows) {
    std::vector<std::string>& row = rows[i];
    std::string kind = std::move(row.front());
    row.erase(row.begin());
    const ShackleRowSource source{path.string(), static_cast<int>(i + 1), file.project,
                                  file.link.string()};
    const std::string where = row_of(source.row, source.file);
    const auto [it, first] = sources.current.try_emplace(kind, source);
    // The same row of the same file, read again through a link to it, replaces nothing.
    if (!first && it->second.file == source.file && it->second.row == source.row) continue;
    if (!first) {
      if (!sources.replaced.contains(kind)) sources.replaced_kinds.push_back(kind);
      sources.replaced[kind] = it->second;
      it->second = source;
    } else if (const auto [same, added] =
                   sources.by_key.try_emplace(internal::kind_key(kind), kind);
               !added) {
      const ShackleRowSource& other = sources.current.at(same->second);
      notes.add(
          "Shackle kind " + velm::repr_str(kind) + " in " + where + " differs from the kind " +
          velm::repr_str(same->second) + " (" + row_of(other.row, other.file) + ") only by " +
          how_kinds_differ(kind, same->second) + ": it is a kind of its own and replaces nothing");
    } else if (internal::strip_white_space(kind).size() != kind.size()) {
      notes.add("Shackle kind " + velm::repr_str(kind) + " in " + where +
                " has white space around it: a shackle finds it only with that white space");
    }
    out.set_row(kind, std::move(row), source);
  }
  if (layout.kind_rows.empty())
    notes.add("Shackle data file " + velm::repr_str(path.string()) +
              " holds no kinds: after its header row, a catalogue has one row per kind");
}

// One warning per replaced kind: the row whose values count, and the one it replaced last.
void warn_replaced_kinds(const KindSources& sources) {
  for (const std::string& kind : sources.replaced_kinds) {
    const ShackleRowSource& now = sources.current.at(kind);
    const ShackleRowSource& was = sources.replaced.at(kind);
    velm::warn("Shackle kind " + kind + " from " + row_of(now.row, now.file) +
               " replaces the one from " + row_of(was.row, was.file));
  }
}

// How to write a catalogue value that is no number but for its way of writing: a decimal comma
// ("18,0") or a unit after it ("12 t", "45kg"), which the catalogue reads in its title ("WLL [t]")
// alone. Empty for any other text.
std::string how_to_write_number(std::string_view cell, size_t column) {
  const std::string_view text = internal::strip_white_space(cell);
  size_t end = 0;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const size_t digits = end;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                               text[end] == '.' || text[end] == ','))
    ++end;
  const std::string_view written = text.substr(0, end);
  const std::string_view rest = internal::strip_white_space(text.substr(end));
  std::string number(written);
  const size_t comma = number.find(',');
  std::replace(number.begin(), number.end(), ',', '.');
  // A unit is a word: letters (any alphabet's), with dots, slashes and brackets ("kg/pc", "(t)").
  const bool word = std::all_of(rest.begin(), rest.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalpha(u) || u >= 0x80 ||
           std::string_view(" ./()[]").find(c) != std::string_view::npos;
  });
  if (end == digits || !internal::is_decimal(number) || !word ||
      (comma == std::string::npos && rest.empty()))
    return {};
  // "1,500" may be fifteen hundred or one and a half.
  const bool thousands = comma != std::string::npos &&
                         written.find(',', comma + 1) == std::string::npos &&
                         written.find('.') == std::string::npos && written.size() - comma == 4;
  const internal::CatalogueColumn& of = internal::catalogue_column(column);
  const bool unit = !rest.empty() && of.unit;
  std::string out = rest.empty() ? "write the number" : "write the number alone";
  if (comma != std::string::npos) out += " with a decimal point and no separators of thousands";
  if (unit) out += ", in " + std::string(of.unit);
  if (thousands) {
    std::string fraction = number;  // "1.500": one and a half
    while (fraction.ends_with('0')) fraction.pop_back();
    number.erase(comma, 1);
    out += " (" + velm::repr_str(number) + " or " + velm::repr_str(fraction) + " for " +
           velm::repr_str(std::string(text)) + ")";
  } else {
    out += " (" + velm::repr_str(number) + " for " + velm::repr_str(std::string(text)) + ")";
  }
  if (unit)
    out += "; the unit stands in the column's title, " + velm::repr_str(internal::column_text(of));
  return out;
}

// Reads the values of one kind's row by column, naming the kind, the column and, for a row read
// from a file, the file and the row in every failure.
class RowReader {
 public:
  RowReader(const std::string& kind, const std::vector<std::string>& values,
            const ShackleRowSource* source)
      : kind_(kind),
        values_(values),
        from_file_(source != nullptr),
        where_(source ? " in row " + std::to_string(source->row) + " of " +
                            velm::repr_str(source->file)
                      : std::string()) {}

  // Value `index` after the kind (1 is the description), the catalogue column index + 1.
  const std::string& text(size_t index, const char* key) const {
    if (index > values_.size())
      throw velm::ValueError("Shackle data of kind " + kind_ + " has no value for " + key +
                             " (column " + std::to_string(index + 1) + ")" + where_ +
                             hint_of(visual_hint(index)));
    return values_[index - 1];
  }

  // The visual's resource: a shackle is drawn, so its row names a mesh.
  const std::string& visual(size_t index) const {
    const std::string& out = text(index, "visual");
    if (internal::strip_white_space(out).empty())
      throw failure(index, "visual", "is empty" + hint_of(visual_hint(index)));
    return out;
  }

  double number(size_t index, const char* key) const {
    const std::string& raw = text(index, key);
    const std::string_view s = internal::strip_white_space(raw);
    double out = 0.0;
    const char* first = s.data();
    // from_chars takes no leading "+"
    if (!s.empty() && s.front() == '+') ++first;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), out);
    if (!internal::is_decimal(s) || ec != std::errc() || end != s.data() + s.size() ||
        !std::isfinite(out))
      throw failure(index, key,
                    "could not convert string to float: " + velm::repr_str(raw) +
                        hint_of(s.empty() ? visual_hint(index) : how_to_write_number(raw, index)));
    return out;
  }

  // A size: a number larger than 0.
  double positive(size_t index, const char* key) const {
    const double out = number(index, key);
    if (!(out > 0))
      throw failure(index, key,
                    "should be larger than 0, got " +
                        std::string(internal::strip_white_space(text(index, key))));
    return out;
  }

  // A size [mm]: larger than 0, and no larger than any shackle's by far.
  double size(size_t index, const char* key) const {
    return at_most(positive(index, key), kLargestSize, "mm", index, key);
  }

  // A weight [kg]: 0 or more, and no heavier than any shackle's by far.
  double weight(size_t index, const char* key) const {
    const double out = number(index, key);
    if (out < 0)
      throw failure(index, key,
                    "should be 0 or larger, got " +
                        std::string(internal::strip_white_space(text(index, key))));
    return at_most(out, kLargestWeight, "kg", index, key);
  }

  // A strength [t]: larger than 0; read from a file, within the bounds of a shackle's, which a
  // mistake in the file (another unit, a slipped decimal point) leaves. A row a program set is
  // taken as it means it, as a finite force in kN: the analysis refuses what it can not check.
  double strength(size_t index, const char* key) const {
    const double out = positive(index, key);
    if (!from_file_) {
      if (!std::isfinite(out * velm::kStandardGravity))
        throw failure(index, key,
                      "should give a finite force in kN (x " +
                          velm::repr_real(velm::kStandardGravity) + "), got " +
                          std::string(internal::strip_white_space(text(index, key))));
      return out;
    }
    if (out < kSmallestStrength)
      throw failure(index, key,
                    "should be at least " + velm::repr_real(kSmallestStrength) + " t, got " +
                        std::string(internal::strip_white_space(text(index, key))));
    return at_most(out, kLargestStrength, "t", index, key);
  }

 private:
  // The value read, refused when it is larger than `largest` [unit].
  double at_most(double out, double largest, const char* unit, size_t index,
                 const char* key) const {
    if (out > largest)
      throw failure(index, key,
                    "should be at most " + velm::repr_real(largest) + " " + unit + ", got " +
                        std::string(internal::strip_white_space(text(index, key))));
    return out;
  }

  static std::string hint_of(const std::string& hint) {
    return hint.empty() ? hint : velm::hint_line(hint);
  }

  // What the visual and its scale of a row take, for a row that lacks one: the project's mesh and
  // its scale serve every kind. Empty for the other columns.
  static std::string visual_hint(size_t index) {
    if (index != kVisualValue && index != kScaleValue) return {};
    return "a row gives the mesh that draws the shackle and its scale, as the project's rows do: "
           "'res: shackle.obj', a mesh for a pin of 100 mm, with the scale pin_diameter / 100 "
           "(0.51 for a pin of 51 mm)";
  }
  static constexpr size_t kVisualValue = 9;
  static constexpr size_t kScaleValue = 10;

  velm::ValueError failure(size_t index, const char* key, const std::string& why) const {
    return velm::ValueError("Shackle data of kind " + kind_ + ", " + key + " (column " +
                            std::to_string(index + 1) + ")" + where_ + ": " + why);
  }

  const std::string& kind_;
  const std::vector<std::string>& values_;
  const bool from_file_;
  const std::string where_;  // " in row N of 'file'", or nothing
};

// For a kind the table does not hold: the kinds that a reader would take for it ("GP55 ", "gp55" or
// "GP-55" for "GP55"), each with its row, as "the catalogue has ... which differs from it only by
// white space"; nothing when there is none.
std::string kinds_differing_by_spaces(const ShackleCatalogue& catalogue, const std::string& kind) {
  const std::string key = internal::kind_key(kind);
  std::vector<std::string> near;
  std::vector<std::string> how;
  for (const std::string& k : catalogue.kinds()) {
    if (internal::kind_key(k) != key) continue;
    const ShackleRowSource* source = catalogue.source(k);
    near.push_back(velm::repr_str(k) +
                   (source ? " (" + row_of(source->row, source->file) + ")" : ""));
    how.push_back(how_kinds_differ(k, kind));
  }
  if (near.empty()) return {};
  std::string out =
      near.size() == 1 ? "the catalogue has the kind " : "the catalogue has the kinds ";
  for (size_t i = 0; i < near.size(); ++i) out += (i ? ", " : "") + near[i];
  const bool alike =
      std::all_of(how.begin(), how.end(), [&](const auto& h) { return h == how[0]; });
  const bool spaces_or_case = std::all_of(how.begin(), how.end(), [](const std::string& h) {
    return h == "white space" || h == "case" || h == "white space and case";
  });
  return out + (near.size() == 1 ? ", which differs" : ", which differ") + " from it only by " +
         (alike            ? how[0]
          : spaces_or_case ? "white space or case"
                           : "the way they are written");
}

// A kind as a name and a number: what stands before the number, the number and what follows it
// ("GP" 12.5 "" for "GP12.5"); none for a kind without a number.
struct SizedKind {
  std::string before;
  double number = 0.0;
  std::string after;
};
std::optional<SizedKind> sized(std::string_view kind) {
  const auto digit = [&](size_t i) {
    return i < kind.size() && std::isdigit(static_cast<unsigned char>(kind[i]));
  };
  size_t from = 0;
  while (from < kind.size() && !digit(from)) ++from;
  if (from == kind.size()) return std::nullopt;
  size_t end = from;
  while (digit(end)) ++end;
  if (end < kind.size() && kind[end] == '.' && digit(end + 1))
    for (++end; digit(end);) ++end;
  SizedKind out;
  out.before = internal::kind_key(kind.substr(0, from));
  std::from_chars(kind.data() + from, kind.data() + end, out.number);
  out.after = internal::kind_key(kind.substr(end));
  return out;
}

// For a kind the table does not hold that writes a number where kinds of the table write theirs
// ("GP180" beside "GP150" and "GP200"): the kinds next in size below it and above it, the one at
// the end where it lies beyond them, as "the kinds next in size are 'GP150' and 'GP200'". A number
// near another in its letters may be a shackle ten times larger or smaller ("GP18" for "GP180"):
// the size is the hint. Nothing for a kind whose name and the rest around its number no kind of the
// table shares.
std::string kinds_next_in_size(const ShackleCatalogue& catalogue, const std::string& kind) {
  const std::optional<SizedKind> asked = sized(kind);
  if (!asked) return {};
  const std::string* below = nullptr;
  const std::string* above = nullptr;
  double below_number = 0.0, above_number = 0.0;
  for (const std::string& k : catalogue.kinds()) {
    const std::optional<SizedKind> other = sized(k);
    if (!other || other->before != asked->before || other->after != asked->after) continue;
    if (other->number < asked->number && (!below || other->number > below_number)) {
      below = &k;
      below_number = other->number;
    } else if (other->number > asked->number && (!above || other->number < above_number)) {
      above = &k;
      above_number = other->number;
    }
  }
  if (below && above)
    return "the kinds next in size are " + velm::repr_str(*below) + " and " +
           velm::repr_str(*above);
  if (below || above) return "the kind next in size is " + velm::repr_str(below ? *below : *above);
  return {};
}

// The row of `kind`, converted; ValueError naming the kind, the column and the row's file and row
// for a value that is missing, no number or beyond a shackle's bounds.
ShackleKindProperties convert_row(const std::string& kind, const std::vector<std::string>& values,
                                  const ShackleRowSource* source) {
  const RowReader row(kind, values, source);
  ShackleKindProperties out;
  out.kind = kind;
  out.description = std::string(internal::strip_white_space(row.text(1, "description")));
  out.WLL = row.strength(2, "WLL");
  out.MBL = row.strength(3, "MBL");
  out.weight = row.weight(4, "weight");
  out.pin_diameter = row.size(5, "pin_diameter");
  out.bow_diameter = row.size(6, "bow_diameter");
  out.inside_length = row.size(7, "inside_length");
  out.inside_width = row.size(8, "inside_width");
  out.visual = row.visual(9);
  out.scale = row.number(10, "scale");
  return out;
}

// Warns of each kind read whose row makes no shackle (a lookup of the kind refuses it; a kind no
// shackle uses stops nothing), and of each whose MBL is not above its WLL.
void warn_of_rows_that_do_not_read(const ShackleCatalogue& catalogue, Notes& notes) {
  for (const std::string& kind : catalogue.kinds()) {
    const ShackleRowSource* source = catalogue.source(kind);
    if (!source) continue;
    try {
      const ShackleKindProperties values = convert_row(kind, *catalogue.row(kind), source);
      if (values.MBL <= values.WLL)
        notes.add("Shackle kind " + velm::repr_str(kind) + " in " +
                  row_of(source->row, source->file) + ": its MBL, " + velm::repr_real(values.MBL) +
                  " t, is not above its WLL, " + velm::repr_real(values.WLL) + " t");
    } catch (const velm::ValueError& e) {
      std::string note = e.message();
      note.insert(std::min(note.find(velm::kHintSeparator), note.size()),
                  "; a shackle of this kind is refused");
      notes.add(note);
    }
  }
}

// The name a file named nearly as a catalogue would be read by: what stands before "shackle" in
// it, then "shackle_data.csv" ("old shackle data.csv~" gives "old shackle_data.csv").
std::string name_read(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find("shackle");
  return (at == std::string::npos ? std::string() : name.substr(0, at)) + kCatalogueFile;
}

// Warns of each file named nearly as a catalogue, which is not read: with the file read in its
// place where its folder holds one, and otherwise with the name it would be read by; and of what
// the search passed over.
void warn_of_files_not_read(const CatalogueListing& listing, Notes& notes) {
  const auto read_beside = [&](const std::filesystem::path& file,
                               const std::string& name) -> std::optional<std::filesystem::path> {
    for (const ListedFile& read : listing.files)
      if (read.file.parent_path() == file.parent_path() && read.file.filename() == name)
        return read.file;
    return std::nullopt;
  };
  for (const velm::ResourceFile& f : listing.notes.other_case) {
    const std::string name = f.file.filename().string();
    const std::string meant =
        name.substr(0, name.size() - std::string_view(kCatalogueFile).size()) + kCatalogueFile;
    std::string text = "Shackle data file " + velm::repr_str(f.file.string()) +
                       " is not read: the name of a catalogue ends in \"" + kCatalogueFile +
                       "\", in lower case; ";
    if (const auto read = read_beside(f.file, meant))
      text += "the catalogue read beside it is " + velm::repr_str(read->string());
    else
      text += "rename it " + velm::repr_str(meant) + " to have it read";
    notes.add(text);
  }
  for (const velm::ResourceFile& f : listing.notes.near_names) {
    const std::string meant = name_read(f.file);
    std::string text = "Shackle data file " + velm::repr_str(f.file.string()) +
                       " is not read: the name of a catalogue ends in \"" + kCatalogueFile + "\"; ";
    if (const auto read = read_beside(f.file, meant))
      text += "the catalogue read beside it is " + velm::repr_str(read->string());
    else
      text += "rename it " + velm::repr_str(meant) + " to have it read";
    notes.add(text);
  }
  for (const std::filesystem::path& lock : listing.notes.lock_files)
    notes.add(
        "The search for shackle data files passed over " + velm::repr_str(lock.string()) +
        ", a spreadsheet's lock file (kept while a spreadsheet has the catalogue open), which "
        "holds no catalogue: it is not read");
  for (const auto& [path, why] : listing.notes.passed_over)
    notes.add("The search for shackle data files passed over " + velm::repr_str(path.string()) +
              ", " + why + ": a catalogue there is not read");
}

// Reads every listed catalogue file, in the listing's order (the project's first, the model's
// after them, so that the model's rows replace the project's), into a new table that knows the
// files and the bytes it was read from and what reading them warned of. Each file is read by its
// own path: the name of one beside the model would find the project's file of that name again.
std::shared_ptr<const ShackleCatalogue> read_catalogue_files(const CatalogueListing& listing) {
  ShackleCatalogueFiles files;
  files.not_read = not_read_of(listing);
  files.passed_over = passed_over_of(listing);
  Notes notes;
  warn_of_files_not_read(listing, notes);
  auto out = std::make_shared<ShackleCatalogue>();
  KindSources sources;
  for (const ListedFile& file : listing.files) {
    std::string text = read_text(file.file);
    read_file(file, text, *out, sources, notes);
    files.read.push_back({file.file, std::move(text), file.link});
  }
  warn_replaced_kinds(sources);
  warn_of_rows_that_do_not_read(*out, notes);
  out->set_files(std::move(files));
  out->set_notes(notes.take());
  return out;
}

// The files a listing names as they are now, to tell whether a table was read from them; none
// when one can not be read (it is read again, and fails there with its reason).
std::optional<ShackleCatalogueFiles> files_as_they_are(const CatalogueListing& listing) {
  ShackleCatalogueFiles out;
  out.not_read = not_read_of(listing);
  out.passed_over = passed_over_of(listing);
  for (const ListedFile& file : listing.files) {
    std::ifstream in(file.file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || in.bad()) return std::nullopt;
    std::string bytes = std::move(text).str();
    if (bytes.starts_with("\xef\xbb\xbf")) bytes.erase(0, 3);
    out.read.push_back({file.file, std::move(bytes), file.link});
  }
  return out;
}

// Reads the catalogue files a scene's resources list, or, without a scene, the project's resources
// (the resources a new scene would have).
std::shared_ptr<const ShackleCatalogue> read_catalogue(const velm::Scene* scene) {
  if (scene) return read_catalogue_files(list_catalogue(*scene->resource_provider()));
  log_warning("No scene provided. Creating a new scene to read shackle data.");
  return read_catalogue_files(list_catalogue(velm::ResourceProvider()));
}

// The table, read first when it is unread: from the files listed for the model it was unread for
// (use_catalogue_of), where it is that model's scene or no scene that asks, or else from the
// scene's resources, or without a scene from the project's. The table read becomes the table only
// while the state is still the one the read started from: a model's catalogue asked for meanwhile,
// or a table set, is not undone by an earlier read that ends later.
std::shared_ptr<const ShackleCatalogue> read_table(const velm::Scene* scene = nullptr) {
  std::shared_ptr<const CatalogueState> seen = state().load();
  if (seen && seen->table) return seen->table;
  const bool listed =
      seen && seen->unread_for && (!scene || seen->listed_by.lock() == scene->resource_provider());
  const std::shared_ptr<const ShackleCatalogue> table =
      listed ? read_catalogue_files(*seen->unread_for) : read_catalogue(scene);
  state().compare_exchange_strong(seen, state_of(table));
  return table;
}

}  // namespace

velm::Value ShackleKindProperties::to_value() const {
  velm::Value out = velm::Value::dict();
  velm::Dict& d = out.as_dict();
  d.set("kind", kind);
  d.set("description", description);
  d.set("WLL", WLL);
  d.set("MBL", MBL);
  d.set("weight", weight);
  d.set("pin_diameter", pin_diameter);
  d.set("bow_diameter", bow_diameter);
  d.set("inside_length", inside_length);
  d.set("inside_width", inside_width);
  d.set("visual", visual);
  d.set("scale", scale);
  return out;
}

const std::vector<std::string>* ShackleCatalogue::row(const std::string& kind) const {
  const auto it = rows_.find(kind);
  return it == rows_.end() ? nullptr : &it->second.values;
}

const ShackleRowSource* ShackleCatalogue::source(const std::string& kind) const {
  const auto it = rows_.find(kind);
  return it == rows_.end() || !it->second.source ? nullptr : &*it->second.source;
}

const std::vector<ShackleRowSource>& ShackleCatalogue::replaced(const std::string& kind) const {
  static const std::vector<ShackleRowSource> none;
  const auto it = rows_.find(kind);
  return it == rows_.end() ? none : it->second.replaced;
}

void ShackleCatalogue::set_row(const std::string& kind, std::vector<std::string> values,
                               std::optional<ShackleRowSource> source) {
  Entry entry{std::move(values), std::move(source), {}};
  if (const auto it = rows_.find(kind); it != rows_.end()) {
    entry.replaced = std::move(it->second.replaced);
    if (it->second.source) entry.replaced.push_back(std::move(*it->second.source));
    it->second = std::move(entry);
  } else {
    rows_.emplace(kind, std::move(entry));
    kinds_.push_back(kind);
  }
  files_.reset();
}

std::shared_ptr<const ShackleCatalogue> Shackle::data() {
  const auto current = state().load();
  return current ? current->table : nullptr;
}

void Shackle::set_data(std::shared_ptr<const ShackleCatalogue> catalogue) {
  state().store(catalogue ? state_of(std::move(catalogue)) : nullptr);
}

void Shackle::_read_shackle_data(const velm::Scene* scene) {
  state().store(state_of(read_catalogue(scene)));
}

std::shared_ptr<const ShackleCatalogue> Shackle::catalogue_for(const velm::Scene& scene) {
  return read_table(&scene);
}

void Shackle::use_catalogue_of(const velm::Scene& scene) {
  const std::shared_ptr<velm::ResourceProvider>& provider = scene.resource_provider();
  const auto listing = std::make_shared<const CatalogueListing>(list_catalogue(*provider));
  const std::optional<ShackleCatalogueFiles> files = files_as_they_are(*listing);
  const auto unread =
      std::make_shared<const CatalogueState>(CatalogueState{nullptr, listing, provider});
  std::shared_ptr<const CatalogueState> seen = state().load();
  do {
    // The same files with the same bytes: the table read from them stays.
    if (seen && seen->table && files && seen->table->files() == *files) return;
  } while (!state().compare_exchange_weak(seen, unread));
}

std::vector<std::string> Shackle::defined_kinds() {
  return read_table()->kinds();
}

ShackleKindProperties Shackle::shackle_kind_properties(const std::string& kind) {
  const std::shared_ptr<const ShackleCatalogue> catalogue = read_table();
  const std::vector<std::string>* values = catalogue->row(kind);
  if (!values) {
    // Joined by position, not by what was written so far: an empty kind still takes its "; ".
    std::string known;
    const std::vector<std::string>& kinds = catalogue->kinds();
    for (size_t i = 0; i < kinds.size(); ++i) known += (i ? "; " : "") + kinds[i];
    log_warning(known);
    const std::string message =
        "No data available for a Shackle of kind " + kind + ". Available values printed above";
    log_warning(message);
    // The kinds a reader takes for it; else those next in size; else a kind of a name near.
    std::string hint = kinds_differing_by_spaces(*catalogue, kind);
    if (hint.empty()) hint = kinds_next_in_size(*catalogue, kind);
    if (hint.empty()) hint = velm::did_you_mean(kind, kinds);
    throw velm::ValueError(message + (hint.empty() ? "" : velm::hint_line(hint)));
  }

  // The strengths and sizes are refused here, not while reading: a row of a kind that no shackle
  // uses does not stop the others.
  return convert_row(kind, *values, catalogue->source(kind));
}

bool is_catalogue_file(const std::filesystem::path& file) {
  return file.filename().string().ends_with(kCatalogueFile);
}

bool opens_with_catalogue_titles(std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  // Row by row, each line read on its own: a row of titles holds no quoted line break.
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::vector<std::vector<std::string>> rows;
    try {
      rows = velm::read_csv(text.substr(0, end));
    } catch (const velm::ValueError&) {
      return false;
    }
    if (!rows.empty() && !internal::is_blank_row(rows.front()))
      return internal::holds_titles(rows.front());
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return false;
}

void refuse_catalogue_named_output(const std::string& path) {
  std::error_code ec;
  bool refused = is_catalogue_file(path);
  // Through a link the write replaces the file it leads to.
  if (!refused && std::filesystem::is_symlink(path, ec))
    refused = is_catalogue_file(std::filesystem::weakly_canonical(path, ec));
  if (refused)
    throw velm::ValueError(path + ": a file whose name ends in \"" + kCatalogueFile +
                           "\" is read as a shackle catalogue by the models in its folder and "
                           "in the folders above it; choose another name");
}

}  // namespace velm_rigging
