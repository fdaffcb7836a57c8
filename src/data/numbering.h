// New numbers for records numbered by a unique key over one whole-number
// field: a new problem's number, a new priority level.
//
// A proposal is the highest number in the key's order plus a step (1 where a
// list reserves the next number, 100 where Report a Problem proposes one),
// counting from 0 in an empty file. A proposal the field cannot hold becomes
// the next free number that fits: the highest + 1 when that fits, else the
// nearest free number below the highest, found by reading the key's order
// backwards from its end. Numbers below 1 are never proposed. Only a file
// with every number from 1 to the field's largest taken has none.
//
// The proposal is only free when it was read: another station may take it
// before it is added, which the key's duplicate check then refuses, and the
// caller asks again.
#pragma once

#include <cstdint>
#include <optional>

#include "data/record_file.h"

namespace qv::data {

// `key` is a unique key of the file over one decimal field; `record` is
// the file's record buffer, cleared to blanks afterwards (the file's
// position in the key is moved). Empty when no number is left (the file's
// errorCode() 0) or when a read failed (errorCode() its error).
std::optional<std::int64_t> proposeNumber(RecordFile& file, Key key, void* record, std::int64_t step);

// For the problem log: step 1 for a reservation, 100 for Report a Problem.
inline constexpr std::int64_t kReportNumberStep = 100;
std::optional<std::int32_t> proposeProblemNumber(QvLogFile& log, std::int64_t step);

}  // namespace qv::data
