// The CANopen variant of the firmware update: text commands carried in SDO transfers to a coupler
// node and the devices behind it. Objects of the coupler:
//   0x5FE6 sub 0  read: device 0's name; write: a command for device 0
//   0x5FE4 sub 0  the number of further devices; sub 1..19 their names
//   0x5FE5 sub n  write: a command for device n
//   0x5FE7 sub 0  read: the reply to the last command
// Commands: "p FIRST LAST" (prepare), "e FIRST LAST" (erase), "w ADDR HEXBYTES" (one page),
// "c FIRST LAST" (CRC-32 of the range, replied as "f=FIRST t=LAST r=CRC"), "x" (reboot). Every
// address is hexadecimal with 8 digits and carries the image's mirror offset.
//
// It runs every transfer through the SDO client's blocking transfer (SdoClientPort), so the
// application's receive path keeps running while it waits; tests plug in an engine of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "canopen/sdo_blocking_transfer.h"
#include "firmware/canopen_boot_devices.h"
#include "firmware/firmware_image.h"
#include "firmware/software_info.h"

namespace busprobe {

class Translator;

inline constexpr uint16_t kFwuCommandObject = 0x5FE6;  // device 0's name and commands
inline constexpr uint16_t kFwuDeviceListObject = 0x5FE4;
inline constexpr uint16_t kFwuDeviceCommandObject = 0x5FE5;
inline constexpr uint16_t kFwuReplyObject = 0x5FE7;
inline constexpr int kFwuMinPageSize = 16;
inline constexpr int kFwuMaxPageSize = 262;

// The image identity the grid compares devices with, from the image's software info structure.
CanopenBootImageId CanopenBootImageIdOf(const std::optional<SoftwareInfo>& info);

// The CRC-32 of [first, last] of the image (missing bytes 0xFF), however long the range: the
// device computes its reply over the whole range it was given.
uint32_t CanopenBootRangeCrc(const FirmwareImage& image, uint32_t first, uint32_t last);

// The "f=", "t=" and "r=" values of a verify reply (8 hex digits each); false when one is missing.
bool ParseCanopenBootCrcReply(const std::string& reply, uint32_t& from, uint32_t& to, uint32_t& crc);

class CanopenBootProtocol {
 public:
  // `print`: lines for the messages window.
  CanopenBootProtocol(SdoClientPort& sdo, std::function<void(const std::string&)> print);
  // Status texts and printed lines in the current language of this translator (English without).
  void setTranslator(const Translator* translator) { translator_ = translator; }

  // Finds the coupler: reads 0x5FE6 at startNode; with `scan`, a node that gives no answer within
  // 0.1 s makes way for the next one through 1..127, once round. Then reads the further devices.
  // The device list starts over; true when a coupler answered.
  bool Discover(int startNode, bool scan);

  // Programs every device CanopenBootWanted takes, in device order from `current` on (and round
  // to those before it). True when no device it took failed (also when there was nothing to do).
  bool Program(const FirmwareImage& image, int current = 0);

  // Asks every found device of the image's article number (unless marked "don't update") for the
  // CRC-32 of the image's range and compares it; a device that differs gets the error mark. True
  // when at least one device was asked and all of them matched.
  bool Verify(const FirmwareImage& image);

  // Ends a discovery or a programming run after the transfer under way.
  void Stop() { abort_ = true; }

  int node() const { return node_; }
  bool busy() const { return busy_; }
  const std::string& statusText() const { return statusText_; }
  // Set while a failure is pending (the status line's red panel).
  bool errorPending() const { return error_; }
  std::vector<CanopenBootDevice>& devices() { return devices_; }
  const std::vector<CanopenBootDevice>& devices() const { return devices_; }
  int programmedCount() const { return programmed_; }
  int errorCount() const { return errors_; }

  // Progress of a programming run: page bytes the devices took, of all the run has to write.
  uint64_t bytesDone() const { return bytesDone_; }
  uint64_t bytesTotal() const { return bytesTotal_; }
  // Called after every page written and at every change of the status text.
  std::function<void()> onProgress;

 private:
  bool readString(uint16_t index, uint8_t subIndex, int timeoutMs, std::string& out);
  bool readByte(uint16_t index, uint8_t subIndex, int timeoutMs, uint8_t& out);
  bool sendCommand(const CanopenBootDevice& d, const std::string& command, bool quiet = false);
  bool readReply(std::string& out);
  void setStatus(const std::string& text);
  const char* tr(const char* english) const;
  bool programDevice(CanopenBootDevice& d, const FirmwareImage& image,
                     const std::optional<SoftwareInfo>& info);
  bool checkCrc(CanopenBootDevice& d, const FirmwareImage& image, const std::optional<SoftwareInfo>& info);
  bool failDevice(CanopenBootDevice& d, bool readTheReply);
  void print(const std::string& line) {
    if (print_) print_(line);
  }

  SdoClientPort& sdo_;
  const Translator* translator_ = nullptr;
  std::function<void(const std::string&)> print_;
  int node_ = 0;
  bool busy_ = false;
  bool abort_ = false;
  bool error_ = false;
  std::string statusText_;
  std::vector<CanopenBootDevice> devices_;
  int programmed_ = 0;
  int errors_ = 0;
  uint64_t bytesDone_ = 0;
  uint64_t bytesTotal_ = 0;
};

}  // namespace busprobe
