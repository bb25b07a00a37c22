// The sdo. and obj. script words in the running application: a client application reads and
// writes the dictionary another application serves on the same virtual bus, large uploads land in
// readout files, and every refusal of the two words has its code and text.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/application.h"
#include "test_support.h"
#include "canopen/sdo_blocking_transfer.h"
#include "app/canopen_session.h"
#include "interp/script_value.h"
#include "app/command_file.h"
#include "app/script_session.h"
#include "interp/script_program.h"

namespace busprobe {
namespace {

// The description the server application loads as its dictionary. Objects 0x2000 to 0x2008 cover
// one basic type each, with defaults the read test prints back. 0x1008 holds a 16-byte text, too
// long for one frame. 0x200A is write-only and 0x200B is read-only, for the refusal tests.
constexpr const char* kServerEds = R"([FileInfo]
FileName=server.eds
EDSVersion=4.0

[DeviceInfo]
VendorName=Test

[MandatoryObjects]
SupportedObjects=1
1=0x1000

[1000]
ParameterName=Device type
ObjectType=0x7
DataType=0x0007
AccessType=ro
DefaultValue=0x00020192

[OptionalObjects]
SupportedObjects=1
1=0x1008

[1008]
ParameterName=Manufacturer device name
ObjectType=0x7
DataType=0x0009
AccessType=const
DefaultValue=TEST DEVICE NAME

[ManufacturerObjects]
SupportedObjects=12
1=0x2000
2=0x2001
3=0x2002
4=0x2003
5=0x2004
6=0x2005
7=0x2006
8=0x2007
9=0x2008
10=0x2009
11=0x200A
12=0x200B

[2000]
ParameterName=Flag
ObjectType=0x7
DataType=0x0001
AccessType=rw
DefaultValue=1

[2001]
ParameterName=Signed byte
ObjectType=0x7
DataType=0x0002
AccessType=rw
DefaultValue=-5

[2002]
ParameterName=Signed word
ObjectType=0x7
DataType=0x0003
AccessType=rw
DefaultValue=-1000

[2003]
ParameterName=Signed long
ObjectType=0x7
DataType=0x0004
AccessType=rw
DefaultValue=-100000

[2004]
ParameterName=Byte
ObjectType=0x7
DataType=0x0005
AccessType=rw
DefaultValue=200

[2005]
ParameterName=Word
ObjectType=0x7
DataType=0x0006
AccessType=rw
DefaultValue=60000

[2006]
ParameterName=Long
ObjectType=0x7
DataType=0x0007
AccessType=rw
DefaultValue=0x12345678

[2007]
ParameterName=Real
ObjectType=0x7
DataType=0x0008
AccessType=rw
DefaultValue=1.5

[2008]
ParameterName=Text
ObjectType=0x7
DataType=0x0009
AccessType=rw
DefaultValue=abc

[2009]
ParameterName=Bytes
ObjectType=0x7
DataType=0x000A
AccessType=rw

[200A]
ParameterName=Command
ObjectType=0x7
DataType=0x0007
AccessType=wo

[200B]
ParameterName=Status
ObjectType=0x7
DataType=0x0006
AccessType=ro
DefaultValue=7
)";

// Each with its own lock folder, so that each is a first instance reading NVK_Busprobe.ini.
// Event processing that runs the other applications: they answer while one waits.
class PumpingUi : public test::RecordingUi {
 public:
  // Called while an application waits on the bus, for example for an SDO answer. Draining the
  // other applications' received frames here lets the server answer inside the client's wait, in
  // the same thread; without it the wait would only end by timeout. `extra` lets a test pump peers
  // that are not applications.
  void processEvents() override {
    for (Application* app : others) app->ProcessReceivedFrames();
    if (extra) extra();
  }
  // Applications whose frames are processed whenever this UI's owner waits; not owned.
  std::vector<Application*> others;
  // Optional extra step run after the applications; empty means none.
  std::function<void()> extra;
};

// One application with its own configuration and lock folders, sharing the given bus and clock.
// The members `config`, `locks` and `ui` are built before the constructor body runs, so the body
// can use them.
struct Node {
  Node(std::shared_ptr<VirtualBus> bus, ManualClock& clock, const std::string& ini) {
    // The configuration must be on disk before the Application exists, because start-up reads it
    // from `configDir`.
    std::ofstream(config.file("NVK_Busprobe.ini")) << ini;
    // Dictionaries are looked up in, and readout files written to, this folder.
    std::filesystem::create_directories(config.file("Objects"));
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.virtualBus = std::move(bus);
    app = std::make_unique<Application>(ui, clock, o);
  }
  test::ScratchDir config, locks;
  PumpingUi ui;
  std::unique_ptr<Application> app;
};

class SdoScriptTest : public ::testing::Test {
 public:
  SdoScriptTest() {
    clock.setAutoAdvance(0.001);
    // Server: its SDO server is node 2 and loads server.eds. Client: its SDO client addresses node
    // 2, and its own server is node 9.
    server = std::make_unique<Node>(bus, clock,
                                    "[Directories]\nMyObjectDictionary=server.eds\n[SdoSettings]\nServerNodeID=2\n");
    // Written after the Node is built but before startUp, which is when the server loads its
    // dictionary.
    std::ofstream(server->config.file("Objects/server.eds")) << kServerEds;
    client = std::make_unique<Node>(bus, clock, "[SdoSettings]\nClientNodeID=2\nServerNodeID=9\n");
    // Only the client pumps the server while waiting; nothing pumps the client.
    client->ui.others.push_back(server->app.get());
    server->app->startUp();
    client->app->startUp();
    // Six 50 ms ticks let the start-up steps of both applications finish before a test begins.
    ticks(6);
  }
  // Ticks every 50 ms of clock time, as the main window's timer would.
  void ticks(int n) {
    // Each tick moves the clock to at least 50 ms past where it began. If a tick already used more
    // time, for example in a blocking wait, the clock is never moved back.
    for (int i = 0; i < n; ++i) {
      const double next = clock.nowMs() + 50.0;
      server->app->tick();
      client->app->tick();
      if (clock.nowMs() < next) clock.set(next);
    }
  }
  // Runs a script on the client until it ends; the lines it added to the messages window.
  std::vector<std::string> run(const std::string& script) {
    // Index of the first line this run adds.
    const size_t before = client->ui.lines.size();
    // No delay between the script's transmissions, so runs end within the tick limit below.
    client->app->settings().interp.txDelay = 0;
    client->app->subsystem<CommandFile>().setText(script);
    client->app->subsystem<ScriptSession>().run();
    // At most 200 ticks, that is 10 s of clock time; a script still running after that fails the
    // next check.
    for (int i = 0; i < 200 && client->app->subsystem<ScriptProgram>().running(); ++i) ticks(1);
    EXPECT_FALSE(client->app->subsystem<ScriptProgram>().running());
    std::vector<std::string> lines(client->ui.lines.begin() + static_cast<long>(before), client->ui.lines.end());
    // Tests compare the last line: a run that wrote none compares as an empty one.
    if (lines.empty()) lines.emplace_back();
    return lines;
  }
  // Every line gets a newline, so one line "x" joins to "x\n" and an empty run to "\n".
  static std::string joined(const std::vector<std::string>& lines) {
    std::ostringstream out;
    for (const auto& l : lines) out << l << "\n";
    return out.str();
  }
  // The server's own entry, whose counters show which transfers actually reached it.
  const OdEntry* serverEntry(uint16_t index, uint8_t sub) {
    return server->app->subsystem<CanopenSession>().local().entries.find(index, sub);
  }

