// The main window: Rx pane and Tx pane side by side on top, the command editor in the middle and
// the messages window at the bottom, with the main menu, the status label, the traffic status and
// the logger lamp. Its timer drives the application's run loop (tick, player steps, script
// slices). The tool windows are reached only through its registry (ToolWindows), which also adds
// their menu items; every fixed text passes its caption helper. Its place and pane sizes are the
// "MainWindow" record of the window place store, put back there when it closes, which runs the
// application's shutdown.
#pragma once

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <array>
#include <functional>
#include <string>

#include "app/application.h"
#include "app/help_pages.h"
#include "gui/captions.h"
#include "gui/file_request.h"
#include "gui/find_dialog.h"
#include "gui/logger_lamp.h"
#include "gui/messages_pane.h"
#include "gui/rx_tx_panes.h"
#include "gui/script_editor.h"
#include "gui/tool_windows.h"
#include "gui/window_places.h"
#include "gui/window_translation.h"

namespace busprobe {

// Opening or saving a command file puts its path at the top of the recent files, shifting the
// others down and dropping the last; a path already listed (letter case aside) changes nothing.
void AddRecentFile(std::array<std::string, 5>& recentFiles, const std::string& path);

inline constexpr char kLoadCommandFileTitle[] = "Load a BUSPROBE program file";
inline constexpr char kLoadCommandFileFilter[] =
    "All supported files|*.TXT;*.BPR|Text files (*.txt)|*.TXT|Busprobe Scripts (*.bpr)|*.BPR";
inline constexpr char kSaveCommandFileTitle[] = "Save a BUSPROBE program file";
inline constexpr char kSaveCommandFileFilter[] = "Busprobe Scripts (*.bpr)|*.BPR|Text files (*.txt)|*.TXT";

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 50;
  static constexpr int kDefaultWidth = 1000;
  static constexpr int kDefaultHeight = 750;
  static constexpr int kInstanceOffset = 16;
  // The pane sizes among the "MainWindow" place's further keys (HSplitRx, VSplitRx, VSplitMsg).
  enum PaneSize : size_t { kHSplitRx, kVSplitRx, kVSplitMsg, kPaneSizes };

  // Returns the chosen path, or an empty string when the user cancelled.
  using FileChooser = std::function<QString(const FileDialogRequest&)>;
  // The find dialog: false when cancelled; `request` starts as the last search and ends as asked.
  using FindAsker = std::function<bool(FindRequest& request)>;
  // The four areas of the window, in the order "Switch to next window" walks them.
  enum class Area { kNone, kRx, kTx, kCommand, kMessages };

  // places: the window place store, registered with the application before its start-up and
  // holding the sections of toolRows (ToolWindowRows::addPlaces).
  MainWindow(Application& app, WindowPlaces& places, ToolWindowRows toolRows = ToolWindowRows(),
             QWidget* parent = nullptr);
  ~MainWindow() override;

