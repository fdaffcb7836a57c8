// The pages that read: the log in its seven orders, one problem, the forms
// (their writes are in page_writes.cpp), the code tables, the listings, the
// dashboard, and logging in and out.

#include <array>

#include "base/picture.h"
#include "web/code_tables.h"
#include "web/history_search.h"
#include "web/log_pages.h"
#include "web/page_parts.h"
#include "web/pages.h"
#include "web/problem_store.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

using data::QVLRecord;

std::string numberLink(std::int32_t n) {
    return "<a href=\"/problems/" + std::to_string(n) + "\">" + std::to_string(n) + "</a>";
}

std::string logQueryString(const LogQuery& q, const std::string& cursor) {
    std::string s;
    auto add = [&](const char* name, const std::string& v) {
        if (v.empty()) return;
        s += s.empty() ? "?" : "&";
        s += std::string(name) + "=" + urlEncode(v);
    };
    add("status", shownText(q.filters.status));
    add("dept", shownText(q.filters.dept));
    add("assignto", shownText(q.filters.assignTo));
    add("priority", q.filters.priority ? std::to_string(q.filters.priority) : "");
    add("cursor", cursor);
    return s;
}

// The value of the order's key column for a row.
std::string keyColumn(const LogOrder& o, const QVLRecord& r) {
    switch (o.key.number) {
        case 1: return numberLink(r.Number);
        case 2: return html(isoDate(r.OpenDate));
        case 3: return html(shownText(r.Status.view()));
        case 4: return std::to_string(r.Priority);
        case 5: return html(shownText(r.AssignTo.view()));
        case 7: return html(shownText(r.Dept.view()));
        case 8: return html(shownText(r.ReqdCompDate ? isoDate(r.ReqdCompDate) : ""));
    }
    return "";
}

void logPage(Call& c) {
    Params params = c.req.params;
    std::string orderName = c.req.groups.size() > 1 ? c.req.group(1) : "number";
    const LogOrder* order = findLogOrder(orderName);
    if (!order) return sendPage(c, 404, "Not found", message("error", "There is no such order of the log."));
    params.erase("order");
    params.emplace("order", orderName);
    LogQuery q;
    FieldError err;
    LogPage page;
    std::string problem;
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
        b += message("note", "Problem " + std::to_string(gone) + " was deleted.");
    b += searchBox("");
    b += "<form method=\"get\" action=\"/log/" + std::string(order->name) + "\" class=\"filters\">";
    b += textInput(std::string("Locate ") + std::string(order->column) + ":", "from", q.from, 15);
    b += selectInput("Status", "status", {{"O", "O - open"}, {"C", "C - closed"}}, shownText(q.filters.status), "any");
    b += selectInput("Dept", "dept", tableOptions(c.st, codeTables()[0], "dept"), shownText(q.filters.dept), "any");
    b += selectInput("Assignee", "assignto", tableOptions(c.st, codeTables()[2], "assignTo"),
                     shownText(q.filters.assignTo), "any");
    b += selectInput("Priority", "priority", tableOptions(c.st, codeTables()[1], "priority"),
                     q.filters.priority ? std::to_string(q.filters.priority) : "", "any");
    b += " <button type=\"submit\">Show</button></form>";

    b += "<table class=\"log\"><thead><tr><th>" + html(order->column) + "</th>";
    if (order->key.number != 1) b += "<th class=\"num\">Number</th>";
    if (order->key.number != 3) b += "<th>S</th>";
    b += "<th>Open date</th><th>Pr</th><th>Dept</th><th>Assigned to</th><th>Description</th></tr></thead><tbody>";
    for (const LogRow& row : page.rows) {
        const QVLRecord& r = row.rec;
        b += "<tr><td" + std::string(order->key.number == 1 ? " class=\"num\"" : "") + ">" + keyColumn(*order, r) + "</td>";
        if (order->key.number != 1) b += "<td class=\"num\">" + numberLink(r.Number) + "</td>";
        if (order->key.number != 3) b += "<td>" + html(shownText(r.Status.view())) + "</td>";
        b += "<td>" + html(isoDate(r.OpenDate)) + "</td><td class=\"num\">" + std::to_string(r.Priority) + "</td><td>" +
             html(shownText(r.Dept.view())) + "</td><td>" + html(shownText(r.AssignTo.view())) + "</td><td>" +
             html(shownText(r.Description.view())) + "</td></tr>";
    }
    if (page.rows.empty()) b += "<tr><td colspan=\"8\">No problems here.</td></tr>";
    b += "</tbody></table><p class=\"pager\">";
    std::string base = "/log/" + std::string(order->name);
    if (!page.prev.empty()) b += "<a class=\"prev\" href=\"" + html(base + logQueryString(q, page.prev)) + "\">&laquo; Previous page</a>";
    if (!page.next.empty()) b += "<a class=\"next\" href=\"" + html(base + logQueryString(q, page.next)) + "\">Next page &raquo;</a>";
    b += "</p><p>Keys: arrows move the bar, Enter opens the problem, PgUp/PgDn turn the page, typing starts the locator.</p>";
    sendPage(c, problem.empty() ? 200 : 400, order->title, b);
}

}  // namespace

