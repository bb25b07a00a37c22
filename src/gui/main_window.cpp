/*
 * The main window lays out the Rx and Tx traffic panes side by side in one splitter, and that row,
 * the command (script) pane and the messages pane in a vertical splitter. It builds the menus and
 * drives the application's run loop from one single-shot precise timer. The core reports back
 * through methods such as refreshFrameList, showTrafficHeaders, refreshPhase and scriptShowLine.
 * Tool windows go through tools_, which receives this window's file chooser, folder resolver,
 * display refresh, help and language-test callbacks. The window also runs the file dialogs, text
 * search across the four areas, zooming one area, and the recent-file list. Closing is deferred
 * while a tick is running; otherwise the tool windows close first, then the layout is stored, and
 * then the application shuts down.
 */
#include "gui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/command_file.h"
#include "app/desktop_integration.h"
#include "app/script_session.h"
#include "base/translated_format.h"
#include "canopen/nmt_commands.h"
#include "gui/gui_user_interface.h"
#include "gui/settings_window.h"
#include "i18n/localisation.h"
#include "interp/script_program.h"
#include "traffic/log_player.h"
#include "traffic/logger.h"

namespace busprobe {

namespace {

// This is a template so it serves both the menu bar and submenus. The menu is created with an
// empty title, and the title is bound through Captions instead of being set as fixed text.
template <class Bar>
QMenu* AddMenu(Captions& captions, Bar* bar, const char* caption) {
  QMenu* menu = bar->addMenu(QString());
  captions.property(menu, "title", caption);
  return menu;
}

}  // namespace

// captions_ is declared before translation_, lamp_ and tools_, which all take it, so the member
// order matters here. tools_ receives the window's own services as callbacks, so tool windows can
// reach them without knowing MainWindow.
MainWindow::MainWindow(Application& app, WindowPlaces& places, ToolWindowRows toolRows, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      places_(places),
      captions_(app.translator(), &app.localisation()),
      translation_(app.localisation(), captions_),
      hSplit_(new QSplitter(Qt::Horizontal)),
      vSplit_(new QSplitter(Qt::Vertical)),
      status_(new QLabel),
      trafficStatus_(new QLabel),
      lamp_(new LoggerLamp(captions_)),
      tools_(ToolHost{app, captions_, places, this,
                      [this](const FileDialogRequest& request) { return chooseFile(request); },
                      [this](const std::string& dir) { return resolveDir(dir); },
                      [this] { applyDisplaySettings(); }, [this](int topic) { showHelp(topic); },
                      [this](bool on) { setLanguageTestMode(on); }},
             std::move(toolRows)) {
  setObjectName(QStringLiteral("BusprobeW"));
  // The program's name and instance number: a name, not a caption; the core words the instance
  // number in the current language, so it is asked again when the language changes.
  captions_.set(this, "windowTitle", "",
                [this](const QString&) { setWindowTitle(CoreTextToQt(app_.caption())); });
  Captions::markData(this);

  // The panes are created with the splitters as parents and then added explicitly, which fixes
  // their order: Rx left, Tx right.
  rx_ = new TrafficPane(TrafficPane::Kind::Rx, app_.traffic().rxList(), captions_, hSplit_);
  tx_ = new TrafficPane(TrafficPane::Kind::Tx, app_.traffic().txList(), captions_, hSplit_);
  hSplit_->setObjectName(QStringLiteral("Split_Rx"));
  hSplit_->addWidget(rx_);
  hSplit_->addWidget(tx_);

  // The command pane is given the script program so it can show run state and markers.
  command_ = new CommandPane(app_.subsystem<CommandFile>(), app_.windowSettings(), captions_, vSplit_);
  command_->attachProgram(&app_.subsystem<ScriptProgram>());
  messages_ = new MessagesPane(app_.messages(), captions_, vSplit_);
  vSplit_->setObjectName(QStringLiteral("Split_Main"));
  // Index 0 of the vertical splitter is the whole Rx/Tx row, 1 is the command pane and 2 is
  // messages. applyPaneSizes, storeLayout and the stretch factors all rely on this order.
  vSplit_->addWidget(hSplit_);
  vSplit_->addWidget(command_);
  vSplit_->addWidget(messages_);
  // When the window grows, the script gets the room; the panes keep the sizes the user chose.
  vSplit_->setStretchFactor(0, 0);
  vSplit_->setStretchFactor(1, 1);
  vSplit_->setStretchFactor(2, 0);
  setCentralWidget(vSplit_);

  status_->setObjectName(QStringLiteral("Lab_MsgTest"));
  trafficStatus_->setObjectName(QStringLiteral("Lab_Status"));
  trafficStatus_->setText(QStringLiteral("-"));
  Captions::markData(status_);
  Captions::markData(trafficStatus_);
  statusBar()->addWidget(status_, 1);
  statusBar()->addPermanentWidget(trafficStatus_);
  statusBar()->addPermanentWidget(lamp_);

  buildMenus();
  connectPanes();
  connect(messages_, &MessagesPane::zoomRequested, this, [this] { toggleZoom(messages_); });
  connect(messages_->variablesAction(), &QAction::triggered, this,
          [this] { app_.subsystem<ScriptSession>().printVariables(); });
  connect(command_->zoomAction(), &QAction::triggered, this, [this] { toggleZoom(command_); });
  connect(command_->findAction(), &QAction::triggered, this, [this] { findInArea(Area::kCommand); });
  connect(messages_->findAction(), &QAction::triggered, this, [this] { findInArea(Area::kMessages); });
  setToolTips();
  // The help pages: the user's own folder first, then those beside the program or installed.
  const QString exeDir = QCoreApplication::applicationDirPath();
  help_.setTranslator(&app_.translator());
  help_.setFolder(FindHelpFolder(HelpFolderCandidates(app_.configDir(), exeDir.toStdString())));

  // One precise single-shot timer, set each time for when the run loop next has work: the tick,
  // the player's steps, a running script's slices.
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &MainWindow::runLoop);

  // This dereferences rx_, tx_ and command_, so it must come after the panes are built.
  applyDisplaySettings();
  // Whatever the core holds already (lists, header texts) is shown from the start.
  refreshFrameList(TrafficPaths::kRxList);
  refreshFrameList(TrafficPaths::kTxList);
  showTrafficHeaders(app_.trafficDisplay().headers());
  setStatusText(CoreTextToQt(app_.statusLabel()));
  // Only size and position are set here; the splitter sizes wait for the first showEvent, when the
  // client area is final.
  applyGeometry();
  // Every caption was put on in the current language as it was bound.
  translation_.finish();
}

MainWindow::~MainWindow() = default;

// The order of these calls is the order of the menu bar: File, Settings, View, Search, Run,
// Messages, then Pause, the tool host's own items, Tools and Help.
void MainWindow::buildMenus() {
  buildFileMenu();
  buildSettingsMenu();
  buildViewMenu();
  buildSearchMenu();
  buildRunMenu();
  buildMessagesMenu();

  // The pause item's caption comes from the core's header texts once the application runs.
  pauseAction_ = menuBar()->addAction(captions_.text("&Pause !"));
  pauseAction_->setObjectName(QStringLiteral("MI_Pause"));
  Captions::markData(pauseAction_);
  connect(pauseAction_, &QAction::triggered, this, [this] { app_.trafficDisplay().togglePause(); });
  // The tool host's top-level items land right after Pause.
  tools_.addMenuItems(menuBar());

  buildToolsMenu();
  buildHelpMenu();
}

void MainWindow::buildFileMenu() {
  QMenu* file = AddMenu(captions_, menuBar(), "&File");
  QAction* load = addItem(file, "&Load Command File", nullptr);
  load->setObjectName(QStringLiteral("MI_LoadCommandFile"));
  load->setShortcut(QKeySequence::Open);
  connect(load, &QAction::triggered, this, [this] { loadCommandFile(); });
  QAction* save = addItem(file, "&Save Command File", nullptr);
  save->setObjectName(QStringLiteral("MI_SaveCommandFile"));
  save->setShortcut(QKeySequence::Save);
  connect(save, &QAction::triggered, this, [this] { saveCommandFile(); });
  recentMenu_ = AddMenu(captions_, file, "&Recent files ...");
  recentMenu_->setObjectName(QStringLiteral("MI_RecentFiles"));
  // The number of recent-file slots is fixed. Each slot gets one action made here, and
  // refreshFileMenu relabels and hides them.
  for (size_t i = 0; i < recentActions_.size(); ++i) {
    QAction* recent = recentMenu_->addAction(QString());
    recent->setObjectName(QStringLiteral("MI_RecentFile%1").arg(i));
    connect(recent, &QAction::triggered, this, [this, i] {
      // The list may have changed since the caption was made; the entry is read when chosen.
      const std::string& path = app_.windowSettings().recentFiles[i];
      if (!path.empty()) loadCommandFile(CoreTextToQt(path));
    });
    recentActions_[i] = recent;
  }
  // Both the File menu and its recent-files submenu refresh on opening, so the logger status
  // caption and the recent paths are current whichever opens first.
  connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::refreshFileMenu);
  file->addSeparator();
  QAction* play = addItem(file, "&Play CAN-Logfile", nullptr);
  play->setObjectName(QStringLiteral("MI_PlayLogfile"));
  connect(play, &QAction::triggered, this, &MainWindow::playLogfile);
  QAction* record = addItem(file, "Record &CAN-Logfile", nullptr);
  record->setObjectName(QStringLiteral("MI_RecordLogfile"));
  connect(record, &QAction::triggered, this, &MainWindow::recordLogfile);
  // This item's text comes from LoggerStatusCaption rather than a caption, and clicking it stops
  // both player and recorder.
  loggerStatus_ = file->addAction(QString());
  loggerStatus_->setObjectName(QStringLiteral("MI_LoggerStatus"));
  Captions::markData(loggerStatus_);
  connect(loggerStatus_, &QAction::triggered, this, &MainWindow::stopPlayerAndRecorder);
  connect(file, &QMenu::aboutToShow, this, &MainWindow::refreshFileMenu);
  // Called once now so the logger status and recent entries have text before the menu is first
  // opened.
  refreshFileMenu();
  file->addSeparator();
  QAction* registerTypes = addItem(file, "Register file &extensions (*.hex, *.bi2, *.bpr)", nullptr);
  registerTypes->setObjectName(QStringLiteral("MI_RegisterFileExtensions"));
  connect(registerTypes, &QAction::triggered, this, &MainWindow::registerFileExtensions);
  file->addSeparator();

