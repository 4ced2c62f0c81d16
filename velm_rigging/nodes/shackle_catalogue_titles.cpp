// The titles of a shackle catalogue's columns: the words the reader knows, the units each column
// takes, a title in its pieces, and the rule a title is read by.
#include "velm_rigging/nodes/internal/shackle_catalogue_titles.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <set>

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
    // mass: the catalogue's t and kg in every spelling it reads
    {"t", "t", Measure::mass},
    {"te", "t", Measure::mass},
    {"tonne", "t", Measure::mass},
    {"mt", "t", Measure::mass},
    {"mton", "t", Measure::mass},
    {"mtonne", "t", Measure::mass},
    {"metric ton", "t", Measure::mass},
    {"metric tonne", "t", Measure::mass},
    {"tonnen", "t", Measure::mass},
    {"tonelada", "t", Measure::mass},
    {"tonnellata", "t", Measure::mass},
    {"tonnellate", "t", Measure::mass},
    {"kg", "kg", Measure::mass},
    {"kilogram", "kg", Measure::mass},
    {"kilogramme", "kg", Measure::mass},
    {"kilogramm", "kg", Measure::mass},
    {"kilogramo", "kg", Measure::mass},
    {"kilo", "kg", Measure::mass},
    // other masses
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
    {"mlb", "klb", Measure::mass},
    {"oz", "oz", Measure::mass},
    {"ounce", "oz", Measure::mass},
    {"stone", "stone", Measure::mass},
    {"ton", "ton", Measure::mass},
    {"tn", "ton", Measure::mass},
    {"short ton", "short ton", Measure::mass},
    {"shortton", "short ton", Measure::mass},
    {"sh tn", "short ton", Measure::mass},
    {"st", "short ton", Measure::mass},
    {"stn", "short ton", Measure::mass},
    {"s t", "short ton", Measure::mass},
    {"net ton", "short ton", Measure::mass},
    {"us ton", "short ton", Measure::mass},
    {"long ton", "long ton", Measure::mass},
    {"longton", "long ton", Measure::mass},
    {"lt", "long ton", Measure::mass},
    {"gross ton", "long ton", Measure::mass},
    {"imperial ton", "long ton", Measure::mass},
    {"uk ton", "long ton", Measure::mass},
    {"cwt", "cwt", Measure::mass},
    {"hundredweight", "cwt", Measure::mass},
    {"kt", "kt", Measure::mass},
    {"kilotonne", "kt", Measure::mass},
    {"dt", "dt", Measure::mass},
    {"decitonne", "dt", Measure::mass},
    {"quintal", "quintal", Measure::mass},
    {"q", "quintal", Measure::mass},
    // a ton of no stated kind: short, long or metric
    {"tonnage", "tonnage", Measure::mass},
    {"ztr", "Ztr", Measure::mass},
    {"zentner", "Ztr", Measure::mass},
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
    // length: the catalogue's mm in every spelling it reads
    {"mm", "mm", Measure::length},
    {"millimetre", "mm", Measure::length},
    {"millimeter", "mm", Measure::length},
    {"millimetro", "mm", Measure::length},
    {"milimetro", "mm", Measure::length},
    // other lengths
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
    {"\xc2\xb5m", "um", Measure::length},  // µm, the micro sign
    {"\xce\xbcm", "um", Measure::length},  // μm, the Greek letter
    {"micron", "um", Measure::length},
    {"micrometre", "um", Measure::length},
    {"micrometer", "um", Measure::length},
    {"in", "in", Measure::length},
    {"inch", "in", Measure::length},
    {"mil", "mil", Measure::length},
    {"thou", "mil", Measure::length},
    {"ft", "ft", Measure::length},
    {"foot", "ft", Measure::length},
    {"feet", "ft", Measure::length},
    {"yd", "yd", Measure::length},
    {"yard", "yd", Measure::length},
};

// Words that make a unit beside them another one ("US t", "t short", "tonne courte"): a unit
// so written is refused.
constexpr std::string_view kUnitModifiers[] = {
    // English
    "short", "long", "us", "usa", "uk", "imperial", "sh", "troy", "avoirdupois", "avdp", "american",
    "british",
    // other languages
    "kurz", "kurze", "lange", "amerikanisch", "amerikanische", "britisch", "britische", "kort",
    "korte", "courte", "longue", "am\xc3\xa9ricaine", "britannique", "corta", "curta", "larga",
    "longa", "lunga", "americana", "americano"};

// Words that join a number to the title as x does ("WLL x 1000", "factor 1000").
constexpr std::string_view kFactorWords[] = {"x",       "times", "factor",     "faktor", "facteur",
                                             "fattore", "fois",  "multiplier", "mal"};

// Words that are numbers ("WLL [t] thousands", "(k kg)"): a factor where they stand as one.
constexpr std::string_view kNumberWords[] = {"thousand", "hundred", "million", "mio",  "tsd",
                                             "tausend",  "hundert", "mille",   "mila", "k"};

