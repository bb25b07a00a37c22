// The text terminal's place in the application: it takes every received frame at the terminal's
// place of the road of a frame, runs its 50 ms step on the tick, sends through the common send
// path, and keeps section "TerminalWindow" with the rest of the configuration (read at start-up,
// written at shutdown). The window opens and closes it; headless, --terminal-screen FILE keeps it
// open from start-up and writes the screen into FILE at shutdown. The script word TerminalType
// types into it (see terminal_subsystem.cpp).
#pragma once

#include <string>

#include "app/subsystem.h"
#include "tools/terminal.h"

namespace busprobe {

class TerminalSubsystem final : public Subsystem {
 public:
  explicit TerminalSubsystem(SubsystemContext& c);

  void settings(SettingsIo& io) override;
  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override;
  void shutDown() override;

  Terminal& terminal() { return terminal_; }
  const Terminal& terminal() const { return terminal_; }
  // "Send Text File": the result line goes to the messages window.
  bool sendTextFile(const std::string& path);

 private:
  void registerScriptWords(ScriptExtensions& words);

  MessageLog& messages_;
  ChangeNotifications& notify_;
  Terminal terminal_;
  // --terminal-screen: where the screen goes at shutdown.
  std::string dumpPath_;
  bool dumpFailed_ = false;
};

SubsystemRow TerminalSubsystemRow();

}  // namespace busprobe
