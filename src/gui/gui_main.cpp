#include "gui/gui_main.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <clocale>

#include "app/user_screen_subsystem.h"
#include "gui/firmware_updater_window.h"
#include "gui/gui_user_interface.h"
#include "gui/main_window.h"
#include "gui/terminal_window.h"
#include "gui/user_screen_window.h"
#include "gui/watch_plot_window.h"
#include "gui/window_places.h"

int RunGui(int argc, char** argv, busprobe::AppOptions options) {
  using namespace busprobe;

  // Stop signals are read from a descriptor by the event loop, so the shutdown (configuration
  // written, bus closed) runs on the GUI thread like a click on "Exit". They are blocked before
  // Qt and the CAN-via-UDP endpoints start threads, which inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  QApplication qapp(argc, argv);
  // QApplication set the locale from the environment; printf-style number formatting must still
  // write '.', whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");

  SteadyClock clock;
  GuiUserInterface ui;
  WindowPlaces places;
  ToolWindowRows toolRows;
  AddWatchPlotWindow(toolRows);
  AddFirmwareUpdaterWindow(toolRows);
  AddTerminalWindow(toolRows);
  AddUserScreenWindow(toolRows);
  toolRows.addPlaces(places);
  // Scripts place their text by the fonts the window draws with, from the first line they run.
  UserScreenFontMetrics userScreenMetrics;
  Application app(ui, clock, std::move(options));
  app.subsystem<UserScreenSession>().setMetrics(&userScreenMetrics);
  // Every window's place is part of the configuration's one reading pass, which start-up runs.
  app.addSettingsPart([&places](SettingsIo& io) { places.settings(io); });
  app.startUp();
  MainWindow window(app, places, toolRows);
  ui.attach(&window);

  const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (signalFd >= 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &window, [&window, signalFd] {
      signalfd_siginfo info;
      while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      window.close();
    });
  }

  window.show();
  const int status = qapp.exec();
  // The loop can also end without the window closing (session end); the shutdown still runs.
  if (!window.shutDownDone()) window.close();
  ui.detach();
  signalNotifier.reset();
  if (signalFd >= 0) close(signalFd);
  return status;
}
