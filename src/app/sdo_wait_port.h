// The application's side of a blocking SDO client transfer: the client channel of its engine, and
// the wait that keeps the program's receive path running until the transfer ends.
#pragma once

#include "app/canopen_session.h"
#include "app/subsystem.h"
#include "canopen/sdo_blocking_transfer.h"

namespace busprobe {

class SdoWaitPort final : public SdoClientPort {
 public:
  SdoWaitPort(CanopenSession& canopen, ReceivePath& receive, Clock& clock)
      : canopen_(canopen), receive_(receive), clock_(clock) {}

  SdoChannel& client() override { return canopen_.sdo().client(); }
  bool InitTransfer() override { return canopen_.sdo().InitTransfer(); }
  // Pumps received frames (up to 500 a round) through the whole road of a frame, lets the windows
  // run unless this wait is nested in another, and gives the engine its timeout step, until the
  // client is no longer busy. The window restarts whenever the readout file grew by another 256
  // bytes. 0 when the client ended, -16 when the window ran out, -17 while starting or closing.
  int SdoWaitForCompletion(int timeoutMs) override;
  bool& sdoAccessBusy() override { return canopen_.sdo().sdoAccessBusy; }

 private:
  CanopenSession& canopen_;
  ReceivePath& receive_;
  Clock& clock_;
};

}  // namespace busprobe
