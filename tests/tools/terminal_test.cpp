// The terminal core: frames in, the tick, the rings, announcements, the keyboard per emulation,
// the connect line, text files and the redraw throttle.
#include "tools/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/translator.h"

namespace busprobe {
namespace {

// Fixture: a Terminal on a manual clock whose send callback records each frame it is handed and
// always reports success; the terminal is opened before every test.
class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest()
      : terminal(clock, [this](CanFrame& f) {
          sent.push_back(f);
          return true;
        }) {
    terminal.open();
  }

  // Splits the text into frames of at most 8 bytes on the given identifier and hands each to
  // onFrame; 10 characters become frames of 8 and 2. Nothing reaches the screen until tick().
  void receive(const std::string& text, uint32_t id = 0x7F1) {
    for (size_t pos = 0; pos < text.size(); pos += 8) {
      CanFrame f;
      f.id = id;
      f.length = static_cast<uint8_t>(std::min<size_t>(8, text.size() - pos));
      std::copy_n(text.data() + pos, f.length, f.data);
      terminal.onFrame(f);
    }
  }
  // The clock moves 50 ms before each tick, so the terminal's time-based rules see time pass
  // between ticks.
  void tick() {
    clock.advance(50);
    terminal.tick();
  }
  // Ticks until the transmit ring is empty; the bytes sent, in order.
  std::string drainSent() {
    // The 10000-tick cap keeps a test whose ring never empties from hanging. The payloads of all
    // recorded frames are joined in order and sent is cleared, so each call returns only what went
    // out since the last one.
    for (int i = 0; i < 10000 && terminal.transmitPending() > 0; ++i) tick();
    std::string out;
    for (const CanFrame& f : sent) out.append(reinterpret_cast<const char*>(f.data), f.length);
    sent.clear();
    return out;
  }

