#include "velm_reporting/pdf/write_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

#include "velm/core/errors.h"
#include "velm/core/text_file.h"
#include "velm_reporting/markup.h"

namespace velm_reporting {

namespace {

constexpr double kMarginMm = 20.0;
// Resolution of the layout and of the page content [dots per inch].
constexpr int kDpi = 600;
const QString kFontFamily = QStringLiteral("DejaVu Sans");
constexpr double kTextPt = 10.0;
constexpr double kHeadingPt[] = {16.0, 13.0, 11.0};  // by order 1, 2, 3

// Block margins and table measures as Qt takes them: pixels of 1/96 inch, which the layout scales
// to the writer's resolution.
double pt(double points) {
  return points * 96.0 / 72.0;
}
// A length in the layout's own coordinates, device pixels of the writer.
double device(double points) {
  return points * kDpi / 72.0;
}

QColor style_colour(const std::string& style) {
  if (style == "good") return QColor(0, 128, 0);
  if (style == "error") return QColor(200, 0, 0);
  if (style == "attention") return QColor(230, 120, 0);
  return QColor(110, 110, 110);  // comment
}

// A text as the document shows it: control characters, which could end a block or stand for an
// embedded object, show as the replacement character; line feeds (and \r\n, \r, U+2028, U+2029)
// become line separators within the block, tabs blanks.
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

QTextCharFormat char_format(double points, bool bold = false) {
  QTextCharFormat f;
  f.setFontFamilies({kFontFamily});
  f.setFontPointSize(points);
  f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
  f.setForeground(QColor(Qt::black));
  // No ligatures: the text taken from the PDF (search, copy) must read as written ("ff", not "ﬀ").
  f.setFontStyleStrategy(QFont::PreferNoShaping);
  return f;
}

// Builds the document element by element and keeps what the page breaks need: where the content
// so far ends.
class DocumentBuilder {
 public:
  // Changes are gathered in edit blocks: the layout follows once per block, not once per insert.
  explicit DocumentBuilder(QTextDocument& doc) : doc_(doc), cursor_(&doc) {
    cursor_.beginEditBlock();
  }
  ~DocumentBuilder() { cursor_.endEditBlock(); }

  void add(const Element& element) { std::visit(*this, element); }

  void operator()(const Heading& e) {
    const int order = e.order().value_or(1);
    QTextBlockFormat block;
    block.setTopMargin(pt(order == 1 ? 12 : order == 2 ? 10 : 8));
    block.setBottomMargin(pt(4));
    const QTextCharFormat chars = char_format(kHeadingPt[order - 1], true);
    begin_block(block, chars);
    insert_markup(e.text(), chars, nullptr);
  }

  void operator()(const Text& e) {
    const QTextBlockFormat block;
    const QTextCharFormat chars = char_format(kTextPt);
    begin_block(block, chars);
    insert_markup(e.text(), chars, &block);
  }

