// Tests for velm_reporting/pdf/write_pdf.cpp: what a written PDF shows, read back with poppler's
// pdftotext and pdfinfo, its pages and page breaks, writing the file, and a produced report.
#include "velm_reporting/pdf/write_pdf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/test_support.h"
#include "tests/support/write_refusals.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "tests/velm_reporting/test_section.h"
#include "velm_reporting/pdf/layout_elements.h"

// Fontconfig keeps a cache for the life of the process, which the leak checker would report.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace velm_reporting {
namespace {

using testing::pdf_lines;

class WritePdf : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensure_gui_application(); }

  // Writes the report and checks that the page count it gives is the file's.
  int write(const PdfReport& pdf, const std::string& name = "report.pdf",
            const std::optional<PageFooter>& footer = std::nullopt) {
    const std::string path = folder_.file(name);
    const int pages = write_pdf(pdf, path, "Lift report", footer);
    EXPECT_EQ(testing::pdf_pages(path), pages);
    return pages;
  }
  std::string path(const std::string& name = "report.pdf") const { return folder_.file(name); }

  testing::ScratchFolder folder_;
};

// The index of the first line at or after `from` that holds the text, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return -1;
}

// Whether the line is exactly of the pattern (a regular expression).
::testing::AssertionResult matches(const std::string& line, const std::string& pattern) {
  if (std::regex_match(line, std::regex(pattern))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "'" << line << "' is not of the form '" << pattern << "'";
}

// A text of n lines.
Text lines_of_text(int n, const std::string& word = "line") {
  std::string text;
  for (int i = 0; i < n; ++i) text += word + " " + std::to_string(i) + "<br>";
  return Text(text);
}

TEST_F(WritePdf, EveryTextShowsInOrderAsWritten) {
  PdfReport pdf;
  pdf.add(Heading("Rigging analysis", 1));
  pdf.add(Heading("Item: <b>S1</b> &amp;   co", 2));
  pdf.add(Text("All analyzed items have a unity check ≤ 1.0 : OK<br><br>"));
  pdf.add(Text("a<br>b"));
  pdf.add(Text("<img src='/etc/hostname'> & <script>"));
  pdf.add(Text("object \xEF\xBF\xBC control \x01 end"));
  pdf.add(List({"first item", "second item"}));
  pdf.add(List({"numbered one", "numbered two"}, true));
  pdf.add(Heading("Loads", 3));
  pdf.add(Table({{"Item", "Min", "Max", "Default"},
                 {"row A", -3.44, 12.06, 0.04},
                 {"row B", StyledText("n/a", "comment"), StyledText("OK", "good"),
                  StyledText("LOAD TOO HIGH", "error")}},
                {2, 1, 1, 1}, "{:.1f}"));
  pdf.add(Table({{"default format", 0.04, StyledText("check", "attention")}}, {}, "{:.3f}", true));
  pdf.add(Table({{"Change of >\n--------------\nEffect on", "Sling\nlength"}, {"x", "+"}}, {3, 1}));
  pdf.add(Text("end of report"));
  write(pdf);
  EXPECT_EQ(testing::pdf_info(path(), "Title"), "Lift report");

  const auto lines = pdf_lines(path());
  int at = 0;
  for (const char* text :
       {"Rigging analysis", "Item: S1 & co", "All analyzed items have a unity check ≤ 1.0 : OK"}) {
    SCOPED_TRACE(text);
    at = find_line(lines, text, at);
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines[at], text);
  }
  // Markup: one line each side of <br>; data escaped or not, what no tag is shows as typed.
  ASSERT_EQ(lines[at + 1], "a");
  EXPECT_EQ(lines[at + 2], "b");
  EXPECT_EQ(lines[at + 3], "<img src='/etc/hostname'> & <script>");
  // Control characters and the object mark show as the replacement character.
  EXPECT_EQ(lines[at + 4], "object \xEF\xBF\xBD control \xEF\xBF\xBD end");
  at += 5;
  for (const char* text :
       {"first item", "second item", "1. numbered one", "2. numbered two", "Loads"}) {
    SCOPED_TRACE(text);
    at = find_line(lines, text, at);
    ASSERT_GE(at, 0);
  }
  // Cells, numbers through the table's format.
  at = find_line(lines, "Item", at);
  ASSERT_GE(at, 0);
  EXPECT_TRUE(matches(lines[at], "Item +Min +Max +Default"));
  EXPECT_TRUE(matches(lines[at + 1], "row A +-3\\.4 +12\\.1 +0\\.0"));
  EXPECT_TRUE(matches(lines[at + 2], "row B +n/a +OK +LOAD TOO HIGH"));
  EXPECT_TRUE(matches(lines[at + 3], "default format +0\\.040 +check"));
  // Line feeds in a cell are kept.
  EXPECT_TRUE(matches(lines[at + 4], "Change of > +Sling"));
  EXPECT_TRUE(matches(lines[at + 5], "-------------- +length"));
  EXPECT_EQ(lines[at + 6], "Effect on");
  EXPECT_TRUE(matches(lines[at + 7], "x +\\+"));
  EXPECT_EQ(lines[at + 8], "end of report");
  EXPECT_EQ(lines.size(), static_cast<size_t>(at + 9));

  // The text is set in DejaVu Sans, every font embedded.
  std::istringstream fonts(testing::command_output("pdffonts '" + path() + "'"));
  std::string header, rule;
  std::getline(fonts, header);
  std::getline(fonts, rule);
  const size_t embedded = header.find("emb");
  std::vector<std::string> names;
  for (std::string line; std::getline(fonts, line);) {
    names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(line.substr(embedded, 3), "yes") << line;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique"}));
}

// Pagination places what each block draws: every piece's height as its extent gives it, a
// heading's space below included.
TEST_F(WritePdf, EveryBlockGivesPaginationTheHeightsItDraws) {
  QImage page(800, 1100, QImage::Format_RGB32);
  const std::vector<Element> elements = {Heading("Rigging analysis", 1), Heading("Loads", 3),
                                         Text("a<br>b"), List({"one", "two"}),
                                         Table({{"Item", "Max"}, {"row A", 12.06}}, {}, "{:.1f}")};
  const std::vector<pdf::Block> blocks = pdf::layout_elements(elements, page);
  ASSERT_EQ(blocks.size(), elements.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(blocks[i].extent.pieces.size(), blocks[i].pieces.size());
    for (size_t j = 0; j < blocks[i].pieces.size(); ++j)
      EXPECT_EQ(blocks[i].extent.pieces[j], blocks[i].pieces[j].height) << j;
  }
}

TEST_F(WritePdf, PageBreaks) {
  struct Case {
    const char* name;
    std::vector<Element> elements;
    int pages;
  };
  const Text line("a line");
  const Table table({{"Item", "Value"}, {"S1", 1.0}});
  const Case cases[] = {
      {"break", {line, PageBreak(), line}, 2},
      {"tolerance, little used", {line, PageBreak(0.5), line}, 1},
      {"three quarters of a page", {lines_of_text(47), line}, 1},
      {"three quarters, tolerance", {lines_of_text(47), PageBreak(0.5), line}, 2},
      {"a quarter, tolerance", {lines_of_text(15), PageBreak(0.5), line}, 1},
      {"three quarters, tolerance 0.8", {lines_of_text(47), PageBreak(0.8), line}, 1},
      {"an empty page is not broken", {PageBreak(), line, PageBreak(), PageBreak(), line}, 2},
      {"nothing after the break", {line, PageBreak()}, 1},
      {"after a table", {line, table, PageBreak(), table}, 2},
      {"before a table", {line, PageBreak(), table, line}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfReport pdf;
    for (const Element& e : c.elements) pdf.add(e);
    EXPECT_EQ(write(pdf), c.pages);
  }
}

TEST_F(WritePdf, APageBreakStartsTheNextElementOnANewPage) {
  PdfReport pdf;
  pdf.add(Heading("Results", 2));
  pdf.add(PageBreak());
  pdf.add(Heading("Item: S1", 2));
  pdf.add(PageBreak());
  pdf.add(Table({{"Shackle", "UC"}, {"G1", 0.5}}));
  ASSERT_EQ(write(pdf), 3);
  EXPECT_EQ(pdf_lines(path(), 2), std::vector<std::string>{"Item: S1"});
  EXPECT_TRUE(matches(pdf_lines(path(), 3).front(), "Shackle +UC"));
}

TEST_F(WritePdf, ALongTableRepeatsItsHeaderOnEveryPage) {
  for (const bool no_header : {false, true}) {
    SCOPED_TRACE(no_header ? "no header" : "header");
    std::vector<Row> rows{{"Item", "Basecase value", "Maximum value"}};
    for (int i = 0; i < 200; ++i) rows.push_back({"sling " + std::to_string(i), 1.0 * i, 2.5});
    PdfReport pdf;
    pdf.add(lines_of_text(20, "intro"));
    pdf.add(Table(rows, {2, 1, 1}, "{:.2f}", no_header));
    pdf.add(Text("after the table"));
    const int pages = write(pdf);
    EXPECT_GE(pages, 4);

    int row = 0;
    for (int page = 1; page <= pages; ++page) {
      SCOPED_TRACE(page);
      const auto lines = pdf_lines(path(), page);
      int at = page == 1 ? find_line(lines, "intro 19") + 1 : 0;
      // The header row stands on top of every page the table spans; without header, only where
      // it is written.
      const bool header_here = (!no_header || page == 1) && row < 201;
      if (header_here) {
        ASSERT_LT(at, static_cast<int>(lines.size()));
        EXPECT_TRUE(matches(lines[at], "Item +Basecase value +Maximum value"));
        ++at;
        if (page == 1) ++row;
      }
      for (; at < static_cast<int>(lines.size()) && row < 201; ++at, ++row)
        EXPECT_TRUE(matches(lines[at], "sling " + std::to_string(row - 1) + " +" +
                                           std::to_string(row - 1) + "\\.00 +2\\.50"));
      if (page == pages) {
        EXPECT_EQ(lines.back(), "after the table");
      }
    }
    EXPECT_EQ(row, 201);
  }
}

TEST_F(WritePdf, EveryParagraphAndHeadingStandsOnceAndNoHeadingEndsAPage) {
  // Pages of paragraphs of one and two lines, and headings of each order between them: at every
  // page end a paragraph starts the next page whole, never drawn at the foot of the one before
  // as well (where a text search finds it twice).
  PdfReport pdf;
  for (int i = 0; i < 400; ++i) {
    if (i % 23 == 5) pdf.add(Heading("Heading " + std::to_string(i), 1 + i % 3));
    pdf.add(Text("paragraph " + std::to_string(i) + (i % 7 == 0 ? "<br>its second line" : "")));
  }
  const int pages = write(pdf);
  EXPECT_GE(pages, 6);
  std::map<std::string, int> seen;
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const auto lines = pdf_lines(path(), page);
    for (const std::string& line : lines) ++seen[line];
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(lines.back().starts_with("Heading")) << lines.back();
  }
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen["paragraph " + std::to_string(i)], 1);
    if (i % 23 == 5) {
      EXPECT_EQ(seen["Heading " + std::to_string(i)], 1);
    }
  }
  EXPECT_EQ(seen["its second line"], (400 + 6) / 7);
}

