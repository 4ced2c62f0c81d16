#include "apps/velm/cli.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>

#include "apps/qt_messages.h"
#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/near_names.h"
#include "velm/core/out_of_memory.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/text_file.h"
#include "velm/core/value.h"
#include "velm/core/version.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm/scene/scene.h"
#include "velm/script/host_names.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/elements.h"
#include "velm_reporting/pdf/write_pdf.h"
#include "velm_reporting/section.h"
#include "velm_rigging/file_kinds.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"
#include "velm_rigging/strings/assembly_logic.h"
#include "velm_timeline/helpers/case_runner.h"
#include "velm_timeline/timeline.h"

namespace velm {

namespace {

constexpr const char* kUsage =
    "usage: velm run FILE [--save OUT] [--solve] [--verbose]\n"
    "       velm -c TEXT [--save OUT] [--solve] [--verbose]\n"
    "       velm report MODEL --out FILE.pdf [--sections FILE] [--save-scene FILE] [--verbose]\n"
    "       velm --help | --version\n";

// What `velm --help` and `velm` alone print after the usage lines.
constexpr const char* kHelp = R"help(
Runs a model script with `s` bound to a new scene; then solves the scene's statics and saves
its model script when asked to, or writes the scene's rigging-analysis report as a PDF file.

commands:
  run FILE        run the model script in FILE; "res: name" also finds resources beside it
  -c TEXT         run the statements in TEXT
  report MODEL    run the model script in MODEL as `run` does and write its report to --out
  -h, --help      print this help and exit (also what `velm` alone does)
  --version       print the program's version and exit

options of run and -c:
  --save OUT      write the scene as a model script to OUT afterwards (a read-only OUT, a
                  file the model read, such as a definition file or a catalogue, a name
                  ending in "shackle_data.csv", which models read as a catalogue, and a file
                  of another kind, such as a PDF or a sections file, are refused)
  --solve         solve the statics; print the tension of each cable and the position of each body

options of report:
  --out FILE      the PDF file to write (required); prints "Wrote FILE (N pages)". A file of
                  another kind there (a model script, a sections file, a catalogue) is refused
  --sections F    the report's sections as a report stores them (the report editor's sections
                  text); without it one rigging-analysis section with its default settings, which
                  asks for the lifted object and so fails: give a sections file
  --save-scene F  write the analysed scene (the working copy, in its base case) as a model script

  --verbose       run and -c: print the info lines of the logs on the error stream;
                  report: print the analysis' progress on the error stream

-h, --help and --version win over anything else on the line: `velm run --help` and
`velm report --help` print this help too.

environment:
  VELM_THREADS=N  the number of threads that run a report's load cases, a whole number from 1
                  to 1024 (default: every core); the report is the same whatever the number.
                  Any other value is refused before any work, as a usage error

units: lengths and positions m, masses t, forces kN, angles and rotations degrees (a rotation
is a rotation vector in degrees), EA kN, a cable's mass_per_length t/m and diameter m, g m/s2;
the package's rope and pin diameters mm (RopeLoop.diameter, the records' diameter and dia),
kgm kg/m, MBL and MBL_total t, shackle weights kg.

A failing script prints "<Kind>: <message> (line N)" on the error stream, and a hint on the
next line where it has one, and exits 1; a usage error exits 2. The report prints each warning
of its sections on the error stream ("Warning: ..."); a section that fails still gives the PDF,
with an error heading, and "Error: section '<name>' failed: <reason>" on the error stream, and
the command exits 1. Every page of the PDF names the model's file, the date and the program's
version, and says "page N of M".

reference: docs/model-scripts.md in the sources: the model-script language, the scene and its
node kinds, the package's classes with their keywords, units and defaults, and examples.
)help";

// What the command line was asked to do.
struct Options {
  enum class Mode { Run, Command, Report, Help, Version };
  Mode mode = Mode::Help;
  std::string file;    // Run and Report: the model script
  std::string text;    // Command: the statements
  std::string save;    // where the scene's model script goes afterwards, if anywhere
  bool solve = false;  // solve the statics and print the cable tensions and body positions
  bool verbose = false;
  // Report: the PDF, the stored sections (none: one rigging-analysis section with its defaults)
  // and where the analysed scene goes, if anywhere.
  std::string out;
  std::string sections;
  std::string save_scene;
};

