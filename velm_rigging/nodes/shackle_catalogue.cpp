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
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging {

namespace {

constexpr const char* kLogger = "velm_rigging.shackle";
constexpr const char* kCatalogueFile = "shackle_data.csv";
// Bounds far beyond the largest shackles (a few tonnes, pins and bows of some 300 mm, inside
// lengths of some 1.5 m): a value beyond them is a mistake (another unit, a slipped decimal point),
// which would reach the host as a geometry or a weight it cannot compute with.
constexpr double kLargestSize = 1e5;    // [mm]
constexpr double kLargestWeight = 1e6;  // [kg]

void log_warning(const std::string& text) {
  velm::log(velm::LogLevel::Warning, kLogger, text);
}

// The one table of the process; null while unread. Replaced whole, never changed in place.
std::atomic<std::shared_ptr<const ShackleCatalogue>>& table() {
  static std::atomic<std::shared_ptr<const ShackleCatalogue>> current;
  return current;
}

// While the table is unread for a model (use_catalogue_of), the resources of that model, from
// which a use without a scene reads it; null otherwise.
std::atomic<std::shared_ptr<const velm::ResourceProvider>>& pending() {
  static std::atomic<std::shared_ptr<const velm::ResourceProvider>> provider;
  return provider;
}

// The whole text of a catalogue file.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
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
  return out;
}

// Python's str.strip() white space, within ASCII.
std::string_view strip(std::string_view s) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Whether the text is a decimal number: sign, digits with an optional point, an optional
// exponent. Nothing else (no "nan", "inf" or digit separators) is a catalogue value.
bool is_decimal(std::string_view s) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// The columns of a catalogue row, by position: the key, the unit of the values (null for a text
// or a factor) with the spellings a title may give it in, and the words of a title that name the
// column: alternatives split by "|", each a set of words that must all stand in the title.
struct CatalogueColumn {
  const char* key;
  const char* unit;
  const char* unit_spellings;
  const char* names;
};
constexpr const char* kTonnes = "t|te|tonne|tonnes|mt";
constexpr const char* kMillimetres = "mm|millimetre|millimetres|millimeter|millimeters";
constexpr CatalogueColumn kColumns[] = {
    {"kind", nullptr, nullptr, "kind|type|code"},
    {"description", nullptr, nullptr, "description|desc"},
    {"WLL", "t", kTonnes, "wll|swl|working load"},
    {"MBL", "t", kTonnes, "mbl|mbs|breaking"},
    {"weight", "kg", "kg|kgs|kilogram|kilograms", "weight|mass"},
    {"pin_diameter", "mm", kMillimetres, "pin"},
    {"bow_diameter", "mm", kMillimetres, "bow"},
    {"inside_length", "mm", kMillimetres, "length"},
    {"inside_width", "mm", kMillimetres, "width"},
    {"visual", nullptr, nullptr, "visual|mesh"},
    {"scale", nullptr, nullptr, "scale"}};
constexpr size_t kWLL = 2;
constexpr size_t kMBL = 3;

// Units of mass, force and length that a title may give as its last word ("WLL kN", "weight_lbs",
// "width in"), besides the catalogue's own spellings.
constexpr const char* kOtherUnits =
    "ton|tons|tonf|tf|kn|n|dan|mn|kgf|lb|lbs|lbf|kip|kips|klb|klbf|g|m|cm|dm|in|inch|inches|ft|"
    "feet";

// "WLL [t]", "description"
std::string column_text(const CatalogueColumn& column) {
  return std::string(column.key) + (column.unit ? " [" + std::string(column.unit) + "]" : "");
}

// "kind, description, WLL [t], ...": the header a catalogue file starts with.
std::string header_text() {
  std::string out;
  for (const CatalogueColumn& c : kColumns) out += (out.empty() ? "" : ", ") + column_text(c);
  return out;
}

// "row 3 of '/lifts/shackle_data.csv'"
std::string row_of(int row, const std::string& file) {
  return "row " + std::to_string(row) + " of " + velm::repr_str(file);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The "|"-separated alternatives of a list: "t|te" gives "t" and "te".
std::vector<std::string_view> alternatives(std::string_view list) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t bar = list.find('|', start);
    out.push_back(list.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

// Whether `word` (lower case) is one of the "|"-separated `words`.
bool one_of(std::string_view word, std::string_view words) {
  const std::vector<std::string_view> all = alternatives(words);
  return std::find(all.begin(), all.end(), word) != all.end();
}

// The words of a text in lower case: runs of ASCII letters and digits; blanks, underscores,
// punctuation and other characters separate them.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// Whether the words name the column: every word of one of its alternatives stands among them.
bool names_column(const std::vector<std::string>& words, const CatalogueColumn& column) {
  const auto stands = [&](const std::string& needed) {
    return std::find(words.begin(), words.end(), needed) != words.end();
  };
  for (const std::string_view alternative : alternatives(column.names)) {
    const std::vector<std::string> needed = words_of(alternative);
    if (std::all_of(needed.begin(), needed.end(), stands)) return true;
  }
  return false;
}

bool names_any_column(std::string_view text) {
  const std::vector<std::string> words = words_of(text);
  return std::any_of(std::begin(kColumns), std::end(kColumns),
                     [&](const CatalogueColumn& c) { return names_column(words, c); });
}

// A column title taken apart: the words that may name a column, and every unit it gives, as
// written. A unit stands in brackets or parentheses ("WLL [t]", "WLL (kN)"), after a comma or a
// slash ("WLL, kN", "WLL/lbs") or, when it is a unit of mass, force or length, as the last word
// ("WLL kN", "weight_kg", "WLL in lbs"). Text in brackets, parentheses or after a comma or a slash
// that names a column is words, not a unit ("WLL/SWL", "MBL (breaking load)").
struct Title {
  std::vector<std::string> words;
  std::vector<std::string> units;
};

Title read_title(std::string_view title) {
  Title out;
  std::string rest;
  std::string named;  // parts that name a column
  const auto unit_or_words = [&](std::string_view part) {
    part = strip(part);
    // "(in t)" gives the unit t.
    if (part.size() > 3 && lower(part.substr(0, 3)) == "in ") part = strip(part.substr(3));
    if (part.empty()) return;
    if (names_any_column(part))
      named += " " + std::string(part);
    else
      out.units.emplace_back(part);
  };
  // Brackets and parentheses, each to its closing one.
  for (size_t i = 0; i < title.size(); ++i) {
    const char open = title[i];
    const char close = open == '[' ? ']' : open == '(' ? ')' : '\0';
    const size_t end = close ? title.find(close, i + 1) : std::string_view::npos;
    if (end == std::string_view::npos) {
      rest += open;
      continue;
    }
    unit_or_words(title.substr(i + 1, end - i - 1));
    rest += ' ';
    i = end;
  }
  // After the last comma or slash.
  if (const size_t cut = rest.find_last_of(",/"); cut != std::string::npos) {
    const std::string after = rest.substr(cut + 1);
    rest.erase(cut);
    unit_or_words(after);
  }
  out.words = words_of(rest + " " + named);
  // A last word that is a unit ("WLL kN", "WLL in kN", "weight_kg").
  const std::vector<std::string> plain = words_of(rest);
  if (plain.empty()) return out;
  const std::string& last = plain.back();
  bool unit = one_of(last, kOtherUnits);
  for (const CatalogueColumn& c : kColumns)
    unit = unit || (c.unit && one_of(last, c.unit_spellings));
  if (!unit) return out;
  // As written, for the message: the last run of letters and digits of the text.
  out.units.push_back(rest.substr(lower(rest).rfind(last), last.size()));
  if (const auto at = std::find(out.words.begin(), out.words.end(), last); at != out.words.end())
    out.words.erase(at);
  return out;
}

// Refuses a file whose rows would be read as something else than they say, naming the file, the
// row and, for a title, the column and what the column holds: a first row that is a row of data
// (its WLL or MBL is a number), not a header; a row of one field, which another separator
// (semicolons, tabs) gives; a title that names another column (WLL and MBL swapped: a wrong
// strength) or that gives a unit that is not the catalogue's ("WLL (kN)": read as tonnes, the
// values would be 9.81 times too large). A title that names no column is warned of: the column
// is read by its position.
void check_layout(const std::filesystem::path& path,
                  const std::vector<std::vector<std::string>>& rows) {
  const std::string file = "Shackle data file " + velm::repr_str(path.string());
  const auto refuse = [&](size_t index, const std::string& why) {
    throw velm::ValueError(file + ", row " + std::to_string(index + 1) + ": " + why);
  };
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() == 1)
      refuse(i, "one field only; the fields of a row are separated by commas");
  if (rows.empty()) return;

  const std::vector<std::string>& header = rows.front();
  for (const size_t column : {kWLL, kMBL})
    if (column < header.size() && is_decimal(strip(header[column])))
      refuse(0,
             "a row of data, not a header: its " + std::string(kColumns[column].key) + ", " +
                 std::string(strip(header[column])) +
                 ", is a number; the first row of a catalogue names its columns: " + header_text());

  std::string unknown;  // the titles that name no column, each with what its column is read as
  int unknown_count = 0;
  for (size_t c = 0; c < header.size() && c < std::size(kColumns); ++c) {
    const CatalogueColumn& column = kColumns[c];
    const std::string& title = header[c];
    const std::string which = "column " + std::to_string(c + 1) + ", " + velm::repr_str(title);
    const Title read = read_title(title);
    const bool named = names_column(read.words, column);
    if (!named)
      for (const CatalogueColumn& other : kColumns)
        if (names_column(read.words, other))
          refuse(0, which + ", names the " + other.key + "; column " + std::to_string(c + 1) +
                        " of a catalogue holds the " + column_text(column) +
                        " (the columns stand by position: " + header_text() + ")");
    if (column.unit)
      for (const std::string& unit : read.units)
        if (!one_of(lower(unit), column.unit_spellings))
          refuse(0, which + ", is in " + unit + "; the catalogue's " + column.key + " is in " +
                        column.unit);
    if (named) continue;
    unknown += (unknown.empty() ? "" : ", ") + velm::repr_str(title) + " (column " +
               std::to_string(c + 1) + ", read as the " + column_text(column) + ")";
    ++unknown_count;
  }
  if (unknown_count)
    velm::warn(file + ": " +
               (unknown_count == 1 ? "a title that names nothing known: "
                                   : "titles that name nothing known: ") +
               unknown + "; the columns stand by position");
}

// Where each kind of a table being read comes from, so that a kind that a later row replaces can
// be told: a wrong MBL from a forgotten copy of the catalogue, or from a row left in a file, is a
// safety matter.
struct KindSources {
  std::unordered_map<std::string, ShackleRowSource> current;   // kind -> the row whose values count
  std::unordered_map<std::string, ShackleRowSource> replaced;  // kind -> the row it replaced last
  std::vector<std::string> replaced_kinds;                     // in the order first replaced
  std::unordered_map<std::string, std::string> by_case;        // kind in lower case -> first kind
};

// Adds the rows of one catalogue file to the table; its first row is a header. A format error
// names the file: with several catalogues, its line alone does not find it. A kind with white
// space around it, or one that differs from another only by case ("gp30" beside "GP30"), is a kind
// of its own, which a shackle written as the other does not find: reading it warns. A file without
// kinds is warned of: it changes nothing, which its writer hardly meant.
void read_file(const std::filesystem::path& path, ShackleCatalogue& out, KindSources& sources) {
  const std::string text = read_text(path);
  std::vector<std::vector<std::string>> rows;
  try {
    rows = velm::read_csv(text);
  } catch (const velm::ValueError& e) {
    log_warning("Error reading shackle data from " + path.string() + ": " + e.message());
    throw velm::ValueError("Shackle data file " + velm::repr_str(path.string()) + ": " +
                           e.message());
  }
  check_layout(path, rows);
  bool kinds = false;
  for (size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string>& row = rows[i];
    if (row.empty()) continue;  // a blank line
    kinds = true;
    std::string kind = std::move(row.front());
    row.erase(row.begin());
    const ShackleRowSource source{path.string(), static_cast<int>(i + 1)};
    const std::string where = row_of(source.row, source.file);
    if (strip(kind).size() != kind.size())
      velm::warn("Shackle kind " + velm::repr_str(kind) + " in " + where +
                 " has white space around it: a shackle finds it only with that white space");
    const auto [it, first] = sources.current.try_emplace(kind, source);
    if (!first) {
      if (!sources.replaced.contains(kind)) sources.replaced_kinds.push_back(kind);
      sources.replaced[kind] = it->second;
      it->second = source;
    } else if (const auto [same, added] = sources.by_case.try_emplace(lower(kind), kind); !added) {
      const ShackleRowSource& other = sources.current.at(same->second);
      velm::warn("Shackle kind " + velm::repr_str(kind) + " in " + where +
                 " differs from the kind " + velm::repr_str(same->second) + " (" +
                 row_of(other.row, other.file) +
                 ") only by case: it is a kind of its own and replaces nothing");
    }
    out.set_row(kind, std::move(row), source);
  }
  if (!kinds)
    velm::warn("Shackle data file " + velm::repr_str(path.string()) +
               " holds no kinds: after its header row, a catalogue has one row per kind");
}

// The file as it is now, to tell later whether it changed.
ShackleCatalogueFile file_stamp(const std::filesystem::path& file) {
  std::error_code ec;
  ShackleCatalogueFile out{file, std::filesystem::file_size(file, ec), {}};
  if (ec) out.size = 0;
  out.modified = std::filesystem::last_write_time(file, ec);
  return out;
}

std::vector<ShackleCatalogueFile> file_stamps(const std::vector<velm::ResourceFile>& files) {
  std::vector<ShackleCatalogueFile> out;
  out.reserve(files.size());
  for (const velm::ResourceFile& f : files) out.push_back(file_stamp(f.file));
  return out;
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

// Reads every catalogue file the resources list, in their order (the project's first, the user's
// after them, so that the user's rows replace the project's), and makes them the table. Each file
// is read by its own path: the name of one beside the model would find the project's file of that
// name again.
// The stamps are taken before the files are read: a file changed meanwhile differs from its stamp
// at the next comparison, and is read again then.
std::shared_ptr<const ShackleCatalogue> read_catalogue_files(
    const velm::ResourceProvider& provider) {
  auto out = std::make_shared<ShackleCatalogue>();
  KindSources sources;
  const std::vector<velm::ResourceFile> files = provider.find_resource_files(kCatalogueFile);
  std::vector<ShackleCatalogueFile> stamps = file_stamps(files);
  for (const velm::ResourceFile& file : files) read_file(file.file, *out, sources);
  warn_replaced_kinds(sources);
  out->set_files(std::move(stamps));
  table().store(out);
  pending().store(nullptr);
  return out;
}

// The catalogue files a scene's resources list, or, without a scene, the project's resources (the
// resources a new scene would have).
std::shared_ptr<const ShackleCatalogue> read_catalogue(const velm::Scene* scene) {
  if (scene) return read_catalogue_files(*scene->resource_provider());
  log_warning("No scene provided. Creating a new scene to read shackle data.");
  return read_catalogue_files(velm::ResourceProvider());
}

// The table, read first when it is unread: from the resources of the model it was unread for, or
// else from the project's.
std::shared_ptr<const ShackleCatalogue> read_table() {
  if (auto current = table().load()) return current;
  if (const auto provider = pending().load()) return read_catalogue_files(*provider);
  return read_catalogue(nullptr);
}

// Reads the values of one kind's row by column, naming the kind, the column and, for a row read
// from a file, the file and the row in every failure.
class RowReader {
 public:
  RowReader(const std::string& kind, const std::vector<std::string>& values,
            const ShackleRowSource* source)
      : kind_(kind),
        values_(values),
        where_(source ? " in row " + std::to_string(source->row) + " of " +
                            velm::repr_str(source->file)
                      : std::string()) {}

  // Value `index` after the kind (1 is the description), the catalogue column index + 1.
  const std::string& text(size_t index, const char* key) const {
    if (index > values_.size())
      throw velm::ValueError("Shackle data of kind " + kind_ + " has no value for " + key +
                             " (column " + std::to_string(index + 1) + ")" + where_);
    return values_[index - 1];
  }

  double number(size_t index, const char* key) const {
    const std::string& raw = text(index, key);
    const std::string_view s = strip(raw);
    double out = 0.0;
    const char* first = s.data();
    // from_chars takes no leading "+"
    if (!s.empty() && s.front() == '+') ++first;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), out);
    if (!is_decimal(s) || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(out))
      throw failure(index, key, "could not convert string to float: " + velm::repr_str(raw));
    return out;
  }

  // A size: a number larger than 0.
  double positive(size_t index, const char* key) const {
    const double out = number(index, key);
    if (!(out > 0))
      throw failure(index, key,
                    "should be larger than 0, got " + std::string(strip(text(index, key))));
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
                    "should be 0 or larger, got " + std::string(strip(text(index, key))));
    return at_most(out, kLargestWeight, "kg", index, key);
  }

  // A strength [t]: larger than 0, and a finite force once converted to kN, as the analysis and
  // the rigging-string model use it.
  double strength(size_t index, const char* key) const {
    const double out = positive(index, key);
    if (!std::isfinite(out * velm::kStandardGravity))
      throw failure(index, key,
                    "should give a finite force in kN (x " +
                        velm::repr_real(velm::kStandardGravity) + "), got " +
                        std::string(strip(text(index, key))));
    return out;
  }

 private:
  // The value read, refused when it is larger than `largest` [unit].
  double at_most(double out, double largest, const char* unit, size_t index,
                 const char* key) const {
    if (out > largest)
      throw failure(index, key,
                    "should be at most " + velm::repr_real(largest) + " " + unit + ", got " +
                        std::string(strip(text(index, key))));
    return out;
  }

  velm::ValueError failure(size_t index, const char* key, const std::string& why) const {
    return velm::ValueError("Shackle data of kind " + kind_ + ", " + key + " (column " +
                            std::to_string(index + 1) + ")" + where_ + ": " + why);
  }

  const std::string& kind_;
  const std::vector<std::string>& values_;
  const std::string where_;  // " in row N of 'file'", or nothing
};

