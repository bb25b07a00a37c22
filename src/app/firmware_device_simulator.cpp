/*
 * Holds one of two simulated bootloader devices, chosen and configured from a parsed kind, behind
 * a single receive/tick interface. Exactly one of raw_ and canopen_ is set, and every method
 * branches on raw_. The raw device queues timed answers that flushRaw sends once the clock reaches
 * them. The CANopen device sends through a callback into the same transmit path.
 */
#include "app/firmware_device_simulator.h"

#include <cstdio>

namespace busprobe {

bool ParseFirmwareSimulatorKind(const std::string& text, FirmwareSimulatorKind& out, std::string& error) {
  // Splits at the first comma: "raw,no-ack" gives kind "raw" and fault "no-ack"; "raw" alone gives
  // fault "". "raw,no-ack,x" gives fault "no-ack,x", which is unknown. An unknown kind also leaves
  // known false. out is written even when parsing fails.
  const size_t comma = text.find(',');
  const std::string kind = text.substr(0, comma);
  out.fault = comma == std::string::npos ? "" : text.substr(comma + 1);
  static const char* const kRawFaults[] = {"", "no-ack", "bad-checksum", "erase-fails", "misread", "silent"};
  static const char* const kCanopenFaults[] = {"", "wrong-crc", "write-fails", "silent", "reboot-refused"};
  bool known = false;
  if (kind == "raw") {
    out.canopen = false;
    for (const char* f : kRawFaults) known = known || out.fault == f;
  } else if (kind == "canopen") {
    out.canopen = true;
    for (const char* f : kCanopenFaults) known = known || out.fault == f;
  }
  if (!known)
    error = "option --simulate-device needs raw or canopen, with a fault it knows, not \"" + text + "\"";
  return known;
}

FirmwareDeviceSimulator::FirmwareDeviceSimulator(const FirmwareSimulatorKind& kind, Clock& clock,
                                                 TransmitPath transmit)
    : clock_(clock), transmit_(std::move(transmit)), node_(kind.node) {
  if (!kind.canopen) {
    RawBootDeviceSetup setup;
    // Faults strike in the middle of a transfer, past the bootloader's own sector.
    if (kind.fault == "no-ack") setup.noAckForDataFrame = 300;
    if (kind.fault == "bad-checksum") setup.garbledDataFrame = 300;
    if (kind.fault == "erase-fails") setup.failingEraseSector = 1;
    if (kind.fault == "misread") setup.misreadAddress = 0x2005;
    if (kind.fault == "silent") setup.silentAfterFrames = 400;
    // Only the setup field named by the fault is changed, so an empty fault gives the default
    // setup.
    raw_ = std::make_unique<RawBootSimDevice>(setup);
    return;
  }
  CanopenBootSimSetup setup;
  setup.node = kind.node;
  CanopenBootSimUnit coupler, module;
  coupler.name = "4711,Simulated coupler p=128,Jan 01 2020";
  module.name = "4711,Simulated IO module p=256,Jan 01 2020";
  // The CANopen faults other than silent go to the module, the second unit, leaving the coupler
  // faultless; silent applies to the whole device.
  if (kind.fault == "wrong-crc") module.wrongCrc = true;
  if (kind.fault == "write-fails") module.failWriteAtPage = 3;
  if (kind.fault == "reboot-refused") module.refuseReboot = true;
  if (kind.fault == "silent") setup.silentAfterCommands = 5;
  setup.units = {coupler, module};
  canopen_ =
      std::make_unique<CanopenBootSimDevice>(setup, clock, [this](CanFrame& f) { return transmit_(f, 0); });
}

void FirmwareDeviceSimulator::flushRaw() {
  CanFrame f;
  while (raw_->popDue(clock_.nowMs(), f)) transmit_(f, 0);
}

void FirmwareDeviceSimulator::receive(const CanFrame& frame) {
  if (raw_) {
    raw_->receive(frame, clock_.nowMs());
    flushRaw();
  } else {
    canopen_->receive(frame);
  }
}

void FirmwareDeviceSimulator::tick() {
  if (raw_)
    flushRaw();
  else
    canopen_->tick();
}

std::string FirmwareDeviceSimulator::readyLine() const {
  if (raw_) return "Simulated raw-CAN bootloader device ready";
  char text[80];
  std::snprintf(text, sizeof text, "Simulated CANopen firmware-update node %d ready", node_);
  return text;
}

}  // namespace busprobe
