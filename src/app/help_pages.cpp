/*
 * Turns a help topic number into a browser opening the matching local HTML page. A fixed table
 * maps each number to a page, an optional anchor inside it and a title; the help folder is the
 * first candidate that holds a regular index.html. The browser setting is split into words, the
 * percent-encoded file URL is put in place of %1 (or appended), and xdg-open is used when the
 * setting is empty. HelpLauncher needs its folder set, records the command as one line and then
 * spawns it detached.
 */
#include "app/help_pages.h"

#include <sys/stat.h>

#include <cstring>

#include "app/process_spawn.h"
#include "base/translated_format.h"

namespace busprobe {

const std::vector<HelpTopic>& HelpTopics() {
  // Built once on first call; entries with an anchor point into a section of a shared page and
  // carry an empty title here.
  static const std::vector<HelpTopic> topics = {
      {kHelpIndex, "index.html", "", "Index"},
      {kHelpGettingStarted, "getting-started.html", "", "Getting started"},
      {kHelpMainWindow, "panes.html", "", "The main window and its panes"},
      {kHelpRxList, "panes.html", "rx", ""},
      {kHelpTxList, "panes.html", "tx", ""},
      {kHelpCommandEditor, "panes.html", "command", ""},
      {kHelpMessages, "panes.html", "messages", ""},
      {kHelpSending, "sending.html", "", "Sending frames"},
      {kHelpTransmitList, "sending.html", "transmit-list", ""},
      {kHelpScriptLanguage, "script-language.html", "", "The script language"},
      {kHelpLogging, "logging.html", "", "Logging and replay"},
      {kHelpPlayer, "logging.html", "player", ""},
      {kHelpTrigger, "logging.html", "trigger", ""},
      {kHelpCanopen, "canopen.html", "", "CANopen tools"},
      {kHelpSdo, "canopen.html", "sdo", ""},
      {kHelpOdBrowser, "canopen.html", "browsers", ""},
      {kHelpLss, "canopen.html", "lss", ""},
      {kHelpNodeScanner, "canopen.html", "node-scanner", ""},
      {kHelpOdScanner, "canopen.html", "od-scanner", ""},
      {kHelpFirmware, "firmware.html", "", "Firmware update"},
      {kHelpTerminal, "terminal-watch.html", "terminal", "Text terminal, watch list, plotter, user screen"},
      {kHelpWatch, "terminal-watch.html", "watch", ""},
      {kHelpUserScreen, "terminal-watch.html", "user-screen", ""},
      {kHelpInterfaces, "interfaces.html", "", "CAN interfaces: CAN-via-UDP, SocketCAN, Qt CAN bus"},
      {kHelpCvUdp, "interfaces.html", "cvudp", ""},
      {kHelpSocketCan, "interfaces.html", "socketcan", ""},
      {kHelpRemoteControl, "remote-control.html", "", "Remote control (busprobe-remote)"},
      {kHelpSettings, "configuration.html", "", "Settings and configuration keys"},
      {kHelpConfiguration, "configuration.html", "keys", ""},
      {kHelpDesktop, "configuration.html", "desktop", ""},
  };
  return topics;
}

// Linear search where the first match wins; an unknown number gives nullptr, which open() replaces
// by the index.
const HelpTopic* FindHelpTopic(int number) {
  for (const HelpTopic& t : HelpTopics())
    if (t.number == number) return &t;
  return nullptr;
}

namespace {

bool HasIndex(const std::string& folder) {
  struct stat st;
  // The empty check keeps an unset folder from turning into a stat of "/index.html"; a directory
  // named index.html does not count.
  return !folder.empty() && ::stat((folder + "/index.html").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The setting's words: blanks separate, double quotes group (a browser path with blanks).
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (char c : line) {
    // A quote toggles grouping and is dropped, but it still marks a word, so "" yields an empty
    // word; an unclosed quote keeps blanks up to the end of the line.
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace

// Order decides: with HelpFolderCandidates, the config folder wins over the executable's own help,
// which wins over ../share/busprobe/help.
std::string FindHelpFolder(const std::vector<std::string>& candidates) {
  for (const std::string& folder : candidates)
    if (HasIndex(folder)) return folder;
  return {};
}

std::vector<std::string> HelpFolderCandidates(const std::string& configDir,
                                              const std::string& executableDir) {
  std::vector<std::string> folders;
  if (!configDir.empty()) folders.push_back(configDir + "/help");
  if (!executableDir.empty()) {
    folders.push_back(executableDir + "/help");
    folders.push_back(executableDir + "/../share/busprobe/help");
  }
  return folders;
}

std::vector<std::string> BrowserCommand(const std::string& htmlBrowser, const std::string& url) {
  // A setting starting with a blank or control character counts as empty, and the URL goes to
  // xdg-open as its only argument.
  if (htmlBrowser.empty() || static_cast<unsigned char>(htmlBrowser[0]) <= ' ') return {"xdg-open", url};
  std::vector<std::string> words = SplitWords(htmlBrowser);
  bool placed = false;
  for (std::string& w : words) {
    // Only the first %1 of each word is replaced, yet any number of words may carry one; "firefox
    // %1" and "firefox" both give {"firefox", url}.
    const size_t at = w.find("%1");
    if (at == std::string::npos) continue;
    w.replace(at, 2, url);
    placed = true;
  }
  if (!placed) words.push_back(url);
  return words;
}

std::string CommandLineText(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty()) line += ' ';
    // Empty words and words with blanks or quote marks are wrapped in double quotes so the
    // recorded line shows their bounds.
    const bool quote = w.empty() || w.find_first_of(" \t\"'") != std::string::npos;
    line += quote ? "\"" + w + "\"" : w;
  }
  return line;
}

std::string FileUrl(const std::string& path, const std::string& anchor) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    // Only letters, digits and /-._~ pass unchanged; each other byte becomes %XX in uppercase hex,
    // so a blank (0x20) gives %20.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("/-._~", c) != nullptr;
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  // The anchor is appended without encoding.
  if (!anchor.empty()) url += "#" + anchor;
  return url;
}

HelpLauncher::HelpLauncher() : spawn_(SpawnDetached) {}

bool HelpLauncher::open(int topic, const std::string& htmlBrowser, std::string& error) {
  const HelpTopic* t = FindHelpTopic(topic);
  if (!t) t = FindHelpTopic(kHelpIndex);
  if (folder_.empty()) {
    error = TranslatedText(translator_, "The help pages were not found (a folder \"help\" with index.html).");
    return false;
  }
  const std::vector<std::string> words =
      BrowserCommand(htmlBrowser, FileUrl(folder_ + "/" + t->page, t->anchor));
  // Recorded before spawning, so it is kept even when the browser fails to start.
  lastCommand_ = CommandLineText(words);
  std::string why;
  if (spawn_(words, why)) return true;
  error = FormatTranslated(translator_, "Couldn't find the HTML browser (%s)", why.c_str());
  return false;
}

}  // namespace busprobe
