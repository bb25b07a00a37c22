// The plotter's worst tick and the spectrum analyser's largest transform: a tick that finds 400
// samples due for 15 watches, evaluated by the script evaluator of a running application (goal:
// under 5 ms), and a 16384-point windowed FFT with its dB scale (goal: under 2 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/watch_subsystem.h"
#include "bench_support.h"
#include "interp/script_program.h"
#include "tools/spectrum_fft.h"

namespace busprobe {
namespace {

void BM_TickWith15WatchesAnd400DueSamples(benchmark::State& state) {
  ManualClock clock(1000.0);
  bench::RunningApp running(clock, nullptr);
  Application& app = *running.app;
  ScriptProgram& program = app.subsystem<ScriptProgram>();
  program.executeTextOnce("gain := 3 : offset := 12.5");
  // Expressions of the kinds people watch: time-based signals, variables, arithmetic.
  const char* expressions[] = {"isin(time, 1000, 1000)", "isin(time, 250, 300) + offset", "gain * 2 + offset",
                               "(time % 1000) / 10", "isin(time * 3, 1000, 500) / gain"};
  for (int n = 0; n < kWatchCount; ++n) {
    const std::string line = "def_watch " + std::to_string(n) + ", w" + std::to_string(n) + ", " +
                             expressions[n % 5] + ", -1000, 1000";
    program.executeTextOnce(line);
  }
  WatchSubsystem& watches = app.subsystem<WatchSubsystem>();
  watches.sampler().setInterval(0.001);
  watches.runPlotter();
  double nowMs = clock.nowMs();
  watches.tickStep(nowMs);
  int64_t samples = 0;
  for (auto _ : state) {
    nowMs += 400.0;  // 400 samples of 1 ms are due
    watches.tickStep(nowMs);
    samples += 400;
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  if (watches.sampler().samplesTaken() < static_cast<uint64_t>(samples))
    state.SkipWithError("samples were dropped");
}
BENCHMARK(BM_TickWith15WatchesAnd400DueSamples)->Unit(benchmark::kMillisecond);

void BM_Spectrum16384WithHannWindow(benchmark::State& state) {
  const int n = 16384;
  std::vector<float> samples(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    samples[static_cast<size_t>(i)] =
        static_cast<float>(1000 * std::sin(2 * std::numbers::pi * 123.4 * i / n));
  SpectrumComputer computer;
  computer.compute(samples.data(), n, -1000, 1000);  // the plan and window, as the first look makes them
  for (auto _ : state) {
    const std::vector<double>& db = computer.compute(samples.data(), n, -1000, 1000);
    benchmark::DoNotOptimize(db.data());
  }
}
BENCHMARK(BM_Spectrum16384WithHannWindow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();
