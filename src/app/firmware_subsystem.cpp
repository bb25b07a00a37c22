/*
 * Joins the firmware image, the raw CAN bootloader protocol and, when an SDO client exists, its
 * CANopen variant to the application. The constructor registers the subsystem and the protocols as
 * services and installs two hooks. A frame consumer passes received frames through RawBootLink to
 * the raw protocol while the updater is open, and to the simulator once one is started. A tick
 * step runs the raw protocol's timer only while the updater is open and protocol 0 is chosen.
 * RawBootLink sends through the transmit path, drops the copies a virtual or CAN-via-UDP bus
 * returns to the sender, and counts the frames the protocol takes so that blocking waits end as
 * soon as one arrives.
 */
#include "app/firmware_subsystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "app/firmware_device_simulator.h"
#include "app/firmware_flash_job.h"
#include "app/firmware_questions.h"
#include "app/settings.h"
#include "can/interface_settings.h"
#include "can/ucan.h"
#include "canopen/sdo_blocking_transfer.h"
#include "firmware/firmware.h"
#include "traffic/traffic_paths.h"

namespace busprobe {

// Strips one "0x", then rejects empty text, more than 8 digits or a sign; "0x8000" gives 0x8000
// and "12G" fails.
bool ParseHexAddress(const std::string& v, uint32_t& out) {
  const std::string digits = (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) ? v.substr(2) : v;
  if (digits.empty() || digits.size() > 8 || digits[0] == '-' || digits[0] == '+') return false;
  char* end = nullptr;
  const unsigned long n = std::strtoul(digits.c_str(), &end, 16);
  // `end` stops at the first non-hex character, so any leftover text rejects the whole value.
  if (*end != '\0') return false;
  out = static_cast<uint32_t>(n);
  return true;
}

namespace {

// ".c" in any case: the C export.
bool IsCSourceName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The dot must follow the last slash, so "out.d/image" has no extension rather than ".d/image".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = path.substr(dot);
  // Only exactly ".c" or ".C"; ".cpp" is not C source here.
  return ext == ".c" || ext == ".C";
}

const CommandLineOption kFirmwareOptions[] = {
    {"--convert", "IN OUT", true,
     "convert the firmware image IN into OUT by the names' extensions (.hex,\n"
     ".s19/.s28/.s37/.srec/.mot, .bin, .bi2; OUT also .c: C source), then exit",
     nullptr},
    {"--base", "ADDR", true, "the load address of a .bin IN for --convert (hexadecimal; default 0)",
     [](const std::string& v, CommandLine&, std::string& error) {
       // Only validates; addHeadlessJobs parses the value again.
       uint32_t address = 0;
       if (ParseHexAddress(v, address)) return true;
       error = "option --base needs a hexadecimal address, not \"" + v + "\"";
       return false;
     }},
};

// Copies of sent frames kept for their echo; a bus that lost some never fills the list.
constexpr size_t kMaxEchoes = 256;

// The copy may come back marked as looped back or relayed (bus index), so those bits do not count.
bool SameFrame(const CanFrame& a, const CanFrame& b) {
  // fdFlags bit 0 is masked out, and the compared length is capped at the data buffer so a bad
  // length cannot read past it.
  return a.identifier() == b.identifier() && a.extended() == b.extended() && a.rtr == b.rtr &&
         a.length == b.length && (a.fdFlags & ~1u) == (b.fdFlags & ~1u) &&
         std::memcmp(a.data, b.data, std::min<size_t>(a.length, sizeof a.data)) == 0;
}

// A frame the protocol acts on in its present role: the identifiers it listens to, and the other
// PC's master command that makes it the device side.
bool TakenByProtocol(const CanFrame& f, bool slave) {
  // Only data frames with standard identifiers, no FD flags and at least 4 bytes count as taken.
  if (f.rtr != 0 || f.extended() || f.fdFlags != 0 || f.length < 4) return false;
  const uint32_t id = f.identifier();
  if (slave) return id == kRawBootCommandId || id == kRawBootDataId || id == kRawBootAckId;
  // As master it also takes the command identifier, because another PC's command turns it into the
  // device side.
  return id == kRawBootIdleId || id == kRawBootDeviceDataId || id == kRawBootAnswerId ||
         id == kRawBootCommandId;
}

}  // namespace

FirmwareSubsystem::RawBootLink::RawBootLink(SubsystemContext& c)
    : clock_(c.clock), messages_(c.messages), transmit_(c.transmit), services_(c.services) {}

bool FirmwareSubsystem::RawBootLink::busEchoesOwnFrames() const {
  // Without a Ucan service no echoes are expected and nothing is stored.
  const Ucan* ucan = services_.find<Ucan>();
  // A CAN-via-UDP server sends its clients' frames back to them as well.
  return ucan != nullptr && (ucan->interfaceType() == kIntfVirtual || ucan->interfaceType() == kIntfCvUdp);
}

