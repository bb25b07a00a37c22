/*
 * Finds window texts that no caption binding covers, and frames each translation pass.
 * UnboundTextWalk collects every (object, slot) pair the caption helper binds, then walks each
 * window's object tree once. It checks titles, tool tips, labels, buttons, groups, menus, tabs,
 * hints, special values, headers and marked list items, recording each unbound text at most once
 * per slot. WindowTranslation installs itself as the language hook and caption reporter when
 * constructed and removes both when destroyed. TranslateAllWindows runs begin, caption
 * re-translation and finish in that order, and finish runs the walk only in test mode with a
 * language other than English.
 */
#include "gui/window_translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidgetAction>
#include <set>
#include <utility>

#include "i18n/localisation.h"

namespace busprobe {

namespace {

using BoundSlots = std::set<std::pair<const QObject*, std::string>>;

class UnboundTextWalk {
 public:
  // The bound set is taken once here, so bindings made after construction are not seen by this
  // walk.
  explicit UnboundTextWalk(const Captions& captions) {
    captions.forEachBinding(
        [this](const QObject* owner, const std::string& slot) { bound_.emplace(owner, slot); });
  }

  void window(QWidget* window) { object(window); }

  std::vector<UnboundText> found;

 private:
  // Cheap checks come first (empty text, data-marked owner), then whether Captions says the text
  // needs translation, then whether the slot is bound; seen_ keeps a single report per owner and
  // slot.
  void add(const QObject* owner, const std::string& slot, const char* where, const QString& text) {
    if (text.isEmpty() || Captions::isData(owner)) return;
    const std::string utf8 = text.toStdString();
    if (!Captions::needsTranslation(utf8) || bound_.count({owner, slot})) return;
    if (!seen_.emplace(owner, slot).second) return;
    found.push_back(UnboundText{CaptionWindowName(owner), CaptionComponentName(owner), where, utf8});
  }

  void action(QAction* a) {
    // A sub-menu's item shows the menu's title (checked with the menu); a widget action shows a
    // widget, checked as one.
    if (a->isSeparator() || a->menu() || qobject_cast<QWidgetAction*>(a)) return;
    add(a, "text", "menu item", a->text());
  }

  void object(QObject* o) {
    // visited_ keeps an object from being checked twice, also when it is reached again through a
    // menu's action list.
    if (!visited_.insert(o).second) return;
    if (auto* w = qobject_cast<QWidget*>(o)) widget(w);
    if (auto* a = qobject_cast<QAction*>(o)) action(a);
    for (QObject* child : o->children()) {
      // Another window among the children (a tool window made with this one as parent) is walked
      // when it is open itself; pop-up menus belong to the window that opens them.
      auto* w = qobject_cast<QWidget*>(child);
      if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
      object(child);
    }
  }