  // The clock starts at 1000 ms.
  ManualClock clock{1000};
  std::shared_ptr<VirtualBus> bus = VirtualBus::create();
  std::unique_ptr<Node> server, client;
};

// A node of its own on the bus that serves one object of any size by segmented upload, as a
// device description or a firmware dump would come.
class LargeObjectPeer {
 public:
  // Joins the bus as one more port; the peer only answers when `answer` is called.
  LargeObjectPeer(VirtualBus& bus, int node, uint16_t index, std::string data)
      : port_(bus.join()), node_(node), index_(index), data_(std::move(data)) {}
  void answer() {
    CanFrame f;
    // Drains every pending frame and answers each request in turn.
    while (port_->receive(f)) {
      // Only SDO requests to this node (0x600 + node) are handled; every other frame is ignored.
      if (f.id != static_cast<uint32_t>(0x600 + node_)) continue;
      CanFrame r = f;
      // Answers go out on 0x580 + node.
      r.id = static_cast<uint32_t>(0x580 + node_);
      std::memset(r.data, 0, 8);
      const uint8_t c = f.data[0];
      // An initiate-upload request for this index; the subindex is not checked.
      if ((c & 0xE0) == 0x40 && (f.data[1] | f.data[2] << 8) == index_) {
        // Initiate-upload response, segmented, with the size given in bytes 4 to 7.
        r.data[0] = 0x41;
        // Echoes index and subindex.
        std::memcpy(r.data + 1, f.data + 1, 3);
        const uint32_t size = static_cast<uint32_t>(data_.size());
        // Size little-endian: 3000 bytes give B8 0B 00 00.
        for (int k = 0; k < 4; ++k) r.data[4 + k] = static_cast<uint8_t>(size >> (8 * k));
        // A new upload restarts from the first byte.
        position_ = 0;
      } else if ((c & 0xE0) == 0x60) {
        // Up to 7 bytes per segment. For 3000 bytes, 428 full segments carry 2996 bytes and the
        // last carries 4.
        const size_t n = std::min<size_t>(7, data_.size() - position_);
        std::memcpy(r.data + 1, data_.data() + position_, n);
        position_ += n;
        // Echoes the request's toggle bit and puts the count of unused bytes in bits 1 to 3. Bit 0
        // marks the last segment: for the final 4 bytes that is 3 unused, giving 0x07 or 0x17.
        r.data[0] = static_cast<uint8_t>((c & 0x10) | ((7 - n) << 1) | (position_ >= data_.size() ? 1 : 0));
      } else if ((c & 0xE0) != 0x80) {
        r.data[0] = 0x80;
        std::memcpy(r.data + 1, f.data + 1, 3);
        // Abort code 0x06020000 in little-endian order.
        r.data[4] = 0x00, r.data[5] = 0x00, r.data[6] = 0x02, r.data[7] = 0x06;  // no such object
      } else {
        // An abort from the client gets no answer.
        continue;
      }
      port_->send(r);
    }
  }

