// The titles of a shackle catalogue's columns: the words that name each column, the units each
// column takes, and what a title gives where a unit stands.
#include "velm_rigging/nodes/internal/shackle_catalogue_titles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>

#include "velm/core/text.h"
#include "velm/core/utf8.h"
#include "velm_rigging/nodes/internal/shackle_catalogue_layout.h"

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

// The words a title of a column with a unit may hold beside its name and its unit: the words of
// the columns' names, and the words written around them ("Safe Working Load", "Pin Dia",
// "per piece", "= 6 x WLL"). A word that is none of these, nor a unit, names nothing known: in
// brackets, where a unit stands, it is refused; elsewhere it is warned of.
constexpr std::string_view kKnownWords[] = {
    // the columns' names
    "kind", "type", "code", "description", "desc", "wll", "swl", "working", "load", "mbl", "mbs",
    "breaking", "weight", "mass", "masse", "pin", "bow", "length", "width", "visual", "mesh",
    "scale", "diameter", "diametre", "inside",
    // written around them
    "safe", "limit", "minimum", "min", "maximum", "max", "nominal", "nom", "dia", "diam", "inner",
    "internal", "outer", "outside", "jaw", "opening", "between", "centre", "center", "proof",
    "test", "rated", "rating", "derated", "reduced", "certified", "strength", "force", "capacity",
    "value", "per", "piece", "pc", "pcs", "each", "ea", "unit", "one", "single", "approx",
    "approximately", "ca", "circa", "about", "abt", "in", "of", "the", "a", "an", "at", "for", "to",
    "and", "or", "with", "incl", "including", "x", "net", "gross", "total", "metric", "actual",
    "new", "old", "current", "revised", "rev", "design", "static", "shackle", "bolt", "nut",
    "safety", "eye", "leg", "see", "note", "notes", "remark", "remarks", "standard", "en", "iso",
    "din", "api", "asme", "astm", "dnv", "bs",
    // diameter signs
    "\xc3\x98", "\xc3\xb8", "\xe2\x8c\x80"};

// No word of kKnownWords is longer, with its plural ending.
constexpr size_t kLongestKnownWord = 16;

// The words that may stand beside a column's unit where a unit stands: "(in t)", "[kg/pc]",
// "(metric tonnes)". Another word there makes it another unit, or one not known ("US t", "t x
// 1000").
constexpr std::string_view kUnitCompanions[] = {
    "in",     "per", "piece",         "pc",      "pcs", "each",  "ea", "unit", "one",
    "approx", "ca",  "approximately", "nominal", "nom", "metric"};

// Words that make a unit beside them another one ("short t", "t US"): refused there.
constexpr std::string_view kUnitModifiers[] = {"short",    "long", "us",   "usa",         "uk",
                                               "imperial", "sh",   "troy", "avoirdupois", "avdp"};

// The names a unit may be run on after, as in "WLLkN", "pin_diametercm": the words of the names
// of the columns that have a unit.
constexpr std::string_view kRunOnNames[] = {"wll",    "swl",   "mbl",      "mbs",
                                            "weight", "mass",  "pin",      "bow",
                                            "length", "width", "diameter", "diametre"};

constexpr CatalogueColumn kColumns[kColumnCount] = {
    {"kind", nullptr, "kind|type|code"},  {"description", nullptr, "description|desc"},
    {"WLL", "t", "wll|swl|working load"}, {"MBL", "t", "mbl|mbs|breaking"},
    {"weight", "kg", "weight|mass"},      {"pin_diameter", "mm", "pin"},
    {"bow_diameter", "mm", "bow"},        {"inside_length", "mm", "length"},
    {"inside_width", "mm", "width"},      {"visual", nullptr, "visual|mesh"},
    {"scale", nullptr, "scale"}};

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

// Whether a title's word is the word of a table, or, for a word of two letters or more, its
// plural.
bool is_word(std::string_view word, std::string_view singular) {
  if (word == singular) return true;
  if (singular.size() < 2 || !word.starts_with(singular)) return false;
  const std::string_view ending = word.substr(singular.size());
  return ending == "s" || ending == "es";
}

