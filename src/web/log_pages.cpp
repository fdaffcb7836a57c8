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
             fUser = 7, fDept = 8, fDesc = 9, fReqd = 10 };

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

std::string param(const std::multimap<std::string, std::string>& p, const std::string& name) {
    auto it = p.find(name);
    return it == p.end() ? std::string() : it->second;
}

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
            if (f.openFrom == 0 && f.openTo == 0) return std::nullopt;
            if (r.OpenDate < f.openFrom) return -1;
            if (f.openTo != 0 && r.OpenDate > f.openTo) return 1;
            return 0;
        default:
            return std::nullopt;
    }
}

// The key field's value of a record, as a cursor carries it.
std::string valueText(const LogOrder& o, const QVLRecord& r) {
    const data::FieldDecl& fd = fieldOf(o);
    if (fd.type == data::FieldType::String) return std::string(data::fieldText(fd, &r));
    return std::to_string(data::fieldNumber(fd, &r));
}

std::string cursorAt(char dir, const LogOrder& o, const QVLRecord& r, data::RecordNumber n) {
    return std::string(1, dir) + std::to_string(n) + "." + hex(valueText(o, r));
}

// Puts a cursor's or locator's value into the key field of the buffer.
void setKeyValue(const LogOrder& o, QVLRecord& r, const std::string& value) {
    const data::FieldDecl& fd = fieldOf(o);
    if (fd.type == data::FieldType::String) {
        data::setFieldText(fd, &r, value);
    } else {
        std::int64_t n = 0;
        readInt(value, n);
        data::setFieldNumber(fd, &r, n);
    }
}

struct Walk {
    data::QvLogFile& log;
    const LogQuery& q;
    bool failed = false;

    // Reads on in one direction up to `want` matching problems.
    void collect(int dir, std::size_t want, std::vector<LogRow>& rows) {
        while (rows.size() < want) {
            dir > 0 ? log.next() : log.previous();
            if (log.errorCode() == data::kRecordNotAvailable) return;
            if (log.errorCode() != 0) {
                failed = true;
                return;
            }
            if (auto c = againstFilter(*q.order, log.rec, q.filters)) {
                if (*c != 0 && (dir > 0 ? *c > 0 : *c < 0)) return;
                if (*c != 0) continue;
            }
            if (!matches(log.rec, q.filters)) continue;
            rows.push_back({log.rec, log.pointer(), q.versions ? versionOf(log.image()) : std::string()});
        }
    }
    // Positions at (value, pointer) of the key.
    void at(const std::string& value, data::RecordNumber pointer) {
        log.clear(data::Fill::Blank);
        setKeyValue(*q.order, log.rec, value);
        log.setAt(q.order->key, pointer);
    }
    bool anyBefore(const LogRow& first) {
        at(valueText(*q.order, first.rec), first.pointer - 1);
        std::vector<LogRow> one;
        collect(-1, 1, one);
        return !one.empty();
    }
};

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
    if (q.filters.openFrom != 0 && q.filters.openTo != 0 && q.filters.openTo < q.filters.openFrom)
        return refuse(err, "opento", "is before the first open date");
    if (std::string v = param(p, "priority"); !v.empty()) {
        std::int64_t n;
        if (!readInt(v, n) || n < 0 || n > 999) return refuse(err, "priority", "not a priority level");
        q.filters.priority = int(n);
    }
    q.cursor = param(p, "cursor");
    q.from = param(p, "from");
    std::string from = q.from;
    while (!from.empty() && from.back() == ' ') from.pop_back();
    if (!from.empty()) {
        const data::FieldDecl& fd = fieldOf(*q.order);
        if (fd.type == data::FieldType::String) {
            std::optional<std::string> s = storedText(from, why);
            if (!s) return refuse(err, "from", why);
            if (s->size() > fd.size) s->resize(fd.size);
            q.fromText = *s;
        } else if (fd.type == data::FieldType::Date) {
            DayNumber d;
            if (!readDate(from, year, d)) return refuse(err, "from", "not a date (YYYY-MM-DD or MM/DD/YY)");
            q.fromNumber = d;
        } else {
            // The number locator also takes the problem-number picture (10.17).
            std::string digits;
            for (char c : from)
                if (c != '.') digits += c;
            std::int64_t n;
            if (!readInt(digits, n) || n < 0) return refuse(err, "from", "not a number");
            q.fromNumber = n;
        }
    }
    if (!q.cursor.empty()) {
        char dir = q.cursor[0];
        std::size_t dot = q.cursor.find('.');
        std::int64_t n;
        if ((dir != 'n' && dir != 'p') || dot == std::string::npos || !readInt(q.cursor.substr(1, dot - 1), n) ||
            n < 0 || n > 0xFFFFFFFFll || !unhex(q.cursor.substr(dot + 1)))
            return refuse(err, "cursor", "not a cursor of this server");
    }
    return true;
}