// The words the reader knows: the words of the columns' names and the words written around them
// ("Safe Working Load", "Pin Dia", "per piece", "= 6 x WLL"). A title that states no unit reads
// only where it holds these words and no others.
constexpr std::string_view kKnownWords[] = {
    // the columns' names
    "kind", "type", "code", "description", "desc", "wll", "swl", "working", "load", "mbl", "mbs",
    "breaking", "weight", "mass", "masse", "pin", "bow", "length", "width", "visual", "mesh",
    "scale", "diameter", "diametre", "inside",
    // written around them
    "safe", "limit", "minimum", "min", "maximum", "max", "nominal", "nom", "dia", "diam", "inner",
    "internal", "outer", "outside", "jaw", "opening", "between", "centre", "center", "rated",
    "rating", "derated", "reduced", "certified", "strength", "force", "capacity", "value", "per",
    "piece", "pc", "pcs", "each", "ea", "unit", "one", "single", "approx", "approximately", "ca",
    "circa", "about", "abt", "in", "of", "the", "a", "an", "at", "for", "to", "and", "or", "with",
    "incl", "including", "net", "gross", "total", "metric", "actual", "new", "old", "current",
    "revised", "rev", "design", "static", "shackle", "bolt", "nut", "safety", "eye", "leg", "see",
    "note", "notes", "remark", "remarks", "standard", "en", "iso", "din", "api", "asme", "astm",
    "dnv", "bs",
    // diameter signs
    "\xc3\xb8"};

// Of those, the words that join others and take no number of their own ("in 1000" is a factor).
constexpr std::string_view kJoiningWords[] = {
    "per",  "each",     "ea",    "approx", "approximately",
    "ca",   "circa",    "about", "abt",    "in",
    "of",   "the",      "a",     "an",     "at",
    "for",  "to",       "and",   "or",     "with",
    "incl", "including"};

// The words that name a column or stand in its name, after which a unit may be run on ("WLLkN",
// "Pin Diacm", "Working Load LimitkN"); a number beside them is a factor of the column's values.
constexpr std::string_view kNameWords[] = {
    "wll",     "swl",      "working",  "load",   "limit", "safe",   "mbl", "mbs",     "breaking",
    "minimum", "strength", "capacity", "weight", "mass",  "masse",  "pin", "bow",     "length",
    "width",   "diameter", "diametre", "dia",    "diam",  "inside", "jaw", "opening", "\xc3\xb8"};

// Words that name a quantity no column holds: a title with one holds other values than its
// column's ("Proof load [t]" over the WLL: twice the WLL).
constexpr std::pair<std::string_view, const char*> kOtherQuantities[] = {{"proof", "a proof load"},
                                                                         {"test", "a test load"}};

// The words that may stand beside a column's unit in a row of units: "in t", "kg/pc", "metric t".
constexpr std::string_view kUnitCompanions[] = {
    "in",     "per", "piece",         "pc",      "pcs", "each",  "ea", "unit", "one",
    "approx", "ca",  "approximately", "nominal", "nom", "metric"};

constexpr CatalogueColumn kColumns[kColumnCount] = {
    {"kind", nullptr, "kind|type|code"},  {"description", nullptr, "description|desc"},
    {"WLL", "t", "wll|swl|working load"}, {"MBL", "t", "mbl|mbs|breaking"},
    {"weight", "kg", "weight|mass"},      {"pin_diameter", "mm", "pin"},
    {"bow_diameter", "mm", "bow"},        {"inside_length", "mm", "length"},
    {"inside_width", "mm", "width"},      {"visual", nullptr, "visual|mesh"},
    {"scale", nullptr, "scale"}};

