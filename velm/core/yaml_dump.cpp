// The writer of plain-data YAML. It reproduces the text of a safe YAML dump with default settings:
// the node layout, the choice between plain, single-quoted and double-quoted scalars, the folding
// of long texts at 80 columns and the escapes of double-quoted texts (every character outside
// printable ASCII is escaped). It is written by hand because the layout must match to the
// character.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/internal/yaml.h"
#include "velm/core/text.h"
#include "velm/core/utf8.h"
#include "velm/core/yaml.h"

namespace velm {
namespace {

bool is_break(uint32_t c) {
  return c == '\n' || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool is_space_or_break(uint32_t c) {
  return c == ' ' || is_break(c);
}
bool is_blank_or_end(uint32_t c) {
  return c == 0 || c == ' ' || c == '\t' || c == '\r' || is_break(c);
}
bool in(uint32_t c, std::string_view set) {
  return c < 128 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// What a scalar's characters allow.
struct Analysis {
  bool empty = false;
  bool multiline = false;
  bool allow_flow_plain = true;
  bool allow_block_plain = true;
  bool allow_single_quoted = true;
};

Analysis analyze(const std::u32string& s) {
  Analysis a;
  if (s.empty()) {
    a.empty = true;
    a.allow_flow_plain = false;
    return a;
  }
  bool block_indicators = false, flow_indicators = false, line_breaks = false, special = false;
  bool leading_space = false, leading_break = false, trailing_space = false, trailing_break = false;
  bool break_space = false, space_break = false;
  const std::u32string_view sv = s;
  if (sv.substr(0, 3) == U"---" || sv.substr(0, 3) == U"...")
    block_indicators = flow_indicators = true;

  bool preceded_by_whitespace = true;
  bool followed_by_whitespace = s.size() == 1 || is_blank_or_end(s[1]);
  bool previous_space = false, previous_break = false;
  for (size_t index = 0; index < s.size(); ++index) {
    const uint32_t ch = s[index];
    if (index == 0) {
      // Leading indicators are special characters.
      if (in(ch, "#,[]{}&*!|>'\"%@`")) flow_indicators = block_indicators = true;
      if (in(ch, "?:")) {
        flow_indicators = true;
        if (followed_by_whitespace) block_indicators = true;
      }
      if (ch == '-' && followed_by_whitespace) flow_indicators = block_indicators = true;
    } else {
      if (in(ch, ",?[]{}")) flow_indicators = true;
      if (ch == ':') {
        flow_indicators = true;
        if (followed_by_whitespace) block_indicators = true;
      }
      if (ch == '#' && preceded_by_whitespace) flow_indicators = block_indicators = true;
    }
    if (is_break(ch)) line_breaks = true;
    // Everything but printable ASCII and the line feed is written escaped, in double quotes.
    if (!(ch == '\n' || (ch >= 0x20 && ch <= 0x7E))) special = true;

    if (ch == ' ') {
      if (index == 0) leading_space = true;
      if (index == s.size() - 1) trailing_space = true;
      if (previous_break) break_space = true;
      previous_space = true;
      previous_break = false;
    } else if (is_break(ch)) {
      if (index == 0) leading_break = true;
      if (index == s.size() - 1) trailing_break = true;
      if (previous_space) space_break = true;
      previous_space = false;
      previous_break = true;
    } else {
      previous_space = previous_break = false;
    }
    preceded_by_whitespace = is_blank_or_end(ch);
    followed_by_whitespace = index + 2 >= s.size() || is_blank_or_end(s[index + 2]);
  }
  if (leading_space || leading_break || trailing_space || trailing_break)
    a.allow_flow_plain = a.allow_block_plain = false;
  if (break_space) a.allow_flow_plain = a.allow_block_plain = a.allow_single_quoted = false;
  if (space_break || special)
    a.allow_flow_plain = a.allow_block_plain = a.allow_single_quoted = false;
  if (line_breaks) a.allow_flow_plain = a.allow_block_plain = false;
  if (flow_indicators) a.allow_flow_plain = false;
  if (block_indicators) a.allow_block_plain = false;
  a.multiline = line_breaks;
  return a;
}

// A scalar ready to write: its text, whether a plain form of it reads back as what it is, and the
// length of its type tag ("!!str"), which counts towards the length limit of a simple key.
struct Scalar {
  std::u32string text;
  bool plain_resolves = true;
  size_t tag_length = 5;
};

std::u32string ascii32(std::string_view s) {
  return std::u32string(s.begin(), s.end());
}

std::string real_scalar(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
  // A real in exponent form needs a point to read back as a real: 1e+16 is written 1.0e+16.
  std::string text = repr_real(d);
  const size_t e = text.find('e');
  if (e != std::string::npos && text.find('.') == std::string::npos) text.insert(e, ".0");
  return text;
}

class Emitter {
 public:
  std::string dump(const Value& v) {
    node(v, Context::Root, 0);
    // End of the document; a plain scalar at the top is closed with "..." so that nothing can
    // follow.
    write_indent();
    if (open_ended_) {
      write_indicator(U"...", true);
      write_indent();
    }
    return std::move(out_);
  }

 private:
  enum class Context { Root, Sequence, Mapping, Key };
  static constexpr int kBestIndent = 2;
  static constexpr int64_t kBestWidth = 80;

  std::string out_;
  int64_t column_ = 0;
  bool whitespace_ = true;
  bool indention_ = true;
  bool open_ended_ = false;
  std::optional<int64_t> indent_;
  std::vector<std::optional<int64_t>> indents_;
  int flow_level_ = 0;

  static Scalar to_scalar(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::None:
        return {U"null", true, 6};
      case Value::Kind::Bool:
        return {v.as_bool() ? U"true" : U"false", true, 6};
      case Value::Kind::Int:
        return {ascii32(std::to_string(v.as_int())), true, 5};
      case Value::Kind::Real:
        return {ascii32(real_scalar(v.as_real())), true, 7};
      case Value::Kind::Str: {
        std::vector<uint32_t> cps;
        if (!decode_utf8_all(v.as_str(), cps))
          throw ValueError("Cannot write a text that is not valid UTF-8 as YAML: " + repr(v));
        return {std::u32string(cps.begin(), cps.end()),
                !internal::yaml_plain_reads_as_other(v.as_str()), 5};
      }
      default:
        refuse_not_plain(v);
    }
  }

  [[noreturn]] static void refuse_not_plain(const Value& v) {
    throw ValueError("Cannot write a " + v.type_name() +
                     " as YAML: only plain data can be written");
  }

  static bool is_scalar(const Value& v) {
    return v.is_none() || v.is_bool() || v.is_number() || v.is_str();
  }

  void put(std::u32string_view data) {
    for (uint32_t c : data) append_utf8(out_, c);
    column_ += static_cast<int64_t>(data.size());
  }

  void increase_indent(bool flow, bool indentless = false) {
    indents_.push_back(indent_);
    if (!indent_)
      indent_ = flow ? kBestIndent : 0;
    else if (!indentless)
      *indent_ += kBestIndent;
  }
  void pop_indent() {
    indent_ = indents_.back();
    indents_.pop_back();
  }

  void write_indicator(std::u32string_view indicator, bool need_whitespace, bool whitespace = false,
                       bool indention = false) {
    if (!whitespace_ && need_whitespace) put(U" ");
    put(indicator);
    whitespace_ = whitespace;
    indention_ = indention_ && indention;
    open_ended_ = false;
  }

  void write_line_break() {
    out_ += '\n';
    whitespace_ = indention_ = true;
    column_ = 0;
  }

  void write_indent() {
    const int64_t indent = indent_.value_or(0);
    if (!indention_ || column_ > indent || (column_ == indent && !whitespace_)) write_line_break();
    if (column_ < indent) {
      whitespace_ = true;
      out_.append(static_cast<size_t>(indent - column_), ' ');
      column_ = indent;
    }
  }

  void node(const Value& v, Context ctx, int depth) {
    if (is_scalar(v)) {
      increase_indent(true);
      scalar(to_scalar(v), ctx);
      pop_indent();
    } else if (v.is_sequence()) {
      sequence(v.items(), ctx, depth);
    } else if (v.is_dict()) {
      mapping(v.as_dict(), depth);
    } else {
      refuse_not_plain(v);
    }
  }

  // An empty collection is written in flow style: [] or {}.
  void empty_collection(std::u32string_view open, std::u32string_view close) {
    write_indicator(open, true, true);
    ++flow_level_;
    increase_indent(true);
    pop_indent();
    --flow_level_;
    write_indicator(close, false);
  }

  static void check_depth(int depth) {
    if (depth >= internal::kYamlMaxDepth)
      throw ValueError("Cannot write YAML nested deeper than " +
                       std::to_string(internal::kYamlMaxDepth) + " levels");
  }

  void sequence(const ValueList& items, Context ctx, int depth) {
    check_depth(depth);
    if (items.empty()) return empty_collection(U"[", U"]");
    // Items of a list held by a key stand at the key's indentation.
    increase_indent(false, ctx == Context::Mapping && !indention_);
    for (const Value& item : items) {
      write_indent();
      write_indicator(U"-", true, false, true);
      node(item, Context::Sequence, depth + 1);
    }
    pop_indent();
  }

  void mapping(const Dict& dict, int depth) {
    check_depth(depth);
    if (dict.size() == 0) return empty_collection(U"{", U"}");
    // Keys are scalars, written in sorted order.
    std::vector<std::pair<Scalar, const Value*>> entries;
    for (const auto& [key, value] : dict.items) {
      if (!is_scalar(key))
        throw ValueError("Cannot write YAML with a " + key.type_name() + " as a mapping key");
      entries.emplace_back(to_scalar(key), &value);
    }
    sort_keys(dict, entries);
    increase_indent(false);
    for (const auto& [key, value] : entries) {
      write_indent();
      const Analysis a = analyze(key.text);
      if (key.text.size() + key.tag_length < 128 && !a.empty && !a.multiline) {
        scalar_node(key, Context::Key);
        write_indicator(U":", false);
      } else {
        // A long or multi-line key is written as an explicit "? key" / ": value" pair.
        write_indicator(U"?", true, false, true);
        scalar_node(key, Context::Mapping);
        write_indent();
        write_indicator(U":", true, false, true);
      }
      node(*value, Context::Mapping, depth + 1);
    }
    pop_indent();
  }

  // Keys are sorted: texts by character code, numbers by value. Keys of mixed kinds cannot be
  // compared and keep their order.
  static void sort_keys(const Dict& dict, std::vector<std::pair<Scalar, const Value*>>& entries) {
    std::vector<size_t> order(entries.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    const auto& items = dict.items;
    const bool all_text =
        std::all_of(items.begin(), items.end(), [](const auto& kv) { return kv.first.is_str(); });
    const bool all_numbers = std::all_of(items.begin(), items.end(), [](const auto& kv) {
      return kv.first.is_number() || kv.first.is_bool();
    });
    if (all_text) {
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return items[a].first.as_str() < items[b].first.as_str();
      });
    } else if (all_numbers) {
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return number_less(as_number(items[a].first), as_number(items[b].first));
      });
    }
    std::vector<std::pair<Scalar, const Value*>> sorted;
    for (size_t k : order) sorted.push_back(std::move(entries[k]));
    entries = std::move(sorted);
  }

