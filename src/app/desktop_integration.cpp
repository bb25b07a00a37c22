/*
 * Builds the text of a desktop entry and of one shared-mime-info package per file type, and writes
 * them with the program's SVG icon under the user's data directory. DesktopRegistration::run asks
 * one yes/no question per row of RegisteredFileTypes and merges the accepted MIME types with those
 * the existing entry already lists. It then writes the packages, the icon and the entry in that
 * order, stopping at the first write that fails. Only after all files are written does it call the
 * database tools through the runner, recording each command that reported success.
 */
#include "app/desktop_integration.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/desktop_icon_svg.h"
#include "app/process_spawn.h"
#include "app/user_interface.h"
#include "base/atomic_file.h"
#include "base/translated_format.h"

namespace busprobe {

// Built once on first call and kept for the program's life, so the raw const char* fields of each
// row point into string literals that never go away.
const std::vector<FileTypeRow>& RegisteredFileTypes() {
  static const std::vector<FileTypeRow> rows = {
      {".hex",
       "Do you want to associate \".hex\" with the BUSPROBE ?\r\n ( *.HEX = Hexadecimal firmware file )",
       "HEX_File", "HEX-File / load with Busprobe", "application/x-busprobe-hex", "text/plain"},
      {".bi2",
       "Do you want to associate \".bi2\" with the BUSPROBE ?\r\n ( *.BI2 = Segmented Binary File, "
       "NVK-Firmware )",
       "Segmented Binary File (NVK Firmware)", "SEGMENTED Binary File / load with Busprobe",
       "application/x-busprobe-bi2", ""},
      {".bpr",
       "Do you want to associate \".bpr\" with the BUSPROBE ?\r\n ( *.BPR = Busprobe Script, ASCII textfiles "
       ")",
       "Busprobe Script", "Busprobe", "text/x-busprobe-script", "text/plain"},
  };
  return rows;
}

// A relative XDG_DATA_HOME is ignored rather than used; for example, with it unset and
// HOME=/home/u the result is "/home/u/.local/share". The empty result makes run report an error
// instead of writing under a relative path.
std::string UserDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share";
  return {};
}

const char* IconSvg() {
  return kBusprobeIconSvg;
}

std::string DesktopExecLine(const std::string& executable) {
  // Reserved characters make the argument a quoted one, inside which ", `, $ and \ are escaped;
  // the entry's string value escapes each \ once more.
  const bool quote = executable.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") != std::string::npos;
  std::string arg;
  for (char c : executable) {
    if (quote && std::strchr("\"`$\\", c)) arg += '\\';
    // Percent is doubled whether or not the path is quoted, because a single % would start a field
    // code such as the %F appended below.
    if (c == '%') {
      arg += "%%";
      continue;
    }
    arg += c;
  }
  if (quote) arg = "\"" + arg + "\"";
  std::string value;
  // This pass runs after quoting so that the backslashes added for the quoted argument are doubled
  // as well.
  for (char c : arg) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return value + " %F";
}

std::string DesktopEntryText(const std::string& executable, const std::vector<std::string>& mimeTypes) {
  std::string types;
  // Each type gets a trailing semicolon, so {"a","b"} becomes "a;b;"; with no types the MimeType
  // line is left out entirely.
  for (const std::string& t : mimeTypes) types += t + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Busprobe\n"
         "GenericName=CAN bus test tool\n"
         "Comment=Monitor, send, record and script CAN, CAN FD and CANopen traffic\n"
         "Exec=" +
         DesktopExecLine(executable) +
         "\n"
         "Icon=" +
         kIconName +
         "\n"
         "Terminal=false\n"
         "Categories=Development;Electronics;\n"
         "Keywords=CAN;CANopen;CAN FD;bus;monitor;firmware;\n" +
         (types.empty() ? std::string() : "MimeType=" + types + "\n");
}

std::string MimePackageText(const FileTypeRow& row) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" +
      std::string(row.mimeType) + "\">\n    <comment>" + row.description + "</comment>\n";
  // Only rows with a non-empty subclassOf get this line; the .bi2 row has none.
  if (row.subclassOf[0] != '\0') text += "    <sub-class-of type=\"" + std::string(row.subclassOf) + "\"/>\n";
  text += "    <icon name=\"" + std::string(kIconName) + "\"/>\n";
  // Both letter cases: the program's own files were often named in capitals.
  text += "    <glob pattern=\"*" + std::string(row.extension) + "\" case-sensitive=\"false\"/>\n";
  text += "  </mime-type>\n</mime-info>\n";
  return text;
}