struct UsageError {
  std::string message;
};

// The options of the commands (those with an operand and the flags); each may be given once.
constexpr const char* kOptions[] = {"--save", "--solve",    "--verbose",
                                    "--out",  "--sections", "--save-scene"};

// Refuses, as a usage error that names both, an output that is the same file as one of `inputs`.
// The files are compared, not the texts of their paths, so that links and "./" count.
void refuse_output_over(const std::string& option, const std::string& path,
                        const std::vector<NamedFile>& inputs) {
  try {
    velm::refuse_output_over(path, inputs);
  } catch (const ValueError& e) {
    throw UsageError{option + " " + e.message()};
  }
}

// The outputs of the command, by option.
std::vector<std::pair<std::string, std::string>> outputs_of(const Options& options) {
  if (options.mode == Options::Mode::Report)
    return {{"--out", options.out}, {"--save-scene", options.save_scene}};
  return {{"--save", options.save}};
}

// An output named as a shackle catalogue would become one for the models beside it: refused
// before any work, whatever the model reads.
void refuse_catalogue_named_outputs(const Options& options) {
  for (const auto& [option, path] : outputs_of(options)) {
    if (path.empty()) continue;
    try {
      velm_rigging::refuse_catalogue_named_output(path);
    } catch (const ValueError& e) {
      throw UsageError{option + " " + e.message()};
    }
  }
}

// An output over a file of another kind than the one it writes (a model script over a PDF, a PDF
// over a model script or a catalogue) would replace what the user keeps: refused before any work.
void refuse_outputs_over_other_kinds(const Options& options) {
  for (const auto& [option, path] : outputs_of(options)) {
    if (path.empty()) continue;
    const velm_rigging::WrittenFile written = option == "--out"
                                                  ? velm_rigging::WrittenFile::kPdf
                                                  : velm_rigging::WrittenFile::kModelScript;
    try {
      velm_rigging::refuse_writing_over_another_kind(path, written);
    } catch (const ValueError& e) {
      throw UsageError{option + " " + e.message()};
    }
  }
}

// An output that is the same file as an input or as another output would replace it: the report's
// PDF over its model or sections file, or the analysed scene over the PDF. Refused before any work.
void refuse_outputs_over_inputs(const Options& options) {
  if (options.mode != Options::Mode::Report) return;
  std::vector<NamedFile> inputs = {{"the model " + options.file, options.file},
                                   {"--sections " + options.sections, options.sections}};
  for (const auto& [option, path] : outputs_of(options)) {
    refuse_output_over(option, path, inputs);
    inputs.push_back({option + " " + path, path});
  }
}

// An output over a file that the model read (a definition file, a catalogue, a hook model, a
// mesh) would leave a model that no longer runs: refused once the model has run, before anything
// is written. `velm run M --save M` stays a save of the model.
void refuse_outputs_over_files_in_use(const Options& options, const Scene& scene) {
  const auto outputs = outputs_of(options);
  if (std::all_of(outputs.begin(), outputs.end(), [](const auto& o) { return o.second.empty(); }))
    return;
  const std::vector<NamedFile> inputs = scene.named_files_in_use();
  for (const auto& [option, path] : outputs) refuse_output_over(option, path, inputs);
}

// Every output can be written: a folder, a missing or read-only folder or a read-only file would
// fail the write only after the model, and a report's whole analysis, ran. Said as the write would
// say it.
void check_outputs(const Options& options) {
  for (const auto& [option, path] : outputs_of(options))
    if (!path.empty()) check_output(path);
}

// The words that options shorten, each with its option: `--output` and its typos (`--ouput`) are
// too far from `--out` to be near it, but mean it.
constexpr std::pair<const char*, const char*> kSpelledOut[] = {{"--output", "--out"}};

