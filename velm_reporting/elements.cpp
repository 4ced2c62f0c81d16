/*
 * Checks each report element's arguments in its constructor, so a bad heading order, page-break
 * tolerance, cell style, column width, alignment or number format raises ValueError when the
 * element is made. After its checks, Table pads every row to the length of its longest row.
 * format_cell_number turns a number cell into text through the table's format: it tries the
 * integer form first, falls back to the real form and replaces a negative zero with zero.
 * DebugText visits an Element and writes it as a script call that leaves out arguments at their
 * defaults, and every stream operator forwards to debug_text.
 */
#include "velm_reporting/elements.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/value.h"

namespace velm_reporting {

Heading::Heading(std::string text, std::optional<int> order)
    : text_(std::move(text)), order_(order) {
  // An absent order is not checked; an order of 0 or 4 raises.
  if (order_ && (*order_ < 1 || *order_ > 3))
    throw velm::ValueError("Heading order must be 1, 2 or 3, got " + std::to_string(*order_));
}

PageBreak::PageBreak(std::optional<double> tolerance) : tolerance_(tolerance) {
  // Written so that nan fails too.
  if (tolerance_ && !(*tolerance_ >= 0.0 && *tolerance_ <= 1.0))
    throw velm::ValueError("PageBreak tolerance must lie between 0 and 1, got " +
                           velm::repr_real(*tolerance_));
}

StyledText::StyledText(std::string text, std::string style)
    : text_(std::move(text)), style_(std::move(style)) {
  // The style must match one of kCellStyles exactly, so "Good" is refused.
  if (std::find(std::begin(kCellStyles), std::end(kCellStyles), style_) == std::end(kCellStyles))
    throw velm::ValueError("Unknown cell style " + velm::repr_str(style_) +
                           "; styles are comment, good, error, attention");
}

Table::Table(std::vector<Row> rows, std::vector<double> widths, std::string float_formatter,
             bool no_header, bool v_header, std::string h_align)
    : rows_(std::move(rows)),
      widths_(std::move(widths)),
      float_formatter_(std::move(float_formatter)),
      no_header_(no_header),
      v_header_(v_header),
      h_align_(std::move(h_align)) {
  // columns_ becomes the length of the longest row. With no rows it stays 0, and then only an
  // empty widths list passes the next check.
  for (const Row& row : rows_) columns_ = std::max(columns_, row.size());
  if (!widths_.empty() && widths_.size() != columns_)
    throw velm::ValueError("Table has " + std::to_string(columns_) + " columns but " +
                           std::to_string(widths_.size()) + " widths");
  // Zero, negative values, inf and nan all fail this test.
  for (const double w : widths_)
    if (!(std::isfinite(w) && w > 0.0))
      throw velm::ValueError("Table column widths must be positive, got " + velm::repr_real(w));
  if (h_align_ != "L" && h_align_ != "C" && h_align_ != "R")
    throw velm::ValueError("Unknown table alignment " + velm::repr_str(h_align_));
  // A format that cannot show a number fails here, where the table is made, not when it is written.
  velm::pyformat(float_formatter_, velm::Value(0.0));
  // Rows of 2 and 3 cells both end with 3 cells; the short row gains an empty text cell.
  for (Row& row : rows_) row.resize(columns_, Cell(std::string()));
}

namespace {

// Whether a number's text is a negative zero: a minus before digits that are all zeros ("-0.00",
// "  -0.000", "-0.000e+00"), which reads as a direction without a value.
bool reads_as_negative_zero(std::string_view text) {
  // Leading blanks that a width in the format adds are skipped. Empty or all-blank text, or text
  // that does not start with '-', is not a negative zero.
  const size_t sign = text.find_first_not_of(' ');
  if (sign == std::string_view::npos || text[sign] != '-') return false;
  bool zero = false;
  // The scan stops at the exponent, so "-0.000e+00" is judged by its mantissa alone; '.', ',', '_'
  // and blanks between the digits are passed over.
  for (size_t i = sign + 1; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '0')
      zero = true;
    else if (text[i] != '.' && text[i] != ',' && text[i] != '_' && text[i] != ' ')
      return false;  // a digit that is not zero, or no number at all ("-inf")
  }
  // zero stays false when no digit follows the sign, so a lone "-" gives false. "-0.00" gives
  // true, while "-0.01" returns false when the scan reaches the '1'.
  return zero;
}

}  // namespace

