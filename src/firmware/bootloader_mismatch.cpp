/*
 * Decides when the device's bootloader article number contradicts the one the firmware names, and
 * builds the translated warning text for that case.
 */
#include "firmware/bootloader_mismatch.h"

#include "firmware/text_format.h"

namespace busprobe {

bool BootloaderMismatch(uint32_t required, long fromDevice) {
  // A required number of 0, and device values of 1 or less, count as unknown and never raise the
  // warning.
  return required != 0 && fromDevice > 1 && static_cast<uint32_t>(fromDevice) != required;
}

std::string BootloaderMismatchQuestion(long fromDevice, uint32_t required, const Translator* tr) {
  // Both numbers are cast to int to match the %d fields of the format.
  return FirmwareTrText(
      tr,
      "The BOOTLOADER SOFTWARE ARTICLE NUMBER\nin the connected device (%d, read via CAN)\nis not as "
      "expected (%d, "
      "loaded from file).\n\nThe firmware, or the bootloader, may be too old,\nor the firmware IS NOT "
      "COMPATIBLE "
      "WITH THE TARGET !\nThe target may be DAMAGED by loading the wrong firmware !\n\nPlease ask the "
      "software "
      "developer for help,\nor proceed at your own risk by clicking 'YES'.\n\nNote: A list of SOFTWARE "
      "ARTICLE "
      "NUMBERS for firmware\n   and bootloaders is on NVK's file server (artikel.htm).",
      static_cast<int>(fromDevice), static_cast<int>(required));
}

}  // namespace busprobe