// The hint of the command or option that `arg` may have meant, among `known` and the words the
// options shorten; empty where none is near.
std::string option_hint(const std::string& arg, std::vector<std::string> known) {
  for (const auto& [word, option] : kSpelledOut) {
    if (arg == word) return did_you_mean(option);
    known.emplace_back(word);
  }
  std::optional<std::string> near = nearest_name(arg, known);
  if (!near) return "";
  for (const auto& [word, option] : kSpelledOut)
    if (*near == word) near = option;
  return did_you_mean(*near);
}

bool is_option(const std::string& arg) {
  return std::find(std::begin(kOptions), std::end(kOptions), arg) != std::end(kOptions);
}

// An argument the command line does not know: a first one that is no command says which commands
// there are, and a name near a command or an option says which one may have been meant. A model
// file given without a command is meant for `run`.
UsageError unrecognized(const std::string& arg, bool have_command) {
  std::string text = "unrecognized argument: " + arg;
  const bool operand = !arg.starts_with('-');
  if (!have_command && operand)
    text += "; a command comes first: run FILE, -c TEXT or report MODEL";
  std::error_code ec;
  if (!have_command && operand &&
      (arg.ends_with(".velm") || std::filesystem::is_regular_file(arg, ec)))
    return {text + "; did you mean " + repr_str("velm run " + arg) + "?"};
  std::vector<std::string> known(std::begin(kOptions), std::end(kOptions));
  known.insert(known.end(), {"--help", "--version"});
  if (!have_command) known.insert(known.begin(), {"run", "-c", "report"});
  const std::string hint = option_hint(arg, known);
  return {hint.empty() ? text : text + "; " + hint};
}

Options parse_arguments(const std::vector<std::string>& args) {
  Options options;
  // Help and the version win over anything else on the line, also where a command's operand would
  // stand: `velm run --help` asks for the help, not for a model of that name.
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help" || arg == "--version") {
      options.mode = arg == "--version" ? Options::Mode::Version : Options::Mode::Help;
      return options;
    }
  }
  bool have_command = false;
  // An option said twice would have the second silently win over the first (one of two --save
  // files not written, and no word of it).
  std::vector<std::string> options_given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (is_option(arg)) {
      if (std::find(options_given.begin(), options_given.end(), arg) != options_given.end())
        throw UsageError{arg + " given twice"};
      options_given.push_back(arg);
    }
    // An option where its value would stand means the value was left out: `--save --solve` is no
    // file named "--solve".
    const auto operand = [&](const char* what) -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{arg + " needs an argument"};
      if (is_option(args[i + 1]) || args[i + 1] == "-c")
        throw UsageError{arg + " needs " + what + ", got the option " + args[i + 1]};
      return args[++i];
    };
    const auto file_operand = [&]() -> const std::string& {
      const std::string& name = operand("a file name");
      if (name.empty()) throw UsageError{arg + " needs a file name"};
      return name;
    };
    // The model of `run` and `report` comes first: an option in its place means it was left out.
    const auto model_operand = [&](const char* usage) -> const std::string& {
      if (i + 1 < args.size() && is_option(args[i + 1]))
        throw UsageError{std::string("the model file is missing: ") + usage};
      return operand("a model file");
    };
    if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--solve") {
      options.solve = true;
    } else if (arg == "--save") {
      options.save = file_operand();
    } else if (arg == "--out") {
      options.out = file_operand();
    } else if (arg == "--sections") {
      options.sections = file_operand();
    } else if (arg == "--save-scene") {
      options.save_scene = file_operand();
    } else if (have_command) {
      throw unrecognized(arg, have_command);
    } else if (arg == "run") {
      options.mode = Options::Mode::Run;
      options.file = model_operand("velm run FILE");
      have_command = true;
    } else if (arg == "-c") {
      options.mode = Options::Mode::Command;
      options.text = operand("a text to run");
      have_command = true;
    } else if (arg == "report") {
      options.mode = Options::Mode::Report;
      options.file = model_operand("velm report MODEL --out FILE.pdf");
      have_command = true;
    } else {
      throw unrecognized(arg, have_command);
    }
  }
  // Nothing at all asks for the help; options without a command are a mistake.
  if (args.empty()) return options;
  if (!have_command) throw UsageError{"nothing to run"};
  const bool report = options.mode == Options::Mode::Report;
  if (report && options.out.empty()) throw UsageError{"report needs --out FILE.pdf"};
  if (report && (options.solve || !options.save.empty()))
    throw UsageError{"--save and --solve belong to run and -c; report takes --save-scene"};
  if (!report && (!options.out.empty() || !options.sections.empty() || !options.save_scene.empty()))
    throw UsageError{"--out, --sections and --save-scene belong to report"};
  return options;
}

