// The terminal's character rings: received characters wait in one until the terminal's tick
// shows them, typed ones in the other until the tick sends them. A character that does not fit
// is dropped and counted (the window shows the count).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace busprobe {

template <size_t Size>
class TerminalRing {
  static_assert((Size & (Size - 1)) == 0, "the indices wrap by mask");

 public:
  static constexpr size_t kCapacity = Size - 1;  // one slot tells full from empty

  // How many of the n characters fit; the rest are dropped.
  size_t push(const uint8_t* text, size_t n) {
    size_t taken = 0;
    while (taken < n && size() < kCapacity) {
      buffer_[head_] = text[taken++];
      head_ = (head_ + 1) & (Size - 1);
    }
    dropped_ += n - taken;
    return taken;
  }
  bool push(uint8_t ch) { return push(&ch, 1) == 1; }

  // Up to `max` characters, oldest first.
  size_t pop(uint8_t* out, size_t max) {
    size_t n = 0;
    while (n < max && tail_ != head_) {
      out[n++] = buffer_[tail_];
      tail_ = (tail_ + 1) & (Size - 1);
    }
    return n;
  }

  size_t size() const { return (head_ - tail_) & (Size - 1); }
  size_t room() const { return kCapacity - size(); }
  bool empty() const { return head_ == tail_; }
  void clear() { head_ = tail_ = 0; }
  uint64_t dropped() const { return dropped_; }

 private:
  std::array<uint8_t, Size> buffer_{};
  size_t head_ = 0, tail_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace busprobe