 private:
  std::shared_ptr<VirtualBus::Port> port_;
  int node_;
  uint16_t index_;
  std::string data_;
  size_t position_ = 0;
};

// Binary mode keeps every byte, NULs included, for exact comparison.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(SdoScriptTest, ReadsEveryTypeExpeditedAndSegmented) {
  // Reads each type by number, by type name and by the dictionary's own type, and also uses the
  // index.sub form. `sdo.val` and `sdo.v` repeat the last value read. A third argument stores the
  // value in a variable.
  const auto lines = run(
      "print \"s\", sdo.read(0x2000, 1), sdo.read(0x2001, 2), sdo.read(0x2002, 3), sdo.read(0x2003, 4)\n"
      "print \"u\", sdo.r(0x2004, U8), sdo.read(0x2005, U16), sdo.read(0x2006), sdo.read(0x2007, FLOAT32)\n"
      "print \"t\", sdo.read(0x2008, 9), sdo.read(0x1008, VIS_STRING), sdo.read(0x1000.0), sdo.val\n"
      "sdo.read(0x1008, 9, name)\n"
      "print \"v\", name, sdo.v\n");
  // 0x12345678 prints as 305419896, and 0x00020192 as 131474.
  EXPECT_EQ(joined(lines),
            "s 1 -5 -1000 -100000\n"
            "u 200 60000 305419896 1.500000\n"
            // A short string comes expedited: its four value bytes, the NUL shown in hex.
            "t \"abc\" 00 \"TEST DEVICE NAME\" 131474 131474\n"
            "v \"TEST DEVICE NAME\" \"TEST DEVICE NAME\"\n");
  // Two transfers of 0x1008, one per read: `sdo.val` and `sdo.v` read nothing from the bus.
  EXPECT_EQ(serverEntry(0x1008, 0)->readCount, 2);
}

