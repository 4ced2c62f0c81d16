// What a file given to a program as a model is when it is no model script: a PDF, a shackle
// catalogue, a crane's or a lifting beam's definition file, or a report's sections file. Each
// would run as a model script and fail in that syntax (a sections file would run to an empty
// model without a word), so the command line and the studio tell them by the text they read for
// the run, and say what the file is and how a model uses it, each program in its own words for
// what the user does next.
//
// The same telling keeps a program from writing over a file of another kind than it writes.
//
//   const std::string text = velm::read_text_file(path, kMaxScriptBytes);
//   if (const std::optional<OtherFile> other = other_than_model_script(path, text))
//     throw ...(path + " is " + other->what + ", not a model script: " + ...);
//   refuse_writing_over_another_kind(out, WrittenFile::kPdf);  // ValueError over lift.velm
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace velm_rigging {

// A file of another kind than a model script: what it is, and how a model uses it.
struct OtherFile {
  enum class Kind {
    kPdf,         // a PDF file, which a report writes
    kCatalogue,   // a shackle catalogue, which a model reads from its folder
    kDefinition,  // a crane's or a lifting beam's definition file, which a model loads
    kSections,    // a report's sections file, which a report reads
  };
  Kind kind = Kind::kPdf;
  std::string what;  // "a PDF file"
  // For a catalogue or a definition file, how a model reads it ("a model reads every file whose
  // name ends in ..."); the program says what to do with that model. Empty for a PDF and a
  // sections file: they belong to a report, and each program says how it makes or takes one.
  std::string model_use;
};

// Where the text's first statement or row begins: after a byte-order mark, blanks and comment
// lines ("#"); the text's size where nothing else stands.
size_t first_meaningful(const std::string& text);

// Whether the file's name is a model script's: it ends in ".velm" or ".py", in any case.
bool is_model_script_name(const std::string& path);

// A file that neither a model script nor a sections file is, which a program would read as one of
// them and refuse in that file's syntax: told by its first bytes (a PDF's "%PDF-"), the ending of
// its name that the package reads such files by, or, where its name is no model script's, by its
// first row (a catalogue's titles, a definition file's "[table]," cells); none for a file of none
// of these kinds. Only the start of the text is looked at: a model script is not read a second
// time to tell (a large one's reading is a good part of its run).
std::optional<OtherFile> other_file(const std::string& path, const std::string& text);

// Whether `text` reads as a report's stored sections, a list of (class name, settings) pairs.
// Only a text that opens with a bracket is read as literals.
bool reads_as_sections(const std::string& text);

// What the file at `path`, whose text is `text`, is when it is no model script: a file of another
// kind (other_file) or a sections file (reads_as_sections); none for a model script.
std::optional<OtherFile> other_than_model_script(const std::string& path, const std::string& text);

// The kinds of file the programs write.
enum class WrittenFile { kModelScript, kPdf, kSections };

// Refuses writing a file of the kind `written` over the file at `path` where that file is told as
// another kind: a PDF by its first bytes, a sections file, a shackle catalogue or a definition file
// by what it holds (or, for the last two, by the ending of their names), a model script by its
// name's ending (".velm", ".py"). The ValueError says what the file is, "lift.pdf is a PDF file: a
// model script written there would replace it", with the hint to remove it or give another name.
// A file that is not there, an empty one (or of blanks only), one of the kind written and one of
// no kind the programs know are written as ever. Every program calls it before it writes a file
// the user named, and before any work.
void refuse_writing_over_another_kind(const std::string& path, WrittenFile written);

}  // namespace velm_rigging
