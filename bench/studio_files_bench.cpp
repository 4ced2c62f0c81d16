// Benchmarks of the studio's comparison of the files a model read with the disk, which runs before
// every solve, report and save and whenever the program comes back to the front: a yard of 280
// lifts, each with a hoist loading the same hook model, a lifting beam of the same definition file,
// a module drawn from the same mesh of 200,000 triangles (9 MB) and two shackles of the folder's
// own catalogue, opened in the studio (offscreen).
// - BM_FollowUnchangedFiles: the comparison when nothing changed (sizes and modification times
//   alone; the mesh is not read).
// - BM_ReadTheMesh: reading the mesh's bytes once, what each comparison would cost without them.
// - BM_FollowAChangedDefinition: the definition file changed each time, so that the model is read
//   again with its edits (a trial run and the run into the studio's scene, as after a Save As).
// - BM_RunTheYard: the yard's run into a new scene, as `velm run` runs it.
// docs/architecture.md ("The studio on a large model") holds the figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "apps/velm-studio/studio.h"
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

std::string beam(const std::string& mass) {
  return "[settings],key,value\n"
         "[Anchorpads],name,x,y,z,diameter,ax,ay,az\n"
         "P_A,-2500,0,300,60,0,1,0\n"
         "P_B,2500,0,300,60,0,1,0\n"
         "[Weights],name,mass,x,y,z\n"
         "steel," +
         mass + ",0,0,0\n";
}

// A folder removed with the program's end.
struct Folder {
  fs::path path;
  ~Folder() { fs::remove_all(path); }
};

// The folder of the yard, written once: the model, its hook model, definition file, catalogue and
// mesh.
const fs::path& yard() {
  static const Folder folder{[] {
    const fs::path out = fs::temp_directory_path() / "velm_studio_files_bench";
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(out / "yard_block.hoist.velm")
        << "s.new_frame('Crane-tip', fixed=True)\n"
           "s.new_point('Crane-tip/wire end', parent='Crane-tip')\n"
           "s.new_rigidbody('Block', mass=1.6, position=(0.0, 0.0, -6.0))\n"
           "s.new_point('Block/wire end', parent='Block', position=(0.0, 0.0, 0.5))\n"
           "s.new_point('Elevation', parent='Block', position=(0.0, 0.0, -0.5))\n"
           "s.new_cable('Crane-wire', endA='Crane-tip/wire end', endB='Block/wire end', "
           "length=5.5, EA=1000000.0)\n";
    std::ofstream(out / "yard_beam.crossyoke.csv") << beam("3.2");
    std::ofstream(out / "yard_shackle_data.csv")
        << "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
           "inside_length [mm],inside_width [mm],visual,scale\n"
           "YS,yard shackle,21,126,300,42,40,165,126,res: shackle.obj,0.42\n";
    {
      std::ofstream mesh(out / "yard_module.obj");
      for (int i = 0; i <= kMeshTriangles; ++i) mesh << "v " << i << " 0 0\nv " << i << " 1 0\n";
      for (int i = 1; i <= kMeshTriangles; ++i)
        mesh << "f " << 2 * i - 1 << ' ' << 2 * i << ' ' << 2 * i + 1 << '\n';
    }
    std::ostringstream model;
    for (int i = 0; i < kLifts; ++i) {
      char p[8];
      std::snprintf(p, sizeof p, "R%03d ", i);
      const std::string x = std::to_string(12.0 * i);
      model << "s.new_frame('" << p << "Tip', position=(" << x << ", 0.0, 40.0), fixed=True)\n"
            << "h = Hoist(s, '" << p << "hook')\n"
            << "h.load_hook('res: yard_block.hoist.velm', target='" << p << "Tip')\n"
            << "b = CrossYoke(s, '" << p << "Beam')\n"
            << "b.path = 'res: yard_beam.crossyoke.csv'\n"
            << "b.position = (" << x << ", 0.0, 23.3)\n"
            << "Shackle(s, '" << p << "Shackle A', kind='YS')\n"
            << "s.new_geometriccontact('" << p << "Contact A', parent='" << p
            << "Beam/fixedLP_P_A/P_A', child='" << p << "Shackle A/pin', inside=True)\n"
            << "Shackle(s, '" << p << "Shackle B', kind='YS')\n"
            << "s.new_geometriccontact('" << p << "Contact B', parent='" << p
            << "Beam/fixedLP_P_B/P_B', child='" << p << "Shackle B/pin', inside=True)\n"
            << "s.new_rigidbody('" << p << "Module', mass=20.0, position=(" << x
            << ", 0.0, 15.8))\n"
            << "s.new_visual('" << p << "Module/visual', parent='" << p
            << "Module', path='res: yard_module.obj')\n";
    }
    std::ofstream(out / "yard.velm") << model.str();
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
  const fs::path mesh = yard() / "yard_module.obj";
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
  bool heavy = false;
  for (auto _ : state) {
    state.PauseTiming();
    heavy = !heavy;
    std::ofstream(yard() / "yard_beam.crossyoke.csv") << beam(heavy ? "5.0" : "3.2");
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
