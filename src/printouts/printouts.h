// The printed outputs of the problem log: the eight listings and the
// assignment memo, each a report declaration run by the report engine. They
// need no station: the terminal's procedures run them with the station's
// screen, so that the run shows its windows and reads its keys; the web
// station and the utility run them without windows, straight through.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "data/record_file.h"
#include "reports/printer.h"
#include "reports/run.h"
#include "screen/windows.h"

namespace qv {

struct Listing {
    std::string_view name;  // "RPT_NUM"
    const reports::RecordReportDecl& decl;
    // The statuses printed, each one exact character; empty: every record.
    std::string_view statuses;
};

// The eight listings, in the order of their procedures' modules.
std::span<const Listing> listings();
// A listing by its procedure's name; null if none.
const Listing* findListing(std::string_view name);

// Prints a listing of the problem log (windows null: no windows, no keys).
reports::RunResult printListing(const Listing& listing, data::QvLogFile& log, Printer& printer,
                                std::int16_t& pageNumber, Windows* windows);

// Prints the memo of the problem whose number is in the log's record buffer;
// the log's record buffer, memo and current record are as they were
// afterwards.
reports::RunResult printAssignmentMemo(data::QvLogFile& log, data::QvPriFile& priorities, const Clock& clock,
                                       Printer& printer, std::int16_t& pageNumber, Windows* windows);

}  // namespace qv