  void operator()(const List& e) {
    if (e.items().empty()) return;
    const QTextBlockFormat block;
    const QTextCharFormat chars = char_format(kTextPt);
    QTextListFormat format;
    format.setStyle(e.numbered() ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
    format.setIndent(1);
    begin_block(block, chars);
    QTextList* list = cursor_.createList(format);
    for (size_t i = 0; i < e.items().size(); ++i) {
      if (i > 0) {
        cursor_.insertBlock(block, chars);
        list->add(cursor_.block());
      }
      cursor_.insertText(plain_qtext(e.items()[i]), chars);
    }
    end_ = cursor_.block();
  }

  void operator()(const PageBreak& e) {
    if (break_pending_) return;  // the page after a pending break is empty
    // The layout of what is there so far tells how much of the page is used.
    update_layout();
    const double used = used_on_page();
    if (used <= 0.0) return;
    if (e.tolerance() && used <= *e.tolerance()) return;
    break_pending_ = true;
  }

  // A table is written page by page: each page's part is a table of its own, with the header row
  // on top, so that every part has its full grid (a table that Qt breaks over pages leaves the
  // last row on a page open at the bottom). A part is given at most the rows a page can hold,
  // laid out once, and cut after the last row that starts on its page.
  void operator()(const Table& e) {
    if (e.rows().empty() || e.column_count() == 0) return;
    const size_t header = e.no_header() ? 0 : 1;
    size_t next = header;    // the first row not yet placed
    int previous_page = -1;  // the page the previous part ends on
    do {
      // A part after the first starts on the next page.
      if (previous_page >= 0) break_pending_ = true;
      QTextTable* part = insert_table_part(e, next, rows_a_page_holds());
      update_layout();
      if (previous_page >= 0 && page_of(table_top(part)) > previous_page + 1) {
        // The part stood on the next page already: the break would leave that page empty.
        set_page_break(block_before(part), false);
        update_layout();
      }
      size_t data_rows = static_cast<size_t>(part->rows()) - header;
      size_t fitting = data_rows_on_first_page(part, header);
      if (((data_rows > 0 && fitting == 0) || !first_row_on_table_page(part)) &&
          !starts_page(part)) {
        // Not one row fits under the header: the part starts on the next page.
        set_page_break(block_before(part), true);
        update_layout();
        fitting = data_rows_on_first_page(part, header);
      }
      // Rows lower than a text line are not made, but should the page hold more rows than the
      // part was given, it takes more.
      while (fitting == data_rows && next + data_rows < e.rows().size()) {
        append_rows(part, e, next + data_rows, rows_a_page_holds());
        update_layout();
        data_rows = static_cast<size_t>(part->rows()) - header;
        fitting = data_rows_on_first_page(part, header);
      }
      // A row taller than a page still has to go somewhere.
      fitting = std::min(std::max<size_t>(fitting, 1), data_rows);
      if (fitting < data_rows)
        part->removeRows(static_cast<int>(header + fitting), static_cast<int>(data_rows - fitting));
      previous_page = page_of(row_top(part, header + fitting - 1));
      next += fitting;
    } while (next < e.rows().size());
  }

  void operator()(const Placeholder&) {}

 private:
  // Starts the block of the next element: the empty block the cursor stands in when no element has
  // used it yet, else a new one.
  void begin_block(QTextBlockFormat block, const QTextCharFormat& chars) {
    if (break_pending_) block.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    break_pending_ = false;
    if (fresh_block_) {
      cursor_.setBlockFormat(block);
      cursor_.setBlockCharFormat(chars);
      fresh_block_ = false;
    } else {
      cursor_.insertBlock(block, chars);
    }
    end_ = cursor_.block();
    end_table_ = nullptr;
  }

  // Inserts the header row and at most `count` rows from `first` on as a table, after an empty
  // block that takes no room (and carries a pending page break), and leaves the cursor in the empty
  // block after it.
  QTextTable* insert_table_part(const Table& e, size_t first, size_t count) {
    const size_t header = e.no_header() ? 0 : 1;
    const size_t rows = std::min(count, e.rows().size() - first);

    QTextTableFormat format;
    // Each cell draws its own border, so every row has its full grid; the two borders of
    // neighbouring cells make one line.
    format.setBorder(pt(0.3));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(90, 90, 90));
    format.setCellSpacing(0);
    format.setCellPadding(pt(1.5));
    // No margin below: the table ends where its last row does, which is never past the page end.
    format.setTopMargin(pt(2));
    format.setBottomMargin(0);
    format.setAlignment(Qt::AlignLeft);
    set_widths(format, e.widths(), e.column_count());

    begin_block(spacer_format(), char_format(1));
    QTextTable* table = cursor_.insertTable(static_cast<int>(header + rows),
                                            static_cast<int>(e.column_count()), format);
    if (header) fill_row(table, 0, e, 0);
    for (size_t r = 0; r < rows; ++r) fill_row(table, header + r, e, first + r);

    // The block after the table stays empty and takes no room: the next element starts a block of
    // its own, whose top margin the layout keeps (it drops the margin of a block after a table).
    cursor_.movePosition(QTextCursor::End);
    cursor_.setBlockFormat(spacer_format());
    cursor_.setBlockCharFormat(char_format(1));
    fresh_block_ = false;
    end_table_ = table;
    end_ = QTextBlock();
    return table;
  }

  // Appends at most `count` rows from `first` on to a table part.
  void append_rows(QTextTable* table, const Table& e, size_t first, size_t count) {
    const size_t rows = std::min(count, e.rows().size() - first);
    const size_t at = static_cast<size_t>(table->rows());
    table->appendRows(static_cast<int>(rows));
    for (size_t r = 0; r < rows; ++r) fill_row(table, at + r, e, first + r);
  }

