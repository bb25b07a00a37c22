#include "traffic/frame_list.h"

#include <algorithm>
#include <cstring>

namespace busprobe {

namespace {

constexpr size_t kMask = FrameList::kCapacity - 1;
static_assert((FrameList::kCapacity & kMask) == 0, "the list is a ring indexed by mask");
static_assert(FrameList::kCapacity < 0xFFFF, "slot numbers are 16 bits, one value meaning none");

// Appends decimal digits of a signed value; returns the new length (bounded by limit).
size_t AppendNumber(char* text, size_t len, size_t limit, int64_t v) {
  char digits[24];
  int n = 0;
  const bool negative = v < 0;
  uint64_t u = negative ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) digits[n++] = '-';
  while (n > 0 && len < limit) text[len++] = digits[--n];
  return len;
}

size_t AppendText(char* text, size_t len, size_t limit, const char* s) {
  while (*s && len < limit) text[len++] = *s++;
  return len;
}

}  // namespace

void FrameListEntry::setText(std::string_view line) {
  length = static_cast<uint16_t>(std::min(line.size(), kMaxText));
  std::memcpy(text, line.data(), length);
  text[length] = '\0';
}

FrameList::FrameList(int type)
    : slots_(new FrameListEntry[kCapacity]),
      order_(new uint16_t[kCapacity]),
      age_(new Age[kCapacity]),
      oldest_(new uint16_t[2 * kCapacity]),
      type_(type) {
  freeSlots_.reserve(kCapacity);
  reset(type);
  rebuild_ = true;
  changed_ = false;
  modifications_ = 0;
}

void FrameList::reset(int type) {
  for (size_t row = 0; row < count_; ++row) at(row).dirty = false;
  type_ = type;
  head_ = 0;
  count_ = 0;
  added_ = 0;
  rebuild_ = true;
  changed_ = true;
  ++modifications_;
  paneRows_ = 0;
  removedFront_ = 0;
  dirtyLo_ = dirtyHi_ = 0;
  dirtyFrom_ = kNoRow;
  freeSlots_.clear();
  for (size_t slot = kCapacity; slot-- > 0;) freeSlots_.push_back(static_cast<uint16_t>(slot));
  std::fill(oldest_.get(), oldest_.get() + 2 * kCapacity, kNoSlot);
}

void FrameList::add(int configuredType, int maxWindowLines, int64_t sortKey, uint32_t timestamp,
                    std::string_view line) {
  if (type_ != configuredType) reset(configuredType);
  if (type_ == kListSorted) {
    addSorted(sortKey, timestamp, line);
  } else {
    addHistory(maxWindowLines, timestamp, line);
  }
  changed_ = true;
  ++modifications_;
}

void FrameList::addHistory(int maxWindowLines, uint32_t timestamp, std::string_view line) {
  if (maxWindowLines < 20 || maxWindowLines > 10000) maxWindowLines = 500;
  // Beyond the list's own capacity the oldest line makes room too, as below it: a long history
  // must keep scrolling, not freeze at its last line.
  const size_t limit = std::min(static_cast<size_t>(maxWindowLines), kCapacity);
  while (count_ >= limit) removeAt(leastRecentlySeen());

  const uint16_t slot = freeSlots_.back();
  freeSlots_.pop_back();
  setOrder(count_++, slot);
  FrameListEntry& e = slots_[slot];
  e.sortKey = 0;
  e.prevTime = 0;
  e.lastTime = timestamp;
  e.frameCount = 1;
  e.setText(line);
  age_[slot] = Age{timestamp, added_++};
  touch(slot);
  markDirty(count_ - 1);
}

void FrameList::addSorted(int64_t sortKey, uint32_t timestamp, std::string_view line) {
  // Keys are kept in ascending order, so the first entry whose key is not below the new one is
  // found by bisection.
  size_t lo = 0, hi = count_;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (age_[slotAt(mid)].place < sortKey) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == count_ || at(lo).sortKey != sortKey) {
    // Only a new key needs room; a frame of a known key never pushes another one out.
    size_t slot;
    if (count_ > kSortedEvictAbove) {
      // The evicted entry's slot takes the new key, and only the rows between the two places
      // move: on a bus with more identifiers than rows the two are often next to each other.
      const size_t victim = leastRecentlySeen();
      slot = slotAt(victim);
      at(victim).dirty = false;
      if (victim < lo) {
        --lo;
        moveUp(victim + 1, lo + 1);
        markDirtyRange(victim, lo + 1);
      } else {
        moveDown(lo, victim);
        markDirtyRange(lo, victim + 1);
      }
    } else {
      slot = freeSlots_.back();
      freeSlots_.pop_back();
      moveDown(lo, count_);
      ++count_;
      // Rows marked one by one below moved down with their entries.
      if (dirtyLo_ < dirtyHi_ && dirtyHi_ > lo) ++dirtyHi_;
      markDirtyFrom(lo);
    }
    setOrder(lo, slot);
    FrameListEntry& fresh = slots_[slot];
    fresh.sortKey = sortKey;
    fresh.prevTime = fresh.lastTime = 0;
    fresh.frameCount = 0;
    age_[slot].place = sortKey;
  }
  const size_t slot = slotAt(lo);
  FrameListEntry& e = slots_[slot];
  e.prevTime = e.lastTime;
  e.lastTime = timestamp;
  ++e.frameCount;
  age_[slot].lastTime = timestamp;
  touch(slot);

  constexpr size_t limit = FrameListEntry::kMaxText;
  size_t len = std::min(line.size(), limit);
  std::memcpy(e.text, line.data(), len);
  len = AppendText(e.text, len, limit, " N=");
  len = AppendNumber(e.text, len, limit, e.frameCount);
  len = AppendText(e.text, len, limit, " P=");
  // The period is taken on the 32-bit millisecond clock, so a clock wrap gives the true period.
  len = AppendNumber(e.text, len, limit, static_cast<int32_t>(e.lastTime - e.prevTime));
  e.text[len] = '\0';
  e.length = static_cast<uint16_t>(len);
  markDirty(lo);
}

