/*
 * Checks whether a command can be found the way the shell looks it up on PATH, and starts external
 * commands with posix_spawn in one of two ways. The first runs the command detached through a
 * short-lived /bin/sh, so it outlives the program. The second runs it directly, with its standard
 * streams on /dev/null, and waits for its exit status. Both first check the command with
 * FindExecutable, so a missing program is reported without starting anything.
 */
#include "app/process_spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace busprobe {

bool FindExecutable(const std::string& name) {
  // A name with a slash is not searched for. It is checked as given, relative to the current
  // directory when it does not start with a slash.
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t from = 0;
  // The <= allows one more round after a trailing colon. So "a:" tries a and then the current
  // directory, which is what an empty PATH element means to the shell.
  while (from <= dirs.size()) {
    const size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return false;
}

bool SpawnDetached(const std::vector<std::string>& words, std::string& error) {
  if (words.empty() || words[0].empty()) {
    error = "no command";
    return false;
  }
  if (!FindExecutable(words[0])) {
    error = words[0] + ": not found";
    return false;
  }
  // A short-lived shell starts the browser in the background and ends at once, so the browser
  // belongs to init rather than staying a child (and later a zombie) of the program; it keeps
  // none of the program's terminal.
  std::vector<std::string> shell = {"/bin/sh", "-c", "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &"};
  // The words follow the script. words[0] becomes $0 and the rest become $@, so each stays one
  // argument and the shell does not split it.
  shell.insert(shell.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : shell) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    error = std::string("/bin/sh: ") + std::strerror(rc);
    return false;
  }
  int status = 0;
  // Only the shell is reaped here, and its exit status is not examined. True means the shell ran,
  // not that the command started well.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

bool RunAndWait(const std::vector<std::string>& words) {
  if (words.empty() || !FindExecutable(words[0])) return false;
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The tools' chatter does not belong on the program's terminal.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A command killed by a signal counts as a failure, as does any nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace busprobe