  static Num as_number(const Value& v) {
    if (v.is_bool()) return Num(v.as_bool() ? 1 : 0);
    return v.as_num();
  }

  // x < y as Python compares numbers, exactly also between an integer and a real; a nan is placed
  // after every number so that the order stays total.
  static bool number_less(const Num& x, const Num& y) {
    if (x.is_int() && y.is_int()) return x.as_int() < y.as_int();
    if (x.is_real() && std::isnan(x.value())) return false;
    if (y.is_real() && std::isnan(y.value())) return true;
    // A long double holds every int64 and every double exactly.
    const long double a = x.is_int() ? static_cast<long double>(x.as_int()) : x.value();
    const long double b = y.is_int() ? static_cast<long double>(y.as_int()) : y.value();
    return a < b;
  }

  void scalar_node(const Scalar& s, Context ctx) {
    increase_indent(true);
    scalar(s, ctx);
    pop_indent();
  }

  // A scalar is written plain where it reads back as itself, else single-quoted where its
  // characters allow, else double-quoted with escapes. Keys are never split over lines.
  void scalar(const Scalar& s, Context ctx) {
    const Analysis a = analyze(s.text);
    const bool simple_key = ctx == Context::Key;
    const bool split = !simple_key;
    if (s.plain_resolves && !(simple_key && (a.empty || a.multiline)) &&
        ((flow_level_ && a.allow_flow_plain) || (!flow_level_ && a.allow_block_plain))) {
      write_plain(s.text, split, ctx == Context::Root);
    } else if (a.allow_single_quoted && !(simple_key && a.multiline)) {
      write_single_quoted(s.text, split);
    } else {
      write_double_quoted(s.text, split);
    }
  }

