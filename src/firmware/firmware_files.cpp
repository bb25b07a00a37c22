/*
 * Loads firmware files into a FirmwareImage and saves address ranges of one, choosing the format
 * from the file's extension. LoadImage and LoadBin reset the image, read the file with a size cap
 * and pass the bytes to the BIN, BI2, S-record or Intel HEX readers. They report stored and
 * dropped byte counts with a translated status line. SaveImage and ExportCSource check the range
 * and then write the whole file atomically. The *Asked variants first ask the caller for
 * addresses, and DefaultSaveName and FindFirmwareFile derive file names from other ones.
 */
#include "firmware/firmware_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/atomic_file.h"
#include "base/guarded_file.h"
#include "firmware/record_files.h"
#include "firmware/text_format.h"

namespace busprobe {

namespace {

std::string Lower(std::string s) {
  // Only ASCII capitals change; every other byte is kept as it is.
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

std::string ExtensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t dot = path.rfind('.');
  // The dot counts only after the last slash or backslash: "dir.v2/image" has no extension, and
  // "A/B.HEX" gives ".hex", with the dot included.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(path.substr(dot));
}

bool IsSRecordExtension(const std::string& ext) {
  return ext == ".s19" || ext == ".s28" || ext == ".s37" || ext == ".srec" || ext == ".mot";
}

unsigned long Ul(uint32_t v) {
  return static_cast<unsigned long>(v);
}

std::string CannotRead(const std::string& path, const std::string& reason, const Translator* tr) {
  // An empty reason is replaced by a generic one.
  return FirmwareTrText(tr, "Cannot open \"%s\" : %s", path.c_str(),
                        reason.empty() ? FirmwareTr(tr, "cannot open the file") : reason.c_str());
}

bool ReadWhole(const std::string& path, std::string& bytes, FirmwareLoadResult& r, const Translator* tr) {
  std::string reason;
  // The read is capped at kFirmwareMaxFileBytes; any other status becomes the caller's status
  // line.
  if (ReadRegularFile(path, kFirmwareMaxFileBytes, bytes, &reason) == GuardedReadStatus::kOk) return true;
  r.status = CannotRead(path, reason, tr);
  return false;
}

// Reads at most `limit` bytes of a BIN file: a BIN may be larger than what fits the buffer.
bool ReadPrefix(const std::string& path, uint64_t limit, std::string& bytes, FirmwareLoadResult& r,
                const Translator* tr) {
  GuardedReadStatus status;
  std::string reason;
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, status, &reason, &size);
  if (fd < 0) {
    r.status = CannotRead(path, reason, tr);
    return false;
  }
  // The buffer is sized to the smaller of the file size and the limit, so a large BIN is cut
  // rather than refused.
  bytes.resize(static_cast<std::size_t>(std::min<uint64_t>(size, limit)));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A read that ends early, at end of file or on an error, keeps only the bytes that arrived.
  bytes.resize(got);
  return true;
}

std::string InvalidRange(uint32_t start, uint32_t end, const Translator* tr) {
  return FirmwareTrText(tr, "SaveBin: Invalid address range (0x%lX..0x%lX) !", Ul(start), Ul(end));
}

}  // namespace

FirmwareFileKind FirmwareLoadKindOf(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  if (ext == ".bin") return FirmwareFileKind::kBin;
  if (ext == ".bi2") return FirmwareFileKind::kBi2;
  if (IsSRecordExtension(ext)) return FirmwareFileKind::kSRecord;
  // Any other extension, or none, is read as Intel HEX.
  return FirmwareFileKind::kIntelHex;
}

FirmwareFileKind FirmwareSaveKindOf(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  if (ext == ".bi2") return FirmwareFileKind::kBi2;
  if (ext == ".hex") return FirmwareFileKind::kIntelHex;
  if (IsSRecordExtension(ext)) return FirmwareFileKind::kSRecord;
  // Any other extension, or none, is saved as BIN.
  return FirmwareFileKind::kBin;
}