TEST_F(SdoScriptTest, WritesReachTheServerAndReadBack) {
  const auto lines = run(
      "sdo.write(0x2001, 2, -7)\n"
      "sdo.w(0x2002, INTEGER16, -2000)\n"
      "sdo.write(0x2006, 7, 0x0BADCAFE)\n"
      "sdo.write(0x2007, 8, 2.25)\n"
      "sdo.write(0x2008, 9, \"a text of more than one segment\")\n"
      "sdo.write(0x2009, 10, \"xyz\")\n"
      "print sdo.read(0x2001, 2), sdo.read(0x2002, 3), sdo.read(0x2006, 7), sdo.read(0x2007, 8)\n"
      "print sdo.read(0x2008, 9)\n"
      "print sdo.read(0x2009, 10)\n");
  // 0x0BADCAFE reads back as 195939070.
  EXPECT_EQ(joined(lines),
            "-7 -2000 195939070 2.250000\n"
            "\"a text of more than one segment\"\n"
            " 78 79 7A 00\n");
  // The segmented text arrives as one write however many segments it took.
  EXPECT_EQ(serverEntry(0x2008, 0)->writeCount, 1);
  // "a text of more than one segment" is 31 bytes, stored without a terminator.
  EXPECT_EQ(serverEntry(0x2008, 0)->currentValue.blockLength, 31);
}

TEST_F(SdoScriptTest, TheServersAbortsEndTheScriptWithTheirText) {
  // Write-only, read-only and missing objects, and a one-segment text into a read-only one: the server
  // refuses that only when the segment arrives, and the write must not count as done.
  EXPECT_EQ(run("sdo.read(0x200A)\n").back(), "read error, abort code = 0x06010001 = \"object is WRITE-ONLY\" . in line 1");
  // The abort also sets the interpreter's last error code.
  EXPECT_EQ(client->app->subsystem<InterpState>().lastErrorCode, kErrSdoFailed);
  EXPECT_EQ(run("sdo.write(0x200B, 6, 1)\n").back(),
            "write error, abort code = 0x06010002 = \"object is READ-ONLY\" . in line 1");
  EXPECT_EQ(run("x := sdo.read(0x3000.1)\n").back(),
            "read error, abort code = 0x06020000 = \"object doesn't exist\" . in line 1");
  EXPECT_EQ(run("sdo.write(0x200B, 9, \"sixsix\")\n").back(),
            "write error, abort code = 0x06010002 = \"object is READ-ONLY\" . in line 1");
  // The refused segmented write left the entry's value not marked valid.
  EXPECT_EQ(serverEntry(0x200B, 0)->currentValid, 0);
}

TEST_F(SdoScriptTest, AFailedReadIntoAVariableKeepsItAndGoesOn) {
  // When the read has a target variable, its failure prints the abort text without " in line" and
  // the script goes on. `v` keeps 42, and `r` gets that kept value.
  const auto lines = run(
      "v := 42\n"
      "r := sdo.read(0x200A, 7, v)\n"
      "print \"went on\", v, r, ErrorInfo.code\n"
      "sdo.read(0x2004, 5, v)\n"
      "print v\n");
  EXPECT_EQ(joined(lines),
            "read error, abort code = 0x06010001 = \"object is WRITE-ONLY\" .\n"
            "went on 42 42 -19\n"
            "200\n");
}

