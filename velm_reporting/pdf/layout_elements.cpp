#include "velm_reporting/pdf/layout_elements.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTextCharFormat>
#include <QTextOption>
#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <variant>

#include "velm_reporting/markup.h"

namespace velm_reporting::pdf {

namespace {

const QString kFontFamily = QStringLiteral("DejaVu Sans");
constexpr double kTextPt = 10.0;
constexpr double kHeadingPt[] = {16.0, 13.0, 11.0};      // by order 1, 2, 3
constexpr double kHeadingAbovePt[] = {12.0, 10.0, 8.0};  // room above a heading, by order
constexpr double kHeadingBelowPt = 4.0;
constexpr double kListIndentPt = 30.0;  // where a list item's text starts
constexpr double kTableAbovePt = 2.0;
constexpr double kCellPaddingXPt = 3.0;  // between the grid and a cell's text, left and right
constexpr double kCellPaddingYPt = 1.5;  // ... above and below
constexpr double kRulePt = 0.3;
const QColor kRuleColour(90, 90, 90);
const QColor kHeaderShade(220, 220, 220);

QColor style_colour(const std::string& style) {
  if (style == "good") return QColor(0, 128, 0);
  if (style == "error") return QColor(200, 0, 0);
  if (style == "attention") return QColor(230, 120, 0);
  return QColor(110, 110, 110);  // comment
}

// A text as the page shows it: control characters, which could stand for an embedded object,
// show as the replacement character; line feeds (and \r\n, \r, U+2028, U+2029) become line
// separators, tabs blanks.
QString plain_qtext(std::string_view utf8) {
  const QString in = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  QString out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i];
    const char16_t u = c.unicode();
    if (u == u'\r' && i + 1 < in.size() && in[i + 1] == QLatin1Char('\n')) continue;
    if (u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029)
      out += QChar(QChar::LineSeparator);
    else if (u == u'\t')
      out += QLatin1Char(' ');
    else if (c.category() == QChar::Other_Control || u == QChar::ObjectReplacementCharacter)
      out += QChar(QChar::ReplacementCharacter);
    else
      out += c;
  }
  return out;
}

// Whether the text holds a run of more letters without a blank than any line of a page holds.
// Qt looks for a word's end before it breaks a word that does not fit, at every line: through a
// word of 100,000 letters that took the square of its length.
bool has_endless_word(const QString& text) {
  constexpr qsizetype kLongestWord = 300;
  qsizetype run = 0;
  for (const QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestWord) return true;
  }
  return false;
}

// A text with its bold and italic runs.
struct RichText {
  QString text;
  QList<QTextLayout::FormatRange> formats;
};

// The runs and breaks of a markup text; a paragraph break shows as a line break, as paragraphs
// stand without room between them.
RichText rich_text(const std::string& markup) {
  RichText out;
  for (const MarkupPiece& piece : parse_markup(markup)) {
    if (piece.kind != MarkupPiece::Kind::Run) {
      out.text += QChar(QChar::LineSeparator);
      continue;
    }
    const qsizetype start = out.text.size();
    out.text += plain_qtext(piece.text);
    if (!piece.bold && !piece.italic) continue;
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(start);
    range.length = static_cast<int>(out.text.size() - start);
    if (piece.bold) range.format.setFontWeight(QFont::Bold);
    if (piece.italic) range.format.setFontItalic(true);
    out.formats.append(range);
  }
  return out;
}

class Layouter {
 public:
  explicit Layouter(QPaintDevice& device)
      : device_(device), width_(device.width()), height_(device.height()) {}

  Block operator()(const Heading& e) {
    const int order = e.order().value_or(1);
    Block block;
    block.extent.space_before = points(kHeadingAbovePt[order - 1]);
    block.extent.keep_with_next = true;
    add_lines(block, rich_text(e.text()), font(kHeadingPt[order - 1], true));
    block.pieces.back().height += points(kHeadingBelowPt);
    block.extent.pieces.back() += points(kHeadingBelowPt);
    return block;
  }

  Block operator()(const Text& e) {
    Block block;
    add_lines(block, rich_text(e.text()), font(kTextPt));
    return block;
  }

