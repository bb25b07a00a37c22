// The main menu as a user meets it: the menus and their order, captions that follow the state as a
// menu opens, the keys, the search with its focus rule and wrap question, the help commands, and
// the transmit list window reached from the View menu.
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTextBlock>
#include <set>

#include "app/help_pages.h"
#include "app/transmit_list_subsystem.h"
#include "gui/transmit_list_window.h"
#include "gui_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

// Answers every message box that comes up with the button it is told (Yes, No or OK), and keeps
// the texts it saw.
class BoxAnswers {
 public:
  explicit BoxAnswers(QMessageBox::StandardButton answer) : answer_(answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      texts.push_back(box->text());
      for (QAbstractButton* shown : box->buttons()) buttons.push_back(shown->text());
      QAbstractButton* button = box->button(answer_);
      if (!button) button = box->button(QMessageBox::Ok);
      if (button) button->click();
    });
    timer_.start(5);
  }
  void answer(QMessageBox::StandardButton a) { answer_ = a; }
  QStringList texts;
  QStringList buttons;

 private:
  QTimer timer_;
  QMessageBox::StandardButton answer_;
};

QMenu* TopMenu(MainWindow& w, const QString& title) {
  for (QAction* a : w.menuBar()->actions())
    if (a->text() == title && a->menu()) return a->menu();
  return nullptr;
}

class MainMenuTest : public ::testing::Test {
 protected:
  std::unique_ptr<GuiSession> start() {
    auto s = std::make_unique<GuiSession>(config_.path(), locks_.path());
    s->window();
    s->ticks(6);
    return s;
  }
  TempDir config_, locks_;
};

TEST_F(MainMenuTest, TheMenuBarHoldsEveryMenuInItsOrder) {
  auto s = start();
  QStringList titles;
  for (QAction* a : s->window().menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"&File", "S&ettings", "&View", "&Search", "&Run", "&Messages", "&Pause !",
                                 "Tr&igger", "&Tools", "&Help"}));
  // Items of the table that are this window's own, where a user looks for them.
  const struct {
    const char* menu;
    const char* item;
  } items[] = {
      {"&File", "Register file &extensions (*.hex, *.bi2, *.bpr)"},
      {"&File", "Exit &without saving the configuration"},
      {"S&ettings", "Ch&eck driver+interface"},
      {"&View", "Zoom current window in/out"},
      {"&View", "Switch to next window"},
      {"&View", "Combined RX+TX window"},
      {"&View", "Simulated &Object Dictionary (for SDO server)"},
      {"&View", "Transmit &list"},
      {"&Search", "Find text string"},
      {"&Search", "Find again"},
      {"&Help", "Index"},
      {"&Help", "Show last Help &Browser Command"},
      {"&Help", "About"},
  };
  for (const auto& it : items) {
    QMenu* menu = TopMenu(s->window(), QString::fromUtf8(it.menu));
    ASSERT_NE(menu, nullptr) << it.menu;
    bool found = false;
    for (QAction* a : menu->actions()) found = found || a->text() == QString::fromUtf8(it.item);
    EXPECT_TRUE(found) << it.menu << " > " << it.item;
  }
}

TEST_F(MainMenuTest, KeysAreWhereALinuxUserExpectsThemAndNeverTwice) {
  auto s = start();
  const struct {
    const char* item;
    QKeySequence key;
  } rows[] = {
      {"&Load Command File", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"&Save Command File", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"Find text string", QKeySequence(Qt::CTRL | Qt::Key_F)},
      {"Find again", QKeySequence(Qt::Key_F3)},
      {"Switch to next window", QKeySequence(Qt::Key_F6)},
  };
  for (const auto& r : rows) {
    QAction* a = s->menuItem(QString::fromUtf8(r.item));
    ASSERT_NE(a, nullptr) << r.item;
    EXPECT_EQ(a->shortcut(), r.key) << r.item;
  }
  std::set<QString> seen;
  for (QAction* a : s->window().menuBar()->findChildren<QAction*>()) {
    if (a->shortcut().isEmpty()) continue;
    EXPECT_TRUE(seen.insert(a->shortcut().toString()).second) << a->shortcut().toString().toStdString();
  }
}

