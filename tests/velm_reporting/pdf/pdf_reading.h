// Test helpers for written PDF reports: a QGuiApplication for the writer, a scratch folder, and the
// text and page count of a PDF as poppler's pdftotext and pdfinfo read them.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace velm_reporting::testing {

// The writer needs a QGuiApplication; one is made for the whole test program, offscreen.
inline void ensure_gui_application() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  static int argc = 1;
  static char name[] = "velm_reporting_test";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);  // lives as long as the program
}

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() : path_(velm::testing::new_scratch_folder("velm_pdf_")) {}
  ~ScratchFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      out.push_back(entry.path().filename().string());
    return out;
  }

 private:
  std::filesystem::path path_;
};

// The standard output of a command.
inline std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    out.append(buffer.data(), n);
  return out;
}

// The lines of a PDF (or of one page of it) as laid out, each without its leading and trailing
// blanks, empty lines left out.
inline std::vector<std::string> pdf_lines(const std::string& path, int page = 0) {
  std::string command = "pdftotext -layout -enc UTF-8 -nopgbrk";
  if (page > 0) command += " -f " + std::to_string(page) + " -l " + std::to_string(page);
  std::istringstream text(command_output(command + " '" + path + "' -"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    lines.push_back(line.substr(first, line.find_last_not_of(' ') + 1 - first));
  }
  return lines;
}

// A field of pdfinfo's answer ("Pages", "Title").
inline std::string pdf_info(const std::string& path, const std::string& field) {
  std::istringstream info(command_output("pdfinfo '" + path + "'"));
  for (std::string line; std::getline(info, line);)
    if (line.rfind(field + ":", 0) == 0) {
      const size_t value = line.find_first_not_of(' ', field.size() + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  return {};
}

inline int pdf_pages(const std::string& path) {
  return std::stoi("0" + pdf_info(path, "Pages"));
}

}  // namespace velm_reporting::testing
