// CANopen in the running application: the session (dictionaries, SDO engine, frame explanation),
// the blocking client transfer every browser, scanner and script shares, and the sdo./obj./obd.
// script words. It provides CanopenSession and SdoClientPort to the subsystems after it.
#pragma once

#include <memory>

#include "app/subsystem.h"

namespace busprobe {

SubsystemRow CanopenSubsystemRow();

}  // namespace busprobe
