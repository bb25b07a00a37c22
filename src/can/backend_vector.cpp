// Interface type 8: the Vector XL driver library, loaded by file name. Bus 0 and bus 1 each open a
// port on the channel chosen by name (or by the access mask when no channel carries that name).
// The driver's own folders of another platform are not searched here: the row's file names are
// the only attempts, and the trace still says when they failed. An entry point the library lacks
// makes just the calls that need it answer "not loaded".
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "can/can_backend.h"
#include "can/interface_types.h"
#include "can/shared_library.h"
#include "can/ucan.h"

namespace busprobe {

namespace {

// Only the name and access mask of each channel are read, by channelMask.
struct XlChannelConfig {
  char name[32];
  uint64_t channelMask;
};

struct XlDriverConfig {
  uint32_t dllVersion;
  uint32_t channelCount;
  // Room for 64 channels. open clamps channelCount to this.
  XlChannelConfig channel[64];
};

struct XlEvent {
  uint8_t tag;
  uint8_t chanIndex;
  uint8_t busStatus;
  uint8_t reserved;
  uint32_t id;
  uint64_t timeStamp;
  uint16_t flags;
  uint16_t dlc;
  uint8_t data[8];
  uint8_t pad[4];
};
// The driver writes whole events, so the struct must be exactly 32 bytes.
static_assert(sizeof(XlEvent) == 32, "the XL event layout");

extern "C" {
using XlVoidFn = int (*)();
using XlGetDriverConfigFn = int (*)(XlDriverConfig* config);
using XlOpenPortFn = int (*)(long* port, const char* user, uint64_t mask, uint64_t* permission,
                             unsigned queue, unsigned version, unsigned busType);
using XlPortFn = int (*)(long port);
using XlPortMaskFn = int (*)(long port, uint64_t mask);
using XlSetBitrateFn = int (*)(long port, uint64_t mask, unsigned long bitrate);
using XlActivateFn = int (*)(long port, uint64_t mask, unsigned busType, unsigned flags);
using XlReceiveFn = int (*)(long port, unsigned* count, XlEvent* event);
using XlTransmitFn = int (*)(long port, uint64_t mask, unsigned* count, void* events);
using XlAcceptanceFn = int (*)(long port, uint64_t mask, unsigned long code, unsigned long idMask,
                               unsigned range);
using XlGetSyncTimeFn = int (*)(long port, uint64_t* time);
using XlGetErrorStringFn = const char* (*)(int status);
using XlPopupHwConfigFn = int (*)(char* callSign, unsigned timeout);
}

constexpr int kSuccess = 0;
// xlReceive's answer when nothing waits. receiveFrom treats it as no frame.
constexpr int kQueueEmpty = 10;
// Also used as the status when an entry point is missing, so the same error paths report it.
constexpr int kOtherError = 255;
constexpr unsigned kBusTypeCan = 1;
constexpr unsigned kInterfaceVersion = 3;
// Receive queue size given to xlOpenPort.
constexpr unsigned kReceiveQueue = 256;
// Only received-frame events become frames. Chip-state events update the port status, and all
// other tags are skipped.
constexpr uint8_t kTagReceived = 1;
constexpr uint8_t kTagChipState = 4;
constexpr uint8_t kTagTransmit = 10;
constexpr uint16_t kFlagErrorFrame = 0x01;
constexpr uint16_t kFlagRemote = 0x10;
// Either of these flags marks a frame not meant for the application.
constexpr uint16_t kFlagsNotDelivered = 0x40 | 0x80;
// The top identifier bit marks an extended frame, both in transmit and receive.
constexpr uint32_t kXlExtended = 0x80000000u;
constexpr uint8_t kChipBusOff = 1, kChipPassive = 2, kChipWarning = 4, kChipActive = 8;

struct ErrorText {
  int code;
  const char* text;
};
// Fallback texts, used only when xlGetErrorString is absent or returns null.
constexpr ErrorText kErrorTexts[] = {
    {0, "success"},
    {1, "pending"},
    {10, "Error: queue is empty"},
    {11, "Error: queue is full"},
    {12, "TX not possible"},
    {14, "no license"},
    {101, "wrong parameter"},
    {110, "twice registered"},
    {111, "invalid channel index"},
    {112, "invalid access"},
    {113, "port is off-line"},
    {116, "port is on-line"},
    {117, "not implemented"},
    {118, "invalid port"},
    {120, "hardware not ready"},
    {121, "command timeout"},
    {129, "hardware not present"},
    {131, "notify already active"},
    {152, "no resources"},
    {153, "wrong chip type"},
    {154, "wrong command"},
    {155, "invalid handle"},
    {201, "cannot open driver"},
    {202, "wrong bus type"},
    {255, "other error (255)"},
};

// kbit/s -> bit/s as the XL driver is given it; 666 and 667 run at 633333 on these adapters.
unsigned long XlBitrate(int kbit) {
  // For example, 83 becomes 83333 and 500 becomes 500000. The value is not checked here.
  if (kbit == 83) return 83333;
  if (kbit == 666 || kbit == 667) return 633333;
  return static_cast<unsigned long>(kbit) * 1000;
}

// Entry points are looked up at each call. Ports open at initCtrl but are activated lazily by the
// first transmit or receive.
class VectorBackend final : public CanBackend {
 public:
  VectorBackend(CanBackendHost& host, const CanInterfaceTypeRow& row)
      : CanBackend(host, row.type), row_(row) {}
  ~VectorBackend() override { close(); }