FirmwareLoadResult LoadImage(const std::string& path, FirmwareImage& image, const Translator* tr) {
  FirmwareLoadResult r;
  // The image is emptied first, so after a failure it holds only what this load stored.
  image.reset();
  const FirmwareFileKind kind = FirmwareLoadKindOf(path);
  std::string bytes;
  if (kind == FirmwareFileKind::kBin) {
    // A BIN goes to address 0 and is read only up to the buffer's capacity; dropped counts the
    // bytes that StoreBinBytes did not keep.
    if (!ReadPrefix(path, uint64_t{kFirmwarePageCount} * kFirmwarePageSize, bytes, r, tr)) return r;
    r.count = StoreBinBytes(bytes, 0, 0xFFFFFFFF, image);
    r.dropped = bytes.size() - r.count;
  } else {
    if (!ReadWhole(path, bytes, r, tr)) return r;
    if (kind == FirmwareFileKind::kBi2) {
      const Bi2ReadResult b = ReadBi2Bytes(bytes, 0, 0xFFFFFFFF, image);
      r.count = b.loaded;
      r.dropped = b.dropped;
      if (b.status == Bi2Status::kIllegalStructure) {
        r.status = FirmwareTrText(tr, "Illegal file structure in %s .", path.c_str());
        return r;
      }
      if (b.status == Bi2Status::kChecksumError) {
        r.status = FirmwareTrText(tr, "CHECKSUM ERROR in %s !!", path.c_str());
        return r;
      }
    } else {
      const RecordReadResult h =
          kind == FirmwareFileKind::kSRecord ? ReadSRecordText(bytes, image) : ReadIntelHexText(bytes, image);
      r.errorLine = h.errorLine;
      r.count = h.stored;
      r.dropped = h.dropped;
      // A nonzero error line means failure; a format string is translated and filled with the
      // error value, otherwise the plain error text is used.
      if (h.errorLine != 0) {
        r.status = h.errorFormat != nullptr ? FirmwareTrText(tr, h.errorFormat, h.errorValue) : h.error;
        return r;
      }
    }
  }
  r.ok = true;
  r.status = FirmwareTrText(tr, "Loaded addr 0x%06lX...0x%06lX from %s .", Ul(image.lowest()),
                            Ul(image.highest()), path.c_str());
  return r;
}

FirmwareLoadResult LoadBin(const std::string& path, uint32_t start, uint32_t maxEnd, FirmwareImage& image,
                           const Translator* tr) {
  FirmwareLoadResult r;
  // A reversed range is rejected before the reset, so the current image is kept.
  if (maxEnd < start) {
    r.status = FirmwareTrText(tr, "LoadBin: Invalid address range (0x%lX..0x%lX) !", Ul(start), Ul(maxEnd));
    return r;
  }
  image.reset();
  // The room is the smaller of the range length and the buffer capacity; 64-bit arithmetic lets
  // 0..0xFFFFFFFF give 2^32 without overflow.
  const uint64_t room =
      std::min<uint64_t>(uint64_t{maxEnd} - start + 1, uint64_t{kFirmwarePageCount} * kFirmwarePageSize);
  std::string bytes;
  if (!ReadPrefix(path, room, bytes, r, tr)) return r;
  r.count = StoreBinBytes(bytes, start, maxEnd, image);
  r.dropped = bytes.size() - r.count;
  r.ok = true;
  r.status = FirmwareTrText(tr, "Loaded addr 0x%06lX...0x%06lX from %s.", Ul(image.lowest()),
                            Ul(image.highest()), path.c_str());
  return r;
}

FirmwareLoadResult LoadBinAsked(const std::string& path, FirmwareAddressQuestions& questions,
                                FirmwareImage& image, bool* cancelled, const Translator* tr) {
  uint32_t start = 0;
  uint32_t end = 0xFFFFFFFF;
  const std::string hint = " (hexadecimal, 8 digits)";
  const bool answered = questions.askAddress("Buffer start address", hint, start) &&
                        questions.askAddress("Maximum buffer end address", hint, end);
  // When either question is cancelled, the image is left untouched and a default result is
  // returned.
  if (cancelled) *cancelled = !answered;
  if (!answered) return {};
  return LoadBin(path, start, end, image, tr);
}

FirmwareSaveResult SaveImage(const std::string& path, const FirmwareImage& image, uint32_t start,
                             uint32_t end, const Bi2WriteInfo& bi2, const Translator* tr) {
  FirmwareSaveResult r;
  const FirmwareFileKind kind = FirmwareSaveKindOf(path);
  const bool filled = kind == FirmwareFileKind::kBin;
  // The end must lie in the image and after the start; only BIN output is also held to
  // kFirmwareMaxSaveLength.
  if (end < start || end > image.highest() || (filled && end - start >= kFirmwareMaxSaveLength)) {
    r.status = InvalidRange(start, end, tr);
    return r;
  }
  std::string content;
  switch (kind) {
    case FirmwareFileKind::kBin:
      content = BinBytes(image, start, end);
      break;
    case FirmwareFileKind::kBi2:
      content = WriteBi2Bytes(image, start, end, bi2);
      break;
    case FirmwareFileKind::kIntelHex:
      content = WriteIntelHexText(image, start, end);
      break;
    case FirmwareFileKind::kSRecord: {
      RecordWriteOptions options;
      const std::string ext = ExtensionOf(path);
      // The minimum address width follows the extension: 4 bytes for .s37, 3 for .s28, and 2
      // otherwise.
      options.minAddressBytes = ext == ".s37" ? 4 : ext == ".s28" ? 3 : 2;
      const std::size_t slash = path.find_last_of("\\/");
      // The header record carries the file name without its directory.
      options.header = slash == std::string::npos ? path : path.substr(slash + 1);
      content = WriteSRecordText(image, start, end, options);
      break;
    }
  }
  // A nonzero result from the atomic write counts as failure.
  if (WriteFileAtomically(path, content) != 0) {
    r.status = FirmwareTr(tr, "SaveBin: ERROR !");
    return r;
  }
  r.ok = true;
  r.status = FirmwareTrText(tr, "Saved addr 0x%06lX...0x%06lX as %s .", Ul(start), Ul(end), path.c_str());
  return r;
}

