// The subsystem list: every subsystem of the program, in the order they are made (a subsystem
// finds the services of those before it). Adding a subsystem is adding its row here.
#pragma once

#include <vector>

#include "app/subsystem.h"

namespace busprobe {

const std::vector<SubsystemRow>& SubsystemList();

}  // namespace busprobe