  void write_plain(const std::u32string& text, bool split, bool root) {
    if (root) open_ended_ = true;
    if (text.empty()) return;
    if (!whitespace_) put(U" ");
    whitespace_ = indention_ = false;
    write_words(text, split, false);
  }

  void write_single_quoted(const std::u32string& text, bool split) {
    write_indicator(U"'", true);
    write_words(text, split, true);
    write_indicator(U"'", false);
  }

  // The body of a plain or single-quoted scalar: its words as they are, a single space past the
  // line width as a line break (not at either end of a quoted text), its line breaks as folding
  // needs them, and in quotes each quote doubled.
  void write_words(const std::u32string& text, bool split, bool quoted) {
    const std::u32string_view view = text;
    bool spaces = false, breaks = false;
    size_t start = 0;
    for (size_t end = 0; end <= text.size(); ++end) {
      const bool at_end = end == text.size();
      const uint32_t ch = at_end ? 0 : text[end];
      if (spaces) {
        if (at_end || ch != ' ') {
          if (start + 1 == end && column_ > kBestWidth && split &&
              (!quoted || (start != 0 && !at_end))) {
            write_indent();
            if (!quoted) whitespace_ = indention_ = false;
          } else {
            put(view.substr(start, end - start));
          }
          start = end;
        }
      } else if (breaks) {
        if (at_end || !is_break(ch)) {
          write_breaks(text, start, end);
          write_indent();
          if (!quoted) whitespace_ = indention_ = false;
          start = end;
        }
      } else if (at_end || is_space_or_break(ch) || (quoted && ch == '\'')) {
        put(view.substr(start, end - start));
        start = end;
      }
      if (quoted && ch == '\'' && !at_end) {
        put(U"''");
        start = end + 1;
      }
      if (!at_end) {
        spaces = ch == ' ';
        breaks = is_break(ch);
      }
    }
  }