TEST_F(MainMenuTest, CaptionsFollowTheStateWhenTheirMenuOpens) {
  auto s = start();
  MainWindow& w = s->window();
  const struct {
    const char* menu;
    const char* objectName;
    std::function<void(Application&)> change;
    const char* caption;
  } rows[] = {
      {"S&ettings", "MI_Signals", [](Application& a) { a.settings().interp.soundEnabled = 1; },
       "Signals.. (speaker enabled)"},
      {"S&ettings", "MI_Signals", [](Application& a) { a.settings().interp.soundEnabled = 0; },
       "Signals.. (speaker disabled)"},
      {"&Tools", "MI_SdoServer", [](Application& a) { a.settings().sdo.serverEnable = 0; },
       "SDO &Server (disabled)"},
      {"&Tools", "MI_SdoClient", [](Application& a) { a.settings().sdo.clientEnable = 1; },
       "SDO &Client (active)"},
      {"&Run", "MI_SingleStep", [](Application&) {}, "&Single Step line 1"},
  };
  for (const auto& r : rows) {
    r.change(s->app());
    QMenu* menu = TopMenu(w, QString::fromUtf8(r.menu));
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QAction* item = w.menuBar()->findChild<QAction*>(QString::fromUtf8(r.objectName));
    if (!item)
      for (QAction* a : menu->actions())
        if (a->objectName() == QString::fromUtf8(r.objectName)) item = a;
    ASSERT_NE(item, nullptr) << r.objectName;
    EXPECT_EQ(item->text(), QString::fromUtf8(r.caption)) << r.objectName;
  }
  // The combined view's mark follows the display setting, which the Rx pane's title changes too.
  QMenu* view = TopMenu(w, QStringLiteral("&View"));
  s->app().trafficDisplay().setRxTxCombined(false);
  emit view->aboutToShow();
  EXPECT_FALSE(s->menuItem(QStringLiteral("Combined RX+TX window"))->isChecked());
  s->menuItem(QStringLiteral("Combined RX+TX window"))->trigger();
  EXPECT_TRUE(s->app().settings().display.rxTxCombined);
}

