// The script words the CAN bus and traffic side provide: the components of can[bus] (bit rate,
// frame and error counters, controller reset, test duration) and the `freeze` factor. Registered
// once when the application wires its subsystems. (`cursor` and `ClearScreen` belong to the user
// screen, which registers them itself.)
#pragma once

#include "interp/script_extensions.h"

namespace busprobe {

class Application;

void RegisterTrafficScriptWords(Application& app, ScriptExtensions& table);

}  // namespace busprobe
