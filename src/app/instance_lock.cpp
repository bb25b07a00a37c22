#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/translated_format.h"

namespace busprobe {

namespace {

constexpr size_t kTailMax = 20;

std::string CanonicalDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::absolute(dir.empty() ? fs::path(".") : fs::path(dir), ec);
  if (ec) path = dir;
  // weakly_canonical: a directory that does not exist (yet) still loses its "." and "..".
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) canonical = path.lexically_normal();
  std::string text = canonical.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Not std::hash: the name must be the same for every build that shares a runtime directory.
uint64_t Fnv1a64(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string Tail(const std::string& canonical) {
  const size_t slash = canonical.rfind('/');
  std::string tail = canonical.substr(slash == std::string::npos ? 0 : slash + 1, kTailMax);
  for (char& c : tail) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return tail;
}

// Holds path if it is free. A copy that ends removes its lock file; whoever opened that file just
// before would hold a lock on a name nobody sees, so the file locked must still be the one named.
int TryLock(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // O_NOFOLLOW: in a shared /tmp a planted link must not make us create or lock another file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return -1;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  return -1;
}

}  // namespace

std::string InstanceLockBaseName(const std::string& configDir) {
  const std::string canonical = CanonicalDirectory(configDir);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(canonical)));
  const std::string tail = Tail(canonical);
  return "busprobe-" + (tail.empty() ? std::string() : tail + "-") + hash;
}

std::string InstanceLockDirectory(const std::string& lockDir) {
  if (!lockDir.empty()) return lockDir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return (runtime && *runtime) ? runtime : "/tmp";
}

namespace {

std::string InstanceName(const std::string& base, int n) {
  return n == 0 ? base : base + "-" + std::to_string(n);
}

}  // namespace

std::string InstanceSocketPath(const std::string& lockDir, const std::string& configDir, int instanceNumber) {
  return InstanceLockDirectory(lockDir) + "/" +
         InstanceName(InstanceLockBaseName(configDir), instanceNumber) + ".sock";
}

InstanceLock::InstanceLock(const std::string& lockDir, const std::string& configDir)
    : dir_(InstanceLockDirectory(lockDir)) {
  const std::string base = InstanceLockBaseName(configDir);
  for (int n = 0; n < kMaxInstances; ++n) {
    const std::string name = InstanceName(base, n);
    const int fd = TryLock(dir_ + "/" + name + ".lock");
    if (fd < 0) continue;
    fd_ = fd;
    held_ = name;
    instance_ = n;
    return;
  }
  // Every slot taken (or the directory is unusable): behave as a further copy.
  instance_ = 1;
}

InstanceLock::~InstanceLock() {
  if (fd_ < 0) return;
  // Removed while still held, so no copy can lock it in between and be left with a nameless file.
  ::unlink((dir_ + "/" + held_ + ".lock").c_str());
  ::close(fd_);
}

std::string InstanceLock::socketPath() const {
  return held_.empty() ? std::string() : dir_ + "/" + held_ + ".sock";
}

std::string InstanceCaptionSuffix(int n, const Translator* translator) {
  switch (n) {
    case 0:
      return std::string();
    case 1:
      return TranslatedText(translator, " (2nd instance)");
    case 2:
      return TranslatedText(translator, " (3rd instance)");
    case 3:
      return TranslatedText(translator, " (4th instance)");
    default:
      return FormatTranslated(translator, " (%d-th instance)", n + 1);
  }
}

}  // namespace busprobe
