// velm: the command line. Runs a model script with `s` bound to a new scene, and saves the scene.
//
//   velm run FILE [--save OUT] [--verbose]
//
// A failing script prints "<Kind>: <message> (line N)" on standard error and exits with 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/package.h"

namespace {

constexpr const char* kUsage = "usage: velm run FILE [--save OUT] [--verbose]\n";

struct Options {
  std::string file;
  std::string save;
  bool verbose = false;
};

bool parse(const std::vector<std::string>& args, Options& o) {
  if (args.size() < 2 || args[0] != "run") return false;
  o.file = args[1];
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--save" && i + 1 < args.size())
      o.save = args[++i];
    else if (args[i] == "--verbose")
      o.verbose = true;
    else
      return false;
  }
  return true;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw velm::FileNotFoundError("Can not read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw velm::FileNotFoundError("Can not write " + path);
}

int run(const Options& o) {
  velm::set_channel_sink(velm::default_channel_sink(o.verbose));
  velm_rigging::load_package();
  auto scene = std::make_shared<velm::Scene>();
  // Resources next to the model are found after the project's own.
  scene->resource_provider()->set_model_dir(std::filesystem::absolute(o.file).parent_path());
  velm::run_script(read_file(o.file), velm::Value(scene));
  if (!o.save.empty()) write_file(o.save, scene->give_python_code());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(std::vector<std::string>(argv + 1, argv + argc), options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    return run(options);
  } catch (const velm::Error& e) {
    std::string text = e.kind() + ": " + e.message();
    if (e.line) text += " (line " + std::to_string(*e.line) + ")";
    std::fprintf(stderr, "%s\n", text.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
  }
  return 1;
}