template <size_t N>
bool in_list(std::string_view word, const std::string_view (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](std::string_view w) { return is_word(word, w); });
}

bool is_known(std::string_view word) {
  return in_list(word, kKnownWords);
}

// A unit of one word ("kg", "tonnes"), or null.
const UnitWord* unit_of_one_word(std::string_view word) {
  for (const UnitWord& unit : kUnitWords)
    if (unit.phrase.find(' ') == std::string_view::npos && is_word(word, unit.phrase)) return &unit;
  return nullptr;
}

// What a piece of a title is.
enum class TokenKind {
  letters,        // ASCII letters, in lower case
  digits,         // a number, "12" or "12.5"
  other_letters,  // letters of other alphabets, or the diameter sign
  sign,           // a sign that may stand for a unit: #, ", ', %, ...
};

struct Token {
  std::string text;
  size_t begin = 0;  // in the title [bytes]
  size_t end = 0;
  TokenKind kind = TokenKind::letters;
  std::optional<size_t> bracket;  // the pair of brackets it stands in
  bool run_on = false;            // run on after a column's name: "kn" of "WLLkN"
  bool possessive = false;        // the "s" after an apostrophe
};

// A title in its pieces, and where its brackets stand.
struct Title {
  std::string_view text;
  std::vector<Token> tokens;
  std::vector<std::pair<size_t, size_t>> brackets;  // what each pair holds [begin, end)
};

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The outermost pairs of brackets of any kind; one left open holds the rest of the title.
std::vector<std::pair<size_t, size_t>> brackets_in(std::string_view title) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t depth = 0;
  size_t open = 0;
  for (size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (c == '(' || c == '[' || c == '{') {
      if (depth++ == 0) open = i + 1;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0 && --depth == 0) {
      out.emplace_back(open, i);
    }
  }
  if (depth > 0) out.emplace_back(open, title.size());
  return out;
}

// How the code point at a place of a title reads: a letter of another alphabet, a sign that may
// stand for a unit, or nothing (white space, punctuation, symbols).
enum class OtherChar { letter, sign, apostrophe_or_sign, nothing };
OtherChar other_char(uint32_t cp) {
  if (cp == 0x2032 || cp == 0x2033 || cp == 0x201C || cp == 0x201D) return OtherChar::sign;
  if (cp == 0x2019) return OtherChar::apostrophe_or_sign;
  if (cp == 0xB5 || cp == 0xD8 || cp == 0xF8 || cp == 0x2300) return OtherChar::letter;
  if (is_white_space(cp) || cp < 0xC0 || cp == 0xD7 || cp == 0xF7 || (cp >= 0x2000 && cp <= 0x2BFF))
    return OtherChar::nothing;
  return OtherChar::letter;
}

// Splits a word that runs a unit, or another word of a title, on after a column's name ("wllkn",
// "pindiamm", "diametercm") into its parts; one that names nothing known after the name is kept
// as a part marked run on, which stands where a unit stands. A word known as it is, or a name in
// its plural, stays whole.
void add_letters(Token word, std::vector<Token>& out) {
  const std::string& w = word.text;
  if (is_known(w) || unit_of_one_word(w)) {
    out.push_back(std::move(word));
    return;
  }
  std::string_view name;
  for (const std::string_view n : kRunOnNames)
    if (w.size() > n.size() && w.starts_with(n) && n.size() > name.size()) name = n;
  const std::string_view rest = std::string_view(w).substr(name.size());
  if (name.empty() || rest == "s" || rest == "es") {
    out.push_back(std::move(word));
    return;
  }
  const auto part = [&](size_t from, size_t to, bool run_on) {
    Token t = word;
    t.text = w.substr(from, to - from);
    t.begin = word.begin + from;
    t.end = word.begin + to;
    t.run_on = run_on;
    return t;
  };
  out.push_back(part(0, name.size(), false));
  if (unit_of_one_word(rest) || is_known(rest)) {
    out.push_back(part(name.size(), w.size(), true));
    return;
  }
  // A word of the title, then a unit: "dia" and "mm" of "pindiamm".
  for (size_t k = 1; k < rest.size() && k <= kLongestKnownWord; ++k)
    if (is_known(rest.substr(0, k)) && unit_of_one_word(rest.substr(k))) {
      out.push_back(part(name.size(), name.size() + k, false));
      out.push_back(part(name.size() + k, w.size(), true));
      return;
    }
  out.push_back(part(name.size(), w.size(), true));
}

