// Pages of the problem log in one of its seven key orders, read by key so
// that any page costs the same however long the log is: a page starts at
// the first problem at or after a locator value, or at a cursor that names
// the key entry (value and record number) where the page before or after
// ends. Filters by status, department, assignee and priority combine.
//
//   LogQuery q;  parseLogQuery(params, clock.currentYear(), q, err);
//   LogPage page;  readLogPage(station.log, q, page);
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "browse/key_pager.h"
#include "data/record_file.h"
#include "web/problem_fields.h"

namespace qv::web {

struct LogOrder {
    std::string_view name;    // "status": the API's order=, the page's /log/status
    std::string_view title;   // "Problem Log By Status"
    std::string_view column;  // heading of the key's column
    data::Key key;
    int field;                // the key's field in the problem record
};

std::span<const LogOrder> logOrders();
const LogOrder* findLogOrder(std::string_view name);

struct LogFilters {
    std::string status, dept, assignTo;  // code page, as stored (any case matches)
    std::string userReporting;           // the same
    int priority = 0;                    // 0: any
    DayNumber openFrom = 0, openTo = 0;  // opened on or after, on or before (0: no bound)
    bool any() const {
        return !status.empty() || !dept.empty() || !assignTo.empty() || !userReporting.empty() || priority != 0 ||
               openFrom != 0 || openTo != 0;
    }
};

struct LogQuery {
    const LogOrder* order = nullptr;
    std::string from;    // the locator, as typed (UTF-8)
    std::string cursor;  // from an earlier page's next or prev
    int limit = 20;
    LogFilters filters;
    bool versions = true;  // each row's version (the API's); pages need none
    // After parsing: the locator's value in the key's field, if one was
    // given, and the cursor's place.
    std::optional<pager::KeyValue> fromValue;
    std::optional<pager::Cursor> at;
};

inline constexpr int kMaxLimit = 1000;

// Reads order, from, cursor, limit and the filters (status, dept, assignto,
// user, priority, openfrom, opento) from query parameters; false with the
// field at fault.
bool parseLogQuery(const std::multimap<std::string, std::string>& params, int currentYear, int defaultLimit,
                   LogQuery& q, FieldError& err);

struct LogRow {
    data::QVLRecord rec;
    pager::KeyEntry at;  // the row's entry in the order's key
    std::string version;
};

struct LogPage {
    std::vector<LogRow> rows;
    std::string next, prev;  // cursors; empty when there is no such page
};

// False when the file failed (the station's failed() says why) or the cursor
// is not one this server made (`err`).
bool readLogPage(data::QvLogFile& log, const LogQuery& q, LogPage& page, FieldError& err);

}  // namespace qv::web