TEST_F(WritePdf, ATableRowIsNeverSplitAndTheHeaderRowStartsEachPage) {
  // Rows of one and of four lines: each row's lines stand on one page, and each page the table
  // goes on to starts with the header row.
  std::vector<Row> rows{{"Item", "Lines"}};
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back(
        {"row " + n, i % 3 ? n + ".a" : n + ".a\n" + n + ".b\n" + n + ".c\n" + n + ".d"});
  }
  PdfReport pdf;
  pdf.add(lines_of_text(31, "intro"));
  pdf.add(Table(rows, {0.3, 0.7}));
  const int pages = write(pdf);
  ASSERT_GE(pages, 3);
  std::map<std::string, int> page_of;
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const auto lines = pdf_lines(path(), page);
    const int header = page == 1 ? find_line(lines, "intro 30") + 1 : 0;
    ASSERT_LT(header, static_cast<int>(lines.size()));
    EXPECT_TRUE(matches(lines[header], "Item +Lines"));
    EXPECT_EQ(find_line(lines, "Item", header + 1), -1);
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, std::regex("(?:row [0-9]+ +)?([0-9]+)\\.[a-d]")))
        page_of[line.substr(line.size() - 1) + m[1].str()] = page;
    }
  }
  for (int i = 0; i < 120; i += 3) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i);
    ASSERT_TRUE(page_of.count("a" + n));
    EXPECT_EQ(page_of["b" + n], page_of["a" + n]);
    EXPECT_EQ(page_of["d" + n], page_of["a" + n]);
  }
}

