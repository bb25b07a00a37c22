// A simulated raw-CAN bootloader device, the other end of RawBootProtocol: its flash sectors (laid
// out by the geometry table), a protected bootloader sector the access code unlocks, programming
// delays, and faults a test can inject. SimulatedRawBootLink joins it to a protocol over a
// ManualClock. Tests and the benchmark use both; the application can use them for a demonstration
// without a device.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "can/can_frame.h"
#include "firmware/raw_boot_protocol.h"

namespace busprobe {

struct RawBootDeviceSetup {
  int deviceCode = 253;  // internal flash: the CPU code decides
  int cpuCode = 2129;
  int version = 3;
  int bootSector = 0;
  int bufferKiB = 8;  // "SB"
  int bootloaderArticle = 4711;
  bool sendsAddresses = true;  // 8-byte "SS" answers
  uint32_t accessCode = 0x5AA5C33C;
  double eraseDelayMs = 0.0;
  double programDelayMs = 0.0;
  double readReadyDelayMs = 0.0;

  // Faults. Data frames count from 0 over the device's life.
  long noAckForDataFrame = -1;  // this data frame gets no "DD"
  long garbledDataFrame = -1;   // this data frame arrives with a changed byte: its block's sum fails
  int failingEraseSector = -1;  // "ES" of this sector answers "EF"
  int64_t misreadAddress = -1;  // this byte reads back inverted
  long silentAfterFrames = -1;  // frames beyond this many go unanswered
};

class RawBootSimDevice {
 public:
  explicit RawBootSimDevice(RawBootDeviceSetup setup);

  void receive(const CanFrame& frame, double nowMs);
  // When the next answer is due; false when none is waiting.
  bool nextDue(double& atMs) const;
  // Takes the next answer due at nowMs.
  bool popDue(double nowMs, CanFrame& out);

  // Flash contents (0xFF where nothing was programmed or outside the sectors).
  uint8_t flashByte(uint32_t address) const;
  // Faults can be injected while the device runs.
  RawBootDeviceSetup& setup() { return setup_; }
  bool unlocked() const { return unlocked_; }
  bool started() const { return goCount_ >= 2; }
  long framesReceived() const { return framesReceived_; }
  long framesSent() const { return framesSent_; }
  int sectorCount() const { return static_cast<int>(sectors_.size()); }

 private:
  struct Sector {
    uint32_t address = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
  };
  void answer(uint32_t id, const char letters[2], uint16_t value, double atMs, int length = 4);
  void send(const CanFrame& frame, double atMs);
  bool isProtected(int sector) const { return sector == setup_.bootSector && !unlocked_; }
  bool validSector(int sector) const { return sector >= 0 && sector < sectorCount(); }
  uint32_t blockSize(int sector) const;
  void command(const CanFrame& f, double now);
  void sendNextReadFrame(double now);

  RawBootDeviceSetup setup_;
  std::vector<Sector> sectors_;
  std::deque<CanFrame> out_;
  std::deque<double> due_;
  long framesReceived_ = 0;
  long framesSent_ = 0;
  long dataFrames_ = 0;
  uint16_t accessHigh_ = 0;
  bool unlocked_ = false;
  int goCount_ = 0;

  // The block being written: sector, block number, bytes taken so far, their sum.
  int writeSector_ = -1;
  int writeBlock_ = 0;
  std::vector<uint8_t> writeBuffer_;
  uint32_t writeSum_ = 0;
  bool sumConfirmed_ = false;
  bool programAllowed_ = false;

  // The block being read.
  std::vector<uint8_t> readBuffer_;
  std::size_t readPosition_ = 0;
  bool reading_ = false;
};

// Joins a protocol and a simulated device: frames sent reach the device at once, its answers
// reach the protocol when they are due, and a wait moves the clock straight to the next answer
// (or to the end of the wait), so time passes only as the device's delays and timeouts make it.
class SimulatedRawBootLink final : public RawBootPort {
 public:
  SimulatedRawBootLink(ManualClock& clock, RawBootSimDevice& device) : clock_(clock), device_(device) {}
  void attach(RawBootProtocol* protocol) { protocol_ = protocol; }

  bool TransmitFrame(const CanFrame& frame) override;
  Clock& clock() override { return clock_; }
  void WaitForFrames(double untilMs) override;
  int canStatus() override { return canStatus_; }
  void PrintMessage(const std::string& line) override { messages.push_back(line); }

  // Hands over what is due now without moving the clock (the application's receive step).
  void deliverDue();
  void setCanStatus(int status) { canStatus_ = status; }
  // Frames the protocol sent, and the lines it printed.
  long sent = 0;
  std::vector<CanFrame> sentLog;  // kept only while logSent is set
  bool logSent = false;
  std::vector<std::string> messages;
  // Runs at every wait, as the window's events do in the application (a test presses Stop here).
  std::function<void()> onWait;
  // False: the device is unplugged, frames go nowhere.
  bool deviceConnected = true;

 private:
  ManualClock& clock_;
  RawBootSimDevice& device_;
  RawBootProtocol* protocol_ = nullptr;
  int canStatus_ = 0;
};

}  // namespace busprobe
