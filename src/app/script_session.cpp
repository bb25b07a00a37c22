/*
 * Runs the loaded script in time slices and handles the command file and the diagnostic listings
 * for it. tickSlice is the per-tick entry point; together with noticeEnd it tracks wasRunning_, so
 * the end of a run raises kScriptEnded once. timerSlice and frameSlice give extra slices between
 * ticks and skip that bookkeeping, so an end found in them is reported at the next tick. Loading
 * and saving report each outcome in the messages window.
 */
#include "app/script_session.h"

#include "interp/script_commands.h"

namespace busprobe {

void ScriptSession::tickSlice(double deadlineSec) {
  // The transmit delay is copied from the settings on every tick, so a changed setting applies
  // without restarting the script.
  program_.setConfiguredTxDelayMs(settings_.txDelay);
  if (program_.running()) {
    wasRunning_ = true;
    // Pending events are handled before the slice, so the slice already sees them. The deadline is
    // an absolute clock time in seconds.
    program_.handleEvents();
    program_.runSlice(deadlineSec);
  }
  // This runs even when nothing is running, so a program that stopped inside a timer or frame
  // slice is noticed on the next tick.
  noticeEnd();
}

void ScriptSession::timerSlice() {
  if (program_.running()) program_.runTimerSlice();
}

void ScriptSession::frameSlice(double deadlineSec) {
  if (program_.running()) program_.runSlice(deadlineSec);
}

void ScriptSession::noticeEnd() {
  const bool running = program_.running();
  // This fires once per run, because wasRunning_ takes the current state right after.
  if (wasRunning_ && !running) notify_.changed(UiTopic::kScriptEnded);
  wasRunning_ = running;
}

void ScriptSession::printVariables() {
  for (const std::string& line : ListVariablesByName(state_)) messages_.printText(line);
}

void ScriptSession::printCallStack() {
  const std::vector<std::string> lines = program_.callStackListing();
  if (lines.empty()) messages_.PrintMessage("CallStack is empty.");
  for (const std::string& line : lines) messages_.printText(line);
}

bool ScriptSession::loadCommandFile(const std::string& path, bool quietIfMissing) {
  std::string reason;
  int lines = 0;
  const CommandFile::LoadResult result =
      path.empty() ? CommandFile::LoadResult::kMissing : file_.load(path, &reason, &lines);
  switch (result) {
    case CommandFile::LoadResult::kOk:
      messages_.PrintMessage("Loaded Busprobe command file from \"%s\" .", path.c_str());
      notify_.changed(UiTopic::kCommandFile);
      return true;
    case CommandFile::LoadResult::kMissing:
    case CommandFile::LoadResult::kUnreadable:
      if (!quietIfMissing) messages_.PrintMessage("Could not read command file \"%s\" .", path.c_str());
      return false;
    case CommandFile::LoadResult::kRefused:
      messages_.PrintMessage("Could not read command file \"%s\": %s .", path.c_str(), reason.c_str());
      return false;
    case CommandFile::LoadResult::kTooManyLines:
      messages_.PrintMessage("Command file \"%s\" has %d lines; at most %d lines can be run: not loaded.",
                             path.c_str(), lines, kMaxScriptLines);
      return false;
  }
  // Reached only for a result outside the listed cases; it counts as not loaded.
  return false;
}

bool ScriptSession::saveCommandFile(const std::string& path, std::string* error) {
  std::string why;
  if (file_.save(path, &why, messages_.translator())) return true;
  messages_.PrintMessage("%s", why.c_str());
  if (error) *error = why;
  return false;
}

void ScriptSession::showLine(int line) {
  lineToShow_ = line;
  notify_.changed(UiTopic::kScriptLine);
}

}  // namespace busprobe
