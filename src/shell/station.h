// A station is one running copy of the program: everything a procedure works
// on. There are no other globals, so two stations in one process play two
// workstations on one data folder.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/fixed_text.h"

namespace qv {

// The requests and results carried in Action between a caller and an update
// form; 0 on return means done, an unchanged value means the operator gave up.
enum ActionCode : std::int16_t {
    kActionDone = 0,
    kActionAdd = 1,
    kActionChange = 2,
    kActionDelete = 3,
    kActionSelect = 4,
    kActionAddReserved = 5,
};

struct Station {
    explicit Station(Clock& clock) : clock(clock) {}

    // Shared variables of the procedures.
    std::int16_t Action = 0;
    FixedText<30> Message;
    std::int16_t PageNumber = 0;

    Clock& clock;
};

}  // namespace qv
