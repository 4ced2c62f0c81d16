// The layout of a shackle catalogue file: where its header stands, what its titles name and in
// which units, and which rows hold kinds.
#include "velm_rigging/nodes/internal/shackle_catalogue_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/utf8.h"

namespace velm_rigging::internal {

namespace {

// What a unit measures.
enum class Measure { mass, force, length };

const char* measure_name(Measure measure) {
  switch (measure) {
    case Measure::mass:
      return "a mass";
    case Measure::force:
      return "a force";
    case Measure::length:
      return "a length";
  }
  return "";
}

// The one table of the units a title may give, each word or phrase with the unit it names and
// what that unit measures. A title's unit is its column's where it names the column's unit, and
// is refused otherwise, wherever it stands in the title: "WLL (kN)" read as tonnes would make every
// strength 9.81 times too large, "WLL (sh tn)" 10 % too large. Words are compared in lower case;
// a word of two letters or more stands for its plural in "s" or "es" too ("kips", "inches"); a
// phrase is words next to each other, whatever separates them ("ton-force", "sh tn"). "ton" alone
// is refused in a column of tonnes: it may be a short, a long or a metric one.
struct UnitWord {
  std::string_view phrase;
  std::string_view unit;
  Measure measure;
};
constexpr UnitWord kUnitWords[] = {
    // mass
    {"t", "t", Measure::mass},
    {"te", "t", Measure::mass},
    {"tonne", "t", Measure::mass},
    {"mt", "t", Measure::mass},
    {"metric ton", "t", Measure::mass},
    {"metric tonne", "t", Measure::mass},
    {"kg", "kg", Measure::mass},
    {"kilogram", "kg", Measure::mass},
    {"kilogramme", "kg", Measure::mass},
    {"kilo", "kg", Measure::mass},
    {"g", "g", Measure::mass},
    {"gram", "g", Measure::mass},
    {"gramme", "g", Measure::mass},
    {"mg", "mg", Measure::mass},
    {"lb", "lb", Measure::mass},
    {"lbm", "lb", Measure::mass},
    {"pound", "lb", Measure::mass},
    {"klb", "klb", Measure::mass},
    {"kilopound", "klb", Measure::mass},
    {"kilo pound", "klb", Measure::mass},
    {"oz", "oz", Measure::mass},
    {"ounce", "oz", Measure::mass},
    {"ton", "ton", Measure::mass},
    {"tn", "ton", Measure::mass},
    {"short ton", "short ton", Measure::mass},
    {"sh tn", "short ton", Measure::mass},
    {"st", "short ton", Measure::mass},
    {"net ton", "short ton", Measure::mass},
    {"us ton", "short ton", Measure::mass},
    {"long ton", "long ton", Measure::mass},
    {"lt", "long ton", Measure::mass},
    {"gross ton", "long ton", Measure::mass},
    {"imperial ton", "long ton", Measure::mass},
    {"uk ton", "long ton", Measure::mass},
    {"cwt", "cwt", Measure::mass},
    {"hundredweight", "cwt", Measure::mass},
    // force
    {"n", "N", Measure::force},
    {"newton", "N", Measure::force},
    {"kn", "kN", Measure::force},
    {"kilonewton", "kN", Measure::force},
    {"kilo newton", "kN", Measure::force},
    {"mn", "MN", Measure::force},
    {"meganewton", "MN", Measure::force},
    {"dan", "daN", Measure::force},
    {"decanewton", "daN", Measure::force},
    {"kgf", "kgf", Measure::force},
    {"kilogram force", "kgf", Measure::force},
    {"kg force", "kgf", Measure::force},
    {"kp", "kgf", Measure::force},
    {"kilopond", "kgf", Measure::force},
    {"tf", "tf", Measure::force},
    {"tonf", "tf", Measure::force},
    {"ton force", "tf", Measure::force},
    {"tonne force", "tf", Measure::force},
    {"t force", "tf", Measure::force},
    {"lbf", "lbf", Measure::force},
    {"pound force", "lbf", Measure::force},
    {"lb force", "lbf", Measure::force},
    {"kip", "kip", Measure::force},
    {"klbf", "kip", Measure::force},
    {"kilopound force", "kip", Measure::force},
    // length
    {"mm", "mm", Measure::length},
    {"millimetre", "mm", Measure::length},
    {"millimeter", "mm", Measure::length},
    {"m", "m", Measure::length},
    {"metre", "m", Measure::length},
    {"meter", "m", Measure::length},
    {"cm", "cm", Measure::length},
    {"centimetre", "cm", Measure::length},
    {"centimeter", "cm", Measure::length},
    {"dm", "dm", Measure::length},
    {"decimetre", "dm", Measure::length},
    {"decimeter", "dm", Measure::length},
    {"km", "km", Measure::length},
    {"kilometre", "km", Measure::length},
    {"kilometer", "km", Measure::length},
    {"um", "um", Measure::length},
    {"micron", "um", Measure::length},
    {"micrometre", "um", Measure::length},
    {"micrometer", "um", Measure::length},
    {"in", "in", Measure::length},
    {"inch", "in", Measure::length},
    {"ft", "ft", Measure::length},
    {"foot", "ft", Measure::length},
    {"feet", "ft", Measure::length},
    {"yd", "yd", Measure::length},
    {"yard", "yd", Measure::length},
};

// The columns of a catalogue row, by position: the key, the unit of the values (null for a text
// or a factor) and what it measures, and the words of a title that name the column: alternatives
// split by "|", each a set of words that must all stand in the title.
struct CatalogueColumn {
  const char* key;
  const char* unit;
  Measure measure;
  const char* names;
};
constexpr CatalogueColumn kColumns[] = {{"kind", nullptr, Measure::mass, "kind|type|code"},
                                        {"description", nullptr, Measure::mass, "description|desc"},
                                        {"WLL", "t", Measure::mass, "wll|swl|working load"},
                                        {"MBL", "t", Measure::mass, "mbl|mbs|breaking"},
                                        {"weight", "kg", Measure::mass, "weight|mass"},
                                        {"pin_diameter", "mm", Measure::length, "pin"},
                                        {"bow_diameter", "mm", Measure::length, "bow"},
                                        {"inside_length", "mm", Measure::length, "length"},
                                        {"inside_width", "mm", Measure::length, "width"},
                                        {"visual", nullptr, Measure::mass, "visual|mesh"},
                                        {"scale", nullptr, Measure::mass, "scale"}};
constexpr size_t kWLL = 2;
constexpr size_t kMBL = 3;
// A row that names at least this many columns reads as a header.
constexpr size_t kTitlesOfAHeader = 2;

// "WLL [t]", "description"
std::string column_text(const CatalogueColumn& column) {
  return std::string(column.key) + (column.unit ? " [" + std::string(column.unit) + "]" : "");
}

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200D) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x2060 || cp == 0x3000 || cp == 0xFEFF;
}

