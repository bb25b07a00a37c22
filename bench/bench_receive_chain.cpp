// The whole receive chain of the application: pump, receive history, trigger, counters, text line,
// Rx list, and optionally the log, for frames injected on the virtual bus. Goals: 1,000,000
// frames/s without a log, 300,000 frames/s with a Vector ASCII log open.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "traffic/logger.h"

namespace busprobe {
namespace {

enum Variant { kNoLog, kAscLog, kTextLog, kSorted };

void ReceiveChain(benchmark::State& state, Variant variant) {
  ManualClock clock;
  auto bus = VirtualBus::create();
  bench::RunningApp running(clock, bus);
  Application& app = *running.app;
  const std::string& dir = running.dir;
  // The trigger looks at every frame: give it patterns to match.
  TriggerSettings trigger;
  trigger.enableModule = 1;
  trigger.startEvents = Trigger::kAnyReception | Trigger::kSpecial1;
  trigger.specialMessage[0] = "7FF 0 8 XX XX";
  trigger.missingMessage = "123 0 XX";
  app.trigger().configure(trigger);
  if (variant == kSorted) app.settings().display.rxListType = kListSorted;
  if (variant == kAscLog) app.subsystem<Logger>().OpenLogFile(dir + "/bench.asc");
  if (variant == kTextLog) app.subsystem<Logger>().OpenLogFile(dir + "/bench.txt");

  CanFrame frame;
  frame.length = 8;
  constexpr int kBatch = 20000;
  int64_t frames = 0;
  uint32_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBatch; ++i, ++n) {
      frame.id = 0x100 + (n % 64);
      frame.data[0] = static_cast<uint8_t>(n);
      frame.data[7] = static_cast<uint8_t>(n >> 8);
      bus->inject(frame);
    }
    clock.advance(20);
    state.ResumeTiming();
    int handled;
    while ((handled = app.ProcessReceivedFrames(500)) > 0) frames += handled;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_ReceiveChainNoLog(benchmark::State& state) {
  ReceiveChain(state, kNoLog);
}
void BM_ReceiveChainSortedList(benchmark::State& state) {
  ReceiveChain(state, kSorted);
}
void BM_ReceiveChainAscLog(benchmark::State& state) {
  ReceiveChain(state, kAscLog);
}
void BM_ReceiveChainTextLog(benchmark::State& state) {
  ReceiveChain(state, kTextLog);
}
BENCHMARK(BM_ReceiveChainNoLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveChainSortedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveChainAscLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveChainTextLog)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();
