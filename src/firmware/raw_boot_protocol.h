// The raw-CAN bootloader protocol of the firmware updater: keeping contact with a device's
// bootloader (or answering another PC's when ours acts as the slave), its parameter queries, its
// flash sector table, and the blocking operations the updater window starts: sending the image,
// reading and verifying flash, erasing sectors, starting the user program.
//
// It knows nothing of the application: frames go out and time and waiting come in through
// RawBootPort. The application hands it every received frame (ProcessReceivedFrame, its place on
// the road of a frame), calls OnTimer from its tick, and implements WaitForFrames over its
// receive path, so a blocking operation keeps the lists, the logger and the window running. Tests
// and the benchmark plug in SimulatedRawBootLink (raw_boot_device.h) instead.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "can/can_frame.h"
#include "firmware/firmware_image.h"

namespace busprobe {

class Translator;

class RawBootPort {
 public:
  virtual ~RawBootPort() = default;
  // False when the CAN layer refused the frame.
  virtual bool TransmitFrame(const CanFrame& frame) = 0;
  virtual Clock& clock() = 0;
  // Runs the receive path, which hands frames to ProcessReceivedFrame, until at least one frame
  // was handled or the clock reached untilMs; returns at once when a frame is already waiting.
  // The window's events run here too (Stop arrives this way).
  virtual void WaitForFrames(double untilMs) = 0;
  // The CAN controller's status bits (bit 7: bus-off).
  virtual int canStatus() { return 0; }
  // Lines for the messages window.
  virtual void PrintMessage(const std::string& line) { (void)line; }
};

// The identifiers; the slave role swaps the three pairs.
inline constexpr uint32_t kRawBootCommandId = 0x7F0;
inline constexpr uint32_t kRawBootDataId = 0x7F1;
inline constexpr uint32_t kRawBootAckId = 0x7F3;
inline constexpr uint32_t kRawBootIdleId = 0x7F4;
inline constexpr uint32_t kRawBootDeviceDataId = 0x7F5;
inline constexpr uint32_t kRawBootAnswerId = 0x7F6;

// A command or answer frame: two letters and a 16-bit value, high byte first.
CanFrame RawBootCommand(uint32_t id, const char letters[2], uint16_t value);
inline uint16_t RawBootValue(const CanFrame& f) {
  return static_cast<uint16_t>(f.data[2] << 8 | f.data[3]);
}

enum class RawBootState {
  kConnecting = 0,
  kReadingSectors = 1,
  kIdle = 2,
  kSending = 3,
  kReading = 4,
  kVerifying = 5,
  kSkipping = 6,
  kWaitingForGo = 7,
  kFinished = 8,
};

enum RawBootSectorStatus {
  kSectorUnknown,
  kSectorUnused,
  kSectorErased,
  kSectorProgrammed,
  kSectorVerified,
  kSectorError,
  kSectorProtected
};
const char* RawBootSectorStatusText(int status);

struct RawBootSector {
  int chip = 0;
  int sector = 0;
  uint32_t address = 0;
  uint32_t size = 0x10000;
  int status = kSectorUnknown;
  std::string info;  // at most 80 characters
};

inline constexpr int kRawBootMaxSectors = 256;

// The connection parameters in the order they are asked.
enum RawBootParam {
  kParamVE,
  kParamCP,
  kParamBS,
  kParamSS,
  kParamDC,
  kParamSB,
  kParamA1,
  kParamA2,
  kParamBN,
  kRawBootParamCount
};

// Status codes with their own (English) texts: 0 "ok.", 1 general error, 2 no contact, 3 CAN not
// initialised, 4 bus-off; 5 to 14 read "?".
const char* RawBootStatusText(int code);

class RawBootProtocol {
 public:
  explicit RawBootProtocol(RawBootPort& port);

  // Status texts, the state line and the protocol's messages-window lines are made in the
  // current language of this translator (English without one).
  void setTranslator(const Translator* translator) { translator_ = translator; }

  // What opening the window does: master identifiers, parameters not asked, the default sector
  // table, status 0, the fast poll interval.
  void Open();
  // Contact lost or bus-off: parameters and sector table start over, the state is connecting.
  void ResetConnection();

  // The road of a frame ends here while the updater is active.
  void ProcessReceivedFrame(const CanFrame& frame);
  // The tick: keep-alive, contact watch, parameter queries, and in state 1 the sector read.
  void OnTimer();

  // The window's commands; each blocks until done, Stop or a failure. True when it finished.
  // Sends every loaded sector from the sector table index startSector on; the image gets error
  // marks where the device did not take the data. A simulated send puts nothing on the bus and
  // every wait succeeds at once.
  bool Send(FirmwareImage& image, int startSector = 0, bool simulated = false);
  bool Read(FirmwareImage& image, uint32_t first, uint32_t last);
  bool Verify(FirmwareImage& image, uint32_t first, uint32_t last);
  bool EraseSectors(int first, int last, int chip);
  void StartUserProgram();
  // Reads the sector descriptions now (what the tick does in state 1).
  void ReadSectorDescriptions();
  // Every wait ends at once with failure; the next command starts clean.
  void Stop() { abort_ = true; }
  // The access code: sent as "M1" (high half) and "M2" (low half) by the queries of the tick.
  void EnterMagicNumber(uint32_t code);

