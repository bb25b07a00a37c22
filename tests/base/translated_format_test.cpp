/*
 * Checks when a translated printf format may stand in for the English one, and how lines are
 * worded from it. TranslatedFormat compares the arguments both formats read. FormatTranslated and
 * CapturedPrintf fill in whichever format was chosen. DeferredMessageQueue keeps captured lines so
 * that the translator in effect when they are drained words them.
 */
#include "base/translated_format.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/message_queue.h"

namespace busprobe {
namespace {

TEST(TranslatedFormat, UsesATranslationOnlyWhenItReadsTheSameArguments) {
  struct Row {
    const char* english;
    const char* translated;
    bool used;
  };
  const Row rows[] = {
      {"%d frames lost", "%d Telegramme verloren", true},
      {"t=%lu: %s on CAN%d !", "t=%lu: %s auf CAN%d !", true},
      {"%.1f sec", "%.1f s", true},
      {"100 %% of %d", "%d zu 100 %%", true},  // "%%" reads nothing
      {"%d frames", "%s Telegramme", false},   // another type
      {"%ld frames", "%d Telegramme", false},  // another size
      {"%s: %d", "%d: %s", false},             // another order
      {"%d of %d", "%d", false},               // fewer arguments
      {"%d", "%d %n", false},                  // more
      {"width %*d", "Breite %d", false},       // the "*" reads one more
      {"cut %d", "abgeschnitten %", false},    // a conversion cut off at the end
  };
  for (const Row& r : rows) {
    Translator t;
    t.add(r.english, r.translated);
    // Each row gets a fresh translator holding only its own pair. The translation comes back only
    // when both formats read the same argument types and sizes, in the same order and number;
    // otherwise the English format itself is returned.
    EXPECT_STREQ(TranslatedFormat(&t, r.english), r.used ? r.translated : r.english) << r.english;
  }
  // With no translator the English format is returned unchanged.
  EXPECT_STREQ(TranslatedFormat(nullptr, "%d frames"), "%d frames");
}

TEST(TranslatedFormat, FormatsWithTheTranslatedFormat) {
  Translator t;
  t.add("Log file %s is being recorded: not played.",
        "Logdatei %s wird gerade aufgezeichnet: nicht abgespielt.");
  EXPECT_EQ(FormatTranslated(&t, "Log file %s is being recorded: not played.", "a.asc"),
            "Logdatei a.asc wird gerade aufgezeichnet: nicht abgespielt.");
  EXPECT_EQ(FormatTranslated(nullptr, "Log file %s is being recorded: not played.", "a.asc"),
            "Log file a.asc is being recorded: not played.");
  // Longer than any fixed buffer: nothing is cut.
  const std::string path(3000, 'x');
  // The expected size is the translated sentence without its %s, plus the 3000 path characters.
  EXPECT_EQ(FormatTranslated(&t, "Log file %s is being recorded: not played.", path.c_str()).size(),
            std::string("Logdatei  wird gerade aufgezeichnet: nicht abgespielt.").size() + path.size());
}

TEST(CapturedPrintf, WordsTheLineWithTheFormatTranslatedLater) {
  const char* format = "%s: %d/%ld/%llu/%u/%04X/%c/%.2f/%5s/%-3d| 100 %%";
  // make formats the English line at once from the arguments, and the values stay with the line so
  // that text() can replay them into a translated format later.
  const CapturedPrintf line =
      CapturedPrintf::make(format, "CvUDP", -7, 70000L, 123456789012ULL, 42u, 0xBEEFu, 'Z', 2.5, "ab", 9);
  const std::string english = "CvUDP: -7/70000/123456789012/42/BEEF/Z/2.50/   ab/9  | 100 %";
  EXPECT_EQ(line.english(), english);
  EXPECT_EQ(line.text(nullptr), english);

  Translator t;
  t.add(format, "%s meldet %d, %ld, %llu, %u, %04X, %c, %.2f, %5s, %-3d; 100 %%");
  // The translation reads the same arguments in the same order, so each value lands in its
  // matching conversion with flags, width and precision intact: %5s still pads ab to five
  // characters.
  EXPECT_EQ(line.text(&t), "CvUDP meldet -7, 70000, 123456789012, 42, BEEF, Z, 2.50,    ab, 9  ; 100 %");

  // A faulty table costs the translation, not the line.
  Translator faulty;
  faulty.add(format, "%d %s");
  // "%d %s" reads an int where the English format reads a string first, so text() returns the
  // English line.
  EXPECT_EQ(line.text(&faulty), english);
}

TEST(CapturedPrintf, AFormatItCannotReplayStaysEnglish) {
  Translator t;
  t.add("[%*d]", "<%*d>");
  // The * reads an extra int for the width, so 4 pads 7 to "[   7]". The translator's pair is
  // never used, even though it reads the same arguments.
  const CapturedPrintf line = CapturedPrintf::make("[%*d]", 4, 7);
  EXPECT_EQ(line.english(), "[   7]");
  EXPECT_EQ(line.text(&t), "[   7]");
}

TEST(DeferredMessageQueue, LinesAreWordedInTheLanguageOfTheDrain) {
  DeferredMessageQueue queue;
  Translator t;
  // The translator is handed over by address, and the pair added after queueing still applies at
  // drain, so wording happens when draining rather than when queueing.
  queue.setTranslator(&t);
  // Written by another thread while the program is still English ...
  std::thread writer([&queue] {
    queue.QueueCanMessage("CvUDP Server: Connected by %d.%d.%d.%d:%d .", 127, 0, 0, 1, 55557);
  });
  writer.join();
  // ... and shown after the language was switched.
  t.add("CvUDP Server: Connected by %d.%d.%d.%d:%d .", "CvUDP-Server: Verbunden mit %d.%d.%d.%d:%d .");
  // A line whose format has no translation comes out as formatted.
  queue.QueueCanMessage("%s", "as it stands");
  const std::vector<std::string> lines = queue.drain();
  ASSERT_EQ(lines.size(), 2u);
  // drain puts "CAN: " before each line and words the first line with the pair that was added
  // after it was queued.
  EXPECT_EQ(lines[0], "CAN: CvUDP-Server: Verbunden mit 127.0.0.1:55557 .");
  EXPECT_EQ(lines[1], "CAN: as it stands");
  // A slot holds one message of the window's size at most.
  queue.QueueCanMessage("%s", std::string(5000, 'x').c_str());
  EXPECT_EQ(queue.drain()[0].size(), static_cast<size_t>(DeferredMessageQueue::kSlotChars - 1));
}

}  // namespace
}  // namespace busprobe
