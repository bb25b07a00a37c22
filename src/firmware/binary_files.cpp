/*
 * Converts between a FirmwareImage and byte strings: raw BIN bytes clipped to an address range,
 * the segmented BI2 format, and the image as C array source text. Every BI2 block starts with a
 * 20-byte header that PutHeader builds and Le32 reads back: "SBF2", a four-character tag, then
 * little-endian size, address and a last field. The BI2 checksum is the byte sum over the whole
 * file. The writer sets the final byte so that this sum is 0 modulo 256, and the reader checks
 * exactly that once it reaches the EOF block.
 */
#include "firmware/binary_files.h"

#include <algorithm>
#include <cstring>

#include "firmware/text_format.h"

namespace busprobe {

namespace {

constexpr std::size_t kHeaderSize = 20;
constexpr uint32_t kInfoBlockSize = 512;
constexpr char kBi2Title[] =
    "Segmented Binary File V1.0 by Rilo = Contains uC firmware by NVK Systemtechnik ";

uint32_t Le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 8 | static_cast<uint32_t>(u[2]) << 16 |
         static_cast<uint32_t>(u[3]) << 24;
}

void PutLe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

// The size field counts the header itself, so a header-only block such as EOF has size 20.
void PutHeader(std::string& out, const char* tag, uint32_t size, uint32_t address, uint32_t last) {
  char h[kHeaderSize];
  std::memcpy(h, "SBF2", 4);
  std::memcpy(h + 4, tag, 4);
  PutLe32(h + 8, size);
  PutLe32(h + 12, address);
  PutLe32(h + 16, last);
  out.append(h, kHeaderSize);
}

// Bytes are added as unsigned values; only the low byte of the sum matters for the BI2 checksum.
unsigned SumOf(std::string_view bytes) {
  unsigned sum = 0;
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

// Copies text into a field of `width` bytes, keeping room for the NUL.
void PutText(char* field, std::size_t width, std::string_view text) {
  // The field is not cleared here, so the NUL depends on the caller passing zeroed memory, as the
  // INFO payload is. Text longer than width - 1 is cut.
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::size_t StoreBinBytes(std::string_view bytes, uint32_t start, uint32_t maxEnd, FirmwareImage& image) {
  if (maxEnd < start) return 0;
  // The length is computed in 64 bits so that maxEnd 0xFFFFFFFF with start 0 cannot overflow. For
  // example, start 0x100, maxEnd 0x1FF and 300 bytes give at most 256 bytes to store.
  const std::size_t n =
      static_cast<std::size_t>(std::min<uint64_t>(bytes.size(), uint64_t{maxEnd} - start + 1));
  return image.storeBlock(start, reinterpret_cast<const uint8_t*>(bytes.data()), n);
}

std::string BinBytes(const FirmwareImage& image, uint32_t start, uint32_t end) {
  if (end < start) return {};
  // One byte per address, end included, with the count taken in 64 bits.
  std::string out(static_cast<std::size_t>(uint64_t{end} - start + 1), '\0');
  image.readBlock(start, reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

Bi2ReadResult ReadBi2Bytes(std::string_view bytes, uint32_t lo, uint32_t hi, FirmwareImage& image) {
  Bi2ReadResult r;
  unsigned sum = 0;
  std::size_t pos = 0;
  // The loop stops when fewer than 20 bytes remain, so a tail shorter than a header is ignored.
  // Each header is added to the sum before it is validated.
  while (bytes.size() - pos >= kHeaderSize) {
    const char* h = bytes.data() + pos;
    sum += SumOf(bytes.substr(pos, kHeaderSize));
    pos += kHeaderSize;
    const uint32_t size = Le32(h + 8);
    if (std::memcmp(h, "SBF2", 4) != 0 || size < kHeaderSize) {
      r.status = Bi2Status::kIllegalStructure;
      return r;
    }
    // Bytes after the EOF block are neither read nor summed, but the EOF header itself is part of
    // the sum.
    if (std::memcmp(h + 4, " EOF", 4) == 0) {
      r.sawEof = true;
      break;
    }
    // A block whose size runs past the data is cut to what remains. Blocks that are neither DATA
    // nor EOF are skipped, but their bytes are still summed.
    const std::size_t payload = std::min<std::size_t>(size - kHeaderSize, bytes.size() - pos);
    if (std::memcmp(h + 4, "DATA", 4) == 0 && lo <= hi) {
      // Only the part of the payload whose addresses lie in [lo, hi] is stored.
      const uint64_t address = Le32(h + 12);
      const uint64_t from = std::max<uint64_t>(address, lo);
      // Example: a DATA block at 0x1000 with 0x100 bytes and [lo, hi] = [0x1080, 0xFFFF] gives
      // from 0x1080 and to 0x1100, so only the second half is stored. The whole payload is still
      // summed below.
      const uint64_t to = std::min<uint64_t>(address + payload, uint64_t{hi} + 1);
      if (from < to) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data() + pos + (from - address));
        const std::size_t n = static_cast<std::size_t>(to - from);
        const std::size_t stored = image.storeBlock(static_cast<uint32_t>(from), data, n);
        r.loaded += stored;
        r.dropped += n - stored;
      }
    }
    sum += SumOf(bytes.substr(pos, payload));
    pos += payload;
  }
  // The checksum counts only when EOF was seen. On failure, loaded drops to 0 although the stored
  // bytes stay in the image.
  if (r.sawEof && (sum & 0xFF) != 0) {
    r.status = Bi2Status::kChecksumError;
    r.loaded = 0;
  }
  return r;
}

std::string WriteBi2Bytes(const FirmwareImage& image, uint32_t start, uint32_t end,
                          const Bi2WriteInfo& info) {
  std::string out;
  // The INFO header carries start and a size of 512, so its payload is 492 zeroed bytes holding
  // fixed-width fields.
  PutHeader(out, "INFO", kInfoBlockSize, start, 0);
  char payload[kInfoBlockSize - kHeaderSize] = {};
  PutText(payload, 80, kBi2Title);
  if (info.software) {
    PutText(payload + 80, 80, info.software->title);
    // Copies 16 bytes from offset 28 of the structure's raw bytes, then the two article numbers,
    // to fixed offsets in the payload.
    std::memcpy(payload + 160, info.software->raw.data() + 28, 16);
    PutLe32(payload + 176, info.software->softwareArticle);
    PutLe32(payload + 180, info.software->bootloaderArticle);
  } else {
    const std::string source = info.sourceFile.empty() ? "unknown" : BaseName(info.sourceFile);
    // __DATE__ is this program's compile date, in the same "Mmm dd yyyy" form.
    const std::string date = info.buildDate.empty() ? __DATE__ : info.buildDate;
    PutText(payload + 80, 80,
            FirmwareText("%s   Producer: BUSPROBE compiled %s ", source.c_str(), date.c_str()));
  }
  out.append(payload, sizeof payload);

  std::string piece;
  uint64_t a = start;
  // Each pass finds the next loaded address and grows a run while bytes stay loaded. A run stops
  // within end, at 0xFFFF bytes at most, or short of the next 64 KiB boundary.
  while (a <= end) {
    const std::optional<uint32_t> next = image.nextLoaded(static_cast<uint32_t>(a));
    if (!next || *next > end) break;
    const uint32_t run = *next;
    uint32_t length = 1;
    while (length < 0xFFFF && uint64_t{run} + length <= end && ((run + length) & 0xFFFF) != 0 &&
           image.isLoaded(run + length)) {
      ++length;
    }
    // The payload is rounded up to a multiple of 4, while the header's last field keeps the true
    // length. For example, a 10-byte run at 0x1000 gets size 32 and 12 payload bytes, and the
    // search resumes at 0x100C.
    const uint32_t rounded = (length + 3) & ~uint32_t{3};
    PutHeader(out, "DATA", rounded + kHeaderSize, run, length);
    const std::size_t at = out.size();
    out.resize(at + rounded);
    image.readBlock(run, reinterpret_cast<uint8_t*>(out.data() + at), rounded);
    a = uint64_t{run} + rounded;
  }

  PutHeader(out, " EOF", kHeaderSize, 0, 0);
  // Every byte but the last is summed. The last byte, the top byte of the EOF header's last field,
  // gets the negated sum, so the file total is 0 modulo 256.
  const unsigned sum = SumOf(std::string_view(out).substr(0, out.size() - 1));
  out.back() = static_cast<char>(-sum);
  return out;
}

std::string CArrayName(const std::string& targetPath) {
  // Example: "C:\out\3-fw.v2.c" gives "3-fw" after the cut at the first dot, "3_fw" after the
  // replacement and "_3_fw" after the prefix. ".bin" leaves nothing and falls back to
  // "ExportedArray".
  std::string name = BaseName(targetPath).substr(0, 41);
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) c = '_';
  }
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name = "_" + name;
  return name.empty() ? "ExportedArray" : name;
}

std::string CSourceText(const FirmwareImage& image, uint32_t start, uint32_t end,
                        const std::string& targetPath, const std::string& imageFile) {
  const std::string name = CArrayName(targetPath);
  std::string out = FirmwareText("// File created from %s\r\n", imageFile.c_str());
  out += "//      by RL's 'Busprobe'\r\n";
  out += FirmwareText("// Original address range : 0x%08lX .. 0x%08lX .\r\n\r\n",
                      static_cast<unsigned long>(start), static_cast<unsigned long>(end));
  out += "#ifndef  BYTE\r\n# define BYTE unsigned char\r\n#endif // ndef BYTE ?\r\n\r\n";
  out += FirmwareText("const BYTE %s[] =\r\n", name.c_str());
  const uint64_t length = uint64_t{end} - start + 1;
  uint8_t bytes[16];
  // Each line holds 16 bytes, with a comma after every byte except the very last one of the range.
  for (uint64_t offset = 0; offset < length; offset += 16) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(16, length - offset));
    image.readBlock(static_cast<uint32_t>(start + offset), bytes, n);
    std::string line = offset == 0 ? "{ " : "  ";
    for (std::size_t i = 0; i < n; ++i) {
      line += FirmwareText("0x%02X", bytes[i]);
      if (offset + i + 1 < length) line += ',';
    }
    // Comments line up at column 83 (counting from 0), one space after a full line at least.
    if (line.size() < 83) line.append(83 - line.size(), ' ');
    // The bracketed number is the offset from start, not the address.
    line += FirmwareText("// [0x%04lX]\r\n", static_cast<unsigned long>(offset));
    out += line;
  }
  out += FirmwareText("}; // end %s[]\r\n\r\n", name.c_str());
  return out;
}

}  // namespace busprobe
