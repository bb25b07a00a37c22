// Remote-control messages come from any program of the user: any sequence of messages from a few
// senders, with ticks, frames and closed connections in between, must be answered and handled
// without crashing, without a slot or a listener leaking, and with every reply within its limits.
// The input is a list of records: 1 byte sender and action, 2 bytes length, then the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/remote_control.h"
#include "base/clock.h"
#include "interp/print_format.h"
#include "interp/script_program.h"
#include "interp/text_script_host.h"

using namespace busprobe;

namespace {

struct Port : RemoteControlPort {
  explicit Port(ScriptProgram& p) : program(p) {}
  bool transmit(CanFrame& frame) override {
    if (frame.length > 64) std::abort();
    return (frame.id & 1) != 0;
  }
  void executeLine(std::string_view line) override { program.executeTextOnce(line); }
  bool evaluatePrint(std::string_view arguments, std::string& text) override {
    const std::string line(arguments);
    ScriptCursor cursor{std::string_view(line)};
    PrintOutput out;
    if (FormatPrintArguments(program.evaluator(), cursor, out) != 0) {
      text = "error in print-cmd";
      return false;
    }
    text = out.view();
    return true;
  }
  bool sendTo(uint64_t sender, const uint8_t*, size_t size, bool isFrame) override {
    if (size < 4 || size > kRemoteMaxMessage) std::abort();
    return !isFrame || (sender & 2) == 0;
  }
  bool connected(uint64_t sender) const override { return sender != closed; }
  ScriptProgram& program;
  uint64_t closed = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ManualClock clock(1000.0);
  InterpState state;
  TextScriptHost host(clock);
  host.keepLimit = 64;
  ScriptProgram program(state, host);
  Port port(program);
  RemoteControl mailbox(port);
  size_t pos = 0;
  while (pos + 3 <= size) {
    const uint8_t head = data[pos];
    size_t length = static_cast<size_t>(data[pos + 1]) | static_cast<size_t>(data[pos + 2]) << 8;
    pos += 3;
    const uint64_t sender = head & 7;
    switch (head >> 5) {
      case 0:
        mailbox.processQueue();
        break;
      case 1: {
        CanFrame f;
        f.id = static_cast<uint32_t>(length) * 0x10001u;
        mailbox.forward(f);
        break;
      }
      case 2:
        port.closed = sender;
        mailbox.forget(sender);
        break;
      default: {
        if (length > size - pos) length = size - pos;
        const uint32_t answer = mailbox.store(sender, data + pos, length);
        if (answer != kRemoteRefused && answer != kRemoteQueued && answer != kRemoteTooLong &&
            (answer & 0xFF000000u) != kRemoteStatusBase)
          std::abort();
        pos += length;
        break;
      }
    }
    if (mailbox.queued() > kRemoteQueueSlots || mailbox.listenerCount() > kRemoteListeners) std::abort();
  }
  mailbox.processQueue();
  if (mailbox.queued() != 0) std::abort();
  mailbox.reportDrops([](const std::string&) {});
  return 0;
}
