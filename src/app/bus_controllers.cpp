/*
 * Opens and re-opens the two CAN controllers from the stored bus settings through the Ucan. Each
 * init runs under the Ucan's lock, and each successful one sets a receive filter of 0, 0.
 * initConfigured opens the configured buses without reporting; reinit, checkDriver and
 * resetHardware re-open buses and print errors; applyChangedRates re-inits only buses whose rates
 * changed, and only once the Ucan is ready.
 */
#include "app/bus_controllers.h"

#include <mutex>

namespace busprobe {

void BusControllers::initConfigured() {
  for (int bus = 0; bus < 2; ++bus) {
    const CanBusSettings& b = buses_[bus];
    // A baudrate of zero or below marks the bus as unused, so it is not opened.
    if (b.baudrate <= 0) continue;
    std::lock_guard<UcanLock> lock(ucan_.lock());
    if (ucan_.initController(bus, b.baudrate, 2, 0, b.flexDataRate)) ucan_.setReceiveFilter(bus, 0, 0);
  }
}

bool BusControllers::reinit(int bus) {
  // bus & 1 keeps the index in 0..1; for example bus 3 becomes index 1.
  const CanBusSettings& b = buses_[bus & 1];
  std::lock_guard<UcanLock> lock(ucan_.lock());
  const bool ok = ucan_.initController(bus & 1, b.baudrate, 2, 0, b.flexDataRate);
  if (ok) ucan_.setReceiveFilter(bus & 1, 0, 0);
  printPendingError();
  return ok;
}

void BusControllers::applyChangedRates(const CanBusSettings (&before)[2]) {
  if (!ucan_.ready()) return;
  for (int bus = 0; bus < 2; ++bus) {
    const CanBusSettings& b = buses_[bus];
    // A bus is skipped only when both its baudrate and its flexible data rate are unchanged.
    if (b.baudrate == before[bus].baudrate && b.flexDataRate == before[bus].flexDataRate) continue;
    std::lock_guard<UcanLock> lock(ucan_.lock());
    const int ok = ucan_.initController(bus, b.baudrate, 2, 0, b.flexDataRate);
    // A bus whose new baudrate is zero or below still goes through initController but gets no
    // receive filter.
    if (ok && b.baudrate > 0) ucan_.setReceiveFilter(bus, 0, 0);
    printPendingError();
    if (!ok) messages_.PrintMessage("ERROR: CAN_Init(%d) failed !", bus + 1);
  }
}

bool BusControllers::checkDriver() {
  bool all = true;
  for (int bus = 0; bus < 2; ++bus) {
    if (buses_[bus].baudrate <= 0) continue;
    if (reinit(bus)) continue;
    // The number of the bus that failed, not always "1": the user must know which one to check.
    messages_.PrintMessage("ERROR: CAN_Init(%d) failed !", bus + 1);
    all = false;
  }
  return all;
}

bool BusControllers::resetHardware() {
  // Only the first bus (index 0) is reset.
  const bool ok = reinit(0);
  if (!ok) messages_.PrintCanMessage("Error: Could not reset CAN controller !");
  return ok;
}

void BusControllers::printPendingError() {
  if (ucan_.lastError().empty()) return;
  messages_.PrintCanMessage("%s", ucan_.takeLastError().c_str());
}

}  // namespace busprobe
