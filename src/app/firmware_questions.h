// The firmware updater's questions, asked through the application's UserQuestions: addresses and
// numbers typed into the string entry (Cancel is reported, so a cancelled prompt stops the
// command instead of running it with the suggestion), and the Yes/No/Cancel questions of the
// image preparation.
#pragma once

#include <cstdint>
#include <string>

#include "app/user_interface.h"
#include "firmware/firmware_files.h"
#include "firmware/image_preparation.h"

namespace busprobe {

// The field starts with `value` as 8 hex digits; OK takes the typed hexadecimal number (with or
// without "0x", at most 8 digits). A text that is no such number asks again; false on Cancel.
bool AskHexAddress(UserQuestions& questions, const std::string& prompt, const std::string& hint,
                   uint32_t& value);
// The same for a decimal number in [min, max].
bool AskDecimal(UserQuestions& questions, const std::string& prompt, const std::string& hint, long min,
                long max, long& value);

class UserFirmwareQuestions final : public FirmwareAddressQuestions, public FirmwareYesNoCancelQuestions {
 public:
  explicit UserFirmwareQuestions(UserQuestions& questions) : questions_(questions) {}
  bool askAddress(const std::string& prompt, const std::string& hint, uint32_t& value) override {
    return AskHexAddress(questions_, prompt, hint, value);
  }
  FirmwareAnswer askYesNoCancel(const std::string& title, const std::string& text,
                                FirmwareAnswer defaultAnswer) override;

 private:
  UserQuestions& questions_;
};

}  // namespace busprobe
