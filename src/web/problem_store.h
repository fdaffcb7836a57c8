// What the API and the pages read from a station's files alike: one problem
// by number, the number Report a Problem proposes, the code tables' values
// for the fields chosen from them, and the printouts.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "problems/service.h"
#include "web/problem_fields.h"
#include "web/station_pool.h"

namespace qv::web {

// The station's files as the problem service takes them.
problems::Files filesOf(WebStation& st);

// Reads problem `number` into the log's buffer; false when there is none
// (or the file failed: the station's failed() says so).
bool findProblem(WebStation& st, std::int64_t number);

// The number a report saved now would get (problems/service.h): the highest
// + 100, or the next free number that fits. 0 when the log has no number
// left; -1 when the log could not be read.
std::int64_t proposedNumber(WebStation& st);

// A listing (RPT_NUM, ...) or the memo of a problem (RPT_QVMEMO with
// `number`) as the printer's bytes or as a PDF. False with the reason.
enum class PrintForm { Printer, Pdf };
bool printout(WebStation& st, const std::string& report, std::int64_t number, PrintForm form, std::string& bytes,
              std::string& why);
bool pdfAvailable();
// A listing (RPT_NUM, ...) as a PDF whose bytes go to `out` page by page as
// they are made. False with the reason (a reader that has gone among them).
bool streamListing(WebStation& st, const std::string& report, const std::function<bool(std::string_view)>& out,
                   std::string& why);
bool isListing(const std::string& report);

// The eight listings' procedure names, with a title for people.
struct ListingName {
    std::string_view name;
    std::string_view title;
};
std::span<const ListingName> listingNames();

}  // namespace qv::web
