/*
 * Keeps one application's language state in State behind a single mutex. That state holds the
 * table in use (a parsed language file or the process-wide built-in table), the current and forms
 * languages, and the test-mode record of untranslated texts. Both translate() overloads and
 * TranslateString() end in lookupLocked, which drops one leading "_", lets texts of two characters
 * or fewer pass, and then asks the table. SetLanguage reads and parses a file without the lock,
 * swaps it in under the lock while the previous file table stays alive in retired, and only then
 * prints its messages. Report lines are gathered under the lock and handed to print after the lock
 * is released.
 */
#include "i18n/localisation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace busprobe {

namespace {

// How many recently reported message texts translateText remembers; once the deque grows past
// this, its oldest entry is dropped.
constexpr size_t kReportedRing = 64;
// lastUntranslated keeps at most this many bytes, cut back by CutUtf8 to the start of a character.
constexpr size_t kLastUntranslatedChars = 255;

// Counts characters, not bytes: "Öl" is a text of two.
bool IsShortText(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character; every other byte starts one and is
  // counted. The loop stops at the third start byte. Example: "Öl" is C3 96 6C, which has two
  // start bytes, so the result is true; an empty text is also short.
  size_t characters = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > 2) return false;
  }
  return true;
}

// Steps back from byte `limit` while it is a continuation byte, so the kept prefix is at most
// `limit` bytes and ends before a character. Example: limit 1 on "Öl" (C3 96 6C) finds 96 at index
// 1, so n falls to 0 and the result is empty.
std::string CutUtf8(std::string_view s, size_t limit) {
  if (s.size() <= limit) return std::string(s);
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

// A report line is pasted into a table file, where line breaks and tabs are written as escapes.
std::string ForReport(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf returns the length the whole text would have had, so a longer result is cut to the
// 1023 bytes that fit. A negative return (encoding error) gives an empty string.
std::string Format(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

// Only ASCII letters change and other bytes pass unchanged, which is enough to compare language
// codes without regard to case.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// With kWrongSize, ReadLanguageFile also sets the measured size so that the message can state it.
enum class FileRead { kOk, kCannotOpen, kWrongSize };

// The whole file, when it is a regular file of the size a language file has. A FIFO or a device
// under the name is not opened at all: reading it could block the program.
FileRead ReadLanguageFile(const std::string& path, std::string& content, uintmax_t& size) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A status error, such as a missing file, is treated like a name that is not a regular file.
  if (ec || !fs::is_regular_file(status)) return FileRead::kCannotOpen;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileRead::kCannotOpen;
  // Asks for one byte more than a language file may hold: if that many arrive, the file is too
  // large.
  content.assign(kMaxLanguageFileBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // bad() and not fail(): a short read sets failbit and eofbit, which is the normal outcome for a
  // file of allowed size.
  if (in.bad()) return FileRead::kCannotOpen;
  content.resize(static_cast<size_t>(in.gcount()));
  size = content.size();
  // For the message, the size on disk replaces the capped read count when it is known and larger.
  // Example: a 300000-byte file reads 256000 bytes and reports 300000.
  if (content.size() > kMaxLanguageFileBytes) {
    const uintmax_t onDisk = fs::file_size(path, ec);
    if (!ec && onDisk > size) size = onDisk;
    return FileRead::kWrongSize;
  }
  // Checked after the oversize case, so a file that is too small reports its exact length.
  if (content.size() < kMinLanguageFileBytes) return FileRead::kWrongSize;
  return FileRead::kOk;
}

}  // namespace

// The function-local static is built from the raw built-in bytes on the first call, and the
// language makes that construction happen once even with concurrent first callers.
const TranslationTable& ParsedBuiltInTranslationTable() {
  // Immutable once made; shared by every application of the process.
  static const TranslationTable table = TranslationTable::parse(BuiltInTranslationTable(), true);
  return table;
}

// Example: "DE-ch" gives "de". A one-character name such as "x" gives "x", because substr stops at
// the end.
std::string LanguageOfName(std::string_view name) {
  if (name.empty() || name == "01") return "en";
  if (name == "33") return "fr";
  if (name == "49") return "de";
  return Lower(name.substr(0, 2));
}

// owner is the thread that constructed the Localisation; in translateText only that thread
// produces untranslated reports.
struct Localisation::State {
  Print print;
  std::thread::id owner = std::this_thread::get_id();
  mutable std::mutex mutex;

  // The language file in use (null: the built-in table) and the one before it, kept so that a
  // text another thread took from it just before the change stays readable.
  std::shared_ptr<const TranslationTable> file;
  std::shared_ptr<const TranslationTable> retired;
  std::string filePath;
  // Set once the built-in table's bad lines have been printed, so they appear at most once per
  // Localisation. A loaded file's bad lines are printed every time that file is put in use.
  bool builtInBadLinesReported = false;

  std::string language = "en";
  std::string formsLanguage = "en";
  // 1 matches the initial "en", following the same mapping SetLanguage applies.
  int helpNumber = 1;
  std::function<void()> windowsHook;
  std::vector<KnownLanguageFile> knownFiles;

  bool testMode = false;
  std::string lastUntranslated;
  int untranslatedCount = 0;
  std::deque<std::string> reported;  // message texts, newest last
  // Starts true, so the first report prints the header even when beginWindowsTranslation was never
  // called.
  bool headerDue = true;
  std::string headerFrom = "en";
  std::string headerTo;

  // A null file means the built-in table, which lives for the whole process.
  const TranslationTable& table() const { return file ? *file : ParsedBuiltInTranslationTable(); }
};

// print may be empty; printLines then drops every line.
Localisation::Localisation(Print print) : s_(std::make_unique<State>()) {
  s_->print = std::move(print);
}

Localisation::~Localisation() = default;

void Localisation::printLines(const std::vector<std::string>& lines) const {
  if (!s_->print) return;
  for (const std::string& line : lines) s_->print(line);
}

// Under the lock: the header once after a window translation, then the line.
void Localisation::addReport(std::vector<std::string>& out, const std::string& line) const {
  State& s = *s_;
  if (s.headerDue) {
    // Falls back to the current language when beginWindowsTranslation gave no target.
    const std::string& to = s.headerTo.empty() ? s.language : s.headerTo;
    out.push_back(Format("------ UNTRANSLATED STRINGS FOUND (FromLang=%s, ToLang=%s) ------",
                         s.headerFrom.c_str(), to.c_str()));
    s.headerDue = false;
  }
  out.push_back(line);
  // Every report line counts here, both missing message texts and untranslated captions.
  ++s.untranslatedCount;
}

// Sets out to either the translation or the text itself, and returns whether it counts as found.
// Equal languages and short texts count as found with no table lookup. Example: "_Ok" from en to
// de loses its "_", "Ok" has two characters, so out is "Ok" and the result is true.
bool Localisation::lookupLocked(std::string_view from, std::string_view to, std::string_view text,
                                bool format, std::string_view& out) const {
  if (from.empty()) from = "en";
  // This test comes before the "_" is dropped, so equal languages return the text with its mark.
  if (from == to) {
    out = text;
    return true;
  }
  if (!text.empty() && text[0] == '_') text.remove_prefix(1);
  out = text;
  if (IsShortText(text)) return true;
  const TranslationTable& table = s_->table();
  // An English printf format uses findFormat, which refuses a translation that reads other
  // arguments; every other lookup takes the first matching group.
  const std::string* found = format && from == "en" ? table.findFormat(to, text) : table.find(from, to, text);
  if (found != nullptr) {
    out = *found;
    return true;
  }
  // Only a miss in the table sets lastUntranslated, and only in test mode.
  if (s_->testMode) s_->lastUntranslated = CutUtf8(text, kLastUntranslatedChars);
  return false;
}

std::string_view Localisation::translateText(std::string_view english, bool format) const {
  std::vector<std::string> report;
  std::string_view out;
  {
    std::lock_guard<std::mutex> lock(s_->mutex);
    State& s = *s_;
    // With English current, the text comes back exactly as given, including any leading "_".
    if (s.language == "en") return english;
    // A found translation, or any miss outside test mode, returns without a report.
    if (lookupLocked("en", s.language, english, format, out) || !s.testMode) return out;
    // A miss on another thread still returns the untranslated text, but it is never reported.
    if (std::this_thread::get_id() != s.owner) return out;
    // A message text is reported again only once it has left the ring of the last ones.
    const std::string text(out);
    if (std::find(s.reported.begin(), s.reported.end(), text) != s.reported.end()) return out;
    s.reported.push_back(text);
    if (s.reported.size() > kReportedRing) s.reported.pop_front();
    // The line has the form of a table entry, with line breaks and tabs escaped by ForReport.
    addReport(report, Format("  \"%s\",  // missing translation", ForReport(text).c_str()));
  }
  // Printed untranslated and outside the lock: the window that shows the line may translate.
  printLines(report);
  return out;
}

std::string_view Localisation::translate(std::string_view english) const {
  if (const std::string* own = added(english)) return *own;
  return translateText(english, false);
}

const char* Localisation::translate(const char* english) const {
  // A null text is handed back as null.
  if (english == nullptr) return english;
  const std::string_view view(english);
  // Through the base class: it checks that an added translation reads the same arguments.
  if (added(view) != nullptr) return Translator::translate(english);
  const std::string_view out = translateText(view, true);
  // Either the whole English text, the text behind its "_", or a table string: NUL-terminated.
  return out.data();
}

std::string Localisation::TranslateString(std::string_view from, std::string_view to,
                                          std::string_view text) const {
  std::string out;
  // The found flag is dropped; either the translation or the text comes back.
  lookup(from, to, text, out);
  return out;
}

bool Localisation::lookup(std::string_view from, std::string_view to, std::string_view text,
                          std::string& out) const {
  // The view is copied into out while the lock is still held, since it may point into a table that
  // SetLanguage replaces.
  std::lock_guard<std::mutex> lock(s_->mutex);
  std::string_view found;
  const bool ok = lookupLocked(from, to, text, false, found);
  out.assign(found);
  return ok;
}

// The hook runs with the mutex released. Only the update afterwards is locked, so formsLanguage
// takes whatever language is current when the hook returns.
void Localisation::callWindowsHook() {
  if (!s_->windowsHook) return;
  s_->windowsHook();
  std::lock_guard<std::mutex> lock(s_->mutex);
  s_->formsLanguage = s_->language;
}

void Localisation::translateWindowsIfNeeded() {
  if (s_->language != s_->formsLanguage) callWindowsHook();
}

void Localisation::SetLanguage(std::string_view name, std::string_view path, bool retranslateWindows) {
  State& s = *s_;
  // The windows first go back to English: language becomes "en" before the hook runs, so the hook
  // translates into English and formsLanguage becomes "en".
  if (retranslateWindows && s.language != "en") {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.language = "en";
    }
    callWindowsHook();
  }
  const std::string language = LanguageOfName(name);
  std::string filePath(path);
  // Without a path, the first known file whose language matches without regard to case and whose
  // path is not empty is used.
  if (filePath.empty()) {
    for (const KnownLanguageFile& known : s.knownFiles) {
      if (Lower(known.language) == language && !known.path.empty()) {
        filePath = known.path;
        break;
      }
    }
  }

  std::string content;
  uintmax_t size = 0;
  // No path at all counts as cannot-open, but no message follows, because messages are only
  // printed for a path.
  const FileRead read = filePath.empty() ? FileRead::kCannotOpen : ReadLanguageFile(filePath, content, size);
  std::shared_ptr<const TranslationTable> loaded;
  // A refused file leaves loaded null, so the built-in table takes over below.
  if (read == FileRead::kOk)
    loaded = std::make_shared<const TranslationTable>(TranslationTable::parse(content, false));
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The repeat filter starts over for the new language.
    s.reported.clear();
    s.language = language;
    s.helpNumber = language == "de" ? 49 : language == "fr" ? 33 : 1;
    // The old file table moves to retired, so views taken from it stay valid until the next
    // change. When the built-in table was in use, retired keeps its earlier content.
    if (s.file) s.retired = std::move(s.file);
    s.file = std::move(loaded);
    // A refused file leaves filePath empty, which matches the built-in table now in use.
    s.filePath = s.file ? filePath : std::string();
  }

  // The messages come in the new language.
  std::vector<std::string> lines;
  if (!filePath.empty()) {
    if (read == FileRead::kCannotOpen) {
      // The format is translated before it is filled, so a translation must keep its "%s".
      lines.push_back(Format(translate("Cannot open translation file  \"%s\" ."), filePath.c_str()));
    } else if (read == FileRead::kWrongSize) {
      lines.push_back(
          Format(translate("Translation file  \"%s\" not loaded: it has %lu bytes, a translation file "
                           "has more than 10 and less than 256000 ."),
                 filePath.c_str(), static_cast<unsigned long>(size)));
    } else {
      lines.push_back(Format(translate("Loaded translation file  \"%s\" ."), filePath.c_str()));
    }
  }
  // Bad lines are reported for every loaded file, but for the built-in table only the first time
  // it is put in use.
  const bool reportTable = s.file != nullptr || !s.builtInBadLinesReported;
  if (!s.file) s.builtInBadLinesReported = true;
  if (reportTable) {
    for (const TranslationTable::BadLine& bad : s.table().badLines())
      lines.push_back(Format(translate("TranslateString: Bad table entry, line %d, \"%s\" ."), bad.lineNumber,
                             bad.text.c_str()));
  }
  printLines(lines);

  // Then into the new language, if it differs from what the windows show; after the English pass
  // it differs unless the new language is English.
  if (retranslateWindows && s.language != s.formsLanguage) callWindowsHook();
}