// For a kind the table does not hold: the kinds that differ from it only by white space around
// them (" GP55" for "GP55"), each with its row, as "; the catalogue has ... which differs from it
// only by white space"; nothing when there is none.
std::string kinds_differing_by_spaces(const ShackleCatalogue& catalogue, const std::string& kind) {
  std::vector<std::string> near;
  for (const std::string& k : catalogue.kinds()) {
    if (strip(k) != strip(kind)) continue;
    const ShackleRowSource* source = catalogue.source(k);
    near.push_back(velm::repr_str(k) +
                   (source ? " (" + row_of(source->row, source->file) + ")" : ""));
  }
  if (near.empty()) return {};
  std::string out =
      near.size() == 1 ? "; the catalogue has the kind " : "; the catalogue has the kinds ";
  for (size_t i = 0; i < near.size(); ++i) out += (i ? ", " : "") + near[i];
  return out + (near.size() == 1 ? ", which differs" : ", which differ") +
         " from it only by white space";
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

void ShackleCatalogue::set_row(const std::string& kind, std::vector<std::string> values,
                               std::optional<ShackleRowSource> source) {
  const auto [it, added] =
      rows_.insert_or_assign(kind, Entry{std::move(values), std::move(source)});
  if (added) kinds_.push_back(kind);
  files_.reset();
}

std::shared_ptr<const ShackleCatalogue> Shackle::data() {
  return table().load();
}

void Shackle::set_data(std::shared_ptr<const ShackleCatalogue> catalogue) {
  pending().store(nullptr);
  table().store(std::move(catalogue));
}

void Shackle::_read_shackle_data(const velm::Scene* scene) {
  read_catalogue(scene);
}

void Shackle::use_catalogue_of(const velm::Scene& scene) {
  const std::shared_ptr<velm::ResourceProvider>& provider = scene.resource_provider();
  const std::vector<ShackleCatalogueFile> files =
      file_stamps(provider->find_resource_files(kCatalogueFile));
  const auto current = table().load();
  if (current && current->files() == files) {
    pending().store(nullptr);
    return;
  }
  // The resources first: a use that finds the table unread reads them.
  pending().store(provider);
  table().store(nullptr);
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
    const std::string message = "No data available for a Shackle of kind " + kind +
                                ". Available values printed above" +
                                kinds_differing_by_spaces(*catalogue, kind);
    log_warning(message);
    throw velm::ValueError(message);
  }

  // The strengths and sizes are checked here, not while reading: a row of a kind that no shackle
  // uses does not stop the others.
  const RowReader row(kind, *values, catalogue->source(kind));
  ShackleKindProperties out;
  out.kind = kind;
  out.description = std::string(strip(row.text(1, "description")));
  out.WLL = row.strength(2, "WLL");
  out.MBL = row.strength(3, "MBL");
  out.weight = row.weight(4, "weight");
  out.pin_diameter = row.size(5, "pin_diameter");
  out.bow_diameter = row.size(6, "bow_diameter");
  out.inside_length = row.size(7, "inside_length");
  out.inside_width = row.size(8, "inside_width");
  out.visual = row.text(9, "visual");
  out.scale = row.number(10, "scale");
  return out;
}

void refuse_catalogue_named_output(const std::string& path) {
  const auto catalogue_named = [](const std::filesystem::path& p) {
    return p.filename().string().ends_with(kCatalogueFile);
  };
  std::error_code ec;
  bool refused = catalogue_named(path);
  // Through a link the write replaces the file it leads to.
  if (!refused && std::filesystem::is_symlink(path, ec))
    refused = catalogue_named(std::filesystem::weakly_canonical(path, ec));
  if (refused)
    throw velm::ValueError(path + ": a file whose name ends in \"" + kCatalogueFile +
                           "\" is read as a shackle catalogue by the models in its folder and "
                           "in the folders above it; choose another name");
}

}  // namespace velm_rigging
