// Detects other running copies of the program that share this copy's configuration directory:
// each copy holds an flock()ed lock file in the runtime directory, named after its configuration
// directory. The first copy on a directory holds "<base>.lock" and gets instance number 0 (it uses
// NVK_Busprobe.ini); a copy started on the same directory while that is held takes the next free
// "<base>-<n>.lock" and gets instance number n (NVK_Busprobe<n>.ini). Copies on different
// directories never see each other's locks, so each of them is a first copy.
//
// <base> is "busprobe-<tail>-<hash>":
//   <hash>  16 lower-case hex digits, the 64-bit FNV-1a hash of the canonical absolute path of the
//           configuration directory (symbolic links resolved, "." and ".." and trailing slashes
//           gone), so every spelling of one directory gives one name, on every build;
//   <tail>  the first 20 bytes of the directory's last path component, every byte outside
//           [A-Za-z0-9._-] replaced by '_', only to tell the files apart by eye (left out, with
//           its dash, for "/").
// A base name is at most 46 bytes, an instance's one at most 48 ("-<n>"), so a Unix-domain socket
// "<instance base>.sock" beside the lock still fits the 107 bytes of a socket path when the runtime
// directory is up to 53 bytes long (/run/user/<uid> is 15).
//
// A copy removes its lock file when it ends; a copy that took the lock file of one just ending
// makes sure it holds the file that is still under that name before it counts as holding the slot.
#pragma once

#include <string>

namespace busprobe {

class Translator;

class InstanceLock {
 public:
  static constexpr int kMaxInstances = 10;

  // lockDir: where the lock files live (empty: $XDG_RUNTIME_DIR, else /tmp).
  // configDir: the configuration directory whose copies are counted (empty: the working directory).
  InstanceLock(const std::string& lockDir, const std::string& configDir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // 0 for the first copy on the configuration directory; 1 also when every slot is taken or the
  // lock directory cannot be used (the copy then holds no lock).
  int instanceNumber() const { return instance_; }
  // The directory the lock files are in.
  std::string directory() const { return dir_; }
  // The base name of this copy's files in directory(), without extension: "<base>" for instance 0,
  // "<base>-<n>" for instance n (see above). Empty when this copy holds no lock: a file under a
  // taken slot's name would belong to the copy holding it.
  std::string baseName() const { return held_; }
  // The remote-control socket of this copy: directory() + "/" + baseName() + ".sock"; empty when
  // baseName() is.
  std::string socketPath() const;

 private:
  std::string dir_;
  std::string held_;
  int fd_ = -1;
  int instance_ = 0;
};

// The name shared by all copies on configDir: "busprobe-<tail>-<hash>" (see above).
std::string InstanceLockBaseName(const std::string& configDir);

// The directory the lock files are in: lockDir, or when empty $XDG_RUNTIME_DIR, else /tmp.
std::string InstanceLockDirectory(const std::string& lockDir);

// Where instance `instanceNumber` on configDir has its remote-control socket (what socketPath()
// gives that copy), for clients that look for it.
std::string InstanceSocketPath(const std::string& lockDir, const std::string& configDir, int instanceNumber);

// " (2nd instance)", " (3rd instance)", " (4th instance)", " (N-th instance)"; empty for 0.
std::string InstanceCaptionSuffix(int instanceNumber, const Translator* translator = nullptr);

}  // namespace busprobe
