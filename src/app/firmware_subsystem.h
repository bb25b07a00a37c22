// The firmware updater's core: the image it holds, the names of the files it was loaded from and
// saved to, and section FirmwareUpdater of the configuration. Image files named on the command
// line are loaded into it (a BIN file asks for its address) and reported in the messages window;
// headless, --convert IN OUT converts an image file into another format (--base ADDR: where a
// BIN input lies). It provides itself and its bootloader protocol (RawBootProtocol), which it joins
// to the application: frames out through the common send path, every received frame in at the
// bootloader's place of the road of a frame, and blocking waits over the receive path.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/subsystem.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_settings.h"
#include "firmware/raw_boot_protocol.h"

namespace busprobe {

class CanopenBootProtocol;
class Translator;
class FirmwareDeviceSimulator;
class Ucan;
struct FirmwareSimulatorKind;
struct SdoSettings;

class FirmwareSubsystem final : public Subsystem {
 public:
  explicit FirmwareSubsystem(SubsystemContext& c);
  ~FirmwareSubsystem() override;

  void settings(SettingsIo& io) override;
  std::vector<std::string> fileExtensions() const override;
  void openFile(const std::string& path) override;
  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override;

  // Loads an image file as the updater does (a BIN file asks for its addresses), then prints the
  // load status and the firmware report; true when it loaded.
  bool loadImageFile(const std::string& path);

  // Loads `in` (a BIN file at `binBase`) and writes its whole loaded range to `out` in the format
  // the name asks for (".c": C source), printing the load status and the firmware report. False
  // with the failing status printed.
  bool convert(const std::string& in, const std::string& out, uint32_t binBase);

  const FirmwareImage& image() const { return image_; }
  FirmwareImage& image() { return image_; }
  const std::string& loadedFile() const { return loadedFile_; }
  const std::string& savedFile() const { return savedFile_; }
  void setLoadedFile(const std::string& path) { loadedFile_ = path; }
  void setSavedFile(const std::string& path) { savedFile_ = path; }
  int protocol() const { return record_.protocol; }
  // 0: raw CAN, 1: CANopen; kept under "Protocol". The raw protocol keeps contact only while chosen.
  void setProtocol(int protocol) { record_.protocol = protocol == 1 ? 1 : 0; }
  // The updater window's session takes over the images named on the command line (it opens the
  // window with them) and hears of every wait of a blocking transfer (it refreshes the window).
  void setOpenFileHandler(std::function<void(const std::string&)> handler) {
    openFileHandler_ = std::move(handler);
  }
  void setWaitObserver(std::function<void()> observer) { link_.waitObserver = std::move(observer); }
  FirmwareImage& mutableImage() { return image_; }
  RawBootProtocol& rawBoot() { return rawBoot_; }
  // The CANopen variant over the application's SDO client; null without the CANopen subsystem.
  CanopenBootProtocol* canopenBoot() { return canopenBoot_.get(); }
  // The SDO client's node: where the CANopen variant starts looking for the coupler.
  int sdoClientNode() const;
  MessageLog& messages() { return messages_; }
  UserQuestions& questions() { return questions_; }
  // The application's translator: status texts, reports and questions made in the core are built
  // from translated formats.
  const Translator* translator() const { return &translator_; }
  Clock& clock() { return clock_; }
  Ucan* ucan();
  // --simulate-device: a simulated bootloader device answers on the bus from now on.
  void startSimulator(const FirmwareSimulatorKind& kind);
  FirmwareDeviceSimulator* simulator() { return simulator_.get(); }
  // The updater is open: the protocol takes the bus's frames and runs on the tick (connecting,
  // keep-alive, queries). Closed, it neither listens nor sends.
  void openUpdater();
  void closeUpdater();
  bool updaterOpen() const { return updaterOpen_; }

 private:
  // The bootloader protocol's view of the application.
  class RawBootLink final : public RawBootPort {
   public:
    explicit RawBootLink(SubsystemContext& c);
    bool TransmitFrame(const CanFrame& frame) override;
    Clock& clock() override { return clock_; }
    void WaitForFrames(double untilMs) override;
    int canStatus() override;
    void PrintMessage(const std::string& line) override;
    // The bootloader's place on the road of a frame: hands the frame to the protocol unless it is
    // the echo of one of its own.
    void deliver(RawBootProtocol& protocol, const CanFrame& frame);
    std::function<void()> waitObserver;

   private:
    bool busEchoesOwnFrames() const;

    Clock& clock_;
    MessageLog& messages_;
    TransmitPath transmit_;
    SubsystemServices& services_;
    // Frames sent on a bus that hands the sender a copy, until the copy came back.
    std::deque<CanFrame> echoes_;
    // Frames the protocol took since it was made: a wait ends when this moves.
    uint64_t taken_ = 0;
  };

  void printReport(const std::string& imageFile);

  RawBootLink link_;
  RawBootProtocol rawBoot_;
  std::unique_ptr<CanopenBootProtocol> canopenBoot_;
  std::unique_ptr<FirmwareDeviceSimulator> simulator_;
  Clock& clock_;
  TransmitPath transmit_;
  SubsystemServices& services_;
  const SdoSettings& sdoSettings_;
  bool updaterOpen_ = false;
  MessageLog& messages_;
  UserQuestions& questions_;
  const Translator& translator_;
  FirmwareImage image_;
  FirmwareSettings record_;
  std::string loadedFile_;
  std::string savedFile_;
  std::function<void(const std::string&)> openFileHandler_;
  // The target of --convert: a file name on the command line, not an image to open.
};

SubsystemRow FirmwareSubsystemRow();

// An address of the command line: hexadecimal, with or without "0x", 32 bits.
bool ParseHexAddress(const std::string& v, uint32_t& out);

}  // namespace busprobe
