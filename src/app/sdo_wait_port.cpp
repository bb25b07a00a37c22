/*
 * Blocks until the SDO client channel is no longer busy, running the shared receive-path wait and
 * giving the engine its timeout step on every pass.
 */
#include "app/sdo_wait_port.h"

namespace busprobe {

int SdoWaitPort::SdoWaitForCompletion(int timeoutMs) {
  if (!receive_.canWait()) return -17;
  SdoEngine& sdo = canopen_.sdo();
  const SdoChannel& ch = sdo.client();
  if (!ch.busy()) return 0;
  // The window starts again whenever the readout file grew by another 256 bytes.
  double startMs = clock_.nowMs();
  uint64_t readoutBlocks = canopen_.readoutBytes() / 256;
  int result = 0;
  WaitOnReceivePath(receive_, clock_, startMs, [&](double now) {
    sdo.SdoTimeoutTick(now);
    if (!ch.busy()) return false;
    const uint64_t blocks = canopen_.readoutBytes() / 256;
    // E.g. 600 readout bytes give block 2; reaching 768 gives block 3, which restarts the window.
    if (blocks != readoutBlocks) {
      readoutBlocks = blocks;
      startMs = now;
    }
    if (now - startMs >= timeoutMs || now < startMs) {
      result = -16;
      return false;
    }
    return true;
  });
  return result;
}

}  // namespace busprobe
