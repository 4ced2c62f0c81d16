/*
 * Turns markup into a flat list of styled runs and breaks. parse_markup scans left to right,
 * trying the fixed tag and entity tables at '<' and '&' and reading anything unmatched, an unknown
 * tag included, as literal characters. A Builder carries the state between characters: open bold
 * and italic counts, a deferred blank, a deferred paragraph break and whether output stands at a
 * line start.
 */
#include "velm_reporting/markup.h"

#include <algorithm>
#include <array>
#include <utility>

#include "velm_reporting/elements.h"

namespace velm_reporting {

namespace {

enum class Tag { LineBreak, Paragraph, BoldOn, BoldOff, ItalicOn, ItalicOff };

// Matching is exact and case-sensitive, so "<BR>" or "<b class=x>" stay as literal text.
constexpr std::array<std::pair<std::string_view, Tag>, 8> kTags{{
    {"<br>", Tag::LineBreak},
    {"<br/>", Tag::LineBreak},
    {"<p>", Tag::Paragraph},
    {"</p>", Tag::Paragraph},
    {"<b>", Tag::BoldOn},
    {"</b>", Tag::BoldOff},
    {"<i>", Tag::ItalicOn},
    {"</i>", Tag::ItalicOff},
}};

// Only these five are resolved; "&nbsp;" or "&#60;" stay as written.
constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{{
    {"&amp;", '&'},
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&quot;", '"'},
    {"&#39;", '\''},
}};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Collects the pieces while the markup is read.
class Builder {
 public:
  // The deferred blank goes out only before a later character on the same line, so leading,
  // trailing and repeated white space vanish: "a  \n b" gives the single run "a b".
  void text(char c) {
    start_content();
    // A blank between two words belongs to the run before it (not yet at a line start, the last
    // piece is that run).
    if (space_pending_ && !at_line_start_) pieces_.back().text += ' ';
    space_pending_ = false;
    at_line_start_ = false;
    current_run() += c;
  }
  void space() { space_pending_ = true; }
  void line_break() {
    start_content();
    pieces_.push_back({MarkupPiece::Kind::LineBreak, {}, false, false});
    space_pending_ = false;
    at_line_start_ = true;
  }
  // <p> and </p> both end the paragraph that holds something; empty paragraphs leave nothing.
  void paragraph() {
    // Deferred until content follows, and dropped when nothing came before, so "<p></p><p>x" gives
    // only the run "x" and "x<p>" ends without a break.
    paragraph_pending_ = true;
    space_pending_ = false;
    at_line_start_ = true;
  }
  // Nesting counts, clamped at zero: in "<b><b>a</b>b</b>c" a and b are bold and c is plain, and a
  // stray "</b>" cannot cancel a later "<b>".
  void bold(bool on) { bold_ = on ? bold_ + 1 : std::max(bold_ - 1, 0); }
  void italic(bool on) { italic_ = on ? italic_ + 1 : std::max(italic_ - 1, 0); }
  std::vector<MarkupPiece> take() { return std::move(pieces_); }

 private:
  void start_content() {
    if (paragraph_pending_ && !pieces_.empty())
      pieces_.push_back({MarkupPiece::Kind::ParagraphBreak, {}, false, false});
    paragraph_pending_ = false;
  }
  // The run that takes the next character: the last one when its style is the present one.
  std::string& current_run() {
    const bool b = bold_ > 0, i = italic_ > 0;
    // A style change or a break starts a new run, so "<b>ab</b>cd" gives "ab" in bold, then "cd".
    if (pieces_.empty() || pieces_.back().kind != MarkupPiece::Kind::Run ||
        pieces_.back().bold != b || pieces_.back().italic != i)
      pieces_.push_back({MarkupPiece::Kind::Run, {}, b, i});
    return pieces_.back().text;
  }

  std::vector<MarkupPiece> pieces_;
  int bold_ = 0;    // open <b> tags
  int italic_ = 0;  // open <i> tags
  bool space_pending_ = false;
  bool at_line_start_ = true;
  bool paragraph_pending_ = false;
};

}  // namespace

std::vector<MarkupPiece> parse_markup(std::string_view markup) {
  Builder out;
  size_t i = 0;
  while (i < markup.size()) {
    const std::string_view rest = markup.substr(i);
    const char c = markup[i];
    bool matched = false;
    if (c == '<') {
      for (const auto& [name, tag] : kTags) {
        if (!rest.starts_with(name)) continue;
        switch (tag) {
          case Tag::LineBreak:
            out.line_break();
            break;
          case Tag::Paragraph:
            out.paragraph();
            break;
          case Tag::BoldOn:
            out.bold(true);
            break;
          case Tag::BoldOff:
            out.bold(false);
            break;
          case Tag::ItalicOn:
            out.italic(true);
            break;
          case Tag::ItalicOff:
            out.italic(false);
            break;
        }
        i += name.size();
        matched = true;
        break;
      }
    } else if (c == '&') {
      for (const auto& [name, resolved] : kEntities) {
        if (!rest.starts_with(name)) continue;
        out.text(resolved);
        i += name.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (is_space(c))
      out.space();
    else
      out.text(c);
    ++i;
  }
  return out.take();
}

// Quotes are left alone; parse_markup(escape(s)) gives back the characters of s with white space
// collapsed.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string markup_to_plain(std::string_view markup) {
  std::string out;
  for (const MarkupPiece& piece : parse_markup(markup))
    out += piece.kind == MarkupPiece::Kind::Run ? piece.text : "\n";
  const size_t first = out.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  // Only newlines are trimmed at the ends: "<br>a<br>" gives "\na\n", first 1 and last 1, so
  // length 1 + 1 - 1 = 1, which is "a".
  return out.substr(first, out.find_last_not_of('\n') + 1 - first);
}

}  // namespace velm_reporting
