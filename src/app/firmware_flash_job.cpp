/*
 * Adds the headless jobs for --flash, --read-flash and --simulate-device, and parses their option
 * values. Each flash or read run is a FlashRun shared by its job's lambdas. start checks the input
 * and either performs a CANopen flash at once or opens the raw updater with a connect deadline.
 * done is then polled until the raw protocol reaches idle, when the transfer is carried out and
 * the run finishes, or until the deadline passes. Progress lines appear at most once a second
 * through ProgressLine.
 */
#include "app/firmware_flash_job.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/firmware_device_simulator.h"
#include "app/firmware_subsystem.h"
#include "can/ucan.h"
#include "firmware/firmware.h"
#include "firmware/text_format.h"

namespace busprobe {
namespace {

// How long --flash and --read-flash wait for the raw-CAN bootloader to answer and describe its
// sectors.
constexpr double kConnectMs = 15000.0;

bool ParseHexAddress(const std::string& v, uint32_t& out) {
  // Accepts an optional 0x or 0X prefix and one to eight hex digits, so the value fits uint32_t.
  // Signs are rejected explicitly because strtoul would accept them. "0x" alone stays as "0x",
  // strtoul stops at the x, and the parse fails.
  const std::string digits = (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) ? v.substr(2) : v;
  if (digits.empty() || digits.size() > 8 || digits[0] == '-' || digits[0] == '+') return false;
  char* end = nullptr;
  const unsigned long n = std::strtoul(digits.c_str(), &end, 16);
  if (*end != '\0') return false;
  out = static_cast<uint32_t>(n);
  return true;
}

// Only validates; the value stays in the command line as given.
bool ParseProtocol(const std::string& v, CommandLine&, std::string& error) {
  if (v == "raw" || v == "canopen") return true;
  error = "option --protocol needs raw or canopen, not \"" + v + "\"";
  return false;
}

bool ParseNode(const std::string& v, CommandLine& out, std::string& error) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || n < 1 || n > 127) {
    error = "option --node needs a node-ID 1..127, not \"" + v + "\"";
    return false;
  }
  // Stores the value back in plain decimal, so "020" is kept as "20".
  out.values["--node"] = {std::to_string(n)};
  return true;
}

// Parses only to check the text; the result is dropped, and the simulator job parses the text
// again when it starts.
bool ParseSimulator(const std::string& v, CommandLine&, std::string& error) {
  FirmwareSimulatorKind kind;
  return ParseFirmwareSimulatorKind(v, kind, error);
}

// The Yes/No/Cancel questions of the preparation through the user interface; --yes answers them.
class JobQuestions final : public FirmwareYesNoCancelQuestions {
 public:
  JobQuestions(UserQuestions& questions, MessageLog& messages, bool yes)
      : questions_(questions), messages_(messages), yes_(yes) {}
  FirmwareAnswer askYesNoCancel(const std::string& title, const std::string& text,
                                FirmwareAnswer defaultAnswer) override {
    const YesNoCancel d = defaultAnswer == FirmwareAnswer::kYes  ? YesNoCancel::kYes
                          : defaultAnswer == FirmwareAnswer::kNo ? YesNoCancel::kNo
                                                                 : YesNoCancel::kCancel;
    const YesNoCancel a = ask(title, text, d);
    return a == YesNoCancel::kYes  ? FirmwareAnswer::kYes
           : a == YesNoCancel::kNo ? FirmwareAnswer::kNo
                                   : FirmwareAnswer::kCancel;
  }
  // Nobody reads a question headless: it is printed with the answer it got.
  YesNoCancel ask(const std::string& title, const std::string& text, YesNoCancel defaultAnswer) {
    // With --yes every question gets Yes without being asked. kAnswers is indexed by the answer's
    // integer value.
    const YesNoCancel a = yes_ ? YesNoCancel::kYes : questions_.askYesNoCancel(title, text, defaultAnswer);
    static const char* const kAnswers[] = {"Answered: Yes", "Answered: No", "Answered: Cancel"};
    messages_.printText(std::string(translated(title)) + ": " + text);
    messages_.printText(translated(kAnswers[static_cast<int>(a)]));
    return a;
  }

 private:
  const char* translated(const std::string& english) const {
    return FirmwareTr(messages_.translator(), english.c_str());
  }
  UserQuestions& questions_;
  MessageLog& messages_;
  bool yes_;
};