  // Writes row `source` of the table element into row `row` of a table part.
  void fill_row(QTextTable* table, size_t row, const Table& e, size_t source) {
    const bool header_row = source == 0 && !e.no_header();
    QTextBlockFormat block;
    block.setAlignment(e.h_align() == "C"   ? Qt::AlignHCenter
                       : e.h_align() == "R" ? Qt::AlignRight
                                            : Qt::AlignLeft);
    // With the cell's padding, a little more room to the sides than above and below.
    block.setLeftMargin(pt(1.5));
    block.setRightMargin(pt(1.5));
    for (size_t c = 0; c < e.column_count(); ++c) {
      QTextTableCell cell = table->cellAt(static_cast<int>(row), static_cast<int>(c));
      if (header_row) {
        QTextTableCellFormat cell_format = cell.format().toTableCellFormat();
        cell_format.setBackground(QColor(220, 220, 220));
        cell.setFormat(cell_format);
      }
      QTextCursor at = cell.firstCursorPosition();
      at.setBlockFormat(block);
      QTextCharFormat chars = char_format(kTextPt, header_row || (c == 0 && e.v_header()));
      at.insertText(cell_text(e.rows()[source][c], e.float_formatter(), chars), chars);
    }
  }

  // The most rows a page can hold: no row is lower than a line of text.
  size_t rows_a_page_holds() {
    if (rows_a_page_holds_ == 0) {
      QFont font(kFontFamily);
      font.setPointSizeF(kTextPt);
      const double line = QFontMetricsF(font, doc_.documentLayout()->paintDevice()).height();
      rows_a_page_holds_ = static_cast<size_t>(doc_.pageSize().height() / line) + 1;
    }
    return rows_a_page_holds_;
  }

  // An empty block that takes no room.
  static QTextBlockFormat spacer_format() {
    QTextBlockFormat spacer;
    spacer.setLineHeight(0, QTextBlockFormat::FixedHeight);
    return spacer;
  }

  QTextBlock block_before(QTextTable* table) const {
    return doc_.findBlock(table->firstPosition() - 1);
  }

  void set_page_break(const QTextBlock& block, bool on) {
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(on ? QTextFormat::PageBreak_AlwaysBefore
                                 : QTextFormat::PageBreak_Auto);
    QTextCursor(block).setBlockFormat(format);
  }

  // Lays out what there is so far.
  void update_layout() {
    cursor_.endEditBlock();
    cursor_.beginEditBlock();
  }

  int page_of(double y) const { return static_cast<int>(std::floor(y / doc_.pageSize().height())); }

  double row_top(QTextTable* table, size_t row) const {
    const QTextBlock block = table->cellAt(static_cast<int>(row), 0).firstCursorPosition().block();
    return doc_.documentLayout()->blockBoundingRect(block).top();
  }

  // How many rows after the header start on the page the table starts on.
  size_t data_rows_on_first_page(QTextTable* table, size_t header) const {
    const int first_page = page_of(row_top(table, 0));
    size_t row = header;
    while (row < static_cast<size_t>(table->rows()) && page_of(row_top(table, row)) == first_page)
      ++row;
    return row - header;
  }

  double table_top(QTextTable* table) const {
    return doc_.documentLayout()->frameBoundingRect(table).top();
  }

  // Whether the table is the first thing on its page.
  bool starts_page(QTextTable* table) const {
    const double top = table_top(table);
    return top - page_of(top) * doc_.pageSize().height() < device(kTextPt);
  }

  bool first_row_on_table_page(QTextTable* table) const {
    return page_of(row_top(table, 0)) == page_of(table_top(table));
  }

