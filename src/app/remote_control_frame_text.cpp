/*
 * Parses the identifier and data-byte words of a frame given as text, and formats a frame as a
 * line of a candump log. Identifiers are hexadecimal, with an optional 0x prefix and a .x suffix
 * for extended ones. Data bytes are hex words of one or two digits, or longer runs of digit pairs.
 */
#include "app/remote_control_frame_text.h"

#include <cstdio>

namespace busprobe {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseRemoteIdentifier(std::string_view text, uint32_t& idWord, std::string& error) {
  std::string_view digits = text;
  bool extended = false;
  // At least one character must come before the suffix, so "1.x" is extended but ".x" alone is
  // not.
  if (digits.size() > 2 && digits[digits.size() - 2] == '.' &&
      (digits.back() == 'x' || digits.back() == 'X')) {
    extended = true;
    digits.remove_suffix(2);
  }
  // The prefix is removed only when digits follow it, so "0x" alone stays as it is and fails as
  // not hexadecimal.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.remove_prefix(2);
  uint64_t value = 0;
  // At most eight digits keeps the value within 32 bits before the range check. The loop still
  // runs over bad digits, but ok stays false.
  bool ok = !digits.empty() && digits.size() <= 8;
  for (const char c : digits) {
    const int v = HexValue(c);
    if (v < 0) ok = false;
    value = value * 16 + static_cast<uint64_t>(v < 0 ? 0 : v);
  }
  if (!ok) {
    error = "\"" + std::string(text) +
            "\" is not a hexadecimal identifier (123, or 18FF0001.x for an extended one)";
    return false;
  }
  const uint64_t limit = extended ? CanFrame::kIdMask : 0x7FF;
  if (value > limit) {
    error = "identifier \"" + std::string(text) + "\" is too large for " +
            (extended ? "an extended identifier (at most 1FFFFFFF)"
                      : "a standard identifier (at most 7FF; add .x for an extended one)");
    return false;
  }
  // Example: "18FF0001.x" gives 0x18FF0001 with kExtended set, while "800" without .x fails as
  // larger than 7FF.
  idWord = static_cast<uint32_t>(value) | (extended ? CanFrame::kExtended : 0);
  return true;
}

bool ParseRemoteDataBytes(const std::vector<std::string>& words, int maxBytes, CanFrame& frame,
                          std::string& error) {
  int count = 0;
  for (const std::string& word : words) {
    // Example: "A" is the byte 0x0A, "0102" is the two bytes 01 and 02, and "0102A" is refused for
    // its odd length.
    const bool single = word.size() == 1 || word.size() == 2;
    if (word.empty() || (!single && word.size() % 2 != 0)) {
      error = "data \"" + word + "\": give each byte as one or two hex digits, or pairs of digits";
      return false;
    }
    for (size_t i = 0; i < word.size(); i += single ? word.size() : 2) {
      const size_t n = single ? word.size() : 2;
      int value = 0;
      for (size_t k = 0; k < n; ++k) {
        const int v = HexValue(word[i + k]);
        if (v < 0) {
          error = "data \"" + word + "\" is not hexadecimal";
          return false;
        }
        value = value * 16 + v;
      }
      // The count is checked before each write, so at most maxBytes entries are written. On
      // failure, the bytes already written stay in frame.data but the length is not changed.
      if (count == maxBytes) {
        error = "too many data bytes: at most " + std::to_string(maxBytes);
        return false;
      }
      frame.data[count++] = static_cast<uint8_t>(value);
    }
  }
  frame.length = static_cast<uint8_t>(count);
  return true;
}

std::string FormatCandumpLine(const CanFrame& frame) {
  // (10 + 1 + 6 + 2) + " canN " + 8 + "##F" + 128 digits
  char line[192];
  // The timestamp is read as milliseconds; for example, 12345 prints as (0000000012.345000).
  int n = std::snprintf(line, sizeof line, "(%010u.%06u) can%d ", frame.timestamp / 1000u,
                        (frame.timestamp % 1000u) * 1000u,
                        static_cast<int>(frame.matchingId() >> CanFrame::kBusShift));
  n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), frame.extended() ? "%08X" : "%03X",
                     frame.identifier());
  // Data beyond 64 bytes is never printed.
  const int length = frame.length > 64 ? 64 : frame.length;
  if (frame.isFd()) {
    // The digit after ## holds BRS as 1 and ESI as 2, so a frame with both prints ##3.
    const int flags = ((frame.fdFlags & CanFrame::kBrs) ? 1 : 0) | ((frame.fdFlags & CanFrame::kEsi) ? 2 : 0);
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "##%X", flags);
  } else if (frame.rtr != 0) {
    // candump's own form: the length only when there is one.
    if (frame.length == 0) return std::string(line, static_cast<size_t>(n)) + "#R";
    return std::string(line, static_cast<size_t>(n)) + "#R" +
           std::to_string(frame.length > 8 ? 8 : frame.length);
  } else {
    line[n++] = '#';
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string text(line, static_cast<size_t>(n));
  for (int i = 0; i < length; ++i) {
    text += kHex[frame.data[i] >> 4];
    text += kHex[frame.data[i] & 15];
  }
  return text;
}

}  // namespace busprobe