// Script output to `out`; warnings, and log lines of level Warning and above (all levels when
// verbose), to `err`. A report leaves out the GUI's log, which records the failure of a section
// that the command prints itself.
ChannelSink stream_sink(std::ostream& out, std::ostream& err, bool verbose, bool report) {
  ChannelSink sink;
  sink.on_warning = [&err](WarningCategory, const std::string& text) {
    err << warning_line(text) << std::endl;
  };
  sink.on_log = [&err, verbose, report](LogLevel level, std::string_view logger,
                                        const std::string& text) {
    if (report && logger == GuiLogger::kName) return;
    if (verbose || level >= LogLevel::Warning) err << log_line(level, logger, text) << std::endl;
  };
  sink.on_console = [&out](const std::string& text) { out << text << std::endl; };
  return sink;
}

// Routes the channels for the length of a command, then restores what was there.
class SinkScope {
 public:
  explicit SinkScope(ChannelSink sink) : previous_(set_channel_sink(std::move(sink))) {}
  ~SinkScope() { set_channel_sink(std::move(previous_)); }
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;

 private:
  ChannelSink previous_;
};

// A part of a cable between two of its pins (a held grommet's way out, its way back): the
// connections it runs over, in route order, and its largest span tension [kN].
struct HeldPart {
  std::string route;
  double tension = 0.0;
};

// The parts of a cable held at pins, where a pin divides it into two or more: each carries a
// tension of its own, which the cable's tension, the largest, does not tell.
std::vector<HeldPart> held_parts(const Cable& cable) {
  const std::vector<NodePtr> nodes = cable.connections();
  const std::vector<FrictionType> types = cable.friction_type();
  const std::vector<double>& spans = cable.results.span_tensions;
  const bool loop = cable._isloop();
  if (nodes.size() < 2 || spans.size() != nodes.size() - 1) return {};
  // Friction entries stand at the passes of a loop from its first, of an open cable from its
  // second; span k runs from pass k to pass k + 1 (on a loop the last arrives back at pass 0).
  std::vector<size_t> pins;
  for (size_t i = 0; i < types.size(); ++i)
    if (types[i] == FrictionType::Pinned) pins.push_back(loop ? i : i + 1);
  if (pins.empty() || (loop && pins.size() < 2)) return {};
  std::vector<std::pair<size_t, size_t>> bounds;  // passes where each part starts and ends
  if (loop) {
    for (size_t j = 0; j < pins.size(); ++j) {
      const size_t next = pins[(j + 1) % pins.size()];
      bounds.emplace_back(pins[j], next > pins[j] ? next : next + spans.size());
    }
  } else {
    size_t from = 0;
    for (size_t p : pins) {
      bounds.emplace_back(from, p);
      from = p;
    }
    bounds.emplace_back(from, nodes.size() - 1);
  }
  std::vector<HeldPart> out;
  for (const auto& [from, to] : bounds) {
    HeldPart part;
    for (size_t k = from; k <= to; ++k) {
      part.route += (k == from ? "" : " > ") + nodes[loop ? k % spans.size() : k]->name();
      if (k < to) part.tension = std::max(part.tension, spans[k % spans.size()]);
    }
    out.push_back(std::move(part));
  }
  return out;
}