  // Needs both a loaded library and a successful xlOpenDriver. A missing xlOpenDriver counts as
  // status 255.
  int open() override {
    close();
    trace("xlLoadLibrary: trying to load library...\n");
    if (!lib_.open(row_.libraryNames)) {
      trace("xlLoadLibrary: first attempt failed, trying c:\\XL Driver Library ...\n");
      trace("xlLoadLibrary: Failed loading the XL Driver Library (dynamically) !!\n");
      host_.setError("%s", row_.notLoadedText.c_str());
      return 0;
    }
    auto openDriver = lib_.entry<XlVoidFn>("xlOpenDriver");
    trace("xlLoadLibrary: calling xlDllOpenDriver..\n");
    const int status = openDriver ? openDriver() : kOtherError;
    char line[160];
    std::snprintf(line, sizeof line, "xlLoadLibrary returned, stat=\"%s\" .\n", errorText(status).c_str());
    trace(line);
    if (status != kSuccess) {
      // A driver that did not open leaves no library behind.
      lib_.close();
      host_.setError("%s", row_.notLoadedText.c_str());
      return 0;
    }
    driverOpen_ = true;
    {
      std::lock_guard<std::mutex> guard(timeMutex_);
      // The time entry point is stored under the lock, and the time base is reset, so the new
      // driver's times start a new base.
      getSyncTime_ = lib_.entry<XlGetSyncTimeFn>("xlGetSyncTime");
      haveTimeBase_ = false;
    }
    config_ = XlDriverConfig{};
    auto getConfig = lib_.entry<XlGetDriverConfigFn>("xlGetDriverConfig");
    // A failed configuration read leaves zero channels. channelMask then reports that and falls
    // back to the access mask.
    if (!getConfig || getConfig(&config_) != kSuccess) config_ = XlDriverConfig{};
    // A driver claiming more channels than the structure holds is believed only as far as it can be.
    if (config_.channelCount > 64) config_.channelCount = 64;
    // Every name slot is forced to end in a terminator, including unused ones.
    for (XlChannelConfig& c : config_.channel) c.name[sizeof c.name - 1] = '\0';
    host_.setError("UCAN_Init: Loaded %s .", versionText().c_str());
    return 1;
  }

  // Order: ports, then the driver, then the clock entry point under its lock, then unloading.
  void close() override {
    if (!lib_.isOpen()) return;
    for (int bus = 0; bus < 2; ++bus) closePort(bus);
    if (driverOpen_) {
      if (auto closeDriver = lib_.entry<XlVoidFn>("xlCloseDriver")) closeDriver();
    }
    driverOpen_ = false;
    {
      std::lock_guard<std::mutex> guard(timeMutex_);
      getSyncTime_ = nullptr;
    }
    lib_.close();
  }

