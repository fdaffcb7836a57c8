// The forms: Report a Problem, the change of a problem and the code tables'
// pages. What they send is handled in page_writes.cpp.

#include "base/picture.h"
#include "web/code_tables.h"
#include "web/page_parts.h"
#include "web/pages.h"
#include "web/problem_store.h"
#include "web/web_text.h"

namespace qv::web {

Entries entriesOf(const data::QVLRecord& r) {
    return Entries{{"number", std::to_string(r.Number)},
                   {"openDate", isoDate(r.OpenDate)},
                   {"closeDate", isoDate(r.CloseDate)},
                   {"dept", shownText(r.Dept.view())},
                   {"status", shownText(r.Status.view())},
                   {"priority", std::to_string(r.Priority)},
                   {"assignTo", shownText(r.AssignTo.view())},
                   {"userReporting", shownText(r.UserReporting.view())},
                   {"description", shownText(r.Description.view())},
                   {"reqdCompDate", isoDate(r.ReqdCompDate)},
                   {"text", memoText(r)},
                   {"timeOpened", shownText(shownTime(r.TimeOpened.view()))}};
}

std::vector<Option> tableOptions(WebStation& st, const CodeTable& t, const char* field) {
    std::vector<Option> out;
    std::vector<CodeRow> rows;
    readCodeTable(st, t, rows);
    for (const CodeRow& r : rows) {
        std::string val = r.value(field);
        std::string text = val;
        if (auto d = r.values.find("description"); d != r.values.end()) text += " - " + d->second;
        if (!val.empty()) out.push_back({val, text});
    }
    return out;
}

namespace {

// A problem field's width, from the problem service's rules.
int width(std::string_view name) { return problems::rule(problems::Table::Log, name).width; }

std::string value(const Entries& e, const char* name) {
    auto it = e.find(name);
    return it == e.end() ? "" : it->second;
}

}  // namespace

std::string problemForm(Call& c, Purpose purpose, const Entries& v, const std::string& version,
                        const FieldError& err, const std::string& action) {
    const bool report = purpose == Purpose::Report;
    std::string b;
    if (!err.text.empty()) b += message("error", err.text);
    b += "<form method=\"post\" action=\"" + html(action) + "\" class=\"problem-form\">" + csrfField(c);
    if (!report) {
        b += hiddenField("version", version);
        // Shown on the problem's page, never changed: carried so that a
        // problem another station deleted meanwhile is added anew with it.
        b += hiddenField("timeOpened", value(v, "timeOpened"));
    }
    auto line = [&](std::string s) { b += "<div>" + s + "</div>"; };
    if (!report) {
        line(textInput("Problem #", "number", value(v, "number"), 7, err.field));
    } else if (c.caller.staff()) {
        // Staff may choose a number (refused when it exists); left blank,
        // the problem is numbered as it is saved.
        line(textInput("Problem #", "number", value(v, "number"), 7, err.field) +
             " <small>blank: the next number when saved</small>");
    } else {
        line("<span>Problem #</span> <small>given when the problem is saved</small>");
    }
    if (report) {
        // Chosen from their tables, as Report a Problem at the terminal
        // opens each list: a new problem has all three.
        line(selectInput("Dept", "dept", tableOptions(c.st, codeTables()[0], "dept"), value(v, "dept"), "(choose)"));
        line(selectInput("Priority", "priority", tableOptions(c.st, codeTables()[1], "priority"), value(v, "priority"),
                         "(choose)"));
        line(selectInput("Assign to", "assignTo", tableOptions(c.st, codeTables()[2], "assignTo"),
                         value(v, "assignTo"), "(choose)"));
    } else {
        line(textInput("Open date", "openDate", value(v, "openDate"), 10, err.field));
        line(textInput("Close date", "closeDate", value(v, "closeDate"), 10, err.field));
        line(textInput("Dept", "dept", value(v, "dept"), width("dept"), err.field));
        line(textInput("Status", "status", value(v, "status"), width("status"), err.field));
        line(textInput("Priority (1-10)", "priority", value(v, "priority"), width("priority"), err.field));
        line(textInput("Assign to", "assignTo", value(v, "assignTo"), width("assignTo"), err.field));
    }
    line(textInput("User reporting", "userReporting", value(v, "userReporting"), width("userReporting"), err.field));
    line(textInput("Description", "description", value(v, "description"), width("description"), err.field));
    line(textInput("Reqd comp date", "reqdCompDate", value(v, "reqdCompDate"), 10, err.field));
    b += "<div><label for=\"f-text\">Description text<br>(16 lines of 76)</label><textarea id=\"f-text\" name=\"text\" "
         "rows=\"16\" cols=\"78\"" +
         std::string(err.field == "text" ? " class=\"bad\"" : "") +
         // A browser drops the first newline after the tag: this one, not the
         // memo's own, so that a memo beginning with blank lines keeps them.
         ">\n" + html(value(v, "text")) + "</textarea></div>";
    b += "<p>Dates as 2026-12-13 or 12/13/26. What you type is stored in upper case, as the terminal stores it.</p>";
    b += "<div><button type=\"submit\" id=\"save\">" + std::string(report ? "Report the problem" : "Save") +
         "</button></div></form>";
    return b;
}

namespace {

void reportForm(Call& c) {
    // No number is proposed here: it is given when the problem is saved, so
    // that two people reporting at once never both hold the same one.
    sendPage(c, 200, "Report a problem", problemForm(c, Purpose::Report, {}, "", {}, "/report"));
}

void editForm(Call& c) {
    std::int64_t n = 0;
    readInt(c.req.group(1), n);
    if (!findProblem(c.st, n)) {
        if (c.st.fault) return;
        return sendPage(c, 404, "No such problem", message("error", "There is no problem " + std::to_string(n) + "."));
    }
    std::string version = versionOf(c.st.log.image());
    sendPage(c, 200, "Change problem " + std::to_string(n),
             problemForm(c, Purpose::Change, entriesOf(c.st.log.rec), version, {},
                         "/problems/" + std::to_string(n)));
}

void tablePage(Call& c) {
    const CodeTable* t = findCodeTable(c.req.group(1));
    if (!t) return sendPage(c, 404, "Not found", message("error", "There is no such table."));
    sendCodeTablePage(c, *t, 200, "");
}

}  // namespace

void sendCodeTablePage(Call& c, const CodeTable& t, int status, const std::string& top) {
    std::vector<CodeRow> rows;
    if (!readCodeTable(c.st, t, rows)) return;
    std::string base = "/tables/" + std::string(t.name);
    std::string b = top + "<table class=\"log\"><thead><tr>";
    for (const CodeField& f : t.fields) b += "<th>" + html(f.label) + "</th>";
    b += "<th></th></tr></thead><tbody>";
    for (const CodeRow& r : rows) {
        std::string id = std::to_string(r.id);
        std::string formId = "row-" + id;
        b += "<tr>";
        for (const CodeField& f : t.fields) {
            std::string shown = r.value(f.name);
            if (c.caller.staff())
                b += "<td><input type=\"text\" form=\"" + formId + "\" name=\"" + html(f.name) + "\" value=\"" +
                     html(shown) + "\" size=\"" + std::to_string(f.width + 2) + "\" aria-label=\"" + html(f.label) +
                     "\"></td>";
            else
                b += "<td>" + html(shown) + "</td>";
        }
        b += "<td>";
        if (c.caller.staff()) {
            const std::string& version = r.version;
            b += "<form method=\"post\" id=\"" + formId + "\" action=\"" + base + "/" + id + "\" class=\"inline\">" +
                 csrfField(c) + hiddenField("version", version) + "<button type=\"submit\">Save</button></form> ";
            b += "<form method=\"post\" action=\"" + base + "/" + id + "/delete\" class=\"inline\">" + csrfField(c) +
                 hiddenField("version", version) + "<button type=\"submit\">Delete</button></form>";
        }
        b += "</td></tr>";
    }
    b += "</tbody></table>";
    if (c.caller.staff()) {
        b += "<h2>Add a " + html(t.one) + "</h2><form method=\"post\" action=\"" + base + "\">" + csrfField(c);
        for (const CodeField& f : t.fields) b += "<div>" + textInput(f.label, f.name, "", f.width) + "</div>";
        b += "<button type=\"submit\" id=\"add\">Add</button></form>";
    }
    sendPage(c, status, t.title, b);
}

void addFormPages(std::vector<Route>& routes) {
    routes.insert(routes.end(), {
        {"GET", "/report", Need::Viewer, false, reportForm},
        {"GET", R"(/problems/(\d{1,9})/edit)", Need::Staff, false, editForm},
        {"GET", "/tables/(departments|priorities|assignees)", Need::Viewer, false, tablePage},
    });
}

}  // namespace qv::web
