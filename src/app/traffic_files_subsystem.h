// The recorder and the log player as a headless run uses them: --record records the traffic from
// start-up on, --play replays a log file once after start-up, and the player is stopped and the
// log closed at shutdown.
#pragma once

#include "app/subsystem.h"

namespace busprobe {

SubsystemRow TrafficFilesSubsystemRow();

}  // namespace busprobe
