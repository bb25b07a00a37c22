/*
 * Exercises the remote-control mailbox, its frame text helpers and its socket. store() takes one
 * raw message from a sender and answers at once with a number; processQueue() later runs the
 * queued requests in order and sends their replies through the port's sendTo; forward() hands bus
 * frames to the listeners registered with CAR. Messages are a four-byte code followed by a
 * payload, built here by Message, Range and WithPayload. The socket tests run a whole Application
 * with a client in the same thread, so every request needs a tick before its answer or reply can
 * be read.
 */
#include "app/remote_control.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/remote_control_client.h"
#include "app/remote_control_frame_text.h"
#include "app/remote_control_socket.h"
#include "interp/script_program.h"
#include "test_support.h"
#include "traffic/log_reader.h"

namespace busprobe {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies at most four characters of the code and leaves the rest zero, so "CLE" becomes
// 'C','L','E',0. The payload bytes are copied from payload, or stay zero when payload is null.
Bytes Message(const char* code, size_t payloadSize = 0, const void* payload = nullptr) {
  Bytes m(4 + payloadSize, 0);
  std::memcpy(m.data(), code, std::min<size_t>(std::strlen(code), 4));
  if (payload != nullptr) std::memcpy(m.data() + 4, payload, payloadSize);
  return m;
}

// The eight-byte listener range payload: the lowest identifier in the first four bytes and the
// highest in the next four, each written by RemotePut32.
Bytes Range(uint32_t low, uint32_t high) {
  Bytes p(8);
  RemotePut32(p.data(), low);
  RemotePut32(p.data() + 4, high);
  return p;
}

Bytes WithPayload(const char* code, const Bytes& payload) {
  return Message(code, payload.size(), payload.data());
}

// Records what the mailbox does to the world.
struct FakePort : RemoteControlPort {
  // Keeps every frame handed to it and reports transmitOk, so a row can make the transmit fail.
  bool transmit(CanFrame& frame) override {
    sent.push_back(frame);
    return transmitOk;
  }
  void executeLine(std::string_view line) override { lines.emplace_back(line); }
  // Puts the arguments in angle brackets. With more than four argument characters it pads the text
  // with 'x' to 2000 characters, which is more than one reply payload holds. Arguments starting
  // with "bad" report a failure.
  bool evaluatePrint(std::string_view arguments, std::string& text) override {
    text = "<" + std::string(arguments) + ">";
    if (arguments.size() > 4) text.resize(2000, 'x');
    return arguments.substr(0, 3) != "bad";
  }
  // While takeFrames is false it refuses frames, like a client that does not read. Answers and
  // replies are always kept in out together with their receiver.
  bool sendTo(uint64_t sender, const uint8_t* message, size_t size, bool isFrame) override {
    if (isFrame && !takeFrames) return false;
    out.push_back({sender, Bytes(message, message + size)});
    return true;
  }
  // Only the sender whose id equals gone counts as disconnected.
  bool connected(uint64_t sender) const override { return sender != gone; }

