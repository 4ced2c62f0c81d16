// velm-studio: the desktop program. `velm-studio [FILE]` opens the model script FILE;
// `velm-studio --smoke FILE` opens it, solves it, uses the edit window of each rigging string,
// closes and exits (0, or 1 with the failure). `--help` and `--version` print and exit 0 without a
// window; any other option, or a second file, prints the usage and exits 2 without a window;
// without a display or a platform chosen for Qt it says so and exits 1.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "apps/qt_messages.h"
#include "apps/velm-studio/studio.h"
#include "velm/core/text.h"
#include "velm/core/version.h"

namespace {

constexpr const char* kUsage =
    "usage: velm-studio [FILE]\n"
    "       velm-studio --smoke FILE\n"
    "       velm-studio -h | --help | --version\n";

constexpr const char* kHelp = R"help(
Opens the desktop program: the scene tree, the 3D view, the properties of the selected node and a
console whose line runs statements with `s` bound to the scene; FILE, a model script, is opened
when it is given.

  FILE            the model script to open, one at most; File > Save writes the model back as the
                  script the program generates (a hand-written file's comments are not kept)
  --smoke FILE    open FILE, solve it, use the edit window of each rigging string, change a report
                  setting in the report editor and press its "Open sections...", type a sling's
                  length without Enter, close without saving and exit 0, or print the step that
                  failed and why and exit 1
  -h, --help      print this help and exit
  --version       print the program's version and exit

Any other option, Qt's own among them, or a second FILE is a usage error: the usage is printed on
the error stream and the program exits 2, without a window.

The windows need a display: DISPLAY (X11) or WAYLAND_DISPLAY, or a Qt platform chosen with
QT_QPA_PLATFORM (QT_QPA_PLATFORM=offscreen runs without a display and shows nothing). Without
any of them the program says so and exits 1.
)help";

// Whether Qt has a platform to start on: a display of X11 or Wayland, or a platform the user chose.
// Without one Qt's platform plugin aborts the program before it can say anything.
bool have_platform() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

struct UsageError {
  std::string message;
};

struct StudioArguments {
  enum class Mode { Window, Smoke, Help, Version };
  Mode mode = Mode::Window;
  std::string file;  // the model to open; empty: none
};

// The usage above, nothing else: an option it does not name, or a second file, is a usage error,
// as `velm` refuses them, with the option that may have been meant. The help and the version win
// over anything else on the line. --smoke is given once, with a file that is no option.
StudioArguments parse_arguments(const std::vector<std::string>& args) {
  StudioArguments parsed;
  const std::vector<std::string> options = {"--smoke", "-h", "--help", "--version"};
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") {
      parsed.mode = StudioArguments::Mode::Help;
      return parsed;
    }
    if (arg == "--version") {
      parsed.mode = StudioArguments::Mode::Version;
      return parsed;
    }
  }
  bool have_file = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--smoke") {
      if (parsed.mode == StudioArguments::Mode::Smoke) throw UsageError{"--smoke given twice"};
      if (i + 1 >= args.size() || args[i + 1].empty())
        throw UsageError{"--smoke needs a file name"};
      if (args[i + 1] == "--smoke")
        throw UsageError{"--smoke needs a file name, got the option --smoke"};
      parsed.mode = StudioArguments::Mode::Smoke;
      if (have_file) throw UsageError{"unrecognized argument: " + args[i + 1]};
      parsed.file = args[++i];
      have_file = true;
    } else if (arg.starts_with("-") || have_file) {
      const std::string hint = velm::did_you_mean(arg, options);
      throw UsageError{"unrecognized argument: " + arg + (hint.empty() ? "" : "; " + hint)};
    } else {
      parsed.file = arg;
      have_file = true;
    }
  }
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is read before the application object: the help, the version and a usage
  // error need no window, nor a display.
  StudioArguments arguments;
  try {
    arguments = parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << kUsage << "velm-studio: error: " << e.message << '\n';
    return 2;
  }
  if (arguments.mode == StudioArguments::Mode::Help) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  if (arguments.mode == StudioArguments::Mode::Version) {
    std::cout << "velm-studio " << velm::version() << '\n';
    return 0;
  }
  if (!have_platform()) {
    std::cerr << "velm-studio: no display to show the windows on: DISPLAY and WAYLAND_DISPLAY are "
                 "not set. Run it in a desktop session, or choose a Qt platform with "
                 "QT_QPA_PLATFORM (offscreen shows nothing)\n";
    return 1;
  }
  velm::apps::leave_out_runtime_dir_note();
  QApplication app(argc, argv);
  try {
    if (arguments.mode == StudioArguments::Mode::Smoke)
      return velm::studio::run_smoke(arguments.file, std::cerr);
    velm::studio::Studio studio;
    studio.gui().show();
    if (!arguments.file.empty()) studio.open_file(arguments.file);
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::cerr << "velm-studio: " << e.what() << std::endl;
    return 1;
  }
}