const std::string& Localisation::language() const {
  return s_->language;
}

const std::string& Localisation::formsLanguage() const {
  return s_->formsLanguage;
}

void Localisation::setFormsLanguage(std::string language) {
  std::lock_guard<std::mutex> lock(s_->mutex);
  s_->formsLanguage = std::move(language);
}

int Localisation::helpLanguageNumber() const {
  return s_->helpNumber;
}

std::vector<TranslationTable::Language> Localisation::languages() const {
  std::lock_guard<std::mutex> lock(s_->mutex);
  return s_->table().languages();
}

std::string Localisation::loadedFile() const {
  std::lock_guard<std::mutex> lock(s_->mutex);
  return s_->filePath;
}

void Localisation::setWindowsHook(std::function<void()> translateAllWindows) {
  s_->windowsHook = std::move(translateAllWindows);
}

void Localisation::setKnownFiles(std::vector<KnownLanguageFile> files) {
  // Entries beyond the first kMaxKnownLanguageFiles are dropped.
  if (files.size() > kMaxKnownLanguageFiles) files.resize(kMaxKnownLanguageFiles);
  s_->knownFiles = std::move(files);
}

const std::vector<KnownLanguageFile>& Localisation::knownFiles() const {
  return s_->knownFiles;
}

bool Localisation::testMode() const {
  return s_->testMode;
}

