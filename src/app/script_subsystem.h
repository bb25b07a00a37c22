// The script interpreter in the running application: the command file (the editor's document),
// the interpreter's state and program, its binding to the bus and the windows, and the session
// that runs the command file's script. Received frames reach a waiting script at their place in
// the road of a frame; the tick and the run loop give it its slices. It loads the last session's
// command file at start-up and the variables file when the option is on, asks about an edited
// command file at shutdown and saves the variables after the configuration. --run runs a script
// headless. It provides CommandFile, InterpState, ScriptProgram, ScriptSession and ScriptBinding.
#pragma once

#include "app/subsystem.h"

namespace busprobe {

SubsystemRow ScriptSubsystemRow();

}  // namespace busprobe
