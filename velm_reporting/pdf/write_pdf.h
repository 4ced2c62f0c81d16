// Writes a PDF report to a file: A4 pages with 20 mm margins, in DejaVu Sans, and a footer on every
// page that says what the page belongs to.
//
//   int pages = velm_reporting::write_pdf(pdf, "out/lift.pdf", report->title,
//                                         report->page_footer());
//
// The writer needs a QGuiApplication (QT_QPA_PLATFORM=offscreen serves where there is no display)
// and runs in its thread. No text of the report is ever read as HTML: the markup of headings and
// texts is read by parse_markup, and list items and cells are laid out as plain text.
//
// Each element is laid out once; the pages are filled by adding up the heights of its pieces
// (velm_reporting/pdf/paginate.h says the rules), so the time grows with the length of the report,
// and each page is drawn once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velm_reporting/report.h"

namespace velm_reporting {

// Writes the report and returns its page count; the footer (report.h) stands on every page, and
// without one the pages have none. The file is written as every file of the programs is
// (velm/core/text_file.h): beside the target and renamed over it once complete, through a link to
// the file the link leads to, a read-only file refused; a failure names the file and its cause
// ("PermissionError: [Errno 13] Permission denied: 'x.pdf'"), no file appears then, and a file that
// stood there stays as it was. RuntimeError when there is no QGuiApplication.
int write_pdf(const PdfReport& report, const std::string& path, const std::string& title,
              const std::optional<PageFooter>& footer = std::nullopt);

// What write_pdf_in_child gives: the page count, and the messages Qt gave in the child while it
// wrote, for the caller to show.
struct ChildPdf {
  int pages = 0;
  std::vector<std::string> messages;
};

// Writes the report as write_pdf does, but lays it out and draws it in a child process made for
// the purpose (fork), which runs `prepare` first (there it may make the QGuiApplication); the
// parent writes the file once the child has sent the whole PDF. So running out of memory while
// Qt's PDF engine works, which that engine does not survive, ends the child and not the program:
// MemoryError "out of memory" when the child ran out of memory (an allocation failed, Qt said that
// memory ran out where it goes on without what it could not make, or the child ended by a signal
// while the memory it would need is missing), the failure of the child when it failed
// otherwise (its kind and message), RuntimeError "The PDF writer ended by signal N (...); <path>
// was not written" for any other end; no file appears then, and a file that stood there stays as
// it was. For a program whose other threads hold no lock the child needs (the command line).
ChildPdf write_pdf_in_child(const PdfReport& report, const std::string& path,
                            const std::string& title, const std::optional<PageFooter>& footer,
                            const std::function<void()>& prepare = {});

}  // namespace velm_reporting
