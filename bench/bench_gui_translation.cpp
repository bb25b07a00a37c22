// Translating every window of the program (main window, every tool window with its pages and
// menus, all open) from English into German and back with the built-in table, on the offscreen
// platform: the time a click on a language item takes before the windows show the new language.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QMenu>
#include <filesystem>
#include <memory>
#include <string>

#include "app/application.h"
#include "base/clock.h"
#include "gui/firmware_updater_window.h"
#include "gui/gui_user_interface.h"
#include "gui/main_window.h"
#include "gui/terminal_window.h"
#include "gui/user_screen_window.h"
#include "gui/watch_plot_window.h"
#include "i18n/localisation.h"

namespace busprobe {
namespace {

QApplication& Qt() {
  static int argc = 1;
  static char name[] = "bench_gui_translation";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "busprobe_bench_XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

struct AllWindowsOpen {
  AllWindowsOpen() : config(TempDir()), locks(TempDir()) {
    Qt();
    AddWatchPlotWindow(rows);
    AddFirmwareUpdaterWindow(rows);
    AddTerminalWindow(rows);
    AddUserScreenWindow(rows);
    rows.addPlaces(places);
    AppOptions options;
    options.configDir = config;
    options.lockDir = locks;
    app = std::make_unique<Application>(ui, clock, options);
    app->addSettingsPart([this](SettingsIo& io) { places.settings(io); });
    app->startUp();
    window = std::make_unique<MainWindow>(*app, places, rows);
    ui.attach(window.get());
    window->show();
    for (const ToolRow& row : window->tools().rows()) window->tools().create(row.id)->show();
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QMenu* menu : top->findChildren<QMenu*>()) emit menu->aboutToShow();
  }
  ~AllWindowsOpen() {
    ui.detach();
    window.reset();
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    std::filesystem::remove_all(locks, ignored);
  }

  std::string config, locks;
  ManualClock clock;
  GuiUserInterface ui;
  WindowPlaces places;
  ToolWindowRows rows;
  std::unique_ptr<Application> app;
  std::unique_ptr<MainWindow> window;
};

// One iteration: English -> German and back, both through TranslateAllWindows.
void EnglishToGermanAndBack(benchmark::State& state) {
  AllWindowsOpen s;
  Localisation& localisation = s.app->localisation();
  size_t captions = 0;
  s.window->captions().forEachBinding([&captions](const QObject*, const std::string&) { ++captions; });
  for (auto _ : state) {
    localisation.SetLanguage("de", "", false);
    s.window->translation().TranslateAllWindows();
    localisation.SetLanguage("en", "", false);
    s.window->translation().TranslateAllWindows();
  }
  state.counters["captions"] = static_cast<double>(captions);
  state.counters["windows"] = static_cast<double>(s.window->tools().rows().size() + 1);
}
BENCHMARK(EnglishToGermanAndBack)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();