// The "|"-separated alternatives of a list: "t|te" gives "t" and "te".
std::vector<std::string_view> alternatives(std::string_view list, char separator = '|') {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t bar = list.find(separator, start);
    out.push_back(list.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

// A word of a title, in lower case, and where it stands in the title.
struct Word {
  std::string text;
  size_t begin = 0;
  size_t end = 0;
};

// Whether a title's word is the word of the unit table, or, for a word of two letters or more,
// its plural.
bool is_word(std::string_view word, std::string_view singular) {
  if (word == singular) return true;
  if (singular.size() < 2 || !word.starts_with(singular)) return false;
  const std::string_view ending = word.substr(singular.size());
  return ending == "s" || ending == "es";
}

// Where a run of letters is a column's name with a unit run on ("wllkn", "weightkg"), the length
// of the name; otherwise none. Only the names of columns that have a unit are looked for.
std::optional<size_t> name_run_into_unit(std::string_view letters) {
  for (const CatalogueColumn& column : kColumns) {
    if (!column.unit) continue;
    for (const std::string_view alternative : alternatives(column.names)) {
      if (alternative.find(' ') != std::string_view::npos || letters.size() <= alternative.size() ||
          !letters.starts_with(alternative))
        continue;
      const std::string_view rest = letters.substr(alternative.size());
      for (const UnitWord& unit : kUnitWords)
        if (unit.phrase.find(' ') == std::string_view::npos && is_word(rest, unit.phrase))
          return alternative.size();
    }
  }
  return std::nullopt;
}

// The words of a title: runs of ASCII letters and runs of ASCII digits ("1000kg" is two words);
// blanks, underscores, punctuation and other characters separate them, and a column's name with a
// unit run on is two words ("WLLkN").
std::vector<Word> words_in(std::string_view title) {
  const auto kind_of = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return 0;
    return std::isalpha(u) ? 1 : std::isdigit(u) ? 2 : 0;
  };
  std::vector<Word> out;
  for (size_t i = 0; i < title.size();) {
    const int kind = kind_of(title[i]);
    if (kind == 0) {
      ++i;
      continue;
    }
    Word word{{}, i, i};
    while (i < title.size() && kind_of(title[i]) == kind)
      word.text += static_cast<char>(std::tolower(static_cast<unsigned char>(title[i++])));
    word.end = i;
    if (kind == 1)
      if (const std::optional<size_t> name = name_run_into_unit(word.text)) {
        out.push_back({word.text.substr(0, *name), word.begin, word.begin + *name});
        word = {word.text.substr(*name), word.begin + *name, word.end};
      }
    out.push_back(std::move(word));
  }
  return out;
}

std::vector<std::string> texts_of(const std::vector<Word>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const Word& w : words) out.push_back(w.text);
  return out;
}

