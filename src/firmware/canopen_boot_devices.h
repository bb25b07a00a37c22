// The devices the CANopen firmware update finds: the coupler that answers on the bus (device 0)
// and the devices behind it, each described by its name string ("article,title options,date").
// This is the detected-devices grid as data: its columns, the marks a user (or --devices) sets,
// the status each row shows against the loaded image, and which devices a programming run takes.
// The updater window shows it; CanopenBootProtocol fills it and programs from it.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace busprobe {

class Translator;

inline constexpr int kCanopenBootMaxDevices = 20;  // the coupler and 19 further devices

enum CanopenBootMark : int {
  kBootMarkError = -1,
  kBootMarkNone = 0,
  kBootMarkFlashed = 1,
  kBootMarkForce = 2,
  kBootMarkDontUpdate = 3,
};

struct CanopenBootDevice {
  int number = 0;                    // 0: the coupler
  std::string name;                  // as the device gave it
  std::string article, title, date;  // its first three comma-separated fields
  long articleNumber = -1;           // -1 when the first field is no number
  // Name parameters "p=", "t=", "c=" (decimal). p: page size of a write command in bytes (0 when
  // missing); t: how long the device may take for a command, in milliseconds (counted only when
  // above the usual 8000; -1 when missing); c: kept and shown, not interpreted (-1 when missing).
  long pageSize = 0;
  long timeoutMs = -1;
  long cParam = -1;
  int mark = kBootMarkNone;
};

// A device from its number and name string.
CanopenBootDevice ParseCanopenBootDevice(int number, const std::string& name);

// What the image says about itself: the software article number and compilation text of its
// software info structure (article -1 without one).
struct CanopenBootImageId {
  long article = -1;
  std::string date;
};

// A compilation date as year * 365 + month * 31 + day, so that later dates weigh more. Takes the
// compiler's "Mmm dd yyyy" (what __DATE__ gives), "yyyy-mm-dd" and "dd.mm.yyyy", each possibly
// followed by a time; -1 for anything else.
long CompilationDateWeight(const std::string& text);

// The grid's column titles (English; the window translates them like its other captions).
const std::array<const char*, 5>& CanopenBootGridColumns();
// The cells of one row: "Coupler" or "Slave n", the three name fields, the status; the first and
// the last in the language of `tr`.
std::array<std::string, 5> CanopenBootGridRow(const CanopenBootDevice& device,
                                              const CanopenBootImageId& image,
                                              const Translator* tr = nullptr);
// The status column: the mark's text, or for an unmarked device of the image's article number
// "outdated", "? NEWER ?" or "up to date" by the compilation dates; empty otherwise.
std::string CanopenBootStatusText(const CanopenBootDevice& device, const CanopenBootImageId& image);

// The double click on a row: only a device of the image's article number changes its mark
// (-1, 0, 1 become "force update", which alternates with "don't update"). True when it changed.
bool CycleCanopenBootMark(CanopenBootDevice& device, const CanopenBootImageId& image);

// Whether a programming run takes the device: the image's article number, and either forced or
// (unless "don't update") older than the image.
bool CanopenBootWanted(const CanopenBootDevice& device, const CanopenBootImageId& image);

// What the headless --devices option asks: "all" or a comma-separated list of device numbers.
// The named devices of the image's article number are marked "force update", its other devices
// "don't update" (the list replaces the choice by dates); false with the
// reason when the list cannot be read or names a device that was not found or belongs to another
// article number (a forced update never crosses article numbers).
bool ForceCanopenBootDevices(std::vector<CanopenBootDevice>& devices, const std::string& which,
                             const CanopenBootImageId& image, std::string& error,
                             const Translator* tr = nullptr);

}  // namespace busprobe
