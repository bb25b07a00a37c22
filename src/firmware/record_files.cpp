/*
 * Reads Intel HEX and S-record text into a FirmwareImage, and writes its loaded bytes back out in
 * either format. The readers split the text with ForEachLine and decode hex pairs through a lookup
 * table. They check each record's checksum and hand data to Store, which counts stored and dropped
 * bytes, while Fail keeps only the first error in the RecordReadResult. The Intel reader also
 * takes hex-dump lines and ";EOF" comments. The writers walk loaded runs with ForEachLoadedPiece
 * and format lines with HexLine or SLine, which build each checksum while emitting the bytes.
 */
#include "firmware/record_files.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace busprobe {

namespace {

// Built at compile time: each byte value maps to its digit value, 0 to 15 for '0'-'9', 'A'-'F' and
// 'a'-'f', and to -1 for every other byte.
constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = 0; c < 10; ++c) t[static_cast<std::size_t>('0' + c)] = static_cast<int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    t[static_cast<std::size_t>('A' + c)] = static_cast<int8_t>(10 + c);
    t[static_cast<std::size_t>('a' + c)] = static_cast<int8_t>(10 + c);
  }
  return t;
}
constexpr std::array<int8_t, 256> kHexValue = MakeHexTable();

int HexDigit(char c) {
  // The cast to unsigned char keeps characters above 127 from indexing with a negative value.
  return kHexValue[static_cast<unsigned char>(c)];
}