// Whether the words name the column: every word of one of its alternatives stands among them.
bool names_column(const std::vector<std::string>& words, const CatalogueColumn& column) {
  const auto stands = [&](const Word& needed) {
    return std::find(words.begin(), words.end(), needed.text) != words.end();
  };
  for (const std::string_view alternative : alternatives(column.names)) {
    const std::vector<Word> needed = words_in(alternative);
    if (std::all_of(needed.begin(), needed.end(), stands)) return true;
  }
  return false;
}

bool names_any_column(std::string_view text) {
  const std::vector<std::string> words = texts_of(words_in(text));
  return std::any_of(std::begin(kColumns), std::end(kColumns),
                     [&](const CatalogueColumn& c) { return names_column(words, c); });
}

// A unit a title gives: as written, and its row of the unit table.
struct TitleUnit {
  std::string written;
  const UnitWord* unit;
};

// "in" is the preposition where a word follows it with only blanks, underscores, hyphens or an
// opening bracket between ("WLL in kN", "width_in_mm", "weight in (kg)"); otherwise it is inches
// ("width in", "width (in)", "width in.").
bool is_preposition(std::string_view title, const std::vector<Word>& words, size_t i) {
  if (words[i].text != "in" || i + 1 >= words.size()) return false;
  const std::string_view between = title.substr(words[i].end, words[i + 1].begin - words[i].end);
  return !between.empty() && between.find_first_not_of(" _-([") == std::string_view::npos;
}

// Every unit the title gives, in the order written: at each word the longest phrase of the unit
// table that starts there.
std::vector<TitleUnit> units_in(std::string_view title) {
  const std::vector<Word> words = words_in(title);
  std::vector<TitleUnit> out;
  for (size_t i = 0; i < words.size();) {
    const UnitWord* best = nullptr;
    size_t best_length = 0;
    for (const UnitWord& unit : kUnitWords) {
      const std::vector<std::string_view> phrase = alternatives(unit.phrase, ' ');
      if (phrase.size() <= best_length || i + phrase.size() > words.size()) continue;
      bool match = true;
      for (size_t k = 0; k < phrase.size() && match; ++k)
        match = is_word(words[i + k].text, phrase[k]);
      if (match) {
        best = &unit;
        best_length = phrase.size();
      }
    }
    if (!best || (best_length == 1 && is_preposition(title, words, i))) {
      ++i;
      continue;
    }
    const size_t from = words[i].begin;
    out.push_back({std::string(title.substr(from, words[i + best_length - 1].end - from)), best});
    i += best_length;
  }
  return out;
}

bool is_blank_row(const std::vector<std::string>& row) {
  return std::all_of(row.begin(), row.end(),
                     [](const std::string& cell) { return strip_white_space(cell).empty(); });
}

