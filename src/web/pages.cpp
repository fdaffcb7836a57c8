// The pages that read: the log in its seven orders, one problem, the forms
// (their writes are in page_writes.cpp), the code tables, the listings, the
// dashboard, and logging in and out.

#include <array>

#include "base/picture.h"
#include "pdf/pdf_pages.h"
#include "web/code_tables.h"
#include "web/history_search.h"
#include "web/log_pages.h"
#include "web/page_parts.h"
#include "web/pages.h"
#include "web/problem_store.h"
#include "web/web_text.h"
#include "web/writes.h"
#include "data/history_view.h"

namespace qv::web {
namespace {

using data::QVLRecord;

// The number is digits only, so it goes into the link and its text without escaping.
std::string numberLink(std::int32_t n) {
    return "<a href=\"/problems/" + std::to_string(n) + "\">" + std::to_string(n) + "</a>";
}

// The filters of a list's query, as given, for the links that keep them.
constexpr const char* kFilterNames[] = {"status", "dept", "assignto", "user", "priority", "opened", "openfrom", "opento"};

// Builds the query part of a link from the filters, in kFilterNames order, with the cursor last.
// Empty values are skipped, the first kept one gets "?" and the rest get "&". For example, status
// "O", dept "" and cursor "abc" give "?status=O&cursor=abc". If nothing is set the result is "",
// so the caller can append it to a bare path.
std::string logQueryString(const Params& params, const std::string& cursor) {
    std::string s;
    auto add = [&](const char* name, const std::string& v) {
        if (v.empty()) return;
        s += s.empty() ? "?" : "&";
        s += std::string(name) + "=" + urlEncode(v);
    };
    for (const char* name : kFilterNames)
        if (auto it = params.find(name); it != params.end()) add(name, it->second);
    add("cursor", cursor);
    return s;
}

// "today" and "week" (from Monday) as a range of open dates, unless a range
// is given.
void openedRange(Params& params, DayNumber today) {
    auto it = params.find("opened");
    // A range the caller gave, even half of one, wins, and then "opened" is left to be ignored.
    if (it == params.end() || params.count("openfrom") || params.count("opento")) return;
    DayNumber from = 0;
    if (it->second == "today") from = today;
    if (it->second == "week") {
        // The reference day is taken as a Monday. The double modulo keeps the offset in 0..6 even
        // for days before it. For example, a day 9 past the reference gives 9 % 7 = 2, so the week
        // starts two days earlier.
        const DayNumber aMonday = dayNumber({2024, 1, 1});
        from = today - ((today - aMonday) % 7 + 7) % 7;
    }
    // Any other value of "opened" leaves the parameters as they were.
    if (from == 0) return;
    params.emplace("openfrom", isoDate(from));
    params.emplace("opento", isoDate(today));
}

// The columns of a list, each with the order its heading switches to.
enum class Col { Num, Status, Open, Pri, Dept, Assign, Reqd, Desc };
// One row of the heading table; the pointers are string literals and live for the whole program.
struct ColumnInfo {
    Col col;
    const char* cls;    // the cell's class: the card's place on a narrow screen
    const char* head;   // heading
    const char* order;  // the order it switches to ("" none)
};
// This order is the column order of every list, after the key column has been moved to the front.
constexpr ColumnInfo kColumns[] = {
    {Col::Num, "c-num num", "Number", "number"},     {Col::Status, "c-status", "Status", "status"},
    {Col::Open, "c-open", "Open date", "opendate"},  {Col::Pri, "c-pri num", "Priority", "priority"},
    {Col::Dept, "c-dept", "Dept", "dept"},           {Col::Assign, "c-assign", "Assigned to", "assignto"},
    {Col::Reqd, "c-reqd", "Reqd comp date", "reqdcomp"}, {Col::Desc, "c-desc", "Description", ""},
};

// Maps the order's key number to the column it sorts by. Any key number not listed here falls back
// to the Number column.
Col keyCol(const LogOrder& o) {
    switch (o.key.number) {
        case 2: return Col::Open;
        case 3: return Col::Status;
        case 4: return Col::Pri;
        case 5: return Col::Assign;
        case 7: return Col::Dept;
        case 8: return Col::Reqd;
    }
    return Col::Num;
}

// Each text value goes through html(); only the number link and the priority, which are built from
// integers, skip it.
std::string cell(Col col, const QVLRecord& r) {
    switch (col) {
        case Col::Num: return numberLink(r.Number);
        case Col::Status: return html(statusWords(r.Status.view()));
        case Col::Open: return html(isoDate(r.OpenDate));
        case Col::Pri: return std::to_string(r.Priority);
        case Col::Dept: return html(shownText(r.Dept.view()));
        case Col::Assign: return html(shownText(r.AssignTo.view()));
        case Col::Reqd: return html(isoDate(r.ReqdCompDate));
        case Col::Desc: return html(shownText(r.Description.view()));
    }
    return "";
}

// The list's table: the order's key column first, each heading a link to
// the list in its order with the same filters.
std::string logTable(const LogOrder& order, const Params& q, const std::vector<LogRow>& rows) {
    // The key column comes first and the others follow in kColumns order. The required date is
    // shown only when it is the key.
    std::vector<const ColumnInfo*> cols;
    const Col key = keyCol(order);
    for (const ColumnInfo& ci : kColumns)
        if (ci.col == key) cols.push_back(&ci);
    for (const ColumnInfo& ci : kColumns)
        if (ci.col != key && ci.col != Col::Reqd) cols.push_back(&ci);
    std::string b = "<table class=\"log\"><thead><tr>";
    for (const ColumnInfo* ci : cols) {
        // The sorted column is marked with aria-sort and a triangle and is not linked. Description
        // has no order, so it is never linked either. Every other heading links to its order with
        // the same filters and no cursor, so the new order starts at its first page.
        std::string head = html(ci->head);
        const bool sorted = ci->col == key;
        if (*ci->order && !sorted)
            head = "<a href=\"" + html("/log/" + std::string(ci->order) + logQueryString(q, "")) + "\">" + head + "</a>";
        b += "<th scope=\"col\" class=\"" + std::string(ci->cls) + "\"" + (sorted ? " aria-sort=\"ascending\"" : "") +
             ">" + head + (sorted ? " <span aria-hidden=\"true\">&#9650;</span>" : "") + "</th>";
    }
    b += "</tr></thead><tbody>";
    for (const LogRow& row : rows) {
        b += "<tr>";
        for (const ColumnInfo* ci : cols)
            b += "<td class=\"" + std::string(ci->cls) + "\" data-label=\"" + html(ci->head) + "\">" + cell(ci->col, row.rec) + "</td>";
        b += "</tr>";
    }
    // With no rows the body still gets a single row that says so.
    if (rows.empty()) b += "<tr><td colspan=\"8\">No problems here.</td></tr>";
    return b + "</tbody></table>";
}

// The filtered view as a printout: 80 columns, a heading on every page.
class ViewPrintout {
public:
    // The heading is written lazily at the first row of each page. That way no empty page is
    // started after the last full one.
    ViewPrintout(Printer& p, std::string title, std::string filters, const std::string& today)
        : p_(p), title_(std::move(title)), filters_(std::move(filters)), today_(today) {}
    bool row(const QVLRecord& r) {
        // lines_ is 0 at the start of every page, so this writes the page heading first; a failed
        // write stops the printout.
        if (lines_ == 0 && !heading()) return false;
        // Cuts the value to w characters, drops trailing NULs from fixed-width fields, then pads
        // back to w and adds one separating space. w - s.size() cannot go negative because s is at
        // most w long.
        auto col = [](std::string_view v, std::size_t w) {
            std::string s(v.substr(0, std::min(v.size(), w)));
            while (!s.empty() && s.back() == '\0') s.pop_back();
            return s + std::string(w - s.size(), ' ') + " ";
        };
        // The number is right-aligned in 7 columns and the priority in 2, to sit under the heading
        // line's labels.
        std::string num = std::to_string(r.Number);
        std::string line = std::string(7 - std::min<std::size_t>(7, num.size()), ' ') + num + " " +
                           col(r.Status.view(), 1) + col(r.OpenDate ? formatValue(kDatePicture, r.OpenDate) : "", 8);
        std::string pri = std::to_string(r.Priority);
        line += std::string(2 - std::min<std::size_t>(2, pri.size()), ' ') + pri + " " + col(r.Dept.view(), 12) +
                col(r.AssignTo.view(), 12) + std::string(r.Description.view());
        while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
        if (!p_.write(line + "\r\n")) return false;
        // After kRows rows the counter goes back to 0. The page then ends with a form feed, and
        // the next row starts with a new heading.
        if (++lines_ == kRows) lines_ = 0;
        return lines_ != 0 || p_.write("\f");
    }
    bool end(long count) {
        // When no row was ever printed, the heading is written here, so an empty list still yields
        // one headed page with its count.
        if (lines_ == 0 && page_ == 0 && !heading()) return false;
        return p_.write("\r\n" + std::to_string(count) + (count == 1 ? " problem" : " problems") + "\r\n\f");
    }

private:
    // Rows per page, below the five heading lines.
    static constexpr int kRows = 56;
    bool heading() {
        ++page_;
        std::string first = title_ + "   " + today_;
        std::string pageText = "Page " + std::to_string(page_);
        // Right-aligns "Page n" so the line ends at column 80. For example, a 30-character title
        // with its date and "Page 3" get 80 - 6 - 30 = 44 spaces between them. If the left part is
        // too long, a single space separates the two.
        first += std::string(first.size() < 80 - pageText.size() ? 80 - pageText.size() - first.size() : 1, ' ') + pageText;
        return p_.write(first + "\r\n" + filters_ + "\r\n\r\n" +
                        " Number S Opened   Pr Dept         Assigned to  Description\r\n" + std::string(79, '-') + "\r\n");
    }
    Printer& p_;
    std::string title_, filters_, today_;
    int lines_ = 0, page_ = 0;
};

// The list as shown, every page of it, as a PDF made while it is sent.
void logPdf(Call& c) {
    // The order comes from the path (.../log/<order>.pdf); an unknown one gets a 404 page.
    const LogOrder* order = findLogOrder(c.req.group(1));
    if (!order) return sendPage(c, 404, "Not found", message("error", "There is no such order of the log."));
    Params params = c.req.params;
    // Empty values are dropped, so blank form fields do not count as filters or appear on the
    // printout's filter line.
    for (auto it = params.begin(); it != params.end();) it = it->second.empty() ? params.erase(it) : std::next(it);
    openedRange(params, c.server.clock().today());
    // The order in the path overrides any in the query. Cursor and limit are removed so the
    // printout starts at the first row and reads in pages of 200.
    params.erase("order");
    params.erase("cursor");
    params.erase("limit");
    params.emplace("order", std::string(order->name));
    params.emplace("limit", "200");
    LogQuery q;
    FieldError err;
    if (!parseLogQuery(params, c.server.clock().currentYear(), 200, q, err))
        return sendPage(c, 400, order->title, message("error", err.text));
    // This is checked after the query is parsed, so a bad query still gets its 400 even on a build
    // without PDF output.
    if (!pdfAvailable()) return sendPage(c, 501, order->title, message("error", "This server was built without PDF output."));
    q.versions = false;
    // The filter line reads "All problems" or, for example, "All problems: status O, dept X".
    // "opened" is left out because openedRange has already turned it into openfrom/opento, or a
    // given range overrides it. The line is cut to 80 characters to fit the printout.
    std::string filters = "All problems";
    for (const char* name : kFilterNames)
        if (auto it = params.find(name); it != params.end() && std::string(name) != "opened")
            filters += (filters == "All problems" ? std::string(": ") : std::string(", ")) + name + " " + it->second;
    if (filters.size() > 80) filters.resize(80);
    std::string title(order->title);
    const std::string today = isoDate(c.server.clock().today());
    c.res.setHeader("Content-Disposition", "inline; filename=\"log-" + std::string(order->name) + ".pdf\"");
    // Everything but the server is captured by copy. The lambda is mutable because it rewrites
    // params and q for each following page.
    WebServer& server = c.server;
    const int year = c.server.clock().currentYear();
    c.res.stream("application/pdf", [&server, q, params, year, title, filters, today](const BodySink& sink) mutable {
        // One station is leased from the long pool and held for the whole stream.
        StationPool::Lease st = server.longStations().lease();
        bool gone = false;
        // sink returns false once the receiver is gone. Recording that lets a disconnect end the
        // stream without being reported as a failure.
        std::unique_ptr<Printer> printer = makePdfStreamPrinter([&](std::string_view b) { return (gone = !sink(b)) == false; });
        if (!printer || !printer->open()) return false;
        ViewPrintout view(*printer, title, filters, today);
        long count = 0;
        bool ok = true;
        FieldError e;
        // Reads page after page until there is no next cursor or something fails. count includes
        // every row read, for the closing line.
        for (;;) {
            LogPage page;
            if (!readLogPage(st->log, q, page, e)) {
                ok = false;
                break;
            }
            for (const LogRow& r : page.rows) {
                ok = ok && view.row(r.rec);
                ++count;
            }
            if (!ok || page.next.empty()) break;
            // The next page's cursor replaces the old one. "from" is removed so the locator start
            // is not applied again, and the query is parsed anew.
            params.erase("cursor");
            params.erase("from");
            params.emplace("cursor", page.next);
            if (!parseLogQuery(params, year, 200, q, e)) {
                ok = false;
                break;
            }
            q.versions = false;
        }
        // Short-circuits: after a failure neither the count line nor the PDF close is written.
        ok = ok && view.end(count) && printer->close();
        if (!ok && !gone) server.report("a list as PDF was cut short: " + printer->error());
        return ok;
    });
}

void logPage(Call& c) {
    Params params = c.req.params;
    // Empty values are dropped so blank form fields do not act as filters.
    for (auto it = params.begin(); it != params.end();) it = it->second.empty() ? params.erase(it) : std::next(it);
    // given keeps the filters as the user wrote them, before openedRange. Links and form controls
    // built from it keep "week" as "week" rather than fixed dates.
    const Params given = params;
    openedRange(params, c.server.clock().today());
    // The "/" route has no path group, so it shows the log in number order.
    std::string orderName = c.req.groups.size() > 1 ? c.req.group(1) : "number";
    const LogOrder* order = findLogOrder(orderName);
    if (!order) return sendPage(c, 404, "Not found", message("error", "There is no such order of the log."));
    // The order in the path replaces any "order" in the query.
    params.erase("order");
    params.emplace("order", orderName);
    LogQuery q;
    FieldError err;
    LogPage page;
    std::string problem;
    // A bad query still shows the page. The error goes on top, the chosen order is shown
    // unfiltered, and the status is 400.
    if (!parseLogQuery(params, c.server.clock().currentYear(), 20, q, err)) {
        problem = message("error", err.text);
        q = LogQuery{};
        q.order = order;
    }
    q.versions = false;
    if (!readLogPage(c.st.log, q, page, err)) return;

    std::string b = problem;
    // Where a delete from a problem page leads.
    if (std::int64_t gone = 0; readInt(c.param("deleted"), gone) && gone > 0)
        b += "<div class=\"note\" role=\"status\">Problem " + std::to_string(gone) + " was deleted. " +
             (c.caller.staff() ? buttonForm(c, "/problems/" + std::to_string(gone) + "/restore", "", "undo", "Undo")
                               : std::string()) +
             "</div>";
    // A user filter has no control of its own, so the page says whose problems these are.
    if (!q.filters.userReporting.empty())
        b += "<p class=\"hint\">Reported by " + html(shownText(q.filters.userReporting)) + ".</p>";
    b += searchBox("");
    auto given1 = [&](const char* name) {
        auto it = given.find(name);
        return it == given.end() ? std::string() : it->second;
    };
    auto f = [&](const std::string& control) { b += "<span>" + control + "</span>"; };
    b += "<form method=\"get\" action=\"/log/" + std::string(order->name) + "\" class=\"filters\">";
    // The locator box; its label names the column the current order sorts by.
    f(textInput(std::string("Locate ") + std::string(order->column) + ":", "from", q.from, 15));
    f(selectInput("Status", "status", {{"O", "Open"}, {"C", "Closed"}}, shownText(q.filters.status), "any"));
    // The rarer filters fold away on a narrow screen (the page's script
    // closes them there) unless one of them is set.
    const bool moreSet = !q.filters.dept.empty() || !q.filters.assignTo.empty() || q.filters.priority ||
                         !given1("opened").empty() || !given1("openfrom").empty() || !given1("opento").empty();
    // The panel is open in the markup. data-set tells the page's script not to fold it, because
    // one of the rarer filters is in use.
    b += std::string("<details class=\"more\" open") + (moreSet ? " data-set" : "") +
         "><summary>More filters</summary><div class=\"more-filters\">";
    f(selectInput("Dept", "dept", tableOptions(c.st, codeTables()[0], "dept"), shownText(q.filters.dept), "any"));
    f(selectInput("Assignee", "assignto", tableOptions(c.st, codeTables()[2], "assignTo"),
                  shownText(q.filters.assignTo), "any"));
    // A priority of 0 means no priority filter, so the select shows "any".
    f(selectInput("Priority", "priority", tableOptions(c.st, codeTables()[1], "priority"),
                  q.filters.priority ? std::to_string(q.filters.priority) : "", "any"));
    f(selectInput("Opened", "opened", {{"today", "today"}, {"week", "this week"}}, given1("opened"), "any day"));
    // err.field is passed so the date field that failed parsing can be marked.
    f(dateInput("Opened from", "openfrom", given1("openfrom"), err.field));
    f(dateInput("Opened to", "opento", given1("opento"), err.field));
    b += "</div></details>";
    // The user filter is carried along hidden so that pressing Show keeps it.
    if (!given1("user").empty()) b += hiddenField("user", given1("user"));
    b += " <span><button type=\"submit\">Show</button></span></form>";

    // The table's heading links are built from the given filters, not the parsed ones.
    b += logTable(*order, given, page.rows);
    b += "<p class=\"pager\">";
    std::string base = "/log/" + std::string(order->name);
    // The pager links keep the given filters and add the page's cursor; a missing cursor means no
    // link.
    if (!page.prev.empty()) b += "<a class=\"prev\" href=\"" + html(base + logQueryString(given, page.prev)) + "\">&laquo; Previous page</a>";
    if (!page.next.empty()) b += "<a class=\"next\" href=\"" + html(base + logQueryString(given, page.next)) + "\">Next page &raquo;</a>";
    // The PDF link carries the same filters without a cursor, because the printout covers every
    // page of the list.
    b += "</p><p class=\"noprint\"><a href=\"" + html(base + ".pdf" + logQueryString(given, "")) +
         "\">This list as PDF</a> (every page)</p><p class=\"keys\">Keys: arrows move the bar (past either end they turn the page), Enter opens the problem, "
         "PgUp/PgDn turn the page, typing starts the locator.</p>";
    sendPage(c, problem.empty() ? 200 : 400, order->title, b);
}

}  // namespace

// Every value goes through the row lambda's html(), so record text is escaped once here.
std::string problemFields(const QVLRecord& r) {
    auto row = [](const char* label, const std::string& value) {
        return "<tr><th>" + html(label) + "</th><td>" + html(value) + "</td></tr>";
    };
    std::string b = "<table class=\"problem\">";
    b += row("Problem number", std::to_string(r.Number));
    b += row("Status", statusWords(r.Status.view()));
    b += row("Open date", isoDate(r.OpenDate));
    b += row("Time opened", shownText(shownTime(r.TimeOpened.view())));
    b += row("Close date", isoDate(r.CloseDate));
    b += row("Department", shownText(r.Dept.view()));
    b += row("Priority", std::to_string(r.Priority));
    b += row("Assigned to", shownText(r.AssignTo.view()));
    b += row("User reporting", shownText(r.UserReporting.view()));
    b += row("Description", shownText(r.Description.view()));
    b += row("Required by", isoDate(r.ReqdCompDate));
    b += "</table><h2>Description text</h2><div class=\"memo\">";
    // Up to the last line that holds anything.
    std::size_t last = 0;
    for (std::size_t i = 0; i < r.ProblemLine.size(); ++i)
        if (!shownText(r.ProblemLine[i].view()).empty()) last = i + 1;
    for (std::size_t i = 0; i < last; ++i) b += html(shownText(r.ProblemLine[i].view())) + "\n";
    return b + "</div>";
}

std::span<const ProblemSection> problemSections() {
    // A static array, so the span returned stays valid for the whole program.
    static constexpr std::array<ProblemSection, 1> kSections{{{historySection}}};
    return kSections;
}

namespace {

// A problem that is not in the log: deleted, when the history says so,
// with the undo for staff and the history kept in view.
void missingProblem(Call& c, std::int64_t n) {
    // With no deletion found in the history, the number is simply unknown and gets a plain 404.
    std::optional<DeletedProblem> gone = deletedProblem(c.st, n);
    if (!gone) return sendPage(c, 404, "No such problem", message("error", "There is no problem " + std::to_string(n) + "."));
    const std::string num = std::to_string(n);
    std::string b = message("note", "Problem " + num + " was deleted " + data::historyMoment(gone->date, gone->time) +
                                        " by " + gone->who + ".");
    if (c.caller.staff())
        b += "<div class=\"actions\">" + buttonForm(c, "/problems/" + num + "/restore", "", "restore", "Undo the delete") +
             " <small>puts it back as it was before the delete</small></div>";
    // A record carrying only the number is enough for the history section to find its entries.
    data::QVLRecord r;
    r.Number = std::int32_t(n);
    b += historySection(c, r);
    // The status stays 404 even though the page shows the deletion and the history.
    sendPage(c, 404, "Problem " + num + " (deleted)", b);
}

void problemPage(Call& c) {
    std::int64_t n = 0;
    // The route's pattern allows only 1 to 9 digits, so the result of readInt is not checked.
    readInt(c.req.group(1), n);
    if (!findProblem(c.st, n)) {
        // A store failure is kept apart from a missing problem; in that case no page is sent from
        // here.
        if (c.st.failed()) return;
        return missingProblem(c, n);
    }
    QVLRecord r = c.st.log.rec;
    // The version is taken from the record as read. The close, reopen and delete forms carry it so
    // that changes made in the meantime can be detected.
    std::string version = versionOf(c.st.log.image());
    std::string num = std::to_string(r.Number);
    // Any status other than "C", blank included, counts as open.
    const bool open = trimmedStatus(r) != "C";
    std::string b;
    const std::string said = c.param("saved");
    if (said == "1") b += message("note", "Saved.");
    if (said == "anew")
        b += message("note", "Another station had deleted this problem meanwhile; it was added anew with your values.");
    // The closed note with its Undo shows only while the problem really is closed.
    if (said == "closed" && !open)
        b += "<div class=\"note\" role=\"status\">Problem " + num + " was closed. " +
             (c.caller.staff() ? buttonForm(c, "/problems/" + num + "/reopen", version, "undo", "Undo: reopen") : "") +
             "</div>";
    if (said == "merged") {
        // Named by the fields' labels: anything else in the query is left out.
        std::string kept, names = c.param("kept") + ",";
        // "kept" is a comma list of field names; the appended comma lets the loop find the last
        // one. Names without a label are dropped. For example, "assignTo,zzz" shows as "Assigned
        // to".
        for (std::size_t at = 0, comma; (comma = names.find(',', at)) != std::string::npos; at = comma + 1)
            if (std::string_view l = labelOf(names.substr(at, comma - at)); !l.empty())
                kept += (kept.empty() ? "" : ", ") + std::string(l);
        b += message("note", "Saved. Another station had changed this problem meanwhile (" + kept +
                                  "); their changes are kept beside yours.");
    }
    if (said == "reopened") b += message("note", "Problem " + num + " is open again.");
    if (said == "restored")
        b += message("note", "Problem " + num + " is back as it was before its delete.");
    b += problemFields(r);
    b += "<p class=\"noprint\">Memo: <a href=\"/api/v1/problems/" + num + "/memo.pdf\">PDF</a> <a href=\"/api/v1/problems/" + num +
         "/memo.prn\">printer bytes</a></p>";
    // Only staff see Change, Close or Reopen, and Delete.
    if (c.caller.staff()) {
        b += "<div class=\"actions noprint\"><a class=\"button\" href=\"/problems/" + num + "/edit\">Change</a> ";
        b += open ? buttonForm(c, "/problems/" + num + "/close", version, "close", "Close")
                  : buttonForm(c, "/problems/" + num + "/reopen", version, "reopen", "Reopen");
        // Delete asks first, on a page of its own.
        b += " <form method=\"get\" action=\"/problems/" + num + "/delete\" class=\"inline danger\">" +
             hiddenField("version", version) + "<button type=\"submit\" id=\"delete\">Delete&hellip;</button></form></div>";
    }
    // The extra sections follow in the order problemSections gives them.
    for (const ProblemSection& s : problemSections()) b += s.render(c, r);
    sendPage(c, 200, "Problem " + num, b);
}

// The question before a delete: the problem named, as it is now.
void deleteQuestion(Call& c) {
    // A number that is not in the log gets the same deleted-or-missing page as the problem page.
    std::int64_t n = c.pathNumber();
    if (!findProblem(c.st, n)) {
        if (c.st.failed()) return;
        return missingProblem(c, n);
    }
    const QVLRecord r = c.st.log.rec;
    const std::string version = versionOf(c.st.log.image());
    const std::string num = std::to_string(n);
    std::string b;
    // If the version the asker came with differs from the current one, they are warned. The form
    // below carries the current version, so confirming deletes what this page shows.
    if (!c.param("version").empty() && c.param("version") != version)
        b += message("error", "Another station changed this problem after you opened it; this is its version now.");
    // The heading asks the question; the page names what it would delete.
    b += "<p class=\"ask\">&ldquo;" + html(shownText(r.Description.view())) +
         "&rdquo; will be deleted.</p><p>It can be put back afterwards with Undo, from the history.</p>";
    b += problemFields(r);
    // The delete itself is a POST with the CSRF field and the version; Cancel is a plain link
    // back.
    b += "<div class=\"actions\"><form method=\"post\" action=\"/problems/" + num + "/delete\" class=\"inline\">" +
         csrfField(c) + hiddenField("version", version) +
         "<button type=\"submit\" id=\"confirm-delete\" class=\"danger\">Delete problem " + num +
         "</button></form> <a href=\"/problems/" + num + "\" id=\"cancel\">Cancel, keep it</a></div>";
    sendPage(c, 200, "Delete problem " + num + "?", b);
}

// My problems: a requester's by user reporting, staff's by assignee, as
// the terminal stores the name (upper case, 15 characters).
void myProblems(Call& c) {
    // Staff see the problems assigned to them, others the ones they reported, both through the
    // number-ordered log.
    std::string name = upperCased(c.caller.user).substr(0, 15);
    c.redirect(std::string(c.caller.staff() ? "/log/number?assignto=" : "/log/number?user=") + urlEncode(name));
}

void tablesIndex(Call& c) {
    std::string b = "<ul>";
    // One link per code table, in the order codeTables() lists them.
    for (const CodeTable& t : codeTables())
        b += "<li><a href=\"/tables/" + std::string(t.name) + "\">" + html(t.title) + "</a></li>";
    sendPage(c, 200, "Code tables", b + "</ul>");
}

void listingsPage(Call& c) {
    std::string b = "<table><tr><th>Listing</th><th></th><th></th></tr>";
    for (const ListingName& l : listingNames()) {
        std::string base = "/api/v1/listings/" + std::string(l.name);
        // Each listing is offered as a PDF and as printer bytes under the same name.
        b += "<tr><td>" + html(l.title) + "</td><td><a href=\"" + base + ".pdf\">PDF</a></td><td><a href=\"" + base +
             ".prn\">printer bytes</a></td></tr>";
    }
    b += "</table><p>A problem's memo is on its page.</p>";
    sendPage(c, 200, "Listings", b);
}

void style(Call& c) {
    // The style sheet and script are cacheable for an hour.
    c.res.setHeader("Cache-Control", "max-age=3600");
    c.bytes(std::string(kStyleSheet), "text/css");
}

void script(Call& c) {
    c.res.setHeader("Cache-Control", "max-age=3600");
    c.bytes(std::string(kKeyScript), "text/javascript");
}

}  // namespace

// Compared with "C" to tell closed problems from open ones.
std::string trimmedStatus(const QVLRecord& r) { return upperCased(shownText(r.Status.view())); }

// The patterns' groups become c.req.group(1) in the handlers. The stylesheet and script need no
// login, the delete question needs staff, and the rest need a viewer.
void addReadPages(std::vector<Route>& routes) {
    routes.insert(routes.end(), {
        {"GET", "/", Need::Viewer, false, logPage},
        {"GET", "/log/([a-z]{1,12})", Need::Viewer, false, logPage},
        {"GET", R"(/log/([a-z]{1,12})\.pdf)", Need::Viewer, false, logPdf, true},
        {"GET", R"(/problems/(\d{1,9}))", Need::Viewer, false, problemPage},
        {"GET", R"(/problems/(\d{1,9})/delete)", Need::Staff, false, deleteQuestion},
        {"GET", "/tables", Need::Viewer, false, tablesIndex},
        {"GET", "/mine", Need::Viewer, false, myProblems},
        {"GET", "/listings", Need::Viewer, false, listingsPage},
        {"GET", "/assets/style.css", Need::Nobody, false, style},
        {"GET", "/assets/keys.js", Need::Nobody, false, script},
    });
    // The search pages are added after the read pages.
    addSearchPages(routes);
}

}  // namespace qv::web

namespace qv::web {

std::span<const Route> pageRoutes() {
    // The route table is built once, on the first call, in this order of page files, and the same
    // span is returned after that.
    static const std::vector<Route> kRoutes = [] {
        std::vector<Route> r;
        addReadPages(r);
        addFormPages(r);
        addLoginPages(r);
        addDashboard(r);
        addWritePages(r);
        return r;
    }();
    return kRoutes;
}

}  // namespace qv::web