TEST_F(MainMenuTest, FindSearchesTheFocusedAreaWithItsOptionsAndAsksBeforeWrapping) {
  auto s = start();
  MainWindow& w = s->window();
  s->app().messages().clear();
  s->app().messages().PrintMessage("alpha Beta gamma");
  s->app().messages().PrintMessage("betamax");
  s->app().messages().PrintMessage("BETA again");
  FindRequest asked;
  FindRequest reply;
  int dialogs = 0;
  w.setFindAsker([&](FindRequest& r) {
    asked = r;
    ++dialogs;
    r = reply;
    return true;
  });

  // No area has the focus: the user is told where to click, and no dialog comes.
  w.menuBar()->setFocus();
  ASSERT_EQ(w.focusedArea(), MainWindow::Area::kNone);
  {
    BoxAnswers boxes(QMessageBox::Ok);
    s->menuItem(QStringLiteral("Find text string"))->trigger();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(
        boxes.texts[0].startsWith(QStringLiteral("Place the cursor in the RX,TX,commnd,or message window")));
    EXPECT_EQ(dialogs, 0);
  }

  QPlainTextEdit* messages = w.messages()->editor();
  w.focusArea(MainWindow::Area::kMessages);
  ASSERT_EQ(w.focusedArea(), MainWindow::Area::kMessages);
  messages->moveCursor(QTextCursor::Start);
  const auto selectedLine = [messages] { return messages->textCursor().block().blockNumber(); };
  struct Row {
    const char* what;
    FindRequest request;
    std::vector<int> hits;  // lines found by the search and then by "Find again"
  };
  const Row rows[] = {
      {"any case, part of words", {QStringLiteral("beta"), false, false}, {0, 1, 2}},
      {"match case", {QStringLiteral("Beta"), false, true}, {0, 0}},
      {"whole words", {QStringLiteral("beta"), true, false}, {0, 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    messages->moveCursor(QTextCursor::Start);
    reply = r.request;
    BoxAnswers boxes(QMessageBox::Yes);  // every wrap question: start again at the top
    s->menuItem(QStringLiteral("Find text string"))->trigger();
    std::vector<int> lines{selectedLine()};
    for (size_t i = 1; i < r.hits.size(); ++i) {
      s->menuItem(QStringLiteral("Find again"))->trigger();
      lines.push_back(selectedLine());
    }
    EXPECT_EQ(lines, r.hits);
    EXPECT_EQ(messages->textCursor().selectedText().compare(r.request.text, Qt::CaseInsensitive), 0);
  }
  // The dialog starts with the last search and its options; the configuration keeps the text.
  EXPECT_EQ(asked.text, QStringLiteral("Beta"));
  EXPECT_TRUE(asked.matchCase);
  EXPECT_FALSE(asked.wholeWord);
  EXPECT_EQ(s->app().windowSettings().searchString, "beta");

  // At the last hit the question comes; No leaves the selection where it is.
  {
    BoxAnswers no(QMessageBox::No);
    s->menuItem(QStringLiteral("Find again"))->trigger();
    ASSERT_EQ(no.texts.size(), 1);
    EXPECT_EQ(no.texts[0],
              QStringLiteral("Search string \"beta\" not found.\n  Start new search at the top ?"));
    EXPECT_EQ(selectedLine(), 2);
  }

  // In German the search text goes into the translated question, and the buttons follow the
  // program's language rather than Qt's.
  s->app().translator().add("Search string \"%s\" not found.\r\n  Start new search at the top ?",
                            "Suchtext \"%s\" nicht gefunden.\r\n  Neue Suche am Anfang beginnen ?");
  s->app().translator().add("&Yes", "&Ja");
  s->app().translator().add("&No", "&Nein");
  BoxAnswers german(QMessageBox::No);
  s->menuItem(QStringLiteral("Find again"))->trigger();
  ASSERT_EQ(german.texts.size(), 1);
  EXPECT_EQ(german.texts[0],
            QStringLiteral("Suchtext \"beta\" nicht gefunden.\n  Neue Suche am Anfang beginnen ?"));
  EXPECT_TRUE(german.buttons.contains(QStringLiteral("&Ja")));
  EXPECT_TRUE(german.buttons.contains(QStringLiteral("&Nein")));
  s->app().translator().clear();

  // The Rx pane's own pop-up item searches the Rx pane whatever has the focus.
  reply = FindRequest{QStringLiteral("zzz"), false, false};
  BoxAnswers boxes(QMessageBox::No);
  w.rxPane()->findAction()->trigger();
  EXPECT_EQ(w.focusedArea(), MainWindow::Area::kRx);
}

TEST_F(MainMenuTest, ZoomAndSwitchWorkOnTheFocusedArea) {
  auto s = start();
  MainWindow& w = s->window();
  w.focusArea(MainWindow::Area::kCommand);
  s->menuItem(QStringLiteral("Switch to next window"))->trigger();
  EXPECT_EQ(w.focusedArea(), MainWindow::Area::kMessages);
  s->menuItem(QStringLiteral("Switch to next window"))->trigger();
  EXPECT_EQ(w.focusedArea(), MainWindow::Area::kRx);
  s->menuItem(QStringLiteral("Zoom current window in/out"))->trigger();
  EXPECT_TRUE(w.zoomed());
  EXPECT_TRUE(w.rxPane()->isVisible());
  EXPECT_FALSE(w.commandPane()->isVisible());
  // Switching while zoomed moves the zoom along, so the focused area is the one shown.
  s->menuItem(QStringLiteral("Switch to next window"))->trigger();
  EXPECT_TRUE(w.txPane()->isVisible());
  EXPECT_FALSE(w.rxPane()->isVisible());
  s->menuItem(QStringLiteral("Zoom current window in/out"))->trigger();
  EXPECT_FALSE(w.zoomed());
  EXPECT_TRUE(w.rxPane()->isVisible() && w.commandPane()->isVisible() && w.messages()->isVisible());
}

TEST_F(MainMenuTest, HelpOpensTopicsAndShowsTheLastCommand) {
  auto s = start();
  MainWindow& w = s->window();
  std::vector<std::vector<std::string>> started;
  w.help().setSpawn([&](const std::vector<std::string>& words, std::string&) {
    started.push_back(words);
    return true;
  });
  w.help().setFolder("/usr/share/busprobe/help");
  s->app().settings().dirs.htmlBrowser = "mybrowser --tab";
  s->menuItem(QStringLiteral("Index"))->trigger();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0],
            (std::vector<std::string>{"mybrowser", "--tab", "file:///usr/share/busprobe/help/index.html"}));
  {
    BoxAnswers box(QMessageBox::Ok);
    s->menuItem(QStringLiteral("Show last Help &Browser Command"))->trigger();
    ASSERT_EQ(box.texts.size(), 1);
    EXPECT_EQ(box.texts[0], QStringLiteral("Last Help Browser Command:\nmybrowser --tab "
                                           "file:///usr/share/busprobe/help/index.html"));
  }
  // A tool window's Help opens its own topic.
  w.tools().open(ToolId::kTransmitList);
  auto* list = w.tools().find<TransmitListWindow>(ToolId::kTransmitList);
  ASSERT_NE(list, nullptr);
  list->helpButton()->click();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].back(), "file:///usr/share/busprobe/help/sending.html#transmit-list");
  // The About box names the program and its version.
  BoxAnswers about(QMessageBox::Ok);
  s->menuItem(QStringLiteral("About"))->trigger();
  ASSERT_EQ(about.texts.size(), 1);
  EXPECT_TRUE(about.texts[0].contains(QStringLiteral("Busprobe " BUSPROBE_TEST_VERSION)));
}