  TrafficPane* rxPane() const { return rx_; }
  TrafficPane* txPane() const { return tx_; }
  CommandPane* commandPane() const { return command_; }
  MessagesPane* messages() const { return messages_; }
  QSplitter* rowSplitter() const { return hSplit_; }
  QSplitter* columnSplitter() const { return vSplit_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* trafficStatusLabel() const { return trafficStatus_; }
  LoggerLamp* loggerLamp() const { return lamp_; }
  QAction* pauseAction() const { return pauseAction_; }
  QAction* loggerStatusAction() const { return loggerStatus_; }
  QMenu* runMenu() const { return runMenu_; }
  QMenu* runFromLabelMenu() const { return labelMenu_; }
  QMenu* recentFilesMenu() const { return recentMenu_; }
  QMenu* helpMenu() const { return helpMenu_; }
  HelpLauncher& help() { return help_; }
  // The tool windows: opened, found and closed through their rows.
  ToolWindows& tools() { return tools_; }
  Captions& captions() { return captions_; }
  // Sets every open window's texts again (the language changed).
  void retranslate() { captions_.retranslate(); }
  // TranslateAllWindows and the language test mode's switch.
  WindowTranslation& translation() { return translation_; }
  // "Select &Language / Sprache wählen": its items, the current language checked (as the menu
  // opens), the table's further languages after "&Englisch" and "&Deutsch".
  QMenu* languageMenu() const { return languageMenu_; }
  void refreshLanguageMenu();
  // "Language test mode" (the settings window's check box): applies to the open windows at once.
  void setLanguageTestMode(bool on);

  // Called by the user interface for the core.
  void setStatusText(const QString& text);
  void showCommandFile();
  void refreshPhase(int phase);
  void refreshFrameList(int listNumber);
  void showTrafficHeaders(const TrafficHeaders& headers);

  // One tick of the application and the window's own work after it (tests drive it by hand).
  void tick();
  // One pass of the application's run loop; the timer calls it when the loop next has work.
  void runLoop();
  // Lets one area fill the window, or restores the normal layout when one already does.
  void toggleZoom(QWidget* area);
  bool zoomed() const { return zoomedArea_ != nullptr; }
  // Writes pane sizes (normal ones, also while zoomed) and, in normal window state, the geometry
  // into the window's place record.
  void storeLayout();
  bool shutDownDone() const { return closed_; }
  // Closes without writing the configuration ("Exit without saving").
  void closeWithoutSaving();

  // Commands of the menus and pop-ups that open windows or dialogs; tab: one of the settings
  // window's tab captions (kSettingsTab...).
  void openSettings(const char* tab);
  // "CAN &Interface Setup..": the interface window, modal; its OK has the next tick re-initialise
  // the bus with the stored settings. True when it closed with OK.
  bool Menu_CANInterfaceSetupClick();
  // The area that has the focus (the one the window gives it back to when it is active again).
  Area focusedArea() const;
  // Gives an area the focus (its list or editor).
  void focusArea(Area area);
  // "Find text string": the dialog, then the search in the focused area; with no area focused, a
  // box asks the user to place the cursor in one first. "Find again": the last search again in
  // the focused area (the dialog when there was none). The pop-ups search their own area.
  void findTextString();
  void findAgain();
  void findInArea(Area area);
  // The search itself: the next hit after the selection (or the caret); when there is none, offers
  // to start again at the top. True when something was selected.
  bool find(Area area, const FindRequest& request);
  // "Zoom current window in/out" and "Switch to next window".
  void zoomFocusedArea();
  void switchToNextArea();
  // "Ch&eck driver+interface".
  void checkDriver();
  // "Register file &extensions (*.hex, *.bi2, *.bpr)".
  void registerFileExtensions();
  // Opens a help topic in the browser; a failure is a line in the messages window.
  void showHelp(int topic);
  void showAbout();
  void showLastHelpCommand();
  void recordLogfile();
  void playLogfile();
  void stopPlayerAndRecorder();
  // The File menu's logger status caption and recent files, as they are refreshed when the menu
  // opens.
  void refreshFileMenu();
  // The Run menu's captions with line numbers and the labels of "Run from Label".
  void refreshRunMenu();

  // "&Load Command File" and "&Save Command File" (dialog first); loading a path directly serves
  // the recent files. False when nothing was loaded or saved.
  bool loadCommandFile();
  bool saveCommandFile();
  bool loadCommandFile(const QString& path);
  // The script program asks to see a line, or its run ended.
  void scriptShowLine(int line);
  void scriptEnded(const std::string& errorText);

  void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
  void setFindAsker(FindAsker asker) { askFind_ = std::move(asker); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void afterTick();
  void buildMenus();
  void buildFileMenu();
  void buildSettingsMenu();
  void addLanguageItem(const QString& code, const char* caption, const QString& name);
  void checkCurrentLanguage();
  void buildViewMenu();
  void buildRunMenu();
  // A Run menu command on the program, given the caret's line; the editor shows the outcome.
  void runControl(const std::function<void(ScriptProgram&, int caretLine)>& command);
  void buildSearchMenu();
  void buildMessagesMenu();
  void buildToolsMenu();
  void buildHelpMenu();
  void setToolTips();
  QWidget* areaWidget(Area area) const;
  // A menu item of the main window's own, its caption through the caption helper.
  QAction* addItem(QMenu* menu, const char* caption, const char* objectName);
  void connectPanes();
  void applyDisplaySettings();
  void applyGeometry();
  void applyPaneSizes();
  void syncCategoryChecks();
  QString chooseFile(const FileDialogRequest& request);
  bool askFind(FindRequest& request);
  bool askToKeepEditedScript();
  void rememberCommandFile(const std::string& path);
  QString resolveDir(const std::string& dir) const;
  Application& app_;
  WindowPlaces& places_;
  Captions captions_;
  WindowTranslation translation_;
  TrafficPane* rx_;
  TrafficPane* tx_;
  CommandPane* command_;
  MessagesPane* messages_;
  QSplitter* hSplit_;
  QSplitter* vSplit_;
  QLabel* status_;
  QLabel* trafficStatus_;
  LoggerLamp* lamp_;
  QTimer timer_;
  std::array<QAction*, 3> categoryActions_{};
  QAction* pauseAction_ = nullptr;
  QAction* loggerStatus_ = nullptr;
  QAction* combinedAction_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  std::array<QAction*, 5> recentActions_{};
  QMenu* runMenu_ = nullptr;
  QMenu* labelMenu_ = nullptr;
  QAction* singleStepAction_ = nullptr;
  QAction* scrollToCurrentAction_ = nullptr;
  FileChooser chooseFile_;
  FindAsker askFind_;
  // The last search's options ("Find again" repeats them; the text is SearchString).
  bool lastWholeWord_ = false;
  bool lastMatchCase_ = false;
  QMenu* helpMenu_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  HelpLauncher help_;

  QWidget* zoomedArea_ = nullptr;
  QList<int> normalRowSizes_;
  QList<int> normalColumnSizes_;
  bool paneSizesApplied_ = false;
  bool inTick_ = false;
  bool closePending_ = false;
  bool saveOnClose_ = true;
  bool closed_ = false;
  ToolWindows tools_;
};

}  // namespace busprobe