  void widget(QWidget* w) {
    // Only real windows report a title here; a menu is a window too, but its title is reported
    // below as "menu".
    if (w->isWindow() && !qobject_cast<QMenu*>(w)) add(w, "windowTitle", "title", w->windowTitle());
    add(w, "toolTip", "tool tip", w->toolTip());
    if (auto* label = qobject_cast<QLabel*>(w)) add(label, "text", "label", label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      auto* tool = qobject_cast<QToolButton*>(w);
      // A tool button with a default action takes its text from that action, so the button itself
      // is not checked.
      if (!(tool && tool->defaultAction())) add(button, "text", "button", button->text());
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) add(group, "title", "group", group->title());
    if (auto* menu = qobject_cast<QMenu*>(w)) {
      add(menu, "title", "menu", menu->title());
      // Items put into the menu but owned elsewhere.
      for (QAction* a : menu->actions())
        if (visited_.insert(a).second) action(a);
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < tabs->count(); ++i) add(tabs, "tab" + std::to_string(i), "tab", tabs->tabText(i));
    if (auto* edit = qobject_cast<QLineEdit*>(w))
      add(edit, "placeholderText", "hint", edit->placeholderText());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
      add(spin, "specialValueText", "special value", spin->specialValueText());
    if (auto* table = qobject_cast<QTableWidget*>(w)) {
      for (int c = 0; c < table->columnCount(); ++c)
        if (QTableWidgetItem* item = table->horizontalHeaderItem(c))
          add(table, "header" + std::to_string(c), "column", item->text());
      for (int r = 0; r < table->rowCount(); ++r)
        if (QTableWidgetItem* item = table->verticalHeaderItem(r))
          add(table, "rowHeader" + std::to_string(r), "row header", item->text());
    }
    if (auto* tree = qobject_cast<QTreeWidget*>(w))
      if (QTreeWidgetItem* header = tree->headerItem())
        for (int c = 0; c < header->columnCount(); ++c)
          add(tree, "header" + std::to_string(c), "column", header->text(c));
    // Headers are checked on every widget, but list and combo box items only where Captions marks
    // the widget's items as translated.
    if (!Captions::itemsTranslated(w)) return;
    if (auto* list = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < list->count(); ++i)
        add(list, "item" + std::to_string(i), "list item", list->item(i)->text());
    if (auto* combo = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < combo->count(); ++i)
        add(combo, "item" + std::to_string(i), "list item", combo->itemText(i));
  }

  BoundSlots bound_;
  BoundSlots seen_;
  std::set<const QObject*> visited_;
};

}  // namespace

std::vector<UnboundText> FindUnboundTexts(const Captions& captions, const std::vector<QWidget*>& windows) {
  UnboundTextWalk walk(captions);
  for (QWidget* window : windows) walk.window(window);
  return std::move(walk.found);
}

std::vector<QWidget*> OpenWindows() {
  std::vector<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // A pop-up menu is walked with the window it belongs to.
    if (!w->isVisible() || (qobject_cast<QMenu*>(w) && w->parentWidget())) continue;
    windows.push_back(w);
  }
  return windows;
}

WindowTranslation::WindowTranslation(Localisation& localisation, Captions& captions)
    : localisation_(localisation), captions_(captions) {
  // Both callbacks capture this, which is why the destructor clears them again.
  localisation_.setWindowsHook([this] { TranslateAllWindows(); });
  captions_.setReport([this](const std::string& text, const std::string& window,
                             const std::string& component) { report(text, window, component, "caption"); });
  begin();
}

WindowTranslation::~WindowTranslation() {
  // Cleared so that the language state and the caption helper never call into a destroyed object.
  localisation_.setWindowsHook(nullptr);
  captions_.setReport(nullptr);
}

void WindowTranslation::report(const std::string& text, const std::string& window,
                               const std::string& component, const std::string& where) {
  // Each report is kept for untranslated() and also passed on to the language state with the same
  // text, window and component.
  untranslated_.push_back(UnboundText{window, component, where, text});
  localisation_.reportUntranslatedCaption(text, window, component);
}

void WindowTranslation::begin() {
  // An empty forms language is taken as "en", so the first pass translates from English.
  const std::string from =
      localisation_.formsLanguage().empty() ? std::string("en") : localisation_.formsLanguage();
  localisation_.beginWindowsTranslation(from, localisation_.language());
  captions_.beginPass();
  // The list restarts with each pass, so untranslated() holds only what the current pass reported.
  untranslated_.clear();
}

void WindowTranslation::finish() {
  // These reports follow any caption reports made during retranslate, in the order the walk finds
  // them.
  if (localisation_.testMode() && localisation_.language() != "en")
    for (const UnboundText& t : FindUnboundTexts(captions_, OpenWindows()))
      report(t.text, t.window, t.component, t.where);
  localisation_.endWindowsTranslation();
  // The next pass translates from the language just reached; e.g. switching en to de and then to
  // fr starts the second pass from "de".
  localisation_.setFormsLanguage(localisation_.language());
}

void WindowTranslation::TranslateAllWindows() {
  begin();
  captions_.retranslate();
  finish();
}

}  // namespace busprobe