// The separated alternatives of a list: "t|te" gives "t" and "te".
std::vector<std::string_view> alternatives(std::string_view list, char separator = '|') {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t bar = list.find(separator, start);
    out.push_back(list.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

// The words of a table, each of two letters or more with its plurals in "s" and "es" ("kips",
// "inches"), with the places in the table of the entries they are.
class WordIndex {
 public:
  explicit WordIndex(const std::vector<std::string_view>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string word(words[i]);
      index_[word].push_back(i);
      if (word.size() < 2) continue;
      index_[word + "s"].push_back(i);
      index_[word + "es"].push_back(i);
    }
  }
  // The places of the entries the word is; none for a word not of the table.
  const std::vector<size_t>* find(std::string_view word) const {
    const auto it = index_.find(word);
    return it == index_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::vector<size_t>, std::less<>> index_;
};

// Whether a title's word is the word of a table, or its plural.
bool is_word(std::string_view word, std::string_view singular) {
  if (word == singular) return true;
  if (singular.size() < 2 || !word.starts_with(singular)) return false;
  const std::string_view ending = word.substr(singular.size());
  return ending == "s" || ending == "es";
}

// Whether a title's word is a word of the table `kList`, or its plural.
template <const auto& kList>
bool in_list(std::string_view word) {
  static const WordIndex index(std::vector<std::string_view>(std::begin(kList), std::end(kList)));
  return index.find(word) != nullptr;
}

bool is_known(std::string_view word) {
  return in_list<kKnownWords>(word);
}

// The words of the unit table's phrases ("sh tn": "sh", "tn"), and the phrases by their first word.
const std::vector<std::vector<std::string_view>>& unit_phrases() {
  static const std::vector<std::vector<std::string_view>> kPhrases = [] {
    std::vector<std::vector<std::string_view>> out;
    for (const UnitWord& unit : kUnitWords) out.push_back(alternatives(unit.phrase, ' '));
    return out;
  }();
  return kPhrases;
}
const WordIndex& units_by_first_word() {
  static const WordIndex kIndex = [] {
    std::vector<std::string_view> first;
    for (const auto& phrase : unit_phrases()) first.push_back(phrase.front());
    return WordIndex(first);
  }();
  return kIndex;
}

// A unit of one word ("kg", "tonnes"), or null.
const UnitWord* unit_of_one_word(std::string_view word) {
  if (const std::vector<size_t>* units = units_by_first_word().find(word))
    for (const size_t u : *units)
      if (unit_phrases()[u].size() == 1) return &kUnitWords[u];
  return nullptr;
}

const char* other_quantity(std::string_view word) {
  for (const auto& [name, quantity] : kOtherQuantities)
    if (word == name) return quantity;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// A title in its pieces.

// What a piece of a title is.
enum class Kind {
  word,         // letters of any alphabet, ASCII ones in lower case; the diameter sign
  number,       // "12", "12.5", "1e3", "1000s"; a number word
  sign,         // a sign that may stand for a unit: # for pounds, " for inches, ' for feet, %
  op,           // what joins a number as a factor: x, ×, *, /, "per"
  power,        // ^, **, or superscript digits after a number
  superscript,  // superscript digits after a unit's word: its power ("m²")
};

struct Token {
  std::string text;
  size_t begin = 0;  // in the title [bytes]
  size_t end = 0;
  Kind kind = Kind::word;
  std::optional<size_t> bracket;  // the pair of brackets it stands in
  bool joined = false;            // nothing stands between it and the piece before
  bool run_on = false;            // run on after a name: "kn" of "WLLkN"
  int unit = -1;                  // the unit of Title::units it writes
};

// A unit a title gives: its row of the unit table, the tokens that write it [first, last), and
// whether a word or a power beside it makes it another ("US t", "m²").
struct TitleUnit {
  const UnitWord* unit;
  size_t first;
  size_t last;
  bool made_other = false;
};

struct Title {
  std::string_view text;
  std::vector<Token> tokens;
  std::vector<TitleUnit> units;
};

// How a character of a title reads, full-width forms as the ASCII ones.
enum class Char {
  letter,
  digit,
  superscript,
  sign,
  quote,
  op,
  power,
  diameter,
  open,
  close,
  other
};

uint32_t folded(uint32_t cp) {
  return cp == 0x3000 ? ' ' : velm::ascii_of_full_width(cp);
}

template <size_t N>
bool is_one_of(uint32_t cp, const uint32_t (&list)[N]) {
  return std::find(std::begin(list), std::end(list), cp) != std::end(list);
}

Char char_of(uint32_t cp) {
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == 0xB5) return Char::letter;
  if (cp >= '0' && cp <= '9') return Char::digit;
  static constexpr uint32_t kSuperscripts[] = {0xB2,   0xB3,   0xB9,   0x2070, 0x2074,
                                               0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
  static constexpr uint32_t kSigns[] = {'#', '%', 0x2032, 0x2033};  // with ′ and ″, feet, inches
  static constexpr uint32_t kQuotes[] = {'"', '\'', '`', 0x2018, 0x2019, 0x201C, 0x201D};
  static constexpr uint32_t kOperators[] = {'*', '/', 0xB7, 0xD7, 0xF7, 0x2215, 0x2219, 0x22C5};
  static constexpr uint32_t kDiameters[] = {0xD8, 0xF8, 0x2205, 0x2300};  // Ø, ø, ∅, ⌀
  static constexpr uint32_t kOpening[] = {'(', '[', '{', 0x3010, 0x3014};
  static constexpr uint32_t kClosing[] = {')', ']', '}', 0x3011, 0x3015};
  if (is_one_of(cp, kSuperscripts)) return Char::superscript;
  if (is_one_of(cp, kSigns)) return Char::sign;
  if (is_one_of(cp, kQuotes)) return Char::quote;
  if (is_one_of(cp, kOperators)) return Char::op;
  if (cp == '^') return Char::power;
  if (is_one_of(cp, kDiameters)) return Char::diameter;
  if (is_one_of(cp, kOpening)) return Char::open;
  if (is_one_of(cp, kClosing)) return Char::close;
  // White space, punctuation and symbols of every block; letters of every other alphabet.
  if (cp < 0xC0 || is_white_space(cp) || (cp >= 0x2000 && cp <= 0x2BFF) ||
      (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF ||
      (cp >= 0xFF00 && cp <= 0xFF65))
    return Char::other;
  return Char::letter;
}

// Whether a letter is of the Latin script: ASCII, with accents ("métrique"), the micro sign.
bool is_latin(uint32_t cp) {
  return cp < 0x250 || (cp >= 0x1E00 && cp <= 0x1EFF);
}

// Reads a title's characters one at a time.
class Characters {
 public:
  explicit Characters(std::string_view text) : text_(text) {}
  struct Point {
    uint32_t cp = 0;
    Char kind = Char::other;
    size_t next = 0;
  };
  // The character at byte `at` (kind `other` past the end) and where the next one starts.
  Point at(size_t at) const {
    if (at >= text_.size()) return {0, Char::other, at};
    size_t next = at;
    bool valid = true;
    const uint32_t cp = folded(velm::decode_utf8(text_, next, valid));
    return {cp, valid ? char_of(cp) : Char::other, next};
  }
  // The last character before byte `at` (kind `other` at the start).
  Point before(size_t at) const {
    if (at == 0) return {0, Char::other, 0};
    // A character is at most four bytes: more bytes that continue one are no character.
    size_t from = at - 1;
    while (from > 0 && at - from < 4 && (static_cast<unsigned char>(text_[from]) & 0xC0) == 0x80)
      --from;
    const Point p = this->at(from);
    return p.next == at ? p : Point{0, Char::other, at};
  }

 private:
  std::string_view text_;
};

// The end of a number starting at `at`: digits with a decimal point, an exponent ("1e3") and the
// plural of a number ("1000s", "100's").
size_t number_end(const Characters& chars, size_t at) {
  const auto is = [&](size_t i, uint32_t c) { return chars.at(i).cp == c; };
  const auto digit = [&](size_t i) { return chars.at(i).kind == Char::digit; };
  const auto next = [&](size_t i) { return chars.at(i).next; };
  while (digit(at) || (is(at, '.') && digit(next(at)))) at = next(at);
  if (is(at, 'e') || is(at, 'E')) {
    size_t k = next(at);
    if (is(k, '+') || is(k, '-')) k = next(k);
    if (digit(k))
      for (at = k; digit(at);) at = next(at);
  }
  if (is(at, 's') && chars.at(next(at)).kind != Char::letter) return next(at);
  if (is(at, '\'') && is(next(at), 's') && chars.at(next(next(at))).kind != Char::letter)
    return next(next(at));
  return at;
}

// Splits a word that runs a unit, or another word, on after a column's name ("wllkn",
// "pindiamm", "limitkn", "x" of "2xWLL" too) into its parts: a name, then words the reader knows
// and units. Of the ways to split it, the one of fewest parts, then of the longest last part:
// "dia" and "mm" of "diamm", not "diam" and "m". The places where it is cut, none where it does
// not split so.
std::vector<size_t> run_on_cuts(std::string_view word) {
  // No part is longer than the longest word of the tables, in its plural.
  static const size_t kLongest = [] {
    size_t out = 0;
    for (const std::string_view w : kKnownWords) out = std::max(out, w.size() + 2);
    for (const UnitWord& u : kUnitWords) out = std::max(out, u.phrase.size() + 2);
    return out;
  }();
  const size_t n = word.size();
  struct Way {
    size_t parts = 0;  // 0: no way
    size_t from = 0;
  };
  std::vector<Way> best(n + 1);
  for (size_t k = 1; k < n && k <= kLongest; ++k) {
    const std::string_view head = word.substr(0, k);
    if ((k >= 3 && in_list<kNameWords>(head)) || head == "x") best[k] = {1, 0};
  }
  for (size_t k = 2; k <= n; ++k)
    for (size_t j = k > kLongest ? k - kLongest : 1; j < k; ++j) {
      const std::string_view part = word.substr(j, k - j);
      if (!best[j].parts || !(unit_of_one_word(part) || (part.size() >= 2 && is_known(part))))
        continue;
      const Way way{best[j].parts + 1, j};
      if (!best[k].parts || way.parts < best[k].parts ||
          (way.parts == best[k].parts && j < best[k].from))
        best[k] = way;
    }
  std::vector<size_t> cuts;
  if (best[n].parts < 2) return cuts;
  for (size_t k = n; best[k].parts > 1; k = best[k].from) cuts.insert(cuts.begin(), best[k].from);
  return cuts;
}

// Whether a piece counts where the first and the last word of a title are told: signs and
// operators do not ("Pin dia in *").
bool is_word_or_number(const Token& t) {
  return t.kind == Kind::word || t.kind == Kind::number;
}

// Where a unit stands in a title: its first and last word, and a word alone in its brackets.
class UnitPlaces {
 public:
  explicit UnitPlaces(const std::vector<Token>& tokens) {
    for (size_t k = 0; k < tokens.size(); ++k) {
      if (!is_word_or_number(tokens[k])) continue;
      if (!first_) first_ = k;
      last_ = k;
      if (const std::optional<size_t> b = tokens[k].bracket) {
        if (*b >= in_bracket_.size()) in_bracket_.resize(*b + 1);
        ++in_bracket_[*b];
      }
    }
  }
  // Whether the "in" at token i is the inch: it stands where a unit stands, the first or last
  // word of the title, run on after a name, or alone in brackets ("IN pin_diameter", "width in",
  // "pin_diameterin", "Pin dia (in)"); before another word it is a word ("weight in air [kg]").
  bool is_inch(const std::vector<Token>& tokens, size_t i) const {
    const Token& t = tokens[i];
    return t.run_on || i == first_ || i == last_ || (t.bracket && in_bracket_[*t.bracket] == 1);
  }

 private:
  std::optional<size_t> first_;
  std::optional<size_t> last_;
  std::vector<size_t> in_bracket_;
};

// Finds the units a title gives, in the order written: at each word the longest phrase of the unit
// table that starts there, its words within one pair of brackets or outside all; a modifier beside
// it ("US t") or a power after it ("m²") makes it another.
void find_units(Title& title) {
  std::vector<Token>& tokens = title.tokens;
  const UnitPlaces places(tokens);
  for (size_t i = 0; i < tokens.size();) {
    size_t length = 0;
    const UnitWord* best = nullptr;
    static const std::vector<size_t> kNone;
    const std::vector<size_t>* units =
        tokens[i].kind == Kind::word ? units_by_first_word().find(tokens[i].text) : nullptr;
    for (const size_t u : units ? *units : kNone) {
      const std::vector<std::string_view>& phrase = unit_phrases()[u];
      if (phrase.size() <= length || i + phrase.size() > tokens.size()) continue;
      bool match = true;
      for (size_t k = 1; k < phrase.size() && match; ++k)
        match = tokens[i + k].kind == Kind::word && tokens[i + k].bracket == tokens[i].bracket &&
                is_word(tokens[i + k].text, phrase[k]);
      if (match && (phrase.size() > 1 || phrase[0] != "in" || places.is_inch(tokens, i))) {
        best = &kUnitWords[u];
        length = phrase.size();
      }
    }
    if (!best) {
      ++i;
      continue;
    }
    TitleUnit unit{best, i, i + length};
    const auto modifies = [&](size_t k) {
      return k < tokens.size() && tokens[k].kind == Kind::word && tokens[k].unit < 0 &&
             in_list<kUnitModifiers>(tokens[k].text);
    };
    if (unit.first > 0 && modifies(unit.first - 1)) unit = {best, unit.first - 1, unit.last, true};
    if (modifies(unit.last)) unit = {best, unit.first, unit.last + 1, true};
    if (unit.last < tokens.size() && tokens[unit.last].kind == Kind::superscript &&
        tokens[unit.last].joined)
      unit = {best, unit.first, unit.last + 1, true};
    for (size_t k = unit.first; k < unit.last; ++k)
      tokens[k].unit = static_cast<int>(title.units.size());
    title.units.push_back(unit);
    i = unit.last;
  }
}

// What reading a title's characters gives: its pieces, how many each pair of brackets holds and
// whether it opens right after a letter ("Weight(s)"), and the quotes that may be signs.
struct Pieces {
  std::vector<Token> tokens;
  std::vector<size_t> in_bracket;
  std::vector<bool> after_letter;
  struct Quote {
    size_t token;
    bool is_double;
    bool opens;   // before a letter, after no letter nor digit
    bool closes;  // after a letter, the diameter sign or a point, before no letter nor digit
  };
  std::vector<Quote> quotes;
};

// Whether the last piece, a number right before a closing parenthesis that opens nowhere, marks
// a footnote ("WLL [t] 2)"), as tables number them: a whole number, not a power of ten (10, 100,
// 1000: the factors values are scaled by), and not joined to the title by a factor's word or sign
// ("x 2)"). A number in a pair of brackets ("(2)") may be either, and stays a number.
bool is_footnote_number(const std::vector<Token>& tokens, size_t close) {
  if (tokens.empty() || tokens.back().kind != Kind::number || tokens.back().end != close)
    return false;
  const std::string& n = tokens.back().text;
  if (n[0] == '0' || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  if (n.size() > 1 && n[0] == '1' && n.find_first_not_of('0', 1) == std::string::npos) return false;
  if (tokens.size() < 2) return true;
  const Token& before = tokens[tokens.size() - 2];
  return before.kind != Kind::op && before.kind != Kind::power &&
         !(before.kind == Kind::word &&
           (in_list<kFactorWords>(before.text) || before.text == "per"));
}

// Letters of one script make a word, in lower case, full-width letters as the ASCII ones
// ("ＷＬＬ"; "Массаkg" is two words); digits a number; white space and punctuation separate
// pieces. An apostrophe between letters ("Shackle's") and the "s" after it are no pieces.
Pieces pieces_of(std::string_view text) {
  Pieces out;
  const Characters chars(text);
  std::optional<size_t> bracket;
  size_t depth = 0;
  bool gap = true;
  bool after_apostrophe = false;
  for (size_t i = 0; i < text.size();) {
    const Characters::Point p = chars.at(i);
    const Characters::Point last = chars.before(i);
    Token token;
    token.begin = i;
    token.bracket = bracket;
    token.joined = !gap && !out.tokens.empty();
    size_t end = p.next;
    switch (p.kind) {
      case Char::letter:
        for (Characters::Point c = p;; c = chars.at(end)) {
          velm::append_utf8(
              token.text,
              c.cp < 0x80 ? static_cast<uint32_t>(std::tolower(static_cast<int>(c.cp))) : c.cp);
          end = c.next;
          const Characters::Point n = chars.at(end);
          if (n.kind != Char::letter || is_latin(n.cp) != is_latin(p.cp)) break;
        }
        break;
      case Char::digit:
        end = number_end(chars, i);
        token.kind = Kind::number;
        break;
      case Char::superscript:
        while (chars.at(end).kind == Char::superscript) end = chars.at(end).next;
        token.kind = Kind::superscript;
        break;
      case Char::diameter:
        token.text = "\xc3\xb8";
        break;
      case Char::sign:
        token.kind = Kind::sign;
        break;
      case Char::quote: {
        const Char next = chars.at(end).kind;
        if ((p.cp == '\'' || p.cp == 0x2019) && last.kind == Char::letter && next == Char::letter) {
          after_apostrophe = true;
          i = end;
          continue;
        }
        token.kind = Kind::sign;
        const bool word_before = last.kind == Char::letter || last.kind == Char::digit;
        const bool word_after = next == Char::letter || next == Char::digit;
        out.quotes.push_back(
            {out.tokens.size(), p.cp == '"' || p.cp == 0x201C || p.cp == 0x201D,
             !word_before && next == Char::letter,
             (last.kind == Char::letter || last.kind == Char::diameter || last.cp == '.') &&
                 !word_after});
        break;
      }
      case Char::op:
        token.kind = Kind::op;
        if (p.cp == '*' && chars.at(end).cp == '*') {
          end = chars.at(end).next;
          token.kind = Kind::power;
        }
        break;
      case Char::power:
        token.kind = Kind::power;
        break;
      case Char::open:
        if (depth++ == 0) {
          bracket = out.in_bracket.size();
          out.in_bracket.push_back(0);
          out.after_letter.push_back(last.kind == Char::letter);
        }
        [[fallthrough]];
      case Char::close:
        if (p.kind == Char::close && depth > 0 && --depth == 0)
          bracket.reset();
        else if (p.kind == Char::close && depth == 0 && p.cp == ')' &&
                 is_footnote_number(out.tokens, i))
          out.tokens.pop_back();
        [[fallthrough]];
      case Char::other:
        gap = true;
        i = end;
        continue;
    }
    token.end = end;
    if (token.text.empty()) token.text = std::string(text.substr(i, end - i));
    const bool possessive = after_apostrophe && token.text == "s";
    after_apostrophe = false;
    i = end;
    gap = false;
    if (possessive) continue;
    if (token.bracket) ++out.in_bracket[*token.bracket];
    out.tokens.push_back(std::move(token));
  }
  return out;
}

// The pieces but quotes in pairs around words ("'derated'"), which are no signs, and the "s" of a
// plural's "(s)"; initials with points are one word ("W.L.L.", "U.S.").
std::vector<Token> words_and_signs(std::string_view text, Pieces pieces) {
  std::vector<Token>& tokens = pieces.tokens;
  std::vector<bool> drop(tokens.size(), false);
  std::optional<size_t> open[2];
  for (const Pieces::Quote& q : pieces.quotes) {
    std::optional<size_t>& pending = open[q.is_double];
    if (q.opens) pending = q.token;
    if (q.closes && pending) {
      drop[*pending] = drop[q.token] = true;
      pending.reset();
    }
  }
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (t.bracket && pieces.after_letter[*t.bracket] && pieces.in_bracket[*t.bracket] == 1 &&
        (t.text == "s" || t.text == "es"))
      drop[k] = true;
  }
  const auto initial = [&](const Token& t) {
    return t.kind == Kind::word && t.text.size() == 1 && t.text[0] >= 'a' && t.text[0] <= 'z';
  };
  std::vector<Token> out;
  out.reserve(tokens.size());
  bool after_initials = false;  // the last word is initials
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (drop[k]) continue;
    Token& t = tokens[k];
    if (after_initials && initial(t) &&
        text.substr(out.back().end, t.begin - out.back().end) == ".") {
      out.back().text += t.text;
      out.back().end = t.end;
      continue;
    }
    after_initials = initial(t);
    out.push_back(std::move(t));
  }
  return out;
}

// The words with a unit or another word run on after a name split ("WLLkN", "PinDiaMM"), number
// words as numbers; x, "per" and the words of a factor beside a number as operators.
std::vector<Token> with_run_ons_split(std::vector<Token> tokens) {
  std::vector<Token> out;
  out.reserve(tokens.size());
  for (Token& t : tokens) {
    const std::string& w = t.text;
    if (t.kind == Kind::word && !is_known(w) && !unit_of_one_word(w) && !other_quantity(w) &&
        !in_list<kNumberWords>(w) && !in_list<kFactorWords>(w) && !in_list<kUnitModifiers>(w)) {
      // Where the word is written as read (not full-width), each part is written where it stands.
      const bool as_read = t.end - t.begin == w.size();
      size_t from = 0;
      for (const size_t cut : run_on_cuts(w)) {
        Token part = t;
        part.text = w.substr(from, cut - from);
        if (as_read) {
          part.begin = t.begin + from;
          part.end = t.begin + cut;
        }
        part.run_on = from > 0;
        part.joined = from > 0 || t.joined;
        out.push_back(std::move(part));
        from = cut;
      }
      if (from > 0) {
        t.text = w.substr(from);
        if (as_read) t.begin += from;
        t.run_on = t.joined = true;
      }
    }
    if (t.kind == Kind::word && in_list<kNumberWords>(t.text)) t.kind = Kind::number;
    out.push_back(std::move(t));
  }
  const auto is_number = [&](size_t k) { return k < out.size() && out[k].kind == Kind::number; };
  for (size_t k = 0; k < out.size(); ++k) {
    Token& t = out[k];
    if (t.kind == Kind::word &&
        ((in_list<kFactorWords>(t.text) && (is_number(k - 1) || is_number(k + 1))) ||
         (t.text == "per" && is_number(k + 1))))
      t.kind = Kind::op;
    // Superscript digits: a power after a number, the power of a unit after a unit's word ("m²"),
    // a footnote mark elsewhere ("WLL¹"), which is no piece.
    if (t.kind == Kind::superscript && t.joined && is_number(k - 1)) t.kind = Kind::power;
  }
  std::vector<bool> footnote(out.size(), false);
  for (size_t k = 0; k < out.size(); ++k)
    footnote[k] = out[k].kind == Kind::superscript &&
                  (!out[k].joined || k == 0 || !unit_of_one_word(out[k - 1].text));
  std::vector<Token> read;
  read.reserve(out.size());
  for (size_t k = 0; k < out.size(); ++k)
    if (!footnote[k]) read.push_back(std::move(out[k]));
  return read;
}

Title title_of(std::string_view text) {
  Title out{text, with_run_ons_split(words_and_signs(text, pieces_of(text))), {}};
  find_units(out);
  return out;
}

// The text of tokens [first, last) as the title writes it.
std::string written(const Title& title, size_t first, size_t last) {
  const size_t from = title.tokens[first].begin;
  return std::string(title.text.substr(from, title.tokens[last - 1].end - from));
}

std::vector<std::string> words_of(const Title& title) {
  std::vector<std::string> out;
  for (const Token& t : title.tokens)
    if (t.kind == Kind::word) out.push_back(t.text);
  return out;
}

bool names_column(const std::vector<std::string>& words, const CatalogueColumn& column) {
  const auto stands = [&](std::string_view needed) {
    return std::find(words.begin(), words.end(), needed) != words.end();
  };
  for (const std::string_view alternative : alternatives(column.names)) {
    const std::vector<std::string_view> needed = alternatives(alternative, ' ');
    if (std::all_of(needed.begin(), needed.end(), stands)) return true;
  }
  return false;
}

// The first column other than `index` that the words name, or none.
std::optional<size_t> other_column_named(const std::vector<std::string>& words, size_t index) {
  for (size_t c = 0; c < kColumnCount; ++c)
    if (c != index && names_column(words, kColumns[c])) return c;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The rule, part by part.

std::string names_other_text(size_t index, const std::string& what) {
  return "names " + what + "; column " + std::to_string(index + 1) + " of a catalogue holds the " +
         column_text(kColumns[index]) + " (the columns stand by position: " + header_text() + ")";
}

// What a column holds, in the reader's words, not the code's: "WLL", "pin diameter".
std::string quantity_of(const CatalogueColumn& column) {
  std::string out = column.key;
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// "is in 'kN' (a force); the catalogue's WLL is in t": a title, or a cell of a row of units, in
// another unit, said in the title's words.
std::string in_other_unit(const CatalogueColumn& column, std::string_view written,
                          const std::string& note) {
  return "is in " + velm::repr_str(written) + note + "; the catalogue's " + quantity_of(column) +
         " is in " + column.unit;
}

// (a) A unit other than the column's: a unit of the table, one a word or a power beside it makes
// another, or a sign that stands for one (# for pounds, " for inches). Why it is refused, or
// none.
std::optional<std::string> other_unit(const Title& title, const CatalogueColumn& column) {
  const Measure measure = std::string_view(column.unit) == "mm" ? Measure::length : Measure::mass;
  const auto in = [&](const std::string& what, const std::string& note) {
    return in_other_unit(column, what, note);
  };
  for (const TitleUnit& u : title.units) {
    if (u.made_other)
      return in(written(title, u.first, u.last), ", not a unit the catalogue knows");
    if (u.unit->unit != column.unit)
      return in(written(title, u.first, u.last),
                u.unit->measure == measure
                    ? ""
                    : " (" + std::string(measure_name(u.unit->measure)) + ")");
  }
  const std::vector<Token>& tokens = title.tokens;
  for (size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].kind == Kind::sign) {
      // With the letters it is written on after: "k#".
      const bool prefixed =
          tokens[i].joined && i > 0 &&
          (tokens[i - 1].kind == Kind::word || tokens[i - 1].kind == Kind::number) &&
          !std::isdigit(static_cast<unsigned char>(title.text[tokens[i - 1].begin]));
      return in(written(title, prefixed ? i - 1 : i, i + 1), ", not a unit the catalogue knows");
    }
  return std::nullopt;
}

// A number and what stands on one side of it: an operator that joins it (x, *, /, per), a power,
// and the piece beyond.
struct Side {
  std::optional<size_t> piece;
  bool joined = false;  // by an operator
  bool power = false;
  size_t edge;  // the end of what the side adds to the number as written
};
Side side_of(const std::vector<Token>& tokens, size_t i, int step) {
  Side out;
  out.edge = i;
  size_t k = i + static_cast<size_t>(step);
  if (k < tokens.size() && (tokens[k].kind == Kind::op || tokens[k].kind == Kind::power)) {
    out.joined = true;
    out.power = tokens[k].kind == Kind::power;
    out.edge = k;
    k += static_cast<size_t>(step);
  }
  if (k < tokens.size()) {
    out.piece = k;
    if (out.joined && tokens[k].kind == Kind::number) out.edge = k;
  }
  return out;
}

// Whether a number is written "1" ("1.000" may be a thousand).
bool is_one(const Token& t) {
  return t.text == "1";
}

// (b) A factor: a number joined by x, ×, *, /, "per" or a power to the column's name, its unit,
// another number or nothing, or one that stands beside them alone, joined by nothing but blanks
// and punctuation; a lone 1 changes no value. A number belongs to a word beside it that is neither
// a name nor a unit, nor a word that joins others ("Grade 80", "1 leg", "EN 13889-2"), and, joined
// by an operator, to another column's name ("MBL (= 6 x WLL)"). The factor as written, or none.
std::optional<std::string> factor_in(const Title& title, size_t index) {
  const std::vector<Token>& tokens = title.tokens;
  const auto plain_word = [&](std::optional<size_t> k) {
    return k && tokens[*k].kind == Kind::word && tokens[*k].unit < 0;
  };
  // A word a number belongs to: a word of its own, not the name of a column nor one that joins.
  const auto owns = [&](const Side& side, size_t i) {
    if (side.joined || !plain_word(side.piece)) return false;
    const std::string& w = tokens[*side.piece].text;
    return tokens[*side.piece].bracket == tokens[i].bracket && !in_list<kNameWords>(w) &&
           !in_list<kJoiningWords>(w) && !other_column_named({w}, kColumnCount);
  };
  // Another column's name, across an operator: the words from there on name it, not this one.
  const auto relates = [&](const Side& side, int step) {
    if (!side.joined || !plain_word(side.piece)) return false;
    std::vector<std::string> words;
    for (size_t k = *side.piece;
         k < tokens.size() && plain_word(k) && tokens[k].bracket == tokens[*side.piece].bracket;
         k += static_cast<size_t>(step))
      words.push_back(tokens[k].text);
    return !names_column(words, kColumns[index]) && other_column_named(words, index);
  };
  std::vector<bool> belongs(tokens.size(), false);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::number) continue;
    const Side left = side_of(tokens, i, -1);
    const Side right = side_of(tokens, i, 1);
    const bool after_belonging = left.piece && belongs[*left.piece];
    belongs[i] = !left.power && !right.power &&
                 (left.joined || right.joined
                      ? relates(left, -1) || relates(right, 1) || (left.joined && after_belonging)
                      : owns(left, i) || owns(right, i) || after_belonging);
    // A factor of 1 changes no value: "WLL [t] (1)", where it marks a footnote, reads.
    const auto number = [&](const Side& side) {
      return side.joined && side.piece && tokens[*side.piece].kind == Kind::number;
    };
    if (!belongs[i] &&
        (!is_one(tokens[i]) || left.power || right.power || number(left) || number(right)))
      return written(title, left.edge, right.edge + 1);
  }
  return std::nullopt;
}

// (c) A word that names a quantity no column holds, or none.
const char* other_quantity_in(const Title& title) {
  for (const Token& t : title.tokens)
    if (t.kind == Kind::word)
      if (const char* quantity = other_quantity(t.text)) return quantity;
  return nullptr;
}

bool states_unit(const Title& title, const CatalogueColumn& column) {
  return std::any_of(title.units.begin(), title.units.end(),
                     [&](const TitleUnit& u) { return u.unit->unit == column.unit; });
}

// The words the reader does not know, as written, each once: not a word of its table, not a unit,
// not a letter naming a dimension ("Pin diameter A", in a column of lengths).
std::vector<std::string> unknown_words(const Title& title, const CatalogueColumn& column) {
  const bool lengths = std::string_view(column.unit) == "mm";
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  for (size_t i = 0; i < title.tokens.size(); ++i) {
    const Token& t = title.tokens[i];
    if (t.kind != Kind::word || t.unit >= 0 || is_known(t.text)) continue;
    if (lengths && t.text.size() == 1 && t.text[0] >= 'a' && t.text[0] <= 'z') continue;
    if (seen.insert(t.text).second) out.push_back(written(title, i, i + 1));
  }
  return out;
}

std::string quoted_list(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : ", ") + velm::repr_str(w);
  return out;
}

}  // namespace

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200D) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x2060 || cp == 0x3000 || cp == 0xFEFF;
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

