/*
 * Builds and runs the registry of tool windows: a row table indexed by ToolId (object name, place
 * section, close order, the UiTopics a window listens to, modal flag, make, show and wanted
 * functions) and a table of menu items that open those rows. ToolWindows makes each window lazily
 * on its first open, gives it a Close command, routes its Help button to the host and places it
 * beside the main window when no place is stored. open() sends modal rows through exec() and the
 * rest through the row's show function, with the menu item's argument (a settings tab name, for
 * example). changed() forwards a topic to the open windows that list it, followCore() opens or
 * hides windows whose wanted function says so, and closeAll() hides windows in close order, saving
 * their places.
 */
#include "gui/tool_windows.h"

#include <unistd.h>

#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string_view>

#include "gui/dictionary_browser_window.h"
#include "gui/dictionary_scanner_window.h"
#include "gui/gui_user_interface.h"
#include "gui/interface_window.h"
#include "gui/lss_master_window.h"
#include "gui/node_scanner_window.h"
#include "gui/player_window.h"
#include "gui/settings_window.h"
#include "gui/transmit_list_window.h"
#include "gui/trigger_window.h"
#include "app/canopen_session.h"
#include "app/help_pages.h"
#include "app/remote_browser_session.h"
#include "traffic/log_player.h"

namespace busprobe {

// The settings window's tab names must equal the shared constants kSettingsTabDisplay and
// kSettingsTabLogging; the build fails if they drift apart.
static_assert(std::string_view(SettingsWindow::kTabDisplay) == kSettingsTabDisplay);
static_assert(std::string_view(SettingsWindow::kTabLogging) == kSettingsTabLogging);

namespace {

// Shows, raises and activates, so the window comes to the front with keyboard focus, also when it
// was hidden or behind others.
void Raise(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

void ShowRaised(ToolWindows&, QWidget* window, const QString&) {
  Raise(window);
}

// Unlike Raise, this does not activate the window, so keyboard focus stays in the window that had
// it.
void ShowWithoutFocus(ToolWindows&, QWidget* window, const QString&) {
  window->show();
  window->raise();
}

// The node picked in a scanner's list is the one the SDO client talks to next.
void OfferNodeToSdoClient(Application& app, int nodeId) {
  // The session is flagged the same way the applied handler flags any SDO change, so the new node
  // id is taken up.
  app.settings().sdo.clientNodeId = nodeId;
  app.subsystem<CanopenSession>().markSettingsChanged();
}

// The settings window is not modal: it is made once, kept and reused, and ShowSettings reloads it
// on each open.
QWidget* MakeSettings(ToolWindows& tools) {
  Application& app = tools.app();
  auto* window = new SettingsWindow(app.settings(), app.windowSettings(), tools.captions(), tools.host().parent);
  // The test tone plays at 700 for 500 ms; with the sound switched off on the tab, nothing is made
  // and nothing plays.
  QObject::connect(window, &SettingsWindow::soundTestRequested, window, [window](int device, bool enabled) {
    // The test plays what the tab shows, through a back-end of its own, then falls silent.
    std::unique_ptr<AudioOutput> output = enabled ? CreateAudioBackend(device) : nullptr;
    if (!output) return;
    output->tone(700);
    // The shared pointer keeps the back-end alive until the timer fires; the window is the timer's
    // context, so the timer is dropped if the window goes first.
    QTimer::singleShot(500, window, [out = std::shared_ptr<AudioOutput>(std::move(output))] { out->silence(); });
  });
  // The host's callback is optional: with none set, the click changes nothing.
  QObject::connect(window, &SettingsWindow::languageTestModeClicked, window, [&tools](bool on) {
    if (tools.host().languageTestModeChanged) tools.host().languageTestModeChanged(on);
  });
  // Each changed part is pushed to its consumer by comparing with settingsBefore, the snapshot
  // ShowSettings took when the window opened. If only the rx list type changed, for example, only
  // setListType for the rx list runs.
  QObject::connect(window, &SettingsWindow::applied, window, [&tools] {
    Application& app = tools.app();
    const MainSettings& before = tools.settingsBefore;
    const MainSettings& now = app.settings();
    // The display change and the line limit are applied on every Apply, whether or not they
    // changed.
    tools.host().displaySettingsChanged();
    app.messages().setMaxLines(now.display.maxWindowLines);
    // A new bit rate takes effect at once on a running interface, like a re-check of the driver.
    if (app.running()) app.controllers().applyChangedRates(before.bus);
    // Titles, list types and the combined view show at once, not only at the next tick.
    if (now.display.rxTxCombined != before.display.rxTxCombined)
      app.trafficDisplay().setRxTxCombined(now.display.rxTxCombined);
    if (now.display.rxListType != before.display.rxListType)
      app.trafficDisplay().setListType(TrafficPaths::kRxList, now.display.rxListType);
    if (now.display.txListType != before.display.txListType)
      app.trafficDisplay().setListType(TrafficPaths::kTxList, now.display.txListType);
    // The channels are set up anew on the tick, not under a transfer that may be waiting now.
    if (!(now.sdo == before.sdo)) app.subsystem<CanopenSession>().markSettingsChanged();
  });
  return window;
}

// The snapshot comes before loadFromSettings, so the applied handler compares against exactly the
// values the form started from.
void ShowSettings(ToolWindows& tools, QWidget* window, const QString& tab) {
  auto* settings = static_cast<SettingsWindow*>(window);
  // The window edits the values as they are now (scripts and other windows change them too).
  tools.settingsBefore = tools.app().settings();
  settings->loadFromSettings();
  settings->showTab(tab);
  Raise(settings);
}

QWidget* MakeTrigger(ToolWindows& tools) {
  Application& app = tools.app();
  auto* window = new TriggerWindow(app.trigger(), app.settings().trigger, tools.captions(), tools.host().parent);
  // The help page opens only if the host provides showHelp.
  QObject::connect(window, &TriggerWindow::helpRequested, window, [&tools] {
    if (tools.host().showHelp) tools.host().showHelp(kHelpTrigger);
  });
  return window;
}

// Every open reloads the form from the stored settings, so edits not yet applied in an open window
// are replaced.
void ShowTrigger(ToolWindows&, QWidget* window, const QString&) {
  static_cast<TriggerWindow*>(window)->loadFromSettings();
  Raise(window);
}

// The player gets its stored place from the "CanPlayerWindow" section, the same one its row
// registers.
QWidget* MakePlayer(ToolWindows& tools) {
  auto* window = new PlayerWindow(tools.app(), tools.captions(), tools.places().place("CanPlayerWindow"),
                                  tools.host().parent);
  // The request is built anew on each call, so the dialog starts in whatever log directory is set
  // at that moment.
  window->setFileChooser([&tools] {
    FileDialogRequest request;
    request.title = QString::fromLatin1(kPlayerDialogTitle);
    request.filters = QtNameFilters(PlayerFileFilter());
    request.directory = tools.host().resolveDir(tools.app().settings().dirs.logFileDir);
    request.defaultSuffix = QString::fromLatin1(kPlayerWindowDefaultExtension);
    return tools.host().chooseFile(request);
  });
  return window;
}

void ShowPlayer(ToolWindows&, QWidget* window, const QString&) {
  auto* player = static_cast<PlayerWindow*>(window);
  // An already visible player is left as it is: it is neither refreshed nor raised. followCore
  // calls open for this row each time the player wants its window and it is not visible.
  if (player->isVisible()) return;
  player->refreshLabels();
  player->show();
}

// One window class serves both dictionaries; the kind picks the place section, so each keeps its
// own position.
QWidget* MakeBrowser(ToolWindows& tools, DictionaryBrowserWindow::Kind kind) {
  const bool remote = kind == DictionaryBrowserWindow::Kind::kRemote;
  auto* window = new DictionaryBrowserWindow(tools.app(), kind, tools.captions(),
                                             tools.places().place(remote ? "RemoteDictViewWindow" : "DictViewWindow"),
                                             tools.host().parent);
  // These three requests reopen other tool windows through the registry: settings on the SDO tab,
  // the dictionary scanner after the session prepared a scan of the browser's node, and the node
  // scanner.
  QObject::connect(window, &DictionaryBrowserWindow::configureSdoRequested, window,
                   [&tools] { tools.open(ToolId::kSettings, QString::fromLatin1(SettingsWindow::kTabSdo)); });
  QObject::connect(window, &DictionaryBrowserWindow::dictionaryScanRequested, window, [&tools] {
    tools.app().subsystem<RemoteBrowserSession>().openScanOfBrowserNode();
    tools.open(ToolId::kDictionaryScanner);
  });
  QObject::connect(window, &DictionaryBrowserWindow::nodeScanRequested, window,
                   [&tools] { tools.open(ToolId::kNodeScanner); });
  return window;
}

QWidget* MakeLocalBrowser(ToolWindows& tools) {
  return MakeBrowser(tools, DictionaryBrowserWindow::Kind::kLocal);
}

QWidget* MakeRemoteBrowser(ToolWindows& tools) {
  return MakeBrowser(tools, DictionaryBrowserWindow::Kind::kRemote);
}

QWidget* MakeDictionaryScanner(ToolWindows& tools) {
  return new DictionaryScannerWindow(tools.app(), tools.captions(), tools.host().parent);
}

void ShowDictionaryScanner(ToolWindows& tools, QWidget* window, const QString&) {
  auto* scanner = static_cast<DictionaryScannerWindow*>(window);
  // Between scans the window shows the form the latest request prepared.
  if (!tools.app().subsystem<RemoteBrowserSession>().browser().scanning()) scanner->showForm();
  Raise(scanner);
}

// The node scanner and the LSS master both hand a picked node id to the SDO client in the same
// way.
QWidget* MakeNodeScanner(ToolWindows& tools) {
  auto* window = new NodeScannerWindow(tools.app(), tools.captions(), tools.host().parent);
  QObject::connect(window, &NodeScannerWindow::nodeIdOffered, window,
                   [&tools](int nodeId) { OfferNodeToSdoClient(tools.app(), nodeId); });
  return window;
}

QWidget* MakeLssMaster(ToolWindows& tools) {
  auto* window = new LssMasterWindow(tools.app(), tools.captions(), tools.host().parent);
  QObject::connect(window, &LssMasterWindow::nodeIdOffered, window,
                   [&tools](int nodeId) { OfferNodeToSdoClient(tools.app(), nodeId); });
  return window;
}

QWidget* MakeInterface(ToolWindows& tools) {
  return new InterfaceWindow(tools.app(), tools.captions(), tools.host().parent);
}

QWidget* MakeTransmitList(ToolWindows& tools) {
  auto* window = new TransmitListWindow(tools.app(), tools.captions(), tools.host().parent);
  QObject::connect(window, &TransmitListWindow::helpRequested, window, [&tools] {
    if (tools.host().showHelp) tools.host().showHelp(kHelpTransmitList);
  });
  return window;
}

// The list is reloaded on every open, before the window comes to the front.
void ShowTransmitList(ToolWindows&, QWidget* window, const QString&) {
  static_cast<TransmitListWindow*>(window)->reload();
  Raise(window);
}

// The player's row is the only row here with a wanted function; followCore shows or hides its
// window to match this value.
bool PlayerWanted(Application& app) {
  return app.subsystem<LogPlayer>().windowShown();
}

// Caption functions run when the menu is built and each time it is about to show: serverEnable 0
// gives "(disabled)" and any other value gives "(active)".
const char* SdoServerCaption(Application& app) {
  return app.settings().sdo.serverEnable != 0 ? "SDO &Server (active)" : "SDO &Server (disabled)";
}

const char* SdoClientCaption(Application& app) {
  return app.settings().sdo.clientEnable != 0 ? "SDO &Client (active)" : "SDO &Client (disabled)";
}

const char* SignalsCaption(Application& app) {
  return app.settings().interp.soundEnabled ? "Signals.. (speaker enabled)" : "Signals.. (speaker disabled)";
}

void OpenSdoSettings(ToolWindows& tools, const ToolMenuItem&) {
  // The settings apply under a transfer that may be waiting for its answer right now.
  if (tools.app().inSdoWait()) return;
  tools.open(ToolId::kSettings, QString::fromLatin1(SettingsWindow::kTabSdo));
}

// item.first and item.last carry the index range, e.g. 0x6000 and 0x67FF for the device profile.
// The browser opens before the scanner, so the scanner is raised last and ends on top.
void OpenDictionaryScan(ToolWindows& tools, const ToolMenuItem& item) {
  tools.app().subsystem<RemoteBrowserSession>().OpenDictionaryScan(item.first, item.last);
  tools.open(ToolId::kRemoteBrowser);
  tools.open(ToolId::kDictionaryScanner);
}

// Calling open would also reach exec for this row, because its modal flag is set.
void RunInterfaceSetup(ToolWindows& tools, const ToolMenuItem&) {
  tools.exec(ToolId::kInterface);
}

}  // namespace

// The rows must stay in ToolId order: window slots are indexed by id, and the loop at the end
// asserts that each row's id equals its index.
ToolWindowRows::ToolWindowRows() {
  WindowPlaceKeys player;
  // Only the position of the player window is kept; closeAll passes this flag on to
  // KeepWindowPlace.
  player.size = false;
  // The program always wrote the replay window's position back only for an administrator; for
  // everyone else the stored position stays as it is.
  player.written = [] { return geteuid() == 0; };
  // Each row holds, in order: id, object name, place section, close order (-1: not hidden by
  // closeAll), topics, modal flag, make, show and wanted functions, then the place keys and help
  // topic where given. Close order runs player 0, trigger 1, settings 2, local browser 3, remote
  // browser 4, transmit list 5.
  rows_ = {
      {ToolId::kSettings, "SettingsW", nullptr, 2, {}, false, MakeSettings, ShowSettings, nullptr},
      {ToolId::kTrigger, "TriggerW", nullptr, 1, {UiTopic::kTriggerStates}, false, MakeTrigger, ShowTrigger, nullptr},
      // The player window goes first at shutdown: its own close would stop the player, which the
      // shutdown must find in the state the user left it.
      {ToolId::kPlayer, "CanPlayerW", "CanPlayerWindow", 0, {UiTopic::kPlayer}, false, MakePlayer, ShowPlayer,
       PlayerWanted, player},
      {ToolId::kLocalBrowser, "DictViewWindow", "DictViewWindow", 3, {UiTopic::kTickPhase}, false,
       MakeLocalBrowser, ShowRaised, nullptr},
      {ToolId::kRemoteBrowser, "RemoteDictViewWindow", "RemoteDictViewWindow", 4,
       {UiTopic::kRemoteBrowser, UiTopic::kTickPhase}, false, MakeRemoteBrowser, ShowRaised, nullptr},
      {ToolId::kDictionaryScanner, "DictionaryScannerWindow", nullptr, -1, {UiTopic::kDictionaryScan}, false,
       MakeDictionaryScanner, ShowDictionaryScanner, nullptr},
      {ToolId::kNodeScanner, "NodeScannerWindow", nullptr, -1, {UiTopic::kNodeScanner}, false, MakeNodeScanner,
       ShowWithoutFocus, nullptr},
      {ToolId::kLssMaster, "LssMasterWindow", nullptr, -1, {UiTopic::kLssMaster}, false, MakeLssMaster,
       ShowWithoutFocus, nullptr},
      {ToolId::kInterface,
       "InterfaceW",
       nullptr,
       -1,
       {},
       true,
       MakeInterface,
       ShowRaised,
       nullptr,
       {},
       kHelpInterfaces},
      {ToolId::kTransmitList,
       "TransmitListWindow",
       "TransmitListWindow",
       5,
       {UiTopic::kTickPhase},
       false,
       MakeTransmitList,
       ShowTransmitList,
       nullptr},
  };
  using M = ToolMenu;
  // Each item holds menu, caption, object name, tool id, argument, first and last index, caption
  // function and run function. A null caption is a separator. Several settings items open the same
  // window on different tabs, and two of them both open the options tab.
  items_ = {
      {M::kSettings, "&CAN settings (for user)", "MI_CanSettings", ToolId::kSettings, SettingsWindow::kTabCan},
      {M::kSettings, "&Display settings", "MI_DisplaySettings", ToolId::kSettings, SettingsWindow::kTabDisplay},
      {M::kSettings, "More display settings", "MI_MoreDisplaySettings", ToolId::kSettings, SettingsWindow::kTabOptions},
      {M::kSettings, "&Logger / Logfile-Player", "MI_LoggerSettings", ToolId::kSettings, SettingsWindow::kTabLogging},
      {M::kSettings, "Command &program settings", "MI_ProgramSettings", ToolId::kSettings, SettingsWindow::kTabOptions},
      {M::kSettings, "&SDO client and server", "MI_SdoSettings", ToolId::kSettings, SettingsWindow::kTabSdo},
      {M::kSettings, "Di&rectories", "MI_Directories", ToolId::kSettings, SettingsWindow::kTabDirectories},
      {M::kSettings, "Signals", "MI_Signals", ToolId::kSettings, SettingsWindow::kTabSignals, 0, 0, SignalsCaption},
      {M::kSettings, nullptr, nullptr, ToolId::kSettings, nullptr},  // separator
      {M::kSettings, "&Trigger settings", "MI_TriggerSettings", ToolId::kTrigger, nullptr},
      {M::kSettings, "CAN &Interface Setup..", "MI_CANInterfaceSetup", ToolId::kInterface, nullptr, 0, 0, nullptr,
       RunInterfaceSetup},
      {M::kMenuBar, "Tr&igger", "MI_Trigger", ToolId::kTrigger, nullptr},
      {M::kView, "Simulated &Object Dictionary (for SDO server)", "MI_SimulatedOd", ToolId::kLocalBrowser,
       nullptr},
      {M::kView, "Object Dictionary &Tester   (using SDO client)", "MI_OdTester", ToolId::kRemoteBrowser,
       nullptr},
      {M::kView, "Transmit &list", "MI_TransmitList", ToolId::kTransmitList, nullptr},
      {M::kTools, "SDO &Server (active)", "MI_SdoServer", ToolId::kLocalBrowser, nullptr, 0, 0, SdoServerCaption},
      {M::kTools, "SDO &Client (active)", "MI_SdoClient", ToolId::kSettings, nullptr, 0, 0, SdoClientCaption,
       OpenSdoSettings},
      {M::kTools, "&Local CANopen OD browser", "MI_LocalOdBrowser", ToolId::kLocalBrowser, nullptr},
      {M::kTools, "&Remote CANopen OD browser", "MI_RemoteOdBrowser", ToolId::kRemoteBrowser, nullptr},
      {M::kTools, "CANopen LSS Master to scan for / configure remote slaves", "MI_LssMaster", ToolId::kLssMaster,
       nullptr},
      {M::kScanRemoteOd, "Communication profile: 0x1000 .. 0x1FFF", nullptr, ToolId::kDictionaryScanner, nullptr,
       0x1000, 0x1FFF, nullptr, OpenDictionaryScan},
      {M::kScanRemoteOd, "Device Profile : 0x6000 .. 0x67FF", nullptr, ToolId::kDictionaryScanner, nullptr, 0x6000,
       0x67FF, nullptr, OpenDictionaryScan},
      {M::kScanRemoteOd, "Manufacturer specific, Range 2 (0x2000 .. 0x2FFF)", nullptr, ToolId::kDictionaryScanner,
       nullptr, 0x2000, 0x2FFF, nullptr, OpenDictionaryScan},
      {M::kScanRemoteOd, "Manufacturer specific, Range 3 (0x3000 .. 0x3FFF)", nullptr, ToolId::kDictionaryScanner,
       nullptr, 0x3000, 0x3FFF, nullptr, OpenDictionaryScan},
      {M::kScanRemoteOd, "Manufacturer specific, Range 4 (0x4000 .. 0x4FFF)", nullptr, ToolId::kDictionaryScanner,
       nullptr, 0x4000, 0x4FFF, nullptr, OpenDictionaryScan},
      {M::kScanRemoteOd, "Manufacturer specific, Range 5 (0x5000 .. 0x5FFF)", nullptr, ToolId::kDictionaryScanner,
       nullptr, 0x5000, 0x5FFF, nullptr, OpenDictionaryScan},
      {M::kScanRemoteOd, "Scan everything (very slow)", nullptr, ToolId::kDictionaryScanner, nullptr, 0x0000, 0xFFFF,
       nullptr, OpenDictionaryScan},
      {M::kTools, "Scan for CANopen slaves in the network (using SDO)", "MI_NodeScanner", ToolId::kNodeScanner,
       nullptr},
  };
  // Ids double as indexes into windows_, so a row out of place would give one tool another's
  // window.
  for (size_t i = 0; i < rows_.size(); ++i) Q_ASSERT(rows_[i].id == static_cast<ToolId>(i));
}

// The new id is the current row count: with the ten built-in rows, the first added row gets id 10.
// Any id in the given items is overwritten. ToolWindows sizes its window slots from the rows it is
// constructed with, so rows are added before that.
ToolId ToolWindowRows::add(ToolRow row, std::vector<ToolMenuItem> items) {
  // Ids are row numbers, so an added row can never take one of the program's.
  const auto id = static_cast<ToolId>(rows_.size());
  row.id = id;
  rows_.push_back(std::move(row));
  for (ToolMenuItem& item : items) {
    item.id = id;
    items_.push_back(item);
  }
  return id;
}

// Only rows with a place section are registered, each with its own keys, such as the player's
// position-only keys.
void ToolWindowRows::addPlaces(WindowPlaces& places) const {
  for (const ToolRow& r : rows_)
    if (r.placeSection) places.add(r.placeSection, r.placeKeys);
}

// One guarded pointer per row, all null until create() makes that window.
ToolWindows::ToolWindows(ToolHost host, ToolWindowRows rows)
    : host_(std::move(host)), rows_(std::move(rows)), windows_(rows_.rows().size()) {}

ToolWindows::~ToolWindows() = default;

// Null both before the first create and after the window is deleted, as each modal dialog is after
// exec, because QPointer clears itself when its object is destroyed.
QWidget* ToolWindows::window(ToolId id) const {
  return windows_[static_cast<size_t>(id)].data();
}

namespace {

// Every tool window closes from the keyboard (Ctrl+W), and one with a menu bar has "&Close" at
// the end of its first menu; dialogs close with their own buttons and Escape.
void AddCloseCommand(Captions& captions, QWidget* window) {
  // Dialogs close with their own buttons and Escape.
  if (qobject_cast<QDialog*>(window)) return;
  auto* close = captions.text(new QAction(window), "&Close");
  close->setObjectName(QStringLiteral("MI_CloseWindow"));
  close->setShortcut(QKeySequence::Close);
  // The shortcut acts only in the window that owns it, so Ctrl+W in one tool window never closes
  // another.
  close->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(close, &QAction::triggered, window, &QWidget::close);
  // Added to the window itself, the action's shortcut works even in windows without a menu bar.
  window->addAction(close);
  auto* bar = window->findChild<QMenuBar*>();
  if (!bar) return;
  // The first top-level entry with a submenu gets a separator and Close; if there is none, Close
  // becomes an entry of the bar itself.
  for (QAction* top : bar->actions()) {
    if (QMenu* menu = top->menu()) {
      menu->addSeparator();
      menu->addAction(close);
      return;
    }
  }
  bar->addAction(close);
}

}  // namespace

// Tries the right of the main frame with a 4-pixel gap, then the left, then overlaps it. On a desk
// from 0 to 1919, a frame ending at 1200 and a window 600 wide: 1200 + 4 + 600 = 1804 fits, so x =
// 1204 at the frame's top.
void PlaceBesideMainWindow(QWidget* window, const QWidget* main) {
  if (!main) return;
  const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desk = screen->availableGeometry();
  const QRect frame = main->frameGeometry();
  // A window not yet shown may report a size smaller than its layout needs, so the minimum size
  // hint sets the lower limit.
  const QSize size = window->size().expandedTo(window->minimumSizeHint());
  constexpr int kGap = 4;
  QPoint pos;
  if (frame.right() + kGap + size.width() <= desk.right()) {
    pos = QPoint(frame.right() + kGap, frame.top());
  } else if (frame.left() - kGap - size.width() >= desk.left()) {
    pos = QPoint(frame.left() - kGap - size.width(), frame.top());
  } else {
    // No room beside it: over its right part, but below its menu bar and pane titles, so that
    // the menus stay within reach.
    int below = frame.top() + 80;
    if (const auto* mainWindow = qobject_cast<const QMainWindow*>(main); mainWindow && mainWindow->menuBar())
      below = mainWindow->menuBar()->mapToGlobal(QPoint(0, mainWindow->menuBar()->height())).y() + 48;
    pos = QPoint(frame.right() - size.width() - 24, below);
  }
  // The clamps keep the window on the available area; the max keeps the upper bound from falling
  // below the lower one when the window is wider or taller than the desk, which pins it to the
  // left or top edge.
  pos.setX(std::clamp(pos.x(), desk.left(), std::max(desk.left(), desk.right() - size.width())));
  pos.setY(std::clamp(pos.y(), desk.top(), std::max(desk.top(), desk.bottom() - size.height())));
  window->move(pos);
}

// The reference writes the new window into its slot, so it is made once and reused for as long as
// it exists.
QWidget* ToolWindows::create(ToolId id) {
  QPointer<QWidget>& window = windows_[static_cast<size_t>(id)];
  if (!window) {
    const ToolRow& r = row(id);
    window = r.make(*this);
    window->setObjectName(QString::fromLatin1(r.objectName));
    AddCloseCommand(captions(), window);
    // Rows with a help topic of 0 or more get their Help button rewired, and only when the host
    // can show help.
    if (r.helpTopic >= 0 && host_.showHelp) {
      // The window's own "&Help" opens its page instead of a box of its own.
      if (auto* help = window->findChild<QPushButton*>(QStringLiteral("Btn_Help"))) {
        // All existing clicked connections are dropped first, so the window's own handler no
        // longer runs next to the host's page.
        QObject::disconnect(help, &QPushButton::clicked, nullptr, nullptr);
        const int topic = r.helpTopic;
        QObject::connect(help, &QPushButton::clicked, window, [this, topic] { host_.showHelp(topic); });
      }
    }
    // Where no place is stored yet, a window opens beside the main window, never over its menus.
    const WindowPlace* stored = r.placeSection ? &places().place(r.placeSection) : nullptr;
    // Modal rows are not placed: they are made anew for each exec.
    if (!r.modal && (!stored || stored->left < 0 || stored->top < 0))
      PlaceBesideMainWindow(window, host_.parent);
  }
  return window;
}

// Modal rows go through exec and return null, since the dialog no longer exists afterwards; other
// rows get the argument through their show function.
QWidget* ToolWindows::open(ToolId id, const QString& argument) {
  const ToolRow& r = row(id);
  if (r.modal) {
    exec(id);
    return nullptr;
  }
  QWidget* window = create(id);
  r.show(*this, window, argument);
  return window;
}

bool ToolWindows::exec(ToolId id) {
  // Only a dialog can run modally: for any other window this returns false without showing
  // anything.
  auto* dialog = qobject_cast<QDialog*>(create(id));
  if (!dialog) return false;
  const bool accepted = dialog->exec() == QDialog::Accepted;
  // A modal window is made anew each time, from the values of that moment.
  delete dialog;
  // Its OK has the next tick re-initialise the bus with the stored settings.
  if (accepted && id == ToolId::kInterface) app().restartInterface();
  return accepted;
}

// The caption function, when there is one, sets the first caption too, so the static caption never
// shows in these menus.
void ToolWindows::addItem(QMenu* menu, const ToolMenuItem& item) {
  if (!item.caption) {
    menu->addSeparator();
    return;
  }
  QAction* action = menu->addAction(QString());
  captions().text(action, item.captionNow ? item.captionNow(app()) : item.caption);
  if (item.objectName) action->setObjectName(QString::fromLatin1(item.objectName));
  // The lambda keeps a pointer into the item table, so that table must not grow once menus are
  // built.
  const ToolMenuItem* it = &item;
  QObject::connect(action, &QAction::triggered, menu, [this, it] {
    if (it->run)
      it->run(*this, *it);
    else
      open(it->id, it->argument ? QString::fromLatin1(it->argument) : QString());
  });
  // Remembered so refreshMenuCaptions can later update this action's caption.
  items_.emplace_back(action, &item);
}

// While the Tools menu is built, the scan items are gathered into a submenu made at the first of
// them, so it sits where that item stands in table order, after the LSS master and before the node
// scanner.
void ToolWindows::addMenuItems(QMenu* menu, ToolMenu which) {
  QMenu* scan = nullptr;
  for (const ToolMenuItem& item : menuItems()) {
    if (item.menu == which) addItem(menu, item);
    if (which == ToolMenu::kTools && item.menu == ToolMenu::kScanRemoteOd) {
      if (!scan) {
        scan = menu->addMenu(QString());
        captions().property(scan, "title", "Scan remote CANopen OD into browser");
        scan->menuAction()->setObjectName(QStringLiteral("MI_ScanRemoteOd"));
      }
      addItem(scan, item);
    }
  }
  // Dynamic captions are refreshed each time the menu opens, and once now so they are right from
  // the start.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this] { refreshMenuCaptions(); });
  refreshMenuCaptions();
}

// Menu bar entries use the static caption only, and always open their tool without an argument;
// caption and run functions are not used here.
void ToolWindows::addMenuItems(QMenuBar* bar) {
  for (const ToolMenuItem& item : menuItems()) {
    if (item.menu != ToolMenu::kMenuBar) continue;
    QAction* action = bar->addAction(QString());
    captions().text(action, item.caption);
    action->setObjectName(QString::fromLatin1(item.objectName));
    const ToolId id = item.id;
    QObject::connect(action, &QAction::triggered, bar, [this, id] { open(id); });
  }
}

// Updates the dynamic captions of all menus built so far, not only the menu that is about to show.
void ToolWindows::refreshMenuCaptions() {
  for (const auto& [action, item] : items_) {
    if (!item->captionNow) continue;
    const char* caption = item->captionNow(app());
    captions().text(action, caption);
  }
}

// Only existing windows whose row lists the topic are told; kTickPhase, for example, reaches the
// two dictionary browsers and the transmit list.
void ToolWindows::changed(UiTopic topic) {
  for (const ToolRow& r : rows()) {
    QWidget* window = this->window(r.id);
    if (!window || std::find(r.topics.begin(), r.topics.end(), topic) == r.topics.end()) continue;
    // The cast skips any window that does not derive from ToolWindow.
    if (auto* tool = dynamic_cast<ToolWindow*>(window)) tool->refresh(topic);
  }
}

void ToolWindows::followCore() {
  for (const ToolRow& r : rows()) {
    if (!r.wanted) continue;
    // After closeAll, closed_ makes every window count as unwanted, so it is hidden and never
    // opened again.
    const bool wanted = r.wanted(app()) && !closed_;
    QWidget* window = this->window(r.id);
    if (wanted && (!window || !window->isVisible()))
      open(r.id);
    else if (!wanted && window && window->isVisible())
      window->hide();
  }
}

// Rows with a close order of 0 or more are sorted ascending, and only their visible windows are
// saved and hidden; the windows themselves are not deleted.
void ToolWindows::closeAll(bool savePlaces) {
  closed_ = true;
  std::vector<const ToolRow*> order;
  for (const ToolRow& r : rows())
    if (r.closeOrder >= 0) order.push_back(&r);
  std::sort(order.begin(), order.end(), [](const ToolRow* a, const ToolRow* b) { return a->closeOrder < b->closeOrder; });
  for (const ToolRow* r : order) {
    QWidget* window = this->window(r->id);
    if (!window || !window->isVisible()) continue;
    if (savePlaces && r->placeSection) {
      const WindowPlaceKeys* keys = places().keys(r->placeSection);
      // The size is saved only when the row's keys ask for it; the player's keys do not, so only
      // its position is kept.
      KeepWindowPlace(*window, places().place(r->placeSection), keys && keys->size);
    }
    window->hide();
  }
}

}  // namespace busprobe