  // Declared before terminal so both exist when terminal's constructor takes the clock and the
  // callback that writes sent.
  ManualClock clock;
  std::vector<CanFrame> sent;
  Terminal terminal;
};

TEST_F(TerminalTest, ReceivedTextIsShownOnTheTickOnlyForTheReceiveIdentifierAndWhileOpen) {
  receive("Hi\r\n");
  receive("other", 0x7F2);
  receive("bus2", 0x7F1 | (1u << 30));
  EXPECT_EQ(terminal.screen().lineText(0), "");
  tick();
  EXPECT_EQ(terminal.screen().lineText(0), "Hi");
  EXPECT_EQ(terminal.screen().cursorLine(), 1);
  EXPECT_EQ(terminal.screen().cursorColumn(), 0);
  receive("relayed\r\n", 0x7F1 | CanFrame::kRelayedBusBit);  // a CAN-via-UDP server's bus 1
  tick();
  EXPECT_EQ(terminal.screen().lineText(1), "relayed");
  terminal.close();
  receive("closed");
  terminal.open();
  tick();
  EXPECT_EQ(terminal.screen().lineText(2), "");
}

TEST_F(TerminalTest, FdFrameBringsAllItsCharacters) {
  CanFrame f;
  f.id = 0x7F1;
  f.fdFlags = CanFrame::kFdf;
  f.length = 64;
  std::fill_n(f.data, 64, 'f');
  // A 64-byte frame with kFdf set delivers all 64 characters, not just 8.
  terminal.onFrame(f);
  tick();
  EXPECT_EQ(terminal.screen().lineText(0), std::string(64, 'f'));
}

// The empty answer goes out at once on 0x7F0, before any tick. After the transmit identifier is
// set to kNeverSend, neither acknowledgements nor keys produce frames.
TEST_F(TerminalTest, AcknowledgeAnswersEveryTerminalFrameWithAnEmptyFrame) {
  terminal.toggleAcknowledge();
  receive("0123456789");  // two frames
  ASSERT_EQ(sent.size(), 2u);
  for (const CanFrame& f : sent) {
    EXPECT_EQ(f.id, 0x7F0u);
    EXPECT_EQ(f.length, 0);
  }
  sent.clear();
  terminal.setTransmitId(TerminalSettings::kNeverSend);
  receive("x");
  terminal.keyPress('k');
  tick();
  EXPECT_TRUE(sent.empty());
}

TEST_F(TerminalTest, RingsDropWhatDoesNotFitAndCountIt) {
  // The ring holds at most kReceiveRingSize - 1 characters, so of kReceiveRingSize + 100 the last
  // 101 are dropped and counted.
  receive(std::string(Terminal::kReceiveRingSize + 100, 'r'));
  EXPECT_EQ(terminal.receivePending(), Terminal::kReceiveRingSize - 1);
  EXPECT_EQ(terminal.receiveDropped(), 101u);
  terminal.setTransmitId(TerminalSettings::kNeverSend);
  // The transmit ring has the same one-less capacity: a text of exactly kTransmitRingSize
  // characters is refused and one character is counted as dropped.
  EXPECT_FALSE(terminal.sendText(std::string(Terminal::kTransmitRingSize, 't')));
  EXPECT_EQ(terminal.transmitDropped(), 1u);
  // A tick takes at most 8192 characters: the ring is empty after one.
  tick();
  EXPECT_EQ(terminal.receivePending(), 0u);
}

TEST_F(TerminalTest, PausedTerminalKeepsCharactersUntilRun) {
  // While paused, ticks leave the received characters in the ring; the first tick after resuming
  // shows them.
  terminal.setPaused(true);
  receive("later");
  tick();
  EXPECT_EQ(terminal.screen().lineText(0), "");
  terminal.setPaused(false);
  tick();
  EXPECT_EQ(terminal.screen().lineText(0), "later");
}

TEST_F(TerminalTest, AnnouncementLinesSwitchTheEmulation) {
  struct Row {
    std::string line;
    TerminalEmulation expected;
  };
  // Rows run in order and a row that changes nothing expects the state the row before left,
  // kAscii. Only a known name after "!remote_keyboard!:" at the very start of a line counts; the
  // bare tag is too short.
  const Row rows[] = {
      {"!remote_keyboard!:VT52\r\n", TerminalEmulation::kVt52},
      {"!remote_keyboard!:VT100,NVK\r\n", TerminalEmulation::kNvk},
      {"!remote_keyboard!:VT100\n", TerminalEmulation::kVt100},
      {"!remote_keyboard!:ANSI colour\r", TerminalEmulation::kAnsi},
      {"!remote_keyboard!:ASCII\r\n", TerminalEmulation::kAscii},
      {"!remote_keyboard!:VT99\r\n", TerminalEmulation::kAscii},    // unknown: unchanged
      {"xx!remote_keyboard!:VT52\r\n", TerminalEmulation::kAscii},  // not at the start
      {"!remote_keyboard!\r\n", TerminalEmulation::kAscii},         // too short to count
  };
  for (const Row& row : rows) {
    receive(row.line);
    tick();
    EXPECT_EQ(terminal.emulation(), row.expected) << row.line;
  }
  // Cut across frames and ticks, then long enough to be cut at 83 characters.
  receive("!remote_key");
  tick();
  // The tag is split over two frames and two ticks; the trailing 100 blanks push the line past 83
  // characters, and it still counts because the name lies within the part that is kept.
  receive("board!:VT52" + std::string(100, ' ') + "\r\n");
  tick();
  EXPECT_EQ(terminal.emulation(), TerminalEmulation::kVt52);
}

TEST_F(TerminalTest, KeysSendThePerEmulationSequences) {
  struct Row {
    TerminalEmulation emulation;
    TerminalKey key;
    std::string bytes;
  };
  // An empty string means the key sends nothing in that emulation. The VT52 sequences are split
  // into two literals because "\x1bD" would read D as a further hex digit.
  const Row rows[] = {
      {TerminalEmulation::kNvk, TerminalKey::kUp, "\x48"},
      {TerminalEmulation::kNvk, TerminalKey::kLeft, "\x4b"},
      {TerminalEmulation::kNvk, TerminalKey::kRight, "\x4d"},
      {TerminalEmulation::kNvk, TerminalKey::kDown, "\x50"},
      {TerminalEmulation::kNvk, TerminalKey::kF1, "\x3b"},
      {TerminalEmulation::kNvk, TerminalKey::kF7, "\x41"},
      {TerminalEmulation::kNvk, TerminalKey::kF12, "\x49"},
      {TerminalEmulation::kNvk, TerminalKey::kF8, ""},
      {TerminalEmulation::kVt52, TerminalKey::kLeft,
       "\x1b"
       "D"},
      {TerminalEmulation::kVt52, TerminalKey::kUp,
       "\x1b"
       "A"},
      {TerminalEmulation::kVt52, TerminalKey::kRight,
       "\x1b"
       "C"},
      {TerminalEmulation::kVt52, TerminalKey::kDown,
       "\x1b"
       "B"},
      {TerminalEmulation::kVt52, TerminalKey::kF1,
       "\x1b"
       "P"},
      {TerminalEmulation::kVt52, TerminalKey::kF4,
       "\x1b"
       "S"},
      {TerminalEmulation::kVt52, TerminalKey::kF5, ""},
      {TerminalEmulation::kVt100, TerminalKey::kUp, "\x1b[A"},
      {TerminalEmulation::kAnsi, TerminalKey::kF2, "\x1bOQ"},
      {TerminalEmulation::kAscii, TerminalKey::kUp, ""},
  };
  for (const Row& row : rows) {
    // Each row sets the emulation anew, so rows do not depend on each other; drainSent also
    // empties sent for the next row.
    terminal.setEmulation(row.emulation);
    terminal.keyDown(row.key);
    EXPECT_EQ(drainSent(), row.bytes)
        << static_cast<int>(row.emulation) << " key " << static_cast<int>(row.key);
  }
}

TEST_F(TerminalTest, CursorUpInNvkEmulationIsOneFrameWithByte72) {
  // No emulation is set here, so this relies on the terminal starting in NVK emulation; the key
  // goes out as one frame on the transmit identifier 0x7F0.
  terminal.keyDown(TerminalKey::kUp);
  tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, 0x7F0u);
  EXPECT_EQ(sent[0].length, 1);
  EXPECT_EQ(sent[0].data[0], 72);
}

