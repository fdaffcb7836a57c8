// The printed outputs as runs that need no Station: the eight listings of
// the problem log and the assignment memo. The named procedures run them on
// a station with its screen; a tool can run them without one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "data/record_file.h"
#include "reports/printer.h"
#include "reports/run.h"
#include "screen/screen.h"

namespace qv {

struct Station;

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

// Prints a listing of the problem log (screen null: no windows, no keys).
reports::RunResult printListing(const Listing& listing, data::QvLogFile& log, Printer& printer,
                                std::int16_t& pageNumber, Screen* screen);

// Prints the memo of the problem whose number is in the log's record buffer;
// the log's record buffer, memo and current record are as they were
// afterwards.
reports::RunResult printAssignmentMemo(data::QvLogFile& log, data::QvPriFile& priorities, const Clock& clock,
                             Printer& printer, std::int16_t& pageNumber, Screen* screen);

// A run's printer failure, for the operator: the stop window with
// "PRINTER: " and the printer's text.
void reportPrinterFailure(Station& st, const reports::RunResult& result);

}  // namespace qv