  Block operator()(const List& e) {
    Block block;
    const QFont regular = font(kTextPt);
    const double indent = points(kListIndentPt);
    const QFontMetricsF metrics(regular, &device_);
    for (size_t i = 0; i < e.items().size(); ++i) {
      const size_t first = block.pieces.size();
      add_lines(block, {plain_qtext(e.items()[i]), {}}, regular, indent);
      Piece& piece = block.pieces[first];
      const double baseline = piece.lines.front().layout->lineAt(0).ascent();
      if (e.numbered()) {
        // The number ends a blank's width before the text.
        const QString number = QString::number(i + 1) + QLatin1Char('.');
        QTextLayout* layout = laid_out(block, {number, {}}, regular, indent);
        const double gap = metrics.horizontalAdvance(QLatin1Char(' '));
        piece.lines.push_back(
            {layout, 0, {indent - gap - layout->lineAt(0).naturalTextWidth(), 0.0}, Qt::black});
      } else {
        // A disc a little smaller than a lower-case letter, centred on its height.
        const double d = 0.6 * metrics.xHeight();
        piece.bullets.emplace_back(0.6 * indent - d / 2, baseline - metrics.xHeight() / 2 - d / 2,
                                   d, d);
      }
    }
    return block;
  }

  Block operator()(const PageBreak& e) {
    Block block;
    block.extent.page_break = true;
    block.extent.tolerance = e.tolerance();
    return block;
  }

  Block operator()(const Table& e) {
    Block block;
    if (e.rows().empty() || e.column_count() == 0) return block;
    block.extent.space_before = points(kTableAbovePt);
    block.extent.splittable = true;
    const std::vector<double> widths = column_widths(e);
    const size_t header = e.no_header() ? 0 : 1;
    if (header) {
      std::vector<Piece> head = table_row(block, e, 0, widths, height_);
      if (head.size() == 1) {
        block.head = std::move(head.front());
        block.extent.head = block.head->height;
      } else {
        // A header row taller than a page is not repeated: it goes on over pages as a row does.
        for (Piece& piece : head) block.pieces.push_back(std::move(piece));
      }
    }
    // A row taller than what a page holds under the header is cut into bands.
    const double band = height_ - block.extent.head;
    for (size_t r = header; r < e.rows().size(); ++r)
      for (Piece& piece : table_row(block, e, r, widths, band))
        block.pieces.push_back(std::move(piece));
    fill_extent(block);
    return block;
  }

  Block operator()(const Placeholder&) { return Block(); }

 private:
  double points(double pt) const { return pt * device_.logicalDpiY() / 72.0; }

  static QFont font(double pt, bool bold = false, bool italic = false) {
    QFont f(kFontFamily);
    f.setPointSizeF(pt);
    f.setBold(bold);
    f.setItalic(italic);
    // No ligatures: the text taken from the PDF (search, copy) must read as written ("ff", not
    // "ﬀ").
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
  }

  // The text laid out in lines of the width, one under the other from 0; the block keeps it.
  QTextLayout* laid_out(Block& block, const RichText& text, const QFont& f, double width,
                        Qt::Alignment alignment = Qt::AlignLeft) {
    auto layout = std::make_unique<QTextLayout>(text.text, f, &device_);
    QTextOption option(alignment);
    // A word longer than the line is broken where the line ends; a text with a word longer than
    // any line may be broken anywhere, which Qt does in a time that grows with the text alone.
    option.setWrapMode(has_endless_word(text.text) ? QTextOption::WrapAnywhere
                                                   : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(text.formats);
    // The glyphs stay for drawing, which would otherwise shape the text a second time.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double y = 0.0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLeadingIncluded(true);
      line.setLineWidth(std::max(width, 1.0));
      line.setPosition({0.0, y});
      y += line.height();
    }
    layout->endLayout();
    block.layouts.push_back(std::move(layout));
    return block.layouts.back().get();
  }

