#include "gui/window_translation.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QTabWidget>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "gui/find_dialog.h"
#include "gui/firmware_updater_window.h"
#include "gui/notice_window.h"
#include "gui/string_edit_form.h"
#include "gui/terminal_window.h"
#include "gui/user_screen_window.h"
#include "gui/watch_plot_window.h"
#include "gui_session.h"
#include "i18n/localisation.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

// Every fixed text the windows show (nothing is bound in an empty caption helper), keyed by where
// it is, to compare one language switch with the next.
std::map<std::string, std::string> Shown(Application& app, const std::vector<QWidget*>& windows) {
  Captions none(app.translator());
  std::map<std::string, std::string> shown;
  for (const UnboundText& t : FindUnboundTexts(none, windows))
    shown[t.window + "." + t.component + " " + t.where] += t.text + "|";
  return shown;
}

QLabel* LabelShowing(QWidget* window, const QString& text) {
  for (QLabel* label : window->findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

bool Reported(const WindowTranslation& translation, const std::string& window, const std::string& component,
              const std::string& text) {
  const auto& list = translation.untranslated();
  return std::any_of(list.begin(), list.end(), [&](const UnboundText& t) {
    return t.window == window && (component.empty() || t.component == component) && t.text == text;
  });
}

bool MessagesContain(Application& app, const std::string& line) {
  const auto& lines = app.messages().lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A language file with a few of the program's captions, switched to and back: untranslated
// captions carry the "_" mark only while the other language is on, every switch gives the same
// texts as the first, the test mode reports instead of marking and colours labels, and windows
// opened later come up in the current language.
TEST(WindowTranslation, LanguageSwitchesMarksTestModeAndLaterWindows) {
  TempDir config, locks;
  const std::string table = config.file("test.lng");
  {
    std::ofstream out(table, std::ios::binary);
    for (const char* line :
         {":<languages>", "en:English", "de:Deutsch",
          "fr:Fran\xc3\xa7"
          "ais",
          ":&File", "de:&Datei", ":E&xit", "de:&Beenden", ":Trigger settings", "de:Trigger-Einstellungen",
          ":Start condition :", "de:Startbedingung :", ":end of table"})
      out << line << "\r\n";
  }
  GuiSession session(config.path(), locks.path());
  MainWindow& main = session.window();
  session.ticks(6);
  Localisation& localisation = session.app().localisation();
  const std::vector<QWidget*> windows{&main};
  const auto english = Shown(session.app(), windows);

  localisation.SetLanguage("de", table, true);
  EXPECT_EQ(localisation.formsLanguage(), "de");
  EXPECT_NE(session.menuItem(QStringLiteral("&Beenden")), nullptr);
  EXPECT_NE(session.menuItem(QStringLiteral("_&Load Command File")), nullptr);
  EXPECT_EQ(main.menuBar()->actions().first()->text(), QStringLiteral("&Datei"));
  const auto german = Shown(session.app(), windows);
  EXPECT_NE(german, english);

  localisation.SetLanguage("en", "", true);
  EXPECT_EQ(Shown(session.app(), windows), english);
  localisation.SetLanguage("de", table, true);
  EXPECT_EQ(Shown(session.app(), windows), german);

  // Opened after the switch.
  QWidget* trigger = main.tools().open(ToolId::kTrigger);
  EXPECT_EQ(trigger->windowTitle(), QStringLiteral("Trigger-Einstellungen"));
  QLabel* start = LabelShowing(trigger, QStringLiteral("Startbedingung :"));
  QLabel* stop = LabelShowing(trigger, QStringLiteral("_Stop condition :"));
  ASSERT_TRUE(start && stop);
  const QColor normal = stop->palette().color(QPalette::WindowText);

  // Texts set straight on a widget bypass the helper; data is left alone.
  auto* stray = new QLabel(QStringLiteral("Stray text"), trigger);
  stray->setObjectName(QStringLiteral("Lab_Stray"));
  auto* value = new QLabel(QStringLiteral("Node 5 answered"), trigger);
  Captions::markData(value);
  auto* marked = new QComboBox(trigger);
  marked->setObjectName(QStringLiteral("CB_Marked"));
  marked->addItem(QStringLiteral("Fixed choice"));
  Captions::markItemsTranslated(marked);
  auto* plain = new QComboBox(trigger);
  plain->addItem(QStringLiteral("Some file name"));

  main.setLanguageTestMode(true);
  EXPECT_TRUE(localisation.testMode());
  EXPECT_EQ(stop->text(), QStringLiteral("Stop condition :"));
  EXPECT_EQ(start->palette().color(QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_EQ(stop->palette().color(QPalette::WindowText), QColor(Qt::red));
  const WindowTranslation& translation = main.translation();
  EXPECT_TRUE(Reported(translation, "TriggerW", "", "Stop condition :"));
  EXPECT_TRUE(Reported(translation, "BusprobeW", "", "&Load Command File"));
  EXPECT_TRUE(Reported(translation, "TriggerW", "Lab_Stray", "Stray text"));
  EXPECT_TRUE(Reported(translation, "TriggerW", "CB_Marked", "Fixed choice"));
  EXPECT_FALSE(Reported(translation, "TriggerW", "", "Node 5 answered"));
  EXPECT_FALSE(Reported(translation, "TriggerW", "", "Some file name"));
  EXPECT_FALSE(Reported(translation, "TriggerW", "", "Startbedingung :"));
  EXPECT_TRUE(MessagesContain(session.app(), "  \"Stray text\",  // in TriggerW.Lab_Stray"));
  // Reported once per pass, even when a caption is bound anew each time its menu opens.
  for (QMenu* menu : main.findChildren<QMenu*>()) emit menu->aboutToShow();
  const size_t reports = translation.untranslated().size();
  for (QMenu* menu : main.findChildren<QMenu*>()) emit menu->aboutToShow();
  EXPECT_EQ(translation.untranslated().size(), reports);

  main.setLanguageTestMode(false);
  EXPECT_EQ(stop->text(), QStringLiteral("_Stop condition :"));
  EXPECT_FALSE(start->testAttribute(Qt::WA_SetPalette));
  EXPECT_EQ(stop->palette().color(QPalette::WindowText), normal);

  // The language menu: the current language checked, the table's further languages listed, and
  // its items switch with the windows re-translated.
  emit main.languageMenu()->aboutToShow();
  std::map<QString, QAction*> items;
  for (QAction* a : main.languageMenu()->actions()) items[a->objectName()] = a;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items["MI_Language_de"]->isChecked());
  EXPECT_FALSE(items["MI_Language_en"]->isChecked());
  EXPECT_EQ(items["MI_Language_fr"]->text(), QString::fromUtf8("Fran\xc3\xa7"
                                                               "ais"));
  items["MI_Language_en"]->trigger();
  EXPECT_EQ(localisation.language(), "en");
  EXPECT_TRUE(items["MI_Language_en"]->isChecked());
  EXPECT_EQ(trigger->windowTitle(), QStringLiteral("Trigger settings"));
  EXPECT_EQ(stop->text(), QStringLiteral("Stop condition :"));
}

// The settings window's check box switches the test mode at once, not at OK.
TEST(WindowTranslation, SettingsCheckBoxSwitchesTheTestModeAtOnce) {
  TempDir config, locks;
  GuiSession session(config.path(), locks.path());
  MainWindow& main = session.window();
  auto* settings = static_cast<SettingsWindow*>(main.tools().open(ToolId::kSettings));
  auto* box = settings->findChild<QCheckBox*>(QStringLiteral("CHK_LanguageTestMode"));
  ASSERT_NE(box, nullptr);
  box->click();
  EXPECT_TRUE(session.app().localisation().testMode());
  EXPECT_EQ(session.app().windowSettings().languageTestMode, 1);
  box->click();
  EXPECT_FALSE(session.app().localisation().testMode());
}

// On a real display with BUSPROBE_TEST_SHOTS set: pictures of the main window with its menus and of
// some tool windows, to look at how the texts of a language fit.
void TakeShots(MainWindow& main, const QString& language) {
  if (!testing::OnRealDisplay() || qEnvironmentVariableIsEmpty("BUSPROBE_TEST_SHOTS")) return;
  EXPECT_TRUE(testing::ShowOnDisplay(&main, language + "_main"));
  for (QAction* item : main.menuBar()->actions()) {
    QMenu* menu = item->menu();
    if (!menu) continue;
    emit menu->aboutToShow();
    menu->popup(main.mapToGlobal(main.menuBar()->actionGeometry(item).bottomLeft()));
    EXPECT_TRUE(testing::ShowOnDisplay(menu, language + "_menu_" + menu->objectName() +
                                                 QString::number(main.menuBar()->actions().indexOf(item))));
    menu->hide();
  }
  for (const ToolRow& row : main.tools().rows()) {
    QWidget* window = main.tools().window(row.id);
    if (!window) continue;
    if (auto* tabs = window->findChild<QTabWidget*>()) {
      for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        EXPECT_TRUE(
            testing::ShowOnDisplay(window, language + "_" + window->objectName() + QString::number(i)));
      }
    } else {
      EXPECT_TRUE(testing::ShowOnDisplay(window, language + "_" + window->objectName()));
    }
  }
}

// Every window of the program, every settings page and menu, opened and switched to German with
// the test mode on: every fixed text must have its German row, and every text must pass the
// caption helper. The failure lists what is missing, window by window.
TEST(WindowTranslationCompleteness, EveryWindowIsTranslatedIntoGerman) {
  TempDir config, locks;
  ToolWindowRows rows;
  AddWatchPlotWindow(rows);
  AddFirmwareUpdaterWindow(rows);
  AddTerminalWindow(rows);
  AddUserScreenWindow(rows);
  GuiSession session(config.path(), locks.path(), nullptr, std::move(rows));
  MainWindow& main = session.window();
  session.ticks(6);
  for (const ToolRow& row : main.tools().rows()) {
    QWidget* window = main.tools().create(row.id);
    window->show();
    if (auto* tabs = window->findChild<QTabWidget*>())
      for (int i = 0; i < tabs->count(); ++i) tabs->setCurrentIndex(i);
  }
  FindDialog find(main.captions(), FindRequest{}, &main);
  find.show();
  StringEditForm form(QString(), QString(), QString(), &main, &main.captions());
  form.show();
  NoticeWindow notice(&main.captions());
  notice.showCentred(QString(), &main);
  for (QWidget* window : QApplication::topLevelWidgets())
    for (QMenu* menu : window->findChildren<QMenu*>()) emit menu->aboutToShow();

  TakeShots(main, QStringLiteral("en"));

  session.app().localisation().setTestMode(true);
  session.app().localisation().SetLanguage("de", "", true);

  const size_t missing = main.translation().untranslated().size();
  std::map<std::string, int> perWindow;
  std::ostringstream list;
  for (const UnboundText& t : main.translation().untranslated()) {
    ++perWindow[t.window];
    list << "  " << t.window << "." << t.component << " (" << t.where << "): \"" << t.text << "\"\n";
  }
  main.setLanguageTestMode(false);
  TakeShots(main, QStringLiteral("de"));
  std::ostringstream counts;
  for (const auto& [window, count] : perWindow) counts << "  " << window << ": " << count << "\n";
  EXPECT_TRUE(perWindow.empty()) << missing << " texts without German, per window:\n"
                                 << counts.str() << "every one:\n"
                                 << list.str();
}

}  // namespace
}  // namespace busprobe
