/*
 * Parses the command line against one table: the program's own rows, then each subsystem's rows in
 * list order. A flag takes as many following arguments as its argument text has words, or stores
 * "1" when it takes none. The row's parser checks the first value and may store a meaning of its
 * own, and the values are then kept under the flag. Any word without a leading dash, and a lone
 * "-", is a file. The same rows build the usage text, and rows marked as needing --headless are
 * refused in a windowed run.
 */
#include "app/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "app/subsystem.h"
#include "app/subsystem_list.h"
#include "i18n/localisation.h"

namespace busprobe {

namespace {

// strtod must consume the whole text; NaN fails !(s >= 0), and negatives and more than 1e9 seconds
// are refused, so "2.5" gives 2.5 seconds.
bool ParseExitAfter(const std::string& v, CommandLine& out, std::string& error) {
  char* end = nullptr;
  const double s = std::strtod(v.c_str(), &end);
  if (end == v.c_str() || *end != '\0' || !(s >= 0) || s > 1e9) {
    error = "option --exit-after needs a number of seconds, not \"" + v + "\"";
    return false;
  }
  out.exitAfterSeconds = s;
  return true;
}

// Hex allows 0..0xFFFF and decimal 0..1000; the value is stored back in decimal, so "1f" for a hex
// flag becomes "31", which CommandLine::number reads in base 10.
bool ParseNumber(const char* flag, const std::string& v, bool hex, CommandLine& out, std::string& error) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, hex ? 16 : 10);
  if (v.empty() || *end != '\0' || n < 0 || n > (hex ? 0xFFFF : 1000)) {
    error = std::string("option ") + flag + " needs " + (hex ? "a hexadecimal number" : "a number") +
            ", not \"" + v + "\"";
    return false;
  }
  out.values[flag] = {std::to_string(n)};
  return true;
}

// The code is only checked here; the value given stays in values under the flag. It passes when
// LanguageOfName returns exactly two letters a to z.
bool ParseLanguage(const std::string& v, CommandLine&, std::string& error) {
  const std::string language = LanguageOfName(v);
  const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  if (v.empty() || language.size() != 2 || !letter(language[0]) || !letter(language[1])) {
    error = "option --language needs a language code such as en or de, not \"" + v + "\"";
    return false;
  }
  return true;
}

// The program's own options; the subsystems' follow from the subsystem list.
const CommandLineOption kOwnOptions[] = {
    {"--headless", nullptr, false, "run without windows; messages are printed on standard output",
     [](const std::string&, CommandLine& out, std::string&) { return out.headless = true; }},
    {"--config-dir", "DIR", false, "where NVK_Busprobe.ini and the other settings files live",
     [](const std::string& v, CommandLine& out, std::string&) {
       out.configDir = v;
       return true;
     }},
    {"--exit-after", "SECONDS", false, "shut down normally after that time (headless)", ParseExitAfter},
    {"--show-traffic", nullptr, true, "also print every received and sent frame (headless)",
     [](const std::string&, CommandLine& out, std::string&) { return out.showTraffic = true; }},
    {"--interface", "FORM", false,
     "bus 1's interface for this run only (the configuration keeps its\n"
     "own): virtual, socketcan:IF, cvudp:HOST:PORT (a CAN-via-UDP client\n"
     "of that server) or qtcan:PLUGIN:NAME (a Qt CAN bus device, e.g.\n"
     "qtcan:virtualcan:can0 or qtcan:virtualcan:tcp://127.0.0.1:PORT/can0)",
     [](const std::string& v, CommandLine& out, std::string& error) {
       return ParseInterfaceOption(v, out.interfaceOption, error);
     }},
    {"--list-interfaces", nullptr, false, "print the CAN interfaces this machine offers, then exit",
     [](const std::string&, CommandLine& out, std::string&) { return out.listInterfaces = true; }},
    {"--language", "CODE", false,
     "the language of this run: en, de (49), fr (33) ...; the configuration\n"
     "keeps its own",
     ParseLanguage},
    {"--language-file", "PATH", false, "a translation file to use instead of the built-in table", nullptr},
};

// Column where help texts start; a longer head moves its text two spaces past the head's end.
constexpr size_t kUsageColumn = 24;

// The number of values an option takes: one for each word of its argument.
size_t ArgumentCount(const char* argument) {
  // A null argument marks a switch; "IN OUT" counts 2, and repeated spaces add no word.
  if (argument == nullptr) return 0;
  size_t n = 0;
  bool inWord = false;
  for (const char* c = argument; *c; ++c) {
    if (*c != ' ' && !inWord) ++n;
    inWord = *c != ' ';
  }
  return n;
}
// Widest synopsis line; an item that would pass it starts a new line.
constexpr size_t kUsageWidth = 100;

}  // namespace

// Empty when the flag is missing or has no value at that index.
std::string CommandLine::value(const std::string& flag, size_t index) const {
  const auto it = values.find(flag);
  return it == values.end() || index >= it->second.size() ? std::string() : it->second[index];
}

long CommandLine::number(const std::string& flag, long missing) const {
  const auto it = values.find(flag);
  // A stored text that is not a number reads as 0 through strtol.
  return it == values.end() || it->second.empty() ? missing : std::strtol(it->second[0].c_str(), nullptr, 10);
}

bool ParseDecimalOption(const char* flag, const std::string& value, CommandLine& out, std::string& error) {
  return ParseNumber(flag, value, false, out, error);
}

