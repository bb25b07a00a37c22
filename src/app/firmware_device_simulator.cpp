#include "app/firmware_device_simulator.h"

#include <cstdio>

namespace busprobe {

bool ParseFirmwareSimulatorSpec(const std::string& text, FirmwareSimulatorSpec& out, std::string& error) {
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

FirmwareDeviceSimulator::FirmwareDeviceSimulator(const FirmwareSimulatorSpec& spec, Clock& clock,
                                                 TransmitPath transmit)
    : clock_(clock), transmit_(std::move(transmit)), node_(spec.node) {
  if (!spec.canopen) {
    RawBootDeviceSetup setup;
    // Faults strike in the middle of a transfer, past the bootloader's own sector.
    if (spec.fault == "no-ack") setup.noAckForDataFrame = 300;
    if (spec.fault == "bad-checksum") setup.garbledDataFrame = 300;
    if (spec.fault == "erase-fails") setup.failingEraseSector = 1;
    if (spec.fault == "misread") setup.misreadAddress = 0x2005;
    if (spec.fault == "silent") setup.silentAfterFrames = 400;
    raw_ = std::make_unique<RawBootSimDevice>(setup);
    return;
  }
  CanopenBootSimSetup setup;
  setup.node = spec.node;
  CanopenBootSimUnit coupler, module;
  coupler.name = "4711,Simulated coupler p=128,Jan 01 2020";
  module.name = "4711,Simulated IO module p=256,Jan 01 2020";
  if (spec.fault == "wrong-crc") module.wrongCrc = true;
  if (spec.fault == "write-fails") module.failWriteAtPage = 3;
  if (spec.fault == "reboot-refused") module.refuseReboot = true;
  if (spec.fault == "silent") setup.silentAfterCommands = 5;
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
