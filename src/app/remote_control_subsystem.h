// Remote control of a running copy by other programs: the socket beside the instance lock
// (remote_control_socket.h) and the mailbox behind it (remote_control.h). The tick serves the
// clients and handles their queued requests; between ticks, clients that are busy are served
// every millisecond. Received frames reach the listeners at their place at the end of the road of
// a frame. Works alike in the GUI and headless. It provides RemoteControl.
#pragma once

#include "app/subsystem.h"

namespace busprobe {

SubsystemRow RemoteControlSubsystemRow();

}  // namespace busprobe
