// Benchmarks of the equipment nodes: catalogue lookups (converted at every read, also on the
// rigging-string solver thread), reading the catalogue and walking a model's folder for it, and
// building, reshaping and saving scenes of shackles, anchor pads and chafe guards.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/chafe_guard.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"

namespace {

using velm::Scene;
using velm_rigging::Shackle;

void BM_ShackleKindLookup(benchmark::State& state) {
  velm_rigging::load_package();
  Shackle::_read_shackle_data(std::make_shared<Scene>().get());
  for (auto _ : state) benchmark::DoNotOptimize(Shackle::shackle_kind_properties("GP800"));
}
BENCHMARK(BM_ShackleKindLookup);

void BM_ReadCatalogue(benchmark::State& state) {
  velm_rigging::load_package();
  const auto s = std::make_shared<Scene>();
  for (auto _ : state) Shackle::_read_shackle_data(s.get());
}
BENCHMARK(BM_ReadCatalogue);

// A model's own catalogue of Arg kinds beside it, its titles in words and units as a spreadsheet
// gives them, read after the project's.
void BM_ReadModelCatalogue(benchmark::State& state) {
  velm_rigging::load_package();
  const velm::bench::ScratchFolder folder("velm_catalogue_bench_");
  {
    std::ofstream out(folder.file("shackle_data.csv"));
    out << "Type,Description,Safe Working Load (te),\"MBL (= 6 x WLL) [t]\",Weight per piece (kg),"
           "Pin Dia (mm),Bow Dia (mm),Inside length (mm),Inside width (mm),Visual,Scale\n";
    for (int64_t i = 0; i < state.range(0); ++i)
      out << "JOB" << i << ",Bow shackle " << i
          << ",12,72,20.3,51,55,199,140,res: shackle.obj,0.51\n";
  }
  const auto s = std::make_shared<Scene>();
  auto resources = std::make_shared<velm::ResourceProvider>();
  resources->set_model_dir(std::filesystem::path(folder.file("")));
  s->set_resource_provider(resources);
  for (auto _ : state) Shackle::_read_shackle_data(s.get());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadModelCatalogue)->Arg(20)->Arg(1000);

// The walk that finds a model's catalogues, with what it notes, below a model at the top of a tree
// of Arg folders (Arg / 20 folders of 20 each), each holding 10 other files, one of them a
// catalogue.
void BM_FindCatalogueFiles(benchmark::State& state) {
  const velm::bench::ScratchFolder folder("velm_walk_bench_");
  for (int64_t a = 0; a < state.range(0) / 20; ++a) {
    for (int b = 0; b < 20; ++b) {
      const std::filesystem::path sub =
          std::filesystem::path(folder.file("a" + std::to_string(a))) / ("b" + std::to_string(b));
      std::filesystem::create_directories(sub);
      for (int k = 0; k < 10; ++k) std::ofstream(sub / ("part" + std::to_string(k) + ".step"));
    }
  }
  std::ofstream(std::filesystem::path(folder.file("a0")) / "b0" / "shackle_data.csv");
  velm::ResourceProvider resources(std::vector<std::filesystem::path>{});
  resources.set_model_dir(std::filesystem::path(folder.file("")));
  for (auto _ : state) {
    velm::ResourceSearchNotes notes;
    benchmark::DoNotOptimize(resources.find_resource_files("shackle_data.csv", true, true, &notes));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindCatalogueFiles)->Arg(1000)->Unit(benchmark::kMillisecond);

// A lifted object with four trunnions, four shackles and two chafe guards per unit.
std::shared_ptr<Scene> rig(int units) {
  velm_rigging::load_package();
  auto s = std::make_shared<Scene>();
  for (int i = 0; i < units; ++i) {
    const std::string unit = "U" + std::to_string(i);
    s->new_rigidbody(unit, {.mass = 100, .position = {10.0 * i, 0, 0}});
    for (int k = 0; k < 4; ++k) {
      auto pad = velm_rigging::AnchorPad::create(*s, unit + "/pad" + std::to_string(k));
      pad->set_parent(s->node(unit));
      pad->set_anchorpad_type(velm_rigging::AnchorPadType::TRUNNION);
      Shackle::create(*s, unit + "/shackle" + std::to_string(k), "GP300");
    }
    for (int k = 0; k < 2; ++k)
      velm_rigging::ChafeGuard::create(*s, unit + "/guard" + std::to_string(k), {.parent = unit});
  }
  return s;
}

void BM_BuildEquipment(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rig(static_cast<int>(state.range(0))));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 10);
}
BENCHMARK(BM_BuildEquipment)->Arg(10)->Arg(100);

void BM_ShackleKindChange(benchmark::State& state) {
  const auto s = rig(1);
  const auto sh = std::dynamic_pointer_cast<Shackle>(s->node("U0/shackle0"));
  bool large = false;
  for (auto _ : state) {
    sh->set_kind(large ? "GP800" : "GP300");
    large = !large;
  }
}
BENCHMARK(BM_ShackleKindChange);

void BM_SaveEquipment(benchmark::State& state) {
  const auto s = rig(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s->give_python_code());
  state.SetItemsProcessed(state.iterations() * state.range(0) * 10);
}
BENCHMARK(BM_SaveEquipment)->Arg(10)->Arg(100);

void BM_CopyEquipment(benchmark::State& state) {
  const auto s = rig(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s->copy());
  state.SetItemsProcessed(state.iterations() * state.range(0) * 10);
}
BENCHMARK(BM_CopyEquipment)->Arg(10)->Arg(100);

}  // namespace
