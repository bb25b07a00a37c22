// Starting other programs: the browser for the help pages (left running on its own) and the
// desktop's database tools (waited for).
#pragma once

#include <string>
#include <vector>

namespace busprobe {

// A path that is executable, or a name found on $PATH as the shell would find it.
bool FindExecutable(const std::string& name);
// Starts the command and returns at once; it runs on when the program ends. False with `error`
// when it cannot start (not installed).
bool SpawnDetached(const std::vector<std::string>& words, std::string& error);
// Runs the command (found on $PATH) with its output discarded and waits; true when it exited
// with 0, false when it is not installed or failed.
bool RunAndWait(const std::vector<std::string>& words);

}  // namespace busprobe
