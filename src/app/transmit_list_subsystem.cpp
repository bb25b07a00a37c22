/*
 * Connects the transmit list to the run loop, the settings and the common send path. The
 * constructor provides this object as a service and installs a run-loop job. The job takes its due
 * time from the list only while sending is possible, and its action lets the list send each due
 * entry through send(). Sending is possible only when a ReceivePath service exists and can wait.
 */
#include "app/transmit_list_subsystem.h"

#include <memory>

namespace busprobe {

TransmitListSubsystem::TransmitListSubsystem(SubsystemContext& c)
    : clock_(c.clock), transmit_(c.transmit), services_(c.services) {
  c.services.provide(*this);
  // While canSend() is false the job reports kNever, so no periodic entry is run before the bus is
  // open.
  c.runLoop.install(RunJob::kTransmitList,
                    {[this] { return canSend() ? list_.nextDueMs() : RunLoop::kNever; },
                     [this](double now) { list_.runDue(now, [this](CanFrame& f) { return send(f); }); }});
}

bool TransmitListSubsystem::canSend() const {
  const ReceivePath* receive = services_.find<ReceivePath>();
  // A ReceivePath that has not been provided counts as closed, so nothing is sent until that
  // service exists.
  return receive != nullptr && receive->canWait();
}

bool TransmitListSubsystem::send(CanFrame& frame) {
  return transmit_(frame, 0);
}

void TransmitListSubsystem::settings(SettingsIo& io) {
  if (io.reading())
    list_.read(io.in());
  else
    list_.write(io.out());
}

bool TransmitListSubsystem::sendOnce(size_t i) {
  if (!canSend()) return false;
  return list_.sendOnce(i, [this](CanFrame& f) { return send(f); });
}

void TransmitListSubsystem::setPeriodic(size_t i, bool on) {
  list_.setPeriodic(i, on, clock_.nowMs());
}

void TransmitListSubsystem::update(size_t i, const TransmitEntry& entry) {
  list_.update(i, entry, clock_.nowMs());
}

SubsystemRow TransmitListSubsystemRow() {
  return {"transmit list", [](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
            return std::make_unique<TransmitListSubsystem>(c);
          }};
}

}  // namespace busprobe