  // The FD data rate is ignored. The port is opened for the mask chosen by channelMask, with the
  // permission mask starting as that mask.
  int initCtrl(int bus, int baudKbit, int) override {
    if (!driverOpen_) return notLoaded("UCAN_InitCtrl");
    closePort(bus);
    const uint64_t mask = channelMask();
    auto openPort = lib_.entry<XlOpenPortFn>("xlOpenPort");
    if (!openPort) return notLoaded("UCAN_InitCtrl");
    long port = -1;
    uint64_t permission = mask;
    const int status =
        openPort(&port, "NVK", mask, &permission, kReceiveQueue, kInterfaceVersion, kBusTypeCan);
    // A success with a negative port counts as failure and is reported with the text for 255.
    if (status != kSuccess || port < 0) {
      host_.setError("UCAN_InitCtrl: %s", errorText(status != kSuccess ? status : kOtherError).c_str());
      return 0;
    }
    Port& p = ports_[bus];
    // The port starts from defaults. Only then is its handle published to the clock readers.
    p = Port{};
    p.handle = port;
    p.mask = mask;
    clockPort_[bus] = port;
    // The rate is set right away. Activation waits for the first transmit or receive.
    if (!setBaudrate(bus, baudKbit, 0)) {
      closePort(bus);
      return 0;
    }
    return 1;
  }

  int setBaudrate(int bus, int baudKbit, int) override {
    if (!driverOpen_) return notLoaded("UCAN_SetBaudrate");
    Port& p = ports_[bus];
    auto setBitrate = lib_.entry<XlSetBitrateFn>("xlCanSetChannelBitrate");
    if (!setBitrate) return notLoaded("UCAN_SetBaudrate");
    if (p.handle < 0) {
      host_.setError("UCAN: SetBaud error : %s", errorText(118).c_str());
      return 0;
    }
    // An active port is deactivated first. The next transmit or receive activates it again.
    if (p.active) deactivate(p);
    // Status 118 is the code this file reports for a missing port.
    const int status = setBitrate(p.handle, p.mask, XlBitrate(baudKbit));
    if (status != kSuccess) {
      host_.setError("UCAN: SetBaud error : %s", errorText(status).c_str());
      return 0;
    }
    // The requested kbit rate is remembered, not what the driver runs.
    p.baudKbit = baudKbit;
    return 1;
  }

  int getBaudrate(int bus, int* baudKbit, int* fdDataRate, std::string*) override {
    *baudKbit = 0;
    if (fdDataRate) *fdDataRate = 0;
    if (!driverOpen_) return notLoaded("UCAN_GetBaudrate");
    if (ports_[bus].handle < 0) {
      host_.setError("UCAN: GetBaud error : %s", errorText(118).c_str());
      return 0;
    }
    *baudKbit = ports_[bus].baudKbit;
    return 1;
  }

  // Only the port handle is checked, not whether the driver is open.
  int isChannelOpen(int bus) override { return ports_[bus].handle >= 0 ? 1 : 0; }
  // Built from chip-state events and transmit results, not asked of the driver.
  uint8_t status(int bus) override { return ports_[bus].status; }
  // Always reports not busy.
  int txBusy(int) override { return 0; }

  int setRcvId(int bus, uint32_t id, uint32_t mask) override {
    if (!driverOpen_) return notLoaded("UCAN_SetRcvID");
    auto acceptance = lib_.entry<XlAcceptanceFn>("xlCanSetChannelAcceptance");
    if (!acceptance) return notLoaded("UCAN_SetRcvID");
    const Port& p = ports_[bus];
    // A missing port reports status 118. The last acceptance argument is always 1.
    const int status = p.handle < 0 ? 118 : acceptance(p.handle, p.mask, id, mask, 1);
    if (status != kSuccess) {
      host_.setError("UCAN_SetID Error : %s .", errorText(status).c_str());
      return 0;
    }
    return 1;
  }

  int receive(int bus, CanFrame& out) override {
    if (!driverOpen_) return 0;
    // For bus 255, bus 0 is tried first. A failure on bus 0 ends the pass without trying bus 1.
    if (bus != 255) return receiveFrom(bus, out) == 1 ? 1 : 0;
    for (int b = 0; b < 2; ++b) {
      const int got = receiveFrom(b, out);
      if (got == 1) return 1;
      if (got < 0) return 0;  // a real failure ends the pass
    }
    return 0;
  }

