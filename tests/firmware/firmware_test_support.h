// Helpers of the firmware tests: a scratch directory, whole-file reads and running the outside
// tools (srec_cat, Debian's Python with intelhex) the files are cross-checked with.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace busprobe::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fwtest.XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a shell command; returns its exit status (-1 when it did not end normally).
inline int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveSrecCat() {
  return Run("command -v srec_cat >/dev/null 2>&1") == 0;
}
inline bool HaveIntelHexModule() {
  return Run("/usr/bin/python3 -c 'import intelhex' >/dev/null 2>&1") == 0;
}

}  // namespace busprobe::test
