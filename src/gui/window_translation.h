// Translating the program's windows into the current language: every caption the caption helper
// holds is put on again, and in the language test mode every text that bypasses the helper (set
// straight on a widget, so it could never follow the language) is reported with its window and
// component, so that a translator's report is complete. The language state calls it through its
// windows hook whenever the language changes with re-translation on.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "gui/captions.h"

namespace busprobe {

class Localisation;

// A fixed text found on a widget that no caption binding puts on and that is not marked as data.
struct UnboundText {
  std::string window;     // object name of its window
  std::string component;  // object name of the widget, action or list
  std::string where;      // "label", "title", "tool tip", "tab", "item", "header", "list item" ...
  std::string text;
};

// Walks `windows` (and their children, menus included) for texts of labels, buttons, check and
// radio boxes, group boxes, tab titles, menu items, table and tree headers, tool tips, window
// titles and the items of lists and combo boxes marked as translated, and returns those that are
// neither bound by `captions` nor marked as data.
std::vector<UnboundText> FindUnboundTexts(const Captions& captions, const std::vector<QWidget*>& windows);

// The open top-level windows of the program: visible ones and the menus of any of them.
std::vector<QWidget*> OpenWindows();

class WindowTranslation {
 public:
  // Made before the windows it translates bind their captions (it becomes the language state's
  // windows hook and begins a pass: windows are built in the current language); finish() once
  // they have.
  WindowTranslation(Localisation& localisation, Captions& captions);
  ~WindowTranslation();
  WindowTranslation(const WindowTranslation&) = delete;
  WindowTranslation& operator=(const WindowTranslation&) = delete;

  // TranslateAllWindows: from the forms-language into the current one. In test mode the untranslated
  // captions and the texts that bypass the helper are reported, with the count at the end.
  void TranslateAllWindows();

  // A pass's framing; windows built in the current language only need this, not every caption put
  // on again. finish() also reports, in test mode, the texts that bypass the caption helper.
  void begin();
  void finish();

  // What the test mode reported since the last pass began: untranslated captions (where: "caption")
  // and texts that bypass the caption helper, in the order reported.
  const std::vector<UnboundText>& untranslated() const { return untranslated_; }

 private:
  void report(const std::string& text, const std::string& window, const std::string& component,
              const std::string& where);

  Localisation& localisation_;
  Captions& captions_;
  std::vector<UnboundText> untranslated_;
};

}  // namespace busprobe
