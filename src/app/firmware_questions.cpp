/*
 * Implements the firmware updater's typed prompts and its Yes/No/Cancel adapter over
 * UserQuestions. Each prompt fills the entry field with the current value and asks again, up to
 * kMaxTries times, when the text does not parse. It returns false both on Cancel and when the
 * tries run out, and `value` is written only on success. The adapter maps the FirmwareAnswer
 * default onto YesNoCancel and maps the reply back.
 */
#include "app/firmware_questions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace busprobe {

namespace {

// A wrong text asks again; a user who keeps typing nonsense can still Cancel.
constexpr int kMaxTries = 5;

// Trims spaces only, not tabs, strips one "0x"/"0X" and then a "$", and takes 1 to 8 hex digits.
// Example: " 0x1F00 " becomes "1F00", giving 0x1F00. A bare "0x" fails on the 'x'.
bool ParseHex(const std::string& typed, uint32_t& out) {
  size_t from = 0, to = typed.size();
  while (from < to && typed[from] == ' ') ++from;
  while (to > from && typed[to - 1] == ' ') --to;
  std::string digits = typed.substr(from, to - from);
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  if (!digits.empty() && digits[0] == '$') digits = digits.substr(1);
  if (digits.empty() || digits.size() > 8) return false;
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  // At most eight checked hex digits, so the result always fits 32 bits.
  out = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
  return true;
}

}  // namespace

bool AskHexAddress(UserQuestions& questions, const std::string& prompt, const std::string& hint,
                   uint32_t& value) {
  char shown[16];
  // Shows 0x8000 as "00008000"; 16 bytes hold the eight digits and the terminator.
  std::snprintf(shown, sizeof shown, "%08lX", static_cast<unsigned long>(value));
  std::string typed = shown;
  for (int i = 0; i < kMaxTries; ++i) {
    if (!questions.enterString(prompt, hint, typed)) return false;
    if (ParseHex(typed, value)) return true;
  }
  return false;
}

bool AskDecimal(UserQuestions& questions, const std::string& prompt, const std::string& hint, long min,
                long max, long& value) {
  std::string typed = std::to_string(value);
  for (int i = 0; i < kMaxTries; ++i) {
    if (!questions.enterString(prompt, hint, typed)) return false;
    char* end = nullptr;
    const long n = std::strtol(typed.c_str(), &end, 10);
    // `end` past the start rejects empty text, and `*end == '\0'` rejects trailing text such as
    // "12a"; both bounds are inclusive.
    if (end != typed.c_str() && *end == '\0' && n >= min && n <= max) {
      value = n;
      return true;
    }
  }
  return false;
}

FirmwareAnswer UserFirmwareQuestions::askYesNoCancel(const std::string& title, const std::string& text,
                                                     FirmwareAnswer defaultAnswer) {
  const auto toUser = [](FirmwareAnswer a) {
    return a == FirmwareAnswer::kYes  ? YesNoCancel::kYes
           : a == FirmwareAnswer::kNo ? YesNoCancel::kNo
                                      : YesNoCancel::kCancel;
  };
  switch (questions_.askYesNoCancel(title, text, toUser(defaultAnswer))) {
    case YesNoCancel::kYes:
      return FirmwareAnswer::kYes;
    case YesNoCancel::kNo:
      return FirmwareAnswer::kNo;
    case YesNoCancel::kCancel:
      break;
  }
  // Cancel and any unlisted reply end here.
  return FirmwareAnswer::kCancel;
}

}  // namespace busprobe
