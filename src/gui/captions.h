// The caption helper every window's fixed texts pass: titles, labels, buttons, check boxes, group
// boxes, tabs, menu items, column headers, tool tips and fixed list items. It translates through
// the application's Translator and remembers, for each widget and slot, the English text and how
// to put it on, so that retranslate() can set every open window's texts again when the language
// changes. Texts built from data (file names, values, core texts) are not captions: widgets that
// show them are marked as data.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QListWidgetItem;
class QTabWidget;
class QTableWidget;

namespace busprobe {

class Translator;

class Captions {
 public:
  using Translate = std::function<std::string(const char* english)>;
  using Apply = std::function<void(const QString& translated)>;

  explicit Captions(const Translator& translator);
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

  // Sets every remembered text again (after the language changed).
  void retranslate();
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

  const Translator& translator_;
  Translate translate_;
  std::vector<Binding> bindings_;
  size_t liveAfterPurge_ = 0;
};

}  // namespace busprobe
