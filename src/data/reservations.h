// Reserved records left behind: a number a station reserved for a form (a
// record blank but for that number) that no running station is filling any
// more, because the station that reserved it ended without giving it up (it
// was killed, or its terminal went while it ran the command shell).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "data/record_file.h"
#include "data/record_update.h"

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

// Removes a reservation left behind, through the record-update service: a
// delete whose reference image is the record blank but for its number, so
// that it holds the record, reads it again and removes it only if it is
// still exactly that, as every other change does (and the file's change log
// tells it). One that somebody filled in meanwhile, or that a running station
// marks as its own (it is filling it), comes back as ChangedByAnother and
// stays; one deleted meanwhile as DeletedMeanwhile. Written: removed.
UpdateResult removeLeftReservation(RecordFile& file, void* buffer, std::string_view field,
                                   const LeftReservation& left);

}  // namespace qv::data