TEST_F(MainMenuTest, TheTransmitListSendsThroughTheCommonPathAndOpensBesideTheWindow) {
  auto s = start();
  MainWindow& w = s->window();
  w.resize(600, 400);
  w.move(20, 20);
  s->menuItem(QStringLiteral("Transmit &list"))->trigger();
  auto* list = w.tools().find<TransmitListWindow>(ToolId::kTransmitList);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  // Never over the main window's menu bar.
  const QRect bar(w.menuBar()->mapToGlobal(QPoint(0, 0)), w.menuBar()->size());
  EXPECT_FALSE(list->frameGeometry().intersects(bar));

  list->addButton()->click();
  ASSERT_EQ(list->table()->rowCount(), 1);
  list->table()->item(0, TransmitListWindow::kColId)->setText(QStringLiteral("1A5"));
  list->table()->item(0, TransmitListWindow::kColData)->setText(QStringLiteral("de ad"));
  const TransmitEntry& e = s->app().subsystem<TransmitListSubsystem>().list().entry(0);
  EXPECT_EQ(e.identifier, 0x1A5u);
  EXPECT_EQ(e.data, (std::vector<uint8_t>{0xDE, 0xAD}));
  // A cell the frame cannot take is refused with a reason; the entry keeps its value.
  list->table()->item(0, TransmitListWindow::kColId)->setText(QStringLiteral("800"));
  EXPECT_EQ(e.identifier, 0x1A5u);
  EXPECT_FALSE(list->statusLabel()->text().isEmpty());
  list->table()->item(0, TransmitListWindow::kColId)->setText(QStringLiteral("1A5"));
  EXPECT_TRUE(list->statusLabel()->text().isEmpty());

  std::vector<std::string> sent;
  s->app().traffic().setLineSink([&sent](bool transmitted, std::string_view line) {
    if (transmitted) sent.emplace_back(line);
  });
  list->sendButton(0)->click();
  s->ticks(2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("1A5"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("DE AD"), std::string::npos) << sent[0];
  EXPECT_EQ(list->table()->item(0, TransmitListWindow::kColSent)->text(), QStringLiteral("1"));

  list->closeButton()->click();
  EXPECT_FALSE(list->isVisible());
}

TEST_F(MainMenuTest, EveryToolWindowCanBeClosedFromItself) {
  auto s = start();
  MainWindow& w = s->window();
  for (const ToolRow& row : w.tools().rows()) {
    if (row.modal) continue;
    QWidget* window = w.tools().create(row.id);
    // Dialogs close with their own OK/Cancel and Escape.
    if (qobject_cast<QDialog*>(window)) continue;
    bool closable = false;
    for (QAction* a : window->findChildren<QAction*>())
      closable = closable || a->shortcut() == QKeySequence(QKeySequence::Close);
    EXPECT_TRUE(closable) << row.objectName;
  }
}

TEST_F(MainMenuTest, TheCommandColourSwatchShowsTheEditorsColour) {
  auto s = start();
  MainWindow& w = s->window();
  ASSERT_EQ(s->app().settings().display.cmdBackgndColor, 0);
  const QColor editor = w.commandPane()->editor()->palette().color(QPalette::Base);
  EXPECT_EQ(SettingsWindow::ColourInUse(SettingsWindow::kCmdColour, 0), editor);
  // A colour of one's own reaches the editor and the swatch alike.
  s->app().settings().display.cmdBackgndColor = 0x00FFFF;  // yellow as 0xBBGGRR
  w.openSettings(kSettingsTabDisplay);
  auto* settings = w.tools().find<SettingsWindow>(ToolId::kSettings);
  ASSERT_NE(settings, nullptr);
  QMetaObject::invokeMethod(settings, "accept");
  EXPECT_EQ(w.commandPane()->editor()->palette().color(QPalette::Base), QColor(255, 255, 0));
}

}  // namespace
}  // namespace busprobe

