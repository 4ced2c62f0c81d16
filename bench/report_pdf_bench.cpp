// Benchmark of velm_reporting/pdf: writing reports of 10, 100 and 300 pages (a chapter's mix of
// headings, texts, lists, tables and page breaks), whose time per page stays the same (within
// 20 %), the same in a child process as the command writes them, and an equipment list with one
// catalogue description of 100,000 letters (goal: under a second).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <filesystem>
#include <string>

#include "velm_reporting/pdf/write_pdf.h"

namespace {

using namespace velm_reporting;

void ensure_gui_application() {
  if (QCoreApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "report_pdf_bench";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

std::string scratch_pdf() {
  return (std::filesystem::temp_directory_path() /
          ("report_pdf_bench_" + std::to_string(::getpid()) + ".pdf"))
      .string();
}

// A report of `pages` check pages as a chapter writes them: per item a new page, headings, texts,
// a list and a table of 15 to 29 rows with styled cells, a page each.
PdfReport report_of(int pages) {
  PdfReport pdf;
  for (int t = 0; t < pages; ++t) {
    pdf.add(PageBreak());
    pdf.add(Heading("Item: S" + std::to_string(t), 2));
    pdf.add(Heading("Partial safety factors", 3));
    for (int k = 0; k < 4; ++k)
      pdf.add(
          Text("Static equilibrium of the whole system was solved for each of the <b>loadcases"
               "</b>. In each solved loadcase the loads are calculated, text " +
               std::to_string(k) + ".<br>"));
    pdf.add(List({"WLL x DAF", "Shackle MBL/3", "Documented proof load value for shackle"}));
    pdf.add(Heading("Load and conclusion", 3));
    const int rows = 15 + (t * 13) % 15;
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

const PageFooter kFooter{"demo_lift.velm", "2025-03-14", "velm 0.1.0"};

// Arg: the pages; the counters give the pages written and the seconds per page.
void BM_WritePdf(benchmark::State& state) {
  ensure_gui_application();
  const PdfReport pdf = report_of(static_cast<int>(state.range(0)));
  const std::string path = scratch_pdf();
  int pages = 0;
  for (auto _ : state) pages = write_pdf(pdf, path, "Benchmark report", kFooter);
  std::filesystem::remove(path);
  state.counters["pages"] = pages;
  state.counters["s_per_page"] = benchmark::Counter(
      pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WritePdf)->Arg(1)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// The same reports written as the command writes them, in a child process (write_pdf_in_child):
// what the child costs besides the writing (here the application object is the parent's, as the
// child inherits it; the command's child makes its own, as the command made it before).
void BM_WritePdfInChild(benchmark::State& state) {
  ensure_gui_application();
  const PdfReport pdf = report_of(static_cast<int>(state.range(0)));
  const std::string path = scratch_pdf();
  int pages = 0;
  for (auto _ : state) pages = write_pdf_in_child(pdf, path, "Benchmark report", kFooter).pages;
  std::filesystem::remove(path);
  state.counters["pages"] = pages;
}
BENCHMARK(BM_WritePdfInChild)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The equipment list of the report, one of whose catalogue descriptions has 100,000 letters: Arg 0
// in words, in the wide column; Arg 1 one word there, broken where the column ends, line after
// line; Arg 2 in words in a column of a tenth of the page (where the list had it once), a row of
// some hundred pages.
void BM_WritePdfLongDescription(benchmark::State& state) {
  ensure_gui_application();
  const std::string phrase = state.range(0) == 1 ? "abcdefghijklmnopqrstuvwxyz"
                                                 : "Large bow shackle with safety bolt, WLL 55 t; ";
  std::string description;
  while (description.size() < 100000) description += phrase;
  description.resize(100000);
  PdfReport pdf;
  pdf.add(Heading("Equipment list", 2));
  pdf.add(Table({{"ID", "Item", "Description", "Mass [t]"},
                 {"1", "Grommet", "Grommet L=41.75m (circumference), Dia 40mm, MBL 205t", 0.28},
                 state.range(0) == 2 ? Row{"11", description, "Shackle GP55", 0.03}
                                     : Row{"11", "Shackle GP55", description, 0.03}},
                {0.1, 0.1, 0.65, 0.15}));
  const std::string path = scratch_pdf();
  int pages = 0;
  for (auto _ : state) pages = write_pdf(pdf, path, "Benchmark report", kFooter);
  std::filesystem::remove(path);
  state.counters["pages"] = pages;
}
BENCHMARK(BM_WritePdfLongDescription)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
