/*
 * Tests how InstanceLock numbers running copies. Each lock takes a slot in a lock directory, keyed
 * by its configuration directory, and holds it for the lifetime of the object, so destroying the
 * lock frees the slot. Two locks count as copies only when their configuration directories resolve
 * to the same place, and a freed slot is taken again. A lock past the last slot, or on a missing
 * lock directory, still reports instance 1 but gets no socket path.
 */
#include "app/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "test_support.h"

namespace busprobe {
namespace {

namespace fs = std::filesystem;

// One case of the first test: two configuration directories under one root and the instance number
// the second lock must get.
struct PairRow {
  const char* what;
  const char* first;   // configuration directories under one scratch root
  const char* second;  // as given, the spelling under test
  // 1 when both spellings name the same directory, so the second lock is a copy; 0 when it is a
  // separate configuration.
  int secondInstance;
};

TEST(InstanceLockTest, CopiesAreCountedPerConfigurationDirectory) {
  const PairRow rows[] = {
      {"same directory twice", "cfg", "cfg", 1},
      {"different directories", "cfg", "other", 0},
      {"a name that begins with the other", "cfg", "cfg2", 0},
      {"the same last component elsewhere", "x/cfg", "y/cfg", 0},
      {"long names alike in their first 20 bytes", "a_rather_long_config_one", "a_rather_long_config_two", 0},
      {"trailing slash", "cfg", "cfg/", 1},
      {"through ..", "cfg", "cfg/../cfg", 1},
      {"through . and doubled slashes", "cfg", ".//cfg/./", 1},
      {"through a symbolic link", "cfg", "link", 1},
  };
  for (const PairRow& row : rows) {
    SCOPED_TRACE(row.what);
    // New scratch directories for each row, so no lock from an earlier row is still held and every
    // first lock gets instance 0.
    test::ScratchDir locks, root;
    for (const char* d :
         {"cfg", "other", "cfg2", "x/cfg", "y/cfg", "a_rather_long_config_one", "a_rather_long_config_two"})
      fs::create_directories(root.file(d));
    // The link points at cfg, so a lock opened through it must count as the same directory.
    fs::create_directory_symlink(root.file("cfg"), root.file("link"));

    InstanceLock first(locks.path(), root.file(row.first));
    InstanceLock second(locks.path(), root.file(row.second));
    EXPECT_EQ(first.instanceNumber(), 0);
    EXPECT_EQ(second.instanceNumber(), row.secondInstance);
    // For two different directories both locks are instance 0, so only the base names keep the
    // sockets apart; in the 20-byte-alike row that rests on the hash, since the readable part is
    // cut to 20 bytes.
    EXPECT_NE(first.socketPath(), second.socketPath());
  }
}

TEST(InstanceLockTest, ReleasedSlotsAreTakenAgainAndTheirFilesRemoved) {
  test::ScratchDir locks, config;
  auto first = std::make_unique<InstanceLock>(locks.path(), config.path());
  auto second = std::make_unique<InstanceLock>(locks.path(), config.path());
  ASSERT_EQ(second->instanceNumber(), 1);
  // Destroying the first lock frees slot 0 while the second still holds slot 1.
  first.reset();
  InstanceLock third(locks.path(), config.path());
  EXPECT_EQ(third.instanceNumber(), 0);
  // Slot 0 uses the bare base name; only later slots add "-N".
  EXPECT_EQ(third.baseName(), InstanceLockBaseName(config.path()));
  second.reset();
  InstanceLock fourth(locks.path(), config.path());
  EXPECT_EQ(fourth.instanceNumber(), 1);
  EXPECT_EQ(fourth.baseName(), InstanceLockBaseName(config.path()) + "-1");
  // Two locks are held and exactly two entries remain, so the released locks left no files behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(locks.path()), fs::directory_iterator()), 2);
}

TEST(InstanceLockTest, EveryFurtherCopyBeyondTheSlotsIsASecondOneWithoutFiles) {
  test::ScratchDir locks, config;
  std::vector<std::unique_ptr<InstanceLock>> held;
  // Fills every slot, 0 through kMaxInstances - 1.
  for (int n = 0; n < InstanceLock::kMaxInstances; ++n) {
    held.push_back(std::make_unique<InstanceLock>(locks.path(), config.path()));
    EXPECT_EQ(held.back()->instanceNumber(), n);
  }
  InstanceLock extra(locks.path(), config.path());
  EXPECT_EQ(extra.instanceNumber(), 1);
  EXPECT_EQ(extra.socketPath(), "");
  // A lock directory that does not exist behaves like a full one.
  InstanceLock unusable(config.file("missing"), config.path());
  EXPECT_EQ(unusable.instanceNumber(), 1);
  EXPECT_EQ(unusable.socketPath(), "");
}

TEST(InstanceLockTest, NamesAreStableShortAndPlain) {
  // Copies of different builds share the runtime directory: the hash must not depend on the build.
  EXPECT_EQ(InstanceLockBaseName("/"), "busprobe-af63a24c860189fe");

  // Each other byte becomes one underscore: in "Mein Ordner: ä*?" the two spaces, the colon, the
  // two bytes of ä, * and ? give the seven underscores of the prefix. The 60-character name is cut
  // to 20 z's, and dots, hyphens and digits stay.
  struct {
    std::string component;
    const char* prefix;  // followed by the 16 hex digits
  } rows[] = {
      {"Mein Ordner: \xc3\xa4*?", "busprobe-Mein_Ordner______-"},
      {std::string(60, 'z'), "busprobe-zzzzzzzzzzzzzzzzzzzz-"},
      {".hidden-dir_1.2", "busprobe-.hidden-dir_1.2-"},
  };
  // The rows share one root and lock directory, but their directories differ, so each row's first
  // lock is instance 0.
  test::ScratchDir locks, root;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.component);
    const std::string dir = root.file(row.component);
    fs::create_directories(dir);
    const std::string base = InstanceLockBaseName(dir);
    // rfind at position 0 matches only at the start, so this checks the prefix.
    EXPECT_EQ(base.rfind(row.prefix, 0), 0u) << base;
    EXPECT_EQ(base.size(), std::string(row.prefix).size() + 16) << base;

    InstanceLock first(locks.path(), dir), second(locks.path(), dir);
    // The socket lies in the lock directory as base name plus ".sock", the second copy inserting
    // "-1"; both have a ".lock" file while held.
    EXPECT_EQ(first.socketPath(), locks.path() + "/" + base + ".sock");
    EXPECT_EQ(second.socketPath(), locks.path() + "/" + base + "-1.sock");
    EXPECT_TRUE(fs::exists(locks.file(base + ".lock")));
    EXPECT_TRUE(fs::exists(locks.file(base + "-1.lock")));
  }
}

}  // namespace
}  // namespace busprobe