TEST_F(WritePdf, ACellIsWrappedAndAWordLongerThanItsColumnBroken) {
  // The equipment list's widths: a kind that is wider than its tenth of the page takes room from
  // the wide column; a word longer than the wide column is broken where the column ends.
  std::string word;
  for (int i = 0; word.size() < 3000; ++i) word += "abcdefghij"[i % 10];
  PdfReport pdf;
  pdf.add(Table({{"ID", "Item", "Description", "Mass [t]"},
                 {"1", "Grommet", "Grommet L=41.75m (circumference), Dia 40mm, MBL 205t", 0.28},
                 {"2", "Sling", word, 0.14}},
                {0.1, 0.1, 0.65, 0.15}));
  EXPECT_EQ(write(pdf), 1);
  const auto lines = pdf_lines(path());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(matches(lines[1],
                      "1 +Grommet +Grommet L=41\\.75m \\(circumference\\), Dia 40mm, MBL "
                      "205t +0\\.280"));
  // The word, line by line, whole.
  std::string shown;
  int word_lines = 0;
  for (size_t i = 2; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_search(lines[i], m, std::regex("([a-j]+)( +0\\.140)?$"))) continue;
    shown += m[1].str();
    ++word_lines;
  }
  EXPECT_EQ(shown, word);
  EXPECT_GE(word_lines, 3000 / 80);
}