Title title_of(std::string_view text) {
  Title out{text, {}, brackets_in(text)};
  // The pairs stand in the order of the title, as the pieces do: one pass over both.
  size_t next_bracket = 0;
  const auto bracket_at = [&](size_t at) -> std::optional<size_t> {
    while (next_bracket < out.brackets.size() && out.brackets[next_bracket].second <= at)
      ++next_bracket;
    if (next_bracket < out.brackets.size() && at >= out.brackets[next_bracket].first)
      return next_bracket;
    return std::nullopt;
  };
  const auto letter_at = [&](size_t at) { return at < text.size() && is_ascii_letter(text[at]); };
  bool after_apostrophe = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const size_t from = i;
    Token token;
    token.begin = from;
    token.bracket = bracket_at(from);
    if (is_ascii_letter(c)) {
      while (i < text.size() && is_ascii_letter(text[i]))
        token.text += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
      token.end = i;
      token.possessive = after_apostrophe && token.text == "s";
      after_apostrophe = false;
      add_letters(std::move(token), out.tokens);
      continue;
    }
    after_apostrophe = false;
    if (is_ascii_digit(c)) {
      while (i < text.size() &&
             (is_ascii_digit(text[i]) ||
              (text[i] == '.' && i + 1 < text.size() && is_ascii_digit(text[i + 1]))))
        ++i;
      token.kind = TokenKind::digits;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
      if (c == '\'' && from > 0 && letter_at(from - 1) && letter_at(i)) {
        after_apostrophe = true;
        continue;
      }
      if (std::string_view("#\"'`%$~").find(c) == std::string_view::npos) continue;
      token.kind = TokenKind::sign;
    } else {
      bool valid = true;
      const OtherChar kind = other_char(velm::decode_utf8(text, i, valid));
      if (kind == OtherChar::nothing) continue;
      if (kind == OtherChar::apostrophe_or_sign && from > 0 && letter_at(from - 1) &&
          letter_at(i)) {
        after_apostrophe = true;
        continue;
      }
      token.kind = kind == OtherChar::letter ? TokenKind::other_letters : TokenKind::sign;
      // A run of letters of other alphabets is one word.
      while (kind == OtherChar::letter && i < text.size() &&
             static_cast<unsigned char>(text[i]) >= 0x80) {
        size_t next = i;
        if (other_char(velm::decode_utf8(text, next, valid)) != OtherChar::letter) break;
        i = next;
      }
    }
    token.end = i;
    token.text = std::string(text.substr(from, i - from));
    out.tokens.push_back(std::move(token));
  }
  return out;
}

// The words of a text that may name a column, in lower case.
std::vector<std::string> words_of(const Title& title) {
  std::vector<std::string> out;
  for (const Token& t : title.tokens)
    if (t.kind == TokenKind::letters) out.push_back(t.text);
  return out;
}

bool names_column(const std::vector<std::string>& words, const CatalogueColumn& column) {
  const auto stands = [&](const std::string& needed) {
    return std::find(words.begin(), words.end(), needed) != words.end();
  };
  for (const std::string_view alternative : alternatives(column.names)) {
    const std::vector<std::string> needed = words_of(title_of(alternative));
    if (std::all_of(needed.begin(), needed.end(), stands)) return true;
  }
  return false;
}

// A unit a title gives: its row of the unit table and the tokens that write it [first, last).
struct TitleUnit {
  const UnitWord* unit;
  size_t first;
  size_t last;
};

// "in" is the preposition where a word follows it with only blanks, underscores, hyphens or an
// opening bracket between ("WLL in kN", "width_in_mm", "weight in (kg)"); otherwise it is inches
// ("width in", "width (in)", "width in.", "pin_diameterin").
bool is_preposition(const Title& title, size_t i) {
  const std::vector<Token>& tokens = title.tokens;
  if (tokens[i].text != "in" || tokens[i].run_on || i + 1 >= tokens.size()) return false;
  const std::string_view between =
      title.text.substr(tokens[i].end, tokens[i + 1].begin - tokens[i].end);
  return !between.empty() && between.find_first_not_of(" _-([") == std::string_view::npos;
}

