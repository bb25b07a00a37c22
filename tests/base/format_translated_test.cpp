/*
 * Checks that FormatTranslated swaps in the translated format before it fills in the arguments,
 * falls back to English without a translator, and never cuts the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/translated_format.h"
#include "base/translator.h"

namespace busprobe {
namespace {

TEST(FormatTranslated, TheFormatIsTranslatedBeforeTheDataIsFilledIn) {
  Translator german;
  german.add("Could not save \"%s\": %s", "Konnte \"%s\" nicht speichern: %s");
  EXPECT_EQ(FormatTranslated(&german, "Could not save \"%s\": %s", "a.bpr", "Disk full"),
            "Konnte \"a.bpr\" nicht speichern: Disk full");
  EXPECT_EQ(FormatTranslated(nullptr, "Could not save \"%s\": %s", "a.bpr", "x"),
            "Could not save \"a.bpr\": x");
  // Longer than any fixed buffer a caller might have used.
  const std::string path(3000, 'p');
  // Without the path, the German text with x as the reason is 28 characters, so the result must be
  // exactly 3000 plus 28.
  EXPECT_EQ(FormatTranslated(&german, "Could not save \"%s\": %s", path.c_str(), "x").size(),
            path.size() + 28);
  EXPECT_STREQ(TranslatedText(nullptr, "Stop"), "Stop");
}

}  // namespace
}  // namespace busprobe