  struct Out {
    uint64_t to;
    Bytes bytes;
  };
  std::vector<CanFrame> sent;
  std::vector<std::string> lines;
  std::vector<Out> out;
  bool transmitOk = true;
  bool takeFrames = true;
  uint64_t gone = 0;
};

// Each row gives store() one message and checks the immediate answer and whether a request now
// waits. Under four bytes is refused, a payload of up to 1024 bytes is queued, and anything longer
// is too long. That holds for status queries as well, and also when only the size reported by the
// socket is large.
TEST(RemoteControlTest, AnswersEveryLengthAndCodeAtOnce) {
  struct Row {
    const char* what;
    Bytes message;
    size_t claimedSize;  // the size the socket saw (0: the message's own)
    uint32_t answer;
  };
  const Row rows[] = {
      {"nothing at all", {}, 0, kRemoteRefused},
      {"three bytes: no whole code", {'C', 'L', 'E'}, 0, kRemoteRefused},
      {"a code without payload", Message("CLE"), 0, kRemoteQueued},
      {"1024 payload bytes", Message("CLE", 1024), 0, kRemoteQueued},
      {"1025 payload bytes", Message("CLE", 1025), 0, kRemoteTooLong},
      {"far beyond, as the socket saw it", Message("CLE", 1024), 70004, kRemoteTooLong},
      {"a status query beyond 1024 bytes", Message(std::string("\0\0v", 3).c_str(), 1025), 0, kRemoteTooLong},
      {"unknown code of another convention", Message("XYZ1"), 0, kRemoteQueued},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakePort port;
    RemoteControl mailbox(port);
    // The 70004 row passes a size far larger than its 1028-byte buffer, so its answer has to come
    // from the size alone.
    const size_t size = row.claimedSize ? row.claimedSize : row.message.size();
    EXPECT_EQ(mailbox.store(7, row.message.data(), size), row.answer);
    // Exactly one request waits after a queued answer, and none after any other answer.
    EXPECT_EQ(mailbox.queued(), row.answer == kRemoteQueued ? 1 : 0);
  }
}

// Codes that begin with two zero bytes are status queries, answered inside store() without taking
// a slot. 'v' gives the version. 'lc' gives kRemoteStatusBase plus the number of waiting requests,
// and 'li' gives kRemoteStatusBase plus the index of the newest waiting request.
TEST(RemoteControlTest, StatusQueriesAndTheTwentySlots) {
  FakePort port;
  RemoteControl mailbox(port);
  // The 9 in count's second byte does not change its answer. Other 'l' subcodes and unknown
  // letters are refused.
  const uint8_t version[4] = {0, 0, 'v', 0}, count[4] = {0, 9, 'l', 'c'}, slot[4] = {0, 0, 'l', 'i'},
                other[4] = {0, 0, 'l', 'x'}, unknown[4] = {0, 0, 'q', 0};
  EXPECT_EQ(mailbox.store(1, version, 4), kRemoteVersion);
  EXPECT_EQ(mailbox.store(1, count, 4), kRemoteStatusBase + 0);
  // Fills every one of the kRemoteQueueSlots slots.
  for (int i = 0; i < kRemoteQueueSlots; ++i)
    ASSERT_EQ(mailbox.store(1, Message("CLE").data(), 4), kRemoteQueued);
  EXPECT_EQ(mailbox.store(1, Message("CLE").data(), 4), kRemoteRefused) << "the 21st while 20 wait";
  EXPECT_EQ(mailbox.store(1, count, 4), kRemoteStatusBase + 20);
  EXPECT_EQ(mailbox.store(1, slot, 4), kRemoteStatusBase + 19);
  EXPECT_EQ(mailbox.store(1, other, 4), kRemoteRefused);
  EXPECT_EQ(mailbox.store(1, unknown, 4), kRemoteRefused);
  // Status queries take no slot, and the tick frees them all.
  mailbox.processQueue();
  // One tick runs all twenty command lines through executeLine.
  EXPECT_EQ(port.lines.size(), 20u);
  EXPECT_EQ(mailbox.store(1, Message("CLE").data(), 4), kRemoteQueued);
  // The request queued after the tick sits in slot 0, so the slots start again from the front.
  EXPECT_EQ(mailbox.store(1, slot, 4), kRemoteStatusBase + 0);
}

// Each row queues one request from sender 5, runs one tick and compares the one reply, if any,
// with the expected message. A reply carries the request code with its third and fourth characters
// lowered, so CAT is answered by CAt and CXYZ by CXyz.
TEST(RemoteControlTest, RequestsAreHandledInOrderWithTheirReplies) {
  CanFrame frame;
  frame.id = 0x123;
  frame.length = 3;
  frame.data[0] = 0xAA;
  // 76 bytes hold a frame in the form CanFrameToBytes writes. A transmit payload shorter than that
  // is answered with minusOne, while a longer one is still sent.
  Bytes frameBytes(76);
  CanFrameToBytes(frame, frameBytes.data());
  CanFrame oversized = frame;
  oversized.length = 200;  // no bus carries it
  Bytes oversizedBytes(76);
  CanFrameToBytes(oversized, oversizedBytes.data());

  struct Row {
    const char* what;
    Bytes request;
    bool transmitOk;
    const char* replyCode;  // nullptr: no reply
    Bytes replyPayload;
  };
  // The reply payload for a malformed request of a known code.
  const Bytes minusOne = {0xFF, 0xFF, 0xFF, 0xFF};
  // A listener range needs exactly eight bytes. A print format ends at its first zero, so "1,2" is
  // evaluated and 'x' is not. Command lines and codes not starting with C get no reply.
  const Row rows[] = {
      {"transmit", WithPayload("CAT", frameBytes), true, "CAt", {1, 0, 0, 0}},
      {"transmit that fails", WithPayload("CAT", frameBytes), false, "CAt", {0, 0, 0, 0}},
      {"transmit of 75 bytes", Message("CAT", 75), true, "CAt", minusOne},
      {"transmit with more than a frame", Message("CAT", 100, Bytes(100).data()), true, "CAt", {1, 0, 0, 0}},
      {"listener of 7 bytes", Message("CAR", 7), true, "CAr", minusOne},
      {"listener of 9 bytes", Message("CAR", 9), true, "CAr", minusOne},
      {"listener", WithPayload("CAR", Range(0x100, 0x1FF)), true, "CAr", Range(0x100, 0x1FF)},
      {"listener range 0..0", WithPayload("CAR", Range(0, 0)), true, "CAr", Range(0, 0)},
      {"print format", WithPayload("CLF", Bytes{'1', ',', '2', 0, 'x'}), true, "CLf",
       Bytes{'<', '1', ',', '2', '>', 0}},
      {"print format in error: a mark after the zero", WithPayload("CLF", Bytes{'b', 'a', 'd'}), true, "CLf",
       Bytes{'<', 'b', 'a', 'd', '>', 0, kRemotePrintFailed}},
      {"command line", WithPayload("CLE", Bytes{'a', 0, 'b'}), true, nullptr, {}},
      {"unknown C command, byte 3 lowered too", Message("CXYZ"), true, "CXyz", minusOne},
      {"another program's code", Message("QRS"), true, nullptr, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakePort port;
    port.transmitOk = row.transmitOk;
    RemoteControl mailbox(port);
    ASSERT_EQ(mailbox.store(5, row.request.data(), row.request.size()), kRemoteQueued);
    EXPECT_TRUE(port.out.empty()) << "nothing before the tick";
    mailbox.processQueue();
    // These rows expect the tick to send nothing back.
    if (row.replyCode == nullptr) {
      EXPECT_TRUE(port.out.empty());
      continue;
    }
    ASSERT_EQ(port.out.size(), 1u);
    EXPECT_EQ(port.out[0].to, 5u);
    const Bytes expected = WithPayload(row.replyCode, row.replyPayload);
    EXPECT_EQ(port.out[0].bytes, expected);
  }

  // Three command lines from sender 1 and one transmit from sender 2 all run in a single tick, in
  // the order they were stored.
  FakePort port;
  RemoteControl mailbox(port);
  for (const char* line : {"a := 1", "a := a * 10", "print a"}) {
    const Bytes m = Message("CLE", std::strlen(line), line);
    mailbox.store(1, m.data(), m.size());
  }
  // 80 bytes are the four code bytes plus the 76-byte frame whose length is 200.
  mailbox.store(2, WithPayload("CAT", oversizedBytes).data(), 80);
  mailbox.processQueue();
  EXPECT_EQ(port.lines, (std::vector<std::string>{"a := 1", "a := a * 10", "print a"}));
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_LE(port.sent[0].length, 64) << "a frame from outside is made one a bus can carry";

  // Long print replies are cut so that the zero and the failure mark still fit one payload, and a
  // reader of the reply finds the text and the mark.
  for (const char* request : {"long output", "bad and long"}) {
    SCOPED_TRACE(request);
    FakePort longPort;
    RemoteControl longMailbox(longPort);
    // "long output" and "bad and long" both exceed four characters, so the port pads their text to
    // 2000 characters.
    const Bytes m = Message("CLF", std::strlen(request), request);
    longMailbox.store(1, m.data(), m.size());
    longMailbox.processQueue();
    ASSERT_EQ(longPort.out.size(), 1u);
    const Bytes& reply = longPort.out[0].bytes;
    // Both replies fill one whole message of kRemoteMaxMessage bytes.
    EXPECT_EQ(reply.size(), kRemoteMaxMessage);
    const bool bad = request[0] == 'b';
    const RemotePrintReply read = ReadRemotePrintReply(reply.data() + 4, reply.size() - 4);
    EXPECT_EQ(read.failed, bad);
    // The text takes the whole payload less one byte for the zero, and one more for the mark when
    // it failed.
    EXPECT_EQ(read.text.size(), kRemoteMaxPayload - (bad ? 2 : 1));
  }
}

// Each registration is a CAR message followed by its own tick. Then one frame is forwarded, and
// the test checks which senders got it as an 80-byte CArx message. Ranges include their bounds.
// The extended and second-bus bits must match the range, while the relay bit is ignored. A range
// of 0..0, one with high below low, or one with lowest 0 removes the sender's listener.
TEST(RemoteControlTest, ListenerSlotsAndRanges) {
  struct Row {
    const char* what;
    std::vector<std::pair<uint64_t, Bytes>> registrations;  // sender, range
    uint32_t frameId;
    std::vector<uint64_t> receivers;
  };
  const Row rows[] = {
      {"inside the range", {{1, Range(0x100, 0x1FF)}}, 0x123, {1}},
      {"outside the range", {{1, Range(0x100, 0x1FF)}}, 0x223, {}},
      {"the bounds belong to it", {{1, Range(0x100, 0x1FF)}}, 0x1FF, {1}},
      {"an extended id with the same digits", {{1, Range(0x100, 0x1FF)}}, 0x20000123, {}},
      {"the second bus", {{1, Range(0x100, 0x1FF)}}, 0x40000123, {}},
      {"the second bus's range", {{1, Range(0x40000100, 0x400001FF)}}, 0x40000123, {1}},
      {"relayed by a server, still the first bus", {{1, Range(0x100, 0x1FF)}}, 0x80000123, {1}},
      {"0..0 removes it", {{1, Range(0x100, 0x1FF)}, {1, Range(0, 0)}}, 0x123, {}},
      {"high below low removes it", {{1, Range(0x100, 0x1FF)}, {1, Range(0x200, 0x100)}}, 0x123, {}},
      {"lowest 0 removes it", {{1, Range(0x100, 0x1FF)}, {1, Range(0, 0x1FF)}}, 0x123, {}},
      {"a sender's new range replaces its old one",
       {{1, Range(0x100, 0x1FF)}, {1, Range(0x300, 0x3FF)}},
       0x123,
       {}},
      {"two senders", {{1, Range(0x100, 0x1FF)}, {2, Range(0x120, 0x130)}}, 0x123, {1, 2}},
      {"a sender that left before the tick", {{99, Range(0x100, 0x1FF)}}, 0x123, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakePort port;
    // Sender 99 counts as gone, which the last row relies on.
    port.gone = 99;
    RemoteControl mailbox(port);
    for (const auto& [sender, range] : row.registrations) {
      const Bytes m = WithPayload("CAR", range);
      mailbox.store(sender, m.data(), m.size());
      mailbox.processQueue();
    }
    // Drops the registration replies, so that only forwarded frames remain in out.
    port.out.clear();
    CanFrame f;
    f.id = row.frameId;
    mailbox.forward(f);
    std::vector<uint64_t> receivers;
    for (const auto& o : port.out) {
      receivers.push_back(o.to);
      ASSERT_EQ(o.bytes.size(), 80u);
      EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.begin() + 4), "CArx");
      EXPECT_EQ(CanFrameFromBytes(o.bytes.data() + 4).id, row.frameId);
    }
    // Receivers appear in the order they registered.
    EXPECT_EQ(receivers, row.receivers);
  }
}

// Twenty-one senders register the same range, but only twenty listener places exist.
TEST(RemoteControlTest, TwentyListenersAtMostAndVanishedOnesLeave) {
  FakePort port;
  RemoteControl mailbox(port);
  for (uint64_t sender = 1; sender <= 21; ++sender) {
    const Bytes m = WithPayload("CAR", Range(0x100, 0x1FF));
    mailbox.store(sender, m.data(), m.size());
    mailbox.processQueue();
  }
  EXPECT_EQ(mailbox.listenerCount(), 20);
  // The 21st is refused with the minusOne payload.
  EXPECT_EQ(port.out.back().bytes, (Bytes{'C', 'A', 'r', 0, 0xFF, 0xFF, 0xFF, 0xFF})) << "the 21st";
  mailbox.forget(3);
  EXPECT_EQ(mailbox.listenerCount(), 19);
  const Bytes m = WithPayload("CAR", Range(0x100, 0x1FF));
  mailbox.store(21, m.data(), m.size());
  mailbox.processQueue();
  // Registering again after forget(3) succeeds, because the place is free again.
  EXPECT_EQ(mailbox.listenerCount(), 20) << "the place 3 left is free again";

  // A listener that does not read loses frames; they are counted and told once.
  port.takeFrames = false;
  CanFrame f;
  f.id = 0x150;
  // Each of the twenty listeners refuses all five frames.
  for (int i = 0; i < 5; ++i) mailbox.forward(f);
  std::vector<std::string> lines;
  mailbox.reportDrops([&](const std::string& line) { lines.push_back(line); });
  // One line for each listener that lost frames, each naming the count and the range.
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0],
            "Remote control: 5 frames for the listener of 0x100..0x1FF dropped (it does not read them "
            "fast enough)");
  lines.clear();
  // A second report prints nothing, since the first one cleared the counts.
  mailbox.reportDrops([&](const std::string& line) { lines.push_back(line); });
  EXPECT_TRUE(lines.empty());
}