  // This item clears saveOnClose_ before closing; closeEvent passes that flag to both
  // tools_.closeAll and app_.shutDown.
  QAction* exitWithoutSaving = addItem(file, "Exit &without saving the configuration", nullptr);
  exitWithoutSaving->setObjectName(QStringLiteral("MI_ExitWithoutSaving"));
  connect(exitWithoutSaving, &QAction::triggered, this, &MainWindow::closeWithoutSaving);
  QAction* exit = addItem(file, "E&xit", nullptr);
  exit->setObjectName(QStringLiteral("Menu_Exit"));
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(exit, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::buildSettingsMenu() {
  QMenu* settings = menuBar()->addMenu(QString());
  captions_.property(settings, "title", "S&ettings");
  tools_.addMenuItems(settings, ToolMenu::kSettings);
  QAction* check = addItem(settings, "Ch&eck driver+interface", "MI_CheckDriver");
  connect(check, &QAction::triggered, this, &MainWindow::checkDriver);
  settings->addSeparator();
  languageMenu_ = AddMenu(captions_, settings, "Select &Language / Sprache wählen");
  languageMenu_->setObjectName(QStringLiteral("MI_SelectLanguage"));
  connect(languageMenu_, &QMenu::aboutToShow, this, &MainWindow::refreshLanguageMenu);
  refreshLanguageMenu();
}

// With a caption, the item gets a translated text; without one, it shows the language's own name,
// marked as data. In both cases the code goes into data(), which checkCurrentLanguage compares
// against the current language.
void MainWindow::addLanguageItem(const QString& code, const char* caption, const QString& name) {
  QAction* action = languageMenu_->addAction(name);
  action->setObjectName(QStringLiteral("MI_Language_") + code);
  if (caption) {
    captions_.text(action, caption);
  } else {
    // A language's own name, as its table gives it.
    Captions::markData(action);
  }
  action->setData(code);
  action->setCheckable(true);
  connect(action, &QAction::triggered, this, [this, code] {
    app_.localisation().SetLanguage(code.toStdString(), "", true);
    // The items stay (this one is running); only the check moves.
    checkCurrentLanguage();
  });
}

// English and German always come first; every other language the localisation lists is appended.
// The list, for example {"en", "de", "fr:French"}, is kept in the menu's "languages" property, and
// the items are rebuilt only when it differs, so an unchanged menu keeps its actions.
void MainWindow::refreshLanguageMenu() {
  // A language file loaded since may list other languages than the table before it.
  std::vector<TranslationTable::Language> further;
  for (const TranslationTable::Language& language : app_.localisation().languages())
    if (language.code != "en" && language.code != "de") further.push_back(language);
  QStringList items{QStringLiteral("en"), QStringLiteral("de")};
  for (const TranslationTable::Language& language : further)
    items << CoreTextToQt(language.code + ":" + language.name);
  if (items != languageMenu_->property("languages").toStringList()) {
    languageMenu_->clear();
    addLanguageItem(QStringLiteral("en"), "&Englisch", QString());
    addLanguageItem(QStringLiteral("de"), "&Deutsch", QString());
    for (const TranslationTable::Language& language : further)
      addLanguageItem(CoreTextToQt(language.code), nullptr, CoreTextToQt(language.name));
    languageMenu_->setProperty("languages", items);
  }
  checkCurrentLanguage();
}

void MainWindow::setLanguageTestMode(bool on) {
  app_.setLanguageTestMode(on);
  // Colours, marks and reports follow at once.
  translation_.TranslateAllWindows();
}

// Exactly the items whose stored code equals the current language code are checked; all others are
// unchecked.
void MainWindow::checkCurrentLanguage() {
  const QString current = CoreTextToQt(app_.localisation().language());
  for (QAction* action : languageMenu_->actions()) action->setChecked(action->data().toString() == current);
}

// objectName may be null, in which case the action keeps Qt's default empty name.
QAction* MainWindow::addItem(QMenu* menu, const char* caption, const char* objectName) {
  QAction* action = menu->addAction(QString());
  captions_.text(action, caption);
  if (objectName) action->setObjectName(QString::fromLatin1(objectName));
  return action;
}

void MainWindow::buildViewMenu() {
  QMenu* view = AddMenu(captions_, menuBar(), "&View");
  tools_.addMenuItems(view, ToolMenu::kView);
  view->addSeparator();
  QAction* zoom = addItem(view, "Zoom current window in/out", "MI_ZoomCurrent");
  zoom->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  connect(zoom, &QAction::triggered, this, &MainWindow::zoomFocusedArea);
  QAction* next = addItem(view, "Switch to next window", "MI_SwitchWindow");
  next->setShortcut(QKeySequence(Qt::Key_F6));
  connect(next, &QAction::triggered, this, &MainWindow::switchToNextArea);
  // The combined mode is toggled through the traffic display, not through the check mark, so the
  // mark is read from the settings at build time and on every opening.
  combinedAction_ = addItem(view, "Combined RX+TX window", nullptr);
  combinedAction_->setObjectName(QStringLiteral("MI_Combined"));
  combinedAction_->setCheckable(true);
  connect(combinedAction_, &QAction::triggered, this, [this] { app_.trafficDisplay().toggleRxTxCombined(); });
  connect(view, &QMenu::aboutToShow, this,
          [this] { combinedAction_->setChecked(app_.settings().display.rxTxCombined); });
  combinedAction_->setChecked(app_.settings().display.rxTxCombined);
  QAction* variables = addItem(view, "Show Variables in the 'Messages'  list", nullptr);
  variables->setObjectName(QStringLiteral("MI_ShowVariables"));
  connect(variables, &QAction::triggered, this, [this] { app_.subsystem<ScriptSession>().printVariables(); });
}

void MainWindow::buildSearchMenu() {
  QMenu* search = AddMenu(captions_, menuBar(), "&Search");
  QAction* findText = addItem(search, "Find text string", "MI_FindText");
  findText->setShortcut(QKeySequence::Find);
  connect(findText, &QAction::triggered, this, &MainWindow::findTextString);
  QAction* again = addItem(search, "Find again", "MI_FindAgain");
  again->setShortcut(QKeySequence(Qt::Key_F3));
  connect(again, &QAction::triggered, this, &MainWindow::findAgain);
}

void MainWindow::buildHelpMenu() {
  helpMenu_ = AddMenu(captions_, menuBar(), "&Help");
  helpMenu_->setObjectName(QStringLiteral("MI_Help"));
  // Topics with an empty title get no item. The index topic gets the standard help shortcut and a
  // separator after it.
  for (const HelpTopic& topic : HelpTopics()) {
    if (topic.title[0] == '\0') continue;
    QAction* item = addItem(helpMenu_, topic.title, nullptr);
    item->setObjectName(QStringLiteral("MI_HelpTopic%1").arg(topic.number));
    if (topic.number == kHelpIndex) item->setShortcut(QKeySequence::HelpContents);
    const int number = topic.number;
    connect(item, &QAction::triggered, this, [this, number] { showHelp(number); });
    if (topic.number == kHelpIndex) helpMenu_->addSeparator();
  }
  helpMenu_->addSeparator();
  QAction* last = addItem(helpMenu_, "Show last Help &Browser Command", "MI_LastHelpCommand");
  connect(last, &QAction::triggered, this, &MainWindow::showLastHelpCommand);
  QAction* about = addItem(helpMenu_, "About", "MI_About");
  connect(about, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::buildRunMenu() {
  runMenu_ = AddMenu(captions_, menuBar(), "&Run");
  // The helper returns the action so that the single-step and scroll items can be relabelled later
  // by refreshRunMenu.
  const auto add = [this](const char* caption, const char* name, auto&& handler) {
    QAction* action = addItem(runMenu_, caption, nullptr);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  // One item both stops a running program and starts a stopped one. Starting goes through
  // runControl, stopping does not.
  add("&Run/Stop command program", "MI_RunStop", [this] {
    if (app_.subsystem<ScriptProgram>().running()) {
      app_.subsystem<ScriptProgram>().stop();
      command_->refreshRunState();
    } else {
      runControl([](ScriptProgram& p, int) { p.run(); });
    }
  });
  add("Run from Cursor", "MI_RunFromCursor",
      [this] { runControl([](ScriptProgram& p, int caret) { p.runFromCursor(caret); }); });
  labelMenu_ = AddMenu(captions_, runMenu_, "Run from Label");
  labelMenu_->setObjectName(QStringLiteral("MI_RunFromLabel"));
  singleStepAction_ = add("&Single Step", "MI_SingleStep",
                          [this] { runControl([](ScriptProgram& p, int) { p.singleStep(); }); });
  add("Single Step from Cursor", "MI_SingleStepFromCursor",
      [this] { runControl([](ScriptProgram& p, int caret) { p.singleStepFromCursor(caret); }); });
  add("&Continue", "MI_Continue",
      [this] { runControl([](ScriptProgram& p, int caret) { p.continueRun(caret); }); });
  // This runs the caret line's text once, directly, without runControl, so runStarting is not
  // called for it.
  add("this &Line again", "MI_LineAgain", [this] {
    app_.subsystem<ScriptProgram>().executeTextOnce(command_->caretLineText());
    command_->refreshRunState();
  });
  runMenu_->addSeparator();
  add("Forget Execution History (blue 'been-here' markers)", "MI_ForgetHistory", [this] {
    app_.subsystem<ScriptProgram>().markers().forgetHistory();
    command_->editor()->redrawMargin();
  });
  add("Kill All Breakpoints (in the test script)", "MI_KillBreakpoints", [this] {
    app_.subsystem<ScriptProgram>().markers().killBreakpoints();
    command_->editor()->redrawMargin();
  });
  scrollToCurrentAction_ = add("Scroll to current instruction", "MI_ScrollToCurrent", [this] {
    command_->showProgramLine(app_.subsystem<ScriptProgram>().programCounter());
  });
  add("Show Call Stack in the 'Messages'  list", "MI_ShowCallStack",
      [this] { app_.subsystem<ScriptSession>().printCallStack(); });
  connect(runMenu_, &QMenu::aboutToShow, this, &MainWindow::refreshRunMenu);
  connect(labelMenu_, &QMenu::aboutToShow, this, &MainWindow::refreshRunMenu);
  refreshRunMenu();
}

void MainWindow::refreshRunMenu() {
  const QString line = QString::number(app_.subsystem<ScriptProgram>().programCounter() + 1);
  QAction* step = singleStepAction_;
  captions_.set(step, "text", "&Single Step line ",
                [step, line](const QString& t) { step->setText(t + line); });
  QAction* scroll = scrollToCurrentAction_;
  captions_.set(scroll, "text", "Scroll to current instruction (line ",
                [scroll, line](const QString& t) { scroll->setText(t + line + QLatin1Char(')')); });
  // The script may have changed since the menu was last open; its labels are read again.
  labelMenu_->clear();
  for (const std::string& label : app_.subsystem<ScriptProgram>().labels()) {
    QString caption = CoreTextToQt(label);
    // Labels are names; an "&" could only come from a broken line and must not become a shortcut.
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = labelMenu_->addAction(caption);
    Captions::markData(action);
    connect(action, &QAction::triggered, this,
            [this, label] { runControl([&label](ScriptProgram& p, int) { p.runFromLabel(label); }); });
  }
  // With no labels in the script, the submenu is disabled rather than opening empty.
  labelMenu_->menuAction()->setEnabled(!labelMenu_->isEmpty());
}

// The order is fixed: the pane prepares for a run, the command gets the editor's caret line, and
// the pane then shows the resulting run state.
void MainWindow::runControl(const std::function<void(ScriptProgram&, int caretLine)>& command) {
  command_->runStarting();
  command(app_.subsystem<ScriptProgram>(), command_->editor()->caretLine());
  command_->refreshRunState();
}

void MainWindow::buildMessagesMenu() {
  QMenu* messages = AddMenu(captions_, menuBar(), "&Messages");
  QAction* reset = addItem(messages, "&Reset message counters", nullptr);
  reset->setObjectName(QStringLiteral("MI_ResetCounters"));
  connect(reset, &QAction::triggered, this, [this] { app_.traffic().ResetMessageCounters(); });
  QAction* clear = addItem(messages, "&Clear 'Messages' window", nullptr);
  clear->setObjectName(QStringLiteral("MI_ClearMessages"));
  connect(clear, &QAction::triggered, this, [this] { app_.messages().clear(); });
  QAction* report = addItem(messages, "Generate CAN &Statistic Report", nullptr);
  report->setObjectName(QStringLiteral("MI_StatisticReport"));
  connect(report, &QAction::triggered, this, [this] {
    // The report receives both buses' configured baud rates, bus 0 first.
    const int baud[2] = {app_.settings().bus[0].baudrate, app_.settings().bus[1].baudrate};
    app_.traffic().PrintBusStatistics(baud);
  });

  QMenu* categories = AddMenu(captions_, messages, "enable text messages ...");
  // Each category names a bool member of MessageLog, written through the pointer-to-member when
  // its item toggles.
  struct Category {
    const char* caption;
    const char* name;
    bool MessageLog::*flag;
  };
  static constexpr Category kCategories[] = {
      {"..from CAN driver", "MI_MsgCanDriver", &MessageLog::canDriverMessages},
      {"..from SDO protocol", "MI_MsgSdo", &MessageLog::sdoMessages},
      {"..from Interpreter", "MI_MsgInterpreter", &MessageLog::interpreterMessages},
  };
  // This keeps the table and categoryActions_ the same length, so syncCategoryChecks and the loop
  // below index both in step.
  static_assert(std::size(kCategories) == std::tuple_size_v<decltype(categoryActions_)>);
  for (size_t i = 0; i < std::size(kCategories); ++i) {
    QAction* action = addItem(categories, kCategories[i].caption, nullptr);
    action->setObjectName(QString::fromLatin1(kCategories[i].name));
    action->setCheckable(true);
    const auto flag = kCategories[i].flag;
    // toggled, unlike triggered, also fires when syncCategoryChecks sets the check; it then writes
    // back the value just read, so nothing changes.
    connect(action, &QAction::toggled, this, [this, flag](bool on) { app_.messages().*flag = on; });
    categoryActions_[i] = action;
  }
  // Scripts switch the categories too; the marks are read back whenever the menu opens.
  connect(messages, &QMenu::aboutToShow, this, &MainWindow::syncCategoryChecks);
  connect(categories, &QMenu::aboutToShow, this, &MainWindow::syncCategoryChecks);
  syncCategoryChecks();
}

void MainWindow::buildToolsMenu() {
  QMenu* tools = AddMenu(captions_, menuBar(), "&Tools");
  tools_.addMenuItems(tools, ToolMenu::kTools);
  tools->addSeparator();
  // One item per NMT broadcast entry. The command is captured by value, and the frame is built
  // afresh on each click.
  for (const NmtBroadcastItem& item : NmtBroadcastItems()) {
    const std::string label(item.label);
    QAction* nmt = addItem(tools, std::string(item.label).c_str(), nullptr);
    const NmtCommand command = item.command;
    connect(nmt, &QAction::triggered, this, [this, command] {
      CanFrame frame = NmtCommandFrame(command);
      app_.TransmitFrame(frame);
    });
  }
  tools->addSeparator();
  QAction* reset = addItem(tools, "&Reset CAN hardware", nullptr);
  reset->setObjectName(QStringLiteral("MI_ResetCanHardware"));
  // Resetting the hardware also zeroes the message counters.
  connect(reset, &QAction::triggered, this, [this] {
    app_.controllers().resetHardware();
    app_.traffic().ResetMessageCounters();
  });
  tools_.addMenuItems(tools, ToolMenu::kToolsBottom);
}

void MainWindow::connectPanes() {
  // Rx pane: Stop/Run, a double-click on the title combines Rx and Tx, a double-click on the list
  // type switches history and sorted.
  connect(rx_->stopButton(), &QPushButton::clicked, this,
          [this] { app_.trafficDisplay().toggleRxStopped(); });
  connect(rx_->titleLabel(), &ClickLabel::doubleClicked, this,
          [this] { app_.trafficDisplay().toggleRxTxCombined(); });
  connect(rx_->listTypeLabel(), &ClickLabel::doubleClicked, this,
          [this] { app_.trafficDisplay().toggleListType(TrafficPaths::kRxList); });
  connect(rx_->eraseButton(), &QPushButton::clicked, this,
          [this] { app_.trafficDisplay().EraseList(TrafficPaths::kRxList); });
  connect(rx_, &TrafficPane::listTypeChosen, this, [this](int type) {
    app_.trafficDisplay().setListType(TrafficPaths::kRxList, type);
    // A refused change (wait loop) leaves the marks on the item that is in force.
    rx_->setListType(app_.settings().display.rxListType);
  });
  connect(rx_->combinedAction(), &QAction::triggered, this,
          [this] { app_.trafficDisplay().toggleRxTxCombined(); });
  connect(rx_->findAction(), &QAction::triggered, this, [this] { findInArea(Area::kRx); });
  connect(tx_->findAction(), &QAction::triggered, this, [this] { findInArea(Area::kTx); });

  // Tx pane: a single click on the title separates Rx and Tx, a click on the list type switches.
  connect(tx_->stopButton(), &QPushButton::clicked, this,
          [this] { app_.trafficDisplay().toggleTxStopped(); });
  connect(tx_->titleLabel(), &ClickLabel::clicked, this,
          [this] { app_.trafficDisplay().setRxTxCombined(false); });
  connect(tx_->listTypeLabel(), &ClickLabel::clicked, this,
          [this] { app_.trafficDisplay().toggleListType(TrafficPaths::kTxList); });
  connect(tx_->eraseButton(), &QPushButton::clicked, this,
          [this] { app_.trafficDisplay().EraseList(TrafficPaths::kTxList); });

  for (TrafficPane* pane : {rx_, tx_}) {
    connect(pane->zoomAction(), &QAction::triggered, this, [this, pane] { toggleZoom(pane); });
    connect(pane->settingsAction(), &QAction::triggered, this, [this] { openSettings(kSettingsTabDisplay); });
  }

  // The lamp's pop-up items run the same handlers as the File menu and the logging tab of the
  // settings.
  connect(lamp_->recordAction(), &QAction::triggered, this, &MainWindow::recordLogfile);
  connect(lamp_->playAction(), &QAction::triggered, this, &MainWindow::playLogfile);
  connect(lamp_->stopAction(), &QAction::triggered, this, &MainWindow::stopPlayerAndRecorder);
  connect(lamp_->configureAction(), &QAction::triggered, this, [this] { openSettings(kSettingsTabLogging); });
}

// The flags must be listed in the same order as kCategories.
void MainWindow::syncCategoryChecks() {
  const MessageLog& log = app_.messages();
  const bool flags[] = {log.canDriverMessages, log.sdoMessages, log.interpreterMessages};
  for (size_t i = 0; i < categoryActions_.size(); ++i) categoryActions_[i]->setChecked(flags[i]);
}

// A stored width or height of 0 or less means none stored, and the default is limited to the
// available area; a left or top of -1 means no stored position.
void MainWindow::applyGeometry() {
  const WindowPlace& s = places_.place(WindowPlaces::kMainWindow);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, kDefaultWidth, kDefaultHeight);
  const int w = s.width > 0 ? s.width : std::min(kDefaultWidth, area.width());
  const int h = s.height > 0 ? s.height : std::min(kDefaultHeight, area.height());

  // Without a stored position the window is centred; further copies are moved down and right so
  // that they do not hide the first one exactly.
  const int offset = kInstanceOffset * app_.instanceNumber();
  // For example, an area 1920 wide at x 0 and a window 1000 wide give x = 460 + offset, where
  // offset grows with the instance number so further copies do not sit exactly on the first.
  const QPoint design(area.x() + std::max(0, (area.width() - w) / 2) + offset,
                      area.y() + std::max(0, (area.height() - h) / 2) + offset);
  QPoint pos(s.left != -1 ? s.left : design.x(), s.top != -1 ? s.top : design.y());

  // A position stored while another monitor was attached could leave the window out of reach:
  // its top left corner (where the title bar is) must be on some screen.
  const QRect grip(pos, QSize(std::min(w, 100), std::min(h, 40)));
  bool reachable = false;
  for (const QScreen* candidate : QGuiApplication::screens())
    reachable = reachable || candidate->availableGeometry().intersects(grip);
  // The window falls back to the centred place only when a primary screen exists.
  if (!reachable && screen) pos = design;

  resize(w, h);
  move(pos);
}

// Missing extra entries read as -1 and select the defaults: Rx takes half the row, the Rx/Tx row
// takes 2/5 of the column, and messages take 1/4. With a client area of 1000×800 and handles 5
// pixels wide, that gives Rx 497 and Tx 498 pixels wide, and column heights of 316, 277 and 197.
void MainWindow::applyPaneSizes() {
  const WindowPlace& place = places_.place(WindowPlaces::kMainWindow);
  const auto paneSize = [&place](size_t i) { return i < place.extra.size() ? place.extra[i] : -1; };
  const struct {
    int hSplitRx, vSplitRx, vSplitMsg;
  } s{paneSize(kHSplitRx), paneSize(kVSplitRx), paneSize(kVSplitMsg)};
  const int clientWidth = vSplit_->width();
  const int clientHeight = vSplit_->height();

  const int rowSpace = std::max(0, clientWidth - hSplit_->handleWidth());
  // A stored Rx width is capped at 20 pixels less than the client width and then clamped to the
  // row, so Tx never gets a negative width.
  int rxWidth = s.hSplitRx >= 0 ? std::min(s.hSplitRx, clientWidth - 20) : rowSpace / 2;
  rxWidth = std::clamp(rxWidth, 0, rowSpace);
  hSplit_->setSizes({rxWidth, rowSpace - rxWidth});

  const int columnSpace = std::max(0, clientHeight - 2 * vSplit_->handleWidth());
  // A stored row height is capped at the client height minus 40. The messages height is clamped to
  // what is left, and the command pane gets the remainder, so the three always sum to the column
  // space.
  int rowHeight = s.vSplitRx >= 0 ? std::min(s.vSplitRx, clientHeight - 40) : columnSpace * 2 / 5;
  rowHeight = std::clamp(rowHeight, 0, columnSpace);
  int messagesHeight = s.vSplitMsg >= 0 ? s.vSplitMsg : columnSpace / 4;
  messagesHeight = std::clamp(messagesHeight, 0, columnSpace - rowHeight);
  vSplit_->setSizes({rowHeight, columnSpace - rowHeight - messagesHeight, messagesHeight});
  // Once this is set, showEvent applies the sizes only once, and storeLayout starts writing
  // splitter sizes back.
  paneSizesApplied_ = true;
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (paneSizesApplied_) return;
  // The stored sizes are pixels of the final client area, so the layout must be settled first.
  if (layout()) layout()->activate();
  applyPaneSizes();
  // The first start-up step runs as soon as the window is up, not one interval later.
  timer_.start(0);
}

// runDue returns when work is next due, in milliseconds on the application clock. afterTick runs
// only when the tick counter advanced, and closed_ is checked again because afterTick may itself
// call close().
void MainWindow::runLoop() {
  if (closed_) return;
  const uint64_t ticksBefore = app_.tickCount();
  const double next = app_.runLoop().runDue();
  if (app_.tickCount() != ticksBefore) afterTick();
  if (closed_) return;
  // Never longer than a tick: a script started from a menu between two runs gets its slices soon.
  const double wait = std::clamp(next - app_.clock().nowMs(), 0.0, static_cast<double>(kTickMs));
  timer_.start(static_cast<int>(std::ceil(wait)));
}

// The inTick_ guard keeps a tick requested from inside a running tick from nesting.
void MainWindow::tick() {
  if (inTick_ || closed_) return;
  app_.tick();
  afterTick();
}

// inTick_ stays set while the tool windows follow the core and the run state refreshes, so a close
// arriving meanwhile is deferred. The close is carried out only after the flag has been cleared.
void MainWindow::afterTick() {
  if (inTick_ || closed_) return;
  inTick_ = true;
  tools_.followCore();
  command_->refreshRunState();
  inTick_ = false;
  if (closePending_) {
    closePending_ = false;
    close();
  }
}

void MainWindow::setStatusText(const QString& text) {
  status_->setText(text);
}

void MainWindow::showCommandFile() {
  command_->showFile();
}

// Only phase 2 refreshes the command pane's title and run state; the messages title and the tool
// windows refresh in every phase.
void MainWindow::refreshPhase(int phase) {
  if (phase == 2) {
    command_->refreshTitle();
    command_->refreshRunState();
  }
  messages_->refreshTitle();
  // A log file opened by a script or the command line brings its player window up too.
  tools_.followCore();
}

void MainWindow::refreshFrameList(int listNumber) {
  if (listNumber == TrafficPaths::kRxList) rx_->refreshList();
  if (listNumber == TrafficPaths::kTxList) tx_->refreshList();
}

void MainWindow::showTrafficHeaders(const TrafficHeaders& h) {
  // Texts the core has not computed yet (before its first tick) leave the widgets as they are.
  const auto show = [](const std::string& text, auto&& apply) {
    if (!text.empty()) apply(CoreTextToQt(text));
  };
  show(h.rxTitle, [this](const QString& t) { rx_->setTitle(t); });
  show(h.txTitle, [this](const QString& t) { tx_->setTitle(t); });
  show(h.rxCount, [this](const QString& t) { rx_->setCountText(t); });
  show(h.txCount, [this](const QString& t) { tx_->setCountText(t); });
  show(h.pauseMenuText, [this](const QString& t) {
    if (pauseAction_->text() != t) pauseAction_->setText(t);
  });
  show(h.statusText, [this](const QString& t) {
    if (trafficStatus_->text() != t) trafficStatus_->setText(t);
  });
  // A button text of "Run" means the list is currently stopped.
  rx_->setStopped(h.rxButton == "Run");
  tx_->setStopped(h.txButton == "Run");
  const CanDisplaySettings& d = app_.settings().display;
  rx_->setListType(d.rxListType);
  tx_->setListType(d.txListType);
  rx_->combinedAction()->setChecked(d.rxTxCombined);
  // An RGB value of 0 is treated as no value, so the lamp keeps its last colour and can never be
  // set to pure black.
  if (h.loggerLampRgb != 0) lamp_->setRgb(h.loggerLampRgb);
}

void MainWindow::applyDisplaySettings() {
  const CanDisplaySettings& d = app_.settings().display;
  rx_->applyLook(d);
  tx_->applyLook(d);
  // The command window in its configured colour; 0 leaves it in the desktop's own colours (the
  // settings window's swatch shows the same).
  QPalette palette = QApplication::palette(command_->editor());
  if (d.cmdBackgndColor != SettingsWindow::kCmdColourDefault) {
    const QColor background = WindowsColour(d.cmdBackgndColor);
    palette.setColor(QPalette::Base, background);
    // The text colour is derived from the background so that the script stays readable on any
    // chosen colour.
    palette.setColor(QPalette::Text, ContrastingText(background));
  }
  command_->editor()->setPalette(palette);
}

void MainWindow::openSettings(const char* tab) {
  tools_.open(ToolId::kSettings, QString::fromLatin1(tab));
}

QString MainWindow::resolveDir(const std::string& dir) const {
  // Relative folders (and none) are taken from the configuration directory, like the program's
  // other folders.
  const QString config = CoreTextToQt(app_.configDir());
  if (dir.empty()) return config;
  const QString path = CoreTextToQt(dir);
  // For example, "logs" becomes the folder "logs" inside the configuration directory, while an
  // absolute path is returned unchanged.
  return QDir::isAbsolutePath(path) ? path : QDir(config).filePath(path);
}

QString MainWindow::chooseFile(const FileDialogRequest& request) {
  // When the chooseFile_ hook is set, it answers instead of a real dialog.
  if (chooseFile_) return chooseFile_(request);
  QFileDialog dialog(this, request.title, request.directory);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters(request.filters);
  // An out-of-range filter index leaves the dialog's first filter selected.
  if (request.filterIndex >= 0 && request.filterIndex < request.filters.size())
    dialog.selectNameFilter(request.filters[request.filterIndex]);
  if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.proposedName.isEmpty()) dialog.selectFile(request.proposedName);
  // A cancelled dialog, or one with nothing selected, gives an empty string, which every caller
  // treats as "do nothing".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

void MainWindow::recordLogfile() {
  const RecordDialogSetup setup = RecordDialogFor(app_.settings().logging, app_.settings().dirs);
  FileDialogRequest request;
  request.title = captions_.text(setup.title.c_str());
  request.filters = QtNameFilters(captions_.text(setup.windowsFilter.c_str()).toStdString());
  request.filterIndex = setup.filterIndex;
  request.directory = resolveDir(setup.directory);
  request.proposedName = CoreTextToQt(setup.proposedName);
  // Linux file names are case-sensitive: a name typed without extension gets the usual ".asc".
  request.defaultSuffix = CoreTextToQt(setup.defaultExtension).toLower();
  request.save = true;
  const QString chosen = chooseFile(request);
  if (chosen.isEmpty()) return;
  StartRecording(app_.subsystem<Logger>(), app_.settings().logging, chosen.toStdString());
  // The File menu is refreshed so that the logger status item shows the running recorder.
  refreshFileMenu();
}

void MainWindow::playLogfile() {
  FileDialogRequest request;
  request.title = captions_.text(kPlayerDialogTitle);
  request.filters = QtNameFilters(captions_.text(PlayerFileFilter().c_str()).toStdString());
  request.directory = resolveDir(app_.settings().dirs.logFileDir);
  request.proposedName = CoreTextToQt(app_.settings().logging.playedFile);
  request.defaultSuffix = QString::fromLatin1(kPlayerDefaultExtension).toLower();
  const QString chosen = chooseFile(request);
  if (chosen.isEmpty()) return;
  const std::string path = chosen.toStdString();
  // The chosen file is stored in the settings before the open is attempted, so the next dialog
  // proposes it even if opening fails.
  app_.settings().logging.playedFile = path;
  LogPlayer& player = app_.subsystem<LogPlayer>();
  // The player is stopped before it gets a new name and file.
  player.stop();
  player.setFileName(path);
  if (!player.OpenPlayerFile(path))
    app_.ui().showMessageBox(kPlayerOpenFailedTitle, player.openFailureText());
  // Whatever the result, the tool windows follow the core, so the player window can appear or
  // update.
  tools_.followCore();
}

void MainWindow::stopPlayerAndRecorder() {
  app_.subsystem<LogPlayer>().StopPlayer();
  app_.subsystem<Logger>().CloseLogFile();
  tools_.followCore();
  refreshFileMenu();
}

void MainWindow::refreshFileMenu() {
  const QString caption = CoreTextToQt(
      LoggerStatusCaption(app_.subsystem<Logger>(), static_cast<int>(app_.subsystem<LogPlayer>().state())));
  // The text is set only when it changed, because this runs each time the menu opens.
  if (loggerStatus_->text() != caption) loggerStatus_->setText(caption);
  const std::array<std::string, 5>& recent = app_.windowSettings().recentFiles;
  for (size_t i = 0; i < recentActions_.size(); ++i) {
    // The path is data, not a caption: its "&" must not become a shortcut.
    QString path = CoreTextToQt(recent[i]);
    path.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Slot i is labelled "&i  path", giving keyboard shortcuts 0 to 4; empty slots are hidden
    // rather than shown blank.
    recentActions_[i]->setText(QStringLiteral("&%1  %2").arg(i).arg(path));
    Captions::markData(recentActions_[i]);
    recentActions_[i]->setVisible(!recent[i].empty());
  }
}

// A path already in the list, compared without regard to letter case, leaves the list unchanged
// and is not moved to the front. Otherwise every entry shifts one place back, the last one drops
// out, and the new path goes first: {a,b,c,d,e} plus f gives {f,a,b,c,d}. An empty path is
// ignored.
void AddRecentFile(std::array<std::string, 5>& recentFiles, const std::string& path) {
  if (path.empty()) return;
  const QString wanted = CoreTextToQt(path);
  for (const std::string& known : recentFiles)
    if (QString::compare(CoreTextToQt(known), wanted, Qt::CaseInsensitive) == 0) return;
  std::move_backward(recentFiles.begin(), recentFiles.end() - 1, recentFiles.end());
  recentFiles[0] = path;
}

bool MainWindow::askToKeepEditedScript() {
  // As at closing: an edited script is offered for saving under its name before it is replaced.
  CommandFile& file = app_.subsystem<CommandFile>();
  // The result is true, meaning go on, when the script is unmodified, has no name, the user
  // declines, or saving succeeds.
  if (!file.modified() || file.path().empty()) return true;
  const std::string question = FormatTranslated(&app_.translator(),
                                                "Command window may have been changed :\n\n  %s\n\nSave the "
                                                "modified file under this name before loading another ?",
                                                file.path().c_str());
  if (!app_.ui().askYesNo("Busprobe", question, false)) return true;
  std::string error;
  if (app_.subsystem<ScriptSession>().saveCommandFile(file.path(), &error)) return true;
  // Replacing the text now would lose the edits the user just asked to keep.
  app_.ui().showMessageBox("Busprobe", error);
  return false;
}

void MainWindow::rememberCommandFile(const std::string& path) {
  app_.settings().currFile = path;
  AddRecentFile(app_.windowSettings().recentFiles, path);
  refreshFileMenu();
}

// This returns false when the dialog is cancelled; otherwise the result of loading the chosen
// path.
bool MainWindow::loadCommandFile() {
  FileDialogRequest request;
  request.title = captions_.text(kLoadCommandFileTitle);
  request.filters = QtNameFilters(captions_.text(kLoadCommandFileFilter).toStdString());
  request.directory = resolveDir(app_.settings().dirs.programs);
  request.proposedName = QFileInfo(CoreTextToQt(app_.settings().currFile)).fileName();
  const QString chosen = chooseFile(request);
  if (chosen.isEmpty()) return false;
  return loadCommandFile(chosen);
}

bool MainWindow::loadCommandFile(const QString& path) {
  // The loaded file is remembered as current and recent only after a successful load.
  if (!askToKeepEditedScript()) return false;
  const std::string name = path.toStdString();
  if (!app_.subsystem<ScriptSession>().loadCommandFile(name)) return false;
  rememberCommandFile(name);
  return true;
}

// The proposed name is the file-name part of the current command file, offered in the programs
// folder.
bool MainWindow::saveCommandFile() {
  FileDialogRequest request;
  request.title = captions_.text(kSaveCommandFileTitle);
  request.filters = QtNameFilters(captions_.text(kSaveCommandFileFilter).toStdString());
  request.directory = resolveDir(app_.settings().dirs.programs);
  request.proposedName = QFileInfo(CoreTextToQt(app_.settings().currFile)).fileName();
  // Linux file names are case-sensitive: a name typed without extension gets the usual ".bpr".
  request.defaultSuffix = QStringLiteral("bpr");
  request.save = true;
  const QString chosen = chooseFile(request);
  if (chosen.isEmpty()) return false;
  const std::string name = chosen.toStdString();
  std::string error;
  if (!app_.subsystem<ScriptSession>().saveCommandFile(name, &error)) {
    app_.ui().showMessageBox("Busprobe", error);
    return false;
  }
  // The title is refreshed so that the new name appears and the unsaved-changes mark goes away.
  command_->refreshTitle();
  rememberCommandFile(name);
  return true;
}

void MainWindow::scriptShowLine(int line) {
  command_->showProgramLine(line);
  command_->refreshRunState();
}

void MainWindow::scriptEnded(const std::string& errorText) {
  command_->programEnded(errorText);
}

// Returns whatever tools_.exec reports for the modal interface window.
bool MainWindow::Menu_CANInterfaceSetupClick() {
  return tools_.exec(ToolId::kInterface);
}

QStringList QtNameFilters(const std::string& windowsFilter) {
  // "description|pattern|description|pattern": Qt takes the patterns from the description's
  // last parentheses, so those carry the real patterns (matching ignores letter case).
  const QStringList parts = CoreTextToQt(windowsFilter).split(QLatin1Char('|'));
  QStringList filters;
  // The input alternates description and pattern parts; a trailing unpaired part is dropped. For
  // example, "Logs (*.asc)|*.asc;*.log|All (*.*)|*.*" gives "Logs (*.asc *.log)" and "All (*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (patterns == QStringLiteral("*.*")) patterns = QStringLiteral("*");
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    // Parentheses are stripped only when the description ends in ")" and its last "(" is not the
    // first character.
    if (open > 0 && description.endsWith(QLatin1Char(')'))) description = description.left(open).trimmed();
    filters << QStringLiteral("%1 (%2)").arg(description, patterns);
  }
  return filters;
}

bool MainWindow::askFind(FindRequest& request) {
  // When the askFind_ hook is set, it answers instead of the dialog. Accepting the dialog with
  // empty text counts as a cancel.
  if (askFind_) return askFind_(request);
  FindDialog dialog(captions_, request, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  request = dialog.request();
  return !request.text.isEmpty();
}

// Returns the inner view or editor, not the pane, because that is the widget that takes the focus
// and is searched.
QWidget* MainWindow::areaWidget(Area area) const {
  switch (area) {
    case Area::kRx:
      return rx_->view();
    case Area::kTx:
      return tx_->view();
    case Area::kCommand:
      return command_->editor();
    case Area::kMessages:
      return messages_->editor();
    case Area::kNone:
      break;
  }
  return nullptr;
}

MainWindow::Area MainWindow::focusedArea() const {
  // The window's focus widget stays what it was while a menu is open or another window is active.
  const QWidget* focused = focusWidget();
  if (!focused) return Area::kNone;
  for (Area area : {Area::kRx, Area::kTx, Area::kCommand, Area::kMessages}) {
    const QWidget* w = areaWidget(area);
    // The ancestor check also counts focus held by a child of a view, such as its viewport.
    if (focused == w || w->isAncestorOf(focused)) return area;
  }
  return Area::kNone;
}

void MainWindow::focusArea(Area area) {
  if (QWidget* w = areaWidget(area)) w->setFocus(Qt::OtherFocusReason);
}

void MainWindow::findTextString() {
  const Area area = focusedArea();
  if (area == Area::kNone) {
    app_.ui().showMessageBox("Busprobe",
                             std::string("Place the cursor in the RX,TX,commnd,or message window") +
                                 "\r\n  before starting the text search function.");
    return;
  }
  findInArea(area);
}

void MainWindow::findInArea(Area area) {
  FindRequest request{QString::fromStdString(app_.windowSettings().searchString), lastWholeWord_,
                      lastMatchCase_};
  if (!askFind(request)) return;
  focusArea(area);
  find(area, request);
}

void MainWindow::findAgain() {
  const Area area = focusedArea();
  // With no focused area or no earlier search string, this falls back to the full dialog.
  if (area == Area::kNone || app_.windowSettings().searchString.empty()) {
    findTextString();
    return;
  }
  find(area, FindRequest{QString::fromStdString(app_.windowSettings().searchString), lastWholeWord_,
                         lastMatchCase_});
}

namespace {
// The next hit after the selection; when there is none, offers to start again at the top.
bool FindWithRestart(UserInterface& ui, const Translator& translator, const QString& text,
                     const std::function<bool(bool fromTop)>& find) {
  // The first attempt searches on from the current selection or cursor; only after a miss and a
  // yes does the search restart at the top.
  if (find(false)) return true;
  const std::string question =
      FormatTranslated(&translator, "Search string \"%s\" not found.\r\n  Start new search at the top ?",
                       text.toStdString().c_str());
  if (!ui.askYesNo("Busprobe", question, true)) return false;
  return find(true);
}
}  // namespace

bool MainWindow::find(Area area, const FindRequest& request) {
  if (request.text.isEmpty() || area == Area::kNone) return false;
  // The text and options are stored before searching, so "find again" repeats them even when
  // nothing was found.
  app_.windowSettings().searchString = request.text.toStdString();
  lastWholeWord_ = request.wholeWord;
  lastMatchCase_ = request.matchCase;
  if (area == Area::kRx || area == Area::kTx) {
    TrafficPane* pane = area == Area::kRx ? rx_ : tx_;
    return FindWithRestart(app_.ui(), app_.translator(), request.text, [&](bool fromTop) {
      return pane->findNext(request.text, request.wholeWord, request.matchCase, fromTop);
    });
  }
  // For the command and messages areas, areaWidget returns their editors, which this cast takes to
  // be plain-text editors.
  auto* editor = static_cast<QPlainTextEdit*>(areaWidget(area));
  QTextDocument::FindFlags flags;
  if (request.wholeWord) flags |= QTextDocument::FindWholeWords;
  if (request.matchCase) flags |= QTextDocument::FindCaseSensitively;
  return FindWithRestart(app_.ui(), app_.translator(), request.text, [&](bool fromTop) {
    // Moving the cursor to the start makes the retry cover the whole document.
    if (fromTop) editor->moveCursor(QTextCursor::Start);
    return editor->find(request.text, flags);
  });
}

void MainWindow::zoomFocusedArea() {
  // While an area is zoomed, the shortcut always unzooms, whatever has the focus.
  if (zoomedArea_) {
    toggleZoom(zoomedArea_);
    return;
  }
  const Area area = focusedArea();
  // With no focused area, the command pane is zoomed and then given the focus.
  QWidget* pane = area == Area::kRx         ? static_cast<QWidget*>(rx_)
                  : area == Area::kTx       ? static_cast<QWidget*>(tx_)
                  : area == Area::kMessages ? static_cast<QWidget*>(messages_)
                                            : static_cast<QWidget*>(command_);
  toggleZoom(pane);
  focusArea(area == Area::kNone ? Area::kCommand : area);
}

void MainWindow::switchToNextArea() {
  static constexpr Area kOrder[] = {Area::kRx, Area::kTx, Area::kCommand, Area::kMessages};
  const Area now = focusedArea();
  size_t at = 0;
  for (size_t i = 0; i < std::size(kOrder); ++i)
    if (kOrder[i] == now) at = i + 1;
  // The cycle is Rx, Tx, command, messages and wraps around: messages gives at = 4, and 4 % 4 = 0
  // selects Rx. No focused area also gives Rx.
  const Area next = kOrder[at % std::size(kOrder)];
  // A zoomed window moves the zoom on, so the area that gets the focus can be seen.
  if (zoomedArea_) {
    toggleZoom(zoomedArea_);
    toggleZoom(next == Area::kRx        ? static_cast<QWidget*>(rx_)
               : next == Area::kTx      ? static_cast<QWidget*>(tx_)
               : next == Area::kCommand ? static_cast<QWidget*>(command_)
                                        : static_cast<QWidget*>(messages_));
  }
  focusArea(next);
}

void MainWindow::checkDriver() {
  app_.controllers().checkDriver();
}

void MainWindow::registerFileExtensions() {
  // The result goes to the messages list: an error, or the folder written and the registered
  // extensions, each prefixed by "*" and joined with ", ".
  DesktopRegistration registration(UserDataHome(), QCoreApplication::applicationFilePath().toStdString());
  registration.setTranslator(&app_.translator());
  const RegistrationResult r = registration.run(app_.ui());
  if (!r.error.empty()) {
    app_.messages().PrintMessage("Registering file extensions failed: %s", r.error.c_str());
    return;
  }
  std::string types;
  for (const std::string& e : r.registered) types += (types.empty() ? "*" : ", *") + e;
  if (types.empty())
    app_.messages().PrintMessage("Desktop entry for Busprobe written to \"%s\".", UserDataHome().c_str());
  else
    app_.messages().PrintMessage("Desktop entry for Busprobe written to \"%s\"; opens %s.",
                                 UserDataHome().c_str(), types.c_str());
}

void MainWindow::showHelp(int topic) {
  std::string error;
  // A help page that cannot be opened reports its error text in the messages list.
  if (!help_.open(topic, app_.settings().dirs.htmlBrowser, error))
    app_.messages().PrintMessage("%s", error.c_str());
}

void MainWindow::showLastHelpCommand() {
  app_.ui().showMessageBox(
      "Busprobe",
      FormatTranslated(&app_.translator(), "Last Help Browser Command:\r\n%s", help_.lastCommand().c_str()));
}

void MainWindow::showAbout() {
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("AboutBox"));
  box.setWindowTitle(captions_.text("About Busprobe"));
  box.setIconPixmap(windowIcon().pixmap(64, 64));
  box.setTextFormat(Qt::RichText);
  box.setText(
      QStringLiteral("<h3>Busprobe %1</h3>").arg(QStringLiteral(BUSPROBE_VERSION)) +
      captions_.text("A test tool for CAN, CAN FD and CANopen networks: monitor, send, record and "
                     "replay frames, run test scripts, talk to CANopen nodes and update their firmware.") +
      QStringLiteral("<p>") +
      captions_.text("Built on %1 with Qt %2.")
          .arg(QStringLiteral(__DATE__), QString::fromLatin1(qVersion())) +
      QStringLiteral("<br>") +
      captions_.text("Configuration: %1").arg(CoreTextToQt(app_.iniPath()).toHtmlEscaped()) +
      QStringLiteral("<br>") +
      captions_.text("Help pages: %1")
          .arg(help_.folder().empty() ? captions_.text("not found")
                                      : CoreTextToQt(help_.folder()).toHtmlEscaped()) +
      QStringLiteral("<p>") +
      captions_.text("This program comes without any warranty. Test on a bench before you connect it to a "
                     "machine that moves."));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void MainWindow::setToolTips() {
  captions_.tip(status_, "Start-up steps while the program starts; otherwise empty");
  captions_.tip(
      trafficStatus_,
      "\"-\": idle; \"SDO busy\": an SDO transfer is running; \"processing\": a wait loop is running");
  captions_.tip(lamp_,
                "Logger lamp: red while recording, green while replaying, yellow while rewinding. "
                "Right-click for record, play, stop and the logger settings");
  captions_.tip(command_->titleLabel(),
                "The command window: the script (command file) and its name; "
                "a star marks unsaved changes. Right-click for its menu");
  captions_.tip(command_->executionLabel(), "The line the script is at, or the error that stopped it");
}

// Any call while an area is zoomed restores the normal view, whatever area is passed, and puts
// back the splitter sizes saved when the zoom began.
void MainWindow::toggleZoom(QWidget* area) {
  const std::array<QWidget*, 4> areas{rx_, tx_, command_, messages_};
  if (zoomedArea_) {
    for (QWidget* w : areas) w->show();
    hSplit_->show();
    hSplit_->setSizes(normalRowSizes_);
    vSplit_->setSizes(normalColumnSizes_);
    zoomedArea_ = nullptr;
  } else {
    normalRowSizes_ = hSplit_->sizes();
    normalColumnSizes_ = vSplit_->sizes();
    for (QWidget* w : areas) w->setVisible(w == area);
    // The Rx/Tx row is an area of its own in the column; it must go too, or it keeps its height.
    hSplit_->setVisible(area == rx_ || area == tx_);
    zoomedArea_ = area;
  }
  // Each pane is told whether it is the zoomed one.
  messages_->setZoomed(zoomedArea_ == messages_);
  command_->setZoomed(zoomedArea_ == command_);
  rx_->setZoomed(zoomedArea_ == rx_);
  tx_->setZoomed(zoomedArea_ == tx_);
}

void MainWindow::storeLayout() {
  WindowPlace& s = places_.place(WindowPlaces::kMainWindow);
  // Resizing keeps existing entries, so if the splitter sizes were never applied, the values
  // loaded at start are written back unchanged.
  s.extra.resize(kPaneSizes);
  if (paneSizesApplied_) {
    // While an area is zoomed the visible sizes are not the user's layout; the normal ones are kept.
    const QList<int> row = zoomedArea_ ? normalRowSizes_ : hSplit_->sizes();
    const QList<int> column = zoomedArea_ ? normalColumnSizes_ : vSplit_->sizes();
    // The Rx width, the Rx/Tx row height and the messages height are stored; the other sizes
    // follow from the window size when they are applied again.
    s.extra[kHSplitRx] = row.value(0);
    s.extra[kVSplitRx] = column.value(0);
    s.extra[kVSplitMsg] = column.value(2);
  }
  KeepWindowPlace(*this, s, true);
}

void MainWindow::closeWithoutSaving() {
  saveOnClose_ = false;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A second close event after shut-down is simply accepted, so nothing is stored or shut down
  // twice.
  if (closed_) {
    event->accept();
    return;
  }
  if (inTick_) {
    // A wait loop inside the tick let the close request through; shutting down under the running
    // tick would pull the bus away from it, so the window closes when the tick has returned.
    closePending_ = true;
    event->ignore();
    return;
  }
  // closed_ is set and the timer stopped first, so no run-loop step or tick starts during the
  // shut-down that follows.
  closed_ = true;
  timer_.stop();
  // The tool windows go first, in the order of their rows.
  tools_.closeAll(saveOnClose_);
  storeLayout();
  app_.shutDown(saveOnClose_);
  event->accept();
}

}  // namespace busprobe
