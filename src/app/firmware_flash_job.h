// The firmware updater without windows, for production lines and CI:
//   --flash IMAGE [--verify] [--protocol raw|canopen] [--node N] [--yes] [--devices all|LIST]
//   --read-flash FIRST LAST OUT
//   --simulate-device KIND[,FAULT]
// --flash loads the image, connects and sends it with the protocol given (else the stored one),
// prints the status lines and a progress line at most once a second, and fails the run unless
// every byte was acknowledged (and read back equal with --verify). Questions get the answer of
// their default button; --yes answers Yes to the vector-patch and bootloader-mismatch questions.
// --read-flash reads a range of the device's flash into a file (raw protocol); --simulate-device
// makes the program a simulated bootloader device for the others to talk to.
#pragma once

#include <vector>

#include "app/command_line.h"
#include "app/subsystem.h"

namespace busprobe {

class FirmwareSubsystem;

// The option rows of these jobs, for the firmware subsystem's row.
const std::vector<CommandLineOption>& FirmwareFlashOptions();

// The jobs the command line asks for.
void AddFirmwareFlashJobs(FirmwareSubsystem& firmware, const CommandLine& commandLine,
                          std::vector<HeadlessJob>& jobs);

}  // namespace busprobe
