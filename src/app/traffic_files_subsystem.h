// The recorder and the log player: the logger that writes every shown frame's line into the log
// file, the player that replays a log file on its own steps of the run loop, the rule that neither
// takes the file the other holds, and the logger lamp of the traffic display. Headless, --record
// records the traffic from start-up on and --play replays a log file once after start-up. The
// player is stopped and the log closed at shutdown. It provides Logger and LogPlayer.
#pragma once

#include "app/subsystem.h"

namespace busprobe {

SubsystemRow TrafficFilesSubsystemRow();

}  // namespace busprobe