TEST_F(TerminalTest, TypedTextPerTransmitOption) {
  // Immediately: Enter is CR LF, or CR alone to an NVK device; one frame of 8 per tick.
  terminal.setEmulation(TerminalEmulation::kVt52);
  // Eleven keys give 12 bytes because Enter adds a line feed; one tick sends only the first 8, the
  // rest follow on later ticks.
  for (char c : std::string("0123456789\r")) terminal.keyPress(c);
  tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].length, 8);
  EXPECT_EQ(drainSent(), "0123456789\r\n");
  terminal.setEmulation(TerminalEmulation::kNvk);
  terminal.keyPress('\r');
  EXPECT_EQ(drainSent(), "\r");

  // Lines: the text is edited on the screen and Enter sends the caret's line without trailing
  // blanks; keys send nothing.
  terminal.chooseSendLinesOnEnter();
  EXPECT_EQ(terminal.settings().txOptions, TerminalSettings::kSendLines);
  // The backspace steps back over the x and the following blank overwrites it, so the line reads
  // "dir" plus blanks, which are stripped before sending; the cursor key meanwhile sends nothing.
  for (char c : std::string("dir  x\b ")) terminal.keyPress(c);
  terminal.keyDown(TerminalKey::kUp);
  EXPECT_EQ(drainSent(), "");
  terminal.keyPress('\r');
  EXPECT_EQ(drainSent(), "dir\r\n");
  EXPECT_EQ(terminal.screen().cursorLine(), 1);

  // Not at all: Enter sends nothing either.
  terminal.chooseDoNotSend();
  terminal.keyPress('a');
  terminal.keyPress('\r');
  EXPECT_EQ(drainSent(), "");
}

TEST_F(TerminalTest, SettingsMenuTogglesOfTheTransmitOptions) {
  // Starting from 0, each choice flips between the two send modes when its own bit is already set:
  // 1, then 2, then 1; acknowledging adds bit 2, giving 5.
  terminal.chooseDoNotSend();
  terminal.chooseSendImmediately();
  EXPECT_EQ(terminal.settings().txOptions, 1);
  terminal.chooseSendImmediately();  // bit 0 was set
  EXPECT_EQ(terminal.settings().txOptions, 2);
  terminal.chooseSendLinesOnEnter();  // bit 1 was set
  EXPECT_EQ(terminal.settings().txOptions, 1);
  terminal.toggleAcknowledge();
  EXPECT_EQ(terminal.settings().txOptions, 5);
}

TEST_F(TerminalTest, ScriptTypingNotation) {
  std::vector<TerminalKeystroke> keys;
  std::string error;
  ASSERT_TRUE(ParseTerminalTyping("a\\r\\e\\x7f\\^c\\{F12}\\\\\\\"", keys, error)) << error;
  terminal.type(keys);
  EXPECT_EQ(drainSent(), std::string("a\r\x1b\x7f\x03\x49\\\"", 8));
  // Refused in turn: an unknown escape, a hex escape with one digit, an unknown key name, a lone
  // backslash and a control escape on a digit.
  for (const char* bad : {"\\q", "\\x4", "\\{Home}", "\\", "\\^1"}) {
    keys.clear();
    EXPECT_FALSE(ParseTerminalTyping(bad, keys, error)) << bad;
  }
}

