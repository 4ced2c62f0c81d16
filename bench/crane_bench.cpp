// Benchmarks of the crane: reloading the example definition into a crane with a hoist at main, and
// loading definitions with many outline rows, whose time grows in proportion to the rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/crane/crane.h"
#include "velm_rigging/package.h"

namespace {

namespace fs = std::filesystem;
using velm::Scene;
using velm_rigging::Crane;

constexpr const char* kExample = "res: example.crane.csv";

// Each reload reads and checks the file, sets the property nodes aside, makes them anew, places
// the frames, rebuilds the hook frames (the hoist's tip waits on the crane meanwhile) and the
// beauty lines, and deletes the previous set.
void BM_ReloadCraneWithHoist(benchmark::State& state) {
  velm_rigging::load_package();
  auto s = std::make_shared<Scene>();
  auto crane = Crane::create(*s, "crane");
  crane->set_path(kExample);
  crane->add_hoist_at("main");
  for (auto _ : state) crane->set_path(kExample);
}
BENCHMARK(BM_ReloadCraneWithHoist)->Unit(benchmark::kMillisecond);

// A folder with a crane definition of `rows` beauty lines, each between two of the four parents,
// so that the names of points and lines repeat as in a drawn outline; removed again at the end.
class ManyLines {
 public:
  explicit ManyLines(int64_t rows)
      : folder_(fs::temp_directory_path() /
                ("velm_crane_bench_" + std::to_string(::getpid()) + "_" + std::to_string(rows))) {
    fs::create_directories(folder_);
    std::ofstream out(folder_ / "many.crane.csv");
    out << "[settings],key,value\nboom_hinge_x,2\nboom_hinge_z,3\njib_hinge_x,30\njib_hinge_z,1\n"
           "[BoomPoints],name,x,y,z\nmain,30,0,0\n"
           "[BeautyLines],parent1,x1,y1,z1,parent2,x2,y2,z2\n";
    const char* parents[] = {"Base", "Slew", "Boom", "Jib"};
    for (int64_t i = 0; i < rows; ++i)
      out << parents[i % 4] << ',' << i % 7 << ",0," << i % 3 << ',' << parents[(i + 1) % 4] << ','
          << i % 5 << ",1," << i % 11 << '\n';
    provider_ = std::make_shared<velm::ResourceProvider>(std::vector<fs::path>{folder_});
  }
  ~ManyLines() { fs::remove_all(folder_); }
  ManyLines(const ManyLines&) = delete;
  ManyLines& operator=(const ManyLines&) = delete;

  std::shared_ptr<Scene> scene() const {
    auto s = std::make_shared<Scene>();
    s->set_resource_provider(provider_);
    return s;
  }

 private:
  fs::path folder_;
  std::shared_ptr<velm::ResourceProvider> provider_;
};

// 1,000 to 12,000 rows, with the fit of the times to a straight line through the origin.
void from_1000_to_12000_rows(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {1000, 2000, 3000, 6000, 12000}) b->Arg(rows);
  b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

// A new crane loads a definition of range(0) outline rows: three nodes per row, each named after
// its parent and made free by a number.
void BM_LoadCraneWithManyBeautyLines(benchmark::State& state) {
  velm_rigging::load_package();
  const ManyLines definition(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto s = definition.scene();
    auto crane = Crane::create(*s, "crane");
    state.ResumeTiming();
    crane->set_path("res: many.crane.csv");
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadCraneWithManyBeautyLines)->Apply(from_1000_to_12000_rows);

// The same definition loaded again: the lines of the first load go before the new ones are made.
void BM_ReloadCraneWithManyBeautyLines(benchmark::State& state) {
  velm_rigging::load_package();
  const ManyLines definition(state.range(0));
  auto s = definition.scene();
  auto crane = Crane::create(*s, "crane");
  crane->set_path("res: many.crane.csv");
  for (auto _ : state) crane->set_path("res: many.crane.csv");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReloadCraneWithManyBeautyLines)->Apply(from_1000_to_12000_rows);

}  // namespace
