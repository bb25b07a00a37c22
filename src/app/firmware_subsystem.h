// The firmware updater's core: the image it holds, the names of the files it was loaded from and
// saved to, and section FirmwareUpdater of the configuration. Image files named on the command
// line are loaded into it (a BIN file asks for its address) and reported in the messages window;
// headless, --convert IN OUT converts an image file into another format (--base ADDR: where a
// BIN input lies). It provides itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/subsystem.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_settings.h"

namespace busprobe {

class FirmwareSubsystem final : public Subsystem {
 public:
  explicit FirmwareSubsystem(SubsystemContext& c);

  void settings(SettingsIo& io) override;
  std::vector<std::string> fileExtensions() const override;
  void openFile(const std::string& path) override;
  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override;

  // Loads an image file as the updater does (a BIN file asks for its addresses), then prints the
  // load status and the firmware report; true when it loaded.
  bool loadImageFile(const std::string& path);

  // Loads `in` (a BIN file at `binBase`) and writes its whole loaded range to `out` in the format
  // the name asks for (".c": C source), printing the load status and the firmware report. False
  // with the failing status printed.
  bool convert(const std::string& in, const std::string& out, uint32_t binBase);

  const FirmwareImage& image() const { return image_; }
  const std::string& loadedFile() const { return loadedFile_; }
  const std::string& savedFile() const { return savedFile_; }
  int protocol() const { return record_.protocol; }

 private:
  void printReport(const std::string& imageFile);

  MessageLog& messages_;
  UserQuestions& questions_;
  FirmwareImage image_;
  FirmwareSettings record_;
  std::string loadedFile_;
  std::string savedFile_;
  // The target of --convert: a file name on the command line, not an image to open.
};

SubsystemRow FirmwareSubsystemRow();

}  // namespace busprobe
