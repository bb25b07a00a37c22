// The Rx pane on saturated buses: 20,000 short frames per second (one classic bus) or 42,000 (two)
// arrive, so every 50 ms tick brings 1000 or 2100 of them, from 4096 distinct identifiers, with
// MaxWindowLines 10000, in the history and in the sorted view. Measured: the whole tick (pump,
// text lines, list, pane refresh and the repaint that follows) with the list already full and with
// it emptied before every tick (the two must cost about the same), and the pane's part alone, with
// the resident memory after the run to show that it stays flat.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/application.h"
#include "gui/gui_user_interface.h"
#include "gui/main_window.h"
#include "gui/window_places.h"

namespace busprobe {
namespace {

constexpr int kFramesPerTick = 1000;  // 20,000 frames/s at one tick per 50 ms
constexpr uint32_t kIdentifiers = 4096;  // 2048 on each bus

std::string ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "busprobe-bench-XXXXXX").string();
  return mkdtemp(tmpl.data());
}

double ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

// One program with its main window on a virtual bus that a foreign node floods.
struct Flooded {
  explicit Flooded(int listType = kListHistory, int combined = 0) : dir(ScratchDir()), bus(VirtualBus::create()) {
    AppOptions options;
    options.configDir = dir;
    options.lockDir = dir;
    options.virtualBus = bus;
    app = std::make_unique<Application>(ui, clock, options);
    app->addSettingsPart([this](SettingsIo& io) { places.settings(io); });
    app->startUp();
    app->settings().display.maxWindowLines = 10000;
    app->settings().display.rxTxCombined = combined;
    app->settings().display.rxListType = listType;
    window = std::make_unique<MainWindow>(*app, places);
    ui.attach(window.get());
    window->resize(1000, 750);
    window->show();
    while (!app->running()) tick();
  }
  ~Flooded() {
    ui.detach();
    window.reset();
    app.reset();
    std::filesystem::remove_all(dir);
  }
  void tick() {
    clock.advance(50);
    app->tick();
  }
  // A driver stamps every frame when it arrives: the tick's frames are spread over the 50 ms
  // before it. Identifiers cycle through both buses, so a sorted list meets a new key all the
  // time once it is full.
  void inject(int n) {
    CanFrame frame;
    frame.length = 2;
    const uint32_t start = static_cast<uint32_t>(clock.nowMs());
    for (int i = 0; i < n; ++i) {
      const uint32_t k = next++ % kIdentifiers;
      frame.id = (k & 0x7FF) | ((k >> 11) << CanFrame::kBusShift);
      frame.timestamp = start + static_cast<uint32_t>(i * 50 / n);
      frame.data[0] = static_cast<uint8_t>(next);
      frame.data[1] = static_cast<uint8_t>(next >> 8);
      bus->inject(frame);
    }
  }

  std::string dir;
  std::shared_ptr<VirtualBus> bus;
  ManualClock clock;
  GuiUserInterface ui;
  WindowPlaces places;
  std::unique_ptr<Application> app;
  std::unique_ptr<MainWindow> window;
  uint32_t next = 0;
};

// Arguments: list type, frames per tick, list emptied before every tick (1) or kept full (0).
void BM_GuiTickSaturatedBus(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  const bool empty = state.range(2) != 0;
  Flooded f(type);
  for (int i = 0; i < 10; ++i) {
    f.inject(frames);
    f.tick();
    QCoreApplication::processEvents();
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (empty) {
      f.app->traffic().EraseList(TrafficPaths::kRxList);
      f.window->refreshFrameList(TrafficPaths::kRxList);
    }
    QCoreApplication::processEvents();
    f.inject(frames);
    state.ResumeTiming();
    f.tick();
    // The repaint of the pane, and what it leaves for the window's idle time before the next tick.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["rows"] = static_cast<double>(f.window->rxPane()->model()->rowCount());
  state.counters["rss_MB"] = ResidentMegabytes();
}
BENCHMARK(BM_GuiTickSaturatedBus)
    ->ArgNames({"sorted", "frames", "empty"})
    ->ArgsProduct({{kListHistory, kListSorted}, {kFramesPerTick, 2100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// A long flood: the resident memory after it must be what it was after the first seconds.
void BM_GuiLongFloodMemory(benchmark::State& state) {
  Flooded f(static_cast<int>(state.range(0)));
  double first = 0;
  int ticks = 0;
  for (auto _ : state) {
    f.inject(2100);
    f.tick();
    QCoreApplication::processEvents();
    if (++ticks == 200) first = ResidentMegabytes();
  }
  state.counters["rss_MB_at_10s"] = first;
  state.counters["rss_MB_end"] = ResidentMegabytes();
  state.counters["ticks"] = ticks;
}
BENCHMARK(BM_GuiLongFloodMemory)->ArgName("sorted")->Arg(kListHistory)->Arg(kListSorted)->Iterations(3000)->Unit(benchmark::kMillisecond);

// The pane's share: the list already holds the tick's lines; only the refresh and the repaint.
void BM_RxPaneRefreshPerTick(benchmark::State& state) {
  Flooded f;
  FrameList& list = f.app->traffic().rxList();
  char line[64];
  uint32_t t = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kFramesPerTick; ++i, ++t) {
      const int n = std::snprintf(line, sizeof line, "%08u: %03X %02X %02X                   ", t,
                                  0x100 + (t % 0x600), t & 0xFF, (t >> 8) & 0xFF);
      list.add(kListHistory, 10000, 0, t, std::string_view(line, static_cast<size_t>(n)));
    }
    state.ResumeTiming();
    f.window->refreshFrameList(TrafficPaths::kRxList);
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerTick);
  state.counters["rss_MB"] = ResidentMegabytes();
}
BENCHMARK(BM_RxPaneRefreshPerTick)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace busprobe

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
