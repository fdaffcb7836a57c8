// The forms: Report a Problem, the change of a problem and the code tables'
// pages. What they send is handled in page_writes.cpp.

#include "base/picture.h"
#include "web/code_tables.h"
#include "web/page_parts.h"
#include "web/pages.h"
#include "web/problem_store.h"
#include "web/web_text.h"

namespace qv::web {

// Turns a record into the text each form field shows, keyed by the same names as the form's inputs
// and kLabels, so that value() finds each one; dates go through isoDate, numbers through to_string
// (Number 42 gives "42"), and the memo through memoText.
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

// Makes one choice per row of the code table: the row's value in field, shown with the row's
// description when it has one. A row ACCT with description Accounting gives value "ACCT" and text
// "ACCT - Accounting". Rows whose field is empty are left out.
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

// A name missing from the entries gives empty text, so the report form, built from no entries,
// shows every field blank.
std::string value(const Entries& e, const char* name) {
    auto it = e.find(name);
    return it == e.end() ? "" : it->second;
}

}  // namespace

namespace {

struct FieldLabel {
    std::string_view name, label;
};
// Field names as the form and entriesOf use them, each with the wording that plainError puts in
// its messages; labelOf searches this list in order.
constexpr FieldLabel kLabels[] = {
    {"number", "Problem number"},   {"openDate", "Open date"},     {"closeDate", "Close date"},
    {"dept", "Department"},         {"status", "Status"},          {"priority", "Priority"},
    {"assignTo", "Assigned to"},    {"userReporting", "User reporting"}, {"description", "Description"},
    {"reqdCompDate", "Required by"}, {"text", "Description text"}, {"timeOpened", "Time opened"},
};


// The priority levels a change may give (1 to 10), each with its wording
// from the table where it has one.
std::vector<Option> priorityLevels(WebStation& st) {
    std::vector<Option> table = tableOptions(st, codeTables()[1], "priority");
    std::vector<Option> out;
    // Levels 1 to 10 are always offered, each at first shown as its bare number. A table row with
    // the same value replaces that text with its own, so a row 3 described Urgent makes the choice
    // read "3 - Urgent". Table values outside 1 to 10 are not offered.
    for (int i = 1; i <= 10; ++i) {
        Option o{std::to_string(i), std::to_string(i)};
        for (const Option& t : table)
            if (t.value == o.value) o.text = t.text;
        out.push_back(o);
    }
    return out;
}

// A text input offering a table's values, where any other may be typed.
std::string listInput(std::string_view label, std::string_view name, std::string_view value, int width,
                      const std::vector<Option>& options, const std::string& fault) {
    std::string id = "l-" + std::string(name);
    std::string s = textInput(label, name, value, width, fault);
    // The attribute goes before the last '>' of textInput's markup, which relies on that markup
    // ending with its input tag.
    s.insert(s.rfind('>'), " list=\"" + html(id) + "\" autocomplete=\"off\"");
    s += "<datalist id=\"" + html(id) + "\">";
    for (const Option& o : options) s += "<option value=\"" + html(o.value) + "\">" + html(o.text) + "</option>";
    return s + "</datalist>";
}

}  // namespace

// An unknown field name gives an empty label, which plainError takes as the sign to leave the
// message as it came.
std::string_view labelOf(std::string_view field) {
    for (const FieldLabel& l : kLabels)
        if (l.name == field) return l.label;
    return {};
}

// Rewrites a "field: text" fault as a sentence under the field's label. "dept: required" becomes
// "Department is required.", "description: at most 40 characters" becomes "Description takes at
// most 40 characters.", and "closeDate: not a date" becomes "Close date is not a date.". Any other
// wording ends as "Label: text.".
std::string plainError(const FieldError& err) {
    const std::string_view label = labelOf(err.field);
    std::string text = err.text;
    // Text that does not begin with the field's own name and ": ", or a field with no label, is
    // shown unchanged.
    if (label.empty() || text.rfind(err.field + ": ", 0) != 0) return text;
    text.erase(0, err.field.size() + 2);
    const std::string l(label);
    if (text == "required") return l + " is required.";
    if (text.rfind("at most ", 0) == 0) return l + " takes " + text + ".";
    if (text.rfind("must ", 0) == 0 || text.rfind("is ", 0) == 0) return l + " " + text + ".";
    if (text.rfind("not ", 0) == 0) return l + " is " + text + ".";
    return l + ": " + text + ".";
}

