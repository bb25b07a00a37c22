// The raw-CAN bootloader protocol against the simulated device: connecting, the sector table,
// sending, reading back and verifying, the access code, each injected fault, contact loss and
// bus-off, Stop, simulation, the slave role, and the flash geometry table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/translator.h"
#include "firmware/flash_geometry.h"
#include "firmware/raw_boot_device.h"
#include "firmware/raw_boot_protocol.h"
#include "firmware/record_files.h"

namespace busprobe {
namespace {

// Members are built in declaration order, so the clock and the device exist before the link that
// takes them, and the link exists before the protocol that takes it; reordering these fields would
// hand a constructor unbuilt objects.
struct Bench {
  explicit Bench(RawBootDeviceSetup setup = {}) : device(setup), link(clock, device), protocol(link) {
    // The link is told about the protocol only once the protocol exists, because the protocol
    // itself is built on the link; from here on the link delivers received frames to this
    // protocol.
    link.attach(&protocol);
  }
  // The application's tick every 50 ms, with the receive step before it.
  void tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clock.advance(50);
      // Only frames that are due by the advanced clock are handed over, so an answer the device
      // delays shows up in the tick when its time has come.
      link.deliverDue();
      protocol.OnTimer();
    }
  }
  void connect() {
    // Gives up after 200 ticks, which is 10 s of simulated time. ASSERT_EQ inside a helper ends
    // only this helper, not the calling test, so callers go on after a failed connect.
    for (int i = 0; i < 200 && protocol.state() != RawBootState::kIdle; ++i) tick();
    ASSERT_EQ(protocol.state(), RawBootState::kIdle);
  }
  ManualClock clock;
  RawBootSimDevice device;
  SimulatedRawBootLink link;
  RawBootProtocol protocol;
};

// Data in the bootloader sector (0), in an 8 KiB sector sent as one block (1), and in a 64 KiB
// sector sent in 8 KiB blocks after an erase (8), passed through HEX text as a file would be.
FirmwareImage TestImage() {
  // The generator state x is shared by all three fill calls, so each range gets different bytes.
  // Each byte is taken from bits 16 to 23 of the state.
  FirmwareImage source;
  uint32_t x = 7;
  const auto fill = [&](uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; ++a) {
      x = x * 1103515245 + 12345;
      source.storeByte(a, static_cast<uint8_t>(x >> 16));
    }
  };
  fill(0x0000, 0x0100);
  fill(0x2000, 0x3000);
  // The exclusive end 0x12803 puts the last loaded byte at 0x12802, an address that is not a block
  // boundary; the read and verify ranges below end on it.
  fill(0x10000, 0x12803);
  FirmwareImage image;
  // Writing the image out as HEX text and reading it back means the protocol gets an image loaded
  // the way a file would be; errorLine 0 means the text was read without error.
  EXPECT_EQ(
      ReadIntelHexText(WriteIntelHexText(source, source.lowest(), source.highest(), {}), image).errorLine, 0);
  return image;
}

int CountSent(const SimulatedRawBootLink& link, const char* letters) {
  // Counts the logged frames on the command identifier whose first two data bytes are the two
  // letters; letters must hold at least two characters, and only frames the link logged (logSent)
  // are seen.
  return static_cast<int>(std::count_if(link.sentLog.begin(), link.sentLog.end(), [&](const CanFrame& f) {
    return f.identifier() == kRawBootCommandId && f.data[0] == letters[0] && f.data[1] == letters[1];
  }));
}