bool FirmwareSubsystem::RawBootLink::TransmitFrame(const CanFrame& frame) {
  CanFrame copy = frame;
  if (!transmit_(copy, 0)) return false;
  if (busEchoesOwnFrames()) {
    // Drops the oldest copy at 256, so echoes that never return cannot grow the list.
    if (echoes_.size() >= kMaxEchoes) echoes_.pop_front();
    echoes_.push_back(copy);
  }
  return true;
}

void FirmwareSubsystem::RawBootLink::deliver(RawBootProtocol& protocol, const CanFrame& frame) {
  // The virtual bus hands every member a copy of what it sent; a device never sees its own frames,
  // and the protocol would take its own "ID" for another PC's. The copies come in send order.
  for (auto it = echoes_.begin(); it != echoes_.end(); ++it) {
    // A match also erases every older copy: copies return in send order, so older unmatched ones
    // are treated as lost.
    if (!SameFrame(*it, frame)) continue;
    echoes_.erase(echoes_.begin(), it + 1);
    return;
  }
  // Only counted frames end a WaitForFrames, so unrelated bus traffic does not cut a wait short.
  if (TakenByProtocol(frame, protocol.slaveRole())) ++taken_;
  protocol.ProcessReceivedFrame(frame);
}

int FirmwareSubsystem::RawBootLink::canStatus() {
  TrafficPaths* traffic = services_.find<TrafficPaths>();
  // Without traffic statistics the status is 0.
  return traffic != nullptr ? traffic->statistics().lastStatus(0) : 0;
}

void FirmwareSubsystem::RawBootLink::PrintMessage(const std::string& line) {
  messages_.printText(line);
}

void FirmwareSubsystem::RawBootLink::WaitForFrames(double untilMs) {
  // Called before every wait, which lets the updater window refresh during blocking transfers.
  if (waitObserver) waitObserver();
  ReceivePath* receive = services_.find<ReceivePath>();
  if (receive == nullptr || !receive->canWait()) {
    // No frame can come: the wait times out.
    const double left = untilMs - clock_.nowMs();
    // Sleeps only the time still left; a deadline already past returns at once.
    if (left > 0) clock_.sleepMs(left);
    return;
  }
  double startMs = clock_.nowMs();
  const uint64_t takenBefore = taken_;
  // Keeps waiting while no new frame was taken, the deadline is ahead, and the clock has not gone
  // back before the start.
  WaitOnReceivePath(*receive, clock_, startMs,
                    [&](double now) { return taken_ == takenBefore && now < untilMs && now >= startMs; });
}

FirmwareSubsystem::FirmwareSubsystem(SubsystemContext& c)
    : link_(c),
      rawBoot_(link_),
      clock_(c.clock),
      transmit_(c.transmit),
      services_(c.services),
      sdoSettings_(c.settings.sdo),
      messages_(c.messages),
      questions_(c.questions),
      translator_(c.translator) {
  rawBoot_.setTranslator(&translator_);
  c.services.provide(*this);
  c.services.provide(rawBoot_);
  // The CANopen variant exists only if an SdoClientPort was provided before this constructor ran;
  // otherwise canopenBoot_ stays null.
  if (SdoClientPort* sdo = c.services.find<SdoClientPort>()) {
    canopenBoot_ = std::make_unique<CanopenBootProtocol>(
        *sdo, [this](const std::string& line) { messages_.printText(line); });
    canopenBoot_->setTranslator(&translator_);
    c.services.provide(*canopenBoot_);
  }
  c.consumers.install(FrameConsumerSlot::kBootloader, [this](const CanFrame& frame) {
    // A closed updater hears nothing, while a started simulator always receives frames.
    if (updaterOpen_) link_.deliver(rawBoot_, frame);
    if (simulator_) simulator_->receive(frame);
  });
  c.tickSteps.install(TickSlot::kBootloader, [this](const TickContext&) {
    // With the CANopen protocol chosen the raw protocol gets no timer, so it stops its connecting
    // and keep-alive.
    if (updaterOpen_ && record_.protocol == 0) rawBoot_.OnTimer();
    if (simulator_) simulator_->tick();
  });
}

FirmwareSubsystem::~FirmwareSubsystem() = default;

int FirmwareSubsystem::sdoClientNode() const {
  return sdoSettings_.clientNodeId;
}

Ucan* FirmwareSubsystem::ucan() {
  return services_.find<Ucan>();
}

void FirmwareSubsystem::startSimulator(const FirmwareSimulatorKind& kind) {
  // A second start replaces and destroys the previous simulator.
  simulator_ = std::make_unique<FirmwareDeviceSimulator>(kind, clock_, transmit_);
  messages_.printText(simulator_->readyLine());
}

