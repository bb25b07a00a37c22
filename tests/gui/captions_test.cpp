#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "base/ini_file.h"
#include "gui_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

constexpr char kMark[] = "\u27e6";

// Every visible fixed text of the window and its children, with where it was found.
std::vector<std::pair<QString, QString>> FixedTexts(QWidget* window) {
  std::vector<std::pair<QString, QString>> texts;
  const auto add = [&texts](const QObject* owner, const QString& where, const QString& text) {
    if (!text.trimmed().isEmpty() && !Captions::isData(owner))
      texts.emplace_back(where + " of " + owner->objectName(), text);
  };
  QList<QObject*> objects = window->findChildren<QObject*>();
  objects.prepend(window);
  for (QObject* object : objects) {
    if (auto* w = qobject_cast<QWidget*>(object)) {
      if (w->isWindow()) add(w, "title", w->windowTitle());
      add(w, "tool tip", w->toolTip());
    }
    if (auto* label = qobject_cast<QLabel*>(object)) add(label, "label", label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(object)) add(button, "button", button->text());
    if (auto* group = qobject_cast<QGroupBox*>(object)) add(group, "group", group->title());
    if (auto* menu = qobject_cast<QMenu*>(object)) add(menu, "menu", menu->title());
    // A sub-menu's own item shows the menu's title, checked with the menu.
    if (auto* action = qobject_cast<QAction*>(object); action && !action->isSeparator() && !action->menu())
      add(action, "item", action->text());
    if (auto* edit = qobject_cast<QLineEdit*>(object)) add(edit, "hint", edit->placeholderText());
    if (auto* spin = qobject_cast<QSpinBox*>(object)) add(spin, "special value", spin->specialValueText());
    if (auto* tabs = qobject_cast<QTabWidget*>(object))
      for (int i = 0; i < tabs->count(); ++i) add(tabs, "tab", tabs->tabText(i));
    if (auto* table = qobject_cast<QTableWidget*>(object))
      for (int c = 0; c < table->columnCount(); ++c)
        if (QTableWidgetItem* header = table->horizontalHeaderItem(c)) add(table, "column", header->text());
    if (auto* list = qobject_cast<QListWidget*>(object))
      for (int i = 0; i < list->count(); ++i) add(list, "list item", list->item(i)->text());
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && !combo->isEditable() && combo->objectName() != "CB_FontName")
      for (int i = 0; i < combo->count(); ++i)
        if (!combo->itemData(i).isValid()) add(combo, "choice", combo->itemText(i));
  }
  return texts;
}

// Every window of the program, opened through the registry, shows only texts that passed the
// caption helper; setting the language back brings the English texts back everywhere.
TEST(Captions, EveryFixedTextOfEveryWindowPassesTheHelperAndFollowsTheLanguage) {
  TempDir config, locks;
  GuiSession session(config.path(), locks.path());
  MainWindow& main = session.window();
  session.ticks(6);
  std::vector<QWidget*> windows{&main};
  for (const ToolRow& row : main.tools().rows()) windows.push_back(main.tools().create(row.id));
  for (QMenu* menu : main.findChildren<QMenu*>()) emit menu->aboutToShow();

  main.captions().setTranslate([](const char* english) { return std::string(kMark) + english + "\u27e7"; });
  main.retranslate();
  for (QWidget* window : windows) {
    SCOPED_TRACE(window->objectName().toStdString());
    for (const auto& [where, text] : FixedTexts(window))
      EXPECT_TRUE(text.contains(QString::fromUtf8(kMark))) << where.toStdString() << ": " << text.toStdString();
  }
  EXPECT_TRUE(session.menuItem(QString::fromUtf8("\u27e6E&xit\u27e7")) != nullptr);

  main.captions().setTranslate(nullptr);
  main.retranslate();
  for (QWidget* window : windows)
    for (const auto& [where, text] : FixedTexts(window))
      EXPECT_FALSE(text.contains(QString::fromUtf8(kMark))) << where.toStdString() << ": " << text.toStdString();
  EXPECT_NE(session.menuItem(QStringLiteral("E&xit")), nullptr);
  EXPECT_EQ(main.tools().find<SettingsWindow>()->tabs()->tabText(1), QStringLiteral("Frame Display"));
}

// Every window's section and keys go through one reading pass and one writing pass: a key in the
// file wins over what the window holds, a missing key keeps the window's value (moved per instance
// for the main window), -1 is neither moved nor written.
TEST(WindowPlaces, EverySectionRoundTripsThroughOneReadAndOneWrite) {
  struct Row {
    const char* section;
    std::vector<std::string> keys;  // in record order: Left Top [Width Height] [extras]
  };
  const Row rows[] = {
      {"MainWindow", {"Left", "Top", "Width", "Height", "HSplitRx", "VSplitRx", "VSplitMsg"}},
      {"CanPlayerWindow", {"Left", "Top"}},
      {"DictViewWindow", {"Left", "Top", "Width", "Height"}},
      {"RemoteDictViewWindow", {"Left", "Top", "Width", "Height"}},
  };
  const auto values = [](WindowPlace& p, const WindowPlaceKeys& keys) {
    std::vector<int*> v{&p.left, &p.top};
    if (keys.size) v.insert(v.end(), {&p.width, &p.height});
    for (int& e : p.extra) v.push_back(&e);
    return v;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.section);
    IniFile in;
    // Every key but Top and the last one stored; the window holds 100, 200, ... before reading.
    for (size_t i = 0; i < row.keys.size(); ++i)
      if (row.keys[i] != "Top" && i + 1 != row.keys.size())
        in.setInt(row.section, row.keys[i], 10 + static_cast<int>(i));
    WindowPlaces places;
    ToolWindowRows().addPlaces(places);
    const WindowPlaceKeys& keys = *places.keys(row.section);
    std::vector<int*> held = values(places.place(row.section), keys);
    ASSERT_EQ(held.size(), row.keys.size());
    for (size_t i = 0; i < held.size(); ++i) *held[i] = 100 * static_cast<int>(i + 1);
    *held.back() = -1;  // not known
    SettingsIo reading(in, 2);
    places.settings(reading);
    const int moved = std::string(row.section) == "MainWindow" ? 32 : 0;
    for (size_t i = 0; i + 1 < held.size(); ++i)
      EXPECT_EQ(*held[i], row.keys[i] == "Top" ? 200 + moved : 10 + static_cast<int>(i)) << row.keys[i];
    EXPECT_EQ(*held.back(), -1);

    IniFile out;
    SettingsIo writing(out);
    places.settings(writing);
    if (keys.written && !keys.written()) {
      EXPECT_FALSE(out.has(row.section, "Left")) << "only an administrator writes it";
      continue;
    }
    for (size_t i = 0; i + 1 < held.size(); ++i) EXPECT_EQ(out.getInt(row.section, row.keys[i], -7), *held[i]);
    EXPECT_FALSE(out.has(row.section, row.keys.back()));
  }
}

}  // namespace
}  // namespace busprobe
