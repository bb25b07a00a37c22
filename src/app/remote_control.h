// The remote-control mailbox: what a copy does with the messages other programs send it, apart
// from the socket that carries them (remote_control_socket.h). A message is stored at once and
// answered with its return value; the tick then handles the queued ones in the order they came:
// listeners ("CAR"), transmit ("CAT"), a command line ("CLE") and a print format ("CLF"). The
// receive path hands it every frame, which goes to each listener whose range holds the frame's id
// word. Senders are connection numbers the socket never gives twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/remote_control_protocol.h"
#include "can/can_frame.h"

namespace busprobe {

class Translator;

// What the mailbox needs of the application and of the socket.
class RemoteControlPort {
 public:
  virtual ~RemoteControlPort() = default;
  // The common send path: true when sent.
  virtual bool transmit(CanFrame& frame) = 0;
  // A command-language line, run once by the interpreter; failures go to the messages window.
  virtual void executeLine(std::string_view line) = 0;
  // The text the print command would write for these arguments; false with the error message in
  // `text` when they cannot be printed.
  virtual bool evaluatePrint(std::string_view arguments, std::string& text) = 0;
  // A message to a sender; false when it was not taken (the sender is gone, or a frame found its
  // connection full).
  virtual bool sendTo(uint64_t sender, const uint8_t* message, size_t size, bool isFrame) = 0;
  // The sender's connection is still open.
  virtual bool connected(uint64_t sender) const = 0;
};

class RemoteControl {
 public:
  struct Listener {
    bool inUse = false;
    uint64_t sender = 0;
    uint32_t low = 0;
    uint32_t high = 0;
    uint64_t forwarded = 0;
    uint64_t dropped = 0;          // since it registered
    uint64_t droppedReported = 0;  // told in the messages window
  };

  explicit RemoteControl(RemoteControlPort& port) : port_(port) {}

  // A message as it came (code and payload); returns the value to answer with at once.
  uint32_t store(uint64_t sender, const uint8_t* message, size_t size);
  // Handles the queued messages, oldest first; those stored meanwhile wait for the next call.
  void processQueue();
  // A received frame, for the listeners.
  void forward(const CanFrame& frame);
  // The sender's connection closed: its listener entry goes. Returns the frames it lost.
  uint64_t forget(uint64_t sender);
  // Lines for the messages window about frames dropped since the last call, one per listener.
  void reportDrops(const std::function<void(const std::string&)>& print,
                   const Translator* translator = nullptr);

  int queued() const;
  uint32_t storedSoFar() const { return storedSoFar_; }
  int currentSlot() const { return currentSlot_; }
  const std::array<Listener, kRemoteListeners>& listeners() const { return listeners_; }
  int listenerCount() const;

 private:
  struct Slot {
    bool inUse = false;
    uint64_t sender = 0;
    uint64_t order = 0;
    RemoteCode code;
    uint16_t length = 0;
    uint8_t payload[kRemoteMaxPayload];
  };
  uint32_t statusQuery(const RemoteCode& code) const;
  void handle(Slot& slot);
  void registerListener(const Slot& slot);
  void reply(const Slot& slot, const uint8_t* payload, size_t size);
  void replyValue(const Slot& slot, int32_t value);

  RemoteControlPort& port_;
  std::array<Slot, kRemoteQueueSlots> slots_{};
  std::array<Listener, kRemoteListeners> listeners_{};
  uint64_t nextOrder_ = 1;
  uint32_t storedSoFar_ = 0;
  int currentSlot_ = 0;
  bool processing_ = false;
  // Frames lost by listeners that have gone, not yet told.
  uint64_t droppedByGone_ = 0;
};

}  // namespace busprobe
