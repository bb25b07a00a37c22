// The translation seam: every text the program shows passes one Translator, owned by the
// application, keyed by its English text. The few places all texts pass (the messages window's
// print functions, the CAN layer's error texts, the interpreter's stop message, the questions to
// the user, the GUI's caption helper) ask it; with no table loaded every text is its own
// translation. printf-style texts are translated as formats, before their arguments are filled in.
//
// This class is the interface those places call and, on its own, a plain map of texts (tests and
// tools without languages). The application's translator is the language state of src/i18n, which
// consults the texts added here before its tables.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace busprobe {

class Translator {
 public:
  Translator() = default;
  virtual ~Translator() = default;
  Translator(const Translator&) = default;
  Translator& operator=(const Translator&) = default;

  // The text in the current language; `english` itself when there is no translation. The view
  // stays valid until the language or its table changes.
  virtual std::string_view translate(std::string_view english) const;
  // The same for a format or constant text that must stay a C string. A translation is used only
  // when it consumes the same printf arguments, in the same order, as the English text.
  virtual const char* translate(const char* english) const;

  // Installs a translation of its own; it comes before any table.
  void add(std::string english, std::string translated);
  void clear() { table_.clear(); }
  bool empty() const { return table_.empty(); }
  // The added translation of `english`, or null.
  const std::string* added(std::string_view english) const;

 private:
  std::unordered_map<std::string, std::string> table_;
};

}  // namespace busprobe
