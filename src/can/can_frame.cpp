/*
 * Maps byte lengths to and from CAN FD DLC codes through one 16-entry table, turns frames no bus
 * could carry into carriable ones, and copies a frame to and from its 76-byte little-endian layout
 * field by field.
 */
#include "can/can_frame.h"

#include <array>

#include "base/byte_order.h"

namespace busprobe {

namespace {
constexpr std::array<uint8_t, 16> kDlcLength = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

}  // namespace

int CanDlcToLength(int dlc) {
  if (dlc < 0 || dlc > 15) return 0;
  return kDlcLength[static_cast<size_t>(dlc)];
}

int CanLengthToDlc(int length) {
  if (length < 0 || length > 64) return 0;
  for (int dlc = 0; dlc < 16; ++dlc) {
    // Takes the first code whose length covers the request: 10 stops at code 9 (12 bytes); 0 gives
    // code 0.
    if (kDlcLength[static_cast<size_t>(dlc)] >= length) return dlc;
  }
  return 0;
}

int CanRoundUpFdLength(int length) {
  if (length < 0 || length > 64) return length;
  return CanDlcToLength(CanLengthToDlc(length));
}

bool CanNormaliseFrame(CanFrame& frame) {
  const CanFrame before = frame;
  // Clears only bits 11..28; the extended flag and the bus bits stay as they are.
  if (!frame.extended()) frame.id &= ~(CanFrame::kIdMask & CanFrame::kExtendedOnlyBits);
  // Capping first keeps the rounded length at most 64, so the memset below stays inside data.
  if (frame.length > 64) frame.length = 64;
  if (frame.rtr != 0) {
    frame.fdFlags &= static_cast<uint8_t>(~(CanFrame::kFdf | CanFrame::kBrs | CanFrame::kEsi));
    if (frame.length > 8) frame.length = 8;
  } else {
    if (frame.length > 8) frame.fdFlags |= CanFrame::kFdf;
    if (frame.isFd()) {
      const int rounded = CanRoundUpFdLength(frame.length);
      // Length 10 rounds to 12, zeroing data[10] and data[11].
      std::memset(frame.data + frame.length, 0, static_cast<size_t>(rounded - frame.length));
      frame.length = static_cast<uint8_t>(rounded);
    }
  }
  // Compares the whole 76-byte record, so any changed field counts.
  return std::memcmp(&before, &frame, sizeof frame) != 0;
}

void CanFrameToBytes(const CanFrame& f, uint8_t out[76]) {
  PutLe32(out, f.id);
  PutLe32(out + 4, f.timestamp);
  out[8] = f.rtr;
  out[9] = f.length;
  out[10] = f.fdFlags;
  out[11] = f.reserved;
  std::memcpy(out + 12, f.data, 64);
}

CanFrame CanFrameFromBytes(const uint8_t in[76]) {
  CanFrame f;
  f.id = GetLe32(in);
  f.timestamp = GetLe32(in + 4);
  f.rtr = in[8];
  f.length = in[9];
  f.fdFlags = in[10];
  f.reserved = in[11];
  std::memcpy(f.data, in + 12, 64);
  return f;
}

}  // namespace busprobe
