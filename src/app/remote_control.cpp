/*
 * Queues incoming remote-control messages in a fixed array of slots and answers each at once with
 * a status value. processQueue later handles the queued messages in arrival order, using the order
 * stamp each slot takes from nextOrder_. Handling may transmit a frame, run or evaluate a command
 * line, or register a listener, and replies go back through the port under the request's reply
 * code. Listeners are a fixed array of id ranges per sender. forward sends each received frame to
 * every matching listener and counts what the port would not take, which reportDrops and forget
 * turn into messages.
 */
#include "app/remote_control.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/translated_format.h"

namespace busprobe {

uint32_t RemoteControl::store(uint64_t sender, const uint8_t* message, size_t size) {
  // Without a whole code there is nothing to act on.
  if (size < kRemoteCodeBytes) return kRemoteRefused;
  // The payload must fit a slot's buffer of kRemoteMaxPayload bytes.
  if (size - kRemoteCodeBytes > kRemoteMaxPayload) return kRemoteTooLong;
  RemoteCode code;
  std::memcpy(code.b, message, kRemoteCodeBytes);
  // A code whose first byte is zero is a status query. It is answered from the counters here and
  // never queued.
  if (code.b[0] == 0) return statusQuery(code);
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.inUse) continue;
    slot.inUse = true;
    slot.sender = sender;
    slot.order = nextOrder_++;
    slot.code = code;
    slot.length = static_cast<uint16_t>(size - kRemoteCodeBytes);
    std::memcpy(slot.payload, message + kRemoteCodeBytes, slot.length);
    ++storedSoFar_;
    currentSlot_ = static_cast<int>(i);
    return kRemoteQueued;
  }
  // Every slot holds a message not yet handled, so this one is refused and not stored.
  return kRemoteRefused;
}

uint32_t RemoteControl::statusQuery(const RemoteCode& code) const {
  if (code.b[2] == 'v') return kRemoteVersion;
  if (code.b[2] != 'l') return kRemoteRefused;
  if (code.b[3] == 'c') return kRemoteStatusBase + storedSoFar_;
  // currentSlot_ is the index of the slot the last stored message went to; for example, it is 3
  // after a message lands in the fourth slot.
  if (code.b[3] == 'i') return kRemoteStatusBase + static_cast<uint32_t>(currentSlot_);
  return kRemoteRefused;
}

int RemoteControl::queued() const {
  int n = 0;
  for (const Slot& slot : slots_) n += slot.inUse;
  return n;
}

void RemoteControl::processQueue() {
  // A command line that waits for the bus may lead back here; the outer call goes on.
  if (processing_) return;
  processing_ = true;
  // Messages stored while these are handled wait for the next call: a client that floods cannot
  // keep the tick here.
  const uint64_t upTo = nextOrder_;
  for (;;) {
    Slot* oldest = nullptr;
    for (Slot& slot : slots_)
      if (slot.inUse && slot.order < upTo && (oldest == nullptr || slot.order < oldest->order))
        oldest = &slot;
    if (oldest == nullptr) break;
    handle(*oldest);
    // The slot is freed only after handling, so a store made during handle cannot reuse it while
    // its payload is still being read.
    oldest->inUse = false;
  }
  processing_ = false;
}

namespace {

std::string_view TextOf(const uint8_t* payload, size_t length) {
  // Clients written in C send the terminating zero with the text.
  const void* zero = std::memchr(payload, 0, length);
  // Anything after the first zero is ignored.
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - payload);
  return std::string_view(reinterpret_cast<const char*>(payload), length);
}

}  // namespace

