// The script words of the watch list and plotter: def_watch (a watch's name, expression and
// scale, or one of them) and scope (channel definitions, range, timing, show, run, stop).
// Registered once by the watch subsystem when it is made.
#pragma once

#include "interp/script_extensions.h"

namespace busprobe {

class WatchSubsystem;

void RegisterWatchScriptWords(WatchSubsystem& watches, ScriptExtensions& table);

}  // namespace busprobe
