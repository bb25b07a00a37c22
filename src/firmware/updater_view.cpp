/*
 * Turns the firmware image and the updater's protocol state into row texts, colour classes and
 * progress numbers for the window. DumpLayout keeps the sorted base address of each used page, so
 * a row number maps to a page index plus an offset within that page. Call rebuild after the
 * image's pages change and before rowAddress or rowOf are used. FormatDumpRow reads one row's
 * bytes and flags from the image, and the remaining functions format the sector grid, the status
 * colour and the transfer progress.
 */
#include "firmware/updater_view.h"

#include <algorithm>
#include <cstdio>

#include "firmware/text_format.h"

namespace busprobe {

DumpColour DumpColourOf(uint8_t flags) {
  // The error flag outranks the loaded flag, so a byte that has both shows red.
  if ((flags & kFirmwareError) != 0) return DumpColour::kRed;
  if ((flags & kFirmwareLoaded) != 0) return DumpColour::kGreen;
  return DumpColour::kGrey;
}

DumpRow FormatDumpRow(const FirmwareImage& image, uint32_t address) {
  DumpRow row;
  row.address = address;
  uint8_t bytes[kDumpBytesPerRow];
  image.readBlock(address, bytes, kDumpBytesPerRow);
  uint8_t allFlags = 0;
  // The address takes 9 characters and 16 hex fields of 3 take 48, so 3 spaces reach column 60.
  // The 16 characters and the NUL follow.
  char text[kDumpCharColumn + kDumpBytesPerRow + 1];
  int at = std::snprintf(text, sizeof text, "%08lX:", static_cast<unsigned long>(address));
  for (uint32_t i = 0; i < kDumpBytesPerRow; ++i) {
    const uint8_t flags = image.readFlags(address + i);
    allFlags |= flags;
    row.byteColours[i] = DumpColourOf(flags);
    at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), " %02X", bytes[i]);
  }
  at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "   ");
  for (uint32_t i = 0; i < kDumpBytesPerRow; ++i) {
    const uint8_t c = bytes[i];
    // Backslash and braces were the rich-text format's control characters; they stay dots.
    text[at++] = (c < 0x20 || c > 0x7E || c == '\\' || c == '{' || c == '}') ? '.' : static_cast<char>(c);
  }
  row.text.assign(text, static_cast<size_t>(at));
  // The address is coloured by the OR of all flags in the row, so a single error byte anywhere in
  // the row makes it red.
  row.addressColour = DumpColourOf(allFlags);
  return row;
}

void DumpLayout::rebuild(const FirmwareImage& image) {
  bases_.clear();
  for (int i = 0; i < image.usedPages(); ++i) bases_.push_back(image.pageBase(i));
  // Sorting makes the rows run in address order, whatever order the pages were used in.
  std::sort(bases_.begin(), bases_.end());
}

uint32_t DumpLayout::rowAddress(int row) const {
  if (row < 0 || row >= rowCount()) return 0;
  // Each page has kRowsPerPage rows of 16 bytes. For example, row kRowsPerPage + 5 is bases_[1] +
  // 5 * 16 = bases_[1] + 80.
  return bases_[static_cast<size_t>(row / kRowsPerPage)] +
         static_cast<uint32_t>(row % kRowsPerPage) * kDumpBytesPerRow;
}

int DumpLayout::rowOf(uint32_t address) const {
  if (bases_.empty()) return -1;
  for (size_t page = 0; page < bases_.size(); ++page) {
    const uint32_t base = bases_[page];
    const int first = static_cast<int>(page) * kRowsPerPage;
    // Because the bases are sorted, an address below this base lies in the gap before this page
    // and maps to the page's first row.
    if (address < base) return first;
    if (address - base < kFirmwarePageSize)
      return first + static_cast<int>((address - base) / kDumpBytesPerRow);
  }
  return rowCount() - 1;
}

std::vector<std::array<std::string, kSectorGridColumns>> SectorGridRows(
    const std::vector<RawBootSector>& sectors, const Translator* tr) {
  std::vector<std::array<std::string, kSectorGridColumns>> rows;
  for (const RawBootSector& s : sectors) {
    // A negative chip number ends the grid; sectors after it are not shown.
    if (s.chip < 0) break;
    // Sizes in whole KiB are shown in KiB, so 65536 becomes "64 KiB" while 1000 stays "1000".
    const std::string size = s.size % 1024 == 0
                                 ? FirmwareText("%lu KiB", static_cast<unsigned long>(s.size / 1024))
                                 : FirmwareText("%lu", static_cast<unsigned long>(s.size));
    rows.push_back({FirmwareText("%d", s.chip), FirmwareText("%d", s.sector),
                    FirmwareText("0x%08lX", static_cast<unsigned long>(s.address)), size,
                    FirmwareTr(tr, RawBootSectorStatusText(s.status)), s.info});
  }
  return rows;
}

StatusColour UpdaterStatusColour(int status, RawBootState state) {
  if (status != 0) return StatusColour::kRed;
  return state == RawBootState::kConnecting ? StatusColour::kYellow : StatusColour::kGreen;
}

TransferProgress TransferProgressAt(const RawBootProtocol::Progress& p, double nowMs) {
  TransferProgress t;
  t.total = p.total;
  // done is clamped to total, so the percentage never passes 100. A total of 0 gives 0 % instead
  // of a division by zero.
  t.done = std::min(p.done, p.total);
  t.percent = p.total == 0 ? 0 : static_cast<int>(t.done * 100 / p.total);
  const double seconds = (nowMs - p.startMs) / 1000.0;
  // Elapsed time of zero or less gives 0 bytes/s instead of a division by zero or a negative rate.
  t.bytesPerSecond = seconds > 0 ? static_cast<double>(t.done) / seconds : 0.0;
  return t;
}

std::string TransferProgressText(const TransferProgress& p, const Translator* tr) {
  return FirmwareTrText(tr, "%d %%, %llu of %llu bytes, %.0f bytes/s", p.percent,
                        static_cast<unsigned long long>(p.done), static_cast<unsigned long long>(p.total),
                        p.bytesPerSecond);
}

}  // namespace busprobe