TEST_F(WritePdf, TheFooterSaysOnEveryPageWhatThePageBelongsTo) {
  PdfReport pdf;
  pdf.add(Text("first"));
  pdf.add(PageBreak());
  pdf.add(lines_of_text(200));
  const PageFooter footer{"demo_lift.velm", "2025-03-14", "velm 1.2.3"};
  const int pages = write(pdf, "report.pdf", footer);
  ASSERT_GE(pages, 4);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const auto lines = pdf_lines(path(), page);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(matches(lines.back(), "demo_lift\\.velm +· +2025-03-14 +· +velm 1\\.2\\.3 +page " +
                                          std::to_string(page) + " of " + std::to_string(pages)));
    // The footer stands below the text, apart from it.
    EXPECT_TRUE(matches(lines[lines.size() - 2], page == 1 ? "first" : "line [0-9]+"));
  }
  // A long file name gives way in its middle; what is left out of the footer is empty.
  const PageFooter long_name{std::string(400, 'a') + ".velm", "", "velm 1.2.3"};
  write(PdfReport(), "report.pdf", long_name);
  EXPECT_TRUE(matches(pdf_lines(path()).back(), "a+…a+\\.velm +· +velm 1\\.2\\.3 +page 1 of 1"));
}

TEST_F(WritePdf, PlaceholdersAndEmptyElementsShowNothing) {
  PdfReport pdf;
  pdf.add("SUMMARY_AND_CONCLUSIONS_PLACEHOLDER");
  pdf.add(List({}));
  pdf.add(Table({}));
  pdf.add(Table(std::vector<Row>(2)));
  // Empty texts take a line's room and show nothing.
  pdf.add(Heading(""));
  pdf.add(Text(""));
  pdf.add(List({"", ""}));
  pdf.add(Table({{""}}));
  pdf.add(Text("only this"));
  EXPECT_EQ(write(pdf), 1);
  EXPECT_EQ(pdf_lines(path()), std::vector<std::string>{"only this"});

  EXPECT_EQ(write(PdfReport(), "empty.pdf"), 1);
}

// The PDF is written as every file is: the writer's refusals, their kinds and what they keep.
TEST_F(WritePdf, RefusesWhatTheWriterRefusesAndKeepsTheOldFile) {
  PdfReport pdf;
  pdf.add(Text("new"));
  testing::ScratchFolder dir;
  velm::testing::expect_write_refusals(dir.file("refusals"),
                                       [&](const std::string& path) -> std::optional<std::string> {
                                         try {
                                           write_pdf(pdf, path, "t");
                                         } catch (const velm::Error& e) {
                                           return e.what();
                                         }
                                         return std::nullopt;
                                       });
}

