// Speed of the model-script language: running a saved script, and the single expressions that goal
// seeking and the editor panels evaluate many times.
#include <benchmark/benchmark.h>

#include <string>

#include "velm/core/value.h"
#include "velm/script/interpreter.h"

namespace {

// A script shaped as saved scenes are: assignments of records' literals, one a line.
std::string saved_script(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    text += "node_" + n + " = {'name': 'Sling " + n + "', 'length': " + n +
            ".5, 'offsets': [0.0, -0.25, 1e-05], 'pins': (1, 2, 3)}\n";
    text += "node_" + n + "['offsets'][1] = node_" + n + "['length'] * 2 / 3\n";
  }
  return text;
}

void BM_RunSavedScript(benchmark::State& state) {
  const std::string script = saved_script(static_cast<int>(state.range(0)));
  for (auto _ : state) velm::run_script(script, velm::Value());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_RunSavedScript)->Arg(100)->Arg(10000);

void BM_EvalExpression(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(velm::eval_expression("(12.5 + 2 * 0.75) ** 2 / 9.81", velm::Value()));
}
BENCHMARK(BM_EvalExpression);

void BM_LiteralEvalSettings(benchmark::State& state) {
  const std::string settings =
      "[('TackleStudySection', {'DoFriction': True, 'FrictionMergeAngle': 10.0, 'AutoSkew': "
      "False, 'cases': [(1, -2.5), (3, 4.25)], 'remarks': 'it\\'s fine'})]";
  for (auto _ : state) benchmark::DoNotOptimize(velm::literal_eval(settings));
}
BENCHMARK(BM_LiteralEvalSettings);

// Stored settings and displays with many keys: the time grows with the number of entries, not with
// its square.
void BM_LiteralEvalLargeDict(benchmark::State& state) {
  std::string text = "{";
  for (int64_t i = 0; i < state.range(0); ++i) text += std::to_string(i) + ": 'v', ";
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(velm::literal_eval(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LiteralEvalLargeDict)->RangeMultiplier(8)->Range(512, 32768)->Complexity();

}  // namespace
