// Frames as busprobe-remote reads them from its command line and writes them for other tools: an
// identifier in hex ("123", "18FF0001.x" for an extended one), data bytes in hex, and the candump
// log line "(seconds.microseconds) canN ID#DATA" that can-utils and python-can read ("ID#R" for
// a remote frame, "ID##<flags>DATA" for CAN FD with the flags nibble 1 BRS, 2 ESI; a standard id
// has 3 digits, an extended one 8).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "can/can_frame.h"

namespace busprobe {

// "123" (standard, at most 0x7FF), "123.x" or "123.X" (extended, at most 0x1FFFFFFF), an optional
// "0x" before the digits. The id word without bus bits; false with the reason.
bool ParseRemoteIdentifier(std::string_view text, uint32_t& idWord, std::string& error);

// Data bytes in hex: each word one byte ("1", "A5") or several byte pairs ("11223344"). At most
// maxBytes; false with the reason.
bool ParseRemoteDataBytes(const std::vector<std::string>& words, int maxBytes, CanFrame& frame,
                          std::string& error);

// The candump log line of a frame (without a line end). The time is the frame's timestamp; the
// interface is can0 for the first bus and can1 for the second, as SocketCAN numbers them.
std::string FormatCandumpLine(const CanFrame& frame);

}  // namespace busprobe
