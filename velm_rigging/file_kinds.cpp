#include "velm_rigging/file_kinds.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/value.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/section.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging {

size_t first_meaningful(const std::string& text) {
  size_t at = text.starts_with("\xef\xbb\xbf") ? 3 : 0;
  while (at < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[at]))) {
      ++at;
    } else if (text[at] == '#') {
      at = std::min(text.find('\n', at), text.size());
    } else {
      break;
    }
  }
  return at;
}

bool is_model_script_name(const std::string& path) {
  std::string ending = std::filesystem::path(path).extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".velm" || ending == ".py";
}

std::optional<OtherFile> other_file(const std::string& path, const std::string& text) {
  using Kind = OtherFile::Kind;
  if (text.starts_with("%PDF-")) return OtherFile{Kind::kPdf, "a PDF file", {}};
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string resource = velm::repr_str("res: " + name);
  const OtherFile catalogue{Kind::kCatalogue, "a shackle catalogue",
                            std::string("a model reads every file whose name ends in \"") +
                                kCatalogueFileEnd + "\" in its folder and the folders below it"};
  if (is_catalogue_file(path)) return catalogue;
  if (name.ends_with("crossyoke.csv"))
    return OtherFile{Kind::kDefinition, "the definition file of a lifting beam",
                     "a model loads it into a lifting beam, CrossYoke(s, 'Beam') and then "
                     "s['Beam'].path = " +
                         resource};
  if (name.ends_with("crane.csv"))
    return OtherFile{Kind::kDefinition, "the definition file of a crane",
                     "a model loads it into a crane, Crane(s, 'Crane') and then "
                     "s['Crane'].path = " +
                         resource};
  // Where the name tells nothing, the first row does. A model script's first statement may read
  // as titles ("RopeLoop(s, 'L', connections=('Hook/pin', 'Shackle/bow'))" names a pin and a bow):
  // its name tells it.
  if (is_model_script_name(path)) return std::nullopt;
  if (opens_with_catalogue_titles(text)) return catalogue;
  const size_t at = first_meaningful(text);
  const size_t end = text.find('\n', at);
  const std::string_view first_row =
      std::string_view(text).substr(at, end == std::string::npos ? std::string::npos : end - at);
  // A definition file's rows open its tables with "[name]" cells: "[settings],key,value".
  const size_t close = first_row.find(']');
  const bool table_row =
      first_row.starts_with('[') && close != std::string_view::npos && close > 1 &&
      std::all_of(first_row.begin() + 1, first_row.begin() + close,
                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }) &&
      first_row.substr(close + 1).starts_with(',');
  if (table_row)
    return OtherFile{Kind::kDefinition, "a definition file of a crane or a lifting beam",
                     "a model loads one, its name ending in \"crane.csv\" or \"crossyoke.csv\", "
                     "into a crane or a lifting beam, Crane(s, 'Crane') or CrossYoke(s, 'Beam') "
                     "and then its path = 'res: <file name>'"};
  return std::nullopt;
}

bool reads_as_sections(const std::string& text) {
  // A list or tuple opens with its bracket, after blanks and comments.
  const size_t at = first_meaningful(text);
  if (at >= text.size() || (text[at] != '[' && text[at] != '(')) return false;
  velm::Value stored;
  try {
    stored = velm::literal_eval(text);
  } catch (const velm::Error&) {
    return false;
  }
  if (!stored.is_sequence() || stored.items().empty()) return false;
  return std::all_of(stored.items().begin(), stored.items().end(),
                     velm_reporting::is_stored_section);
}

std::optional<OtherFile> other_than_model_script(const std::string& path, const std::string& text) {
  if (std::optional<OtherFile> other = other_file(path, text)) return other;
  // Given as a model it would run as a script that makes nothing: an empty model, without a word.
  if (reads_as_sections(text)) return OtherFile{OtherFile::Kind::kSections, "a sections file", {}};
  return std::nullopt;
}

namespace {

// What the programs call a file of each kind they write.
const char* written_what(WrittenFile written) {
  switch (written) {
    case WrittenFile::kModelScript:
      return "a model script";
    case WrittenFile::kPdf:
      return "a PDF file";
    case WrittenFile::kSections:
      return "a sections file";
  }
  return "";
}

// What may tell a file's kind: its start, and where it opens with a bracket (a sections file's
// list) the whole of it, within what a program reads of a script. Empty for a file that is not
// there or can not be read.
std::string telling_text(const std::string& path) {
  constexpr size_t kStart = 64 * 1024;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) return {};
  std::string text(static_cast<size_t>(std::min<uintmax_t>(size, kStart)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  const size_t at = first_meaningful(text);
  // Beyond what a script may hold it is no sections file a program wrote.
  if (size <= kStart || size > velm::kMaxScriptBytes || at >= text.size() ||
      (text[at] != '[' && text[at] != '('))
    return text;
  std::string rest(static_cast<size_t>(size) - text.size(), '\0');
  in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
  rest.resize(static_cast<size_t>(in.gcount()));
  return text + rest;
}

}  // namespace

void refuse_writing_over_another_kind(const std::string& path, WrittenFile written) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  const std::string text = telling_text(path);
  if (first_meaningful(text) >= text.size()) return;  // empty, or blanks only
  std::string what;
  if (const std::optional<OtherFile> other = other_than_model_script(path, text)) {
    if ((other->kind == OtherFile::Kind::kPdf && written == WrittenFile::kPdf) ||
        (other->kind == OtherFile::Kind::kSections && written == WrittenFile::kSections))
      return;
    what = other->what;
  } else if (is_model_script_name(path)) {
    if (written == WrittenFile::kModelScript) return;
    what = "a model script";
  } else {
    return;  // of no kind the programs know
  }
  throw velm::ValueError(path + " is " + what + ": " + written_what(written) +
                         " written there would replace it" +
                         velm::hint_line("remove it first, or give another name"));
}

}  // namespace velm_rigging
