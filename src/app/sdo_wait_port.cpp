#include "app/sdo_wait_port.h"

namespace busprobe {

namespace {
// How long a wait takes frames without resting.
constexpr double kSpinMs = 2.0;
}  // namespace

int SdoWaitPort::SdoWaitForCompletion(int timeoutMs) {
  if (!receive_.canWait()) return -17;
  SdoEngine& sdo = canopen_.sdo();
  const SdoChannel& ch = sdo.client();
  ++depth_;
  receive_.enterWait();
  const bool nested = depth_ > 1;
  double startMs = clock_.nowMs();
  uint64_t readoutBlocks = canopen_.readoutBytes() / 256;
  int result = 0;
  while (ch.busy()) {
    receive_.pumpFromWait();
    if (!nested) receive_.processEvents();
    const double now = clock_.nowMs();
    sdo.SdoTimeoutTick(now);
    if (!ch.busy()) break;
    const uint64_t blocks = canopen_.readoutBytes() / 256;
    if (blocks != readoutBlocks) {
      readoutBlocks = blocks;
      startMs = now;
    }
    if (now - startMs >= timeoutMs || now < startMs) {
      result = -16;
      break;
    }
    // Most answers come within a few milliseconds and are taken at once; a wait that lasts longer
    // (a node that is not there, a slow device) rests 1 ms a round so it does not spin a core
    // for the whole timeout. Never inside the receive pump, which holds the CAN lock a server's
    // relay thread needs.
    if (now - startMs >= kSpinMs && !receive_.insidePump()) clock_.sleepMs(1);
  }
  receive_.leaveWait();
  --depth_;
  return result;
}

}  // namespace busprobe
