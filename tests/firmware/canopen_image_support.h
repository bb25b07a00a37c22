// Images for the CANopen firmware update tests: a firmware image with a software info structure
// that names its article number, compilation date, mirror offset and protected length.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "firmware/firmware_image.h"
#include "firmware/software_info.h"

namespace busprobe::test {

struct ImageIdentity {
  uint16_t article = 4711;
  const char* compilation = "Mar 05 2024";
  uint32_t mirror = 0;
  uint32_t len4Crc = 0;
  uint32_t bootloader = 0;  // the bootloader article number it needs
};

// `size` bytes of a pattern from `base`, with the structure 0x100 bytes in.
inline FirmwareImage CanopenTestImage(uint32_t base, uint32_t size, const ImageIdentity& id = {}) {
  FirmwareImage image;
  for (uint32_t i = 0; i < size; ++i) image.storeByte(base + i, static_cast<uint8_t>(i * 13 + (i >> 8)));
  uint8_t r[kSoftwareInfoSize] = {};
  std::memcpy(r, kSoftwareInfoStartMarker.data(), 8);
  r[12] = static_cast<uint8_t>(id.article);
  r[13] = static_cast<uint8_t>(id.article >> 8);
  std::strncpy(reinterpret_cast<char*>(r + 28), id.compilation, 15);
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(180, id.mirror);
  put32(172, id.bootloader);
  put32(184, id.len4Crc);
  std::memcpy(r + 248, kSoftwareInfoEndMarker.data(), 8);
  image.storeBlock(base + 0x100, r, sizeof r);
  return image;
}

}  // namespace busprobe::test