// "Sending: 42 %, 110592 bytes, 51234 bytes/s", at most once a second.
class ProgressLine {
 public:
  ProgressLine(Clock& clock, MessageLog& messages) : clock_(clock), messages_(messages) {}
  void begin(const char* what) {
    what_ = what;
    startMs_ = lastMs_ = clock_.nowMs();
  }
  void update(uint64_t bytes, int percent) {
    const double now = clock_.nowMs();
    // Calls within a second of the last printed line, or of begin, are dropped. After begin at 0
    // ms, a call at 500 ms prints nothing, one at 1200 ms prints, and the next prints no sooner
    // than 2200 ms.
    if (now - lastMs_ < 1000.0) return;
    lastMs_ = now;
    messages_.PrintMessage("%s: %d %%, %llu bytes, %.0f bytes/s", what(), percent,
                           static_cast<unsigned long long>(bytes), rate(bytes));
  }
  // The summary at the end.
  void end(uint64_t bytes) {
    messages_.PrintMessage("%s: %llu bytes in %.1f s, %.0f bytes/s", what(),
                           static_cast<unsigned long long>(bytes), (clock_.nowMs() - startMs_) / 1000.0,
                           rate(bytes));
  }

 private:
  const char* what() const { return FirmwareTr(messages_.translator(), what_); }
  double rate(uint64_t bytes) const {
    const double s = (clock_.nowMs() - startMs_) / 1000.0;
    // The rate covers the whole time since begin; zero elapsed time gives 0 instead of a division
    // by zero.
    return s > 0 ? static_cast<double>(bytes) / s : 0.0;
  }
  Clock& clock_;
  MessageLog& messages_;
  const char* what_ = "";
  double startMs_ = 0, lastMs_ = 0;
};

int Percent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  // Clamped to 100, and 0 when total is 0; for example, 512 of 2048 gives 25.
  return static_cast<int>(std::min<uint64_t>(100, done * 100 / total));
}

// One --flash or --read-flash run.
class FlashRun {
 public:
  enum class Kind { kFlash, kReadFlash };
  FlashRun(FirmwareSubsystem& fw, const CommandLine& c, Kind kind)
      : fw_(fw), messages_(fw.messages()), clock_(fw.clock()), progress_(clock_, messages_), kind_(kind) {
    if (kind == Kind::kFlash) {
      image_ = c.value("--flash");
      verify_ = c.has("--verify");
      yes_ = c.has("--yes");
      node_ = static_cast<int>(c.number("--node", -1));
      devices_ = c.value("--devices");
      // An explicit --protocol decides; otherwise the subsystem's stored protocol is used, where 1
      // selects CANopen. node_ stays -1 without --node, which later means searching.
      canopen_ = c.has("--protocol") ? c.value("--protocol") == "canopen" : fw.protocol() == 1;
    } else {
      firstText_ = c.value("--read-flash");
      lastText_ = c.value("--read-flash", 1);
      out_ = c.value("--read-flash", 2);
    }
  }

  // Returns true on every path, since finish returns true; the outcome is read through failed(). A
  // CANopen flash runs entirely inside this call and never opens the raw updater.
  bool start() {
    if (kind_ == Kind::kReadFlash) {
      if (!ParseHexAddress(firstText_, first_) || !ParseHexAddress(lastText_, last_) || last_ < first_) {
        messages_.PrintMessage("--read-flash needs FIRST and LAST as hexadecimal addresses, FIRST <= LAST");
        return finish(false);
      }
    } else {
      if (!fw_.loadImageFile(image_)) return finish(false);
      if (fw_.image().empty()) {
        messages_.PrintMessage("Load a file first !");
        return finish(false);
      }
      if (canopen_) return finish(flashCanopen());
    }
    fw_.openUpdater();
    deadlineMs_ = clock_.nowMs() + kConnectMs;
    return true;
  }

  // Asked after every pass of the run loop: the raw protocol connects on the tick.
  bool done() {
    if (finished_) return true;
    RawBootProtocol& raw = fw_.rawBoot();
    showState(raw);
    // Idle is the point at which the transfer is carried out. The updater is closed afterwards
    // whatever the result, and the run ends.
    if (raw.state() == RawBootState::kIdle) {
      const bool ok = kind_ == Kind::kFlash ? flashRaw(raw) : readRaw(raw);
      fw_.closeUpdater();
      return finish(ok);
    }
    // The deadline is kConnectMs after start; the fallback message is a fixed status text used
    // when the protocol has none of its own.
    if (clock_.nowMs() >= deadlineMs_) {
      messages_.PrintMessage("No bootloader ready within %.0f s: %s", kConnectMs / 1000.0,
                             raw.statusText().empty()
                                 ? FirmwareTr(messages_.translator(), RawBootStatusText(2))
                                 : raw.statusText().c_str());
      fw_.closeUpdater();
      return finish(false);
    }
    return false;
  }

