// The tokens of the model-script language: Python's tokens, without indented blocks.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "velm/core/errors.h"
#include "velm/core/utf8.h"
#include "velm/script/internal/syntax.h"
#include "velm/script/interpreter.h"

namespace velm::internal {

// Every lexing failure goes through here, so the SyntaxError it throws carries the script line
// that Error::line reports.
void syntax_error(const std::string& message, int line) {
  SyntaxError e(message);
  e.line = line;
  throw e;
}

// The error keeps the kind OverflowError rather than SyntaxError, and quotes the literal as
// written, prefix and underscores included, since callers pass the source text of the token.
void int_literal_too_large(std::string_view literal, int line) {
  Error e("OverflowError", "integer literal too large: " + std::string(literal) +
                               " (the limit is 9223372036854775807)");
  e.line = line;
  throw e;
}

// Checks the size before anything else, drops a leading UTF-8 byte order mark, turns "\r\n" and
// lone "\r" into "\n", and rejects NUL bytes and invalid UTF-8 with the line they sit on. The
// result is never longer than the input, so the reserve covers it; `what` names the text in the
// message.
std::string prepare_source(std::string_view text, std::string_view what) {
  if (text.size() > kMaxScriptBytes)
    throw ValueError("model script too large: " + std::to_string(text.size()) +
                     " bytes (the limit is " + std::to_string(kMaxScriptBytes) + " bytes)");
  // Only a mark at the very start is dropped; one further in is valid UTF-8 and is copied like any
  // other character.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  std::string out;
  out.reserve(text.size());
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\0') syntax_error("source code cannot contain null bytes", line);
    if (c == '\r') {
      // Windows and old Mac line ends read as one line end, as Python reads them.
      out += '\n';
      ++line;
      // "\r\n" consumes two bytes but counts one line; a lone "\r" consumes one.
      i += (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    // The line is counted before the newline is copied, so `line` is always the line of the next
    // byte examined.
    if (c == '\n') ++line;
    const size_t start = i;
    bool valid = true;
    // decode_utf8 moves i past one character; the original bytes from start to i are copied
    // unchanged.
    decode_utf8(text, i, valid);
    if (!valid) {
      // Only the first byte of the bad sequence is named, as two hex digits.
      char byte[8];
      std::snprintf(byte, sizeof(byte), "0x%02x", static_cast<unsigned char>(c));
      syntax_error(std::string(what) + " is not UTF-8 text (byte " + byte + ")", line);
    }
    out.append(text.substr(start, i - start));
  }
  return out;
}

namespace {

// Python's keyword list; is_keyword searches it linearly with a case-sensitive match.
constexpr std::string_view kKeywords[] = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

// Operators, longest first so that the longest match wins.
constexpr std::string_view kOperators[] = {
    "**=", "//=", ">>=", "<<=", "...", "**", "//", "==", "!=", "<=", ">=", "<<",
    ">>",  "->",  ":=",  "+=",  "-=",  "*=", "/=", "%=", "&=", "|=", "^=", "@=",
    "(",   ")",   "[",   "]",   "{",   "}",  ",",  ":",  ".",  ";",  "+",  "-",
    "*",   "/",   "%",   "@",   "&",   "|",  "^",  "~",  "<",  ">",  "="};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// ASCII only: a non-ASCII letter never starts a name, so it reaches op(), which reports it as an
// invalid character.
bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) {
  return is_ident_start(c) || is_digit(c);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Anything other than '(' or '[' maps to '}', so this is only given the three openers op() pushes.
char closing_of(char opener) {
  return opener == '(' ? ')' : opener == '[' ? ']' : '}';
}

// The decimal exponent of a literal's leading digit, clamped; decides whether a literal that does
// not fit a real is too large (inf) or too small (0.0), as Python rounds them.
long long decimal_magnitude(const std::string& int_digits, const std::string& frac_digits,
                            const std::string& exponent) {
  // Example: "1e400" has int digits "1", magnitude 1, exponent 400, giving 401 > 0, so inf;
  // "1e-400" gives 1 - 400 = -399, so 0.0. For "0.001e-400" the first nonzero fraction digit is at
  // index 2, giving -2 - 400.
  long long magnitude = 0;
  const auto first = int_digits.find_first_not_of('0');
  if (first != std::string::npos) {
    magnitude = static_cast<long long>(int_digits.size() - first);
  } else {
    const auto nonzero = frac_digits.find_first_not_of('0');
    if (nonzero == std::string::npos) return 0;
    magnitude = -static_cast<long long>(nonzero);
  }
  long long e = 0;
  for (char c : exponent)
    if (is_digit(c)) e = std::min(e * 10 + (c - '0'), 100000LL);
  return magnitude + (exponent.starts_with('-') ? -e : e);
}

}  // namespace

bool is_keyword(std::string_view name) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
}

// The token spans begin to the current position on the current line; a string that crosses lines
// overrides the line afterwards.
Token Lexer::make(Tok kind, size_t begin) {
  Token t;
  t.kind = kind;
  t.line = line_;
  t.begin = begin;
  t.end = pos_;
  return t;
}

// Skips blank and comment-only lines at the start of a logical line. Returns false at the end of
// the source. A statement must start in the first column: the language has no indented blocks.
bool Lexer::skip_blank_lines() {
  for (;;) {
    size_t p = pos_;
    while (p < src_.size() && (src_[p] == ' ' || src_[p] == '\t' || src_[p] == '\f')) ++p;
    if (p < src_.size() && src_[p] == '#')
      while (p < src_.size() && src_[p] != '\n') ++p;
    if (p >= src_.size()) {
      pos_ = p;
      return false;
    }
    if (src_[p] == '\n') {
      pos_ = p + 1;
      ++line_;
      continue;
    }
    // Only spaces, tabs or form feeds can lie between pos_ and p here, since comment-only lines
    // loop back at their newline.
    if (p > pos_) syntax_error("unexpected indent", line_);
    line_start_ = false;
    return true;
  }
}

Token Lexer::next() {
  for (;;) {
    // Blank lines are skipped only at the start of a logical line and outside brackets; inside
    // brackets the indentation of a continued line is not checked.
    if (line_start_ && open_.empty() && !skip_blank_lines()) return make(Tok::End, pos_);
    while (peek() == ' ' || peek() == '\t' || peek() == '\f') ++pos_;
    if (at_end()) {
      // The error names the innermost bracket still open and the line it opened on.
      if (!open_.empty())
        syntax_error(std::string("'") + open_.back().bracket + "' was never closed",
                     open_.back().line);
      // A last line with no line end still gets one Newline, so every statement ends with Newline
      // before End; a source ending in blank or comment lines gets none extra.
      if (logical_line_open_) {
        logical_line_open_ = false;
        return make(Tok::Newline, pos_);
      }
      return make(Tok::End, pos_);
    }
    const size_t begin = pos_;
    const char c = src_[pos_];
    // The comment stops before its '\n', so the newline still ends the logical line.
    if (c == '#') {
      while (!at_end() && peek() != '\n') ++pos_;
      continue;
    }
    if (c == '\n') {
      ++pos_;
      // Inside brackets a line end only joins lines.
      if (!open_.empty()) {
        ++line_;
        continue;
      }
      Token t = make(Tok::Newline, begin);
      ++line_;
      // Setting line_start_ makes the next call check the next line for an indent.
      line_start_ = true;
      logical_line_open_ = false;
      return t;
    }
    if (c == '\\') {
      if (peek(1) == '\n') {
        pos_ += 2;
        ++line_;
        continue;
      }
      if (pos_ + 1 >= src_.size()) syntax_error("unexpected EOF while parsing", line_);
      syntax_error("unexpected character after line continuation character", line_);
    }
    logical_line_open_ = true;
    if (is_ident_start(c)) return name_or_prefixed_string(begin);
    // ".5" starts a number; a '.' not followed by a digit is the attribute operator.
    if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return number(begin);
    if (c == '\'' || c == '"') return string(begin, false);
    return op(begin);
  }
}

Token Lexer::name_or_prefixed_string(size_t begin) {
  while (is_ident_char(peek())) ++pos_;
  const std::string word(src_.substr(begin, pos_ - begin));
  // Only a word of at most two letters from rRbBuUfF directly before a quote is a prefix. Only a
  // lone r or R is accepted; any combination with f or b raises that error, and a lone u raises
  // its own.
  if ((peek() == '\'' || peek() == '"') && word.size() <= 2 &&
      word.find_first_not_of("rRbBuUfF") == std::string::npos) {
    std::string prefix = word;
    // OR-ing 0x20 lower-cases the ASCII letters that passed the check above.
    for (char& ch : prefix) ch = static_cast<char>(ch | 0x20);  // lower case
    if (prefix == "r") return string(begin, true);
    if (prefix.find('f') != std::string::npos)
      syntax_error("f-strings are not allowed in a model script", line_);
    if (prefix.find('b') != std::string::npos)
      syntax_error("bytes literals are not allowed in a model script", line_);
    if (prefix == "u")
      syntax_error("the string prefix 'u' is not allowed in a model script", line_);
  }
  Token t = make(Tok::Name, begin);
  t.text = word;
  return t;
}

Token Lexer::number(size_t begin) {
  // Digits with single underscores between them, as Python writes long literals (1_000_000).
  const auto read_digits = [this](auto is_valid) {
    std::string digits;
    while (true) {
      if (is_valid(peek())) {
        digits += peek();
        ++pos_;
      } else if (peek() == '_' && !digits.empty() && is_valid(peek(1))) {
        ++pos_;
      } else {
        return digits;
      }
    }
  };
  Value number;
  bool int64_min_magnitude = false;
  const auto finish_int = [&](const std::string& digits, int base) {
    uint64_t magnitude = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The one magnitude one past the int64 maximum, 9223372036854775808, does not raise: the token
    // carries int64_min_magnitude and `number` stays default-constructed. Any larger magnitude
    // makes from_chars fail or exceed kMax and raises OverflowError.
    if (res.ec == std::errc() && magnitude == kMax + 1) {
      int64_min_magnitude = true;
    } else if (res.ec != std::errc() || magnitude > kMax) {
      int_literal_too_large(src_.substr(begin, pos_ - begin), line_);
    } else {
      number = Value(static_cast<int64_t>(magnitude));
    }
  };

  // For a letter, OR-ing 0x20 lower-cases it, so "0X1F" and "0x1f" both select base 16.
  const char marker = static_cast<char>(peek(1) | 0x20);
  if (peek() == '0' && (marker == 'x' || marker == 'o' || marker == 'b')) {
    const int base = marker == 'x' ? 16 : marker == 'o' ? 8 : 2;
    const char* name = base == 16 ? "hexadecimal" : base == 8 ? "octal" : "binary";
    pos_ += 2;
    if (peek() == '_') ++pos_;  // 0x_ff is allowed
    const std::string digits = read_digits([base](char ch) {
      const int v = hex_value(ch);
      return v >= 0 && v < base;
    });
    // Example: "0b12" reads "1", stops at '2', and reports "invalid digit '2' in binary literal";
    // "0xg" reads no digits and reports "invalid hexadecimal literal".
    if (is_digit(peek()))
      syntax_error(std::string("invalid digit '") + peek() + "' in " + name + " literal", line_);
    if (digits.empty() || is_ident_char(peek()))
      syntax_error(std::string("invalid ") + name + " literal", line_);
    finish_int(digits, base);
  } else {
    const std::string int_digits = read_digits(is_digit);
    std::string frac_digits;
    std::string exponent;
    bool real = false;
    if (peek() == '.') {
      ++pos_;
      real = true;
      frac_digits = read_digits(is_digit);
    }
    if ((peek() | 0x20) == 'e') {
      real = true;
      ++pos_;
      if (peek() == '+' || peek() == '-') exponent += src_[pos_++];
      const std::string e_digits = read_digits(is_digit);
      // "1e" or "1e+" has no exponent digits and is rejected here.
      if (e_digits.empty()) syntax_error("invalid decimal literal", line_);
      exponent += e_digits;
    }
    if ((peek() | 0x20) == 'j')
      syntax_error("complex numbers are not allowed in a model script", line_);
    if (is_ident_char(peek())) syntax_error("invalid decimal literal", line_);
    if (!real) {
      // "007" is rejected, while "0" and "000" (all zeros) are accepted as 0.
      if (int_digits.size() > 1 && int_digits[0] == '0' &&
          int_digits.find_first_not_of('0') != std::string::npos)
        syntax_error(
            "leading zeros in decimal integer literals are not permitted; use an 0o "
            "prefix for octal integers",
            line_);
      finish_int(int_digits, 10);
    } else {
      // The text is rebuilt without underscores and with empty parts filled in, so ".5e3" is
      // parsed as "0.5e3" and "5." as "5.0".
      const std::string text = (int_digits.empty() ? "0" : int_digits) + "." +
                               (frac_digits.empty() ? "0" : frac_digits) +
                               (exponent.empty() ? "" : "e" + exponent);
      double d = 0.0;
      const auto res = std::from_chars(text.data(), text.data() + text.size(), d);
      // from_chars reports out of range without a usable value, so the result is chosen from the
      // decimal magnitude instead.
      if (res.ec == std::errc::result_out_of_range)
        d = decimal_magnitude(int_digits, frac_digits, exponent) > 0
                ? std::numeric_limits<double>::infinity()
                : 0.0;
      number = Value(d);
    }
  }
  Token t = make(Tok::Number, begin);
  t.number = std::move(number);
  t.int64_min_magnitude = int64_min_magnitude;
  return t;
}

// A string literal from its opening quote at pos_; `begin` includes a prefix.
Token Lexer::string(size_t begin, bool raw) {
  const char quote = peek();
  const int start_line = line_;
  // Two quotes followed by something other than a third are an empty text, not a triple-quoted
  // opening: "''" reads the opening quote, then ends at the next.
  const bool triple = peek(1) == quote && peek(2) == quote;
  pos_ += triple ? 3 : 1;
  std::string out;
  const auto unterminated = [&] {
    syntax_error(std::string(triple ? "unterminated triple-quoted string literal"
                                    : "unterminated string literal") +
                     " (detected at line " + std::to_string(line_) + ")",
                 start_line);
  };
  for (;;) {
    if (at_end()) unterminated();
    const char c = src_[pos_];
    // Inside a triple-quoted text a single or double quote of the same kind falls through and is
    // copied as text.
    if (c == quote) {
      if (!triple) {
        ++pos_;
        break;
      }
      if (peek(1) == quote && peek(2) == quote) {
        pos_ += 3;
        break;
      }
    } else if (c == '\n') {
      // A single-quoted text cannot cross a line end; the error names the opening line and the
      // line where the break was found.
      if (!triple) unterminated();
      ++line_;
    } else if (c == '\\') {
      if (!raw) {
        escape(out);
        // escape() has already appended and advanced, so the copy at the end of the loop is
        // skipped.
        continue;
      }
      // A raw text keeps the backslash and the character after it, which then cannot end the text.
      out += c;
      // Example: r'\'' keeps both the backslash and the quote, giving a two-character text; r'\'
      // at the end of the source is unterminated.
      ++pos_;
      if (at_end()) unterminated();
      if (src_[pos_] == '\n') ++line_;
    }
    out += src_[pos_];
    ++pos_;
  }
  Token t = make(Tok::String, begin);
  // line_ has moved past any line ends inside the text, so the token takes the line where it
  // opened.
  t.line = start_line;
  t.text = std::move(out);
  return t;
}

// Decodes the escape at pos_ (a backslash) into out, as Python decodes it.
void Lexer::escape(std::string& out) {
  ++pos_;
  // Returning here leaves the string loop at the end of the source, where it reports the text as
  // unterminated.
  if (at_end()) return;  // the caller reports the unterminated text
  const char e = src_[pos_++];
  const auto fixed_hex = [&](int count, const char* form) {
    uint32_t cp = 0;
    for (int k = 0; k < count; ++k) {
      const int v = hex_value(peek());
      // Exactly `count` hex digits are required: "\x4z" raises the truncated error.
      if (v < 0) syntax_error(std::string("(unicode error) truncated ") + form + " escape", line_);
      cp = cp * 16 + static_cast<uint32_t>(v);
      ++pos_;
    }
    return cp;
  };
  uint32_t cp = 0;
  switch (e) {
    // A backslash before a line end adds nothing to the text and only counts the line.
    case '\n':
      ++line_;
      return;  // a backslash at the end of a line joins the lines
    case '\\':
    case '\'':
    case '"':
      out += e;
      return;
    case 'a':
      out += '\a';
      return;
    case 'b':
      out += '\b';
      return;
    case 'f':
      out += '\f';
      return;
    case 'n':
      out += '\n';
      return;
    case 'r':
      out += '\r';
      return;
    case 't':
      out += '\t';
      return;
    case 'v':
      out += '\v';
      return;
    case 'x':
      cp = fixed_hex(2, "\\xXX");
      break;
    case 'u':
      cp = fixed_hex(4, "\\uXXXX");
      break;
    case 'U':
      cp = fixed_hex(8, "\\UXXXXXXXX");
      break;
    case 'N':
      syntax_error("(unicode error) named escapes (\\N{...}) are not allowed in a model script",
                   line_);
    default:
      // Up to three octal digits: "\101" is 65, 'A'; "\777" is 511, stored as its UTF-8 bytes.
      if (e >= '0' && e <= '7') {
        cp = static_cast<uint32_t>(e - '0');
        for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k)
          cp = cp * 8 + static_cast<uint32_t>(src_[pos_++] - '0');
        break;
      }
      // Not an escape: the backslash stays, and the character after it is read as usual.
      out += '\\';
      // Stepping back one byte lets the string loop read that character as usual, so "\q" stays as
      // a backslash and 'q'.
      --pos_;
      return;
  }
  if (cp > 0x10FFFF) syntax_error("(unicode error) illegal Unicode character", line_);
  if (cp >= 0xD800 && cp <= 0xDFFF)
    syntax_error("(unicode error) a surrogate code point cannot be part of a text", line_);
  append_utf8(out, cp);
}