bool ParseHexOption(const char* flag, const std::string& value, CommandLine& out, std::string& error) {
  return ParseNumber(flag, value, true, out, error);
}

std::vector<CommandLineOption> CommandLineOptions() {
  // The program's options come first, so they also lead the usage text.
  std::vector<CommandLineOption> rows(std::begin(kOwnOptions), std::end(kOwnOptions));
  for (const SubsystemRow& row : SubsystemList())
    rows.insert(rows.end(), row.options, row.options + row.optionCount);
  return rows;
}

std::string CommandLineUsage() {
  const std::vector<CommandLineOption> rows = CommandLineOptions();
  std::string usage = "Usage: busprobe";
  size_t lineStart = 0;
  const std::string indent(16, ' ');
  std::vector<std::string> items;
  for (const CommandLineOption& row : rows)
    items.push_back(std::string(" [") + row.flag + (row.argument ? std::string(" ") + row.argument : "") +
                    "]");
  // The files close the synopsis and wrap like the options.
  items.push_back(" [FILE ...]");
  for (const std::string& item : items) {
    // A wrapped line starts with 15 spaces; since every item begins with a space, continued items
    // start in column 16. lineStart points just past the newline, so those spaces count toward the
    // width.
    if (usage.size() - lineStart + item.size() > kUsageWidth) {
      usage += "\n" + indent.substr(1);
      lineStart = usage.size() - indent.size() + 1;
    }
    usage += item;
  }
  usage += "\n";
  for (const CommandLineOption& row : rows) {
    std::string head = std::string("  ") + row.flag + (row.argument ? std::string(" ") + row.argument : "");
    // "  --config-dir DIR" is 18 characters and pads to 24; a head of 23 or more gets two spaces.
    head.resize(std::max(head.size() + 2, kUsageColumn), ' ');
    std::string text = row.usage;
    size_t from = 0;
    for (;;) {
      const size_t nl = text.find('\n', from);
      // At the last piece nl is npos and substr takes the rest; continuation lines are indented to
      // the text column.
      usage += (from == 0 ? head : std::string(kUsageColumn, ' ')) + text.substr(from, nl - from) + "\n";
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
  }
  usage +=
      "  exit status (headless): 0 all done; 1 an error in the script, a file that could not be\n"
      "                        used or a flash transfer that failed; 2 a script, replay, scan or\n"
      "                        transfer still running at --exit-after or a signal\n"
      "  FILE                  *.bpr / *.txt: load into the command editor; *.hex, *.bin, *.bi2 and\n"
      "                        S-records (*.s19, *.s28, *.s37, *.srec, *.mot): load as the firmware image\n"
      "                        (with windows: in the firmware updater, which opens)\n";
  return usage;
}

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
  const std::vector<CommandLineOption> rows = CommandLineOptions();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help is noted and parsing goes on, so later errors are still found.
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      continue;
    }
    const CommandLineOption* row = nullptr;
    for (const CommandLineOption& r : rows)
      if (arg == r.flag) row = &r;
    if (row == nullptr) {
      // A lone "-" or any text without a leading dash is a file name.
      if (arg.size() > 1 && arg[0] == '-') {
        error = "unknown option " + arg;
        return false;
      }
      out.files.push_back(arg);
      continue;
    }
    std::vector<std::string> given;
    const size_t wanted = ArgumentCount(row->argument);
    while (given.size() < wanted) {
      // Following words are taken as values even when they start with a dash.
      if (i + 1 >= argc) {
        error = std::string("option ") + row->flag +
                (wanted > 1 ? " needs " + std::string(row->argument) : " needs a value");
        return false;
      }
      given.push_back(argv[++i]);
    }
    // A switch is stored as "1", so has() and value() see it like any option.
    if (given.empty()) given.push_back("1");
    // Only the first value is checked; a row without a parser accepts anything.
    if (row->parse && !row->parse(given[0], out, error)) return false;
    // emplace keeps a value the parser already stored, such as the decimal form of a hex number.
    out.values.emplace(row->flag, std::move(given));
  }
  // The windows have their own commands for these; taken quietly they would do nothing there.
  if (!out.headless) {
    for (const CommandLineOption& row : rows) {
      if (row.needsHeadless && out.has(row.flag)) {
        error = std::string("option ") + row.flag + " needs --headless";
        return false;
      }
    }
  }
  return true;
}

std::string ResolveConfigDir(const std::string& given, std::string* error, bool create) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Without create a given directory is only made absolute; it need not exist.
  if (!given.empty() && !create) return fs::absolute(given, ec).string();
  if (!given.empty()) {
    // The error code is not reported itself; is_directory decides whether creation worked.
    fs::create_directories(given, ec);
    if (!fs::is_directory(given)) {
      if (error) *error = "configuration directory \"" + given + "\" cannot be created";
      return std::string();
    }
    return fs::absolute(given, ec).string();
  }
  // /proc/self/exe names the running executable on Linux; its directory is used when this process
  // may write there.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::string dir = exe.parent_path().string();
    if (::access(dir.c_str(), W_OK) == 0) return dir;
  }
  std::string base;
  // An empty variable counts as unset; with neither XDG_CONFIG_HOME nor HOME the base is /tmp.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  const std::string dir = base + "/busprobe";
  // Without create the path is returned even if it does not exist yet.
  if (!create) return dir;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    if (error) *error = "configuration directory \"" + dir + "\" cannot be created: " + ec.message();
    return std::string();
  }
  return dir;
}

}  // namespace busprobe