// A row of data: its WLL or its MBL is a number.
std::optional<size_t> data_column(const std::vector<std::string>& row) {
  for (const size_t column : {kWLL, kMBL})
    if (column < row.size() && is_decimal(strip_white_space(row[column]))) return column;
  return std::nullopt;
}

// A row of units below the titles, as a spreadsheet may give them (",,t,t,kg,mm,mm,mm,mm,,"):
// at least two cells of the columns that have a unit hold a unit and nothing else, and the others
// of those columns are blank.
bool holds_units(const std::vector<std::string>& row) {
  size_t units = 0;
  for (size_t c = 0; c < row.size() && c < std::size(kColumns); ++c) {
    if (!kColumns[c].unit || strip_white_space(row[c]).empty()) continue;
    const std::vector<Word> words = words_in(row[c]);
    size_t unit_words = 0;
    for (const TitleUnit& unit : units_in(row[c])) unit_words += words_in(unit.written).size();
    if (words.empty() || unit_words != words.size()) return false;
    ++units;
  }
  return units >= 2;
}

// A row of titles: not a row of data, and at least two of its cells name a column.
bool holds_titles(const std::vector<std::string>& row) {
  if (data_column(row)) return false;
  const size_t cells = std::min(row.size(), std::size(kColumns));
  const auto naming = std::count_if(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(cells),
                                    [](const std::string& cell) { return names_any_column(cell); });
  return static_cast<size_t>(naming) >= kTitlesOfAHeader;
}

// "'Shackle catalogue', 'rev 3'": the cells of a row that are not blank, the first four of them.
std::string cells_text(const std::vector<std::string>& row) {
  std::string out;
  size_t shown = 0;
  for (const std::string& cell : row) {
    if (strip_white_space(cell).empty()) continue;
    if (shown == 4) return out + ", ...";
    out += (shown++ ? ", " : "") + velm::repr_str(cell);
  }
  return out;
}

// Reads the file's rows, refusing with the file and the row named.
class LayoutReader {
 public:
  LayoutReader(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& rows)
      : file_("Shackle data file " + velm::repr_str(path.string())), rows_(rows) {}

  CatalogueLayout read() const {
    CatalogueLayout out;
    const auto first = next_row(0);
    if (!first) return out;
    std::optional<size_t> header;
    for (auto i = first; i && !header; i = next_row(*i + 1))
      if (holds_titles(rows_[*i])) header = i;
    if (header != first) refuse_above_header(*first, header);
    check_titles(*header);
    out.header = header;
    for (auto i = next_row(*header + 1); i; i = next_row(*i + 1)) {
      const std::vector<std::string>& row = rows_[*i];
      if (row.size() == 1) refuse(*i, kOneField);
      // Units below the titles are titles too: the values stand under them.
      if (holds_units(row)) {
        check_units(*i);
        continue;
      }
      if (holds_titles(row))
        refuse(*i, "a second header (" + cells_text(row) +
                       "); a catalogue has one header row, its first that is not blank (row " +
                       std::to_string(*header + 1) + "), and one row per kind below it");
      if (strip_white_space(row.front()).empty())
        refuse(*i, "values without a kind: its column 1 is empty");
      out.kind_rows.push_back(*i);
    }
    return out;
  }

 private:
  static constexpr const char* kOneField =
      "one field only; the fields of a row are separated by commas";

  // The first row from `from` on that is not blank.
  std::optional<size_t> next_row(size_t from) const {
    for (size_t i = from; i < rows_.size(); ++i)
      if (!is_blank_row(rows_[i])) return i;
    return std::nullopt;
  }

  [[noreturn]] void refuse(size_t index, const std::string& why) const {
    throw velm::ValueError(file_ + ", row " + std::to_string(index + 1) + ": " + why);
  }