// FormatCandumpLine writes each frame as candump text, and ParseCandumpLine must read it back with
// the same identifier, extended flag, length, remote flag and channel. The rows cover standard and
// extended ids, the second bus, the relay bit, remote frames with and without a length, and FD
// frames written with "##" and one flag digit.
TEST(RemoteControlFrameTextTest, CandumpLinesReadBackAsTheSameFrames) {
  struct Row {
    uint32_t id;
    uint8_t rtr, length, fdFlags;
    const char* line;
  };
  const Row rows[] = {
      {0x123, 0, 3, 0, "(0000000012.345000) can0 123#112233"},
      {0x20000123, 0, 0, 0, "(0000000012.345000) can0 00000123#"},
      {0x40000005, 0, 8, 0, "(0000000012.345000) can1 005#1122334455667788"},
      {0x80000005, 0, 1, 0, "(0000000012.345000) can0 005#11"},
      {0x7FF, 1, 0, 0, "(0000000012.345000) can0 7FF#R"},
      {0x7FF, 1, 4, 0, "(0000000012.345000) can0 7FF#R4"},
      {0x123, 0, 12, CanFrame::kFdf | CanFrame::kBrs,
       "(0000000012.345000) can0 123##1112233445566778899AABBCC"},
      {0x3FFFFFFF, 0, 2, CanFrame::kFdf | CanFrame::kEsi, "(0000000012.345000) can0 1FFFFFFF##21122"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    CanFrame f;
    f.id = row.id;
    // 12345 appears in every line as (0000000012.345000).
    f.timestamp = 12345;
    f.rtr = row.rtr;
    f.length = row.length;
    f.fdFlags = row.fdFlags;
    // Fills all 64 data bytes with 0x11, 0x22, and so on, so a line shows exactly length of them.
    for (int i = 0; i < 64; ++i) f.data[i] = static_cast<uint8_t>(0x11 * (i + 1));
    const std::string line = FormatCandumpLine(f);
    EXPECT_EQ(line, row.line);
    // The program's own candump reader gives the frame back.
    CandumpChannels channels;
    // Registers can0 and then can1, so that channel numbers 1 and 2 line up with the bus bit plus
    // one.
    channels.channelOf("can0");
    channels.channelOf("can1");
    LogFrame back;
    ASSERT_EQ(ParseCandumpLine(line, channels, back), LineResult::kFrame);
    EXPECT_EQ(back.frame.identifier(), f.identifier());
    EXPECT_EQ(back.frame.extended(), f.extended());
    EXPECT_EQ(back.frame.length, f.length);
    EXPECT_EQ(back.frame.rtr != 0, f.rtr != 0);
    // The 0x80000005 row prints can0, so matchingId must drop the relay bit there.
    EXPECT_EQ(back.channel, static_cast<int>(f.matchingId() >> 30) + 1);
  }
}

// An identifier is hex up to 0x7FF, or with ".x" up to 0x1FFFFFFF, and the ".x" form also sets
// 0x20000000 in id. A data word is hex with an even number of digits or a single digit, and the
// whole data may hold at most maxBytes bytes.
TEST(RemoteControlFrameTextTest, CommandLineIdentifiersAndData) {
  struct Row {
    std::vector<std::string> words;  // identifier, then data
    int maxBytes;
    bool ok;
    uint32_t id;
    Bytes data;
  };
  const Row rows[] = {
      {{"123", "11", "2", "a5"}, 8, true, 0x123, {0x11, 0x02, 0xA5}},
      {{"0x7FF", "11223344"}, 8, true, 0x7FF, {0x11, 0x22, 0x33, 0x44}},
      {{"18FF0001.x"}, 8, true, 0x38FF0001, {}},
      {{"800"}, 8, false, 0, {}},
      {{"20000000.x"}, 8, false, 0, {}},
      {{"12g"}, 8, false, 0, {}},
      {{".x"}, 8, false, 0, {}},
      {{"123", "112"}, 8, false, 0, {}},
      {{"123", "zz"}, 8, false, 0, {}},
      {{"123", "112233445566778899"}, 8, false, 0, {}},
      {{"123", "112233445566778899"},
       64,
       true,
       0x123,
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words[0] + (row.words.size() > 1 ? " " + row.words[1] : ""));
    CanFrame f;
    std::string error;
    const bool ok = ParseRemoteIdentifier(row.words[0], f.id, error) &&
                    ParseRemoteDataBytes({row.words.begin() + 1, row.words.end()}, row.maxBytes, f, error);
    EXPECT_EQ(ok, row.ok) << error;
    if (!ok) {
      // A failure always leaves a message in error.
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(f.id, row.id);
    EXPECT_EQ(Bytes(f.data, f.data + f.length), row.data);
  }
}

// The socket and the mailbox inside a running application, with a client in the same thread: the
// client sends, the test runs the tick, the client reads.
struct LiveInstance {
  // Uses scratch config and lock directories and a fresh virtual bus, and ticks until the
  // application runs. The socket path is the lock directory plus InstanceLockBaseName of the
  // config path plus ".sock".
  LiveInstance() {
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.virtualBus = VirtualBus::create();
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    while (!app->running()) app->tick();
    path = locks.path() + "/" + InstanceLockBaseName(config.path()) + ".sock";
  }
  ~LiveInstance() { app->shutDown(false); }
  // Each tick first moves the clock on by 50.
  void tick() {
    clock.advance(50);
    app->tick();
  }
  test::ScratchDir locks, config;
  test::RecordingUi ui;
  ManualClock clock{1000};
  std::unique_ptr<Application> app;
  std::string path;
};

TEST(RemoteControlSocketTest, AnswersOverTheSocketAndForwardsFrames) {
  LiveInstance live;
  struct stat st {};
  // lstat checks the path itself, so a symbolic link would fail S_ISSOCK. The mode must be 0600.
  ASSERT_EQ(::lstat(live.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SteadyClock clientClock;
  RemoteControlClient client(clientClock);
  std::string error;
  ASSERT_TRUE(client.connect(live.path, error)) << error;
  struct Row {
    size_t size;
    uint32_t answer;
  };
  // These sizes count the whole message, so 1028 is the four code bytes plus the 1024-byte payload
  // limit.
  for (const Row& row : {Row{0, kRemoteRefused}, Row{3, kRemoteRefused}, Row{1028, kRemoteQueued},
                         Row{1029, kRemoteTooLong}, Row{70000, kRemoteTooLong}}) {
    SCOPED_TRACE(row.size);
    Bytes m(row.size, 0);
    // QRS is a code without reply, so only the answer from store comes back.
    if (row.size >= 4) std::memcpy(m.data(), "QRS", 3);
    ASSERT_TRUE(client.sendRaw(m.data(), m.size()));
    live.tick();
    uint32_t answer = 99;
    ASSERT_EQ(client.waitAnswer(answer, 2000), RemoteControlClient::Outcome::kOk);
    EXPECT_EQ(answer, row.answer);
  }

  // A listener, a frame sent through the socket that comes back from the virtual bus, a print.
  std::vector<CanFrame> frames;
  client.onFrame = [&](const CanFrame& f) { frames.push_back(f); };
  const Bytes range = Range(0x100, 0x1FF);
  ASSERT_TRUE(client.send(kRemoteRegisterListener, range.data(), range.size()));
  live.tick();
  std::vector<uint8_t> reply;
  ASSERT_EQ(client.waitReply(kRemoteRegisterListener, reply, 2000), RemoteControlClient::Outcome::kOk);
  EXPECT_EQ(reply, range);
  // Both frames go out through the socket, and only 0x123 lies inside the registered range.
  for (uint32_t id : {0x123u, 0x223u}) {
    CanFrame f;
    f.id = id;
    f.length = 2;
    f.data[1] = 0x42;
    uint8_t bytes[76];
    CanFrameToBytes(f, bytes);
    ASSERT_TRUE(client.send(kRemoteTransmit, bytes, sizeof bytes));
  }
  const char* format = "\"%d+%d\", 2, 3";
  ASSERT_TRUE(client.send(kRemoteEvaluatePrint, format, std::strlen(format)));
  live.tick();
  live.tick();
  ASSERT_EQ(client.waitReply(kRemoteTransmit, reply, 2000), RemoteControlClient::Outcome::kOk);
  EXPECT_EQ(reply, (Bytes{1, 0, 0, 0}));
  ASSERT_EQ(client.waitReply(kRemoteEvaluatePrint, reply, 2000), RemoteControlClient::Outcome::kOk);
  // The reply is the printed text and its zero, with no failure mark.
  EXPECT_EQ(std::string(reply.begin(), reply.end()), std::string("2+3\0", 4));
  // A format in error is told by its mark, whatever language the error text is in.
  live.app->translator().add("%s in print-cmd", "%s im print-Befehl");
  const char* badFormat = "\"%d\", 1.5";
  ASSERT_TRUE(client.send(kRemoteEvaluatePrint, badFormat, std::strlen(badFormat)));
  live.tick();
  ASSERT_EQ(client.waitReply(kRemoteEvaluatePrint, reply, 2000), RemoteControlClient::Outcome::kOk);
  // The German error text still reads back as failed, because of the mark after the zero.
  const RemotePrintReply failed = ReadRemotePrintReply(reply.data(), reply.size());
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.text, "types incompatible im print-Befehl");
  live.app->translator().clear();
  client.takeFrames(100);
  ASSERT_EQ(frames.size(), 1u) << "0x223 is outside the range";
  EXPECT_EQ(frames[0].id, 0x123u);
  EXPECT_EQ(frames[0].data[1], 0x42);
  // Both transmitted frames count as sent on bus 0, including the one no listener wanted.
  EXPECT_EQ(live.app->traffic().statistics().sent(0), 2);

  // A listener that goes away without unregistering is removed.
  RemoteControl& mailbox = live.app->subsystem<RemoteControl>();
  EXPECT_EQ(mailbox.listenerCount(), 1);
  client.disconnect();
  live.tick();
  EXPECT_EQ(mailbox.listenerCount(), 0);
}

TEST(RemoteControlSocketTest, StaleSocketsAreReplacedAndNothingElseIsTouched) {
  test::ScratchDir dir;
  const std::string path = dir.file("x.sock");
  {
    // A socket left by a copy that crashed: bound, never removed.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  // listen takes over the path despite the leftover socket file.
  RemoteControlSocket socket;
  std::string error;
  EXPECT_TRUE(socket.listen(path, error)) << error;
  socket.close();
  EXPECT_FALSE(std::filesystem::exists(path)) << "removed at the end";

  const std::string target = dir.file("precious");
  { std::ofstream(target) << "keep"; }
  // A symbolic link or a regular file at the path makes listen fail with an error mentioning "left
  // alone". The path stays, and the link's target stays too.
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a symbolic link" : "a plain file");
    if (link)
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    else
      std::ofstream(path) << "mine";
    EXPECT_FALSE(socket.listen(path, error));
    EXPECT_NE(error.find("left alone"), std::string::npos) << error;
    // symlink_status looks at the link itself, not at its target.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    std::filesystem::remove(path);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(target));
}

TEST(RemoteControlSocketTest, AClientThatNeverReadsIsNeverWaitedFor) {
  test::ScratchDir dir;
  RemoteControlSocket socket;
  std::string error;
  ASSERT_TRUE(socket.listen(dir.file("s.sock"), error)) << error;
  SteadyClock clock;
  RemoteControlClient client(clock);
  ASSERT_TRUE(client.connect(dir.file("s.sock"), error)) << error;
  RemoteControlSocket::Events events;
  events.message = [](uint64_t, const uint8_t*, size_t) { return kRemoteQueued; };
  // One poll accepts the waiting connection, which gets id 1 used below.
  socket.poll(events);
  ASSERT_EQ(socket.connectionCount(), 1u);
  const uint64_t id = 1;
  uint8_t frame[80] = {'C', 'A', 'r', 'x'};
  size_t taken = 0;
  const int offered = 100000;
  // Offers far more frames than the backlog can hold and counts those send accepts.
  for (int i = 0; i < offered; ++i) taken += socket.send(id, frame, sizeof frame, true);
  EXPECT_GE(taken, RemoteControlSocket::kMaxBacklogFrames);
  EXPECT_LT(taken, static_cast<size_t>(offered)) << "frames beyond the backlog are refused, not kept";
  const uint8_t answer[4] = {1, 0, 0, 0};
  EXPECT_TRUE(socket.send(id, answer, sizeof answer, false)) << "an answer is kept all the same";
  EXPECT_TRUE(socket.backlogged());

  // Once it reads, everything kept reaches it in order, the answer last.
  size_t frames = 0;
  client.onFrame = [&](const CanFrame&) { ++frames; };
  uint32_t got = 0;
  // Alternating the socket's poll with a client read drains the backlog, with the number of passes
  // capped at 10000.
  for (int pass = 0; pass < 10000 && socket.backlogged(); ++pass) {
    socket.poll(events);
    client.takeFrames(1);
  }
  ASSERT_EQ(client.waitAnswer(got, 2000), RemoteControlClient::Outcome::kOk);
  // Every accepted frame arrives, so none were lost beyond those refused at send.
  EXPECT_EQ(frames, taken);
  EXPECT_EQ(got, 1u);
}

}  // namespace
}  // namespace busprobe
