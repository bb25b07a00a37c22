// A simulated bootloader device inside a running program (--simulate-device): the raw-CAN
// bootloader device or the CANopen firmware-update node of the firmware library, listening at the
// firmware updater's place on the road of a frame and answering through the common send path. A
// second process runs it so that --flash and --read-flash can be tried (and tested end to end)
// over CAN-via-UDP without a device.
#pragma once

#include <memory>
#include <string>

#include "app/subsystem.h"
#include "firmware/canopen_boot_device.h"
#include "firmware/raw_boot_device.h"

namespace busprobe {

// "raw" or "canopen", optionally with a fault after a comma: raw: no-ack, bad-checksum,
// erase-fails, misread, silent; canopen: wrong-crc, write-fails, silent, reboot-refused.
struct FirmwareSimulatorKind {
  bool canopen = false;
  std::string fault;
  int node = 32;  // the CANopen node
};
bool ParseFirmwareSimulatorKind(const std::string& text, FirmwareSimulatorKind& out, std::string& error);

class FirmwareDeviceSimulator {
 public:
  FirmwareDeviceSimulator(const FirmwareSimulatorKind& kind, Clock& clock, TransmitPath transmit);

  // A frame from the road of a frame; the answers due go out at once.
  void receive(const CanFrame& frame);
  // Answers that wait for a delay, and the SDO server's timeouts.
  void tick();
  // What the program prints once the device listens.
  std::string readyLine() const;

  RawBootSimDevice* raw() { return raw_.get(); }
  CanopenBootSimDevice* canopen() { return canopen_.get(); }

 private:
  void flushRaw();

  Clock& clock_;
  TransmitPath transmit_;
  int node_;
  std::unique_ptr<RawBootSimDevice> raw_;
  std::unique_ptr<CanopenBootSimDevice> canopen_;
};

}  // namespace busprobe