  int transmit(int bus, CanFrame& frame) override {
    if (!driverOpen_) {
      notLoaded("UCAN_Transmit");
      return kTransmitRefused;
    }
    auto transmitFn = lib_.entry<XlTransmitFn>("xlCanTransmit");
    if (!transmitFn) {
      notLoaded("UCAN_Transmit");
      return kTransmitRefused;
    }
    Port& p = ports_[bus];
    if (p.handle < 0) {
      host_.setError("xlCanTransmit: %s", errorText(118).c_str());
      return kTransmitRefused;
    }
    // A port that cannot be activated returns 0, not kTransmitRefused.
    if (!activate(p)) return 0;
    frame.timestamp = host_.clockMsWhole();
    XlEvent event{};
    event.tag = kTagTransmit;
    event.id = frame.extended() ? (frame.identifier() | kXlExtended) : (frame.identifier() & 0x7FF);
    if (frame.rtr) event.flags = kFlagRemote;
    // Only classic frames go out: length is capped at 8, and FD flags are not passed on.
    const int length = frame.length > 8 ? 8 : frame.length;
    event.dlc = static_cast<uint16_t>(length);
    std::memcpy(event.data, frame.data, static_cast<size_t>(length));
    unsigned count = 1;
    const int status = transmitFn(p.handle, p.mask, &count, &event);
    if (status != kSuccess) {
      host_.setError("xlCanTransmit: %s", errorText(status).c_str());
      // The TX error bit stays in the port status until a later transmit succeeds.
      p.status |= kUcanTxError;
      return 0;
    }
    p.status &= static_cast<uint8_t>(~kUcanTxError);
    return 1;
  }

  // Reads the driver time, deactivates, flushes both queues, activates again, then compares the
  // driver time.
  int resetController(int bus) override {
    if (!driverOpen_) return 0;
    Port& p = ports_[bus];
    if (p.handle < 0) return 0;
    double before = 0, after = 0;
    bool timed;
    {
      std::lock_guard<std::mutex> guard(timeMutex_);
      timed = syncTimeMsLocked(p.handle, before);
    }
    deactivate(p);
    if (auto flush = lib_.entry<XlPortFn>("xlFlushReceiveQueue")) flush(p.handle);
    if (auto flush = lib_.entry<XlPortMaskFn>("xlCanFlushTransmitQueue")) flush(p.handle, p.mask);
    const int ok = activate(p) ? 1 : 0;
    // A driver clock that restarted with the controller must not take the UCAN clock back with it.
    std::lock_guard<std::mutex> guard(timeMutex_);
    // If the driver time went back, the base drops by the same amount. For example, before 9000
    // and after 100 lowers the base by 8900, so the clock reads on as before.
    if (timed && syncTimeMsLocked(p.handle, after) && after < before) timeBaseMs_ -= before - after;
    return ok;
  }

  bool popupHardwareConfig() override {
    auto popup = lib_.entry<XlPopupHwConfigFn>("xlPopupHwConfig");
    // The popup is asked for only with an open driver.
    return driverOpen_ && popup && popup(nullptr, 0) == kSuccess;
  }

  // The driver's time, relative to the smallest value seen. Read on whichever thread reads the UCAN
  // clock: only the atomic port copies, the time base under its lock and the library are touched.
  bool referenceTimeMs(double& out) override {
    // The lock keeps the library loaded while it is asked for the time.
    std::lock_guard<std::mutex> guard(timeMutex_);
    for (const std::atomic<long>& port : clockPort_) {
      const long handle = port.load();
      double ms = 0;
      if (handle >= 0 && syncTimeMsLocked(handle, ms)) {
        // The base is the smallest time seen. For example, a first reading of 5000 gives 0 and a
        // later 5250 gives 250.
        if (!haveTimeBase_ || ms < timeBaseMs_) timeBaseMs_ = ms;
        haveTimeBase_ = true;
        out = ms - timeBaseMs_;
        return true;
      }
    }
    return false;
  }

  // The driver's channel count, not the two ports this back-end uses.
  int channelCount() const override { return static_cast<int>(config_.channelCount); }
  uint32_t errorFrames(int bus) const override { return bus >= 0 && bus < 2 ? ports_[bus].errorFrames : 0; }

 private:
  struct Port {
    long handle = -1;
    uint64_t mask = 0;
    bool active = false;
    // Limits the activation error to one report per port opening. Port{} resets it.
    bool activationReported = false;
    int baudKbit = 0;
    uint8_t status = 0;
    uint32_t errorFrames = 0;
  };