TEST(RawBootProtocol, ConnectSendReadBackVerifyAndAccessCode) {
  RawBootDeviceSetup setup;
  setup.programDelayMs = 7;
  Bench bench(setup);
  bench.connect();
  RawBootProtocol& p = bench.protocol;
  // BN and SB here are the simulated device's answers; the test that gives up every query shows
  // the defaults, 1 and 16384.
  EXPECT_EQ(p.param(kParamBN), 4711);
  EXPECT_EQ(p.param(kParamSB), 8);
  ASSERT_EQ(p.sectors().size(), 18u);
  EXPECT_EQ(p.sectors()[0].status, kSectorProtected);
  EXPECT_EQ(p.sectors()[8].address, 0x10000u);
  EXPECT_EQ(p.sectors()[8].size, 0x10000u);
  EXPECT_EQ(p.sectors()[17].address, 0x3E000u);
  EXPECT_EQ(p.sectors()[17].info, "LPC22xx IFLASH");
  EXPECT_EQ(p.StateLine(500), "Connected, idle");

  FirmwareImage image = TestImage();
  const double before = bench.clock.nowMs();
  ASSERT_TRUE(p.Send(image)) << p.statusText();
  EXPECT_EQ(p.statusText(), "ok.");
  EXPECT_EQ(p.StateLine(500), "Finished");
  // Sector 1 is one block, sector 8 eight: each waited for its programming and not a moment more.
  EXPECT_DOUBLE_EQ(bench.clock.nowMs() - before, 9 * 7.0);
  EXPECT_EQ(p.sectors()[1].status, kSectorProgrammed);
  EXPECT_EQ(p.sectors()[8].status, kSectorProgrammed);
  for (uint32_t a : {0x2000u, 0x2FFFu, 0x10000u, 0x12802u})
    EXPECT_EQ(bench.device.flashByte(a), image.readByte(a)) << a;
  EXPECT_EQ(bench.device.flashByte(0x0000), 0xFF)
      << "the bootloader sector is skipped without the access code";

  FirmwareImage back;
  // Read takes both bounds inclusively: the result starts at 0x2000 and ends at 0x12802. The
  // byte-by-byte comparison also spans the gap between the two sectors.
  ASSERT_TRUE(p.Read(back, 0x2000, 0x12802)) << p.statusText();
  for (uint32_t a = 0x2000; a <= 0x12802; ++a)
    ASSERT_EQ(back.readByte(a), image.readByte(a)) << std::hex << a;
  EXPECT_EQ(back.lowest(), 0x2000u);
  EXPECT_EQ(back.highest(), 0x12802u);
  ASSERT_TRUE(p.Verify(image, 0x0000, 0x12802)) << p.statusText();
  EXPECT_EQ(p.sectors()[8].status, kSectorVerified);

  p.EnterMagicNumber(0x5AA5C33C);
  // Access is granted through an exchange with the device, so ticks are run until it is granted,
  // for at most 20 ticks (1 s).
  for (int i = 0; i < 20 && !p.accessGranted(); ++i) bench.tick();
  ASSERT_TRUE(p.accessGranted());
  ASSERT_TRUE(p.Send(image)) << p.statusText();
  // Once access is granted, a second Send writes the bootloader sector that the first Send left at
  // 0xFF.
  for (uint32_t a = 0; a < 0x100; ++a) ASSERT_EQ(bench.device.flashByte(a), image.readByte(a));
}

