// The strip chart's share of a tick: 400 new samples of 15 watches scrolled into the bitmap and
// drawn (the plotter's catch-up worst case), and the same tick at the fastest steady rate (50
// samples). The chart draws only what is new, so neither depends on how long it has run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>

#include "gui/watch_plot_view.h"

namespace busprobe {
namespace {

class SineEvaluator final : public WatchEvaluator {
 public:
  bool evaluate(std::string_view expression, double t, double& value) override {
    value = 900 * std::sin(t * (2.0 + static_cast<double>(expression.size())));
    return true;
  }
};

void DrawNewSamples(benchmark::State& state, int perTick) {
  static int argc = 1;
  static char name[] = "bench_gui_watch_plot";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication qapp(argc, argv);
  ManualClock clock(0);
  SineEvaluator evaluator;
  WatchSampler sampler(evaluator, clock);
  for (int n = 0; n < kWatchCount; ++n) {
    WatchRecord& w = sampler.settings().watches[static_cast<size_t>(n)];
    w.name = "w" + std::to_string(n);
    w.expression = std::string(static_cast<size_t>(n + 1), 'x');
    w.scaleMin = -1000;
    w.scaleMax = 1000;
  }
  sampler.setInterval(0.001);
  sampler.run();
  WatchPlotView view(sampler);
  view.resize(1200, 400);
  double now = 1.0;
  sampler.sample(now);
  view.takeNewSamples();
  for (auto _ : state) {
    now += perTick * 0.001;
    state.PauseTiming();
    sampler.sample(now);
    state.ResumeTiming();
    view.takeNewSamples();
  }
  state.counters["columns/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * perTick, benchmark::Counter::kIsRate);
}

void BM_PlotDraws400NewSamplesOf15Watches(benchmark::State& state) {
  DrawNewSamples(state, 400);
}
BENCHMARK(BM_PlotDraws400NewSamplesOf15Watches)->Unit(benchmark::kMillisecond);

void BM_PlotDraws50NewSamplesOf15Watches(benchmark::State& state) {
  DrawNewSamples(state, 50);
}
BENCHMARK(BM_PlotDraws50NewSamplesOf15Watches)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();