std::string format_cell_number(const velm::Num& number, const std::string& float_formatter) {
  // Integers are tried first with their integer value, so an integer-only format such as "{:d}"
  // works for them.
  if (number.is_int()) {
    try {
      return velm::pyformat(float_formatter, velm::Value(number));
    } catch (const velm::ValueError&) {
      // A precision in a general format ("{:.3}") is refused for integers; show the same value.
    }
  }
  const std::string text = velm::pyformat(float_formatter, velm::Value(number.value()));
  // A small negative value that the format rounds to zero is shown as zero, in the same format.
  if (reads_as_negative_zero(text)) return velm::pyformat(float_formatter, velm::Value(0.0));
  return text;
}

namespace {

std::string repr_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  // Each item is quoted by repr_str, and the items are separated by ", ".
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + velm::repr_str(texts[i]);
  return out + "]";
}

struct DebugText {
  std::string operator()(const Heading& e) const {
    std::string out = "Heading(" + velm::repr_str(e.text());
    if (e.order()) out += ", order=" + std::to_string(*e.order());
    return out + ")";
  }
  std::string operator()(const Text& e) const { return "Text(" + velm::repr_str(e.text()) + ")"; }
  std::string operator()(const List& e) const {
    return "List(" + repr_list(e.items()) + (e.numbered() ? ", numbered=True)" : ")");
  }
  std::string operator()(const PageBreak& e) const {
    // An argument is written only when it is set, as in a script call that leaves it at its
    // default.
    if (!e.tolerance()) return "PageBreak()";
    return "PageBreak(tolerance=" + velm::repr_real(*e.tolerance()) + ")";
  }
  std::string operator()(const Table& e) const {
    std::string out = "Table([";
    // Each row is written as a bracketed list of its cells through debug_text(Cell); cells added
    // as padding at construction show as well.
    for (size_t r = 0; r < e.rows().size(); ++r) {
      out += r ? ", [" : "[";
      for (size_t c = 0; c < e.rows()[r].size(); ++c)
        out += (c ? ", " : "") + debug_text(e.rows()[r][c]);
      out += "]";
    }
    out += "]";
    if (!e.widths().empty()) {
      out += ", widths=[";
      for (size_t i = 0; i < e.widths().size(); ++i)
        out += (i ? ", " : "") + velm::repr_real(e.widths()[i]);
      out += "]";
    }
    // float_formatter is always written, while the other table arguments appear only when they
    // differ from the constructor's defaults.
    out += ", float_formatter=" + velm::repr_str(e.float_formatter());
    if (e.no_header()) out += ", no_header=True";
    if (e.v_header()) out += ", v_header=True";
    if (e.h_align() != "L") out += ", h_align=" + velm::repr_str(e.h_align());
    return out + ")";
  }
  std::string operator()(const Placeholder& e) const {
    return "Placeholder(" + velm::repr_str(e.text()) + ")";
  }
};

}  // namespace

std::string debug_text(const Element& element) {
  return std::visit(DebugText{}, element);
}

std::string debug_text(const Cell& cell) {
  // A cell is tried as text and then as a number; anything else is a StyledText, the one remaining
  // alternative, written as a (text, style) pair.
  if (const auto* text = std::get_if<std::string>(&cell)) return velm::repr_str(*text);
  if (const auto* number = std::get_if<velm::Num>(&cell)) return number->repr();
  const auto& styled = std::get<StyledText>(cell);
  return "(" + velm::repr_str(styled.text()) + ", " + velm::repr_str(styled.style()) + ")";
}

std::ostream& operator<<(std::ostream& os, const Heading& e) {
  return os << debug_text(e);
}
std::ostream& operator<<(std::ostream& os, const Text& e) {
  return os << debug_text(e);
}
std::ostream& operator<<(std::ostream& os, const List& e) {
  return os << debug_text(e);
}
std::ostream& operator<<(std::ostream& os, const PageBreak& e) {
  return os << debug_text(e);
}
std::ostream& operator<<(std::ostream& os, const Table& e) {
  return os << debug_text(e);
}
std::ostream& operator<<(std::ostream& os, const Placeholder& e) {
  return os << debug_text(e);
}
// StyledText is not an alternative of Element, so this call goes through the Cell overload.
std::ostream& operator<<(std::ostream& os, const StyledText& e) {
  return os << debug_text(e);
}

}  // namespace velm_reporting
