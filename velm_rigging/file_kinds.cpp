#include "velm_rigging/file_kinds.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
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

std::optional<OtherFile> other_file(const std::string& path, const std::string& text) {
  using Kind = OtherFile::Kind;
  if (text.starts_with("%PDF-")) return OtherFile{Kind::kPdf, "a PDF file", {}};
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string resource = velm::repr_str("res: " + name);
  const size_t at = first_meaningful(text);
  const size_t end = text.find('\n', at);
  const std::string_view first_row =
      std::string_view(text).substr(at, end == std::string::npos ? std::string::npos : end - at);
  // A catalogue's header row names the kind first and its WLL.
  if (is_catalogue_file(path) ||
      (first_row.starts_with("kind,") && first_row.find("WLL") != std::string_view::npos))
    return OtherFile{Kind::kCatalogue, "a shackle catalogue",
                     std::string("a model reads every file whose name ends in \"") +
                         kCatalogueFileEnd + "\" in its folder and the folders below it"};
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

}  // namespace velm_rigging
