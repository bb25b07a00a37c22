// "Register file extensions (*.hex, *.bi2, *.bpr)": the desktop learns that Busprobe opens firmware
// images and scripts. For each extension the user is asked first; what is accepted becomes a MIME
// type of a shared-mime-info package, the program's desktop entry lists it, and the icon goes
// beside them, all under $XDG_DATA_HOME (~/.local/share). The desktop's databases are brought up
// to date with update-mime-database, update-desktop-database and xdg-mime where they are
// installed. Opening such a file then starts the program with the file on its command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace busprobe {

class Translator;

class UserQuestions;

struct FileTypeRow {
  const char* extension;  // ".hex"
  const char* question;
  const char* typeName;     // the type's name in the program's own words
  const char* description;  // the MIME type's comment
  const char* mimeType;
  const char* subclassOf;  // "" for none
};

const std::vector<FileTypeRow>& RegisteredFileTypes();

inline constexpr char kRegisterTitle[] = "Registering file extensions for Busprobe";
inline constexpr char kDesktopEntryName[] = "busprobe.desktop";
inline constexpr char kIconName[] = "busprobe";

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither is known.
std::string UserDataHome();

// The desktop entry's Exec value for the executable: quoted as the desktop entry rules ask when
// the path holds blanks or other reserved characters, followed by %F.
std::string DesktopExecLine(const std::string& executable);
// The whole desktop entry (mimeTypes: every type it opens).
std::string DesktopEntryText(const std::string& executable, const std::vector<std::string>& mimeTypes);
// The shared-mime-info package of one type.
std::string MimePackageText(const FileTypeRow& row);
// The program's icon (SVG).
const char* IconSvg();

struct RegistrationResult {
  std::vector<std::string> registered;  // extensions accepted now
  std::vector<std::string> filesWritten;
  std::vector<std::string> commandsRun;  // the database tools that were there and ran
  std::string error;                     // empty when every file was written
};

class DesktopRegistration {
 public:
  // Runs a tool with its arguments if it is installed; false when it is not (or failed).
  using Runner = std::function<bool(const std::vector<std::string>& words)>;

  // dataHome: where applications/, mime/ and icons/ go; the default runner runs the tools found
  // on $PATH and waits for them.
  DesktopRegistration(std::string dataHome, std::string executable);
  void setRunner(Runner runner) { runner_ = std::move(runner); }
  // The error texts are given in its language (none: English).
  void setTranslator(const Translator* translator) { translator_ = translator; }

  // The questions, then the files. Types registered before stay registered (the entry keeps
  // listing them); the desktop entry and the icon are always written, like the executable's path
  // the program always records.
  RegistrationResult run(UserQuestions& questions);

 private:
  std::vector<std::string> typesListedBefore() const;

  std::string dataHome_;
  std::string executable_;
  Runner runner_;
  const Translator* translator_ = nullptr;
};

}  // namespace busprobe