// Every unit the title gives, in the order written: at each word the longest phrase of the unit
// table that starts there, its words within one pair of brackets or outside all.
std::vector<TitleUnit> units_in(const Title& title) {
  // The words of each phrase of the table, split once.
  static const std::vector<std::vector<std::string_view>> kPhrases = [] {
    std::vector<std::vector<std::string_view>> out;
    for (const UnitWord& unit : kUnitWords) out.push_back(alternatives(unit.phrase, ' '));
    return out;
  }();
  const std::vector<Token>& tokens = title.tokens;
  std::vector<TitleUnit> out;
  for (size_t i = 0; i < tokens.size();) {
    const UnitWord* best = nullptr;
    size_t best_length = 0;
    for (size_t u = 0; u < std::size(kUnitWords) && tokens[i].kind == TokenKind::letters; ++u) {
      const UnitWord& unit = kUnitWords[u];
      const std::vector<std::string_view>& phrase = kPhrases[u];
      if (phrase.size() <= best_length || i + phrase.size() > tokens.size()) continue;
      bool match = true;
      for (size_t k = 0; k < phrase.size() && match; ++k)
        match = tokens[i + k].kind == TokenKind::letters &&
                tokens[i + k].bracket == tokens[i].bracket &&
                is_word(tokens[i + k].text, phrase[k]);
      if (match) {
        best = &unit;
        best_length = phrase.size();
      }
    }
    if (!best || (best_length == 1 && is_preposition(title, i))) {
      ++i;
      continue;
    }
    out.push_back({best, i, i + best_length});
    i += best_length;
  }
  return out;
}

// The text of tokens [first, last) as the title writes it.
std::string written(const Title& title, size_t first, size_t last) {
  const size_t from = title.tokens[first].begin;
  return std::string(title.text.substr(from, title.tokens[last - 1].end - from));
}

// Whether what stands in one place of a unit (a pair of brackets, a cell of a row of units) reads:
// the column's unit with the words that may stand beside it, or, giving no unit, words and numbers
// of the title. `tokens` are the indices of what stands there, `content` its text.
bool reads_as_unit_place(const Title& title, const std::vector<size_t>& tokens,
                         const std::vector<bool>& unit_token, std::string_view content) {
  if (tokens.empty())
    return strip_white_space(content).find_first_not_of(" *") == std::string_view::npos;
  const bool gives_unit =
      std::any_of(tokens.begin(), tokens.end(), [&](size_t i) { return unit_token[i]; });
  return std::all_of(tokens.begin(), tokens.end(), [&](size_t i) {
    const Token& t = title.tokens[i];
    if (unit_token[i]) return true;
    if (gives_unit) return t.kind == TokenKind::letters && in_list(t.text, kUnitCompanions);
    return t.kind == TokenKind::digits ||
           (t.kind != TokenKind::sign && is_known(t.text) && !t.run_on);
  });
}

}  // namespace

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200D) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x2060 || cp == 0x3000 || cp == 0xFEFF;
}

const CatalogueColumn& catalogue_column(size_t index) {
  return kColumns[index];
}

std::string column_text(const CatalogueColumn& column) {
  return std::string(column.key) + (column.unit ? " [" + std::string(column.unit) + "]" : "");
}

bool names_column(std::string_view text, size_t index) {
  return names_column(words_of(title_of(text)), kColumns[index]);
}

bool names_any_column(std::string_view text) {
  const std::vector<std::string> words = words_of(title_of(text));
  return std::any_of(std::begin(kColumns), std::end(kColumns),
                     [&](const CatalogueColumn& c) { return names_column(words, c); });
}

bool holds_only_units(std::string_view cell) {
  const Title title = title_of(cell);
  size_t unit_tokens = 0;
  for (const TitleUnit& unit : units_in(title)) unit_tokens += unit.last - unit.first;
  return !title.tokens.empty() && unit_tokens == title.tokens.size();
}