FirmwareSaveResult SaveImageAsked(const std::string& path, const FirmwareImage& image,
                                  const std::string& loadedFile, FirmwareAddressQuestions& questions,
                                  const Bi2WriteInfo& bi2, const Translator* tr) {
  uint32_t start = image.lowest();
  uint32_t end = image.highest();
  // The range is asked for only when the loaded file was a BIN; otherwise the whole image is
  // saved.
  if (FirmwareLoadKindOf(loadedFile) == FirmwareFileKind::kBin) {
    const std::string hint = FirmwareText(" ( hex, 0x%08lX...0x%08lX )", Ul(start), Ul(end));
    if (!questions.askAddress("Buffer start address", hint, start) ||
        !questions.askAddress("Buffer end address", hint, end)) {
      FirmwareSaveResult r;
      r.cancelled = true;
      return r;
    }
  }
  return SaveImage(path, image, start, end, bi2, tr);
}

FirmwareSaveResult ExportCSource(const std::string& path, const FirmwareImage& image, uint32_t start,
                                 uint32_t end, const std::string& imageFile, const Translator* tr) {
  FirmwareSaveResult r;
  // The length limit applies here whatever the extension.
  if (end < start || end > image.highest() || end - start >= kFirmwareMaxSaveLength) {
    r.status = InvalidRange(start, end, tr);
    return r;
  }
  if (WriteFileAtomically(path, CSourceText(image, start, end, path, imageFile)) != 0) {
    r.status = FirmwareTr(tr, "Export as \"C\": ERROR !");
    return r;
  }
  r.ok = true;
  r.status = FirmwareTrText(tr, "Exported addr 0x%08lX...0x%08lX as %s", Ul(start), Ul(end), path.c_str());
  return r;
}

std::string DefaultSaveName(const std::string& loadedFile, const std::string& lastSavedFile) {
  const std::size_t savedSlash = lastSavedFile.find_last_of("\\/");
  const std::string dir =
      savedSlash == std::string::npos ? std::string() : lastSavedFile.substr(0, savedSlash + 1);
  const std::size_t loadedSlash = loadedFile.find_last_of("\\/");
  std::string base = loadedSlash == std::string::npos ? loadedFile : loadedFile.substr(loadedSlash + 1);
  // The base name is cut at its first dot: a loaded "C:\fw\app.v2.hex" with a last save of
  // "/out/x.bi2" gives "/out/app.bi2".
  base = base.substr(0, base.find('.'));
  const std::string savedName =
      savedSlash == std::string::npos ? lastSavedFile : lastSavedFile.substr(savedSlash + 1);
  const std::size_t dot = savedName.rfind('.');
  // The extension keeps at most four characters, dot included; with no earlier save name it is
  // ".bi2".
  const std::string ext = dot == std::string::npos ? ".bi2" : savedName.substr(dot, 4);
  return dir + base + ext;
}

FirmwareFileMatch FindFirmwareFile(const std::string& imageFile, long article, bool suggest) {
  FirmwareFileMatch m;
  const std::size_t slash = imageFile.find_last_of("\\/");
  const std::string dir = slash == std::string::npos ? std::string() : imageFile.substr(0, slash + 1);
  const std::string prefix = FirmwareText("art%ld", article);
  std::error_code ec;
  std::string only;
  // The search runs in the image file's directory, or in the current one when the path has none. A
  // directory error goes into `ec` and the loop finds nothing.
  for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string lower = Lower(name);
    // A name must start with "art" and the article number, compared in lower case, and leave room
    // for a four-character extension.
    if (lower.size() < prefix.size() + 4 || lower.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string ext = lower.substr(lower.size() - 4);
    if (ext != ".hex" && ext != ".bi2") continue;
    ++m.matches;
    only = dir + name;
  }
  if (m.matches == 1) {
    m.path = only;
  } else if (suggest) {
    std::string ext = ExtensionOf(imageFile);
    if (ext != ".hex" && ext != ".bi2") ext = ".hex";
    m.path = dir + prefix + "*" + ext;
  }
  return m;
}

}  // namespace busprobe
