/*
 * Turns the name strings that firmware-update devices report into CanopenBootDevice records, and
 * decides per device whether a loaded image should go to it. A device counts for the image only
 * when its parsed article number equals the image's. For those devices, the status text and the
 * automatic choice compare compilation dates through CompilationDateWeight. Marks set by
 * CycleCanopenBootMark or ForceCanopenBootDevices override the date rule in CanopenBootWanted, and
 * CanopenBootGridRow shows the result with translated texts.
 */
#include "firmware/canopen_boot_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firmware/text_format.h"

namespace busprobe {
namespace {

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The decimal number after `key` ("p=") where the key starts the name or follows a blank or a
// comma; -1 when there is none.
long NameParameter(const std::string& name, const char* key) {
  const size_t keyLength = std::strlen(key);
  for (size_t at = name.find(key); at != std::string::npos; at = name.find(key, at + 1)) {
    // A key inside a word, as in "xp=5", is skipped and the search goes on. A key followed by no
    // digits also lets the search continue.
    if (at > 0 && name[at - 1] != ' ' && name[at - 1] != ',') continue;
    size_t i = at + keyLength;
    long value = 0;
    size_t digits = 0;
    // At most 9 digits are read, so the value stays below 10^9. The default unit name
    // "...,Simulated unit p=128,..." gives 128 for "p=".
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && digits < 9) {
      value = value * 10 + (name[i] - '0');
      ++i;
      ++digits;
    }
    if (digits > 0) return value;
  }
  return -1;
}

long DateWeight(long year, long month, long day) {
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return -1;
  // Example: Jan 01 2020 weighs 2020 × 365 + 31 + 1 = 737332.
  return year * 365 + month * 31 + day;
}

}  // namespace

