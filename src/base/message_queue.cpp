/*
 * Implements the deferred queue as a ring of kSlots captures guarded by one mutex. Writers store a
 * capture at head_, and drain words each one with the current translator, starting from tail_.
 */
#include "base/message_queue.h"

#include <cstdio>

namespace busprobe {

void DeferredMessageQueue::QueueCanMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  QueueCanMessageV(format, args);
  va_end(args);
}

void DeferredMessageQueue::QueueCanMessageV(const char* format, va_list args) {
  // The capture is formatted before the lock is taken, so the mutex is never held while
  // formatting.
  CapturedPrintf line(format, args);
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == kSlots) {
    ++dropped_;
    return;
  }
  slots_[head_] = std::move(line);
  head_ = (head_ + 1) % kSlots;
  ++count_;
}

std::vector<std::string> DeferredMessageQueue::drain(uint32_t* dropped) {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> lock(mutex_);
  out.reserve(count_);
  while (count_ > 0) {
    std::string line = "CAN: " + slots_[tail_].text(translator_);
    // A slot holds what fits the window's buffer for one message.
    if (line.size() > kSlotChars - 1) line.resize(kSlotChars - 1);
    out.push_back(std::move(line));
    // Resetting the slot frees the captured strings at once instead of when the slot is next
    // written.
    slots_[tail_] = CapturedPrintf();
    tail_ = (tail_ + 1) % kSlots;
    --count_;
  }
  if (dropped) *dropped = dropped_;
  dropped_ = 0;
  return out;
}

}  // namespace busprobe
