// Speed of the rope and sling property functions that a rope loop runs on every update: the
// eye-length search and the totals of a sling (two searches per eye) and of a grommet.

#include <benchmark/benchmark.h>

#include "velm_rigging/records/gear_specs.h"

namespace {

using namespace velm_rigging;

void BM_EyeLengthFromWireLength(benchmark::State& state) {
  const double wire = sling_eye_wire_length(1.0, 0.04, 0.3);
  for (auto _ : state) benchmark::DoNotOptimize(sling_eye_length_from_wire_length(wire, 0.04, 0.3));
}
BENCHMARK(BM_EyeLengthFromWireLength);

void BM_SlingTotals(benchmark::State& state) {
  RopeLoopUserProperties data;
  data.type = SLING;
  data.length = 10;
  data.diameter = 40;
  data.length_definition = NOMINAL_LENGTH;
  data.eyeA_length = data.eyeB_length = 1.0;
  data.spliceA_length = data.spliceB_length = 1.5;
  for (auto _ : state) benchmark::DoNotOptimize(rigging_item_properties_from_user_data(data));
}
BENCHMARK(BM_SlingTotals);

void BM_GrommetTotals(benchmark::State& state) {
  const RopeLoopUserProperties data;
  for (auto _ : state) benchmark::DoNotOptimize(rigging_item_properties_from_user_data(data));
}
BENCHMARK(BM_GrommetTotals);

}  // namespace