// The results of a solve: the tension of every cable (and of each part of a cable held at pins
// where the parts differ) and the global position of every body.
std::string statics_table(const Scene& scene) {
  const auto cables = scene.nodes_of_type<Cable>();
  const auto bodies = scene.nodes_of_type<RigidBody>();
  const auto cell = [](double v) { return pyformat("{:>14.3f}", Value(v)); };
  std::vector<std::pair<std::string, double>> rows;
  for (const auto& c : cables) {
    rows.emplace_back(c->name(), c->tension());
    const std::vector<HeldPart> parts = held_parts(*c);
    const bool differ = std::any_of(parts.begin(), parts.end(), [&](const HeldPart& p) {
      return cell(p.tension) != cell(parts.front().tension);
    });
    if (differ)
      for (const HeldPart& p : parts) rows.emplace_back("  " + p.route, p.tension);
  }
  size_t width = 5;
  for (const auto& [row, tension] : rows) width = std::max(width, row.size());
  for (const auto& b : bodies) width = std::max(width, b->name().size());
  const auto name = [width](const std::string& n) {
    return n + std::string(width - n.size(), ' ');
  };
  std::string out = name("Cable") + pyformat("{:>14}", Value("Tension [kN]")) + "\n";
  for (const auto& [row, tension] : rows) out += name(row) + cell(tension) + "\n";
  out += "\n" + name("Body") + pyformat("{:>14}", Value("x [m]")) +
         pyformat("{:>14}", Value("y [m]")) + pyformat("{:>14}", Value("z [m]")) + "\n";
  for (const auto& b : bodies) {
    const Vector3 p = b->global_position();
    out += name(b->name()) + cell(p.x()) + cell(p.y()) + cell(p.z()) + "\n";
  }
  return out;
}

// What the command line asks of the user who gave a file of another kind as the model: the
// command that takes it or makes it, or the model that reads it.
std::string command_line_use(const velm_rigging::OtherFile& other, const std::string& path) {
  using Kind = velm_rigging::OtherFile::Kind;
  switch (other.kind) {
    case Kind::kPdf:
      return "velm report MODEL --out FILE.pdf writes one, the report of the model script MODEL; "
             "give the model script";
    case Kind::kSections:
      return "give it to the report of a model, velm report MODEL --out FILE.pdf --sections " +
             path;
    case Kind::kCatalogue:
    case Kind::kDefinition:
      break;
  }
  return other.model_use + "; run that model";
}

// Runs the model script of the command in a new scene, bound to `s`; resources next to a model
// file are found after the project's own.
std::shared_ptr<Scene> run_model(const Options& options) {
  load_script_names();
  const bool from_file = options.mode != Options::Mode::Command;
  const std::string text = from_file ? read_text_file(options.file, kMaxScriptBytes) : options.text;
  if (from_file) {
    if (const std::optional<velm_rigging::OtherFile> other =
            velm_rigging::other_than_model_script(options.file, text))
      throw UsageError{options.file + " is " + other->what +
                       ", not a model script: " + command_line_use(*other, options.file)};
  }
  const auto scene = std::make_shared<Scene>();
  if (from_file)
    scene->resource_provider()->set_model_dir(
        std::filesystem::absolute(options.file).parent_path());
  // Its shackles are checked against its own catalogue, not one an earlier run read.
  velm_rigging::Shackle::use_catalogue_of(*scene);
  run_script(text, Value(scene));
  return scene;
}

// The statics of --solve, whose failure the command prints itself: the solver's log line of it,
// which --verbose prints, would say it twice.
bool solve_statics_of_command(Scene& scene) {
  ChannelSink quiet = set_channel_sink({});
  set_channel_sink(quiet);
  quiet.on_log = [on_log = quiet.on_log](LogLevel level, std::string_view logger,
                                         const std::string& text) {
    if (logger != kSolverLogger && on_log) on_log(level, logger, text);
  };
  const SinkScope scope(std::move(quiet));
  return scene.solve_statics();
}

// Runs `velm run` or `velm -c`; returns the exit code.
int run(const Options& options, std::ostream& out, std::ostream& err) {
  const auto scene = run_model(options);
  refuse_outputs_over_files_in_use(options, *scene);
  int code = 0;
  if (options.solve) {
    if (solve_statics_of_command(*scene)) {
      out << statics_table(*scene);
    } else {
      err << scene->solve_activity_desc << std::endl;
      code = 1;
    }
  }
  if (!options.save.empty()) write_text_file(options.save, scene->give_python_code());
  return code;
}

