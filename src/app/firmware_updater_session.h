// The firmware updater window's core: every command of its menu with its prompts (load and save
// in every format, export as C, prepare/patch, send, send shifted, simulated send, read, verify,
// erase, GO, access code, stop, the protocol choice), and what the window shows (the dump rows,
// the firmware report, the sector grid, the status line with its colour, the progress of a
// transfer). The image, the file names and the bootloader protocol belong to FirmwareSubsystem;
// this session drives them and keeps the texts. The window calls the commands and reads the
// state back when told (UiTopic::kFirmware, and the tick's phase while it is open).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/subsystem.h"
#include "firmware/software_info.h"
#include "firmware/updater_view.h"

namespace busprobe {

class FirmwareSubsystem;
struct MainSettings;

SubsystemRow FirmwareUpdaterSubsystemRow();

// The texts of the protocol choice; the CANopen one ends with the SDO client's node.
inline constexpr char kRawCanProtocolCaption[] = "Bootloader Protocol : Raw CAN";
inline constexpr char kCanopenProtocolCaption[] = "Bootloader Protocol : CANopen, NodeID=";

class FirmwareUpdaterSession final : public Subsystem {
 public:
  explicit FirmwareUpdaterSession(SubsystemContext& c);
  FirmwareUpdaterSession(const FirmwareUpdaterSession&) = delete;
  FirmwareUpdaterSession& operator=(const FirmwareUpdaterSession&) = delete;

  // The window opens and closes: the bootloader protocol runs exactly while it is open. The
  // window is wanted from an image named on the command line until it closes.
  void open();
  void close();
  bool isOpen() const;
  bool windowWanted() const { return wanted_; }

  // An image named on the command line: loaded, reported in the messages window and shown in the
  // updater, which opens.
  bool openImage(const std::string& path);

  // The menu's commands. Each returns true when it did its work; a cancelled prompt returns false
  // and leaves everything as it was.
  bool loadFile();
  bool loadImageFile(const std::string& path);
  bool saveFile();
  bool exportCSource();
  bool prepareImage();
  bool send();
  bool simulatedSend();
  bool sendShifted();
  bool read();
  bool verify();
  bool eraseSectors();
  void startUserProgram();
  bool enterAccessCode();
  // The CANopen protocol's detected devices: a search from the SDO client's node through the
  // nodes, the grid's rows against the loaded image, and the double click that cycles a row's
  // mark (false for a row of another article number). Send and verify take the marked devices.
  bool searchDevices();
  std::vector<std::array<std::string, 5>> deviceRows() const;
  bool cycleDeviceMark(int row);
  // Ends the running transfer at its next wait (ESC).
  void stop();
  // A pending error blocks sending: the connection starts over.
  void reconnect();
  void setProtocol(int protocol);
  int protocol() const;
  std::string protocolCaption(int protocol) const;

  // What the window shows.
  const FirmwareImage& image() const;
  // Moves with every change of the image's bytes or flags: the dump repaints.
  uint64_t imageVersion() const { return imageVersion_; }
  const DumpLayout& dumpLayout() const { return layout_; }
  // The address the dump scrolls to (the lowest after a load, the first difference after a verify).
  uint32_t dumpStart() const { return dumpStart_; }
  const std::string& report() const { return report_; }
  // Moves with every image load: the firmware info page with its report comes to the front.
  uint64_t loads() const { return loads_; }
  const std::string& statusText() const { return statusText_; }
  StatusColour statusColour() const;
  std::string stateLine() const;
  // The detected device's line: the load's error, "Patched CRC32 ...".
  const std::string& deviceInfo() const { return deviceInfo_; }
  std::vector<std::array<std::string, kSectorGridColumns>> sectorRows() const;
  TransferProgress progress() const;
  bool busy() const { return busy_; }
  const std::string& defaultSaveName() const { return defaultSaveName_; }
  const std::string& loadedFile() const;
  bool canSend() const;
  // Moves with every search and every change of a device's mark: the grid is built again.
  uint64_t devicesVersion() const { return devicesVersion_; }

  // Called at the tick's phase while the window is open: takes the protocol's news (status text,
  // the bootloader number the report compares, the sector table); true when the window is due a
  // refresh.
  bool poll();

 private:
  const Translator* translator() const;
  std::string tr(const char* english) const;
  struct Seen {
    int state = -1, status = -1;
    long bootloader = -99;
    std::string protocolText;
    uint64_t sectors = 0;
    bool operator==(const Seen&) const = default;
  };
  Seen seenNow() const;
  void imageChanged();
  void refreshReport();
  void takeProtocolText();
  void notify();
  // Runs a blocking command with the busy mark and a refresh at its end.
  template <class F>
  bool blocking(F&& command);
  bool askRange(const char* verb, uint32_t& first, uint32_t& last);
  bool rawProtocolChosen();
  bool canopenChosen() const;
  // Runs a CANopen command with the busy mark; the protocol's news reach the window as they come.
  template <class F>
  bool canopenBlocking(F&& command);
  bool canopenSend();
  bool canopenVerify();
  // Yes when the image needs no other bootloader than the device's, or the user accepts it.
  bool bootloaderAccepted();
  long deviceBootloader() const;

  FirmwareSubsystem& firmware_;
  Clock& clock_;
  MessageLog& messages_;
  UserQuestions& questions_;
  ChangeNotifications& notify_;
  MainSettings& settings_;
  bool wanted_ = false;
  bool busy_ = false;
  bool lastFailed_ = false;  // the last transfer command failed
  uint64_t devicesVersion_ = 0;
  double lastWaitNotifyMs_ = -1e9;
  int lastWaitPercent_ = -1;
  uint64_t imageVersion_ = 0;
  uint64_t loads_ = 0;
  DumpLayout layout_;
  uint32_t dumpStart_ = 0;
  std::optional<SoftwareInfo> info_;
  std::string report_;
  std::string statusText_;
  std::string deviceInfo_;
  std::string defaultSaveName_;
  Seen seen_;
};

}  // namespace busprobe