namespace {

// Creates every prefix of the path from the root in turn, treating EEXIST as success, so existing
// parents are passed over. Empty parts from doubled or leading slashes are skipped, and the result
// is always an absolute path. An existing non-directory also gives EEXIST, so that case fails only
// at the write.
bool MakeDirs(const std::string& path, std::string& error, const Translator* translator) {
  std::string sofar;
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    sofar += "/" + part;
    if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) {
      error = FormatTranslated(translator, "Cannot create \"%s\": %s", sofar.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

bool WriteTextFile(const std::string& dir, const std::string& name, const std::string& text,
                   RegistrationResult& result, const Translator* translator) {
  std::string error;
  if (!MakeDirs(dir, error, translator)) {
    result.error = error;
    return false;
  }
  const std::string path = dir + "/" + name;
  // The nonzero return is used as an errno value for strerror; filesWritten gains the path only on
  // success, so it lists exactly what was written before any failure.
  if (const int rc = WriteFileAtomically(path, text); rc != 0) {
    result.error = FormatTranslated(translator, "Cannot write \"%s\": %s", path.c_str(), std::strerror(rc));
    return false;
  }
  result.filesWritten.push_back(path);
  return true;
}

std::string MimePackageName(const FileTypeRow& row) {
  // extension + 1 drops the leading dot: ".hex" gives "busprobe-hex.xml".
  return std::string("busprobe-") + (row.extension + 1) + ".xml";
}

}  // namespace

DesktopRegistration::DesktopRegistration(std::string dataHome, std::string executable)
    : dataHome_(std::move(dataHome)), executable_(std::move(executable)), runner_(RunAndWait) {}

std::vector<std::string> DesktopRegistration::typesListedBefore() const {
  std::vector<std::string> types;
  // A missing entry file leaves the stream failed, so the loop does not run and the result is
  // empty.
  std::ifstream in(dataHome_ + "/applications/" + kDesktopEntryName);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MimeType=", 0) != 0) continue;
    // 9 is the length of "MimeType="; empty items, such as the one after the trailing semicolon,
    // are dropped.
    std::stringstream list(line.substr(9));
    std::string type;
    while (std::getline(list, type, ';'))
      if (!type.empty()) types.push_back(type);
  }
  return types;
}

RegistrationResult DesktopRegistration::run(UserQuestions& questions) {
  RegistrationResult result;
  if (dataHome_.empty()) {
    result.error = TranslatedText(
        translator_, "Neither XDG_DATA_HOME nor HOME is set: nowhere to register the file types.");
    return result;
  }
  // Starting from the types already listed means that declining a question now keeps an earlier
  // registration in the entry.
  std::vector<std::string> types = typesListedBefore();
  std::vector<const FileTypeRow*> accepted;
  for (const FileTypeRow& row : RegisteredFileTypes()) {
    if (!questions.askYesNo(kRegisterTitle, row.question, false)) continue;
    accepted.push_back(&row);
    result.registered.push_back(row.extension);
    bool listed = false;
    // Keeps the list free of repeats when a type accepted now was already listed.
    for (const std::string& t : types) listed = listed || t == row.mimeType;
    if (!listed) types.push_back(row.mimeType);
  }

  const std::string mimeDir = dataHome_ + "/mime";
  const std::string appsDir = dataHome_ + "/applications";
  for (const FileTypeRow* row : accepted)
    if (!WriteTextFile(mimeDir + "/packages", MimePackageName(*row), MimePackageText(*row), result,
                       translator_))
      return result;
  // The icon and the entry are written even when no type was accepted.
  if (!WriteTextFile(dataHome_ + "/icons/hicolor/scalable/apps", std::string(kIconName) + ".svg", IconSvg(),
                     result, translator_))
    return result;
  if (!WriteTextFile(appsDir, kDesktopEntryName, DesktopEntryText(executable_, types), result, translator_))
    return result;

  // The words are joined with spaces only for the record; the runner gets them as separate words.
  const auto run = [&](std::vector<std::string> words) {
    const std::string line = [&] {
      std::string l;
      for (const std::string& w : words) l += (l.empty() ? "" : " ") + w;
      return l;
    }();
    if (runner_(words)) result.commandsRun.push_back(line);
  };
  // The mime database is rebuilt only when packages were written in this run; xdg-mime default
  // then makes this entry the handler of each accepted type.
  if (!accepted.empty()) run({"update-mime-database", mimeDir});
  run({"update-desktop-database", appsDir});
  for (const FileTypeRow* row : accepted) run({"xdg-mime", "default", kDesktopEntryName, row->mimeType});
  return result;
}

}  // namespace busprobe