// The PDF writer lays out text through Qt, which needs an application object. The process that
// writes a report's PDF (a child of the command's) makes one, without a display unless the user
// chose a platform, and it stays for the life of that process, as Qt expects of it.
void ensure_gui_application() {
  if (QCoreApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  apps::leave_out_runtime_dir_note();
  static int argc = 1;
  static char name[] = "velm";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* const application = new QGuiApplication(argc, argv);
  (void)application;
}

// A warning of a report's section as standard error prints it: its plain text as every warning
// prints (warning_line; the report's Warnings page keeps the text as it stands).
std::string report_warning_line(const std::string& markup) {
  return warning_line(velm_reporting::markup_to_plain(markup));
}

// A --sections file of another kind, whose text the report would read in a sections file's syntax
// and refuse in its words: refused before any work, saying what it is. Sections are a list, which
// opens with its bracket; a model script does not.
void refuse_other_than_sections(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  const std::string given = "--sections " + path;
  const std::string sections_are =
      "a sections file holds the report's sections as the report editor saves them, "
      "[('TackleStudySection', {...})]";
  if (const std::optional<velm_rigging::OtherFile> other = velm_rigging::other_file(path, text))
    throw UsageError{given + " is " + other->what + ", not a sections file: " + sections_are};
  const size_t at = velm_rigging::first_meaningful(text);
  if (at >= text.size()) throw UsageError{given + " is empty: " + sections_are};
  if (text[at] == '[' || text[at] == '(') return;
  if (velm_rigging::is_model_script_name(path))
    throw UsageError{given + " is a model script, not a sections file: " + sections_are +
                     "; a model script is given as the model, velm report " + path +
                     " --out FILE.pdf"};
  throw UsageError{given + " is not a sections file: " + sections_are};
}

// Runs `velm report`: the model, then its report as a PDF; returns the exit code.
int report(const Options& options, std::ostream& out, std::ostream& err) {
  // Out of memory anywhere, on any thread, even where the work went on without the memory, writes
  // nothing: the file at --out stays as it was.
  const OutOfMemoryWatch watch;
  // The sections file is data: the report reads it as literals and makes only registered sections.
  const std::string sections =
      options.sections.empty() ? std::string() : read_text_file(options.sections, kMaxScriptBytes);
  // What the model's run warned of, which the report may give again on its Warnings page (what
  // reading the shackle catalogue warned of): printed once.
  refuse_other_than_sections(options.sections, sections);
  std::set<std::string> told_by_run;
  std::shared_ptr<Scene> scene;
  {
    ChannelSink printing = set_channel_sink({});
    set_channel_sink(printing);
    ChannelSink recording = printing;
    recording.on_warning = [&told_by_run, on_warning = printing.on_warning](
                               WarningCategory category, const std::string& text) {
      told_by_run.insert(warning_line(text));
      if (on_warning) on_warning(category, text);
    };
    const SinkScope scope(std::move(recording));
    scene = run_model(options);
  }
  refuse_outputs_over_files_in_use(options, *scene);
  // The warning lines printed, which the sinks below share: made before the report, they outlive
  // it.
  std::mutex told_mutex;
  std::set<std::string> told;
  const auto report =
      velm_reporting::Report::create(scene, std::filesystem::path(options.file).stem().string());
  report->model_file = options.file;
  // Each warning as it is given: one before a long run is read before the run.
  report->set_warning_sink([&](const std::string& warning) {
    const std::string line = report_warning_line(warning);
    {
      const std::lock_guard lock(told_mutex);
      told.insert(line);
    }
    if (!told_by_run.contains(line)) err << line << std::endl;
  });
  // The progress, with --verbose, says nothing twice: a section feeds back its warnings and its
  // failure ("ERROR: ...") as progress too, and those print in their own form.
  if (options.verbose)
    report->set_feedback_sink([&](const std::string& text) {
      if (text.starts_with("ERROR:")) return;
      {
        const std::lock_guard lock(told_mutex);
        if (told.contains(warning_line(text))) return;
      }
      err << text << std::endl;
    });
  else
    report->set_feedback_sink({});
  if (options.sections.empty()) {
    report->add_new_section("TackleStudySection");
  } else {
    // Two files come in: a failure of the sections file says which one it is.
    try {
      report->load_sections(sections);
      report->check_has_sections();
    } catch (const Error& e) {
      Error named(e.kind(), "sections file " + repr_str(options.sections) + ": " + e.message());
      named.line = e.line;
      throw named;
    }
  }

  velm_reporting::PdfReport pdf;
  const velm_reporting::ProduceResult result = report->produce(pdf);
  // Each failed section says why, also when the reason stands only in the PDF's error heading.
  for (const auto& section : report->sections()) {
    if (!section->_errored) continue;
    std::string line = "Error: section '" + section->name() + "' failed";
    if (!section->failure.empty()) line += ": " + section->failure;
    err << hint_on_next_line(line) << std::endl;
  }
  // A stopped report is not complete: no file, and an existing one stays as it was.
  if (result.stopped) {
    err << "Error: the report was stopped; " << options.out << " was not written" << std::endl;
    return 1;
  }

  // The analysis read its files again; nothing it read may be replaced either.
  refuse_outputs_over_files_in_use(options, *scene);
  // The analysed scene's text is made before the PDF is written, so that running out of memory
  // there leaves the old PDF too. The working copy is saved as it stands in its base case; its
  // load cases are not saved.
  std::optional<std::string> scene_text;
  if (!options.save_scene.empty() && result.scene) {
    if (const auto t = velm_timeline::timeline_of(*result.scene)) t->activate_basecase();
    scene_text = result.scene->give_python_code();
  }
  if (watch.ran_out()) throw Error("MemoryError", "out of memory");
  // Written in a child process, which makes the application object: Qt's PDF engine does not
  // survive running out of memory, and so ends the child alone (MemoryError here), not the program.
  const velm_reporting::ChildPdf written = velm_reporting::write_pdf_in_child(
      pdf, options.out, report->title, report->page_footer(), ensure_gui_application);
  for (const std::string& message : written.messages) err << message << std::endl;
  const int pages = written.pages;
  out << "Wrote " << options.out << " (" << pages << (pages == 1 ? " page)" : " pages)")
      << std::endl;

  const int code = result.failed_sections.empty() ? 0 : 1;
  if (!options.save_scene.empty()) {
    if (!scene_text) {
      err << "Error: no section returned a scene to save to " << options.save_scene << std::endl;
      return 1;
    }
    write_text_file(options.save_scene, *scene_text);
  }
  return code;
}

}  // namespace

