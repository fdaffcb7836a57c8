// The floor under W3: the time to copy the bytes a scan in department order
// delivers (each record's slot and its memo's blocks, as our files hold
// them) from memory, in that order, with nothing else to do.
#pragma once

#include <cstdint>

#include "bench/workloads.h"

namespace qvbench {

// The seconds of a copy of every record of a data set of `problems`,
// records and memo blocks laid out in add order as in our files, over
// `rounds` rounds; `cpu`, when given, gets the processor time of the rounds.
Timing copyFloor(std::uint32_t problems, std::uint32_t rounds = 5, Timing* cpu = nullptr);

}  // namespace qvbench
