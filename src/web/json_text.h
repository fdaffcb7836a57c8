// The API's answers that are read most, a problem and a page of the log,
// written as JSON text straight from the records: one memory pool holds the
// whole answer's values and is dropped at once, so a page of 50 costs a few
// allocations rather than some thousands. The text is byte for byte what the
// DOM of json_parts.h writes for the same values (keys in the same order,
// compact, the same escapes); the writes' answers take a problem from here
// as a DOM (problemJson), so a problem has the one form everywhere.
#pragma once

#include <string>
#include <string_view>

#include "data/records.h"
#include "web/log_pages.h"

namespace qv::web {

// {"number":..,"openDate":..,"closeDate":..,"dept":..,"status":..,
//  "priority":..,"assignTo":..,"userReporting":..,"description":..,
//  "reqdCompDate":..,"timeOpened":..,"text":[16 lines],"version":..}
std::string problemText(const data::QVLRecord& rec, std::string_view version);

// {"problems":[...],"next":cursor or null,"prev":cursor or null}
std::string logPageText(const LogPage& page);

}  // namespace qv::web
