// Reserved records left behind: a number a station reserved for a form (a
// record blank but for that number) that no running station is filling any
// more, because the station that reserved it ended without giving it up (it
// was killed, or its terminal went while it ran the command shell).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "data/record_file.h"

namespace qv::data {

struct LeftReservation {
    RecordNumber record = 0;
    std::int64_t number = 0;  // the value of the reserved field
};

// The records of an open file that are blank but for `field` (a decimal
// field) and that no running station marks as reserved. `buffer` is the
// file's record buffer. A read failure ends the list (the file's error
// tells it).
std::vector<LeftReservation> leftReservations(RecordFile& file, void* buffer, std::string_view field);

// Removes record `record` if it is still blank but for `field` and no
// running station marks it, holding it while it looks (so that no station
// can change, remove or reserve it meanwhile). True when it was removed.
bool removeLeftReservation(RecordFile& file, void* buffer, std::string_view field, RecordNumber record);

}  // namespace qv::data