TEST_F(TerminalTest, ConnectLineAndDisconnect) {
  terminal.setEmulation(TerminalEmulation::kVt52);
  terminal.chooseDoNotSend();
  terminal.setReceiveId(0x123);
  // Connecting overrides the earlier VT52, do-not-send and 0x123 settings with NVK, send
  // immediately and receive identifier 0x7F1.
  terminal.connect();
  EXPECT_EQ(terminal.emulation(), TerminalEmulation::kNvk);
  EXPECT_EQ(terminal.settings().txOptions, 1);
  EXPECT_EQ(terminal.settings().canIdRx, 0x7F1);
  EXPECT_EQ(terminal.screen().lineText(0), "Trying to connect...");
  EXPECT_EQ(terminal.screen().lineText(1), " When connected, press CTRL-S");
  const std::string line = drainSent();
  // The connect line is "xx", 8 hex digits, 240 letters from a to w and the 17-character tag with
  // CR LF: 269 bytes.
  ASSERT_EQ(line.size(), 2u + 8 + 240 + 17 + 2);
  EXPECT_EQ(line.substr(0, 2), "xx");
  EXPECT_EQ(line.substr(2, 8).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(line.substr(10, 240).find_first_not_of("abcdefghijklmnopqrstuvw"), std::string::npos);
  EXPECT_EQ(line.substr(250), "!remote_keyboard!\r\n");
  terminal.disconnect();
  EXPECT_EQ(drainSent(), "\x1b\xfe");
}

TEST_F(TerminalTest, TextFileGoesOutInLinesOfAtMost253WithCrLf) {
  const std::string path = ::testing::TempDir() + "terminal_send.txt";
  {
    std::ofstream f(path, std::ios::binary);
    // CR LF and a bare LF both end a line; the 300-character line is cut into 253 and 47, so four
    // lines go out, each ending in CR LF.
    f << "one\r\ntwo\n" << std::string(300, 'L') << "\n";
  }
  std::string result;
  ASSERT_TRUE(terminal.sendTextFile(path, result)) << result;
  EXPECT_EQ(result, "Sending \"" + path + "\" through the terminal: 4 lines.");
  EXPECT_EQ(drainSent(), "one\r\ntwo\r\n" + std::string(253, 'L') + "\r\n" + std::string(47, 'L') + "\r\n");
  // The result line is made from the translated format.
  Translator german;
  // The error text is built from the translated format with the path put in for %s.
  german.add("Cannot open \"%s\" .", "Kann \"%s\" nicht öffnen .");
  terminal.setTranslator(&german);
  EXPECT_FALSE(terminal.sendTextFile(path + ".missing", result));
  EXPECT_EQ(result, "Kann \"" + path + ".missing\" nicht öffnen .");
  terminal.setTranslator(nullptr);
  // Larger than the ring: nothing is lost, the file feeds the ring as frames leave.
  {
    std::ofstream f(path, std::ios::binary);
    // 2000 lines of 30 letters plus CR LF make 64000 bytes, more than the ring holds; the file is
    // read on as the ring empties, so none are dropped.
    for (int i = 0; i < 2000; ++i) f << std::string(30, 'a' + i % 26) << "\n";
  }
  ASSERT_TRUE(terminal.sendTextFile(path, result));
  EXPECT_EQ(drainSent().size(), 2000u * 32);
  EXPECT_EQ(terminal.transmitDropped(), 0u);
  std::remove(path.c_str());
}

TEST_F(TerminalTest, RedrawWaitsAfterAClearButNotLongerThan500Ms) {
  tick();
  // The first tick and takeRedraw clear whatever start-up left pending, so the next redraw comes
  // from the new text alone.
  terminal.takeRedraw();
  receive("text");
  EXPECT_TRUE(terminal.tick());  // the clear of start-up is long past
  EXPECT_EQ(terminal.takeRedraw(), 1u);
  // A device that clears and redraws every tick: quiet for 100 ms after each clear, yet at least
  // every 500 ms a redraw.
  int redraws = 0;
  for (int i = 0; i < 40; ++i) {
    // "\x1b" "E" is split so the hex escape does not swallow the E. Over 40 ticks of 50 ms, 2000
    // ms, the 500 ms rule gives about four redraws, hence between 3 and 5.
    receive(
        "\x1b"
        "Eframe");
    clock.advance(50);
    if (terminal.tick()) ++redraws;
  }
  EXPECT_GE(redraws, 3);
  EXPECT_LE(redraws, 5);
  // Ctrl-R redraws at once, all lines.
  receive(
      "\x1b"
      "E\x12");
  clock.advance(50);
  EXPECT_TRUE(terminal.tick());
  EXPECT_EQ(terminal.takeRedraw(), TerminalScreen::kAllLines);
  // Nothing changed: no redraw.
  clock.advance(600);
  EXPECT_FALSE(terminal.tick());
}

}  // namespace
}  // namespace busprobe