TitleReading read_title(size_t index, std::string_view text, bool units_row) {
  const CatalogueColumn& column = kColumns[index];
  TitleReading out;
  if (!column.unit) return out;
  const Title title = title_of(text);
  const std::vector<Token>& tokens = title.tokens;
  const auto not_known = [&](const std::string& what) {
    out.refused = "is in " + what + ", not a unit the catalogue knows; the catalogue's " +
                  column.key + " is in " + column.unit;
    return out;
  };

  // A unit of the table that is not the column's, wherever it stands.
  const Measure measure = std::string_view(column.unit) == "mm" ? Measure::length : Measure::mass;
  std::vector<bool> unit_token(tokens.size(), false);
  for (const TitleUnit& unit : units_in(title)) {
    // Said in the title's words and the reader's, not the code's: "is in 'in'; the catalogue's
    // pin diameter is in mm".
    if (unit.unit->unit != column.unit) {
      std::string quantity = column.key;
      std::replace(quantity.begin(), quantity.end(), '_', ' ');
      out.refused = "is in " + velm::repr_str(written(title, unit.first, unit.last)) +
                    (unit.unit->measure == measure
                         ? std::string()
                         : " (" + std::string(measure_name(unit.unit->measure)) + ")") +
                    "; the catalogue's " + quantity + " is in " + column.unit;
      return out;
    }
    std::fill(unit_token.begin() + static_cast<std::ptrdiff_t>(unit.first),
              unit_token.begin() + static_cast<std::ptrdiff_t>(unit.last), true);
  }

  // What stands where a unit stands: a cell of a row of units as a whole, or each pair of brackets
  // of a title, but for a plural's "(s)".
  if (units_row) {
    std::vector<size_t> all(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) all[i] = i;
    if (!reads_as_unit_place(title, all, unit_token, text))
      return not_known(std::string(strip_white_space(text)));
    return out;
  }
  std::vector<std::vector<size_t>> in_bracket(title.brackets.size());
  for (size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].bracket) in_bracket[*tokens[i].bracket].push_back(i);
  for (size_t b = 0; b < title.brackets.size(); ++b) {
    const auto [from, to] = title.brackets[b];
    const std::string_view content = text.substr(from, to - from);
    if ((content == "s" || content == "es") && from >= 2 && is_ascii_letter(text[from - 2]))
      continue;
    if (!reads_as_unit_place(title, in_bracket[b], unit_token, content))
      return not_known(std::string(strip_white_space(content)));
  }

  // Outside brackets: a sign that stands for a unit (# for pounds, " for inches, ' for feet),
  // what is run on after a column's name and is not its unit, a word beside the unit that makes
  // it another ("short t", "t US") and a number beside it, a factor ("t x 1000", "1000 kg").
  const auto beside_unit = [&](size_t i, bool over_x) -> std::optional<size_t> {
    for (const size_t n0 : {i - 1, i + 1}) {
      size_t n = n0;
      if (over_x && n < tokens.size() && tokens[n].text == "x" && !unit_token[n])
        n = n0 < i ? n - 1 : n + 1;
      if (n < tokens.size() && unit_token[n] && !tokens[n].bracket) return n;
    }
    return std::nullopt;
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.bracket) continue;
    if (t.kind == TokenKind::sign || (t.run_on && !unit_token[i]))
      return not_known(written(title, i, i + 1));
    const bool modifier = t.kind == TokenKind::letters && in_list(t.text, kUnitModifiers);
    if (modifier || t.kind == TokenKind::digits)
      if (const std::optional<size_t> n = beside_unit(i, !modifier))
        return not_known(written(title, std::min(i, *n), std::max(i, *n) + 1));
  }
  // The other words outside brackets that name nothing known, where the title names its column,
  // and a factor written without a unit ("WLL x 1000").
  if (!names_column(words_of(title), column)) return out;
  const auto times = [&](size_t n) { return n < tokens.size() && tokens[n].text == "x"; };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.bracket || unit_token[i] || t.possessive) continue;
    if (t.kind == TokenKind::digits ? times(i - 1) || times(i + 1) : !is_known(t.text))
      out.unknown.push_back(written(title, i, i + 1));
  }
  return out;
}

}  // namespace velm_rigging::internal
