// The watch list and plotter in the running application: the sampler (tools/watch_sampler.h)
// sampled on the tick with the script evaluator, its definitions and the window's state read and
// written with the configuration, the script words def_watch and scope, and headless
// --watch-csv FILE, which records every sample taken. It provides itself; the watch window reads
// the sampler and calls the commands below.
#pragma once

#include <memory>
#include <string>

#include "app/subsystem.h"
#include "tools/watch_csv.h"
#include "tools/watch_sampler.h"

namespace busprobe {

class WatchSubsystem final : public Subsystem {
 public:
  explicit WatchSubsystem(SubsystemContext& c);
  ~WatchSubsystem() override;

  void settings(SettingsIo& io) override;
  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override;

  WatchSampler& sampler() { return sampler_; }
  const WatchSampler& sampler() const { return sampler_; }

  // "&Run" and scope.run: sampling on, and the received-frames display frozen (also when it ran
  // already). "&Stop" and scope.stop: sampling off.
  void runPlotter();
  void stopPlotter();

  // The window is wanted on the screen: restored from the configuration, opened from a menu or by
  // scope.show; the window clears it when the user closes it.
  bool windowWanted() const { return window_.visible != 0; }
  void setWindowWanted(bool on) { window_.visible = on ? 1 : 0; }
  int activePage() const { return window_.activePage; }
  void setActivePage(int page);
  // scope.show(mode): 0 hides the window, 1 shows it on the plot page, 2 on the spectrum page,
  // other values on the page it has.
  void requestShow(int mode);
  // The page scope.show asked for since the last look (-1: none).
  int takeShowRequest();

  // Load / Save settings: the watch sections of the file; the result line is printed. The file
  // becomes the last watch settings file.
  bool loadSettingsFile(const std::string& path);
  bool saveSettingsFile(const std::string& path);
  const std::string& lastSettingsFile() const { return lastFile_; }
  // The folder the file dialogs start in ("watches" in the configuration directory), created
  // when missing.
  std::string watchesFolder() const;

  // A definition or the interval changed outside the sampler's own calls (the table's Apply, the
  // script words): tells the window.
  void definitionsChanged(bool samplesAffected);

  // The table's "Move up" / "Move down": watch `from` takes number `to` (WatchSampler::moveWatch).
  bool moveWatch(int from, int to);

  // The tick's step with the sample time; public for the benchmarks and tests.
  void tickStep(double tickStartMs);

 private:
  class Evaluator;

  SubsystemContext& context_;
  std::unique_ptr<Evaluator> evaluator_;
  WatchSampler sampler_;
  WatchWindowState window_;
  std::string lastFile_;
  int showRequest_ = -1;
  std::unique_ptr<WatchCsvWriter> csv_;
};

SubsystemRow WatchSubsystemRow();

}  // namespace busprobe