const CatalogueColumn& catalogue_column(size_t index) {
  return kColumns[index];
}

std::string column_text(const CatalogueColumn& column) {
  return std::string(column.key) + (column.unit ? " [" + std::string(column.unit) + "]" : "");
}

std::string header_text() {
  std::string out;
  for (const CatalogueColumn& c : kColumns) out += (out.empty() ? "" : ", ") + column_text(c);
  return out;
}

bool names_any_column(std::string_view text) {
  return other_column_named(words_of(title_of(text)), kColumnCount).has_value();
}

bool holds_only_units(std::string_view cell) {
  const Title title = title_of(cell);
  return !title.tokens.empty() && std::all_of(title.tokens.begin(), title.tokens.end(),
                                              [](const Token& t) { return t.unit >= 0; });
}

TitleReading read_title(size_t index, std::string_view text) {
  const CatalogueColumn& column = kColumns[index];
  const Title title = title_of(text);
  const std::vector<std::string> words = words_of(title);
  TitleReading out;
  const auto refuse = [&](std::string why) {
    out.refused = std::move(why);
    return out;
  };
  // A title names its own column, or none: the columns stand by position.
  out.names_column = names_column(words, column);
  if (!out.names_column)
    if (const std::optional<size_t> other = other_column_named(words, index))
      return refuse(names_other_text(index, "the " + std::string(kColumns[*other].key)));
  if (!column.unit) return out;
  // (a) A unit other than the column's, anywhere in the title.
  if (std::optional<std::string> unit = other_unit(title, column)) return refuse(*std::move(unit));
  // (b) A factor of the values.
  if (const std::optional<std::string> factor = factor_in(title, index))
    return refuse("holds a factor, " + velm::repr_str(*factor) + ": the catalogue reads its " +
                  quantity_of(column) + " as written, in " + column.unit +
                  "; write the values in " + column.unit + " and the title without it");
  // (c) A quantity no column holds.
  if (const char* quantity = other_quantity_in(title))
    return refuse(names_other_text(index, quantity));
  // The other words qualify the column's unit where the title states it, and those the reader
  // does not know are warned of; (d) where it states none, it holds only words the reader knows.
  std::vector<std::string> unknown = unknown_words(title, column);
  if (states_unit(title, column)) {
    if (out.names_column) out.unknown = std::move(unknown);
    return out;
  }
  if (!unknown.empty())
    return refuse("holds " + quoted_list(unknown) +
                  (unknown.size() == 1 ? ", a word the catalogue does not know,"
                                       : ", words the catalogue does not know,") +
                  " and no unit: write its unit, as in '" + quantity_of(column) + " (" +
                  column.unit + ")'");
  return out;
}

std::optional<std::string> read_unit_cell(size_t index, std::string_view cell) {
  const CatalogueColumn& column = kColumns[index];
  if (!column.unit) return std::nullopt;
  const Title title = title_of(cell);
  if (std::optional<std::string> unit = other_unit(title, column)) return unit;
  const bool stated = states_unit(title, column);
  for (const Token& t : title.tokens) {
    if (t.unit >= 0 || t.kind == Kind::op) continue;
    if (t.kind == Kind::word && (stated ? in_list<kUnitCompanions>(t.text) : is_known(t.text)))
      continue;
    return in_other_unit(column, strip_white_space(cell), ", not a unit the catalogue knows");
  }
  return std::nullopt;
}

}  // namespace velm_rigging::internal