bool FrameList::older(uint16_t a, uint16_t b) const {
  if (b == kNoSlot) return true;
  if (a == kNoSlot) return false;
  const Age& x = age_[a];
  const Age& y = age_[b];
  return x.lastTime < y.lastTime || (x.lastTime == y.lastTime && x.place < y.place);
}

void FrameList::touch(size_t slot) {
  size_t node = kCapacity + slot;
  // A slot on the free list holds no entry and must never win.
  const bool inUse = age_[slot].place != kFreePlace;
  oldest_[node] = inUse ? static_cast<uint16_t>(slot) : kNoSlot;
  for (node /= 2; node >= 1; node /= 2) {
    const uint16_t left = oldest_[2 * node], right = oldest_[2 * node + 1];
    const uint16_t winner = older(left, right) ? left : right;
    // Another entry still wins here, unchanged: nothing above can change either. A new line in a
    // history list mostly stops at its first comparison.
    if (winner == oldest_[node] && winner != slot) break;
    oldest_[node] = winner;
  }
}

size_t FrameList::leastRecentlySeen() const {
  const uint16_t slot = oldest_[1];
  // Lines arriving in time order leave the oldest at the top: no bisection needed.
  if (slot == slotAt(0)) return 0;
  return rowOfSlot(slot);
}

size_t FrameList::rowOfSlot(size_t slot) const {
  // Places rise with the rows in both kinds of list.
  const int64_t place = age_[slot].place;
  size_t lo = 0, hi = count_;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (age_[slotAt(mid)].place < place) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void FrameList::moveDown(size_t from, size_t end) {
  for (size_t row = end; row > from; --row) setOrder(row, slotAt(row - 1));
}

void FrameList::moveUp(size_t from, size_t end) {
  for (size_t row = from; row < end; ++row) setOrder(row - 1, slotAt(row));
}

void FrameList::removeAt(size_t row) {
  if (row >= count_) return;
  const size_t slot = slotAt(row);
  slots_[slot].dirty = false;
  age_[slot].place = kFreePlace;
  touch(slot);
  freeSlots_.push_back(static_cast<uint16_t>(slot));
  if (row == 0) {
    head_ = (head_ + 1) & kMask;
    --count_;
    if (paneRows_ > 0) {
      --paneRows_;
      ++removedFront_;
    }
    dirtyLo_ = dirtyLo_ > 0 ? dirtyLo_ - 1 : 0;
    dirtyHi_ = dirtyHi_ > 0 ? dirtyHi_ - 1 : 0;
    if (dirtyFrom_ != kNoRow && dirtyFrom_ > 0) --dirtyFrom_;
    return;
  }
  // The shorter side of the ring moves; either way the rows above keep their places.
  if (row < count_ / 2) {
    moveDown(0, row);
    head_ = (head_ + 1) & kMask;
  } else {
    moveUp(row + 1, count_);
  }
  --count_;
  if (dirtyLo_ < dirtyHi_) dirtyLo_ = std::min(dirtyLo_, row);
  markDirtyFrom(row);
}

void FrameList::markDirty(size_t row) {
  at(row).dirty = true;
  if (dirtyLo_ >= dirtyHi_) {
    dirtyLo_ = row;
    dirtyHi_ = row + 1;
  } else {
    dirtyLo_ = std::min(dirtyLo_, row);
    dirtyHi_ = std::max(dirtyHi_, row + 1);
  }
}

void FrameList::markDirtyRange(size_t from, size_t to) {
  for (size_t row = from; row < to; ++row) markDirty(row);
}

void FrameList::markDirtyFrom(size_t row) {
  if (row < count_) dirtyFrom_ = std::min(dirtyFrom_, row);
}

void FrameList::takeRefresh(FrameListRefresh& out) {
  out.rows.clear();
  out.count = count_;
  const size_t hi = std::min(dirtyHi_, count_);
  if (rebuild_) {
    out.rebuild = true;
    out.removeFront = out.removeBack = 0;
    out.appendFrom = 0;
  } else {
    out.rebuild = false;
    out.removeFront = removedFront_;
    out.removeBack = paneRows_ > count_ ? paneRows_ - count_ : 0;
    const size_t keep = std::min(paneRows_, count_);
    const size_t moved = std::min(dirtyFrom_, keep);
    for (size_t row = dirtyLo_; row < std::min(hi, moved); ++row)
      if (at(row).dirty) out.rows.push_back(row);
    for (size_t row = moved; row < keep; ++row) out.rows.push_back(row);
    out.appendFrom = keep;
  }
  for (size_t row = dirtyLo_; row < hi; ++row) at(row).dirty = false;
  dirtyLo_ = dirtyHi_ = 0;
  dirtyFrom_ = kNoRow;
  paneRows_ = count_;
  removedFront_ = 0;
  rebuild_ = false;
  changed_ = false;
}

}  // namespace busprobe