TEST_F(WritePdf, ReplacesAFileWholeAndKeepsItsPermissions) {
  const std::string target = path();
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  PdfReport pdf;
  pdf.add(Text("new"));
  write(pdf);
  EXPECT_EQ(pdf_lines(target), std::vector<std::string>{"new"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"report.pdf"});

  // A new file gets the permissions the process gives new files.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  write(pdf, "new.pdf");
  ASSERT_EQ(::stat(path("new.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(WritePdf, AReportWithAFailedSectionIsWritten) {
  auto report = Report::create(std::make_shared<velm::Scene>(), "Lift report");
  testing::add_test_section(*report, "Failing", [](auto& section, PdfReport&, const auto&) {
    section.warnings.push_back("a<br>b");
    throw velm::AssertionError("x");
    return nullptr;
  });
  testing::add_test_section(*report, "Working", [](auto&, PdfReport& pdf, const auto&) {
    pdf.add(Heading("Rigging analysis", 1));
    pdf.add(Table({{"Item", "UC"}, {"S1", 0.5}}));
    return nullptr;
  });
  PdfReport pdf;
  EXPECT_EQ(report->produce(pdf).failed_sections, std::vector<std::string>{"Failing"});
  EXPECT_EQ(write(pdf), 1);
  const auto lines = pdf_lines(path());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Error in section Failing: AssertionError: x");
  EXPECT_EQ(lines[1], "Rigging analysis");
  EXPECT_TRUE(matches(lines[2], "Item +UC"));
  EXPECT_TRUE(matches(lines[3], "S1 +0\\.500"));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{"Warnings", "a", "b"}));
}

// The PDF written in a child process is the one written in this process (but for the date); what
// the child says comes back: Qt's messages, its failure's kind and message, its end by a signal,
// and Qt's word that memory ran out where Qt would go on without what it could not make. A child
// that fails leaves the old file and no other.
TEST_F(WritePdf, AChildProcessWritesTheSamePdfOrSaysWhyNot) {
  PdfReport pdf;
  pdf.add(Heading("Rigging analysis", 1));
  pdf.add(Table({{"Item", "UC"}, {"S1", 0.5}, {"S2", 1.25}}));
  const PageFooter footer{"lift.velm", "2024-05-01", "velm 0.1.0"};
  // The file's bytes without the line that holds the time it was written.
  const auto undated = [](const std::string& file) {
    std::stringstream out;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (line.find("/CreationDate") == std::string::npos) out << line << "\n";
    return out.str();
  };
  write_pdf(pdf, path("here.pdf"), "Lift report", footer);
  const ChildPdf child = write_pdf_in_child(pdf, path("child.pdf"), "Lift report", footer,
                                            [] { qWarning("a note of Qt's"); });
  EXPECT_EQ(child.pages, 1);
  EXPECT_EQ(child.messages, std::vector<std::string>{"a note of Qt's"});
  EXPECT_EQ(undated(path("child.pdf")), undated(path("here.pdf")));

  const std::string target = path("old.pdf");
  const struct {
    const char* name;
    std::function<void()> prepare;
    const char* kind;
    std::string message;
  } failures[] = {
      {"its own failure", [] { throw velm::KeyError("'jib'"); }, "KeyError", "'jib'"},
      {"killed", [] { ::raise(SIGKILL); }, "RuntimeError",
       "The PDF writer ended by signal 9 (Killed); " + target + " was not written"},
      {"a stream left empty", [] { qWarning("QPdfStream::writeCompressed: Error in compress()"); },
       "MemoryError", "out of memory"},
      {"a null image", [] { qWarning("QImage: out of memory, returning null image"); },
       "MemoryError", "out of memory"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    std::ofstream(target) << "old";
    EXPECT_VELM_ERROR(write_pdf_in_child(pdf, target, "Lift report", footer, f.prepare), f.kind,
                      f.message);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 20), "old");
    EXPECT_EQ(folder_.names().size(), 3u);
  }
}

}  // namespace
}  // namespace velm_reporting