void load_script_names() {
  velm_rigging::load_package();
  // The rig creation logic lives with the package's GUI modules, above the package root.
  velm_rigging::assembly_logic::register_module();
  register_host_script_names();
}

int velm_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  try {
    options = parse_arguments(args);
    refuse_catalogue_named_outputs(options);
    refuse_outputs_over_inputs(options);
    refuse_outputs_over_other_kinds(options);
  } catch (const UsageError& e) {
    err << kUsage << "velm: error: " << hint_on_next_line(e.message) << '\n';
    return 2;
  }
  if (options.mode == Options::Mode::Help) {
    out << kUsage << kHelp;
    return 0;
  }
  if (options.mode == Options::Mode::Version) {
    out << "velm " << version() << '\n';
    return 0;
  }
  // The number of threads for load cases is refused in its own words before any work, not in the
  // middle of a report as the failure of whatever first runs load cases.
  try {
    velm_timeline::loadcase_threads();
  } catch (const Error& e) {
    err << "velm: error: " << e.message() << '\n';
    return 2;
  }

  // The report's --verbose shows its progress (its sections' feedback), not the logs' info lines.
  const bool report_mode = options.mode == Options::Mode::Report;
  const SinkScope sink(stream_sink(out, err, options.verbose && !report_mode, report_mode));
  try {
    check_outputs(options);
    return report_mode ? report(options, out, err) : run(options, out, err);
  } catch (const UsageError& e) {
    err << kUsage << "velm: error: " << hint_on_next_line(e.message) << '\n';
    return 2;
  } catch (const Error& e) {
    err << shown_error(e) << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    err << "MemoryError: out of memory" << std::endl;
    return 1;
  } catch (const std::exception& e) {
    err << "Error: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace velm
