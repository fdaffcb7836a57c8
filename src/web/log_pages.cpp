/*
 * Turns query parameters into a LogQuery and reads one page of the problem log through a pager
 * over the chosen key. parseLogQuery checks and converts each parameter, reading the from locator
 * and the cursor against the order's key field. readLogPage then places the key at the cursor, at
 * the locator's value, or at the start, and fills one row more than the limit to learn whether a
 * next page exists. Filtering joins a per-record test (matches) with againstFilter, which lets a
 * walk stop once it has passed the entries equal to the filtered key value.
 */
#include "web/log_pages.h"

#include <algorithm>
#include <array>

#include "base/cp437.h"
#include "data/record_codec.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

using data::QVLRecord;

// Field indexes of the problem record.
enum : int { fNumber = 0, fStatus = 1, fPriority = 2, fCloseDate = 3, fOpenDate = 4, fTime = 5, fAssign = 6,
             // fieldOf indexes QVLRecord::decl().fields with these, so they must follow that
             // declaration's order.
             fUser = 7, fDept = 8, fDesc = 9, fReqd = 10 };

// The first entry is the default order; findLogOrder matches names exactly, case included.
constexpr std::array<LogOrder, 7> kOrders{{
    {"number", "Problem Log By Number", "Number", QVLRecord::NumberKey, fNumber},
    {"status", "Problem Log By Status", "Status", QVLRecord::StatusKey, fStatus},
    {"priority", "Problem Log By Priority", "Priority", QVLRecord::PriorityKey, fPriority},
    {"dept", "Problem Log By Dept", "Department", QVLRecord::DeptKey, fDept},
    {"opendate", "Problem Log By OpenDate", "Open date", QVLRecord::OpenDateKey, fOpenDate},
    {"assignto", "Problem Log By Assign", "Assigned to", QVLRecord::AssignToKey, fAssign},
    {"reqdcomp", "Problem Log By Reqd Comp Date", "Reqd comp date", QVLRecord::ReqdCompDateKey, fReqd},
}};

const data::FieldDecl& fieldOf(const LogOrder& o) { return QVLRecord::decl().fields[std::size_t(o.field)]; }

// "" when the parameter is absent; a repeated parameter yields just one of its values.
std::string param(const std::multimap<std::string, std::string>& p, const std::string& name) {
    auto it = p.find(name);
    return it == p.end() ? std::string() : it->second;
}

// Comparisons ignore case and trailing spaces: "open  " and "OPEN" compare equal.
std::string trimmedUpper(std::string_view s) {
    std::string out = upperCased(s);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool matches(const QVLRecord& r, const LogFilters& f) {
    if (!f.status.empty() && trimmedUpper(r.Status.view()) != trimmedUpper(f.status)) return false;
    if (!f.dept.empty() && trimmedUpper(r.Dept.view()) != trimmedUpper(f.dept)) return false;
    if (!f.assignTo.empty() && trimmedUpper(r.AssignTo.view()) != trimmedUpper(f.assignTo)) return false;
    if (!f.userReporting.empty() && trimmedUpper(r.UserReporting.view()) != trimmedUpper(f.userReporting)) return false;
    if (f.priority != 0 && r.Priority != f.priority) return false;
    // A problem with no open date (0) fails any date bound.
    if (f.openFrom != 0 && (r.OpenDate == 0 || r.OpenDate < f.openFrom)) return false;
    if (f.openTo != 0 && (r.OpenDate == 0 || r.OpenDate > f.openTo)) return false;
    return true;
}

// When the order's own field is filtered, the matching problems stand
// together in the key order: the sign of the record's value against the
// filter's tells whether a walk has passed them. nullopt: not filtered.
std::optional<int> againstFilter(const LogOrder& o, const QVLRecord& r, const LogFilters& f) {
    auto cmp = [](const std::string& a, const std::string& b) { return a < b ? -1 : a > b ? 1 : 0; };
    switch (o.field) {
        case fStatus:
            if (f.status.empty()) return std::nullopt;
            return cmp(trimmedUpper(r.Status.view()), trimmedUpper(f.status));
        case fDept:
            if (f.dept.empty()) return std::nullopt;
            return cmp(trimmedUpper(r.Dept.view()), trimmedUpper(f.dept));
        case fAssign:
            if (f.assignTo.empty()) return std::nullopt;
            return cmp(trimmedUpper(r.AssignTo.view()), trimmedUpper(f.assignTo));
        case fPriority:
            if (f.priority == 0) return std::nullopt;
            return r.Priority < f.priority ? -1 : r.Priority > f.priority ? 1 : 0;
        case fOpenDate:
            // With only openTo set, openFrom is 0 and nothing sorts below it, so a walk stops only
            // past openTo. An OpenDate of 0 compares as 0 here, but matches still rejects it.
            if (f.openFrom == 0 && f.openTo == 0) return std::nullopt;
            if (r.OpenDate < f.openFrom) return -1;
            if (f.openTo != 0 && r.OpenDate > f.openTo) return 1;
            return 0;
        // The number and reqdcomp orders have no filter on their own field, so each entry is
        // judged by matches alone.
        default:
            return std::nullopt;
    }
}

}  // namespace