  // Inserts the pieces of a markup text; a paragraph break starts a new block of the same format,
  // or, where there is none to give (a heading), a new line.
  void insert_markup(const std::string& markup, const QTextCharFormat& chars,
                     const QTextBlockFormat* paragraph) {
    for (const MarkupPiece& piece : parse_markup(markup)) {
      switch (piece.kind) {
        case MarkupPiece::Kind::Run: {
          QTextCharFormat f = chars;
          if (piece.bold) f.setFontWeight(QFont::Bold);
          if (piece.italic) f.setFontItalic(true);
          cursor_.insertText(plain_qtext(piece.text), f);
          break;
        }
        case MarkupPiece::Kind::ParagraphBreak:
          if (paragraph) {
            cursor_.insertBlock(*paragraph, chars);
            break;
          }
          [[fallthrough]];
        case MarkupPiece::Kind::LineBreak:
          cursor_.insertText(QString(QChar(QChar::LineSeparator)), chars);
          break;
      }
    }
    end_ = cursor_.block();
  }

  static QString cell_text(const Cell& cell, const std::string& float_formatter,
                           QTextCharFormat& chars) {
    if (const auto* text = std::get_if<std::string>(&cell)) return plain_qtext(*text);
    if (const auto* number = std::get_if<velm::Num>(&cell))
      return plain_qtext(format_cell_number(*number, float_formatter));
    const auto& styled = std::get<StyledText>(cell);
    chars.setForeground(style_colour(styled.style()));
    if (styled.style() == "comment") chars.setFontItalic(true);
    return plain_qtext(styled.text());
  }

  // Relative widths: fractions of the text width when they add up to at most 1, else scaled to the
  // full width. Without widths the table spans the text width and Qt shares it out.
  static void set_widths(QTextTableFormat& format, const std::vector<double>& widths,
                         size_t columns) {
    if (widths.empty()) {
      format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
      return;
    }
    double sum = 0;
    for (const double w : widths) sum += w;
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100 * std::min(sum, 1.0)));
    QList<QTextLength> constraints;
    for (size_t c = 0; c < columns; ++c)
      constraints.append(QTextLength(QTextLength::PercentageLength, 100 * widths[c] / sum));
    format.setColumnWidthConstraints(constraints);
  }

  // The fraction of the present page's height that the content so far takes.
  double used_on_page() const {
    double bottom = 0;
    if (end_table_)
      bottom = doc_.documentLayout()->frameBoundingRect(end_table_).bottom();
    else if (end_.isValid())
      bottom = doc_.documentLayout()->blockBoundingRect(end_).bottom();
    else
      return 0;
    const double page = doc_.pageSize().height();
    return (bottom - std::floor(bottom / page) * page) / page;
  }

  QTextDocument& doc_;
  QTextCursor cursor_;
  bool fresh_block_ = true;          // the cursor stands in an empty block no element has used
  bool break_pending_ = false;       // the next element starts a new page
  QTextBlock end_;                   // where the content so far ends: a block ...
  QTextTable* end_table_ = nullptr;  // ... or a table
  size_t rows_a_page_holds_ = 0;
};

}  // namespace

int write_pdf(const PdfReport& report, const std::string& path, const std::string& title) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw velm::RuntimeError("Writing a PDF report needs a QGuiApplication");

  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(kDpi);
  writer.setTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  writer.setCreator(QStringLiteral("velm"));
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                   QPageLayout::Millimeter));

  // The document is laid out for the writer itself, its pages the writer's text area.
  QTextDocument doc;
  doc.setUndoRedoEnabled(false);
  doc.documentLayout()->setPaintDevice(&writer);
  doc.setDocumentMargin(0);
  QFont font(kFontFamily);
  font.setPointSizeF(kTextPt);
  doc.setDefaultFont(font);
  const QSizeF page(writer.width(), writer.height());
  doc.setPageSize(page);

  {
    DocumentBuilder builder(doc);
    for (const Element& element : report.elements()) builder.add(element);
  }

  const int pages = doc.pageCount();
  QPainter painter;
  if (!painter.begin(&writer))
    throw velm::RuntimeError("Cannot write PDF file " + path + ": the PDF writer did not start");
  for (int i = 0; i < pages; ++i) {
    if (i > 0) writer.newPage();
    painter.save();
    painter.translate(0, -i * page.height());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, i * page.height(), page.width(), page.height());
    painter.setClipRect(context.clip);
    context.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
  }
  painter.end();
  buffer.close();

  // Written as every file is: beside the target and renamed over it once complete.
  const QByteArray& bytes = buffer.data();
  velm::write_text_file(path,
                        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  return pages;
}

}  // namespace velm_reporting