Token Lexer::op(size_t begin) {
  const std::string_view rest = src_.substr(pos_);
  // The first match is the longest, since kOperators lists longer operators first: "**=" is tried
  // before "**" and "*". next() has checked that rest is not empty before calling here.
  for (std::string_view o : kOperators) {
    if (o[0] != rest[0] || !rest.starts_with(o)) continue;
    pos_ += o.size();
    const char c = o[0];
    if (o.size() == 1 && (c == '(' || c == '[' || c == '{')) {
      open_.push_back({c, line_});
    } else if (o.size() == 1 && (c == ')' || c == ']' || c == '}')) {
      if (open_.empty()) syntax_error(std::string("unmatched '") + c + "'", line_);
      const Opener opener = open_.back();
      // A mismatched closer names the opener, and its line when that differs from the current one.
      if (closing_of(opener.bracket) != c)
        syntax_error(std::string("closing parenthesis '") + c +
                         "' does not match opening parenthesis '" + opener.bracket + "'" +
                         (opener.line != line_ ? " on line " + std::to_string(opener.line) : ""),
                     line_);
      open_.pop_back();
    }
    Token t = make(Tok::Op, begin);
    t.text = std::string(o);
    return t;
  }
  // Not a token of the language.
  const auto byte = static_cast<unsigned char>(src_[pos_]);
  char buf[48];
  if (byte < 0x20 || byte == 0x7F) {
    std::snprintf(buf, sizeof(buf), "invalid non-printable character U+%04X", byte);
    syntax_error(buf, line_);
  }
  if (byte < 0x80) syntax_error("invalid syntax", line_);
  size_t i = pos_;
  bool valid = true;
  const uint32_t cp = decode_utf8(src_, i, valid);  // the source was checked to be UTF-8
  std::snprintf(buf, sizeof(buf), "' (U+%04X)", cp);
  syntax_error("invalid character '" + std::string(src_.substr(pos_, i - pos_)) + buf, line_);
}

}  // namespace velm::internal