std::span<const LogOrder> logOrders() { return kOrders; }

const LogOrder* findLogOrder(std::string_view name) {
    for (const LogOrder& o : kOrders)
        if (o.name == name) return &o;
    return nullptr;
}

bool parseLogQuery(const std::multimap<std::string, std::string>& p, int year, int defaultLimit, LogQuery& q,
                   FieldError& err) {
    std::string order = param(p, "order");
    if (!order.empty()) {
        q.order = findLogOrder(order);
        // An unknown order is refused; an absent one falls to kOrders[0], by number, just below.
        if (!q.order) return refuse(err, "order", "not one of number, status, priority, dept, opendate, assignto, reqdcomp");
    }
    if (!q.order) q.order = &kOrders[0];
    q.limit = defaultLimit;
    if (std::string l = param(p, "limit"); !l.empty()) {
        std::int64_t n;
        if (!readInt(l, n) || n < 1 || n > kMaxLimit)
            return refuse(err, "limit", "must be from 1 to " + std::to_string(kMaxLimit));
        q.limit = int(n);
    }
    std::string why;
    // Each text filter is converted to the stored code page, stripped of trailing spaces and held
    // to the field's width: 1 character for status, 15 for the others.
    auto text = [&](const char* name, std::size_t width, std::string& out) {
        std::string v = param(p, name);
        std::optional<std::string> s = storedText(v, why);
        if (!s) return refuse(err, name, why);
        while (!s->empty() && s->back() == ' ') s->pop_back();
        if (s->size() > width) return refuse(err, name, "at most " + std::to_string(width) + " characters");
        out = *s;
        return true;
    };
    if (!text("status", 1, q.filters.status) || !text("dept", 15, q.filters.dept) ||
        !text("assignto", 15, q.filters.assignTo) || !text("user", 15, q.filters.userReporting))
        return false;
    for (auto [name, day] : {std::pair{"openfrom", &q.filters.openFrom}, std::pair{"opento", &q.filters.openTo}})
        if (!readDate(param(p, name), year, *day)) return refuse(err, name, "not a date (YYYY-MM-DD or MM/DD/YY)");
    // The order of the bounds is checked only when both are set, since openTo 0 means no upper
    // bound.
    if (q.filters.openFrom != 0 && q.filters.openTo != 0 && q.filters.openTo < q.filters.openFrom)
        return refuse(err, "opento", "is before the first open date");
    if (std::string v = param(p, "priority"); !v.empty()) {
        std::int64_t n;
        // 0 is accepted and means any priority, as in LogFilters.
        if (!readInt(v, n) || n < 0 || n > 999) return refuse(err, "priority", "not a priority level");
        q.filters.priority = int(n);
    }
    q.cursor = param(p, "cursor");
    q.from = param(p, "from");
    // q.from keeps the text as typed; only this trimmed copy is parsed.
    std::string from = q.from;
    while (!from.empty() && from.back() == ' ') from.pop_back();
    const data::FieldDecl& fd = fieldOf(*q.order);
    if (!from.empty()) {
        // The list's locator: a text in the code page, the number also in
        // the problem-number picture (10.17), a date also in the terminal's.
        if (fd.type == data::FieldType::String) {
            std::optional<std::string> s = storedText(from, why);
            if (!s) return refuse(err, "from", why);
            from = *s;
        }
        const pager::LocatorValue v = pager::readLocator(pager::locatorKindOf(fd), from, fd, year);
        // Only an exact reading is accepted; the refusal names a date form or a number depending
        // on the key field's type.
        if (!v.exact)
            return refuse(err, "from",
                          fd.type == data::FieldType::Date ? "not a date (YYYY-MM-DD or MM/DD/YY)" : "not a number");
        q.fromValue = v.value;
    }
    if (!q.cursor.empty()) {
        // A cursor that readCursor cannot read against this order's key field is refused.
        q.at = pager::readCursor(q.cursor, fd);
        if (!q.at) return refuse(err, "cursor", "not a cursor of this server");
    }
    return true;
}