  // The text, laid out in the text width from `indent` on, as one piece per line.
  void add_lines(Block& block, const RichText& text, const QFont& f, double indent = 0.0) {
    const QTextLayout* layout = laid_out(block, text, f, width_ - indent);
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      Piece piece;
      piece.height = line.height();
      piece.lines.push_back({layout, i, {indent, -line.y()}, Qt::black});
      block.pieces.push_back(std::move(piece));
    }
    fill_extent(block);
  }

  static void fill_extent(Block& block) {
    block.extent.pieces.clear();
    for (const Piece& piece : block.pieces) block.extent.pieces.push_back(piece.height);
  }

  // Relative widths: fractions of the text width when they add up to at most 1, else scaled to
  // the full width; a column narrower than its widest word takes room from the others (below).
  // Without widths the table spans the text width, shared out by the cells' texts.
  std::vector<double> column_widths(const Table& e) {
    const size_t n = e.column_count();
    std::vector<double> natural(n, 0.0), least(n, 0.0);
    measure_columns(e, natural, least);
    std::vector<double> out(n);
    const std::vector<double>& relative = e.widths();
    if (!relative.empty()) {
      const double sum = std::accumulate(relative.begin(), relative.end(), 0.0);
      const double table = width_ * std::min(sum, 1.0);
      for (size_t c = 0; c < n; ++c) out[c] = table * relative[c] / sum;
      widen_for_words(out, least);
      return out;
    }
    const double sum_natural = std::accumulate(natural.begin(), natural.end(), 0.0);
    const double sum_least = std::accumulate(least.begin(), least.end(), 0.0);
    for (size_t c = 0; c < n; ++c) {
      if (sum_natural <= width_)
        out[c] = width_ * natural[c] / sum_natural;
      else if (sum_least >= width_)
        out[c] = width_ * least[c] / sum_least;
      else
        out[c] =
            least[c] + (width_ - sum_least) * (natural[c] - least[c]) / (sum_natural - sum_least);
    }
    return out;
  }

  // Each column's widest line and widest word, with the cell padding (and half a point, so that
  // what was measured to fit does fit, whatever the last bits of the layout's sums).
  void measure_columns(const Table& e, std::vector<double>& natural, std::vector<double>& least) {
    const double padding = 2 * points(kCellPaddingXPt) + points(0.5);
    for (size_t r = 0; r < e.rows().size(); ++r)
      for (size_t c = 0; c < e.column_count(); ++c) {
        const Cell cell = c < e.rows()[r].size() ? e.rows()[r][c] : Cell(std::string());
        const QFontMetricsF& m = metrics(cell_font(e, r, c, cell));
        for (const QString& line : cell_text(e, cell).split(QChar(QChar::LineSeparator))) {
          natural[c] = std::max(natural[c], m.horizontalAdvance(line) + padding);
          for (const QString& word : line.split(QLatin1Char(' ')))
            least[c] = std::max(least[c], m.horizontalAdvance(word) + padding);
        }
      }
  }

  // The columns narrower than their widest word ("Grommet" in a column of a tenth of the page)
  // are widened to it, the smallest want first, as long as the other columns have room beyond
  // their own widest word; it is taken from each in proportion to that room. A word that would
  // take more than that room (a catalogue description of one word) gets none: it is broken where
  // its column ends.
  static void widen_for_words(std::vector<double>& widths, const std::vector<double>& least) {
    std::vector<double> spare(widths.size(), 0.0);
    std::vector<size_t> wanting;
    for (size_t c = 0; c < widths.size(); ++c) {
      spare[c] = std::max(widths[c] - least[c], 0.0);
      if (least[c] > widths[c]) wanting.push_back(c);
    }
    const double room = std::accumulate(spare.begin(), spare.end(), 0.0);
    std::sort(wanting.begin(), wanting.end(),
              [&](size_t a, size_t b) { return least[a] - widths[a] < least[b] - widths[b]; });
    double given = 0.0;
    for (const size_t c : wanting) {
      const double more = least[c] - widths[c];
      if (given + more > room) break;
      widths[c] += more;
      given += more;
    }
    if (given <= 0.0) return;
    for (size_t c = 0; c < widths.size(); ++c) widths[c] -= given * spare[c] / room;
  }

  // The metrics of a cell's font, one of four.
  const QFontMetricsF& metrics(const QFont& f) {
    const size_t key = (f.bold() ? 1 : 0) + (f.italic() ? 2 : 0);
    if (!metrics_[key]) metrics_[key].emplace(f, &device_);
    return *metrics_[key];
  }

  static bool bold_cell(const Table& e, size_t row, size_t column) {
    return (row == 0 && !e.no_header()) || (column == 0 && e.v_header());
  }

  static QFont cell_font(const Table& e, size_t row, size_t column, const Cell& cell) {
    const auto* styled = std::get_if<StyledText>(&cell);
    return font(kTextPt, bold_cell(e, row, column), styled && styled->style() == "comment");
  }

  static QString cell_text(const Table& e, const Cell& cell) {
    if (const auto* text = std::get_if<std::string>(&cell)) return plain_qtext(*text);
    if (const auto* number = std::get_if<velm::Num>(&cell))
      return plain_qtext(format_cell_number(*number, e.float_formatter()));
    return plain_qtext(std::get<StyledText>(cell).text());
  }

  // Row r of the table as one piece, or as bands of at most `band` each when it is taller; every
  // piece has its full grid.
  std::vector<Piece> table_row(Block& block, const Table& e, size_t r,
                               const std::vector<double>& widths, double band) {
    const double pad_x = points(kCellPaddingXPt), pad_y = points(kCellPaddingYPt);
    const Qt::Alignment alignment = e.h_align() == "C"   ? Qt::AlignHCenter
                                    : e.h_align() == "R" ? Qt::AlignRight
                                                         : Qt::AlignLeft;
    struct CellText {
      const QTextLayout* layout;
      double x;
      QColor colour;
      int next = 0;  // the first line not yet in a band
    };
    std::vector<CellText> cells;
    double x = 0.0;
    for (size_t c = 0; c < e.column_count(); ++c) {
      const Cell cell = c < e.rows()[r].size() ? e.rows()[r][c] : Cell(std::string());
      const auto* styled = std::get_if<StyledText>(&cell);
      const QTextLayout* layout =
          laid_out(block, {cell_text(e, cell), {}}, cell_font(e, r, c, cell), widths[c] - 2 * pad_x,
                   alignment);
      cells.push_back({layout, x, styled ? style_colour(styled->style()) : QColor(Qt::black)});
      x += widths[c];
    }
    const double table_width = x;
    const double content = std::max(band - 2 * pad_y, 1.0);

    std::vector<Piece> out;
    const auto unfinished = [&] {
      return std::any_of(cells.begin(), cells.end(),
                         [](const CellText& t) { return t.next < t.layout->lineCount(); });
    };
    do {
      Piece piece;
      double used = 0.0;
      for (CellText& t : cells) {
        if (t.next >= t.layout->lineCount()) continue;
        const double top = t.layout->lineAt(t.next).y();
        int last = t.next;
        // At least one line, so that every band makes progress.
        while (last < t.layout->lineCount() &&
               (last == t.next ||
                t.layout->lineAt(last).y() + t.layout->lineAt(last).height() - top <= content))
          ++last;
        for (int i = t.next; i < last; ++i)
          piece.lines.push_back({t.layout, i, {t.x + pad_x, pad_y - top}, t.colour});
        const QTextLine end = t.layout->lineAt(last - 1);
        used = std::max(used, end.y() + end.height() - top);
        t.next = last;
      }
      piece.height = used + 2 * pad_y;
      if (r == 0 && !e.no_header()) piece.shades.emplace_back(0.0, 0.0, table_width, piece.height);
      piece.rules.emplace_back(0.0, 0.0, table_width, 0.0);
      piece.rules.emplace_back(0.0, piece.height, table_width, piece.height);
      for (const CellText& t : cells) piece.rules.emplace_back(t.x, 0.0, t.x, piece.height);
      piece.rules.emplace_back(table_width, 0.0, table_width, piece.height);
      out.push_back(std::move(piece));
    } while (unfinished());
    return out;
  }

  QPaintDevice& device_;
  const double width_;
  const double height_;
  std::optional<QFontMetricsF> metrics_[4];  // of the cell fonts, by bold + 2 * italic
};

