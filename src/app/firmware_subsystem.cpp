#include "app/firmware_subsystem.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "firmware/firmware.h"

namespace busprobe {

namespace {

// The load address of a BIN input: hexadecimal, with or without "0x", 32 bits.
bool ParseBaseAddress(const std::string& v, uint32_t& out) {
  const std::string digits = (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) ? v.substr(2) : v;
  if (digits.empty() || digits.size() > 8 || digits[0] == '-' || digits[0] == '+') return false;
  char* end = nullptr;
  const unsigned long n = std::strtoul(digits.c_str(), &end, 16);
  if (*end != '\0') return false;
  out = static_cast<uint32_t>(n);
  return true;
}

// ".c" in any case: the C export.
bool IsCSourceName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = path.substr(dot);
  return ext == ".c" || ext == ".C";
}

const CommandLineOption kFirmwareOptions[] = {
    {"--convert", "IN OUT", true,
     "convert the firmware image IN into OUT by the names' extensions (.hex,\n"
     ".s19/.s28/.s37/.srec/.mot, .bin, .bi2; OUT also .c: C source), then exit",
     nullptr},
    {"--base", "ADDR", true, "the load address of a .bin IN for --convert (hexadecimal; default 0)",
     [](const std::string& v, CommandLine&, std::string& error) {
       uint32_t address = 0;
       if (ParseBaseAddress(v, address)) return true;
       error = "option --base needs a hexadecimal address, not \"" + v + "\"";
       return false;
     }},
};

// The updater's address questions, asked through the number entry of the user interface.
class AddressQuestions final : public FirmwareAddressQuestions {
 public:
  explicit AddressQuestions(UserQuestions& questions) : questions_(questions) {}
  bool askAddress(const std::string& prompt, const std::string& hint, uint32_t& value) override {
    value = static_cast<uint32_t>(questions_.enterNumber(prompt, hint, value));
    return true;
  }

 private:
  UserQuestions& questions_;
};

}  // namespace

FirmwareSubsystem::FirmwareSubsystem(SubsystemContext& c) : messages_(c.messages), questions_(c.questions) {
  c.services.provide(*this);
}

void FirmwareSubsystem::settings(SettingsIo& io) {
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

void FirmwareSubsystem::openFile(const std::string& path) { loadImageFile(path); }

bool FirmwareSubsystem::loadImageFile(const std::string& path) {
  FirmwareLoadResult r;
  if (FirmwareLoadKindOf(path) == FirmwareFileKind::kBin) {
    AddressQuestions ask(questions_);
    r = LoadBinAsked(path, ask, image_);
  } else {
    r = LoadImage(path, image_);
  }
  if (!r.status.empty()) messages_.printText(r.status);
  if (!r.ok) return false;
  loadedFile_ = path;
  printReport(path);
  return true;
}

bool FirmwareSubsystem::convert(const std::string& in, const std::string& out, uint32_t binBase) {
  const FirmwareLoadResult r = FirmwareLoadKindOf(in) == FirmwareFileKind::kBin
                                   ? LoadBin(in, binBase, 0xFFFFFFFF, image_)
                                   : LoadImage(in, image_);
  messages_.printText(r.status);
  if (!r.ok) return false;
  loadedFile_ = in;
  printReport(in);
  const std::optional<SoftwareInfo> info = FindSoftwareInfo(image_);
  Bi2WriteInfo bi2;
  bi2.software = info ? &*info : nullptr;
  bi2.sourceFile = in;
  const FirmwareSaveResult s = IsCSourceName(out)
                                   ? ExportCSource(out, image_, image_.lowest(), image_.highest(), in)
                                   : SaveImage(out, image_, image_.lowest(), image_.highest(), bi2);
  messages_.printText(s.status);
  if (s.ok) savedFile_ = out;
  return s.ok;
}

void FirmwareSubsystem::printReport(const std::string& imageFile) {
  messages_.printText(SoftwareInfoReport(image_, FindSoftwareInfo(image_), imageFile, 0));
}

void FirmwareSubsystem::addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) {
  if (!commandLine.has("--convert")) return;
  const std::string in = commandLine.value("--convert");
  const std::string out = commandLine.value("--convert", 1);
  uint32_t base = 0;
  if (commandLine.has("--base")) ParseBaseAddress(commandLine.value("--base"), base);
  auto ok = std::make_shared<bool>(false);
  HeadlessJob job;
  job.name = "conversion";
  job.start = [this, in, out, base, ok] {
    *ok = convert(in, out, base);
    return true;
  };
  job.done = [] { return true; };
  job.failed = [ok] { return !*ok; };
  jobs.push_back(std::move(job));
}

SubsystemRow FirmwareSubsystemRow() {
  return {"firmware updater",
          [](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
            return std::make_unique<FirmwareSubsystem>(c);
          },
          kFirmwareOptions, std::size(kFirmwareOptions)};
}

}  // namespace busprobe
