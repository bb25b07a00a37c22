// The program's languages: translation tables (the built-in one and language files), the current
// language, the language the windows were last translated into, and the test mode that lists every
// text without a translation so that a translator can complete a table.
//
// Table format (built-in table and language files): lines, each group starts with ":" + the
// English text, followed by translations "de:Text" (two-letter code) or "d:Text" (one-letter code:
// d de, e en, f fr, i it, s es), comments start with ";". The built-in table starts with the group
// ":<languages>" (lines "en:English", "de:Deutsch" ...) and ends with ":end of table".
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/translator.h"

namespace busprobe {

// A parsed table. Lookups are indexed (no scan of the table per text); when several groups hold
// the same source text, the first group in table order wins.
class TranslationTable {
 public:
  struct BadLine {
    int lineNumber = 0;  // 1-based
    std::string text;    // at most 80 characters of the line
  };
  struct Language {
    std::string code;  // "en"
    std::string name;  // "English"
  };
  struct Translation {
    std::string code;  // two letters; "??" for an unknown one-letter code
    std::string text;  // escape pairs resolved
    // Reads the same printf arguments as the group's English text: usable as its format.
    bool sameConversions = false;
  };
  struct Group {
    std::string english;
    std::vector<Translation> translations;  // in table order
    // The group's text in `code` ("en": the English text; else its first line of that code).
    const std::string* text(std::string_view code) const;
  };

  TranslationTable();
  ~TranslationTable();
  TranslationTable(TranslationTable&&) noexcept;
  TranslationTable& operator=(TranslationTable&&) noexcept;

  // Reads a table. Lines end at CR LF or LF CR (a lone LF is part of a text); `builtIn`: also at
  // NUL; a file (not built in) without any CR: at every LF. The escape pairs \n, \r and \t in a
  // text become line feed, carriage return and tab. Lines of no known form are skipped and kept
  // in badLines(), each once.
  static TranslationTable parse(std::string_view content, bool builtIn);

  // The text of language `to` in the first group whose text of language `from` equals `text`
  // exactly; null when there is none. "en" is the group's ":" line.
  const std::string* find(std::string_view from, std::string_view to, std::string_view text) const;
  // The same from English, for a printf format: null also when the translation would read other
  // arguments than the English text.
  const std::string* findFormat(std::string_view to, std::string_view english) const;

  const std::vector<Language>& languages() const;
  const std::vector<BadLine>& badLines() const;
  size_t groupCount() const;
  const std::vector<Group>& groups() const;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};

// The program's built-in table (the text files under src/i18n/tables, compiled in), as bytes
// and parsed once for the whole process (it never changes).
std::string_view BuiltInTranslationTable();
const TranslationTable& ParsedBuiltInTranslationTable();

// Language files are read whole; a file of another size is refused.
constexpr size_t kMinLanguageFileBytes = 11;      // larger than 10
constexpr size_t kMaxLanguageFileBytes = 255999;  // smaller than 256000
constexpr size_t kMaxKnownLanguageFiles = 16;

// The language a SetLanguage name selects: "01" or "" -> "en", "33" -> "fr", "49" -> "de",
// anything else its first two characters (in lower case).
std::string LanguageOfName(std::string_view name);

struct KnownLanguageFile {
  std::string language;  // two-letter code
  std::string path;
};

// The language state of one application. Also the application's Translator: every message text,
// question and status text passes translate() (English -> current language). Texts added with
// Translator::add come before the tables.
//
// Lookups may come from other threads (a CAN-via-UDP relay thread's error texts): the state is
// locked, the views handed out stay valid until the second language change after them, and only
// the thread that made the object reports untranslated texts.
class Localisation final : public Translator {
 public:
  // `print` appends a line to the messages window as it stands (reports, load messages).
  using Print = std::function<void(const std::string& line)>;
  explicit Localisation(Print print);
  ~Localisation() override;

  // Translator: Translate(text) -- the text in the current language; in test mode a text without
  // a translation is reported once ("missing translation"), unless among the last 64 reported.
  std::string_view translate(std::string_view english) const override;
  const char* translate(const char* english) const override;

  // TranslateString: the translation of `text` from one language into another, or `text` itself
  // (without one leading "_"). Texts of two characters or fewer are returned unchanged.
  std::string TranslateString(std::string_view from, std::string_view to, std::string_view text) const;
  // The same, telling whether a translation was found (for the "_" mark of untranslated captions).
  bool lookup(std::string_view from, std::string_view to, std::string_view text, std::string& out) const;

  // SetLanguage: "01"/"" -> en, "33" -> fr, "49" -> de, else the first two characters; loads
  // `path` (or the known file of that language) instead of the built-in table; a file that cannot
  // be read or has not the size of a language file leaves the built-in table in use, with a
  // message saying why. The bad lines of a table are reported when it is put in use. With
  // `retranslateWindows`, the windows hook is called as the design says (back to English first
  // when needed, then into the new language when it differs from the forms-language).
  void SetLanguage(std::string_view name, std::string_view path, bool retranslateWindows);
  const std::string& language() const;
  // The language the windows were last translated into; the windows hook sets it.
  const std::string& formsLanguage() const;
  void setFormsLanguage(std::string language);
  // 49, 1 or 33 for "de", "en", "fr".
  int helpLanguageNumber() const;
  // The languages of the table in use (":<languages>" group).
  std::vector<TranslationTable::Language> languages() const;
  // The language file in use; empty: the built-in table.
  std::string loadedFile() const;

  // The GUI translates its windows here: called with the target language.
  void setWindowsHook(std::function<void()> translateAllWindows);
  // Calls the windows hook when the windows are not in the current language (windows made before
  // the language was chosen).
  void translateWindowsIfNeeded();
  void setKnownFiles(std::vector<KnownLanguageFile> files);  // at most 16 kept
  const std::vector<KnownLanguageFile>& knownFiles() const;

  // Test mode.
  bool testMode() const;
  void setTestMode(bool on);
  // A window translation starts: resets the untranslated count; the next report prints the
  // "------ UNTRANSLATED STRINGS FOUND ..." header first.
  void beginWindowsTranslation(std::string_view fromLanguage, std::string_view toLanguage);
  // Reports a caption without translation: "  \"%s\",  // in %s.%s" (component empty: "in %s";
  // window empty: "  \"%s\",  //"). Counts it.
  void reportUntranslatedCaption(std::string_view text, std::string_view window, std::string_view component);
  // "Found %d untranslated strings in all forms." (test mode only).
  void endWindowsTranslation();
  int untranslatedCount() const;
  const std::string& lastUntranslated() const;

 private:
  struct State;
  bool lookupLocked(std::string_view from, std::string_view to, std::string_view text, bool format,
                    std::string_view& out) const;
  std::string_view translateText(std::string_view english, bool format) const;
  void addReport(std::vector<std::string>& out, const std::string& line) const;
  void printLines(const std::vector<std::string>& lines) const;
  void callWindowsHook();

  std::unique_ptr<State> s_;
};

}  // namespace busprobe
