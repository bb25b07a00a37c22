// The tool windows of the program, one row each: where its menu items sit and what they say, how
// it is made and opened, where its place is kept in the configuration, when it closes at shutdown
// and which change notifications it follows. The main window builds the tool windows' menu items
// from the rows and reaches the windows only through this registry, so it knows none of them. The
// program's own rows come first; a subsystem's window is one more row added to the table before
// the main window is built, so it needs no entry anywhere else.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "gui/captions.h"
#include "gui/file_request.h"
#include "gui/window_places.h"

class QMenu;
class QMenuBar;

namespace busprobe {

// Settings window tabs the main window's pop-ups open.
inline constexpr char kSettingsTabDisplay[] = "Frame Display";
inline constexpr char kSettingsTabLogging[] = "Logging";

// What every tool window offers the registry.
class ToolWindow {
 public:
  virtual ~ToolWindow() = default;
  // A topic the window's row follows changed: the window reads what it shows from the core.
  virtual void refresh(UiTopic topic) = 0;
};

// The program's own rows; a row added to the table gets the next free number after these, so
// its id is one of this type too.
enum class ToolId : int {
  kSettings,
  kTrigger,
  kPlayer,
  kLocalBrowser,
  kRemoteBrowser,
  kDictionaryScanner,
  kNodeScanner,
  kLssMaster,
  kInterface,
  kTransmitList,
};

// Where the main window puts a tool menu item.
// kToolsBottom: the Tools menu's last items, after "&Reset CAN hardware".
enum class ToolMenu { kSettings, kMenuBar, kTools, kScanRemoteOd, kView, kToolsBottom };

// What the tool windows need from the main window.
struct ToolHost {
  Application& app;
  Captions& captions;
  WindowPlaces& places;
  QWidget* parent;
  std::function<QString(const FileDialogRequest&)> chooseFile;
  // A configured folder (relative ones are taken from the configuration directory).
  std::function<QString(const std::string&)> resolveDir;
  // The settings window's OK changed how the panes look.
  std::function<void()> displaySettingsChanged;
  // A window's "&Help": the help page of a topic (app/help_pages.h).
  std::function<void(int topic)> showHelp;
  // The settings window's "Language test mode" was switched: it applies at once.
  std::function<void(bool on)> languageTestModeChanged;
};

class ToolWindows;

struct ToolRow {
  ToolId id;
  const char* objectName;
  // The configuration section of its place (WindowPlaces); null: the window is placed anew.
  const char* placeSection;
  // At shutdown the windows with an order close first, lowest first, before the configuration is
  // written; -1: left to go with the main window.
  int closeOrder;
  std::vector<UiTopic> topics;
  bool modal;
  QWidget* (*make)(ToolWindows& tools);
  // Shows a window that exists (made just now or before); argument: what the menu item passes.
  void (*show)(ToolWindows& tools, QWidget* window, const QString& argument);
  // Null, or: the window is shown exactly while the core asks for it (a replay opened by any
  // command brings up its window).
  bool (*wanted)(Application& app);
  // The keys of its place section, which the row registers with the window place store.
  WindowPlaceKeys placeKeys = {};
  // The help topic its "&Help" button (Btn_Help) opens in the browser (app/help_pages.h); -1:
  // the window answers its help itself.
  int helpTopic = -1;
};

struct ToolMenuItem {
  ToolMenu menu;
  const char* caption;
  const char* objectName;  // null: none
  ToolId id;
  const char* argument;     // handed to the row's show (a settings tab)
  int first = 0, last = 0;  // a dictionary scan's range (the scan items)
  // Null, or the caption that fits the current state (read when the menu opens).
  const char* (*captionNow)(Application& app) = nullptr;
  // Null, or run instead of opening the row's window.
  void (*run)(ToolWindows& tools, const ToolMenuItem& item) = nullptr;
};

// The table of rows and menu items: the program's own first, then the added ones in the order
// they were added (their menu items follow the program's in each menu).
class ToolWindowRows {
 public:
  // The program's own windows.
  ToolWindowRows();

  // A window a subsystem (or a test) brings, with its menu items; the row's id and its items' ids
  // are set to the next free id, which is returned.
  ToolId add(ToolRow row, std::vector<ToolMenuItem> items = {});

  const std::vector<ToolRow>& rows() const { return rows_; }
  const std::vector<ToolMenuItem>& menuItems() const { return items_; }
  const ToolRow& row(ToolId id) const { return rows_[static_cast<size_t>(id)]; }

  // Registers every row's place section; the store must know them before the configuration's
  // reading pass, which is before the main window exists.
  void addPlaces(WindowPlaces& places) const;

 private:
  std::vector<ToolRow> rows_;
  std::vector<ToolMenuItem> items_;
};

// Moves a window that has no stored place beside the main window (right, else left), or, with no
// room on either side, over it but below its menu bar.
void PlaceBesideMainWindow(QWidget* window, const QWidget* main);

class ToolWindows {
 public:
  ToolWindows(ToolHost host, ToolWindowRows rows);
  ~ToolWindows();
  ToolWindows(const ToolWindows&) = delete;
  ToolWindows& operator=(const ToolWindows&) = delete;

  const std::vector<ToolRow>& rows() const { return rows_.rows(); }
  const std::vector<ToolMenuItem>& menuItems() const { return rows_.menuItems(); }
  const ToolRow& row(ToolId id) const { return rows_.row(id); }

  // Makes the window when it does not exist, then shows it (a modal one runs until it closes and
  // is gone again; see exec).
  QWidget* open(ToolId id, const QString& argument = QString());
  // A modal window: true when it closed with OK.
  bool exec(ToolId id);
  // The window, made when it does not exist, but not shown.
  QWidget* create(ToolId id);
  // The window; null until opened and after one that goes when closed has closed.
  QWidget* window(ToolId id) const;
  template <class W>
  W* find(ToolId id) const {
    return qobject_cast<W*>(window(id));
  }
  // The first open window of this class.
  template <class W>
  W* find() const {
    for (const ToolRow& r : rows())
      if (W* w = qobject_cast<W*>(window(r.id))) return w;
    return nullptr;
  }

  // The tool items of one menu, in row order; their captions pass the caption helper.
  void addMenuItems(QMenu* menu, ToolMenu which);
  void addMenuItems(QMenuBar* bar);
  // Captions that follow the state (SDO server and client active, the speaker), as a menu opens.
  void refreshMenuCaptions();

  // Hands a change to every open window whose row follows it.
  void changed(UiTopic topic);
  // Shows or hides the windows that follow the core's wish (after a tick, at a phase).
  void followCore();
  // Shutdown: the windows close in their order; places are kept when the configuration is saved.
  void closeAll(bool savePlaces);

  Application& app() { return host_.app; }
  Captions& captions() { return host_.captions; }
  WindowPlaces& places() { return host_.places; }
  ToolHost& host() { return host_; }

  // The settings as the settings window found them when it opened (what its OK compares with).
  MainSettings settingsBefore;

 private:
  void addItem(QMenu* menu, const ToolMenuItem& item);

  ToolHost host_;
  // Fixed from construction on: the menu actions point at its items.
  const ToolWindowRows rows_;
  std::vector<QPointer<QWidget>> windows_;
  std::vector<std::pair<QAction*, const ToolMenuItem*>> items_;
  bool closed_ = false;
};

}  // namespace busprobe
