// The elements of a report laid out once for the pages of the PDF writer: each heading, text, list
// and table becomes a block of pieces (its lines, a table's rows) whose heights paginate() places
// and which draw_part() draws where they land.
//
//   std::vector<Block> blocks = layout_elements(report.elements(), writer);
//   Pages pages = paginate(extents_of(blocks), writer.height());
//   for (const Part& part : pages[i]) draw_part(painter, blocks[part.element], part);
//
// Texts are laid out with QTextLayout in the text width of the device's page: a word longer than
// its line (or its table column) is broken where the line ends. A table row taller than a page is
// cut into bands at the line ends of its cells.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <vector>

#include "velm_reporting/elements.h"
#include "velm_reporting/pdf/paginate.h"

class QPaintDevice;
class QPainter;

namespace velm_reporting::pdf {

// Line `index` of a laid-out text, drawn at its own position shifted by `offset` from the top left
// of its piece.
struct TextLine {
  const QTextLayout* layout = nullptr;
  int index = 0;
  QPointF offset;
  QColor colour;
};

// What stands in one piece of a block, from the piece's top left.
struct Piece {
  double height = 0.0;
  std::vector<TextLine> lines;
  std::vector<QRectF> shades;   // grey backgrounds: header cells
  std::vector<QLineF> rules;    // the table grid
  std::vector<QRectF> bullets;  // discs of list items
};

// One element laid out. extent.pieces[i] is pieces[i].height; extent.head the head's height.
struct Block {
  Extent extent;
  std::optional<Piece> head;  // drawn on top of each part: a table's header row
  std::vector<Piece> pieces;
  std::vector<std::unique_ptr<QTextLayout>> layouts;  // the texts the lines belong to
};

// Lays out every element for the device's page (its width and height are the text area). A page
// break becomes a block with the break's extent and nothing to draw, as do placeholders and empty
// elements.
std::vector<Block> layout_elements(const std::vector<Element>& elements, QPaintDevice& device);

// The extents of the blocks, in order.
std::vector<Extent> extents_of(const std::vector<Block>& blocks);

// Draws a part of a block: its head, if it has one, and its pieces [first, last) from part.top
// down.
void draw_part(QPainter& painter, const Block& block, const Part& part);

}  // namespace velm_reporting::pdf