void RemoteControl::handle(Slot& slot) {
  // Codes of other programs' conventions are taken, and then left alone.
  if (slot.code.b[0] != 'C') return;
  if (slot.code.is('C', 'A', 'R')) {
    registerListener(slot);
  } else if (slot.code.is('C', 'A', 'T')) {
    if (slot.length < kRemoteFrameBytes) {
      replyValue(slot, kRemoteFailed);
      return;
    }
    CanFrame frame = CanFrameFromBytes(slot.payload);
    // From another program: a length beyond 64 or a standard id with high bits must not reach the
    // send path as they came.
    CanNormaliseFrame(frame);
    replyValue(slot, port_.transmit(frame) ? 1 : 0);
  } else if (slot.code.is('C', 'L', 'E')) {
    port_.executeLine(TextOf(slot.payload, slot.length));
  } else if (slot.code.is('C', 'L', 'F')) {
    std::string text;
    const bool printed = port_.evaluatePrint(TextOf(slot.payload, slot.length), text);
    // The text, its zero and, for an error, the failure byte must fit one payload.
    const size_t room = kRemoteMaxPayload - (printed ? 1 : 2);
    if (text.size() > room) text.resize(room);
    text.push_back('\0');
    if (!printed) text.push_back(static_cast<char>(kRemotePrintFailed));
    reply(slot, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  } else {
    replyValue(slot, kRemoteFailed);
  }
}

void RemoteControl::registerListener(const Slot& slot) {
  if (slot.length != 8) {
    replyValue(slot, kRemoteFailed);
    return;
  }
  // A connection that closed while its request waited would hold an entry nobody reads.
  if (!port_.connected(slot.sender)) return;
  const uint32_t low = RemoteGet32(slot.payload);
  const uint32_t high = RemoteGet32(slot.payload + 4);
  Listener* own = nullptr;
  Listener* free = nullptr;
  for (Listener& l : listeners_) {
    if (l.inUse && l.sender == slot.sender) own = &l;
    if (!l.inUse && free == nullptr) free = &l;
  }
  uint8_t stored[8] = {};
  // A zero low bound or an inverted range removes the sender's listener, and the reply is eight
  // zero bytes.
  if (low == 0 || high < low) {
    if (own != nullptr) forget(slot.sender);
    reply(slot, stored, sizeof stored);
    return;
  }
  Listener* entry = own != nullptr ? own : free;
  if (entry == nullptr) {
    replyValue(slot, kRemoteFailed);
    return;
  }
  // A newly taken entry starts with zero counters. A sender that is already registered keeps its
  // counters and only moves its range.
  if (entry != own) *entry = Listener{true, slot.sender};
  entry->low = low;
  entry->high = high;
  RemotePut32(stored, low);
  RemotePut32(stored + 4, high);
  reply(slot, stored, sizeof stored);
}

void RemoteControl::reply(const Slot& slot, const uint8_t* payload, size_t size) {
  uint8_t message[kRemoteMaxMessage];
  const RemoteCode code = slot.code.reply();
  std::memcpy(message, code.b, kRemoteCodeBytes);
  std::memcpy(message + kRemoteCodeBytes, payload, size);
  port_.sendTo(slot.sender, message, kRemoteCodeBytes + size, false);
}

void RemoteControl::replyValue(const Slot& slot, int32_t value) {
  uint8_t payload[4];
  RemotePut32(payload, static_cast<uint32_t>(value));
  reply(slot, payload, sizeof payload);
}

void RemoteControl::forward(const CanFrame& frame) {
  const uint32_t id = frame.matchingId();
  uint8_t message[kRemoteCodeBytes + kRemoteFrameBytes];
  bool built = false;
  for (Listener& l : listeners_) {
    if (!l.inUse || id < l.low || id > l.high) continue;
    // The message is built when the first listener matches, so a frame nobody listens for costs
    // only the range checks.
    if (!built) {
      std::memcpy(message, kRemoteForwardedFrame.b, kRemoteCodeBytes);
      CanFrameToBytes(frame, message + kRemoteCodeBytes);
      built = true;
    }
    if (port_.sendTo(l.sender, message, sizeof message, true))
      ++l.forwarded;
    else
      ++l.dropped;
  }
}

uint64_t RemoteControl::forget(uint64_t sender) {
  uint64_t lost = 0;
  for (Listener& l : listeners_) {
    if (!l.inUse || l.sender != sender) continue;
    lost += l.dropped;
    // Only the part not yet reported carries over to reportDrops. The returned value counts every
    // frame this listener lost since it registered.
    droppedByGone_ += l.dropped - l.droppedReported;
    l = Listener{};
  }
  return lost;
}

int RemoteControl::listenerCount() const {
  int n = 0;
  for (const Listener& l : listeners_) n += l.inUse;
  return n;
}

void RemoteControl::reportDrops(const std::function<void(const std::string&)>& print,
                                const Translator* translator) {
  for (Listener& l : listeners_) {
    if (!l.inUse || l.dropped == l.droppedReported) continue;
    print(FormatTranslated(
        translator,
        "Remote control: %llu frames for the listener of 0x%X..0x%X dropped (it does not read "
        "them fast enough)",
        static_cast<unsigned long long>(l.dropped - l.droppedReported), l.low, l.high));
    // Example: with dropped at 12 and droppedReported at 5, the line says 7, and later calls say
    // nothing until more frames are dropped.
    l.droppedReported = l.dropped;
  }
  if (droppedByGone_ > 0) {
    print(FormatTranslated(translator, "Remote control: %llu frames dropped for a listener that has gone",
                           static_cast<unsigned long long>(droppedByGone_)));
    droppedByGone_ = 0;
  }
}

}  // namespace busprobe
