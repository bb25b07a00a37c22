// The transmit list's place in the application: the table is part of the configuration, and its
// periodic frames go out from a job of the run loop (finer than the tick) through the common send
// path once the bus is open, until shutdown. The window edits the table through this object.
#pragma once

#include "app/subsystem.h"
#include "traffic/transmit_list.h"

namespace busprobe {

class ReceivePath;

class TransmitListSubsystem final : public Subsystem {
 public:
  explicit TransmitListSubsystem(SubsystemContext& c);

  void settings(SettingsIo& io) override;
  void shutDown() override { list_.stopAll(); }

  TransmitList& list() { return list_; }
  // Sends entry i once now; false when it is not valid, the bus is not open yet or the send
  // path refused the frame.
  bool sendOnce(size_t i);
  void setPeriodic(size_t i, bool on);
  void update(size_t i, const TransmitEntry& entry);
  // The bus is open and shutdown has not begun.
  bool canSend() const;

 private:
  bool send(CanFrame& frame);

  Clock& clock_;
  TransmitPath transmit_;
  SubsystemServices& services_;
  TransmitList list_;
};

SubsystemRow TransmitListSubsystemRow();

}  // namespace busprobe