  std::string versionText() const {
    if (!driverOpen_) return "VXLAPI.DLL not found ?!";
    char text[80];
    // The driver version is printed in hex as given.
    std::snprintf(text, sizeof text, "VXLAPI.DLL Vers=0x%08lX Channels=%d",
                  static_cast<unsigned long>(config_.dllVersion), static_cast<int>(config_.channelCount));
    return text;
  }

  std::string errorText(int status) const {
    if (auto getErrorString = lib_.entry<XlGetErrorStringFn>("xlGetErrorString")) {
      if (const char* text = getErrorString(status)) {
        // Reads at most 200 characters and keeps the first line.
        std::string line(text, strnlen(text, 200));
        return line.substr(0, line.find_first_of("\r\n"));
      }
    }
    for (const ErrorText& e : kErrorTexts) {
      if (e.code == status) return e.text;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Some other strange error code (%d)", status);
    return text;
  }

  // The configured channel name wins over the access mask when the driver knows a channel by it.
  uint64_t channelMask() {
    const CanInterfaceSettings& params = host_.params();
    for (uint32_t i = 0; i < config_.channelCount; ++i) {
      // An exact name match wins, and its mask is used.
      if (params.vectorChannelName == config_.channel[i].name) {
        char line[96];
        std::snprintf(line, sizeof line, "Found matching channel name (%s) in xlDriverConfig\n",
                      config_.channel[i].name);
        trace(line);
        return config_.channel[i].channelMask;
      }
    }
    // With no match, the notices list every known name before the access mask is used.
    if (config_.channelCount == 0) {
      host_.printNotice(
          host_.translateFormat("Problem with VXLAPI: xlGetDriverConfig reports NO CHANNELS at all !"));
    } else {
      host_.printNotice(host_.translateFormat(
          "Didn't find a matching channel name in Vector's xlDriverConfig. Use one of the following in the "
          "CAN Interface Selection:"));
      for (uint32_t i = 0; i < config_.channelCount; ++i) {
        host_.printNotice(std::string("  ") + config_.channel[i].name);
      }
    }
    // Converted through uint32_t, so only the low 32 bits reach the 64-bit mask.
    return static_cast<uint64_t>(static_cast<uint32_t>(params.vectorAccessMask));
  }

  bool activate(Port& p) {
    if (p.active) return true;
    auto activateFn = lib_.entry<XlActivateFn>("xlActivateChannel");
    // A missing xlActivateChannel counts as status 255.
    const int status = activateFn ? activateFn(p.handle, p.mask, kBusTypeCan, 0) : kOtherError;
    if (status == kSuccess) {
      p.active = true;
      return true;
    }
    if (!p.activationReported) {
      p.activationReported = true;
      const std::string text = errorText(status);
      char line[200];
      std::snprintf(line, sizeof line, "xlActivateChannel failed (\"%s\") !\n", text.c_str());
      trace(line);
      host_.setError("VECTOR:xlActivateChannel failed, %s", text.c_str());
    }
    return false;
  }

  void deactivate(Port& p) {
    // The port counts as inactive afterwards even without that entry point.
    if (auto deactivateFn = lib_.entry<XlPortMaskFn>("xlDeactivateChannel")) deactivateFn(p.handle, p.mask);
    p.active = false;
  }

  void closePort(int bus) {
    Port& p = ports_[bus];
    if (p.handle < 0) return;
    deactivate(p);
    // The clock readers stop picking this port before it is closed.
    clockPort_[bus] = -1;
    if (auto closeFn = lib_.entry<XlPortFn>("xlClosePort")) closeFn(p.handle);
    // Resetting the port clears its status, error-frame count and report flag as well.
    p = Port{};
  }

  // 1 with a frame, 0 when the queue is empty (or the port closed), -1 on a failure.
  int receiveFrom(int bus, CanFrame& out) {
    Port& p = ports_[bus];
    if (p.handle < 0) return 0;
    auto receiveFn = lib_.entry<XlReceiveFn>("xlReceive");
    if (!receiveFn) return 0;
    // A port that cannot be activated is a failure, which stops the any-bus pass.
    if (!activate(p)) return -1;
    // Chip states and frames not for the application are read past, a bounded number of them.
    for (int attempt = 0; attempt < 64; ++attempt) {
      XlEvent event{};
      unsigned count = 1;
      const int status = receiveFn(p.handle, &count, &event);
      // Status 255 ends the pass quietly, just like an empty queue.
      if (status == kQueueEmpty || status == kOtherError) return 0;
      if (status != kSuccess) {
        host_.setError("UCAN_Receive: %s", errorText(status).c_str());
        return -1;
      }
      if (event.tag == kTagChipState) {
        noteChipState(p, event.busStatus);
        continue;
      }
      if (event.tag != kTagReceived) continue;
      if (event.flags & kFlagErrorFrame) {
        ++p.errorFrames;
        continue;
      }
      if (event.flags & kFlagsNotDelivered) continue;
      out.clear();
      if (event.id & kXlExtended) {
        out.id = (event.id & CanFrame::kIdMask) | CanFrame::kExtended;
      } else {
        out.id = event.id & 0x7FF;
      }
      out.setBus(bus);
      out.rtr = (event.flags & kFlagRemote) ? 1 : 0;
      // DLC is capped at 8. A remote frame keeps its length but copies no data.
      out.length = static_cast<uint8_t>(event.dlc > 8 ? 8 : event.dlc);
      if (!out.rtr) std::memcpy(out.data, event.data, out.length);
      out.timestamp = eventTimeMs(event.timeStamp);
      return 1;
    }
    return 0;
  }

  // Warning follows each event and is set or cleared. Bus-off and error are only set here; an
  // active state clears both. For example, busStatus 8 clears bus-off, error and warning.
  static void noteChipState(Port& p, uint8_t busStatus) {
    if (busStatus & kChipBusOff) p.status |= kUcanBusOff;
    if (busStatus & kChipWarning) {
      p.status |= kUcanWarning;
    } else {
      p.status &= static_cast<uint8_t>(~kUcanWarning);
    }
    if (busStatus & kChipPassive) p.status |= kUcanBusError;
    if (busStatus & kChipActive) p.status &= static_cast<uint8_t>(~(kUcanBusOff | kUcanBusError));
  }

  // Needs timeMutex_: the library is not unloaded while it is held.
  bool syncTimeMsLocked(long handle, double& ms) {
    uint64_t ns = 0;
    if (!getSyncTime_ || getSyncTime_(handle, &ns) != kSuccess) return false;
    // Nanoseconds become whole milliseconds by integer division, so 1999999 ns gives 1 ms.
    ms = static_cast<double>(ns / 1000000u);
    return true;
  }

  // Event times on the same base as the driver time the UCAN clock follows.
  uint32_t eventTimeMs(uint64_t ns) {
    // Events before the base clamp to 0. Later values are narrowed to 32 bits.
    double ms = static_cast<double>(ns / 1000000u);
    std::lock_guard<std::mutex> guard(timeMutex_);
    if (haveTimeBase_) ms -= timeBaseMs_;
    return ms < 0 ? 0u : static_cast<uint32_t>(static_cast<uint64_t>(ms));
  }

  int notLoaded(const char* operation) {
    host_.setError("%s: %s not loaded !", operation, row_.caption.c_str());
    return 0;
  }

  void trace(const char* line) {
    // Lines carry their own newline, so nothing is added.
    if (host_.params().debugFlags & 1) std::fputs(line, stderr);
  }

  CanInterfaceTypeRow row_;
  SharedLibrary lib_;
  bool driverOpen_ = false;
  XlDriverConfig config_{};
  Port ports_[2];
  // Copies of the port handles for the clock thread. -1 means no port.
  std::atomic<long> clockPort_[2] = {-1, -1};
  std::mutex timeMutex_;
  XlGetSyncTimeFn getSyncTime_ = nullptr;
  bool haveTimeBase_ = false;
  // Smallest driver time seen. It is valid only with haveTimeBase_, and both are guarded by
  // timeMutex_.
  double timeBaseMs_ = 0;
};

}  // namespace

// Returns an unopened back-end. open must succeed before other calls work.
std::unique_ptr<CanBackend> MakeVectorBackend(CanBackendHost& host, const CanInterfaceTypeRow& row) {
  return std::make_unique<VectorBackend>(host, row);
}

}  // namespace busprobe
