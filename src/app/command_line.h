// The executable's command line: GUI or --headless, the configuration directory, and files to
// open (firmware images for the updater, scripts for the command editor). Every option is one row
// of a table (command_line.cpp for the program's own, a subsystem's row of the subsystem list for
// its own): flag, argument, parser, whether it needs --headless and its usage text. The parser,
// --help and the README's synopsis come from the same rows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/interface_option.h"

namespace busprobe {

struct CommandLine {
  bool headless = false;
  bool help = false;
  std::string configDir;         // empty: the default place
  double exitAfterSeconds = -1;  // below 0: run until told to stop
  bool showTraffic = false;      // headless: every Rx and Tx line on standard output
  // --interface: bus 1's interface for this run only (GUI and headless)
  InterfaceOption interfaceOption;
  bool listInterfaces = false;  // --list-interfaces: print what this machine offers, then exit
  std::vector<std::string> files;
  // Every option given, by flag: its values (as many as its argument names), "1" for a switch.
  // Subsystems read their own here.
  std::map<std::string, std::vector<std::string>> values;

  bool has(const std::string& flag) const { return values.count(flag) != 0; }
  // The value given (empty when the option is missing); `index` for an option with several.
  std::string value(const std::string& flag, size_t index = 0) const;
  // A number its row's parser checked; `missing` when the option is not given.
  long number(const std::string& flag, long missing = -1) const;
};

struct CommandLineOption {
  const char* flag;      // "--run"
  const char* argument;  // "SCRIPT" ("IN OUT": one value a word); nullptr for a switch
  bool needsHeadless;    // the windows have their own commands for it
  // The help text; '\n' starts a continuation line.
  const char* usage;
  // Checks the value and stores what it means; false with the error text. Unless it stored a
  // value of its own, the value is kept in `values` as given (nullptr: nothing to check).
  bool (*parse)(const std::string& value, CommandLine& out, std::string& error);
};

// Parsers for subsystems' rows: a decimal number 0..1000, a hexadecimal one 0..0xFFFF; the
// number is kept in `values` in decimal, for CommandLine::number.
bool ParseDecimalOption(const char* flag, const std::string& value, CommandLine& out, std::string& error);
bool ParseHexOption(const char* flag, const std::string& value, CommandLine& out, std::string& error);

// Returns false with a one-line error text for unknown options and missing values.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);
std::string CommandLineUsage();
// Every option's row: the program's own, then the subsystems' in list order.
std::vector<CommandLineOption> CommandLineOptions();

// The configuration directory: the given one, else the executable's directory when it is
// writable, else $XDG_CONFIG_HOME/busprobe (~/.config/busprobe), created on first use. Without
// `create` (a client looking for the copy that uses it) nothing is created.
std::string ResolveConfigDir(const std::string& given, std::string* error, bool create = true);

}  // namespace busprobe