TEST_F(SdoScriptTest, ANodeNobodyServesTimesOutAndNothingCountsAsWritten) {
  // A 200 ms timeout, so the failure comes well within the one-second bound checked below.
  client->app->settings().sdo.clientTimeoutMs = 200;
  const double before = clock.nowMs();
  // Node 77 has no server on the bus.
  EXPECT_EQ(run("sdo.node(77)\nsdo.write(0x2004, 5, 1)\n").back(), "Timeout while accessing 0x2004.00. in line 2");
  EXPECT_LT(clock.nowMs() - before, 1000.0);
  // The client channel is left in the failed state after the timeout.
  EXPECT_EQ(client->app->subsystem<CanopenSession>().sdo().client().state, kSdoFailed);
  // `sdo.node` changes the stored setting, which later runs keep.
  EXPECT_EQ(client->app->settings().sdo.clientNodeId, 77);
  EXPECT_EQ(run("sdo.node(2)\nsdo.enable(0)\nsdo.read(0x2004, 5)\n").back(),
            "Timeout while accessing 0x2004.00. in line 3");
  // `sdo.e 1` switches the client back on and gives 1; the read then reaches node 2 again.
  EXPECT_EQ(joined(run("print sdo.e 1, sdo.read(0x2004, 5)\n")), "1 200\n");
}

TEST_F(SdoScriptTest, NodeComponentSetsTheClientsIdentifiers) {
  // `sdo.node` gives the current node, and `sdo.node(n)` gives the node it set. Node 0 is stored
  // as 1, so `sdo.n(0)` and `sdo.n` both give 1.
  EXPECT_EQ(joined(run("print sdo.node, sdo.node(5), sdo.n(0), sdo.n\n")), "2 5 1 1\n");
  const SdoChannel& ch = client->app->subsystem<CanopenSession>().sdo().client();
  // Identifiers follow the node: 0x600 + 1 to send and 0x580 + 1 to receive.
  EXPECT_EQ(ch.txCobId, 0x601u);
  EXPECT_EQ(ch.rxCobId, 0x581u);
  EXPECT_EQ(client->app->settings().sdo.clientNodeId, 1);
  // The unclosed parenthesis stops the script as a syntax error.
  EXPECT_EQ(run("x := sdo.node(3\n").back().find("in line 1") != std::string::npos, true);
  EXPECT_EQ(client->app->subsystem<InterpState>().lastErrorCode, kErrSyntax);
}

