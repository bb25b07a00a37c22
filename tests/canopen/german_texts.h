// The German rows of the CANopen translation table, read from the table file the program is built
// with, as the application's translator would hold them. Tests through it fail when a text of the
// CANopen layer and its table row drift apart (the text would stay English).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/translator.h"

namespace busprobe::test {

inline std::string UnescapeTableText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 'r' || next == 't') {
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

inline void LoadGermanCanopenTexts(Translator& translator) {
  std::ifstream in(std::string(BUSPROBE_SOURCE_DIR) + "/src/i18n/tables/20_canopen.txt", std::ios::binary);
  ASSERT_TRUE(in) << "CANopen table file missing";
  std::string line, english;
  while (std::getline(in, line)) {
    if (line.rfind(":", 0) == 0) {
      english = UnescapeTableText(line.substr(1));
    } else if (line.rfind("de:", 0) == 0 && !english.empty()) {
      translator.add(english, UnescapeTableText(line.substr(3)));
    }
  }
  ASSERT_FALSE(translator.empty());
}

}  // namespace busprobe::test