bool readLogPage(data::QvLogFile& log, const LogQuery& q, LogPage& page, FieldError& err) {
    Walk w{log, q};
    const std::size_t want = std::size_t(q.limit) + 1;
    auto forwardFrom = [&](auto position) {
        page.rows.clear();
        position();
        w.collect(+1, want, page.rows);
        if (page.rows.size() == want) {
            page.next = cursorAt('n', *q.order, page.rows.back().rec, page.rows.back().pointer);
            page.rows.pop_back();
        }
        if (!page.rows.empty() && !w.failed && w.anyBefore(page.rows.front()))
            page.prev = cursorAt('p', *q.order, page.rows.front().rec, page.rows.front().pointer);
        if (page.rows.empty() && !w.failed) {
            // Beyond the last problem: the page before is the last page.
            std::vector<LogRow> last;
            log.clear(data::Fill::Highest);
            log.set(q.order->key);
            w.collect(-1, 1, last);
            if (!last.empty()) page.prev = cursorAt('p', *q.order, last[0].rec, last[0].pointer + 1);
        }
    };
    auto startOfOrder = [&] {
        if (auto fv = againstFilter(*q.order, QVLRecord{}, q.filters); fv) {
            // Start at the filtered value itself.
            log.clear(data::Fill::Blank);
            const LogFilters& f = q.filters;
            switch (q.order->field) {
                case fStatus: log.rec.Status = f.status; break;
                case fDept: log.rec.Dept = f.dept; break;
                case fAssign: log.rec.AssignTo = f.assignTo; break;
                case fPriority: log.rec.Priority = f.priority; break;
                case fOpenDate: log.rec.OpenDate = f.openFrom; break;
            }
            log.setAt(q.order->key);
        } else {
            log.set(q.order->key);
        }
    };

    if (!q.cursor.empty()) {
        std::size_t dot = q.cursor.find('.');
        std::int64_t n = 0;
        readInt(q.cursor.substr(1, dot - 1), n);
        std::string value = *unhex(q.cursor.substr(dot + 1));
        if (q.cursor[0] == 'n') {
            forwardFrom([&] { w.at(value, data::RecordNumber(n)); });
        } else {
            std::vector<LogRow> back;
            w.at(value, n > 0 ? data::RecordNumber(n - 1) : 0);
            if (n > 0) w.collect(-1, want, back);
            if (w.failed) return false;
            if (back.size() < want) {
                // Reached the start: the first page.
                forwardFrom(startOfOrder);
            } else {
                back.pop_back();
                std::reverse(back.begin(), back.end());
                page.rows = std::move(back);
                page.prev = cursorAt('p', *q.order, page.rows.front().rec, page.rows.front().pointer);
                page.next = "n" + std::to_string(n) + "." + q.cursor.substr(dot + 1);
            }
        }
    } else if (q.fromNumber || q.fromText) {
        forwardFrom([&] {
            log.clear(data::Fill::Blank);
            const data::FieldDecl& fd = fieldOf(*q.order);
            if (q.fromText)
                data::setFieldText(fd, &log.rec, *q.fromText);
            else
                data::setFieldNumber(fd, &log.rec, std::min<std::int64_t>(*q.fromNumber, data::decimalLimit(fd)));
            log.setAt(q.order->key);
        });
    } else {
        forwardFrom(startOfOrder);
    }
    (void)err;
    return !w.failed;
}

}  // namespace qv::web
