// Where every window of the program was last: one record type and one reading/writing path for
// the main window and the tool windows alike. The store is a part of the configuration's single
// reading pass at start-up and its single writing pass at shutdown (Application::addSettingsPart),
// so it must be registered before the application starts up.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/subsystem.h"

namespace busprobe {

// -1 everywhere means "not known": the window places itself, and nothing is written for it.
struct WindowPlace {
  int left = -1, top = -1, width = -1, height = -1;
  std::vector<int> extra;  // the section's further geometry keys, in their order
};

// Which keys a window keeps in its section and how they are read and written.
struct WindowPlaceKeys {
  bool size = true;               // Width and Height besides Left and Top
  std::vector<const char*> extra;  // further keys read and written like the others (pane sizes)
  // A further instance of the program opens its window moved by this many pixels per instance
  // number, so it does not hide the first one exactly (only where no position is stored).
  int instanceOffset = 0;
  // False: the position is read but never written (the file keeps what it has).
  std::function<bool()> written;
};

class WindowPlaces {
 public:
  static constexpr const char* kMainWindow = "MainWindow";

  // Knows the main window's section; the tool windows' rows add theirs
  // (ToolWindowRows::addPlaces). A section must be known before the reading pass.
  WindowPlaces();

  void add(const std::string& section, WindowPlaceKeys keys);
  // The record of a known section (an unknown one gets an empty record of its own, never saved).
  WindowPlace& place(const std::string& section);
  const WindowPlaceKeys* keys(const std::string& section) const;

  // The configuration part: reads or writes every section's keys.
  void settings(SettingsIo& io);

 private:
  struct Entry {
    WindowPlaceKeys keys;
    WindowPlace place;
  };
  std::map<std::string, Entry> entries_;
  std::map<std::string, WindowPlace> unknown_;
};

}  // namespace busprobe

class QWidget;

namespace busprobe {

// Keeps where the window is now (and its size when the section stores it); a minimized or
// maximized window keeps the record as it was, which is the user's normal layout.
void KeepWindowPlace(const QWidget& window, WindowPlace& place, bool withSize);

}  // namespace busprobe
