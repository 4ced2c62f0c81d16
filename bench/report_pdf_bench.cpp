// Benchmark of velm_reporting/pdf: writing a report of about 40 pages (30 headings, 200 texts, 40
// tables of 5 to 200 rows, page breaks as a chapter has them) to a PDF file. Goal: under 2 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <filesystem>
#include <string>

#include "velm_reporting/pdf/write_pdf.h"

namespace {

using namespace velm_reporting;

PdfReport forty_pages() {
  PdfReport pdf;
  int texts = 0;
  for (int t = 0; t < 40; ++t) {
    // 30 headings: a page break and a section every fourth table, a subsection every second.
    if (t % 4 == 0) {
      pdf.add(PageBreak(0.5));
      pdf.add(Heading("Item: S" + std::to_string(t), 2));
    }
    if (t % 2 == 1) pdf.add(Heading("Partial safety factors", 3));
    for (int k = 0; k < 5; ++k, ++texts)
      pdf.add(
          Text("Static equilibrium of the whole system was solved for each of the <b>loadcases"
               "</b>. In each solved loadcase the loads are calculated, text " +
               std::to_string(texts) + ".<br>"));
    const int rows = t == 0 ? 200 : 5 + (t * 13) % 50;
    std::vector<Row> data{
        {"Item", "Basecase value", "Maximum value", "Maximum in loadcase", "Max / Basecase"}};
    for (int r = 0; r < rows; ++r)
      data.push_back(
          {"Sling " + std::to_string(r), 120.0 + r, 135.25 + r,
           StyledText("LC" + std::to_string(r % 7) + " & LC" + std::to_string(r % 5), "comment"),
           StyledText("1.13", r % 9 ? "good" : "error")});
    pdf.add(Table(std::move(data), {2, 1, 1, 3, 1}, "{:.2f}"));
  }
  return pdf;
}

void BM_WritePdf(benchmark::State& state) {
  if (!QCoreApplication::instance()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "report_pdf_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
  const PdfReport pdf = forty_pages();
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("report_pdf_bench_" + std::to_string(::getpid()) + ".pdf"))
                               .string();
  int pages = 0;
  for (auto _ : state) pages = write_pdf(pdf, path, "Benchmark report");
  std::filesystem::remove(path);
  state.counters["pages"] = pages;
}
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond);

}  // namespace
