// The reader of plain-data YAML. yaml-cpp parses, and the Value is built from its events, so that
// anchors, aliases, tags, non-scalar keys and deep nesting are refused before anything is built
// from them. Plain scalars are resolved by the YAML 1.1 rules of a safe load (yaml_plain.cpp).
#include "velm/core/yaml.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/internal/yaml.h"
#include "velm/core/text.h"
#include "velm/core/utf8.h"

namespace velm {
namespace {

std::string at(const YAML::Mark& mark) {
  if (mark.is_null()) return "";
  return " (line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) +
         ")";
}

[[noreturn]] void refuse(const std::string& what, const YAML::Mark& mark) {
  throw ValueError(what + at(mark));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the quoted scalar whose opening quote stands at text[pos], folding its lines and (in double
// quotes) resolving its escapes. yaml-cpp's own reading of quoted scalars is not used: it drops
// line breaks at the end of a quoted text and turns the escapes \N and \_ into bytes that are not
// UTF-8.
std::string read_quoted(std::string_view text, size_t pos, const YAML::Mark& mark) {
  const size_t n = text.size();
  const char quote = text[pos];
  auto is_white = [](char c) { return c == ' ' || c == '\t'; };
  // Line breaks as YAML 1.1 knows them: CR LF, CR, LF and NEL read as a line feed; the line and
  // paragraph separators U+2028 and U+2029 stay themselves.
  auto break_length = [&](size_t k) -> size_t {
    if (k >= n) return 0;
    const std::string_view rest = text.substr(k);
    if (rest.substr(0, 2) == "\r\n" || rest.substr(0, 2) == "\xC2\x85") return 2;
    if (rest[0] == '\r' || rest[0] == '\n') return 1;
    if (rest.substr(0, 3) == "\xE2\x80\xA8" || rest.substr(0, 3) == "\xE2\x80\xA9") return 3;
    return 0;
  };
  auto at_break = [&](size_t k) { return break_length(k) > 0; };
  // Skips the line break at k and returns the text it stands for.
  auto skip_break = [&](size_t& k) -> std::string {
    const size_t len = break_length(k);
    std::string text_of_break = len == 3 ? std::string(text.substr(k, 3)) : "\n";
    k += len;
    return text_of_break;
  };
  // After a line break: skips the empty lines and the next line's indentation; returns the breaks
  // of the empty lines.
  auto skip_empty_lines = [&](size_t& k) {
    std::string breaks;
    for (;;) {
      while (k < n && is_white(text[k])) ++k;
      if (!at_break(k)) return breaks;
      breaks += skip_break(k);
    }
  };
  auto hex = [&](size_t& k, int digits) {
    uint32_t cp = 0;
    for (int d = 0; d < digits; ++d, ++k) {
      if (k >= n || !std::isxdigit(static_cast<unsigned char>(text[k])))
        refuse("Invalid escape in a YAML text", mark);
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
      cp = cp * 16 + static_cast<uint32_t>(is_digit(c) ? c - '0' : c - 'a' + 10);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      refuse("YAML text holds an escape that is not a character", mark);
    return cp;
  };

  std::string out;
  std::string spaces;  // white space not yet known to be inside a line
  size_t i = pos + 1;
  for (;;) {
    if (i >= n) refuse("Unterminated quoted YAML text", mark);
    const char c = text[i];
    if (c == quote) {
      if (quote == '\'' && i + 1 < n && text[i + 1] == '\'') {
        out += spaces + "'";
        spaces.clear();
        i += 2;
        continue;
      }
      return out + spaces;
    }
    if (at_break(i)) {
      // A line feed folds into a space; each empty line after it stands for one line feed.
      spaces.clear();
      const std::string first = skip_break(i);
      const std::string breaks = skip_empty_lines(i);
      if (first != "\n")
        out += first;
      else if (breaks.empty())
        out += ' ';
      out += breaks;
      continue;
    }
    if (is_white(c)) {
      spaces += c;
      ++i;
      continue;
    }
    out += spaces;
    spaces.clear();
    if (quote != '"' || c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (++i >= n) refuse("Unterminated quoted YAML text", mark);
    if (at_break(i)) {
      // An escaped line break joins the lines without a space.
      skip_break(i);
      out += skip_empty_lines(i);
      continue;
    }
    const char e = text[i++];
    static const std::pair<char, uint32_t> kNamed[] = {
        {'0', 0x00}, {'a', 0x07},  {'b', 0x08}, {'t', 0x09}, {'\t', 0x09},  {'n', 0x0A},
        {'v', 0x0B}, {'f', 0x0C},  {'r', 0x0D}, {'e', 0x1B}, {' ', ' '},    {'"', '"'},
        {'/', '/'},  {'\\', '\\'}, {'N', 0x85}, {'_', 0xA0}, {'L', 0x2028}, {'P', 0x2029},
    };
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                    [e](const auto& entry) { return entry.first == e; });
    if (named != std::end(kNamed))
      append_utf8(out, named->second);
    else if (e == 'x' || e == 'u' || e == 'U')
      append_utf8(out, hex(i, e == 'x' ? 2 : e == 'u' ? 4 : 8));
    else
      refuse("Invalid escape in a YAML text", mark);
  }
}

// Builds plain data from the parser's events, refusing what plain data does not hold.
class Builder : public YAML::EventHandler {
 public:
  explicit Builder(std::string_view text) : text_(text) {}

  std::optional<Value> result;

  void OnDocumentStart(const YAML::Mark& mark) override {
    if (documents_++ > 0) refuse("Expected a single YAML document, found another one", mark);
  }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    check_anchor(anchor, mark);
    add(Value(), mark);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override {
    refuse("YAML aliases are not supported", mark);
  }
  void OnAnchor(const YAML::Mark& mark, const std::string&) override {
    refuse("YAML anchors are not supported", mark);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    check_anchor(anchor, mark);
    // "?" marks a plain scalar, "!" a quoted one; any other tag names a type.
    if (tag != "?" && tag != "!") refuse_tag(tag, mark);
    if (tag == "?") return add(internal::yaml_resolve_plain(value, at(mark)), mark);
    // A quoted scalar: its mark stands at the opening quote. Anything else there is an explicit "!"
    // tag.
    const auto pos = static_cast<size_t>(std::max(mark.pos, 0));
    if (pos >= text_.size() || (text_[pos] != '\'' && text_[pos] != '"')) refuse_tag(tag, mark);
    add(Value(read_quoted(text_, pos, mark)), mark);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(tag, anchor, mark, Value::list({}));
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(tag, anchor, mark, Value::dict());
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    Value container;
    std::optional<Value> key;  // a mapping's key waiting for its value
    // The keys so far, to find a repeated one without a search through the whole mapping.
    std::unordered_set<std::string> text_keys;
    std::unordered_map<size_t, std::vector<Value>> other_keys;  // by hash_value
  };
  std::string_view text_;  // the document, for re-reading quoted scalars
  std::vector<Frame> stack_;
  int documents_ = 0;

  static void check_anchor(YAML::anchor_t anchor, const YAML::Mark& mark) {
    if (anchor != YAML::NullAnchor) refuse("YAML anchors are not supported", mark);
  }
  [[noreturn]] static void refuse_tag(const std::string& tag, const YAML::Mark& mark) {
    refuse("YAML tags are not supported: " + repr_str(tag), mark);
  }

  bool expecting_key() const {
    return !stack_.empty() && stack_.back().container.is_dict() && !stack_.back().key;
  }

  void open(const std::string& tag, YAML::anchor_t anchor, const YAML::Mark& mark,
            Value container) {
    check_anchor(anchor, mark);
    if (tag != "?" && tag != "!") refuse_tag(tag, mark);
    if (expecting_key()) refuse("YAML mapping keys must be scalars", mark);
    if (static_cast<int>(stack_.size()) >= internal::kYamlMaxDepth)
      refuse("YAML nesting deeper than " + std::to_string(internal::kYamlMaxDepth) +
                 " levels is not supported",
             mark);
    stack_.push_back({std::move(container), std::nullopt, {}, {}});
  }

  void close() {
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    add(std::move(done), YAML::Mark::null_mark());
  }

  void add(Value v, const YAML::Mark& mark) {
    if (stack_.empty()) {
      result = std::move(v);
      return;
    }
    Frame& top = stack_.back();
    if (top.container.is_list()) {
      top.container.items().push_back(std::move(v));
    } else if (!top.key) {
      bool repeated = false;
      if (v.is_str()) {
        repeated = !top.text_keys.insert(v.as_str()).second;
      } else {
        std::vector<Value>& bucket = top.other_keys[hash_value(v)];
        repeated = std::find(bucket.begin(), bucket.end(), v) != bucket.end();
        if (!repeated) bucket.push_back(v);
      }
      if (repeated) refuse("Duplicate YAML mapping key " + repr(v), mark);
      top.key = std::move(v);
    } else {
      top.container.as_dict().items.emplace_back(std::move(*top.key), std::move(v));
      top.key.reset();
    }
  }
};

// Whether YAML allows the character in a text: tab, line breaks and the printable ranges. The
// parser would take a NUL byte near the start for a sign of UTF-16 or UTF-32 text and decode the
// document wrongly, so the text is checked before the parser sees it.
bool yaml_allows(uint32_t cp) {
  return cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0x7E) || cp == 0x85 ||
         (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// ValueError at the first character that YAML does not allow, by its line and column.
void refuse_special_characters(std::string_view text) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < text.size();) {
    bool valid = true;
    const uint32_t cp = decode_utf8(text, i, valid);
    if (!yaml_allows(cp)) {
      char code[16];
      std::snprintf(code, sizeof code, "#x%04x", static_cast<unsigned>(cp));
      throw ValueError(
          "YAML text holds a special character that is not allowed: " + std::string(code) +
          " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")");
    }
    if (cp == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

}  // namespace

Value yaml_safe_load(std::string_view text) {
  if (!is_valid_utf8(text)) throw ValueError("YAML text is not valid UTF-8");
  refuse_special_characters(text);
  // Marks count bytes from the first one after a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::istringstream in{std::string(text)};
  Builder builder(text);
  try {
    YAML::Parser parser(in);
    if (parser.HandleNextDocument(builder)) parser.HandleNextDocument(builder);
  } catch (const YAML::Exception& e) {
    throw ValueError("Invalid YAML: " + e.msg + at(e.mark));
  }
  return builder.result.value_or(Value());
}

}  // namespace velm