  // The line breaks text[start, end) of a scalar; a leading line feed is doubled, as folding needs.
  void write_breaks(const std::u32string& text, size_t start, size_t end) {
    if (text[start] == '\n') write_line_break();
    for (size_t k = start; k < end; ++k) {
      if (text[k] == '\n') {
        write_line_break();
      } else {
        put(std::u32string(1, text[k]));
        whitespace_ = indention_ = true;
        column_ = 0;
      }
    }
  }

  // The escape of a character in a double-quoted text.
  static std::u32string escape(uint32_t ch) {
    static const std::pair<uint32_t, std::u32string_view> kNamed[] = {
        {0x00, U"\\0"},  {0x07, U"\\a"}, {0x08, U"\\b"}, {0x09, U"\\t"},   {0x0A, U"\\n"},
        {0x0B, U"\\v"},  {0x0C, U"\\f"}, {0x0D, U"\\r"}, {0x1B, U"\\e"},   {'"', U"\\\""},
        {'\\', U"\\\\"}, {0x85, U"\\N"}, {0xA0, U"\\_"}, {0x2028, U"\\L"}, {0x2029, U"\\P"},
    };
    for (const auto& [c, text] : kNamed)
      if (c == ch) return std::u32string(text);
    char buf[16];
    if (ch <= 0xFF)
      std::snprintf(buf, sizeof(buf), "\\x%02X", ch);
    else if (ch <= 0xFFFF)
      std::snprintf(buf, sizeof(buf), "\\u%04X", ch);
    else
      std::snprintf(buf, sizeof(buf), "\\U%08X", ch);
    return ascii32(buf);
  }

  void write_double_quoted(const std::u32string& text, bool split) {
    write_indicator(U"\"", true);
    size_t start = 0;
    for (size_t end = 0; end <= text.size(); ++end) {
      const bool at_end = end == text.size();
      const uint32_t ch = at_end ? 0 : text[end];
      if (at_end || ch == '"' || ch == '\\' || !(ch >= 0x20 && ch <= 0x7E)) {
        if (start < end) {
          put(std::u32string_view(text).substr(start, end - start));
          start = end;
        }
        if (!at_end) {
          put(escape(ch));
          start = end + 1;
        }
      }
      // Past the line width, break the line at a space (or between escapes) with an escaped break.
      if (end > 0 && end + 1 < text.size() && (ch == ' ' || start >= end) &&
          column_ + static_cast<int64_t>(end - start) > kBestWidth && split) {
        std::u32string data = text.substr(start, end > start ? end - start : 0) + U"\\";
        if (start < end) start = end;
        put(data);
        write_indent();
        whitespace_ = indention_ = false;
        if (text[start] == ' ') put(U"\\");
      }
    }
    write_indicator(U"\"", false);
  }
};

}  // namespace

std::string yaml_safe_dump(const Value& v) {
  return Emitter().dump(v);
}

}  // namespace velm
