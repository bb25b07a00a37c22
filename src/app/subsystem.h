// The subsystem contract. A subsystem (CANopen, LSS, the scanners, the script session, the
// recorder and player, and those to come) describes itself once, in a class derived from
// Subsystem, and is made by its row of the subsystem list (app/subsystem_list.cpp). The
// application loops over the list; it never names a subsystem.
//
// What a subsystem gets is a SubsystemContext: the clock, the common send path, the messages
// window, the questions to the user and the change notifications, the places of the road of a
// frame, of the tick and of the run loop, the script words, and the services other subsystems
// offer by interface. It takes its places in its constructor and answers the hooks below.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "app/frame_consumers.h"
#include "app/messages.h"
#include "app/run_loop.h"
#include "app/tick_steps.h"
#include "app/user_interface.h"
#include "base/clock.h"
#include "base/ini_file.h"
#include "can/can_frame.h"
#include "interp/script_extensions.h"

namespace busprobe {

struct CommandLine;
struct MainSettings;
class Translator;

// The common send path (options kTxDontShow, kTxLoopback of traffic/traffic_paths.h): true when
// sent or looped back.
using TransmitPath = std::function<bool(CanFrame&, unsigned options)>;

// One pass over the configuration document: reading it into the records at start-up, or writing
// the records into it at shutdown. A subsystem's settings hook serves both directions, so a key
// can never be read under one name and written under another.
class SettingsIo {
 public:
  SettingsIo(const IniFile& in, int instanceNumber) : in_(&in), instance_(instanceNumber) {}
  explicit SettingsIo(IniFile& out) : in_(&out), out_(&out) {}

  bool reading() const { return out_ == nullptr; }
  const IniFile& in() const { return *in_; }
  IniFile& out() { return *out_; }
  // Window positions of a further instance are moved; 0 for the first one and when writing.
  int instanceNumber() const { return instance_; }

  // A record with its pair of Read/Write functions.
  template <class R>
  void record(R& r, void (*read)(const IniFile&, R&), void (*write)(IniFile&, const R&)) {
    if (reading())
      read(*in_, r);
    else
      write(*out_, r);
  }

 private:
  const IniFile* in_;
  IniFile* out_ = nullptr;
  int instance_ = 0;
};

// The services subsystems offer one another, found by type. A subsystem provides what it owns
// when it is made; one made later finds it. The types are interfaces or the subsystem's own class.
class SubsystemServices {
 public:
  template <class T>
  void provide(T& service) {
    put(std::type_index(typeid(T)), &service);
  }
  template <class T>
  T* find() const {
    return static_cast<T*>(get(std::type_index(typeid(T))));
  }
  // As find, for a service the caller cannot do without (a subsystem listed after its provider).
  template <class T>
  T& get() const {
    return *static_cast<T*>(getOrDie(std::type_index(typeid(T)), typeid(T).name()));
  }

 private:
  void put(std::type_index type, void* service);
  void* get(std::type_index type) const;
  void* getOrDie(std::type_index type, const char* name) const;
  std::vector<std::pair<std::type_index, void*>> entries_;
};

// What a headless run does for an option of the command line (a script, a replay, a scan). The
// runner starts the jobs in order once the application runs, one a pass of its loop, waits until
// every job is done, and cuts them short at --exit-after or a stop signal.
struct HeadlessJob {
  std::string name;
  // Before the first tick (the recorder must see the first frame); false fails the run at once.
  std::function<bool()> beforeStartUp;
  // Once the application runs; false fails the run at once.
  std::function<bool()> start;
  // Asked after every pass of the loop once started.
  std::function<bool()> done;
  // Asked once when the job is done: a job that ended badly makes the run fail (status 1).
  std::function<bool()> failed;
  // What it prints when done (a scan's result lines).
  std::function<void()> report;
  // A job still running when the run is cut short: the line that says so (the runner adds
  // nothing; `why` is "at SIGINT", "after 2 s" ...), and the stop.
  std::function<std::string(const std::string& why)> cutShortText;
  std::function<void()> stop;
  // After the loop, whether done or cut short (a replay's summary); true: the run failed.
  std::function<bool()> afterRun;
  // After the shutdown (the recorder's last line); true: the run failed.
  std::function<bool()> afterShutDown;
};

class Subsystem {
 public:
  virtual ~Subsystem() = default;