void draw_piece(QPainter& painter, const Piece& piece, double top) {
  for (const QRectF& shade : piece.shades)
    painter.fillRect(shade.translated(0.0, top), kHeaderShade);
  for (const TextLine& line : piece.lines) {
    painter.setPen(line.colour);
    line.layout->lineAt(line.index).draw(&painter, line.offset + QPointF(0.0, top));
  }
  if (!piece.bullets.empty()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const QRectF& bullet : piece.bullets) painter.drawEllipse(bullet.translated(0.0, top));
    painter.setBrush(Qt::NoBrush);
  }
  if (!piece.rules.empty()) {
    QPen pen(kRuleColour);
    pen.setWidthF(kRulePt * painter.device()->logicalDpiY() / 72.0);
    painter.setPen(pen);
    for (const QLineF& rule : piece.rules) painter.drawLine(rule.translated(0.0, top));
  }
}

}  // namespace

std::vector<Block> layout_elements(const std::vector<Element>& elements, QPaintDevice& device) {
  Layouter layouter(device);
  std::vector<Block> blocks;
  blocks.reserve(elements.size());
  for (const Element& element : elements) blocks.push_back(std::visit(layouter, element));
  return blocks;
}

std::vector<Extent> extents_of(const std::vector<Block>& blocks) {
  std::vector<Extent> out;
  out.reserve(blocks.size());
  for (const Block& block : blocks) out.push_back(block.extent);
  return out;
}

void draw_part(QPainter& painter, const Block& block, const Part& part) {
  double top = part.top;
  if (block.head) {
    draw_piece(painter, *block.head, top);
    top += block.head->height;
  }
  for (size_t i = part.first; i < part.last; ++i) {
    draw_piece(painter, block.pieces[i], top);
    top += block.pieces[i].height;
  }
}

}  // namespace velm_reporting::pdf