bool readLogPage(data::QvLogFile& log, const LogQuery& q, LogPage& page, FieldError&) {
    // One row beyond the limit: with limit 20 the pager is asked for 21, and a 21st row proves
    // that a next page exists.
    const std::size_t want = std::size_t(q.limit) + 1;
    pager::KeyOrder order(log, &log.rec, q.order->key);
    const data::FieldDecl& fd = order.field();
    // The version is computed from the record's image only when q.versions is set; pages for the
    // browser skip it.
    auto copy = [&] { return LogRow{log.rec, order.entry(), q.versions ? versionOf(log.image()) : std::string()}; };
    // For a forward walk (dir > 0), a value sorting after the filter's means the matching block is
    // behind, so the walk stops; one before it is skipped. With order status and filter O, a
    // forward walk skips C, tests O with matches, and stops at X.
    auto filter = [&](int dir) {
        if (auto c = againstFilter(*q.order, log.rec, q.filters)) {
            if (*c != 0 && (dir > 0 ? *c > 0 : *c < 0)) return pager::Step::Stop;
            if (*c != 0) return pager::Step::Skip;
        }
        return matches(log.rec, q.filters) ? pager::Step::Take : pager::Step::Skip;
    };
    pager::Pager<LogRow> rows(order, int(want), copy, filter);
    auto cursor = [&](bool forward, const pager::KeyEntry& at) { return pager::cursorText({forward, at}, fd); };

    // A page from a place, with a row more to tell whether a next page exists.
    auto forwardFrom = [&](auto position) {
        rows.clear();
        position();
        rows.fillForward();
        page.rows.assign(rows.rows().begin(), rows.rows().end());
        // With a full want rows, the extra row becomes the next cursor and is dropped, so the next
        // page starts exactly at that row.
        if (page.rows.size() == want) {
            page.next = cursor(true, page.rows.back().at);
            page.rows.pop_back();
        }
        if (!page.rows.empty() && !rows.failed()) {
            // The key is moved to just before the first row and peeked one step back; prev is set
            // only when an earlier row passes the filter.
            order.before(page.rows.front().at);
            if (rows.peek(-1)) page.prev = cursor(false, page.rows.front().at);
        }
        if (page.rows.empty() && !rows.failed()) {
            // Beyond the last problem: the page before is the last page.
            log.clear(data::Fill::Highest);
            order.toEnds();
            if (std::optional<pager::KeyEntry> last = rows.peek(-1))
                page.prev = cursor(false, {last->value, last->pointer + 1});
        }
    };
    auto startOfOrder = [&] {
        log.clear(data::Fill::Blank);
        // The default record only tells whether the order's field is filtered; the comparison's
        // result is not used.
        if (auto fv = againstFilter(*q.order, QVLRecord{}, q.filters); fv) {
            // Start at the filtered value itself.
            const LogFilters& f = q.filters;
            pager::KeyValue v;
            switch (q.order->field) {
                case fStatus: v.text = f.status; break;
                case fDept: v.text = f.dept; break;
                case fAssign: v.text = f.assignTo; break;
                case fPriority: v.number = f.priority; break;
                // For opendate the walk starts at openFrom; with only openTo set that is 0, the
                // start of the key.
                case fOpenDate: v.number = f.openFrom; break;
            }
            order.toValue(v);
        } else {
            order.toEnds();
        }
    };

    if (q.at && q.at->forward) {
        forwardFrom([&] {
            log.clear(data::Fill::Blank);
            order.toEntry(q.at->at);
        });
    } else if (q.at) {
        // The page that ends just before the cursor's entry.
        rows.clear();
        // At pointer 0 nothing is read backward, rows stays empty, and the count test below falls
        // to the first page.
        if (q.at->at.pointer > 0) {
            log.clear(data::Fill::Blank);
            order.before(q.at->at);
            rows.fillBackward();
        }
        if (rows.failed()) return false;
        // Fewer than want rows backward means the walk reached the start, so the first page is
        // read forward, which sets next and prev the usual way.
        if (std::size_t(rows.count()) < want) {
            // Reached the start: the first page.
            forwardFrom(startOfOrder);
        } else {
            // The first of the want rows only shows that an earlier page exists and is dropped;
            // prev points at the new first row, next at the cursor's own entry.
            page.rows.assign(rows.rows().begin() + 1, rows.rows().end());
            page.prev = cursor(false, page.rows.front().at);
            page.next = cursor(true, q.at->at);
        }
    } else if (q.fromValue) {
        forwardFrom([&] {
            log.clear(data::Fill::Blank);
            order.toValue(*q.fromValue);
        });
    } else {
        forwardFrom(startOfOrder);
    }
    // A pager failure inside forwardFrom, which returns nothing itself, is reported here.
    return !rows.failed();
}

}  // namespace qv::web