  bool failed() const { return !ok_; }
  void stop() {
    fw_.rawBoot().Stop();
    // The CANopen protocol is stopped only when the subsystem has one.
    if (CanopenBootProtocol* cb = fw_.canopenBoot()) cb->Stop();
  }
  std::string cutShortText(const std::string& why) const {
    return std::string(kind_ == Kind::kFlash ? "Flashing" : "Reading the flash") + " still running " + why +
           ": stopped.";
  }

 private:
  // Always returns true so that callers can return it directly as the answer to "finished?".
  bool finish(bool ok) {
    ok_ = ok;
    finished_ = true;
    return true;
  }

  void showState(const RawBootProtocol& raw) {
    // Prints only when the state or status changes; the initial values make the first call print
    // unless the protocol is in kFinished with status "-". The baud rate is 0 when there is no
    // Ucan.
    if (raw.state() == shownState_ && raw.statusText() == shownStatus_) return;
    shownState_ = raw.state();
    shownStatus_ = raw.statusText();
    int baud = 0;
    if (Ucan* ucan = fw_.ucan()) ucan->UCAN_GetBaudrate(0, &baud);
    messages_.printText(raw.StateLine(baud) + (shownStatus_.empty() ? "" : " - " + shownStatus_));
  }

  bool flashRaw(RawBootProtocol& raw) {
    FirmwareImage& image = fw_.mutableImage();
    JobQuestions questions(fw_.questions(), messages_, yes_);
    // The preparation may change the image and ask questions; only then does the bootloader check
    // follow, then the send, the check of the bootloader's sector, and the optional verify.
    const FirmwarePreparation prep =
        PrepareFirmwareImage(image, raw.param(kParamCP), questions, messages_.translator());
    if (!prep.deviceInfo.empty()) messages_.printText(prep.deviceInfo);
    if (prep.cancelled) {
      messages_.PrintMessage("Not sent: cancelled");
      return false;
    }
    const std::optional<SoftwareInfo> info = FindSoftwareInfo(image);
    if (info && BootloaderMismatch(info->bootloaderArticle, raw.param(kParamBN))) {
      const std::string text =
          BootloaderMismatchQuestion(raw.param(kParamBN), info->bootloaderArticle, messages_.translator());
      if (questions.ask(kBootloaderMismatchTitle, text, YesNoCancel::kCancel) != YesNoCancel::kYes) {
        messages_.PrintMessage("Not sent: the device's bootloader does not match the firmware");
        return false;
      }
    }
    // Inclusive span computed in 64 bits: lowest 0x1000 and highest 0x1FFF give 4096, and the full
    // 32-bit range does not overflow.
    const uint64_t span = uint64_t{image.highest()} - image.lowest() + 1;
    progress_.begin("Sending");
    raw.onProgress = [&] {
      progress_.update(raw.bytesTransferred(), Percent(raw.currentAddress() - image.lowest(), span));
    };
    const bool sent = raw.Send(image);
    // The callback refers to locals by reference, so it is cleared as soon as Send returns.
    raw.onProgress = nullptr;
    progress_.end(raw.bytesTransferred());
    messages_.printText(raw.statusText());
    if (!sent) return false;
    // Send passes over the bootloader's sector without the access code: its bytes were never
    // acknowledged, so the image did not get there whole.
    uint64_t skipped = 0;
    for (const RawBootSector& s : raw.sectors()) {
      // The bootloader's sector is sector BS of chip 0; a negative BS means there is none. With
      // access granted no sector is counted.
      const bool boot = s.chip == 0 && raw.param(kParamBS) >= 0 && s.sector == raw.param(kParamBS);
      if (!boot || raw.accessGranted()) continue;
      for (uint64_t a = s.address; a < uint64_t{s.address} + s.size; ++a)
        if (image.isLoaded(static_cast<uint32_t>(a))) ++skipped;
    }
    // A nonzero count fails the run even though Send reported success.
    if (skipped > 0) {
      messages_.PrintMessage("Not sent: %llu bytes in the bootloader's sector (no access code)",
                             static_cast<unsigned long long>(skipped));
      return false;
    }
    if (!verify_) return true;
    progress_.begin("Verifying");
    raw.onProgress = [&] {
      progress_.update(raw.bytesTransferred(), Percent(raw.currentAddress() - image.lowest(), span));
    };
    const bool same = raw.Verify(image, image.lowest(), image.highest());
    raw.onProgress = nullptr;
    progress_.end(raw.bytesTransferred());
    messages_.printText(raw.statusText());
    return same;
  }

