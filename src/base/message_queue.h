// The deferred message queue: the only way code outside the user-interface thread (CAN-via-UDP
// receive threads, the UCAN layer from a relay) reaches the messages window. Writers format a line
// prefixed "CAN: " into one of 8 slots; the tick drains them oldest first. A full queue drops the
// line and counts it, so the tick can say that lines were lost. The writers' formats are worded in
// the language of the moment the tick drains them (formats pass the translator before their
// arguments are filled in): the translator is only asked on the draining thread.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/translated_format.h"

namespace busprobe {

class DeferredMessageQueue {
 public:
  static constexpr int kSlots = 8;
  static constexpr int kSlotChars = 2048;

  // printf-style; adds "CAN: ". Callable from any thread.
  void QueueCanMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void QueueCanMessageV(const char* format, va_list args);

  // The formats' translation when the lines are drained (null: English). Not owned.
  void setTranslator(const Translator* translator) { translator_ = translator; }

  // Takes every queued line, oldest first. `dropped` receives the number of lines lost since the
  // last drain.
  std::vector<std::string> drain(uint32_t* dropped = nullptr);

 private:
  std::mutex mutex_;
  const Translator* translator_ = nullptr;
  std::array<CapturedPrintf, kSlots> slots_;
  unsigned head_ = 0;  // next slot to write
  unsigned tail_ = 0;  // next slot to read
  unsigned count_ = 0;
  uint32_t dropped_ = 0;
};

}  // namespace busprobe
