// The command line of velm, callable in-process so that tests run it without a child process.
//
//   velm run FILE [--save OUT] [--solve] [--verbose]   runs a model script with `s` bound to a new
//                                                      scene, solves its statics (--solve) and
//                                                      writes its model script to OUT
//   velm -c TEXT [--save OUT] [--solve] [--verbose]    runs a text the same way
//   velm report MODEL --out FILE.pdf [--sections FILE] [--save-scene FILE] [--verbose]
//                                                      runs MODEL as `run` does and writes the
//                                                      scene's report: the sections of FILE (the
//                                                      text Report::sections_to_text() writes) or
//                                                      one rigging-analysis section with its
//                                                      defaults; --save-scene writes the scene the
//                                                      last section returned, in its base case
//   velm --help (or velm alone)                        prints every command and option, the
//                                                      units and where the reference is
//   velm --version                                     prints "velm <version>"
//
// The report prints "Wrote FILE.pdf (N pages)" ("(1 page)"); each warning of its sections goes to
// the error stream as "Warning: <plain text>", with --verbose the sections' progress too (not the
// logs' info lines). A section that fails still gives the PDF (with its error heading), prints
// "Error: section '<name>' failed: <reason>" and exits 1; a model or sections file that fails, or
// a PDF that cannot be written, prints "<Kind>: <message>" and exits 1 with no PDF written. Every
// page of the PDF has a footer with the model's file name, the date, the program's version and
// "page N of M". Writing the PDF makes a QGuiApplication when there is none (QT_QPA_PLATFORM
// offscreen unless set), whose note that XDG_RUNTIME_DIR is not set is left out.
//
// --solve prints a table of the cable tensions and the body positions; when the statics do not
// converge it prints why on the error stream and exits 1. A failing script prints
// "<Kind>: <message> (line N)" on the error stream and exits 1; usage errors exit 2. The script's
// own output goes to the output stream; warnings, and with --verbose the info lines of the logs, go
// to the error stream.
//
//   int code = velm::velm_main({"-c", "print(1 + 1)"}, std::cout, std::cerr);
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velm {

// Loads what the model scripts of the command line can name: the package and the host's names
// (idempotent). The reference lists what this loads.
void load_script_names();

// Runs the command line on `args` (without the program name); returns the exit code.
int velm_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velm
