// Reading the inline markup of headings and texts into runs of text and breaks, for the PDF writer
// and for consoles (elements.h tells what the markup may hold).
//
//   parse_markup("a <b>bold</b><br>next")
//     == {run "a ", run "bold" (bold), line break, run "next"}
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velm_reporting {

struct MarkupPiece {
  enum class Kind { Run, LineBreak, ParagraphBreak };
  Kind kind = Kind::Run;
  std::string text;  // a run's text: entities resolved, white space collapsed to single blanks
  bool bold = false;
  bool italic = false;
  bool operator==(const MarkupPiece&) const = default;
};

// The pieces of a markup text. White space at the start and end of a line is left out, as is an
// empty paragraph; a paragraph break stands only between two paragraphs that hold something. Tags
// that are not closed end with the text.
std::vector<MarkupPiece> parse_markup(std::string_view markup);

}  // namespace velm_reporting