std::string problemFields(const QVLRecord& r) {
    auto row = [](const char* label, const std::string& value) {
        return "<tr><th>" + html(label) + "</th><td>" + html(value) + "</td></tr>";
    };
    std::string b = "<table class=\"problem\">";
    b += row("Problem #", std::to_string(r.Number));
    b += row("Status", shownText(r.Status.view()));
    b += row("Open date", isoDate(r.OpenDate));
    b += row("Time opened", shownText(shownTime(r.TimeOpened.view())));
    b += row("Close date", isoDate(r.CloseDate));
    b += row("Dept", shownText(r.Dept.view()));
    b += row("Priority", std::to_string(r.Priority));
    b += row("Assign to", shownText(r.AssignTo.view()));
    b += row("User reporting", shownText(r.UserReporting.view()));
    b += row("Description", shownText(r.Description.view()));
    b += row("Reqd comp date", isoDate(r.ReqdCompDate));
    b += "</table><h2>Description text</h2><div class=\"memo\">";
    for (const auto& line : r.ProblemLine) b += html(shownText(line.view())) + "\n";
    return b + "</div>";
}

std::span<const ProblemSection> problemSections() {
    static constexpr std::array<ProblemSection, 1> kSections{{{historySection}}};
    return kSections;
}

namespace {

void problemPage(Call& c) {
    std::int64_t n = 0;
    readInt(c.req.group(1), n);
    if (!findProblem(c.st, n)) {
        if (c.st.fault) return;
        return sendPage(c, 404, "No such problem", message("error", "There is no problem " + std::to_string(n) + "."));
    }
    QVLRecord r = c.st.log.rec;
    std::string version = versionOf(c.st.log.image());
    std::string b;
    if (c.param("saved") == "1") b += message("note", "Saved.");
    if (c.param("saved") == "anew")
        b += message("note", "Another station had deleted this problem meanwhile; it was added anew with your values.");
    b += problemFields(r);
    std::string num = std::to_string(r.Number);
    b += "<p>Memo: <a href=\"/api/v1/problems/" + num + "/memo.pdf\">PDF</a> <a href=\"/api/v1/problems/" + num +
         "/memo.prn\">printer bytes</a></p>";
    if (c.caller.staff()) {
        b += "<p><a href=\"/problems/" + num + "/edit\">Change</a> ";
        if (trimmedStatus(r) == "O")
            b += "<form method=\"post\" action=\"/problems/" + num + "/close\" class=\"inline\">" + csrfField(c) +
                 hiddenField("version", version) + "<button type=\"submit\" id=\"close\">Close</button></form> ";
        b += "<form method=\"post\" action=\"/problems/" + num + "/delete\" class=\"inline\">" + csrfField(c) +
             hiddenField("version", version) + "<button type=\"submit\" id=\"delete\">Delete</button></form></p>";
    }
    for (const ProblemSection& s : problemSections()) b += s.render(c, r);
    sendPage(c, 200, "Problem " + num, b);
}

void tablesIndex(Call& c) {
    std::string b = "<ul>";
    for (const CodeTable& t : codeTables())
        b += "<li><a href=\"/tables/" + std::string(t.name) + "\">" + html(t.title) + "</a></li>";
    sendPage(c, 200, "Code tables", b + "</ul>");
}

void listingsPage(Call& c) {
    std::string b = "<table><tr><th>Listing</th><th></th><th></th></tr>";
    for (const ListingName& l : listingNames()) {
        std::string base = "/api/v1/listings/" + std::string(l.name);
        b += "<tr><td>" + html(l.title) + "</td><td><a href=\"" + base + ".pdf\">PDF</a></td><td><a href=\"" + base +
             ".prn\">printer bytes</a></td></tr>";
    }
    b += "</table><p>A problem's memo is on its page.</p>";
    sendPage(c, 200, "Listings", b);
}

void style(Call& c) {
    c.res.setHeader("Cache-Control", "max-age=3600");
    c.bytes(std::string(kStyleSheet), "text/css");
}

void script(Call& c) {
    c.res.setHeader("Cache-Control", "max-age=3600");
    c.bytes(std::string(kKeyScript), "text/javascript");
}

}  // namespace

std::string trimmedStatus(const QVLRecord& r) { return upperCased(shownText(r.Status.view())); }

void addReadPages(std::vector<Route>& routes) {
    routes.insert(routes.end(), {
        {"GET", "/", Need::Viewer, false, logPage},
        {"GET", "/log/([a-z]{1,12})", Need::Viewer, false, logPage},
        {"GET", R"(/problems/(\d{1,9}))", Need::Viewer, false, problemPage},
        {"GET", "/tables", Need::Viewer, false, tablesIndex},
        {"GET", "/listings", Need::Viewer, false, listingsPage},
        {"GET", "/assets/style.css", Need::Nobody, false, style},
        {"GET", "/assets/keys.js", Need::Nobody, false, script},
    });
    addSearchPages(routes);
}

}  // namespace qv::web

namespace qv::web {

std::span<const Route> pageRoutes() {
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