void Localisation::setTestMode(bool on) {
  std::lock_guard<std::mutex> lock(s_->mutex);
  s_->testMode = on;
}

void Localisation::beginWindowsTranslation(std::string_view fromLanguage, std::string_view toLanguage) {
  std::lock_guard<std::mutex> lock(s_->mutex);
  s_->untranslatedCount = 0;
  s_->headerDue = true;
  // An empty source language is recorded as "en" for the header.
  s_->headerFrom = fromLanguage.empty() ? "en" : std::string(fromLanguage);
  s_->headerTo = std::string(toLanguage);
}

// Unlike translateText, this reports on every call, with no repeat filter, no test-mode check and
// no thread check.
void Localisation::reportUntranslatedCaption(std::string_view text, std::string_view window,
                                             std::string_view component) {
  std::vector<std::string> report;
  {
    std::lock_guard<std::mutex> lock(s_->mutex);
    const std::string shown = ForReport(text);
    // lastUntranslated keeps the raw text, not the escaped form used in the line.
    s_->lastUntranslated = CutUtf8(text, kLastUntranslatedChars);
    std::string line;
    if (window.empty())
      line = Format("  \"%s\",  //", shown.c_str());
    else if (component.empty())
      line = Format("  \"%s\",  // in %.*s", shown.c_str(), static_cast<int>(window.size()), window.data());
    else
      line = Format("  \"%s\",  // in %.*s.%.*s", shown.c_str(), static_cast<int>(window.size()),
                    window.data(), static_cast<int>(component.size()), component.data());
    addReport(report, line);
  }
  printLines(report);
}

void Localisation::endWindowsTranslation() {
  if (!testMode()) return;
  // untranslatedCount() takes the lock itself, and the lock is not held here.
  printLines({Format(translate("Found %d untranslated strings in all forms."), untranslatedCount())});
}

int Localisation::untranslatedCount() const {
  std::lock_guard<std::mutex> lock(s_->mutex);
  return s_->untranslatedCount;
}

const std::string& Localisation::lastUntranslated() const {
  return s_->lastUntranslated;
}

}  // namespace busprobe
