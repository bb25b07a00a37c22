// The script session as a subsystem: --run loads a script into the command editor after
// start-up and runs it; the run ends with the script, failed when it stopped with an error.
#pragma once

#include "app/subsystem.h"

namespace busprobe {

SubsystemRow ScriptSubsystemRow();

}  // namespace busprobe