TEST(RawBootProtocol, EachFaultEndsTheTransferWithItsTextAndMarks) {
  struct Row {
    const char* name;
    // The inject function gets the device's received-frame count taken after connecting, so a row
    // such as the silent device can act a fixed number of frames into the transfer.
    void (*inject)(RawBootDeviceSetup&, long framesSoFar);
    bool failsOnSend;
    const char* text;
    uint32_t marked;    // first byte with the error mark
    uint32_t unmarked;  // a loaded byte that must stay clean
    int failedSector;   // in the table
  };
  const Row rows[] = {
      {"lost acknowledge", [](RawBootDeviceSetup& s, long) { s.noAckForDataFrame = 5; }, true,
       "0x00002028: no ACK for data (block 0) !", 0x2028, 0x2030 + 0x1000, 1},
      {"wrong checksum", [](RawBootDeviceSetup& s, long) { s.garbledDataFrame = 3; }, true,
       "0x00002000: checksum not confirmed !", 0x2000, 0x10000, 1},
      {"failed erase", [](RawBootDeviceSetup& s, long) { s.failingEraseSector = 8; }, true,
       "Sector-Erase failed", 0x10000, 0x2000, 8},
      {"silent device", [](RawBootDeviceSetup& s, long n) { s.silentAfterFrames = n + 3; }, true,
       "0x00002010: no ACK for data (block 0) !", 0x2010, 0x10000, 1},
      {"byte read back wrong", [](RawBootDeviceSetup& s, long) { s.misreadAddress = 0x10005; }, false,
       nullptr, 0x10005, 0x10004, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench;
    bench.connect();
    // The fault is injected only after connecting, so the connection exchange runs free of it.
    row.inject(bench.device.setup(), bench.device.framesReceived());
    FirmwareImage image = TestImage();
    RawBootProtocol& p = bench.protocol;
    const bool sent = p.Send(image);
    EXPECT_EQ(sent, !row.failsOnSend);
    std::string text = p.statusText();
    // Only the misread row's Send succeeds. Its fault appears only when reading back, where the
    // device returns the byte at 0x10005 with every bit inverted, as the expected text built with
    // ^ 0xFF shows.
    if (sent) {
      EXPECT_FALSE(p.Verify(image, image.lowest(), image.highest()));
      text = p.statusText();
      const std::string expected = "Verify Error at 0x00010005: wanted 0x" + [&] {
        char b[32];
        std::snprintf(b, sizeof b, "%02x, read 0x%02x", image.readByte(0x10005),
                      image.readByte(0x10005) ^ 0xFF);
        return std::string(b);
      }();
      EXPECT_EQ(text, expected);
      EXPECT_EQ(p.verifyDiff().count, 1);
    } else {
      EXPECT_EQ(text, row.text);
      // A failed transfer leaves status 1 and the state line back at connected and idle.
      EXPECT_EQ(p.status(), 1);
      EXPECT_EQ(p.StateLine(0), "Connected, idle");
    }
    EXPECT_EQ(p.sectors()[static_cast<std::size_t>(row.failedSector)].status, kSectorError);
    EXPECT_NE(image.readFlags(row.marked) & kFirmwareError, 0);
    EXPECT_EQ(image.readFlags(row.unmarked) & kFirmwareError, 0);
    // Whatever the fault, a sector the table marks as programmed must not contain a byte that
    // carries the error flag.
    for (const RawBootSector& s : p.sectors()) {
      if (s.status != kSectorProgrammed) continue;
      for (uint32_t a = s.address; a < s.address + s.size; ++a) {
        ASSERT_EQ(image.readFlags(a) & kFirmwareError, 0) << "a programmed sector holds a failed byte";
      }
    }
    if (row.failsOnSend) {
      // A fresh image is used for the retry, so the refusal does not depend on the flags left in
      // the first image; the refusal quotes the earlier failure text.
      FirmwareImage again = TestImage();
      EXPECT_FALSE(p.Send(again));
      EXPECT_EQ(p.statusText(), std::string("Programming impossible (") + row.text + ").");
    }
  }
}

// With a translator the texts a user reads are made from translated formats: the address and the
// block number land in the German sentence, and the refusal that quotes the failure quotes the
// German text.
TEST(RawBootProtocol, StatusTextsAndStateLineFollowTheTranslator) {
  Translator german;
  // Each row maps an English format to a translated one, and the translated format is filled with
  // the same arguments: the address goes to %08lX and the block number to %d.
  german.add("0x%08lX: no ACK for data (block %d) !", "0x%08lX: kein ACK für Daten (Block %d) !");
  german.add("Programming impossible (%s).", "Programmierung unmöglich (%s).");
  german.add("Connected, idle", "Verbunden, bereit");
  german.add("%s: 0x%06lX / 0x%06lX, Chip #%d, Sector #%d: %ld kByte",
             "%s: 0x%06lX / 0x%06lX, Chip #%d, Sektor #%d: %ld kByte");
  german.add("Load a file first !", "Erst eine Datei laden !");
  Bench bench;
  RawBootProtocol& p = bench.protocol;
  p.setTranslator(&german);
  bench.connect();
  EXPECT_EQ(p.StateLine(500), "Verbunden, bereit");
  bench.device.setup().noAckForDataFrame = 5;
  FirmwareImage image = TestImage();
  EXPECT_FALSE(p.Send(image));
  EXPECT_EQ(p.statusText(), "0x00002028: kein ACK für Daten (Block 0) !");
  EXPECT_FALSE(p.Send(image));
  EXPECT_EQ(p.statusText(), "Programmierung unmöglich (0x00002028: kein ACK für Daten (Block 0) !).");
  // Refusing an image with nothing loaded also goes through the translator.
  FirmwareImage empty;
  EXPECT_FALSE(p.Send(empty));
  EXPECT_EQ(p.statusText(), "Erst eine Datei laden !");
  // A text without a row stays English.
  p.setTranslator(nullptr);
  EXPECT_EQ(p.StateLine(500), "Connected, idle");
}

TEST(RawBootProtocol, ContactLossBusOffAndDefaults) {
  Bench bench;
  bench.link.logSent = true;
  bench.link.deviceConnected = false;
  RawBootProtocol& p = bench.protocol;
  // 39 ticks are 1950 ms with no device on the link; by then contact is not yet reported lost.
  bench.tick(39);
  EXPECT_EQ(p.status(), 0);
  // Every query was asked twice and then took its default.
  EXPECT_EQ(CountSent(bench.link, "VE"), 2);
  EXPECT_EQ(CountSent(bench.link, "CP"), 2);
  EXPECT_EQ(p.param(kParamVE), -1);
  // Two more ticks (2050 ms) trip the contact watch. The version parameter then reads -3 instead
  // of the query default -1.
  bench.tick(2);
  EXPECT_EQ(p.status(), 2);
  EXPECT_EQ(p.statusText(), "no contact with the bootloader");
  EXPECT_EQ(p.param(kParamVE), -3);

  bench.link.deviceConnected = true;
  bench.tick(2);
  EXPECT_EQ(p.status(), 0);
  // Once the device answers again, polling is every 100 ms.
  EXPECT_EQ(p.pollIntervalMs(), 100.0);

  // Nothing passes while the controller is off the bus.
  bench.link.setCanStatus(0x80);
  bench.link.deviceConnected = false;
  bench.tick(3);
  // While the controller is off the bus, status is 4. When the bus comes back but the device is
  // still absent, status falls back to 2, the plain contact loss.
  EXPECT_EQ(p.status(), 4);
  EXPECT_EQ(p.statusText(), "CAN-Controller \"BUS-off\" ");
  bench.link.setCanStatus(0);
  bench.tick();
  EXPECT_EQ(p.status(), 2);
  bench.link.deviceConnected = true;
  bench.tick(2);
  EXPECT_EQ(p.status(), 0) << "the device answers again once the bus is back";
  bench.connect();
}

TEST(RawBootProtocol, GivenUpQueriesTakeTheirDefaults) {
  Bench bench;
  bench.link.deviceConnected = false;
  RawBootProtocol& p = bench.protocol;
  // Keep the contact watch quiet with frames that are no answers, so the queries run to their end.
  for (int i = 0; i < 60; ++i) {
    bench.tick();
    CanFrame idle = RawBootCommand(kRawBootIdleId, "XX", 0);
    p.ProcessReceivedFrame(idle);
  }
  EXPECT_EQ(p.param(kParamVE), -1);
  EXPECT_EQ(p.param(kParamSB), 16384);
  EXPECT_EQ(p.param(kParamA1), 128);
  EXPECT_EQ(p.param(kParamA2), 144);
  EXPECT_EQ(p.param(kParamBN), 1);
}

TEST(RawBootProtocol, StopEndsAWaitAtOnce) {
  RawBootDeviceSetup setup;
  // Programming of a single block would take 20 s, so any Send that ends well before that was cut
  // short.
  setup.programDelayMs = 20000;
  Bench bench(setup);
  bench.connect();
  const double start = bench.clock.nowMs();
  // The link calls onWait while the protocol is waiting; 500 ms into the Send it calls Stop. The
  // bound of 700 ms shows the wait ends within a few ticks and does not run out its delay.
  bench.link.onWait = [&] {
    if (bench.clock.nowMs() - start >= 500) bench.protocol.Stop();
  };
  FirmwareImage image = TestImage();
  EXPECT_FALSE(bench.protocol.Send(image));
  EXPECT_EQ(bench.protocol.statusText(), "Aborted by key");
  EXPECT_LT(bench.clock.nowMs() - start, 700.0);
}

TEST(RawBootProtocol, SimulatedSendPutsNothingOnTheBus) {
  Bench bench;
  FirmwareImage image = TestImage();
  // The third argument asks for a simulation. It works without connecting first, and no frame is
  // sent.
  EXPECT_TRUE(bench.protocol.Send(image, 0, true));
  EXPECT_EQ(bench.link.sent, 0);
  EXPECT_EQ(bench.protocol.StateLine(0), "Finished (simulation)");
  FirmwareImage empty;
  EXPECT_FALSE(bench.protocol.Send(empty));
  EXPECT_EQ(bench.protocol.statusText(), "Load a file first !");
}

TEST(RawBootProtocol, AnotherMasterMakesItTheSlave) {
  Bench bench;
  bench.link.logSent = true;
  bench.link.deviceConnected = false;
  RawBootProtocol& p = bench.protocol;
  // 45 ticks, past the roughly 2 s that trip the contact watch, so status 2 is expected before
  // another master appears.
  bench.tick(45);
  ASSERT_EQ(p.status(), 2);
  // An ID command on the command identifier, seen from somewhere else, turns this side into the
  // slave.
  p.ProcessReceivedFrame(RawBootCommand(kRawBootCommandId, "ID", 0));
  EXPECT_TRUE(p.slaveRole());
  EXPECT_EQ(p.statusText(), "Bootload-Slave");
  // The two letters go into the value as high byte 'L' and low byte 'E'. This second ID brings
  // status back to 0.
  p.ProcessReceivedFrame(RawBootCommand(kRawBootCommandId, "ID", ('L' << 8) | 'E'));
  EXPECT_EQ(p.status(), 0);
  EXPECT_EQ(p.statusText(), "Conntected.");
  ASSERT_GE(bench.link.sentLog.size(), 2u);
  // The last two frames sent must be answers that begin with 'I', so the slave answers on the
  // answer identifier.
  for (std::size_t i = bench.link.sentLog.size() - 2; i < bench.link.sentLog.size(); ++i) {
    EXPECT_EQ(bench.link.sentLog[i].identifier(), kRawBootAnswerId);
    EXPECT_EQ(bench.link.sentLog[i].data[0], 'I');
  }
}

TEST(RawBootProtocol, EraseReportsEachSector) {
  RawBootDeviceSetup setup;
  setup.failingEraseSector = 3;
  Bench bench(setup);
  bench.connect();
  // Both bounds are inclusive: sector 2 is erased, sector 3 fails, and the whole call reports
  // failure. The link gets one message per sector.
  EXPECT_FALSE(bench.protocol.EraseSectors(2, 3, 0));
  EXPECT_EQ(bench.protocol.sectors()[2].status, kSectorErased);
  EXPECT_EQ(bench.protocol.sectors()[3].status, kSectorError);
  const auto& m = bench.link.messages;
  EXPECT_NE(std::find(m.begin(), m.end(), "Erase Sector #2 : ok"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "Erase Sector #3 : error"), m.end());
  bench.protocol.StartUserProgram();
  EXPECT_TRUE(bench.device.started());
}

TEST(FlashGeometry, TheDevicesOfTheTable) {
  struct Row {
    int device, cpu;
    const char* name;
    int sectors;
    uint32_t total;
    // The layouts include both uniform and uneven sector sizes, so each row checks the size and
    // start of one sector and not the whole list.
    int probe;  // a sector whose size and address are checked
    uint32_t probeSize, probeAddress;
  };
  const Row rows[] = {
      {8787, 0, "S29JL032DB", 71, 0x400000, 8, 0x10000, 0x10000},
      {8795, 0, "S29AL008DB", 19, 0x100000, 3, 0x8000, 0x8000},
      {8922, 0, "S29AL008DT", 19, 0x100000, 18, 0x4000, 0xFC000},
      {8941, 0, "M29W640FT", 135, 0x800000, 127, 0x2000, 0x7F0000},
      {8950, 0, "S29AL032DT", 71, 0x400000, 63, 0x2000, 0x3F0000},
      {8953, 0, "S29AL032DB", 71, 0x400000, 7, 0x2000, 0xE000},
      {8957, 0, "M29W640FB", 135, 0x800000, 8, 0x10000, 0x10000},
      {9067, 0, "SST 39VF6401", 128, 0x800000, 1, 0x10000, 0x10000},
      {22, 0, "S25FL064P", 128, 0x800000, 0, 0x10000, 0},
      {32, 0, "29F010", 8, 0x20000, 7, 0x4000, 0x1C000},
      {253, 2119, "LPC2119 IFLASH", 15, 0x1E000, 14, 0x2000, 0x1C000},
      {253, 2478, "LPC2478 IFLASH", 28, 0x7E000, 8, 0x8000, 0x8000},
      {252, 1765, "LPC1765 IFLASH", 22, 0x40000, 16, 0x8000, 0x10000},
      {251, 4357, "LPC4357 IFLASH 'B'", 30, 0x100000, 15, 0x2000, 0x1B000000},
      {251, kCpuOwn244Sectors, "LPC9244 IFLASH", 244, 244 * 1024, 243, 0x400, 243 * 1024},
      {252, 9999, "LPC9999 IFLASH", 8, 0x80000, 7, 0x10000, 0x70000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FlashGeometry g;
    ASSERT_TRUE(LookupFlashGeometry(row.device, row.cpu, g));
    // sectorName takes a sector index, so the name is checked through the probed sector.
    EXPECT_EQ(g.sectorName(row.probe), row.name);
    EXPECT_EQ(g.sectorCount(), row.sectors);
    EXPECT_EQ(g.totalSize, row.total);
    EXPECT_EQ(g.sectorSizes[static_cast<std::size_t>(row.probe)], row.probeSize);
    EXPECT_EQ(g.sectorAddress(row.probe), row.probeAddress);
  }
  FlashGeometry g;
  // A device number with no table entry makes the lookup return false.
  EXPECT_FALSE(LookupFlashGeometry(4242, 0, g));
}

}  // namespace
}  // namespace busprobe