void FirmwareSubsystem::openUpdater() {
  // A repeated open does not call Open again, while closeUpdater always stops the protocol.
  if (updaterOpen_) return;
  updaterOpen_ = true;
  rawBoot_.Open();
}

void FirmwareSubsystem::closeUpdater() {
  rawBoot_.Stop();
  updaterOpen_ = false;
}

void FirmwareSubsystem::settings(SettingsIo& io) {
  // When writing, the file names go into the record before it is saved; when reading, they are
  // taken out after it is loaded.
  if (!io.reading()) {
    record_.loadedBinFile = loadedFile_;
    record_.savedBinFile = savedFile_;
  }
  io.record(record_, ReadFirmwareSettings, WriteFirmwareSettings);
  if (io.reading()) {
    loadedFile_ = record_.loadedBinFile;
    savedFile_ = record_.savedBinFile;
  }
}

std::vector<std::string> FirmwareSubsystem::fileExtensions() const {
  return {".hex", ".bin", ".bi2", ".s19", ".s28", ".s37", ".srec", ".mot"};
}

void FirmwareSubsystem::openFile(const std::string& path) {
  if (openFileHandler_)
    openFileHandler_(path);
  else
    loadImageFile(path);
}

bool FirmwareSubsystem::loadImageFile(const std::string& path) {
  FirmwareLoadResult r;
  if (FirmwareLoadKindOf(path) == FirmwareFileKind::kBin) {
    UserFirmwareQuestions ask(questions_);
    // A null cancel flag means a cancelled address prompt just shows up as a failed load.
    r = LoadBinAsked(path, ask, image_, nullptr, &translator_);
  } else {
    r = LoadImage(path, image_, &translator_);
  }
  if (!r.status.empty()) messages_.printText(r.status);
  if (!r.ok) return false;
  loadedFile_ = path;
  printReport(path);
  return true;
}

bool FirmwareSubsystem::convert(const std::string& in, const std::string& out, uint32_t binBase) {
  const FirmwareLoadResult r = FirmwareLoadKindOf(in) == FirmwareFileKind::kBin
                                   ? LoadBin(in, binBase, 0xFFFFFFFF, image_, &translator_)
                                   : LoadImage(in, image_, &translator_);
  // Printed even when empty, unlike in loadImageFile.
  messages_.printText(r.status);
  if (!r.ok) return false;
  loadedFile_ = in;
  printReport(in);
  const std::optional<SoftwareInfo> info = FindSoftwareInfo(image_);
  Bi2WriteInfo bi2;
  // Points into `info`, which outlives the SaveImage call below; without software info the BI2
  // gets none.
  bi2.software = info ? &*info : nullptr;
  bi2.sourceFile = in;
  const FirmwareSaveResult s =
      IsCSourceName(out) ? ExportCSource(out, image_, image_.lowest(), image_.highest(), in, &translator_)
                         : SaveImage(out, image_, image_.lowest(), image_.highest(), bi2, &translator_);
  messages_.printText(s.status);
  if (s.ok) savedFile_ = out;
  return s.ok;
}

void FirmwareSubsystem::printReport(const std::string& imageFile) {
  messages_.printText(SoftwareInfoReport(image_, FindSoftwareInfo(image_), imageFile, 0, &translator_));
}

void FirmwareSubsystem::addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) {
  AddFirmwareFlashJobs(*this, commandLine, jobs);
  if (!commandLine.has("--convert")) return;
  const std::string in = commandLine.value("--convert");
  const std::string out = commandLine.value("--convert", 1);
  uint32_t base = 0;
  // A malformed --base leaves 0 here; the option's own check has already reported it.
  if (commandLine.has("--base")) ParseHexAddress(commandLine.value("--base"), base);
  // Shared so that `start` can store the result and `failed` can read it after the job object is
  // copied.
  auto ok = std::make_shared<bool>(false);
  HeadlessJob job;
  job.name = "conversion";
  // The whole conversion runs inside start, so done reports true at once.
  job.start = [this, in, out, base, ok] {
    *ok = convert(in, out, base);
    return true;
  };
  job.done = [] { return true; };
  job.failed = [ok] { return !*ok; };
  jobs.push_back(std::move(job));
}

SubsystemRow FirmwareSubsystemRow() {
  // The conversion's rows, then those of the flash jobs.
  static const std::vector<CommandLineOption> options = [] {
    std::vector<CommandLineOption> all(std::begin(kFirmwareOptions), std::end(kFirmwareOptions));
    const std::vector<CommandLineOption>& flash = FirmwareFlashOptions();
    all.insert(all.end(), flash.begin(), flash.end());
    return all;
  }();
  return {"firmware updater",
          [](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
            return std::make_unique<FirmwareSubsystem>(c);
          },
          options.data(), options.size()};
}

}  // namespace busprobe
