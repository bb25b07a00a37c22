/*
 * Keeps one geometry record per window section and carries it through the configuration pass. The
 * constructor knows the main window's section and add registers others; place hands a window its
 * record, and KeepWindowPlace copies the window's current geometry into it. settings then reads or
 * writes every known section through the one VisitPlace template.
 */
#include "gui/window_places.h"

#include <QWidget>

#include "base/settings_keys.h"

namespace busprobe {

// The main window also keeps three pane sizes; when reading, a later instance gets 16 pixels per
// instance number as the offset for Left and Top.
WindowPlaces::WindowPlaces() {
  WindowPlaceKeys main;
  main.extra = {"HSplitRx", "VSplitRx", "VSplitMsg"};
  main.instanceOffset = 16;
  add(kMainWindow, main);
}

void WindowPlaces::add(const std::string& section, WindowPlaceKeys keys) {
  Entry& entry = entries_[section];
  // The extra values are sized from keys before keys is moved from, and start at -1 (unknown).
  entry.place.extra.assign(keys.extra.size(), -1);
  entry.keys = std::move(keys);
}

WindowPlace& WindowPlaces::place(const std::string& section) {
  const auto found = entries_.find(section);
  // std::map never moves its nodes, so the returned reference stays valid while other sections are
  // added.
  return found != entries_.end() ? found->second.place : unknown_[section];
}

const WindowPlaceKeys* WindowPlaces::keys(const std::string& section) const {
  const auto found = entries_.find(section);
  return found != entries_.end() ? &found->second.keys : nullptr;
}

namespace {

template <class V>
void VisitPlace(const char* section, const WindowPlaceKeys& keys, WindowPlace& p, V& v, int moved) {
  v.geometry(section, "Left", p.left, moved);
  v.geometry(section, "Top", p.top, moved);
  if (keys.size) {
    v.geometry(section, "Width", p.width, 0);
    v.geometry(section, "Height", p.height, 0);
  }
  // Resizing keeps the record as long as the key list, so index i is valid for every extra key.
  p.extra.resize(keys.extra.size(), -1);
  for (size_t i = 0; i < keys.extra.size(); ++i) v.geometry(section, keys.extra[i], p.extra[i], 0);
}

}  // namespace

void WindowPlaces::settings(SettingsIo& io) {
  for (auto& [section, entry] : entries_) {
    if (io.reading()) {
      SettingsReader reader(io.in());
      // A negative instance number counts as 0; e.g. instance 2 of the main window reads with an
      // offset of 32, while writing always passes 0.
      const int instance = io.instanceNumber() > 0 ? io.instanceNumber() : 0;
      VisitPlace(section.c_str(), entry.keys, entry.place, reader, entry.keys.instanceOffset * instance);
    } else if (!entry.keys.written || entry.keys.written()) {
      SettingsWriter writer(io.out());
      VisitPlace(section.c_str(), entry.keys, entry.place, writer, 0);
    }
  }
}

}  // namespace busprobe

namespace busprobe {

void KeepWindowPlace(const QWidget& window, WindowPlace& place, bool withSize) {
  if (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  place.left = window.x();
  place.top = window.y();
  if (!withSize) return;
  place.width = window.width();
  place.height = window.height();
}

}  // namespace busprobe