  bool readRaw(RawBootProtocol& raw) {
    FirmwareImage image;
    // Inclusive and 64-bit like the flash span; for example, 0x0 to 0xFFFF gives 65536.
    const uint64_t span = uint64_t{last_} - first_ + 1;
    progress_.begin("Reading");
    raw.onProgress = [&] {
      progress_.update(raw.bytesTransferred(), Percent(raw.currentAddress() - first_, span));
    };
    const bool read = raw.Read(image, first_, last_);
    raw.onProgress = nullptr;
    progress_.end(raw.bytesTransferred());
    messages_.printText(raw.statusText());
    if (!read) return false;
    // Addresses in no sector are skipped by the read: they did not arrive.
    uint64_t missing = 0;
    // The 64-bit counter lets the loop end when LAST is 0xFFFFFFFF. If the sectors cover only 0x0
    // to 0x7FFF of 0x0 to 0xFFFF, 32768 bytes are missing and nothing is saved.
    for (uint64_t a = first_; a <= last_; ++a)
      if (!image.isLoaded(static_cast<uint32_t>(a))) ++missing;
    if (missing > 0) {
      messages_.PrintMessage("Not read: %llu bytes of 0x%08lX...0x%08lX lie in no flash sector",
                             static_cast<unsigned long long>(missing), static_cast<unsigned long>(first_),
                             static_cast<unsigned long>(last_));
      return false;
    }
    const FirmwareSaveResult s = SaveImage(out_, image, first_, last_, {}, messages_.translator());
    messages_.printText(s.status);
    return s.ok;
  }

  bool flashCanopen() {
    CanopenBootProtocol* cb = fw_.canopenBoot();
    if (cb == nullptr) {
      messages_.PrintMessage("FWU : no SDO client in this program");
      return false;
    }
    FirmwareImage& image = fw_.mutableImage();
    JobQuestions questions(fw_.questions(), messages_, yes_);
    // -1 is passed where the raw flash passes the device's CP parameter.
    const FirmwarePreparation prep = PrepareFirmwareImage(image, -1, questions, messages_.translator());
    if (!prep.deviceInfo.empty()) messages_.printText(prep.deviceInfo);
    if (prep.cancelled) {
      messages_.PrintMessage("Not sent: cancelled");
      return false;
    }
    const int start = node_ > 0 ? node_ : fw_.sdoClientNode();
    // With --node the search starts there, otherwise at the SDO client's node; the second argument
    // is true only when no node was given.
    if (!cb->Discover(start, node_ <= 0)) return false;
    const CanopenBootImageId id = CanopenBootImageIdOf(FindSoftwareInfo(image));
    std::string error;
    if (!devices_.empty() &&
        !ForceCanopenBootDevices(cb->devices(), devices_, id, error, messages_.translator())) {
      messages_.printText(error);
      return false;
    }
    bool anyOfArticle = false;
    for (const CanopenBootDevice& d : cb->devices()) {
      const std::array<std::string, 5> row = CanopenBootGridRow(d, id, messages_.translator());
      messages_.printText(row[0] + " | " + row[1] + " | " + row[2] + " | " + row[3] + " | " + row[4]);
      // When the image carries no article number, id.article is negative, nothing matches, and the
      // flash is refused.
      anyOfArticle = anyOfArticle || (id.article >= 0 && d.articleNumber == id.article);
    }
    if (!anyOfArticle) {
      messages_.PrintMessage("FWU : no device found for software article %ld", id.article);
      return false;
    }
    std::string shown;
    progress_.begin("Writing");
    cb->onProgress = [&] {
      // Status lines are printed only when they change; after Program the final status is printed
      // only if it was not already the last one shown.
      if (cb->statusText() != shown) {
        shown = cb->statusText();
        messages_.printText(shown);
      }
      progress_.update(cb->bytesDone(), Percent(cb->bytesDone(), cb->bytesTotal()));
    };
    const bool ok = cb->Program(image);
    cb->onProgress = nullptr;
    progress_.end(cb->bytesDone());
    if (cb->statusText() != shown) messages_.printText(cb->statusText());
    return ok;
  }