CanopenBootDevice ParseCanopenBootDevice(int number, const std::string& name) {
  CanopenBootDevice d;
  d.number = number;
  d.name = name;
  std::string* fields[3] = {&d.article, &d.title, &d.date};
  size_t from = 0;
  // The fields are article, title and date, separated by commas and trimmed. Missing fields stay
  // empty, and the third ends at the next comma. "4711,Simulated unit p=128,Jan 01 2020" gives
  // "4711", "Simulated unit p=128" and "Jan 01 2020".
  for (int f = 0; f < 3 && from <= name.size(); ++f) {
    const size_t comma = name.find(',', from);
    *fields[f] = Trimmed(name.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  char* end = nullptr;
  const long article = std::strtol(d.article.c_str(), &end, 10);
  // The article number is set only when the whole field is a non-negative decimal.
  if (!d.article.empty() && end != nullptr && *end == '\0' && article >= 0) d.articleNumber = article;
  // An absent p= gives a page size of 0, while an absent t= or c= leaves -1.
  d.pageSize = std::max(0L, NameParameter(name, "p="));
  d.timeoutMs = NameParameter(name, "t=");
  d.cParam = NameParameter(name, "c=");
  return d;
}

long CompilationDateWeight(const std::string& text) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string t = Trimmed(text);
  char month[4] = {};
  int a = 0, b = 0, c = 0, used = 0;
  // The first form is the __DATE__ layout: "Apr 18 2024" gives a = 18, b = 2024 and month index 3,
  // so DateWeight(2024, 4, 18). Three letters that name no month return -1 without trying the
  // other forms.
  if (std::sscanf(t.c_str(), "%3[A-Za-z] %d %d%n", month, &a, &b, &used) == 3 && used > 0) {
    for (int m = 0; m < 12; ++m) {
      bool same = std::strlen(month) == 3;
      for (int i = 0; i < 3 && same; ++i)
        same = std::tolower(static_cast<unsigned char>(month[i])) == kMonths[m][i];
      if (same) return DateWeight(b, m + 1, a);
    }
    return -1;
  }
  // Next come the ISO form "2024-04-18" and the day-first dotted form "18.04.2024".
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d", &a, &b, &c) == 3) return DateWeight(a, b, c);
  if (std::sscanf(t.c_str(), "%2d.%2d.%4d", &a, &b, &c) == 3) return DateWeight(c, b, a);
  return -1;
}

const std::array<const char*, 5>& CanopenBootGridColumns() {
  static constexpr std::array<const char*, 5> kColumns = {
      "Device", "SW art.-nr", "Title / description / options", "Compilation date", "Status"};
  return kColumns;
}

std::array<std::string, 5> CanopenBootGridRow(const CanopenBootDevice& device,
                                              const CanopenBootImageId& image, const Translator* tr) {
  const std::string status = CanopenBootStatusText(device, image);
  // An empty status is not passed to the translator.
  return {device.number == 0 ? std::string(FirmwareTr(tr, "Coupler"))
                             : FirmwareTrText(tr, "Slave %d", device.number),
          device.article, device.title, device.date,
          status.empty() ? status : FirmwareTr(tr, status.c_str())};
}

std::string CanopenBootStatusText(const CanopenBootDevice& device, const CanopenBootImageId& image) {
  // A mark takes precedence over the date comparison.
  switch (device.mark) {
    case kBootMarkError:
      return "ERROR";
    case kBootMarkFlashed:
      return "flashed";
    case kBootMarkForce:
      return "force update";
    case kBootMarkDontUpdate:
      return "don't update";
    default:
      break;
  }
  if (image.article < 0 || device.articleNumber != image.article) return "";
  const long mine = CompilationDateWeight(device.date);
  const long theirs = CompilationDateWeight(image.date);
  if (mine < 0 || theirs < 0) return "";
  if (mine < theirs) return "outdated";
  if (mine > theirs) return "? NEWER ?";
  return "up to date";
}

bool CycleCanopenBootMark(CanopenBootDevice& device, const CanopenBootImageId& image) {
  if (image.article < 0 || device.articleNumber != image.article) return false;
  // Force turns into don't update; any other mark, including none, error or flashed, turns into
  // force.
  device.mark = device.mark == kBootMarkForce ? kBootMarkDontUpdate : kBootMarkForce;
  return true;
}

bool CanopenBootWanted(const CanopenBootDevice& device, const CanopenBootImageId& image) {
  if (image.article < 0 || device.articleNumber != image.article) return false;
  // Error and flashed marks fall through to the date rule.
  if (device.mark == kBootMarkForce) return true;
  if (device.mark == kBootMarkDontUpdate) return false;
  // A date that cannot be read is no reason to overwrite a device's firmware.
  const long mine = CompilationDateWeight(device.date);
  const long theirs = CompilationDateWeight(image.date);
  return mine >= 0 && theirs >= 0 && mine < theirs;
}

bool ForceCanopenBootDevices(std::vector<CanopenBootDevice>& devices, const std::string& which,
                             const CanopenBootImageId& image, std::string& error, const Translator* tr) {
  const auto ofImage = [&](const CanopenBootDevice& d) {
    return image.article >= 0 && d.articleNumber == image.article;
  };
  // "all" forces every device of the image's article and never fails, even when no device matches.
  if (which == "all") {
    for (CanopenBootDevice& d : devices)
      if (ofImage(d)) d.mark = kBootMarkForce;
    return true;
  }
  std::vector<int> numbers;
  size_t from = 0;
  for (;;) {
    const size_t comma = which.find(',', from);
    const std::string item =
        which.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    // strtol leaves end on the first unread character. Trailing text, an empty item as in "1,,2",
    // or a number out of range therefore rejects the whole list.
    if (item.empty() || *end != '\0' || n < 0 || n >= kCanopenBootMaxDevices) {
      error = "--devices takes \"all\" or device numbers 0.." + std::to_string(kCanopenBootMaxDevices - 1) +
              " separated by commas, not \"" + which + "\"";
      return false;
    }
    numbers.push_back(static_cast<int>(n));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // Every listed number is checked before any mark changes, so an error leaves all marks as they
  // were.
  for (int n : numbers) {
    CanopenBootDevice* found = nullptr;
    for (CanopenBootDevice& d : devices)
      if (d.number == n) found = &d;
    if (found == nullptr) {
      error = FirmwareTrText(tr, "FWU : device[%d] was not detected", n);
      return false;
    }
    if (image.article < 0 || found->articleNumber != image.article) {
      error = FirmwareTrText(tr, "FWU : device[%d] has software article %s, the image %ld: not forced", n,
                             found->article.c_str(), image.article);
      return false;
    }
  }
  // The list replaces the choice by dates: the image's other devices stay as they are.
  for (CanopenBootDevice& d : devices) {
    if (!ofImage(d)) continue;
    d.mark = kBootMarkDontUpdate;
    for (int n : numbers)
      if (d.number == n) d.mark = kBootMarkForce;
  }
  return true;
}

}  // namespace busprobe