// Builds the problem form for both purposes. A report starts empty. A change is filled from v and
// also carries the version it was read at. The field that err names is passed to each input to be
// marked. The clashes entries map field names to what another station saved meanwhile.
std::string problemForm(Call& c, Purpose purpose, const Entries& v, const std::string& version,
                        const FieldError& err, const std::string& action, const Entries& clashes) {
    const bool report = purpose == Purpose::Report;
    const int year = c.server.clock().currentYear();
    std::string b;
    if (!err.text.empty()) b += message("error", plainError(err));
    b += "<form method=\"post\" action=\"" + html(action) + "\" class=\"problem-form\">" + csrfField(c);
    if (!report) {
        b += hiddenField("version", version);
        // Shown on the problem's page, never changed: carried so that a
        // problem another station deleted meanwhile is added anew with it.
        b += hiddenField("timeOpened", value(v, "timeOpened"));
    }
    // A field both changed: marked, with the other station's value said.
    auto line = [&](std::string s) {
        // Takes the first clash whose field this markup's input is named for. The describedby
        // attribute goes into that input's tag, before the '>' that follows its name, so the hint
        // with the other station's value is tied to the input.
        for (const auto& [name, theirs] : clashes) {
            if (s.find("name=\"" + name + "\"") == std::string::npos) continue;
            const std::string id = "c-" + name;
            s.insert(s.find('>', s.find("name=\"" + name + "\"")), " aria-describedby=\"" + id + "\"");
            b += "<div class=\"differs\">" + s + " <small class=\"hint\" id=\"" + id +
                 "\">changed meanwhile by another station to: <strong>" + html(theirs.empty() ? "(blank)" : theirs) +
                 "</strong></small></div>";
            return;
        }
        b += "<div>" + s + "</div>";
    };
    const std::string& f = err.field;
    if (!report) {
        line(textInput("Problem number", "number", value(v, "number"), 7, f, true));
    } else if (c.caller.staff()) {
        // Staff may choose a number (refused when it exists); left blank,
        // the problem is numbered as it is saved.
        line(textInput("Problem number", "number", value(v, "number"), 7, f, false, "blank: the next number when saved"));
    } else {
        // A requester gets no number field at all, only the note that saving gives one.
        line("<span class=\"label\">Problem number</span> <small class=\"hint\">given when the problem is saved</small>");
    }
    if (report) {
        // Chosen from their tables, as Report a Problem at the terminal
        // opens each list: a new problem has all three.
        line(selectInput("Department", "dept", tableOptions(c.st, codeTables()[0], "dept"), value(v, "dept"), "(choose)",
                         f));
        line(selectInput("Priority", "priority", tableOptions(c.st, codeTables()[1], "priority"), value(v, "priority"),
                         "(choose)", f));
        line(selectInput("Assigned to", "assignTo", tableOptions(c.st, codeTables()[2], "assignTo"),
                         value(v, "assignTo"), "(choose)", f));
    } else {
        // A change edits more than a report does: both dates, the status, and department and
        // assignee as typed text offered the table's values. A value no longer in its table can
        // therefore still be kept. Widths come from the problem rules.
        line(dateInput("Open date", "openDate", value(v, "openDate"), f, year));
        line(dateInput("Close date", "closeDate", value(v, "closeDate"), f, year));
        line(listInput("Department", "dept", value(v, "dept"), width("dept"), tableOptions(c.st, codeTables()[0], "dept"), f));
        line(selectInput("Status", "status", {{"O", "Open"}, {"C", "Closed"}}, value(v, "status"), "", f));
        line(selectInput("Priority", "priority", priorityLevels(c.st), value(v, "priority"), "", f));
        line(listInput("Assigned to", "assignTo", value(v, "assignTo"), width("assignTo"), tableOptions(c.st, codeTables()[2], "assignTo"),
                       f));
    }
    // The login name is used only when the entries hold no userReporting at all, so a form sent
    // back with the name cleared stays cleared. It is upper-cased and cut to the field's width:
    // with a width of 4, the login jsmith gives JSMI.
    std::string user = value(v, "userReporting");
    // A requester reports for themself: the name they logged in with.
    if (report && !v.count("userReporting") && !c.caller.staff()) user = upperCased(c.caller.user).substr(0, std::size_t(width("userReporting")));
    line(textInput("User reporting", "userReporting", user, width("userReporting"), f));
    line(textInput("Description", "description", value(v, "description"), width("description"), f, true));
    line(dateInput("Required by", "reqdCompDate", value(v, "reqdCompDate"), f, year));
    // The memo does not go through line(), so its clash is shown as a block of its own above the
    // text area.
    if (clashes.count("text"))
        b += "<div class=\"differs\"><p class=\"hint\">The description text was changed meanwhile by another station "
             "to:</p><div class=\"memo\">" + html(clashes.at("text")) + "</div></div>";
    // A fault in the memo marks the text area invalid and focuses it, as the other inputs are
    // marked through the f they are given.
    b += "<div><label for=\"f-text\">Description text</label><textarea id=\"f-text\" name=\"text\" rows=\"16\" "
         "cols=\"78\" maxlength=\"1231\" aria-describedby=\"f-text-hint\"" +
         std::string(f == "text" ? " aria-invalid=\"true\" class=\"bad\" autofocus" : "") +
         // A browser drops the first newline after the tag: this one, not the
         // memo's own, so that a memo beginning with blank lines keeps them.
         ">\n" + html(value(v, "text")) + "</textarea> <small class=\"hint\" id=\"f-text-hint\">up to 16 lines of 76 "
         "characters; longer lines are wrapped at word ends</small></div>";
    b += "<p class=\"hint\"><span class=\"req\" aria-hidden=\"true\">*</span> required. Dates may be typed as 2026-12-13 "
         "or 12/13/26. Text is stored in upper case, as the terminal stores it.</p>";
    // A change adds a Cancel link back to the problem's page; a report has none.
    b += "<div class=\"actions\"><button type=\"submit\" id=\"save\">" +
         std::string(report ? "Report the problem" : "Save") + "</button>" +
         (report ? std::string() : " <a href=\"/problems/" + html(value(v, "number")) + "\">Cancel</a>") + "</div></form>";
    return b;
}

