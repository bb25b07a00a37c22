// The caption helper every window's fixed texts pass: titles, labels, buttons, check boxes, group
// boxes, tabs, menu items, column headers, tool tips and fixed list items. It translates through
// the application's Translator and remembers, for each widget and slot, the English text and how
// to put it on, so that retranslate() can set every open window's texts again when the language
// changes. Texts built from data (file names, values, core texts) are not captions: widgets that
// show them are marked as data.
//
// With the application's language state attached, a caption without a translation is shown with a
// "_" in front (so it is seen to be untranslated and is found again without it), and in the
// language test mode it is reported instead, with its window and component, and labels show in
// green or red whether they were translated or not.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAction;
class QListWidgetItem;
class QTabWidget;
class QTableWidget;

namespace busprobe {

class Localisation;
class Translator;

// The names a report of an untranslated caption gives: the window's object name and the
// component's (its class name when it has none). A menu's window is the one its bar belongs to.
std::string CaptionWindowName(const QObject* owner);
std::string CaptionComponentName(const QObject* owner);

class Captions {
 public:
  using Translate = std::function<std::string(const char* english)>;
  using Apply = std::function<void(const QString& translated)>;

  // localisation: the language state that decides the "_" mark and the test mode's reports; null:
  // captions are plain translations.
  explicit Captions(const Translator& translator, Localisation* localisation = nullptr);
  void setLocalisation(Localisation* localisation) { localisation_ = localisation; }
  // Where the test mode's reports of untranslated captions go; null: straight to the language
  // state's report.
  using Report = std::function<void(const std::string& english, const std::string& window,
                                    const std::string& component)>;
  void setReport(Report report) { report_ = std::move(report); }
  Localisation* localisation() const { return localisation_; }
  Captions(const Captions&) = delete;
  Captions& operator=(const Captions&) = delete;

  // The text in the current language, for a text that is made anew each time it is shown.
  QString text(const char* english) const;

  // Puts the translated text on through `apply`, now and at every retranslate() while `owner`
  // lives. A later call for the same owner and slot replaces the earlier text.
  void set(QObject* owner, const std::string& slot, const char* english, Apply apply);
  // The same for a Qt property ("text", "title", "windowTitle", "toolTip" ...).
  void property(QObject* owner, const char* name, const char* english);
  // Shorthands for the usual places; they return their first argument.
  template <class T>
  T* text(T* owner, const char* english) {
    property(owner, "text", english);
    return owner;
  }
  void title(QWidget* window, const char* english) { property(window, "windowTitle", english); }
  void tip(QObject* owner, const char* english) { property(owner, "toolTip", english); }
  void tab(QTabWidget* tabs, int index, const char* english);
  void headers(QTableWidget* table, const std::vector<std::string>& english);
  void item(QListWidgetItem* item, const char* english);

  // A widget or action whose text is data, not a caption.
  static void markData(QObject* owner);
  static bool isData(const QObject* owner);
  // A list or combo box whose items are fixed texts to translate (binding an item marks it): the
  // check for texts that bypass this helper looks at the items of these only.
  static void markItemsTranslated(QObject* owner);
  static bool itemsTranslated(const QObject* owner);
  // False for texts no language changes: two characters or fewer (never looked up), or without a
  // letter (a unit, a separator, a placeholder for a number).
  static bool needsTranslation(std::string_view english);

  // Sets every remembered text again (after the language changed).
  void retranslate();
  // A window translation starts: a caption is reported again even when it was before.
  void beginPass() { reported_.clear(); }
  // Calls `visit` with the owner and slot of every binding whose owner lives ("text", "title",
  // "windowTitle", "toolTip", "tab<i>", "header<i>", "item<i>" or a slot of a window's own).
  void forEachBinding(const std::function<void(const QObject* owner, const std::string& slot)>& visit) const;
  // Tests put a translation of their own here; null: the application's translator.
  void setTranslate(Translate translate) { translate_ = std::move(translate); }

 private:
  struct Binding {
    QPointer<QObject> owner;
    std::string slot;
    std::string english;
    Apply apply;
  };
  void forgetDead();
  // The text to put on for a binding, with the mark, report and colour the language state asks for.
  QString caption(QObject* owner, const std::string& slot, const std::string& english);

  const Translator& translator_;
  Localisation* localisation_ = nullptr;
  Report report_;
  // Captions reported since the pass began (owner, slot, text): a caption set anew each time a
  // menu opens is reported once.
  std::set<std::pair<std::pair<const QObject*, std::string>, std::string>> reported_;
  Translate translate_;
  std::vector<Binding> bindings_;
  size_t liveAfterPurge_ = 0;
};

}  // namespace busprobe
