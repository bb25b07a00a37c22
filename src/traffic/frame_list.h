// The list behind the Rx pane and the one behind the Tx pane. A history list is a scrolling record
// of the newest lines (at most MaxWindowLines, at most 4096); a sorted list holds one line per
// identifier, direction and remote flag, in key order, with a frame counter "N=" and the period
// "P=" between its last two frames. The traffic paths add lines; the pane pulls what changed
// since its last refresh with takeRefresh(), so it only ever writes changed rows. Adding a line
// costs the same whether the list is empty or full: a saturated bus fills it for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace busprobe {

enum FrameListType : int { kListHistory = 0, kListSorted = 1 };

struct FrameListEntry {
  static constexpr size_t kMaxText = 239;

  int64_t sortKey = 0;  // 0 in history lists
  uint32_t prevTime = 0, lastTime = 0;
  uint32_t frameCount = 0;
  bool dirty = false;  // changed since the last refresh
  uint16_t length = 0;
  char text[kMaxText + 1] = {};

  std::string_view view() const { return std::string_view(text, length); }
  void setText(std::string_view line);
};

// What a pane must do, in this order, to show the list as it is now, given that it applied every
// earlier refresh. Rows are indices into the list (after the removals they are the pane's too).
struct FrameListRefresh {
  bool rebuild = false;      // clear the pane and write every entry; the other fields are then 0
  size_t removeFront = 0;    // delete this many rows from the top
  size_t removeBack = 0;     // then this many from the bottom
  std::vector<size_t> rows;  // then replace these rows (ascending)
  size_t appendFrom = 0;     // then append the entries [appendFrom, count)
  size_t count = 0;          // entries in the list now
};

class FrameList {
 public:
  static constexpr size_t kCapacity = 4096;
  // A sorted list evicts its least recently seen entry before a new key would take it past this.
  static constexpr size_t kSortedEvictAbove = 4094;

  explicit FrameList(int type = kListHistory);
  FrameList(const FrameList&) = delete;
  FrameList& operator=(const FrameList&) = delete;

  // AddLineToList: configuredType is RxListType or TxListType; a list built for another type is
  // re-initialised first. maxWindowLines outside 20..10000 counts as 500 (history lists only).
  void add(int configuredType, int maxWindowLines, int64_t sortKey, uint32_t timestamp,
           std::string_view line);
  // EraseList: empties the list, builds it for the given type and asks the pane for a rebuild.
  void reset(int type);

  int type() const { return type_; }
  size_t count() const { return count_; }
  // Row 0 is the top line of the pane.
  const FrameListEntry& entry(size_t row) const { return slots_[slotAt(row)]; }
  bool changed() const { return changed_; }
  // Rises with every added line and every reset: tells whether the list changed since a moment.
  uint64_t modifications() const { return modifications_; }
  bool rebuildPending() const { return rebuild_; }

  // Fills out with what changed since the last call, clears the dirty marks and the changed flag.
  void takeRefresh(FrameListRefresh& out);

 private:
  static constexpr uint16_t kNoSlot = 0xFFFF;
  // The place of a slot that holds no entry (sort keys span 35 bits, history places count up).
  static constexpr int64_t kFreePlace = INT64_MIN;
  // What decides which entry was seen least recently: its last time, then its place in the list
  // (the order of adding in a history list, the key in a sorted one).
  struct Age {
    uint32_t lastTime = 0;
    int64_t place = 0;
  };

  size_t slotAt(size_t row) const { return order_[(head_ + row) & (kCapacity - 1)]; }
  FrameListEntry& at(size_t row) { return slots_[slotAt(row)]; }
  void addHistory(int maxWindowLines, uint32_t timestamp, std::string_view line);
  void addSorted(int64_t sortKey, uint32_t timestamp, std::string_view line);
  // The row of the least recently seen entry.
  size_t leastRecentlySeen() const;
  // Row of an entry, found by bisection on its place.
  size_t rowOfSlot(size_t slot) const;
  void removeAt(size_t row);
  // Move the rows [from, end) one row down (row end is overwritten) or up (row from - 1 is); the
  // overwritten row's entry must have been taken out or moved beforehand.
  void moveDown(size_t from, size_t end);
  void moveUp(size_t from, size_t end);
  void setOrder(size_t row, size_t slot) { order_[(head_ + row) & (kCapacity - 1)] = static_cast<uint16_t>(slot); }
  void touch(size_t slot);  // the entry's age changed (or it came or went): the tree follows
  bool older(uint16_t a, uint16_t b) const;
  void markDirty(size_t row);
  void markDirtyRange(size_t from, size_t to);
  void markDirtyFrom(size_t row);

  // Entries stay in their slot for as long as they live; rows are a ring of slot numbers, so
  // making room in the middle moves two bytes per row and never an entry.
  std::unique_ptr<FrameListEntry[]> slots_;
  std::unique_ptr<uint16_t[]> order_;
  std::unique_ptr<Age[]> age_;
  // A tournament over the slots: node i holds the least recently seen slot below it, node 1 that
  // of the whole list, so eviction never scans, however the times of the lines are ordered.
  std::unique_ptr<uint16_t[]> oldest_;
  std::vector<uint16_t> freeSlots_;
  int type_;
  size_t head_ = 0;  // ring position of row 0
  size_t count_ = 0;
  int64_t added_ = 0;  // lines added to the history list since its reset
  bool rebuild_ = true;
  bool changed_ = false;
  uint64_t modifications_ = 0;
  // Rows the pane holds, as of the last refresh less the rows removed from its top since.
  size_t paneRows_ = 0;
  size_t removedFront_ = 0;
  // Rows marked dirty one by one lie within [dirtyLo_, dirtyHi_); empty when dirtyLo_ >= dirtyHi_.
  size_t dirtyLo_ = 0, dirtyHi_ = 0;
  // Every row from here to the end changed (rows moved); kNoRow: none.
  static constexpr size_t kNoRow = static_cast<size_t>(-1);
  size_t dirtyFrom_ = kNoRow;
};

}  // namespace busprobe