// Decodes `count` byte pairs starting at `text[from]`; false when the text is too short or holds a
// character that is no hex digit.
bool DecodePairs(std::string_view text, std::size_t from, std::size_t count, uint8_t* out) {
  if (text.size() < from + 2 * count) return false;
  const char* p = text.data() + from;
  for (std::size_t i = 0; i < count; ++i) {
    const int hi = HexDigit(p[2 * i]);
    const int lo = HexDigit(p[2 * i + 1]);
    // The OR of two values is negative exactly when either is -1, so one test catches a bad digit
    // in either place.
    if ((hi | lo) < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// Calls `onLine(line, lineNumber)` for every line; LF, CR LF and a lone CR end a line, trailing
// blanks are cut. Returns the number of lines.
template <typename F>
int ForEachLine(std::string_view text, F&& onLine) {
  int number = 0;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  const char* s = text.data();
  while (pos < n) {
    std::size_t e = pos;
    while (e < n && s[e] != '\n' && s[e] != '\r') ++e;
    std::size_t cut = e;
    while (cut > pos && (s[cut - 1] == ' ' || s[cut - 1] == '\t')) --cut;
    ++number;
    onLine(std::string_view(s + pos, cut - pos), number);
    // CR directly followed by LF ends one line, so the LF is skipped. A final line end adds no
    // empty line, so "a\r\nb\n" counts two lines.
    if (e < n && s[e] == '\r' && e + 1 < n && s[e + 1] == '\n') ++e;
    pos = e + 1;
  }
  return number;
}

void Fail(RecordReadResult& r, int line, const char* format, long value) {
  // Later failures leave the first error's line, text, format and value untouched.
  if (r.errorLine != 0) return;
  r.errorLine = line;
  char buf[64];
  // Every format given takes exactly one long; snprintf cuts the text to 63 characters.
  std::snprintf(buf, sizeof buf, format, value);
  r.error = buf;
  r.errorFormat = format;
  r.errorValue = value;
}

void Store(FirmwareImage& image, uint32_t address, const uint8_t* data, std::size_t size,
           RecordReadResult& r) {
  // storeBlock returns how many bytes it took; the rest counts as dropped, so stored plus dropped
  // equals the bytes the records carried.
  const std::size_t stored = image.storeBlock(address, data, size);
  r.stored += stored;
  r.dropped += size - stored;
}

// "0000FF00: 12 34 ..." as the hex dump shows it: a decimal digit, seven more hex digits, ':' and
// up to 32 pairs, each after one space. Returns false when the line is not of that form.
bool ReadDumpLine(std::string_view line, FirmwareImage& image, RecordReadResult& r) {
  // The leading decimal digit keeps lines starting with a letter from passing as dump lines; all
  // eight address characters must still be hex digits.
  if (line.size() < 9 || line[8] != ':' || line[0] < '0' || line[0] > '9') return false;
  uint32_t address = 0;
  for (int i = 0; i < 8; ++i) {
    const int d = HexDigit(line[static_cast<std::size_t>(i)]);
    if (d < 0) return false;
    address = address << 4 | static_cast<uint32_t>(d);
  }
  uint8_t bytes[32];
  std::size_t count = 0;
  std::size_t i = 9;
  // Stops at the first group that is not a space and two hex digits followed by a space or the
  // line end. Anything after that is ignored; "00001000: 12 34" stores two bytes at 0x1000.
  while (count < 32 && i + 2 < line.size() && line[i] == ' ') {
    const int hi = HexDigit(line[i + 1]);
    const int lo = HexDigit(line[i + 2]);
    if ((hi | lo) < 0 || (i + 3 < line.size() && line[i + 3] != ' ')) break;
    bytes[count++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 3;
  }
  // A line with an address and colon but no pairs still counts as a dump line and stores nothing.
  Store(image, address, bytes, count, r);
  return true;
}

bool IsEofComment(std::string_view line) {
  // Index 0 is the ';' the caller checked; after blanks, "EOF" in any case matches, so "; eof"
  // ends the file.
  std::size_t i = 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (line.size() < i + 3) return false;
  const auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  return up(line[i]) == 'E' && up(line[i + 1]) == 'O' && up(line[i + 2]) == 'F';
}

const char kHexDigits[] = "0123456789ABCDEF";

void PutByte(std::string& out, uint8_t b, unsigned& sum) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 15];
  sum += b;
}

void HexLine(std::string& out, uint8_t type, uint16_t address, const uint8_t* data, std::size_t n) {
  unsigned sum = 0;
  out += ':';
  PutByte(out, static_cast<uint8_t>(n), sum);
  PutByte(out, static_cast<uint8_t>(address >> 8), sum);
  PutByte(out, static_cast<uint8_t>(address), sum);
  PutByte(out, type, sum);
  for (std::size_t i = 0; i < n; ++i) PutByte(out, data[i], sum);
  unsigned ignored = 0;
  // The two's complement of the sum makes all bytes of the line add up to 0 mod 256, as the reader
  // checks; the end record ":00000001FF" sums to 1 and gets FF.
  PutByte(out, static_cast<uint8_t>(-sum), ignored);
  out += "\r\n";
}

void SLine(std::string& out, int type, int addressBytes, uint32_t address, const uint8_t* data,
           std::size_t n) {
  unsigned sum = 0;
  out += 'S';
  out += static_cast<char>('0' + type);
  // The count covers the address bytes, the data and the checksum byte.
  PutByte(out, static_cast<uint8_t>(addressBytes + n + 1), sum);
  for (int k = addressBytes - 1; k >= 0; --k) PutByte(out, static_cast<uint8_t>(address >> (8 * k)), sum);
  for (std::size_t i = 0; i < n; ++i) PutByte(out, data[i], sum);
  unsigned ignored = 0;
  // The one's complement makes count, address, data and checksum add up to 0xFF mod 256, the
  // reader's test.
  PutByte(out, static_cast<uint8_t>(~sum), ignored);
  out += "\r\n";
}

// Walks the runs of loaded bytes in [start, end]: calls `emit(address, bytes, n)` for pieces of at
// most `perLine` bytes that never cross a 64 KiB boundary.
template <typename F>
void ForEachLoadedPiece(const FirmwareImage& image, uint32_t start, uint32_t end, std::size_t perLine,
                        F&& emit) {
  uint8_t buf[256];
  // 64 bits so a + n cannot wrap when end is 0xFFFFFFFF.
  uint64_t a = start;
  while (a <= end) {
    const std::optional<uint32_t> next = image.nextLoaded(static_cast<uint32_t>(a));
    if (!next || *next > end) break;
    a = *next;
    std::size_t n = 0;
    // A piece ends at perLine, at end, at the first unloaded byte, or before a 64 KiB boundary.
    // Loaded bytes 0xFFFE to 0x10001 give two pieces: 0xFFFE-0xFFFF and 0x10000-0x10001.
    while (n < perLine && a + n <= end && image.isLoaded(static_cast<uint32_t>(a + n)) &&
           (n == 0 || ((a + n) & 0xFFFF) != 0)) {
      buf[n] = image.readByte(static_cast<uint32_t>(a + n));
      ++n;
    }
    emit(static_cast<uint32_t>(a), buf, n);
    a += n;
  }
}

}  // namespace

RecordReadResult ReadIntelHexText(std::string_view text, FirmwareImage& image) {
  RecordReadResult r;
  uint32_t base = 0;
  bool sawRecord = false;
  bool sawDump = false;
  const int lines = ForEachLine(text, [&](std::string_view line, int number) {
    if (line.size() > 10 && line[0] == ':') {
      sawRecord = true;
      uint8_t rec[260];
      // The count byte is decoded first, then count + 5 bytes: count, two address bytes, type,
      // data and checksum; rec holds the 260 bytes count 255 needs.
      if (!DecodePairs(line, 1, 1, rec) || !DecodePairs(line, 1, std::size_t{rec[0]} + 5, rec)) {
        Fail(r, number, "ChkSum (l%ld)?", number);
        return;
      }
      const std::size_t count = rec[0];
      unsigned sum = 0;
      for (std::size_t i = 0; i < count + 5; ++i) sum += rec[i];
      if ((sum & 0xFF) != 0) {
        Fail(r, number, "ChkSum (l%ld)?", number);
        return;
      }
      const uint32_t address = static_cast<uint32_t>(rec[1]) << 8 | rec[2];
      const uint8_t* data = rec + 4;
      const auto value = [&] {
        uint32_t v = 0;
        for (std::size_t i = 0; i < count; ++i) v = v << 8 | data[i];
        return v;
      };
      switch (rec[3]) {
        case 0:
          // Example: a type 4 record with data 00 01 sets base 0x10000, so a data record at 0x1234
          // stores at 0x11234. Type 2 with 1000 gives the same base.
          Store(image, base + address, data, count, r);
          break;
        case 1:
          r.sawEnd = true;
          break;
        case 2:
        case 4:
          if (count != 2) {
            Fail(r, number, "bad length(%ld)", number);
            break;
          }
          base = rec[3] == 2 ? value() << 4 : value() << 16;
          break;
        case 3:
        case 5:
          // Start records of any length other than four bytes are ignored without an error; type 3
          // marks the address as segmented.
          if (count == 4) image.setStartAddress(FirmwareStartAddress{value(), rec[3] == 3});
          break;
        default:
          // The value shown here is the record type, not the line number.
          Fail(r, number, "HEX-record%ld??", rec[3]);
          break;
      }
    } else if (!line.empty() && line[0] == ';') {
      if (IsEofComment(line)) r.sawEnd = true;
    } else if (ReadDumpLine(line, image, r)) {
      sawDump = true;
    }
  });
  if (r.errorLine == 0 && !r.sawEnd && (sawRecord || !sawDump)) {
    r.errorLine = std::max(lines, 1);
    r.error = "No EOF-record";
    r.errorFormat = "No EOF-record";
  }
  return r;
}

RecordReadResult ReadSRecordText(std::string_view text, FirmwareImage& image) {
  RecordReadResult r;
  const int lines = ForEachLine(text, [&](std::string_view line, int number) {
    // Lines that do not start with 'S' and a digit are skipped silently.
    if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9') return;
    const int type = line[1] - '0';
    // Address bytes per type: S0 2, S1 2, S2 3, S3 4, S5 2, S6 3, S7 4, S8 3, S9 2. Type 4 has
    // none and fails.
    static constexpr std::array<int, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    if (type == 4) {
      Fail(r, number, "S-record%ld??", type);
      return;
    }
    uint8_t rec[256];
    // The count byte counts the address, data and checksum bytes that follow it, so rec receives
    // count + 1 bytes.
    if (!DecodePairs(line, 2, 1, rec) || !DecodePairs(line, 2, std::size_t{rec[0]} + 1, rec)) {
      Fail(r, number, "ChkSum (l%ld)?", number);
      return;
    }
    const std::size_t count = rec[0];
    unsigned sum = 0;
    for (std::size_t i = 0; i <= count; ++i) sum += rec[i];
    if ((sum & 0xFF) != 0xFF) {
      Fail(r, number, "ChkSum (l%ld)?", number);
      return;
    }
    const std::size_t addressBytes = static_cast<std::size_t>(kAddressBytes[static_cast<std::size_t>(type)]);
    // The count must hold the address and the checksum.
    if (count < addressBytes + 1) {
      Fail(r, number, "bad length(%ld)", number);
      return;
    }
    uint32_t address = 0;
    for (std::size_t i = 0; i < addressBytes; ++i) address = address << 8 | rec[1 + i];
    // S0 headers and S5/S6 count records only have their checksum and length checked.
    if (type >= 1 && type <= 3) {
      Store(image, address, rec + 1 + addressBytes, count - addressBytes - 1, r);
    } else if (type >= 7) {
      r.sawEnd = true;
      // Most tools write 0 when the image has no entry point.
      if (address != 0) image.setStartAddress(FirmwareStartAddress{address, false});
    }
  });
  if (r.errorLine == 0 && !r.sawEnd) {
    r.errorLine = std::max(lines, 1);
    r.error = "No EOF-record";
    r.errorFormat = "No EOF-record";
  }
  return r;
}

std::string WriteIntelHexText(const FirmwareImage& image, uint32_t start, uint32_t end,
                              const RecordWriteOptions& options) {
  std::string out;
  // The count field is one byte, and the piece buffer holds 256.
  const std::size_t perLine = static_cast<std::size_t>(std::clamp(options.bytesPerLine, 1, 255));
  uint32_t upper = 0;
  ForEachLoadedPiece(image, start, end, perLine, [&](uint32_t address, const uint8_t* data, std::size_t n) {
    // An extended linear address record precedes the first piece whose upper 16 bits differ from
    // the last ones written. Since upper starts at 0, images below 64 KiB get none. Pieces never
    // cross 64 KiB, so each 16-bit record address is exact.
    if ((address >> 16) != upper) {
      upper = address >> 16;
      const uint8_t ela[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      HexLine(out, 4, 0, ela, 2);
    }
    HexLine(out, 0, static_cast<uint16_t>(address), data, n);
  });
  if (const auto& s = image.startAddress()) {
    const uint8_t v[4] = {static_cast<uint8_t>(s->value >> 24), static_cast<uint8_t>(s->value >> 16),
                          static_cast<uint8_t>(s->value >> 8), static_cast<uint8_t>(s->value)};
    HexLine(out, s->segmented ? 3 : 5, 0, v, 4);
  }
  HexLine(out, 1, 0, nullptr, 0);
  return out;
}

std::string WriteSRecordText(const FirmwareImage& image, uint32_t start, uint32_t end,
                             const RecordWriteOptions& options) {
  // Four address bytes, 250 data bytes and the checksum fill the one-byte count at 255.
  const std::size_t perLine = static_cast<std::size_t>(std::clamp(options.bytesPerLine, 1, 250));
  // Example: top 0x12345 with minAddressBytes 2 gives width 3, so data goes in S2 records and the
  // file ends with S8.
  uint32_t top = image.lastLoaded(end).value_or(0);
  if (const auto& s = image.startAddress()) top = std::max(top, s->linear());
  int width = std::clamp(options.minAddressBytes, 2, 4);
  if (top > 0xFFFFFF) {
    width = 4;
  } else if (top > 0xFFFF) {
    width = std::max(width, 3);
  }
  std::string out;
  // The header goes into an S0 record at address 0, cut to 60 characters.
  const std::string_view header = std::string_view(options.header).substr(0, 60);
  SLine(out, 0, 2, 0, reinterpret_cast<const uint8_t*>(header.data()), header.size());
  uint32_t records = 0;
  ForEachLoadedPiece(image, start, end, perLine, [&](uint32_t address, const uint8_t* data, std::size_t n) {
    // width - 1 picks S1, S2 or S3.
    SLine(out, width - 1, width, address, data, n);
    ++records;
  });
  // Above 0xFFFFFF records no count record is written.
  if (records <= 0xFFFF) {
    SLine(out, 5, 2, records, nullptr, 0);
  } else if (records <= 0xFFFFFF) {
    SLine(out, 6, 3, records, nullptr, 0);
  }
  const uint32_t entry = image.startAddress() ? image.startAddress()->linear() : 0;
  // 11 - width gives S9, S8 or S7, matching the data record type; without a start address the
  // entry is 0.
  SLine(out, 11 - width, width, entry, nullptr, 0);
  return out;
}

}  // namespace busprobe
