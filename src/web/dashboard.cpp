// The dashboard: where the open problems pile up (per department, assignee
// and priority) and how old they are, as charts drawn on the server (SVG)
// with the figures in a table beside each.

#include <algorithm>
#include <functional>
#include <map>

#include "web/page_parts.h"
#include "web/pages.h"
#include "web/problem_store.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

using Counts = std::vector<std::pair<std::string, long>>;

struct OpenFigures {
    std::map<std::string, long> dept, assignee, priority;
    long ages[6] = {};  // see kAgeNames
    long total = 0;
};

constexpr const char* kAgeNames[6] = {"up to 7 days", "8-30 days", "31-90 days", "91-365 days", "over a year",
                                      "no open date"};

int ageBucket(DayNumber today, DayNumber opened) {
    if (opened == 0) return 5;
    long days = today - opened;
    return days <= 7 ? 0 : days <= 30 ? 1 : days <= 90 ? 2 : days <= 365 ? 3 : 4;
}

// Reads the open problems by the status key: "O" and "o" stand together.
bool readOpen(WebStation& st, OpenFigures& f) {
    st.log.clear(data::Fill::Blank);
    st.log.rec.Status = "O";
    st.log.setAt(data::QVLRecord::StatusKey);
    DayNumber today = st.clock.today();
    for (;;) {
        st.log.next();
        if (st.log.errorCode() == data::kRecordNotAvailable) return true;
        if (st.log.errorCode() != 0) return false;
        const data::QVLRecord& r = st.log.rec;
        if (upperCased(r.Status.trimmed()) != "O") return true;
        ++f.total;
        ++f.dept[upperCased(shownText(r.Dept.view()))];
        ++f.assignee[upperCased(shownText(r.AssignTo.view()))];
        ++f.priority[r.Priority < 10 ? " " + std::to_string(r.Priority) : std::to_string(r.Priority)];
        ++f.ages[ageBucket(today, r.OpenDate)];
    }
}

// The list a bar opens: the open problems it counts ("" none).
using LinkOf = std::function<std::string(const std::string& key)>;

// A horizontal bar chart and its table; each bar and row leads to the list
// of the problems it counts.
std::string chart(const std::string& title, const std::string& what, const Counts& counts, const LinkOf& link) {
    long top = 1;
    for (const auto& [k, n] : counts) top = std::max(top, n);
    const int barWidth = 300, rowHeight = 20, labelWidth = 140;
    int height = rowHeight * int(counts.size()) + 10;
    const std::string w = std::to_string(labelWidth + barWidth + 60), h = std::to_string(height);
    // Scaled down as a whole in a narrow window, figures and all.
    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                      "\" viewBox=\"0 0 " + w + " " + h + "\" role=\"img\" aria-label=\"" + html(title) + "\">";
    int y = 5;
    for (const auto& [k, n] : counts) {
        int w = int(double(n) / double(top) * barWidth);
        const std::string to = link(k);
        // The table beside says the same to a screen reader, with its links.
        if (!to.empty()) svg += "<a href=\"" + html(to) + "\" aria-hidden=\"true\" tabindex=\"-1\">";
        svg += "<text x=\"" + std::to_string(labelWidth - 6) + "\" y=\"" + std::to_string(y + 14) +
               "\" text-anchor=\"end\" font-size=\"12\" fill=\"#111\">" + html(k.empty() ? "(blank)" : k) + "</text>";
        svg += "<rect x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" +
               std::to_string(std::max(w, 1)) + "\" height=\"" + std::to_string(rowHeight - 4) +
               "\" fill=\"#1d3a6e\"/>";
        svg += "<text x=\"" + std::to_string(labelWidth + w + 5) + "\" y=\"" + std::to_string(y + 14) +
               "\" font-size=\"12\" fill=\"#111\">" + std::to_string(n) + "</text>";
        if (!to.empty()) svg += "</a>";
        y += rowHeight;
    }
    svg += "</svg>";
    std::string table = "<table><thead><tr><th>" + html(what) + "</th><th class=\"num\">Open</th></tr></thead><tbody>";
    for (const auto& [k, n] : counts) {
        const std::string to = link(k), shown = html(k.empty() ? "(blank)" : k);
        table += "<tr><td>" + (to.empty() ? shown : "<a href=\"" + html(to) + "\">" + shown + "</a>") +
                 "</td><td class=\"num\">" + std::to_string(n) + "</td></tr>";
    }
    table += "</tbody></table>";
    return "<section><h2>" + html(title) + "</h2><div class=\"side\">" + svg + table + "</div></section>";
}

Counts sorted(const std::map<std::string, long>& m) { return Counts(m.begin(), m.end()); }

void dashboard(Call& c) {
    OpenFigures f;
    if (!readOpen(c.st, f)) return;
    Counts ages;
    for (int i = 0; i < 6; ++i) ages.push_back({kAgeNames[i], f.ages[i]});
    std::string b = "<p>" + std::to_string(f.total) + " open problems.</p>";
    // A blank value cannot be asked for by a filter: its bar leads nowhere.
    auto filtered = [](const char* order, const char* name) {
        return [order, name](const std::string& k) {
            std::string v = k;
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            return v.empty() ? std::string() : "/log/" + std::string(order) + "?status=O&" + name + "=" + urlEncode(v);
        };
    };
    const DayNumber today = c.server.clock().today();
    // The age groups as ranges of open dates (see ageBucket).
    auto byAge = [today](const std::string& k) -> std::string {
        static const int bounds[][2] = {{0, 7}, {8, 30}, {31, 90}, {91, 365}};
        for (int i = 0; i < 4; ++i)
            if (k == kAgeNames[i])
                return "/log/opendate?status=O&openfrom=" + isoDate(today - bounds[i][1]) +
                       "&opento=" + isoDate(today - bounds[i][0]);
        if (k == kAgeNames[4]) return "/log/opendate?status=O&opento=" + isoDate(today - 366);
        return "";
    };
    b += chart("Open problems per department", "Department", sorted(f.dept), filtered("dept", "dept"));
    b += chart("Open problems per assignee", "Assignee", sorted(f.assignee), filtered("assignto", "assignto"));
    b += chart("Open problems per priority", "Priority", sorted(f.priority), filtered("priority", "priority"));
    b += chart("Ages of the open problems", "Open for", ages, byAge);
    sendPage(c, 200, "Dashboard", b);
}

}  // namespace

void addDashboard(std::vector<Route>& routes) {
    routes.push_back({"GET", "/dashboard", Need::Viewer, false, dashboard});
}

}  // namespace qv::web
