// What the firmware updater window shows, as text and colour classes a window paints: the hex dump
// of the image (row text and one colour per byte), the sector grid, the status line with its
// panel colour, and the progress of a send, read or verify. The window formats only the rows it
// shows, so a dump over all 64 pages stays as fast as one over a single page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "firmware/raw_boot_protocol.h"

namespace busprobe {

class Translator;

// A byte's colour in the dump: error mark red (255,0,0), loaded green (0,255,0), else grey
// (128,128,128).
enum class DumpColour { kGrey, kGreen, kRed };
DumpColour DumpColourOf(uint8_t flags);

inline constexpr uint32_t kDumpBytesPerRow = 16;
// Columns of a row's text: the address "%08lX:", then " %02X" per byte, three spaces and the
// bytes as characters.
inline constexpr int kDumpHexColumn = 10;   // first hex digit of byte 0; byte i at 10 + 3 * i
inline constexpr int kDumpCharColumn = 60;  // byte i's character at 60 + i

struct DumpRow {
  uint32_t address = 0;
  std::string text;
  DumpColour addressColour = DumpColour::kGrey;  // by the OR of the row's flags
  std::array<DumpColour, kDumpBytesPerRow> byteColours{};
};

DumpRow FormatDumpRow(const FirmwareImage& image, uint32_t address);

// The rows of the dump: 16 bytes each over every page the image uses, in address order, so an
// image spread over distant addresses needs no rows for the space between its pages.
class DumpLayout {
 public:
  void rebuild(const FirmwareImage& image);
  int rowCount() const { return static_cast<int>(bases_.size()) * kRowsPerPage; }
  uint32_t rowAddress(int row) const;
  // The row that shows `address`, or the first row after it; the last row when none follows; -1
  // without rows.
  int rowOf(uint32_t address) const;

 private:
  static constexpr int kRowsPerPage = static_cast<int>(kFirmwarePageSize / kDumpBytesPerRow);
  std::vector<uint32_t> bases_;
};

// The sector grid's columns (the status in the language of `tr`) "Chip", "Sector", "Address", "Size",
// "Status", "Info"; its rows end at the first sector with a negative chip number.
inline constexpr int kSectorGridColumns = 6;
std::vector<std::array<std::string, kSectorGridColumns>> SectorGridRows(
    const std::vector<RawBootSector>& sectors, const Translator* tr = nullptr);

// The status panel: red while an error is pending, yellow while connecting, green otherwise.
enum class StatusColour { kRed, kYellow, kGreen };
StatusColour UpdaterStatusColour(int status, RawBootState state);

struct TransferProgress {
  int percent = 0;
  uint64_t done = 0;
  uint64_t total = 0;
  double bytesPerSecond = 0.0;
};
TransferProgress TransferProgressAt(const RawBootProtocol::Progress& p, double nowMs);
// "37 %, 12345 of 33333 bytes, 4567 bytes/s".
std::string TransferProgressText(const TransferProgress& p, const Translator* tr = nullptr);

}  // namespace busprobe