TEST_F(SdoScriptTest, EveryRefusalHasItsCodeAndText) {
  struct Case {
    const char* script;
    int code;
    const char* text;  // the stop message without " in line 1"; empty: the code's text
  };
  const Case cases[] = {
      {"sdo.foo", kErrUnknownComponent, "Calculation error: unknown SDO component."},
      {"obj.foo(1)", kErrUnknownComponent, "Calculation error: unknown OBJ component."},
      {"obd.bar", kErrUnknownComponent, "Calculation error: unknown OBJ component."},
      {"sdo.write(0x2004 5, 1)", kErrIllegalArgument, "Error in SDO parameter field"},
      {"sdo.write(0x2004, 5 1)", kErrIllegalArgument, "Error in SDO parameter field"},
      {"sdo.write(0x2008, 9, 5)", kErrIllegalArgument, "Error in SDO data field"},
      {"sdo.write(0x2004, 5, )", kErrIllegalArgument, "Error in SDO data field"},
      {"sdo.write(0x2004, 5, 1", kErrSyntax, "Missing right parenthesis after 'sdo'-cmd"},
      {"sdo.read(0x2004, 300)", kErrTypeNotSupported, ""},
      {"obj.write(0x2004)", kErrIllegalArgument, "Error in OBJ parameter field"},
      {"obj.write(0x2008, 9, 7)", kErrIllegalArgument, "Error in OBJ data field"},
      {"obj.read(0x2004)", kErrFunctionFailed, ""},
      {"obj.load(\"missing.eds\")", kErrFunctionFailed, ""},
  };
  for (const Case& k : cases) {
    const auto lines = run(std::string(k.script) + "\n");
    // Storage for scriptErrorText, which returns the text it writes.
    char buffer[48];
    // An empty `text` means the expected message is the code's own text.
    const std::string text = *k.text != '\0' ? k.text : std::string(scriptErrorText(k.code, buffer));
    ASSERT_FALSE(lines.empty()) << k.script;
    EXPECT_EQ(lines.back(), text + " in line 1") << k.script;
    EXPECT_EQ(client->app->subsystem<InterpState>().lastErrorCode, k.code) << k.script;
  }

  // With the client switched off in the settings, both words refuse before any transfer is tried.
  client->app->settings().sdo.clientEnable = 0;
  EXPECT_EQ(run("sdo.read(0x2004)\n").back(), "Client not enabled. Cannot read via SDO. in line 1");
  EXPECT_EQ(client->app->subsystem<InterpState>().lastErrorCode, kErrFunctionFailed);
  EXPECT_EQ(run("sdo.write(0x2004, 5, 1)\n").back(), "Client not enabled. Cannot write via SDO. in line 1");
  // Switched back on so the busy-flag case below is not refused for this reason instead.
  client->app->settings().sdo.clientEnable = 1;

  // While a window waits for its own transfer, every sdo component is refused.
  client->app->subsystem<SdoClientPort>().sdoAccessBusy() = true;
  EXPECT_EQ(run("x := sdo.val\n").back().find("in line 1") != std::string::npos, true);
  EXPECT_EQ(client->app->subsystem<InterpState>().lastErrorCode, kErrApplication);
  // Cleared again so the client is free once more.
  client->app->subsystem<SdoClientPort>().sdoAccessBusy() = false;
}

TEST_F(SdoScriptTest, ObjWorksOnTheLocalDictionaryWithoutCounting) {
  std::string eds = kServerEds;
  // Replaces the 23 characters "DefaultValue=0x00020192" with a value that depends on the node.
  eds.replace(eds.find("DefaultValue=0x00020192"), 23, "DefaultValue=$NODEID+0x180");
  // Written to the client's own Objects folder, where `obj.load` looks for the name.
  std::ofstream(client->config.file("Objects/mine.eds")) << eds;
  const auto lines = run(
      "obj.load(\"mine.eds\")\n"
      "print obj.read(0x1000), obj.read(0x2002, 3)\n"
      "obj.write(0x2002, 3, 1234)\n"
      "obj.write(0x2004, 17)\n"
      "obj.write(0x2008, 9, \"longer than four\")\n"
      "print obj.read(0x2002), obj.read(0x2004), obj.read(0x2008)\n"
      "obd.write(0x200B, 6, 1)\n");
  ASSERT_GE(lines.size(), 4u);
  // Relative names resolve under the configuration's Objects folder.
  EXPECT_EQ(lines[0], "Loaded CANopen OD for SDO server from \"" + client->config.file("Objects/mine.eds") + "\" .");
  // "$NODEID" stands for the node of the client's own server 0.
  EXPECT_EQ(lines[1], std::to_string(0x180 + 9) + " -1000");
  // `obj.write(0x2004, 17)` and the `obj.read` calls without a type take the type from the
  // dictionary.
  EXPECT_EQ(lines[2], "1234 17 \"longer than four\"");
  // The dictionary's read-only entry refuses the script as it refuses the bus.
  char buffer[48];
  EXPECT_EQ(lines[3], std::string(scriptErrorText(kErrFunctionFailed, buffer)) + " in line 7");
  const OdEntry* entry = client->app->subsystem<CanopenSession>().local().entries.find(0x2002, 0);
  ASSERT_NE(entry, nullptr);
  // Local reads and writes leave the transfer counters at zero.
  EXPECT_EQ(entry->readCount, 0);
  EXPECT_EQ(entry->writeCount, 0);
}

