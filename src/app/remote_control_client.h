// The client's end of the remote-control socket (remote_control_protocol.h), as busprobe-remote,
// the tests and the benchmarks use it: connect to a copy's socket, send requests, wait for their
// answers and replies, and take the forwarded frames that come in between.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/remote_control_protocol.h"
#include "base/clock.h"
#include "can/can_frame.h"

namespace busprobe {

class RemoteControlClient {
 public:
  enum class Outcome { kOk, kTimeout, kClosed, kInterrupted, kFailed };

  explicit RemoteControlClient(Clock& clock) : clock_(clock) {}
  ~RemoteControlClient();
  RemoteControlClient(const RemoteControlClient&) = delete;
  RemoteControlClient& operator=(const RemoteControlClient&) = delete;

  // Connects to the socket at `path`; false with the reason (nothing there, a socket left by a
  // copy that has ended, no permission).
  bool connect(const std::string& path, std::string& error);
  void disconnect();
  bool connected() const { return fd_ >= 0; }

  // Sends one message: the code and up to any number of payload bytes (the copy refuses more than
  // 1024). False when the connection failed.
  bool send(const RemoteCode& code, const void* payload, size_t size);
  // A message of raw bytes, code included (tests: messages too short for a code).
  bool sendRaw(const void* bytes, size_t size);
  // Sends and waits up to timeoutMs for the value the copy answers with.
  Outcome request(const RemoteCode& code, const void* payload, size_t size, uint32_t& answer,
                  double timeoutMs);
  // Waits for the next answer (after sendRaw, or for requests sent back to back).
  Outcome waitAnswer(uint32_t& answer, double timeoutMs);
  // Waits for the reply to a request of `code` (its code with bytes 2 and 3 in lower case).
  Outcome waitReply(const RemoteCode& code, std::vector<uint8_t>& payload, double timeoutMs);
  // Takes messages for timeoutMs, or until `stop` says so after a frame.
  Outcome takeFrames(double timeoutMs);

  // Forwarded frames ("CArx") as they come, while any of the calls above waits.
  std::function<void(const CanFrame&)> onFrame;
  // Signals a wait may be interrupted by (the others stay blocked): the mask ppoll waits with, and
  // what tells that one came.
  const sigset_t* waitMask = nullptr;
  std::function<bool()> interrupted;
  // takeFrames ends when this says so (a count of frames reached).
  std::function<bool()> stop;

 private:
  struct Reply {
    RemoteCode code;
    std::vector<uint8_t> payload;
  };
  // Reads what is there, waiting until deadlineMs for the first message.
  Outcome pump(double deadlineMs);

  Clock& clock_;
  int fd_ = -1;
  std::deque<uint32_t> answers_;
  std::deque<Reply> replies_;
};

// The text of an answer for messages: "queued", "refused (the queue is full)" ...
std::string RemoteAnswerText(uint32_t answer);

}  // namespace busprobe