  RawBootState state() const { return state_; }
  int status() const { return status_; }
  const std::string& statusText() const { return statusText_; }
  bool slaveRole() const { return slave_; }
  long param(RawBootParam p) const { return params_[p]; }
  long chipSelected() const { return selectedChip_; }
  const std::vector<RawBootSector>& sectors() const { return sectors_; }
  double pollIntervalMs() const { return pollIntervalMs_; }
  bool accessGranted() const { return magicStage_ >= 2; }
  // The window timer's line for the current state ("Connecting via CAN, %d kBit/sec", ...).
  std::string StateLine(int baudKbit) const;
  // Bytes per second of the last block sent.
  double lastBlockRate() const { return lastBlockRate_; }
  // Data bytes the device acknowledged (sending) or delivered (reading, verifying) since the
  // command began, and the address the transfer is at; onProgress runs after every data frame.
  uint64_t bytesTransferred() const { return bytesTransferred_; }
  uint32_t currentAddress() const { return curAddress_; }
  std::function<void()> onProgress;

  // How far the running (or last) send, read or verify got: the bytes it has to move over the
  // bus (whole blocks, as the device takes and gives them), the bytes moved so far and when it
  // began. A window's progress bar and a headless progress line read it.
  struct Progress {
    uint64_t total = 0;
    uint64_t done = 0;
    double startMs = 0.0;
  };
  const Progress& progress() const { return progress_; }

  // Verify outcome: the first and last differing address and the number of differences.
  struct VerifyDiff {
    long count = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    uint8_t wanted = 0;  // image and device byte at `first`
    uint8_t read = 0;
  };
  const VerifyDiff& verifyDiff() const { return diff_; }

 private:
  enum class Wait { kAnswer, kTimeout, kAborted };

  void transmit(uint32_t id, const char letters[2], uint16_t value);
  // Clears what arrived before and sends a command on the command identifier.
  void command(const char letters[2], uint16_t value);
  // Takes the first frame on `id` with at least minLength bytes whose letters match ('?' any; no
  // letters: any frame). In simulation it succeeds at once with an empty frame.
  Wait waitFor(uint32_t id, const char* letters, int minLength, int timeoutMs, CanFrame* answer = nullptr);
  // Waits out ms while frames keep flowing (after "GO").
  void pause(double ms);
  void fail(const std::string& text);
  // Marks [address, address + size): every byte, or only the loaded ones.
  void markErrors(FirmwareImage& image, uint32_t address, uint32_t size, bool loadedOnly);
  int sectorIndexOf(uint32_t address) const;
  bool selectChip(int chip, int timeoutMs);
  bool isBootSector(const RawBootSector& s) const;
  uint32_t blockSizeOf(const RawBootSector& s) const;
  bool sendSector(FirmwareImage& image, RawBootSector& s);
  bool readSector(FirmwareImage& image, RawBootSector& s, uint32_t first, uint32_t last, bool verify);
  bool readOrVerify(FirmwareImage& image, uint32_t first, uint32_t last, bool verify);
  void askNextQuery();
  void defaultParams();
  void useRole(bool slave);
  bool begin();  // the re-entry guard and a clean abort flag for a window command
  // The bytes a send or a read/verify of [first, last] moves, walking the sectors as it will.
  uint64_t plannedSendBytes(const FirmwareImage& image, int startSector) const;
  uint64_t plannedReadBytes(uint32_t first, uint32_t last, bool verify) const;
  void startProgress(uint64_t total);
  const char* tr(const char* english) const;

  RawBootPort& port_;
  const Translator* translator_ = nullptr;
  Clock& clock_;
  bool slave_ = false;
  uint32_t txCommandId_ = kRawBootCommandId, txDataId_ = kRawBootDataId, txAckId_ = kRawBootAckId;
  uint32_t rxIdleId_ = kRawBootIdleId, rxDataId_ = kRawBootDeviceDataId, rxAnswerId_ = kRawBootAnswerId;

  std::deque<CanFrame> inbox_;
  RawBootState state_ = RawBootState::kConnecting;
  int status_ = 0;
  std::string statusText_;
  long params_[kRawBootParamCount] = {};
  bool defaulted_[kRawBootParamCount] = {};
  long selectedChip_ = -3;
  bool chipAsked_ = false;
  uint32_t magicCode_ = 0;
  bool magicEntered_ = false;
  int magicStage_ = 0;  // 1 after "M1" was answered, 2 after "M2"
  int magicTries_ = 0;
  std::vector<RawBootSector> sectors_;

  double pollIntervalMs_ = 50.0;
  double lastPollMs_ = -1e9;
  double lastRxMs_ = 0.0;
  long pollTicks_ = 0;
  long quietTicks_ = 0;  // poll ticks in a row without an error
  bool busOff_ = false;
  bool busy_ = false;
  bool abort_ = false;
  bool simulated_ = false;          // while a simulated send runs
  bool finishedSimulated_ = false;  // the last send that finished was one

  // What the state line shows.
  uint32_t curAddress_ = 0, endAddress_ = 0;
  int curChip_ = 0, curSector_ = 0;
  uint32_t curSectorSize_ = 0;
  double lastBlockRate_ = 0.0;
  uint64_t bytesTransferred_ = 0;
  VerifyDiff diff_;
  Progress progress_;
};

}  // namespace busprobe
