// The script words of the CANopen side: sdo. (the SDO client: enable, node, read, val, write) and
// obj. / obd. (the local dictionary the SDO servers serve: load, read, write). Each is a statement
// and a factor alike; registered once when the application wires its subsystems.
#pragma once

#include "app/messages.h"
#include "canopen/sdo_settings.h"
#include "interp/script_extensions.h"

namespace busprobe {

class CanopenSession;
class SdoClientPort;
class SubsystemServices;

// The script program the words run in is found among the services when a word runs.
void RegisterCanopenScriptWords(CanopenSession& canopen, SdoClientPort& port, SdoSettings& settings,
                                MessageLog& messages, const SubsystemServices& services, ScriptExtensions& table);

}  // namespace busprobe
