/*
 * Connects the remote-control socket and its mailbox to the program's hooks. Socket messages go to
 * the mailbox's store, whose return value is the immediate answer, and closed connections are
 * forgotten by it. Received frames are forwarded to listeners only while the cached listening_
 * flag says any are registered. The tick step serves the socket, runs the queued requests and
 * reports drops, while a run-loop job serves every millisecond between ticks while clients are
 * busy. The mailbox acts through the private RemoteControlPort methods: transmitting, executing a
 * script line, evaluating a print format and sending to a connection.
 */
#include "app/remote_control_subsystem.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/remote_control.h"
#include "app/remote_control_socket.h"
#include "interp/print_format.h"
#include "interp/script_program.h"

namespace busprobe {

namespace {

// After a message, clients are served every millisecond for this long, so a client that sends
// request after request is not held to the 50 ms tick; an idle one costs no wake-ups.
constexpr double kBusyForMs = 250.0;
constexpr double kBusyPeriodMs = 1.0;
// Dropped frames are told at most this often.
constexpr double kDropReportMs = 1000.0;

class RemoteControlSubsystem final : public Subsystem, private RemoteControlPort {
 public:
  explicit RemoteControlSubsystem(SubsystemContext& c)
      : clock_(c.clock),
        messages_(c.messages),
        transmit_(c.transmit),
        services_(c.services),
        receive_(c.services.get<ReceivePath>()),
        socketPath_(c.remoteSocketPath),
        mailbox_(*this) {
    c.services.provide(mailbox_);
    c.consumers.install(FrameConsumerSlot::kRemoteListeners, [this](const CanFrame& frame) {
      if (listening_) mailbox_.forward(frame);
    });
    c.tickSteps.install(TickSlot::kRemoteControl, [this](const TickContext&) { serve(true); });
    c.runLoop.install(RunJob::kRemoteControl, {[this] {
                                                 // Resetting to -kNever makes the next busy period
                                                 // start from now: AdvanceSchedule turns it into now
                                                 // + 1 ms instead of a stale time far in the past.
                                                 if (!busy()) {
                                                   nextServeMs_ = -RunLoop::kNever;
                                                   return RunLoop::kNever;
                                                 }
                                                 return nextServeMs_;
                                               },
                                               [this](double now) {
                                                 AdvanceSchedule(nextServeMs_, now, kBusyPeriodMs);
                                                 // Skipped while receive_ reports being inside a
                                                 // tick; the tick step's own serve(true) handles the
                                                 // clients then.
                                                 if (!receive_.insideTick()) serve(false);
                                               }});
    events_.message = [this](uint64_t sender, const uint8_t* message, size_t size) {
      return mailbox_.store(sender, message, size);
    };
    events_.closed = [this](uint64_t sender) {
      mailbox_.forget(sender);
      // A closed listener may have been the last one, so the flag is recomputed here as well as
      // after the queue runs.
      listening_ = mailbox_.listenerCount() > 0;
    };
  }

  // The socket opens with the first start-up step that knows the instance: a client that comes
  // before the copy runs has its messages kept until then.
  void startUp() override {
    // Without a path function the path stays empty and the first message below is printed.
    const std::string path = socketPath_ ? socketPath_() : std::string();
    std::string error;
    if (path.empty()) {
      messages_.PrintMessage("Remote control is not available: this copy holds no instance lock.");
    } else if (!socket_.listen(path, error, messages_.translator())) {
      messages_.PrintMessage("Remote control is not available: %s", error.c_str());
    }
  }

  void shutDown() override {
    report();
    socket_.close();
    listening_ = false;
  }

 private:
  // Example: a message at 1000 ms keeps clients busy until 1250 ms, longer if a backlog is still
  // waiting; never once shut-down has begun or with no connection.
  bool busy() const {
    if (!socket_.listening() || socket_.connectionCount() == 0 || receive_.shutDownBegun()) return false;
    return socket_.backlogged() || clock_.nowMs() - lastActivityMs_ < kBusyForMs;
  }

  void serve(bool fromTick) {
    if (!socket_.listening()) return;
    // Activity is stamped only when the poll saw a message or a connection open or close, so
    // waiting backlogs alone do not extend the busy window.
    if (socket_.poll(events_)) lastActivityMs_ = clock_.nowMs();
    // Requests wait until the copy runs (the tick only serves then; between ticks, not before).
    if (receive_.canWait()) {
      mailbox_.processQueue();
      listening_ = mailbox_.listenerCount() > 0;
    }
    // Drops are reported only from the tick, at most once per 1000 ms; shutDown reports once more
    // regardless.
    if (fromTick && clock_.nowMs() - lastReportMs_ >= kDropReportMs) report();
  }

  void report() {
    lastReportMs_ = clock_.nowMs();
    mailbox_.reportDrops([this](const std::string& line) { messages_.printText(line); },
                         messages_.translator());
  }

  // --- RemoteControlPort
  bool transmit(CanFrame& frame) override { return transmit_(frame, 0); }

  void executeLine(std::string_view line) override {
    if (ScriptProgram* program = services_.find<ScriptProgram>()) program->executeTextOnce(line);
  }

  // Without a script program the result is success with empty text; on failure the text is the
  // translated error message and the result is false.
  bool evaluatePrint(std::string_view arguments, std::string& text) override {
    ScriptProgram* program = services_.find<ScriptProgram>();
    text.clear();
    if (program == nullptr) return true;
    const std::string line(arguments);
    ScriptCursor cursor{std::string_view(line)};
    PrintOutput out;
    const int rc = FormatPrintArguments(program->evaluator(), cursor, out);
    if (rc == 0) {
      text = out.view();
      return true;
    }
    char name[48];
    const std::string error(program->errorText(rc, name));
    char message[160];
    // snprintf cuts the message at 159 characters plus its zero.
    std::snprintf(message, sizeof message, program->translateFormat("%s in print-cmd"), error.c_str());
    text = message;
    return false;
  }

  bool sendTo(uint64_t sender, const uint8_t* message, size_t size, bool isFrame) override {
    return socket_.send(sender, message, size, isFrame);
  }
  bool connected(uint64_t sender) const override { return socket_.connected(sender); }

  Clock& clock_;
  MessageLog& messages_;
  TransmitPath transmit_;
  SubsystemServices& services_;
  ReceivePath& receive_;
  std::function<std::string()> socketPath_;
  RemoteControlSocket socket_;
  RemoteControl mailbox_;
  RemoteControlSocket::Events events_;
  bool listening_ = false;
  // Starting at -kNever makes nowMs minus it infinite, so no busy window exists before the first
  // activity.
  double lastActivityMs_ = -RunLoop::kNever;
  // The first drop report comes once the clock reaches 1000 ms.
  double lastReportMs_ = 0;
  double nextServeMs_ = -RunLoop::kNever;
};

}  // namespace

SubsystemRow RemoteControlSubsystemRow() {
  return {"remote control", [](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
            return std::make_unique<RemoteControlSubsystem>(c);
          }};
}

}  // namespace busprobe
