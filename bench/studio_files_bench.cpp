// Benchmarks of the studio's comparison of the files a model read with the disk, which runs before
// every solve, report and save and whenever the program comes back to the front: the rack yard of
// 280 lifts (bench/rack_yard.h), each with a hoist loading the same hook model, a lifting beam of
// the same definition file and four shackles of the folder's own catalogue, its modules drawn from
// one mesh of 200,000 triangles (9 MB) here, opened in the studio (offscreen).
// - BM_FollowUnchangedFiles: the comparison when nothing changed (sizes and modification times
//   alone; the mesh is not read).
// - BM_ReadTheMesh: reading the mesh's bytes once, what each comparison would cost without them.
// - BM_FollowAChangedDefinition: the definition file changed each time, so that the model is read
//   again with its edits (a trial run and the run into the studio's scene, as after a Save As).
// - BM_RunTheYard: the yard's run into a new scene, as `velm run` runs it.
// docs/architecture.md ("The studio on a large model") holds the figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "apps/velm-studio/studio.h"
#include "bench/rack_yard.h"
#include "velm/core/channels.h"
#include "velm/core/text_file.h"
#include "velm/scene/scene.h"
#include "velm/script/host_names.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/gui/package_gui.h"
#include "velm_rigging/nodes/shackle.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLifts = 280;
constexpr int kMeshTriangles = 200000;

// A folder removed with the program's end.
struct Folder {
  fs::path path;
  ~Folder() { fs::remove_all(path); }
};

// The folder of the yard, written once: the model and copies of its resources, the modules' mesh
// replaced by a large one.
const fs::path& yard() {
  static const Folder folder{[] {
    const fs::path out = fs::temp_directory_path() / "velm_studio_files_bench";
    fs::remove_all(out);
    fs::create_directories(out);
    for (const fs::directory_entry& e : fs::directory_iterator(velm::bench::rack_yard_folder()))
      fs::copy_file(e.path(), out / e.path().filename());
    {
      std::ofstream mesh(out / "rack_module.obj");
      for (int i = 0; i <= kMeshTriangles; ++i) mesh << "v " << i << " 0 0\nv " << i << " 1 0\n";
      for (int i = 1; i <= kMeshTriangles; ++i)
        mesh << "f " << 2 * i - 1 << ' ' << 2 * i << ' ' << 2 * i + 1 << '\n';
    }
    std::ofstream(out / "yard.velm") << velm::bench::rack_yard(kLifts);
    // Files that have lain there a while, as a yard's files do when it is opened.
    for (const auto& file : fs::directory_iterator(out))
      fs::last_write_time(file.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    return out;
  }()};
  return folder.path;
}

// The studio with the yard open for a benchmark's run, gone with it (before the application
// object); what the model writes as it runs is not shown.
std::unique_ptr<velm::studio::Studio> open_studio;

void open_the_yard(const benchmark::State&) {
  open_studio = std::make_unique<velm::studio::Studio>();
  const velm::ChannelSilence quiet;
  if (!open_studio->open_file((yard() / "yard.velm").string())) std::abort();
}

void close_the_yard(const benchmark::State&) {
  open_studio.reset();
}

void BM_FollowUnchangedFiles(benchmark::State& state) {
  velm::studio::Studio& s = *open_studio;
  for (auto _ : state) s.follow_files_on_disk();
}
BENCHMARK(BM_FollowUnchangedFiles)
    ->Setup(open_the_yard)
    ->Teardown(close_the_yard)
    ->Unit(benchmark::kMillisecond);

void BM_ReadTheMesh(benchmark::State& state) {
  const fs::path mesh = yard() / "rack_module.obj";
  for (auto _ : state) {
    std::ifstream in(mesh, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    benchmark::DoNotOptimize(bytes.str().size());
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(mesh)) / 1e6;
}
BENCHMARK(BM_ReadTheMesh)->Unit(benchmark::kMillisecond);

void BM_FollowAChangedDefinition(benchmark::State& state) {
  velm::studio::Studio& s = *open_studio;
  const fs::path definition = yard() / "rack_beam.crossyoke.csv";
  const std::string light = velm::read_text_file(definition.string(), 1 << 20);
  std::string heavy = light;
  heavy.replace(heavy.find("steel,3.2,"), 10, "steel,5.0,");
  bool now_heavy = false;
  for (auto _ : state) {
    state.PauseTiming();
    now_heavy = !now_heavy;
    std::ofstream(definition) << (now_heavy ? heavy : light);
    state.ResumeTiming();
    const velm::ChannelSilence quiet;
    s.follow_files_on_disk();
  }
}
BENCHMARK(BM_FollowAChangedDefinition)
    ->Setup(open_the_yard)
    ->Teardown(close_the_yard)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// The yard run into a new scene, as `velm run` runs it.
void BM_RunTheYard(benchmark::State& state) {
  // What the studio loads when it is made.
  velm_rigging_gui::load_package_gui();
  velm::register_host_script_names();
  const std::string text = velm::read_text_file((yard() / "yard.velm").string(), 1 << 30);
  for (auto _ : state) {
    auto scene = std::make_shared<velm::Scene>();
    scene->resource_provider()->set_model_dir(yard());
    velm_rigging::Shackle::use_catalogue_of(*scene);
    const velm::ChannelSilence quiet;
    velm::run_script(text, velm::Value(scene));
  }
}
BENCHMARK(BM_RunTheYard)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