namespace busprobe {
namespace {

// On a real X server: every menu of the menu bar opens and is painted, and so do the find dialog,
// the About box and the transmit list (BUSPROBE_TEST_SHOTS=DIR keeps a picture of each).
TEST(MainMenuOnDisplay, EveryMenuAndDialogOpens) {
  if (!testing::OnRealDisplay()) GTEST_SKIP() << "needs BUSPROBE_TEST_ON_DISPLAY and an X server";
  testing::TempDir config, locks;
  GuiSession s(config.path(), locks.path());
  MainWindow& w = s.window();
  w.resize(1000, 700);
  w.move(0, 0);
  ASSERT_TRUE(testing::ShowOnDisplay(&w, QStringLiteral("main_window")));
  s.ticks(6);
  const QByteArray shots = qgetenv("BUSPROBE_TEST_SHOTS");
  const auto shootScreen = [&](const QString& name) {
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (shots.isEmpty()) return;
    const QPixmap shot = w.screen()->grabWindow(0, 0, 0, 1280, 1024);
    ASSERT_TRUE(shot.save(QString::fromUtf8(shots) + "/" + name + ".png"));
  };
  for (QAction* top : w.menuBar()->actions()) {
    QMenu* menu = top->menu();
    if (!menu) continue;
    const QRect place = w.menuBar()->actionGeometry(top);
    menu->popup(w.menuBar()->mapToGlobal(place.bottomLeft()));
    QElapsedTimer waited;
    waited.start();
    while (!(menu->windowHandle() && menu->windowHandle()->isExposed()) && waited.elapsed() < 5000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(menu->isVisible()) << top->text().toStdString();
    QString name = top->text();
    name.remove(QLatin1Char('&')).remove(QLatin1Char(' ')).remove(QLatin1Char('!'));
    shootScreen(QStringLiteral("menu_") + name);
    menu->hide();
  }
  // The find dialog as the Search menu shows it.
  FindDialog find(w.captions(), FindRequest{QStringLiteral("0x181"), true, false}, &w);
  find.move(w.geometry().center() - QPoint(150, 60));
  ASSERT_TRUE(testing::ShowOnDisplay(&find, QStringLiteral("find_dialog")));
  find.hide();
  // The About box (answered when its picture is taken).
  QTimer::singleShot(300, [&] {
    shootScreen(QStringLiteral("about_box"));
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  w.showAbout();
  // The transmit list with a few frames, beside the main window.
  TransmitList& list = s.app().subsystem<TransmitListSubsystem>().list();
  TransmitEntry a;
  a.name = "heartbeat";
  a.identifier = 0x701;
  a.data = {0x05};
  a.periodMs = 1000;
  TransmitEntry b;
  b.name = "engine speed";
  b.identifier = 0x18FEF100;
  b.extended = true;
  b.data = {0x00, 0x10, 0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  TransmitEntry c;
  c.name = "FD test";
  c.kind = TransmitKind::kFd;
  c.identifier = 0x123;
  c.data.assign(16, 0x55);
  list.add(a);
  list.add(b);
  list.add(c);
  w.tools().open(ToolId::kTransmitList);
  QWidget* window = w.tools().window(ToolId::kTransmitList);
  ASSERT_TRUE(testing::ShowOnDisplay(window, QStringLiteral("transmit_list")));
  shootScreen(QStringLiteral("screen_with_transmit_list"));
}

}  // namespace
}  // namespace busprobe
