// Time to read and check a definition file, and to load and reload one into a super element:
// what a user waits for when a crane or lifting beam (re)loads its file.
// Goals (Release): reading and checking a 2,000-row file under 5 ms; loading, and reloading, a
// file of 200 property rows under 10 ms each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "velm/scene/scene.h"
#include "velm_base_extensions/definition_file.h"
#include "velm_base_extensions/super_elements_common.h"

namespace {

using velm_base_extensions::SEPKind;

// An element with plain tables, settings and a property table of each kind.
class BenchSE : public velm_base_extensions::SuperElementFrameBased {
 public:
  const std::string& csv_extension() const override {
    static const std::string ending = "bench.csv";
    return ending;
  }
  const std::vector<std::string>& data_table_names() const override {
    static const std::vector<std::string> names{"Points", "Slots"};
    return names;
  }
  const velm::OrderedMap<SEPKind>& su_property_tables() const override {
    // As a lifting beam declares them.
    static const velm::OrderedMap<SEPKind> tables{{"Visuals", SEPKind::Visual},
                                                  {"Weights", SEPKind::Weight},
                                                  {"Frames", SEPKind::Frame},
                                                  {"RoundBars", SEPKind::RoundBar}};
    return tables;
  }
  const velm::OrderedMap<std::string>& expected_settings() const override {
    static const velm::OrderedMap<std::string> settings{{"span", "[m] span"},
                                                        {"cog", "x,y,z [m] centre of gravity"}};
    return settings;
  }
};

// A file of `property_rows` property rows (a quarter of each kind) and `plain_rows` plain rows.
std::string definition_text(int property_rows, int plain_rows) {
  std::string t = "# generated\n[settings]\nspan,30.5\ncog,1.25,0,-2\n";
  const int each = property_rows / 4;
  t += "[Frames],name,x,y,z,rx,ry,rz\n";
  for (int i = 0; i < each; ++i) t += "frame" + std::to_string(i) + ",1.5,2,-3.25,0,0,90\n";
  t += "[Visuals]\n";
  for (int i = 0; i < each; ++i)
    t += "visual" + std::to_string(i) + ",res: cube.obj,0,0,1,0,0,0,2\n";
  t += "[Weights]\n";
  for (int i = 0; i < each; ++i) t += "weight" + std::to_string(i) + ",12.5,1,0,0\n";
  t += "[RoundBars]\n";
  for (int i = 0; i < each; ++i) t += "bar" + std::to_string(i) + ",2,0,1,0.25,0,1,0\n";
  t += "[Points],name,x,y,z\n";
  for (int i = 0; i < plain_rows; ++i)
    t += "\"point " + std::to_string(i) + "\",12.345,-6.5," + std::to_string(i) + "\n";
  return t;
}

void BM_ReadDefinitionFile2000Rows(benchmark::State& state) {
  const std::string text = definition_text(400, 1600);
  BenchSE declarations;
  const std::string class_name = "BenchSE";
  for (auto _ : state)
    benchmark::DoNotOptimize(velm_base_extensions::read_definition_file(
        text, "res: a.bench.csv",
        {class_name, declarations.data_table_names(), declarations.su_property_tables(),
         declarations.expected_settings(), declarations.optional_settings()}));
}
BENCHMARK(BM_ReadDefinitionFile2000Rows)->Unit(benchmark::kMillisecond);

// A scene whose resources are one temporary folder holding a 200-property-row file.
struct LoadFixture {
  LoadFixture() {
    root = std::filesystem::temp_directory_path() /
           ("velm_super_element_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    std::ofstream(root / "a.bench.csv", std::ios::binary) << definition_text(200, 20);
    provider = std::make_shared<velm::ResourceProvider>(std::vector<std::filesystem::path>{root});
  }
  ~LoadFixture() { std::filesystem::remove_all(root); }

  std::shared_ptr<BenchSE> new_element(std::shared_ptr<velm::Scene>& scene) const {
    scene = std::make_shared<velm::Scene>();
    scene->set_resource_provider(provider);
    scene->new_frame("Deck");
    return scene->construct<BenchSE>("Beam");
  }

  std::filesystem::path root;
  std::shared_ptr<velm::ResourceProvider> provider;
};

void BM_Load200PropertyRows(benchmark::State& state) {
  const LoadFixture fixture;
  std::shared_ptr<velm::Scene> scene;
  for (auto _ : state) {
    state.PauseTiming();
    auto element = fixture.new_element(scene);
    state.ResumeTiming();
    element->set_path("res: a.bench.csv");
  }
}
BENCHMARK(BM_Load200PropertyRows)->Unit(benchmark::kMillisecond);

void BM_Reload200PropertyRows(benchmark::State& state) {
  const LoadFixture fixture;
  std::shared_ptr<velm::Scene> scene;
  auto element = fixture.new_element(scene);
  element->set_path("res: a.bench.csv");
  for (auto _ : state) element->set_path("res: a.bench.csv");
}
BENCHMARK(BM_Reload200PropertyRows)->Unit(benchmark::kMillisecond);

}  // namespace
