// The help pages: HTML files in a help folder, reached by topic number. Each window asks for its
// topic; the launcher turns it into a browser command line (the HtmlBrowser setting when it is
// set, else xdg-open) with a file:// URL and starts it as a process of its own. The last command
// line is kept so that the user can see what was run when no browser came up.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace busprobe {

class Translator;

struct HelpTopic {
  int number;
  const char* page;    // file in the help folder
  const char* anchor;  // "" for the top of the page
  const char* title;   // the Help menu's caption ("" for topics only windows open)
};

// Every topic, in the order of the Help menu.
const std::vector<HelpTopic>& HelpTopics();
// Null for an unknown number.
const HelpTopic* FindHelpTopic(int number);

// Topic numbers the windows open.
enum HelpTopicNumber : int {
  kHelpIndex = 0,
  kHelpMainWindow = 1,
  kHelpGettingStarted = 2,
  kHelpSending = 3,
  kHelpRxList = 4,
  kHelpTxList = 5,
  kHelpTransmitList = 6,
  kHelpCommandEditor = 7,
  kHelpMessages = 8,
  kHelpScriptLanguage = 10,
  kHelpLogging = 20,
  kHelpPlayer = 21,
  kHelpTrigger = 30,
  kHelpSettings = 40,
  kHelpConfiguration = 41,
  kHelpCanopen = 100,
  kHelpSdo = 110,
  kHelpOdBrowser = 120,
  kHelpLss = 130,
  kHelpNodeScanner = 140,
  kHelpOdScanner = 141,
  kHelpFirmware = 200,
  kHelpTerminal = 300,
  kHelpWatch = 310,
  kHelpUserScreen = 315,
  kHelpInterfaces = 320,
  kHelpCvUdp = 321,
  kHelpSocketCan = 322,
  kHelpRemoteControl = 400,
  kHelpDesktop = 410,
};

// The folder holding index.html: the first of `candidates` that has it; empty when none does.
std::string FindHelpFolder(const std::vector<std::string>& candidates);
// Where the program looks: the configuration directory's "help" (pages of one's own), beside
// the executable (the build tree), and the installed share/busprobe/help next to its bin folder.
std::vector<std::string> HelpFolderCandidates(const std::string& configDir, const std::string& executableDir);

// The command that shows `url`: the browser setting when its first character is above a space
// ("%1" in it is replaced by the URL, else the URL is appended), else xdg-open. The words are the
// setting split at blanks, with double quotes grouping.
std::vector<std::string> BrowserCommand(const std::string& htmlBrowser, const std::string& url);
// The words as one line, as "Show last Help Browser Command" shows it.
std::string CommandLineText(const std::vector<std::string>& words);
// "file://" + the path with characters outside the URL set escaped, + "#anchor".
std::string FileUrl(const std::string& path, const std::string& anchor);

class HelpLauncher {
 public:
  // Starts the command without waiting for it; false with `error` when it could not start.
  using Spawn = std::function<bool(const std::vector<std::string>& words, std::string& error)>;

  // The default spawn runs the command detached (posix_spawnp).
  HelpLauncher();
  void setSpawn(Spawn spawn) { spawn_ = std::move(spawn); }
  void setFolder(std::string folder) { folder_ = std::move(folder); }
  // The error texts are given in its language (none: English).
  void setTranslator(const Translator* translator) { translator_ = translator; }
  const std::string& folder() const { return folder_; }

  // Opens the topic's page (an unknown topic: the index). False with `error` ("Couldn't find the
  // HTML browser" and why, or the missing help folder).
  bool open(int topic, const std::string& htmlBrowser, std::string& error);
  // The last command line run (empty before the first).
  const std::string& lastCommand() const { return lastCommand_; }

 private:
  Spawn spawn_;
  const Translator* translator_ = nullptr;
  std::string folder_;
  std::string lastCommand_;
};

}  // namespace busprobe
