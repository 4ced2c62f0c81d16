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

// Where each kind of a table being read comes from, so that a kind that a later file replaces can
// be told: a wrong MBL from a forgotten copy of the catalogue is a safety matter.
struct KindSources {
  std::unordered_map<std::string, std::string> file;      // kind -> the file that gives its values
  std::unordered_map<std::string, std::string> replaced;  // kind -> the file it replaced last
  std::vector<std::string> replaced_kinds;                // in the order first replaced
};

// Adds the rows of one catalogue file to the table; its first row is a header. A format error
// names the file: with several catalogues, its line alone does not find it.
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
  for (size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string>& row = rows[i];
    if (row.empty()) continue;  // a blank line
    std::string kind = std::move(row.front());
    row.erase(row.begin());
    const auto [it, first] = sources.file.try_emplace(kind, path.string());
    if (!first && it->second != path.string()) {
      if (!sources.replaced.contains(kind)) sources.replaced_kinds.push_back(kind);
      sources.replaced[kind] = it->second;
      it->second = path.string();
    }
    out.set_row(kind, std::move(row), ShackleRowSource{path.string(), static_cast<int>(i + 1)});
  }
}

// One warning per replaced kind: the file whose values count, and the one it replaced last.
void warn_replaced_kinds(const KindSources& sources) {
  for (const std::string& kind : sources.replaced_kinds)
    velm::warn("Shackle kind " + kind + " from " + sources.file.at(kind) +
               " replaces the one from " + sources.replaced.at(kind));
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

  // A strength or size: a number larger than 0.
  double positive(size_t index, const char* key) const {
    const double out = number(index, key);
    if (!(out > 0))
      throw failure(index, key,
                    "should be larger than 0, got " + std::string(strip(text(index, key))));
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
    const std::string message =
        "No data available for a Shackle of kind " + kind + ". Available values printed above";
    log_warning(message);
    throw velm::ValueError(message);
  }

  // The strengths and sizes are checked here, not while reading: a row of a kind that no shackle
  // uses does not stop the others.
  const RowReader row(kind, *values, catalogue->source(kind));
  ShackleKindProperties out;
  out.kind = kind;
  out.description = std::string(strip(row.text(1, "description")));
  out.WLL = row.positive(2, "WLL");
  out.MBL = row.positive(3, "MBL");
  out.weight = row.number(4, "weight");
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