  // The first row that is not blank is not the header: a row of data, a row of one field (another
  // separator), or other text such as a title.
  [[noreturn]] void refuse_above_header(size_t first, std::optional<size_t> header) const {
    const std::vector<std::string>& row = rows_[first];
    if (const auto column = data_column(row))
      refuse(first,
             "a row of data, not a header: its " + std::string(kColumns[*column].key) + ", " +
                 std::string(strip_white_space(row[*column])) +
                 ", is a number; the first row of a catalogue names its columns: " + header_text());
    if (!header) {
      if (row.size() == 1) refuse(first, kOneField);
      refuse(first, cells_text(row) +
                        " names no columns; the first row of a catalogue that is not blank is its "
                        "header, which names them: " +
                        header_text());
    }
    refuse(first, cells_text(row) + " stands above the header (row " + std::to_string(*header + 1) +
                      "); the first row of a catalogue that is not blank is its header: delete "
                      "the row, or make it blank");
  }

  // Refuses a unit that is not its column's, naming the column, the title and the unit.
  void check_unit(size_t index, size_t c) const {
    const CatalogueColumn& column = kColumns[c];
    const std::string& title = rows_[index][c];
    if (!column.unit) return;
    for (const TitleUnit& unit : units_in(title))
      if (unit.unit->unit != column.unit)
        refuse(index, "column " + std::to_string(c + 1) + ", " + velm::repr_str(title) +
                          ", is in " + unit.written +
                          (unit.unit->measure == column.measure
                               ? std::string()
                               : " (" + std::string(measure_name(unit.unit->measure)) + ")") +
                          "; the catalogue's " + column.key + " is in " + column.unit);
  }

  void check_units(size_t index) const {
    for (size_t c = 0; c < rows_[index].size() && c < std::size(kColumns); ++c)
      check_unit(index, c);
  }

  // Refuses a title that names another column (WLL and MBL swapped: a wrong strength) or that
  // gives a unit that is not its column's; warns of titles that name no column, whose columns are
  // read by their places.
  void check_titles(size_t index) const {
    const std::vector<std::string>& header = rows_[index];
    std::string unknown;  // the titles that name no column, each with what its column is read as
    int unknown_count = 0;
    for (size_t c = 0; c < header.size() && c < std::size(kColumns); ++c) {
      const CatalogueColumn& column = kColumns[c];
      const std::string& title = header[c];
      const std::string which = "column " + std::to_string(c + 1) + ", " + velm::repr_str(title);
      const std::vector<std::string> words = texts_of(words_in(title));
      const bool named = names_column(words, column);
      if (!named)
        for (const CatalogueColumn& other : kColumns)
          if (names_column(words, other))
            refuse(index, which + ", names the " + other.key + "; column " + std::to_string(c + 1) +
                              " of a catalogue holds the " + column_text(column) +
                              " (the columns stand by position: " + header_text() + ")");
      check_unit(index, c);
      if (named) continue;
      unknown += (unknown.empty() ? "" : ", ") + velm::repr_str(title) + " (column " +
                 std::to_string(c + 1) + ", read as the " + column_text(column) + ")";
      ++unknown_count;
    }
    if (unknown_count)
      velm::warn(file_ + ": " +
                 (unknown_count == 1 ? "a title that names nothing known: "
                                     : "titles that name nothing known: ") +
                 unknown + "; the columns stand by position");
  }

  const std::string file_;
  const std::vector<std::vector<std::string>>& rows_;
};

}  // namespace

CatalogueLayout read_layout(const std::filesystem::path& path,
                            const std::vector<std::vector<std::string>>& rows) {
  return LayoutReader(path, rows).read();
}

std::string header_text() {
  std::string out;
  for (const CatalogueColumn& c : kColumns) out += (out.empty() ? "" : ", ") + column_text(c);
  return out;
}

std::string row_of(int row, const std::string& file) {
  return "row " + std::to_string(row) + " of " + velm::repr_str(file);
}

std::string_view strip_white_space(std::string_view text) {
  size_t begin = text.size();
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    bool valid = true;
    const uint32_t cp = velm::decode_utf8(text, i, valid);
    if (valid && is_white_space(cp)) continue;
    begin = std::min(begin, at);
    end = i;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::string without_white_space(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    bool valid = true;
    const uint32_t cp = velm::decode_utf8(text, i, valid);
    if (!valid || !is_white_space(cp)) out.append(text.substr(at, i - at));
  }
  return out;
}

std::string kind_key(std::string_view kind) {
  std::string out = without_white_space(kind);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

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

}  // namespace velm_rigging::internal
