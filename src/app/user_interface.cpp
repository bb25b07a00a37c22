/*
 * Wraps the protected answer hooks of a concrete user interface with translation. Each public
 * question passes its title and plain texts through the translator before the hook sees them,
 * while WordedText bodies go through as they stand. The text and number entries convert or cut the
 * typed string only after the hook returns OK.
 */
#include "app/user_interface.h"

#include "base/settings_keys.h"
#include "base/translator.h"
#include "can/typed_number.h"

namespace busprobe {

std::string UserQuestions::translated(const std::string& text) const {
  // With no translator set, every text reaches the user unchanged.
  if (translator_ == nullptr) return text;
  return std::string(translator_->translate(std::string_view(text)));
}

bool UserQuestions::askYesNo(const std::string& title, const std::string& text, bool defaultYes) {
  return answerYesNo(translated(title), translated(text), defaultYes);
}

bool UserQuestions::askYesNo(const std::string& title, const WordedText& text, bool defaultYes) {
  return answerYesNo(translated(title), text.text, defaultYes);
}

YesNoCancel UserQuestions::askYesNoCancel(const std::string& title, const std::string& text,
                                          YesNoCancel defaultAnswer) {
  return answerYesNoCancel(translated(title), translated(text), defaultAnswer);
}

YesNoCancel UserQuestions::askYesNoCancel(const std::string& title, const WordedText& text,
                                          YesNoCancel defaultAnswer) {
  return answerYesNoCancel(translated(title), text.text, defaultAnswer);
}

void UserQuestions::showMessageBox(const std::string& title, const std::string& text) {
  presentMessageBox(translated(title), translated(text));
}

void UserQuestions::showMessageBox(const std::string& title, const WordedText& text) {
  presentMessageBox(translated(title), text.text);
}

std::string UserQuestions::chooseFile(const FileChoice& choice) {
  // Works on a copy so the caller's FileChoice keeps its untranslated title and filters; the
  // directory, proposed name and suffix are passed on untranslated.
  FileChoice shown = choice;
  shown.title = translated(choice.title);
  for (std::string& filter : shown.filters) filter = translated(filter);
  return answerFileChoice(shown);
}

bool UserQuestions::enterString(const std::string& line1, const std::string& line2, std::string& text) {
  return answerString(translated(line1), translated(line2), text);
}

bool UserQuestions::enterText(const std::string& line1, const std::string& line2, std::string& text,
                              size_t size) {
  // The hook edits a copy, so a Cancel leaves the caller's text exactly as it was.
  std::string typed = text;
  if (!answerString(translated(line1), translated(line2), typed)) return false;
  // Only an accepted entry is cut and stored.
  text = CutSettingText(std::move(typed), size);
  return true;
}

int64_t UserQuestions::enterNumber(const std::string& line1, const std::string& line2, int64_t current) {
  // The field starts with the current value in decimal. For example, with current 12 the field
  // shows "12": typing "0x1F" returns 31, while typing "abc" fails to read and returns 12.
  std::string typed = std::to_string(current);
  if (!answerString(translated(line1), translated(line2), typed)) return current;
  int64_t number = current;
  return ReadTypedNumber(typed, TypedRadix::kDecimalOrHex, number) ? number : current;
}

}  // namespace busprobe