  FirmwareSubsystem& fw_;
  MessageLog& messages_;
  Clock& clock_;
  ProgressLine progress_;
  Kind kind_;
  std::string image_;
  bool verify_ = false, yes_ = false, canopen_ = false;
  int node_ = -1;
  std::string devices_;
  std::string firstText_, lastText_, out_;
  uint32_t first_ = 0, last_ = 0;
  double deadlineMs_ = 0;
  bool finished_ = false;
  bool ok_ = false;
  RawBootState shownState_ = RawBootState::kFinished;
  std::string shownStatus_ = "-";
};

// Each lambda holds a copy of the shared pointer, keeping the FlashRun alive as long as any copy
// of the job exists.
HeadlessJob MakeJob(const std::shared_ptr<FlashRun>& run, const char* name) {
  HeadlessJob job;
  job.name = name;
  job.start = [run] { return run->start(); };
  job.done = [run] { return run->done(); };
  job.failed = [run] { return run->failed(); };
  job.stop = [run] { run->stop(); };
  job.cutShortText = [run](const std::string& why) { return run->cutShortText(why); };
  return job;
}

}  // namespace

const std::vector<CommandLineOption>& FirmwareFlashOptions() {
  static const std::vector<CommandLineOption> rows = {
      {"--flash", "IMAGE", true,
       "send the firmware image IMAGE to the bootloader, then exit (status 0\n"
       "only when every byte was acknowledged)",
       nullptr},
      {"--verify", nullptr, true, "--flash: read the image back from the device and compare", nullptr},
      {"--protocol", "raw|canopen", true, "--flash: the bootloader protocol (default: the one stored)",
       ParseProtocol},
      {"--node", "N", true,
       "--flash canopen: the coupler's node-ID (default: search from the SDO\n"
       "client's node); --simulate-device canopen: the node it answers as",
       ParseNode},
      {"--yes", nullptr, true, "--flash: Yes to the vector-patch and bootloader-mismatch questions", nullptr},
      {"--devices", "all|LIST", true,
       "--flash canopen: force the update of these detected devices (\"all\" or\n"
       "numbers such as 0,2) instead of choosing by article number and date",
       nullptr},
      {"--read-flash", "FIRST LAST OUT", true,
       "read flash FIRST..LAST (hexadecimal) into OUT by its extension\n"
       "(raw protocol), then exit",
       nullptr},
      {"--simulate-device", "KIND", true,
       "answer as a simulated bootloader device: raw or canopen, with\n"
       "an optional fault: raw,no-ack|bad-checksum|erase-fails|misread|silent,\n"
       "canopen,wrong-crc|write-fails|silent|reboot-refused",
       ParseSimulator},
  };
  return rows;
}

void AddFirmwareFlashJobs(FirmwareSubsystem& firmware, const CommandLine& commandLine,
                          std::vector<HeadlessJob>& jobs) {
  if (commandLine.has("--simulate-device")) {
    HeadlessJob job;
    job.name = "simulated device";
    const std::string text = commandLine.value("--simulate-device");
    // The parse result is ignored here because the option's parser, ParseSimulator, has already
    // checked the text; the node defaults to 32. firmware is captured by reference and must
    // outlive the job.
    const int node = static_cast<int>(commandLine.number("--node", 32));
    // It serves until the run ends: no `done`, so it does not hold the run open by itself.
    job.start = [&firmware, text, node] {
      FirmwareSimulatorKind kind;
      std::string error;
      ParseFirmwareSimulatorKind(text, kind, error);
      kind.node = node;
      firmware.startSimulator(kind);
      return true;
    };
    jobs.push_back(std::move(job));
  }
  // --flash and --read-flash may both be given; each gets its own FlashRun and job.
  if (commandLine.has("--flash"))
    jobs.push_back(
        MakeJob(std::make_shared<FlashRun>(firmware, commandLine, FlashRun::Kind::kFlash), "flashing"));
  if (commandLine.has("--read-flash"))
    jobs.push_back(MakeJob(std::make_shared<FlashRun>(firmware, commandLine, FlashRun::Kind::kReadFlash),
                           "reading the flash"));
}

}  // namespace busprobe
