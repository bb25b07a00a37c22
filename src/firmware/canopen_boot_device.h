// A simulated CANopen firmware-update node, the other end of CanopenBootProtocol: a coupler
// (device 0) and further devices behind it, each with its name string and its own flash, served
// by an SDO server of its own on one node. It takes the protocol's text commands as a device
// does: prepare, erase (the range becomes 0xFF), write pages (flash only clears bits, so a page
// written over unerased flash reads back wrong), the CRC-32 reply of a range, and the reboot.
// Faults a test can inject: a node that falls silent, a wrong CRC in the verify reply, a write
// that fails, a reboot that is refused. Tests, the benchmark and the program's --simulate-device
// mode use it; frames come in through receive() and leave through the transmit function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "can/can_frame.h"
#include "canopen/sdo_channel.h"
#include "canopen/sdo_engine.h"
#include "canopen/sdo_settings.h"

namespace busprobe {

// The abort code a device answers a command with that it could not carry out.
inline constexpr uint32_t kFwuCommandFailedAbort = 0x08000020;

struct CanopenBootSimUnit {
  std::string name = "4711,Simulated unit p=128,Jan 01 2020";
  uint32_t flashBase = 0;
  uint32_t flashSize = 0x100000;
  // Faults.
  bool wrongCrc = false;      // the verify reply carries a CRC that is off
  long failWriteAtPage = -1;  // this write command (counted from 0 over the unit's life) fails
  bool refuseReboot = false;  // "x" is answered with a failure
};

struct CanopenBootSimSetup {
  int node = 0x20;
  std::vector<CanopenBootSimUnit> units = {CanopenBootSimUnit{}};  // [0] is the coupler
  long silentAfterCommands = -1;  // the node answers nothing once this many commands were taken
};

class CanopenBootSimDevice final : public SdoDictionaryAccess {
 public:
  CanopenBootSimDevice(CanopenBootSimSetup setup, Clock& clock, std::function<bool(CanFrame&)> transmit);

  // A frame from the bus; its answers go out through the transmit function before this returns.
  void receive(const CanFrame& frame);
  // The server's own timeouts (a client that went away in the middle of a segmented transfer).
  void tick() { engine_->SdoTimeoutTick(); }

  CanopenBootSimSetup& setup() { return setup_; }
  uint8_t flashByte(int unit, uint32_t address) const;
  // CRC-32 of [first, last] of a unit's flash as its verify reply gives it (faults aside).
  uint32_t flashCrc(int unit, uint32_t first, uint32_t last) const;
  int reboots(int unit) const { return units_[static_cast<size_t>(unit)].reboots; }
  long commandsTaken() const { return commands_; }
  const std::string& lastCommand(int unit) const { return units_[static_cast<size_t>(unit)].lastCommand; }
  bool silent() const { return setup_.silentAfterCommands >= 0 && commands_ >= setup_.silentAfterCommands; }

  int SDO_USER_DictionaryAccess(SdoChannel& channel) override;

 private:
  struct Unit {
    std::vector<uint8_t> flash;
    long writes = 0;
    int reboots = 0;
    std::string lastCommand;
  };
  // Carries out a command for a unit; false (the reply says why) when it could not.
  bool execute(int unit, const std::string& command);
  bool inFlash(int unit, uint32_t first, uint32_t last) const;
  void setReply(const std::string& text) { reply_ = text; }
  static void serveString(SdoChannel& ch, const std::string& text);

  CanopenBootSimSetup setup_;
  SdoSettings sdoSettings_;
  std::unique_ptr<SdoEngine> engine_;
  std::vector<Unit> units_;
  std::string reply_;
  long commands_ = 0;
};

}  // namespace busprobe
