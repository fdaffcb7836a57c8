// Reserved numbers no running station is filling, told by `qvtool check`.
#pragma once

#include <string>

#include "tools/command.h"

namespace qv::tool {

// Prints one line for each problem or priority level in the folder that was
// reserved and left blank, and that no running station marks; returns how
// many there are.
int reportLeftReservations(const Invocation& inv, const std::string& dir);

}  // namespace qv::tool
