#include "velm_reporting/pdf/write_pdf.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <string_view>

#include "velm/core/errors.h"
#include "velm/core/text_file.h"
#include "velm_reporting/pdf/layout_elements.h"
#include "velm_reporting/pdf/paginate.h"

namespace velm_reporting {

namespace {
constexpr double kMarginMm = 20.0;
// Resolution of the layout and of the page content [dots per inch].
constexpr int kDpi = 600;
constexpr double kFooterPt = 8.0;
// The footer's baseline and the rule above it, below the text area [mm].
constexpr double kFooterBaselineMm = 9.0;
constexpr double kFooterRuleMm = 4.0;
const QColor kFooterColour(90, 90, 90);

double mm(double millimetres) {
  return millimetres / 25.4 * kDpi;
}

QString qtext(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The footer of a page, in the bottom margin under the text area: the model's file name, the date
// and the program on the left, "page N of M" on the right.
void draw_footer(QPainter& painter, const PageFooter& footer, int page, int pages, double width,
                 double height) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(kFooterPt);
  font.setStyleStrategy(QFont::PreferNoShaping);
  painter.setFont(font);
  const QFontMetricsF metrics(font, painter.device());

  QPen rule(kFooterColour);
  rule.setWidthF(0.3 / 72.0 * kDpi);
  painter.setPen(rule);
  painter.drawLine(QLineF(0.0, height + mm(kFooterRuleMm), width, height + mm(kFooterRuleMm)));

  painter.setPen(kFooterColour);
  const double baseline = height + mm(kFooterBaselineMm);
  const QString numbers =
      QStringLiteral("page %1 of %2").arg(QString::number(page), QString::number(pages));
  const double numbers_width = metrics.horizontalAdvance(numbers);
  painter.drawText(QPointF(width - numbers_width, baseline), numbers);

  QStringList parts;
  for (const std::string* part : {&footer.model_file, &footer.date, &footer.program})
    if (!part->empty()) parts << qtext(*part);
  // A long file name gives way in its middle, never over the page numbers.
  const QString left = metrics.elidedText(parts.join(QStringLiteral("  \u00b7  ")), Qt::ElideMiddle,
                                          width - numbers_width - mm(5.0));
  painter.drawText(QPointF(0.0, baseline), left);
}

// Qt's PDF engine writes the fonts of a document in the order of a hash table of its own, whose
// order follows the process's hash seed, random unless QT_HASH_SEED sets it: the same report
// would give other bytes in another process. For the time a document is made the seed is fixed,
// so that its bytes depend only on what it shows (and the date it carries); a seed that was fixed
// already stays so.
class FixedHashSeed {
 public:
  FixedHashSeed() : was_fixed_(QHashSeed::globalSeed() == 0) {
    QHashSeed::setDeterministicGlobalSeed();
  }
  ~FixedHashSeed() {
    if (!was_fixed_) QHashSeed::resetRandomGlobalSeed();
  }
  FixedHashSeed(const FixedHashSeed&) = delete;
  FixedHashSeed& operator=(const FixedHashSeed&) = delete;

 private:
  bool was_fixed_;
};

}  // namespace

int write_pdf(const PdfReport& report, const std::string& path, const std::string& title,
              const std::optional<PageFooter>& footer) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw velm::RuntimeError("Writing a PDF report needs a QGuiApplication");

  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const FixedHashSeed fixed_seed;
  QPdfWriter writer(&buffer);
  writer.setResolution(kDpi);
  writer.setTitle(qtext(title));
  writer.setCreator(footer && !footer->program.empty() ? qtext(footer->program)
                                                       : QStringLiteral("velm"));
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                   QPageLayout::Millimeter));

  // Each element is laid out once for the writer's text area, the pages are filled by adding up
  // heights, and each page is drawn once, with only what stands on it.
  const std::vector<pdf::Block> blocks = pdf::layout_elements(report.elements(), writer);
  const pdf::Pages pages = pdf::paginate(pdf::extents_of(blocks), writer.height());

  QPainter painter;
  if (!painter.begin(&writer))
    throw velm::RuntimeError("Cannot write PDF file " + path + ": the PDF writer did not start");
  const int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    if (i > 0) writer.newPage();
    for (const pdf::Part& part : pages[static_cast<size_t>(i)])
      pdf::draw_part(painter, blocks[part.element], part);
    if (footer) draw_footer(painter, *footer, i + 1, count, writer.width(), writer.height());
  }
  painter.end();
  buffer.close();

  // Written as every file is: beside the target and renamed over it once complete.
  const QByteArray& bytes = buffer.data();
  velm::write_text_file(path,
                        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  return count;
}

}  // namespace velm_reporting