namespace {

void reportForm(Call& c) {
    // No number is proposed here: it is given when the problem is saved, so
    // that two people reporting at once never both hold the same one.
    sendPage(c, 200, "Report a problem", problemForm(c, Purpose::Report, {}, "", {}, "/report"));
}

// group(1) is the 1 to 9 digits the route's pattern took, so the number fits. findProblem loads
// the problem into the station's log record. When the lookup fails because the station failed, no
// page is sent here and the failure stays on the station.
void editForm(Call& c) {
    std::int64_t n = 0;
    readInt(c.req.group(1), n);
    if (!findProblem(c.st, n)) {
        if (c.st.failed()) return;
        return sendPage(c, 404, "No such problem", message("error", "There is no problem " + std::to_string(n) + "."));
    }
    // The version of the image just read goes into the form, so that the save can tell whether
    // another station changed the problem since.
    std::string version = versionOf(c.st.log.image());
    sendPage(c, 200, "Change problem " + std::to_string(n),
             problemForm(c, Purpose::Change, entriesOf(c.st.log.rec), version, {},
                         "/problems/" + std::to_string(n)));
}

// The route lets only departments, priorities or assignees through; a name that findCodeTable does
// not know still gets a 404.
void tablePage(Call& c) {
    const CodeTable* t = findCodeTable(c.req.group(1));
    if (!t) return sendPage(c, 404, "Not found", message("error", "There is no such table."));
    sendCodeTablePage(c, *t, 200, "");
}

}  // namespace

// Lists a code table's rows, with the status and the markup put above the table (top) chosen by
// the caller; nothing is sent here when the table cannot be read. Staff get each row as inputs
// with Save and Delete, plus an Add form below; others get plain text.
void sendCodeTablePage(Call& c, const CodeTable& t, int status, const std::string& top) {
    std::vector<CodeRow> rows;
    if (!readCodeTable(c.st, t, rows)) return;
    std::string base = "/tables/" + std::string(t.name);
    std::string b = top + "<table class=\"codes\"><thead><tr>";
    for (const CodeField& f : t.fields) b += "<th>" + html(f.label) + "</th>";
    b += "<th></th></tr></thead><tbody>";
    for (const CodeRow& r : rows) {
        std::string id = std::to_string(r.id);
        std::string formId = "row-" + id;
        b += "<tr>";
        for (const CodeField& f : t.fields) {
            std::string shown = r.value(f.name);
            // A row's inputs sit in separate cells, so they join that row's Save form through the
            // form attribute and its id rather than by being inside it.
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
            // Save and Delete both carry the row's version, so the write can tell whether the row
            // changed meanwhile.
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

// The edit form needs staff; the report form and the code tables need only a viewer.
void addFormPages(std::vector<Route>& routes) {
    routes.insert(routes.end(), {
        {"GET", "/report", Need::Viewer, false, reportForm},
        {"GET", R"(/problems/(\d{1,9})/edit)", Need::Staff, false, editForm},
        {"GET", "/tables/(departments|priorities|assignees)", Need::Viewer, false, tablePage},
    });
}

}  // namespace qv::web
