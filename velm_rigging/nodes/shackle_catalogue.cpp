// The shackle catalogue: reading the "shackle_data.csv" resources and looking kinds up.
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
#include "velm/core/utf8.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging {

namespace {

constexpr const char* kLogger = "velm_rigging.shackle";
constexpr const char* kCatalogueFile = "shackle_data.csv";
// The force of a tonne [kN] (t and kN convert with 9.81).
constexpr double kKilonewtonsPerTonne = 9.81;

void log_warning(const std::string& text) {
  velm::log(velm::LogLevel::Warning, kLogger, text);
}

// The one table of the process; null while unread. Replaced whole, never changed in place.
std::atomic<std::shared_ptr<const ShackleCatalogue>>& table() {
  static std::atomic<std::shared_ptr<const ShackleCatalogue>> current;
  return current;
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

// The columns of a catalogue row after the kind, by position, with the unit a column title may
// give in brackets ("WLL [t]"); null where the column has none.
struct CatalogueColumn {
  const char* key;
  const char* unit;
};
constexpr CatalogueColumn kColumns[] = {
    {"kind", nullptr},      {"description", nullptr}, {"WLL", "t"},
    {"MBL", "t"},           {"weight", "kg"},         {"pin_diameter", "mm"},
    {"bow_diameter", "mm"}, {"inside_length", "mm"},  {"inside_width", "mm"},
    {"visual", nullptr},    {"scale", nullptr}};

// "kind, description, WLL [t], ...": the header a catalogue file starts with.
std::string header_text() {
  std::string out;
  for (const CatalogueColumn& c : kColumns)
    out += (out.empty() ? "" : ", ") + std::string(c.key) +
           (c.unit ? " [" + std::string(c.unit) + "]" : "");
  return out;
}

// "row 3 of '/lifts/shackle_data.csv'"
std::string row_of(int row, const std::string& file) {
  return "row " + std::to_string(row) + " of " + velm::repr_str(file);
}

// Refuses a file whose rows would be read as something else than they say: a first row that is a
// row of data (its WLL, MBL and weight are numbers), not a header; a row of one field, which
// another separator (semicolons, tabs) gives; a column title whose unit in brackets is not the
// catalogue's ("WLL [kN]": read as tonnes, the values would be 9.81 times too large).
void check_layout(const std::filesystem::path& path,
                  const std::vector<std::vector<std::string>>& rows) {
  const auto refuse = [&](size_t index, const std::string& why) {
    throw velm::ValueError("Shackle data file " + velm::repr_str(path.string()) + ", row " +
                           std::to_string(index + 1) + ": " + why);
  };
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() == 1)
      refuse(i, "one field only; the fields of a row are separated by commas");
  if (rows.empty()) return;

  const std::vector<std::string>& header = rows.front();
  const auto number = [&](size_t column) {
    return column < header.size() && is_decimal(strip(header[column]));
  };
  if (number(2) && number(3) && number(4))
    refuse(0,
           "a row of data, not a header: its WLL, MBL and weight are numbers; the first row "
           "of a catalogue names its columns: " +
               header_text());

  for (size_t column = 0; column < header.size() && column < std::size(kColumns); ++column) {
    const char* unit = kColumns[column].unit;
    const std::string& title = header[column];
    const size_t open = title.rfind('[');
    const size_t close = title.rfind(']');
    if (!unit || open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string_view given =
        strip(std::string_view(title).substr(open + 1, close - open - 1));
    if (!given.empty() && given != unit)
      refuse(0, "column " + std::to_string(column + 1) + ", " + velm::repr_str(title) + ", is in " +
                    std::string(given) + "; the catalogue's " + kColumns[column].key + " is in " +
                    unit);
  }
}

// Where each kind of a table being read comes from, so that a kind that a later row replaces can
// be told: a wrong MBL from a forgotten copy of the catalogue, or from a row left in a file, is a
// safety matter.
struct KindSources {
  std::unordered_map<std::string, ShackleRowSource> current;   // kind -> the row whose values count
  std::unordered_map<std::string, ShackleRowSource> replaced;  // kind -> the row it replaced last
  std::vector<std::string> replaced_kinds;                     // in the order first replaced
};

// Adds the rows of one catalogue file to the table; its first row is a header. A format error
// names the file: with several catalogues, its line alone does not find it. A kind with white
// space around it is a kind of its own, which a shackle written without the spaces does not find:
// reading it warns.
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
  for (size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string>& row = rows[i];
    if (row.empty()) continue;  // a blank line
    std::string kind = std::move(row.front());
    row.erase(row.begin());
    const ShackleRowSource source{path.string(), static_cast<int>(i + 1)};
    if (strip(kind).size() != kind.size())
      velm::warn("Shackle kind " + velm::repr_str(kind) + " in " + row_of(source.row, source.file) +
                 " has white space around it: a shackle finds it only with that white space");
    const auto [it, first] = sources.current.try_emplace(kind, source);
    if (!first) {
      if (!sources.replaced.contains(kind)) sources.replaced_kinds.push_back(kind);
      sources.replaced[kind] = it->second;
      it->second = source;
    }
    out.set_row(kind, std::move(row), source);
  }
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
std::shared_ptr<const ShackleCatalogue> read_catalogue_files(
    const velm::ResourceProvider& provider) {
  auto out = std::make_shared<ShackleCatalogue>();
  KindSources sources;
  for (const velm::ResourceFile& file : provider.find_resource_files(kCatalogueFile))
    read_file(file.file, *out, sources);
  warn_replaced_kinds(sources);
  table().store(out);
  return out;
}

// The catalogue files a scene's resources list, or, without a scene, the project's resources (the
// resources a new scene would have).
std::shared_ptr<const ShackleCatalogue> read_catalogue(const velm::Scene* scene) {
  if (scene) return read_catalogue_files(*scene->resource_provider());
  log_warning("No scene provided. Creating a new scene to read shackle data.");
  return read_catalogue_files(velm::ResourceProvider());
}

std::shared_ptr<const ShackleCatalogue> read_table() {
  if (auto current = table().load()) return current;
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

  // A weight: a number of 0 or more.
  double not_negative(size_t index, const char* key) const {
    const double out = number(index, key);
    if (out < 0)
      throw failure(index, key,
                    "should be 0 or larger, got " + std::string(strip(text(index, key))));
    return out;
  }

  // A strength [t]: larger than 0, and a finite force once converted to kN, as the analysis and
  // the rigging-string model use it.
  double strength(size_t index, const char* key) const {
    const double out = positive(index, key);
    if (!std::isfinite(out * kKilonewtonsPerTonne))
      throw failure(index, key,
                    "should give a finite force in kN (x " + velm::repr_real(kKilonewtonsPerTonne) +
                        "), got " + std::string(strip(text(index, key))));
    return out;
  }

 private:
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
}

std::shared_ptr<const ShackleCatalogue> Shackle::data() {
  return table().load();
}

void Shackle::set_data(std::shared_ptr<const ShackleCatalogue> catalogue) {
  table().store(std::move(catalogue));
}

void Shackle::_read_shackle_data(const velm::Scene* scene) {
  read_catalogue(scene);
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
  out.weight = row.not_negative(4, "weight");
  out.pin_diameter = row.positive(5, "pin_diameter");
  out.bow_diameter = row.positive(6, "bow_diameter");
  out.inside_length = row.positive(7, "inside_length");
  out.inside_width = row.positive(8, "inside_width");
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
