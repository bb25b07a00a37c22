// The warning before an image is sent to a device whose bootloader is not the one the firmware
// names in its software info structure: sending the wrong firmware may damage the device.
#pragma once

#include <cstdint>
#include <string>

namespace busprobe {

class Translator;

inline constexpr const char* kBootloaderMismatchTitle = "Firmware Update Utility : WARNING !";

// Both numbers known (the firmware names one, the device gave one above 1) and different.
bool BootloaderMismatch(uint32_t required, long fromDevice);

// The question (in the language of `tr`), Yes/No/Cancel with Cancel as the default; only Yes sends.
std::string BootloaderMismatchQuestion(long fromDevice, uint32_t required, const Translator* tr = nullptr);

}  // namespace busprobe