  // The settings it keeps in the configuration file: one reading pass at start-up, one writing
  // pass at shutdown.
  virtual void settings(SettingsIo& /*io*/) {}
  // The configuration has been read: apply it (before the first tick).
  virtual void configured() {}
  // The start-up step "Init0": the last session's document (the command file).
  virtual void loadSession() {}
  // The start-up step "Init1": load what the subsystem keeps in files of its own.
  virtual void startUp() {}
  // A file named on the command line, taken by extension (lower case, with the dot; files whose
  // extension no subsystem takes are ignored).
  virtual std::vector<std::string> fileExtensions() const { return {}; }
  virtual void openFile(const std::string& /*path*/) {}
  // The jobs this subsystem runs headless for the command line's options.
  virtual void addHeadlessJobs(const CommandLine& /*commandLine*/, std::vector<HeadlessJob>& /*jobs*/) {}
  // Shutdown, before the configuration is written: stop running work, close files.
  virtual void shutDown() {}
  // Shutdown, after the configuration is written (files of its own, such as the variables).
  virtual void saveFiles() {}
};

// The narrow view of the application each subsystem gets.
struct SubsystemContext {
  Clock& clock;
  MessageLog& messages;
  UserQuestions& questions;
  ChangeNotifications& notify;
  const Translator& translator;
  TransmitPath transmit;
  FrameConsumerTable& consumers;
  TickStepTable& tickSteps;
  RunLoop& runLoop;
  ScriptExtensions& scriptWords;
  SubsystemServices& services;
  // The configuration's records; a subsystem's list row hands each part only its own.
  MainSettings& settings;
  // Where the configuration file and the default folders live.
  std::string configDir;
  // The instance number (known from start-up on; 0 before).
  std::function<int()> instanceNumber;
  // This copy's remote-control socket (known from start-up on; empty before, and when the copy
  // holds no instance lock).
  std::function<std::string()> remoteSocketPath;
};

// The application's receive path as the blocking waits of subsystems see it (the SDO client's
// wait, later the bootloader's): they keep received frames flowing while they wait.
class ReceivePath {
 public:
  virtual ~ReceivePath() = default;
  // Start-up is done and shutdown has not begun: a wait may pump frames.
  virtual bool canWait() const = 0;
  // One round of the pump (up to 500 frames through the whole road of a frame); inside the pump
  // (a script the frame slice runs) the frames are taken all the same.
  virtual int pumpFromWait() = 0;
  virtual bool insidePump() const = 0;
  // While a wait runs, the tick leaves the receive pump and the script to it.
  virtual void enterWait() = 0;
  virtual void leaveWait() = 0;
  virtual bool waiting() const = 0;
  // Lets the windows repaint while a wait runs (a no-op headless).
  virtual void processEvents() = 0;
  // A step for the tick's receive step when the pump found no frame (the node scanner).
  virtual void addIdleStep(std::function<void()> step) = 0;
  // A tick is running (run-loop jobs between ticks leave it alone).
  virtual bool insideTick() const = 0;
  // Shutdown has begun: the run-loop jobs of subsystems stop.
  virtual bool shutDownBegun() const = 0;
};

// A blocking wait over the receive path, as the core's waits all run: each pass takes received
// frames through the whole road of a frame, lets the windows run unless this wait is nested in
// another, and asks `pass` (false ends the wait). Answers that come within 2 ms of `restFromMs`
// are taken at once; after that the wait rests 1 ms a pass so it does not spin a core, never
// inside the receive pump, which holds the CAN lock a server's relay thread needs. `pass` may move
// `restFromMs` (a transfer that made progress).
void WaitOnReceivePath(ReceivePath& receive, Clock& clock, double& restFromMs,
                       const std::function<bool(double nowMs)>& pass);

// A row of the subsystem list: how the subsystem is made, and the command-line options it adds
// (its headless jobs read them).
struct CommandLineOption;
struct SubsystemRow {
  const char* name;
  std::function<std::unique_ptr<Subsystem>(SubsystemContext& context)> make;
  const CommandLineOption* options = nullptr;
  size_t optionCount = 0;
};

}  // namespace busprobe