TEST_F(SdoScriptTest, LargeUploadsGoIntoReadoutFiles) {
  std::string big(3000, '\0');
  // Byte values i * 7 + 3 wrap around, so every byte value occurs, NUL included.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  // Nodes 3 and 4 are plain bus ports, pumped only through the client's `extra` step while it
  // waits.
  LargeObjectPeer peer(*bus, 3, 0x2100, big);
  LargeObjectPeer description(*bus, 4, 0x1021, "[FileInfo]\nFileName=x.eds\n");
  client->ui.extra = [&] {
    peer.answer();
    description.answer();
  };
  const uint64_t bytesBefore = client->app->subsystem<CanopenSession>().readoutBytes();
  const auto lines = run(
      "sdo.node(3)\n"
      "print sdo.read(0x2100, 10)\n"
      "print sdo.val\n"
      "sdo.node(4)\n"
      "sdo.read(0x1021, 10, f)\n"
      "print f\n");
  const std::string objects = client->config.file("Objects");
  // Three prints: the file name twice, then the path stored in `f`.
  ASSERT_EQ(lines.size(), 3u) << joined(lines);
  // Too large for a value, the upload becomes the readout file's path, cut to the script's string
  // length limit. 0x1021 is saved as .eds, and other objects as .dat.
  EXPECT_EQ(lines[0], (objects + "/Readout_Obj2100_00.dat").substr(0, kMaxStringLength));
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(lines[2], (objects + "/Readout_Obj1021_00.eds").substr(0, kMaxStringLength));
  EXPECT_EQ(slurp(objects + "/Readout_Obj2100_00.dat"), big);
  EXPECT_EQ(slurp(objects + "/Readout_Obj1021_00.eds"), "[FileInfo]\nFileName=x.eds\n");
  // 3000 bytes plus the 26 bytes of the description text.
  EXPECT_EQ(client->app->subsystem<CanopenSession>().readoutBytes() - bytesBefore, 3000u + 26u);
  // The last readout file written was the 26-byte one.
  EXPECT_EQ(client->app->subsystem<CanopenSession>().readoutFile().lastSize(), 26);
  // A read that fits the buffer is a value again.
  EXPECT_EQ(joined(run("sdo.node(2)\nprint sdo.read(0x1008, 9), sdo.val\n")),
            "\"TEST DEVICE NAME\" \"TEST DEVICE NAME\"\n");
}

TEST_F(SdoScriptTest, AReadRightAfterWcanGetsItsAnswer) {
  // The frame that ends the wait runs the script's next slice inside the receive pump; the read
  // there must still take the server's answer off the bus.
  client->app->settings().interp.txDelay = 0;
  // `wcan` waits for frame 0x123 with one byte 55.
  client->app->subsystem<CommandFile>().setText("wcan(0x123, 1, 55)\nprint \"after\", sdo.read(0x2004, 5)\n");
  client->app->subsystem<ScriptSession>().run();
  // Two ticks bring the script to its wait.
  ticks(2);
  ASSERT_TRUE(client->app->subsystem<ScriptProgram>().waitingForFrame());
  const size_t before = client->ui.lines.size();
  CanFrame f;
  f.id = 0x123;
  f.length = 1;
  f.data[0] = 0x55;
  // Sent by the server, the frame reaches the client over the shared bus.
  server->app->TransmitFrame(f);
  for (int i = 0; i < 20 && client->app->subsystem<ScriptProgram>().running(); ++i) ticks(1);
  ASSERT_GT(client->ui.lines.size(), before);
  // The read after the wait printed the server's value of 0x2004.
  EXPECT_EQ(client->ui.lines.back(), "after 200");
}

}  // namespace
}  // namespace busprobe
