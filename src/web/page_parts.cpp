/*
 * Builds the HTML of every page from small string pieces: hidden fields, one-button post forms,
 * labelled text, date and select inputs, status messages, and the frame with its menu that
 * sendPage hands to Call::page. Values from the caller pass through html() before they are joined
 * into markup. The body given to the frame goes in as it is, so it must already be markup built
 * this way. Each field's id is "f-" plus its name; the label, the hint, the style sheet's
 * selectors and the keyboard script (f-from) all find fields by that id. A field whose name equals
 * the fault name is marked invalid and takes the focus. The style sheet and keyboard script are
 * kept here as string constants.
 */
#include "web/page_parts.h"


#include "web/web_text.h"

namespace qv::web {

// The token comes from the caller's session data, so a form built for one caller carries that
// caller's token only.
std::string csrfField(const Call& c) { return hiddenField("csrf", c.caller.csrf); }

std::string hiddenField(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + html(name) + "\" value=\"" + html(value) + "\">";
}

// With an empty version no version field is written; the button's id lets the style sheet single
// out buttons such as confirm-delete.
std::string buttonForm(const Call& c, const std::string& action, const std::string& version, const std::string& id,
                       const std::string& label) {
    return "<form method=\"post\" action=\"" + html(action) + "\" class=\"inline\">" + csrfField(c) +
           (version.empty() ? "" : hiddenField("version", version)) + "<button type=\"submit\" id=\"" + html(id) +
           "\">" + html(label) + "</button></form>";
}

namespace {

// The star is hidden from screen readers, because the input's own required attribute already tells
// them the field is required.
std::string labelFor(std::string_view id, std::string_view label, bool required) {
    return "<label for=\"" + html(id) + "\">" + html(label) +
           (required ? " <span class=\"req\" aria-hidden=\"true\">*</span>" : "") + "</label>";
}

// autofocus puts the cursor in the faulty field; with several marked fields on one page the
// browser focuses only one of them.
std::string faultMarks(bool bad) { return bad ? " aria-invalid=\"true\" class=\"bad\" autofocus" : ""; }

}  // namespace

// The match with the fault is exact: fault "number" marks only the field named "number".
std::string textInput(std::string_view label, std::string_view name, std::string_view value, int width,
                      const std::string& fault, bool required, std::string_view hint) {
    std::string id = "f-" + std::string(name);
    bool bad = fault == name;
    // The visible size is capped while maxlength is not: width 60 gives size 42 and maxlength 60;
    // width 10 gives size 12 and maxlength 10.
    std::string s = labelFor(id, label, required) + "<input type=\"text\" id=\"" + html(id) + "\" name=\"" +
                    html(name) + "\" value=\"" + html(value) + "\" size=\"" + std::to_string(std::min(width, 40) + 2) +
                    "\" maxlength=\"" + std::to_string(width) + "\"" + (required ? " required" : "") + faultMarks(bad);
    // The hint's id is the field's id plus "-hint", so name "text" gives "f-text-hint", which the
    // style sheet shows as a block.
    if (!hint.empty()) s += " aria-describedby=\"" + html(id) + "-hint\"";
    s += ">";
    if (!hint.empty()) s += " <small class=\"hint\" id=\"" + html(id) + "-hint\">" + html(hint) + "</small>";
    return s;
}

std::string dateInput(std::string_view label, std::string_view name, std::string_view value, const std::string& fault,
                      int currentYear) {
    std::string id = "f-" + std::string(name);
    bool bad = fault == name;
    DayNumber d = 0;
    std::string shown(value);
    // A currentYear of 0 makes readDate work against 2000 instead.
    bool isDate = readDate(value, currentYear ? currentYear : 2000, d);
    // A readable date is rewritten as ISO, the only form a date input takes. A value read as day 0
    // keeps its text as given.
    if (isDate && d != 0) shown = isoDate(d);
    // A browser shows nothing of a value its date input cannot read.
    const char* type = isDate ? "date" : "text";
    return labelFor(id, label, false) + "<input type=\"" + type + "\" id=\"" + html(id) + "\" name=\"" + html(name) +
           "\" value=\"" + html(shown) + "\" placeholder=\"YYYY-MM-DD\" maxlength=\"10\"" + faultMarks(bad) + ">";
}

// The id, label and fault marking follow the same rule as textInput.
std::string selectInput(std::string_view label, std::string_view name, const std::vector<Option>& options,
                        std::string_view chosen, std::string_view blank, const std::string& fault) {
    std::string id = "f-" + std::string(name);
    std::string s = labelFor(id, label, false) + "<select id=\"" + html(id) + "\" name=\"" + html(name) + "\"" +
                    faultMarks(fault == name) + ">";
    if (!blank.empty()) s += "<option value=\"\">" + html(blank) + "</option>";
    bool found = false;
    for (const Option& o : options) {
        // Only the first option equal to chosen is selected, so duplicate values in the list still
        // give one selection.
        bool sel = !found && o.value == chosen;
        found = found || sel;
        s += "<option value=\"" + html(o.value) + "\"" + (sel ? " selected" : "") + ">" + html(o.text) + "</option>";
    }
    // A value no longer in the list stays as it is.
    if (!found && !chosen.empty())
        s += "<option value=\"" + html(chosen) + "\" selected>" + html(chosen) + "</option>";
    return s + "</select>";
}

std::string message(std::string_view kind, std::string_view text) {
    // Only kind "error" gets role alert, which screen readers announce at once; every other kind,
    // such as note, is a polite status.
    return "<p class=\"" + html(kind) + "\" role=\"" + (kind == "error" ? "alert" : "status") + "\">" + html(text) +
           "</p>";
}

std::string framedPage(const Call& c, std::string_view title, std::string_view body) {
    // The menu's links are fixed; only the caller part below depends on the call.
    std::string menu =
        "<nav aria-label=\"Menu\"><span class=\"orders\">Log by <a href=\"/\">number</a> <a href=\"/log/status\">status</a> "
        "<a href=\"/log/priority\">priority</a> <a href=\"/log/dept\">dept</a> <a href=\"/log/opendate\">open date</a> "
        "<a href=\"/log/assignto\">assignee</a> <a href=\"/log/reqdcomp\">reqd date</a></span>"
        "<a href=\"/mine\">My problems</a><a href=\"/report\">Report a problem</a><a href=\"/dashboard\">Dashboard</a>"
        "<a href=\"/tables\">Code tables</a><a href=\"/listings\">Listings</a>";
    // The name and role show only for a known caller. The logout form needs a session as well,
    // because logging out is a POST that carries the CSRF token.
    if (c.caller.known()) {
        menu += "<span class=\"who\">" + html(c.caller.user) + " (" + html(roleName(c.caller.role)) + ")";
        if (c.caller.session)
            menu += " <form method=\"post\" action=\"/logout\" class=\"inline\">" + csrfField(c) +
                    "<button type=\"submit\">Log out</button></form>";
        menu += "</span>";
    }
    menu += "</nav>";
    // The title is escaped and used twice, in the head and as the page's h1. The main element can
    // take focus, so the skip link moves keyboard users past the menu.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           html(title) +
           " - Ostrane System</title><link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"/assets/style.css\">"
           "<script src=\"/assets/keys.js\" defer></script></head><body>"
           "<a class=\"skip\" href=\"#main\">Skip to the content</a>" +
           menu + "<main id=\"main\" tabindex=\"-1\"><h1>" + html(title) + "</h1>" + std::string(body) +
           "</main></body></html>\n";
}

// status becomes the HTTP status, so an error page still gets the whole frame and menu.
void sendPage(Call& c, int status, std::string_view title, std::string_view body) {
    c.page(status, framedPage(c, title, body));
}

// The style sheet covers the classes and ids the helpers above write: f-* ids, bad, req, hint,
// note, error, conflict, differs. Below 601px wide, each row of the log table becomes a grid card
// with its cells labelled from data-label, and the c-* classes place the cells. For print, the
// menu, forms and filters are hidden.
const std::string_view kStyleSheet = R"CSS(
*, *::before, *::after { box-sizing: border-box; }
body { font-family: system-ui, sans-serif; margin: 0; color: #111; background: #f6f6f2; line-height: 1.35; }
a { color: #1d4f9e; }
:focus-visible { outline: 3px solid #e8a200; outline-offset: 2px; }
main:focus { outline: none; }
.skip { position: absolute; left: -999em; top: .4em; background: #fff; color: #1d3a6e; padding: .4em .8em; z-index: 10; }
.skip:focus { left: .4em; }
nav { background: #1d3a6e; color: #fff; padding: .45em 1em; display: flex; flex-wrap: wrap; gap: .25em 1em;
      align-items: center; }
nav a { color: #fff; white-space: nowrap; }
nav .orders a { margin-left: .25em; }
nav .who { margin-left: auto; }
nav button { padding: .1em .6em; }
main { padding: 1em; }
h1 { font-size: 1.3em; margin: .2em 0 .6em; }
h2 { font-size: 1.1em; margin: 1em 0 .4em; }
table { border-collapse: collapse; background: #fff; }
th, td { border: 1px solid #ccc; padding: .25em .5em; text-align: left; vertical-align: top; }
th { background: #e3e3dc; }
th a { color: inherit; }
tr.bar td { background: #1d3a6e; color: #fff; }
tr.bar td a { color: #fff; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
.memo { font-family: "DejaVu Sans Mono", monospace; white-space: pre; background: #fff; border: 1px solid #ccc;
        padding: .4em; width: 80ch; max-width: 100%; overflow-x: auto; }
pre.history { max-width: 100%; overflow-x: auto; }
form div { margin: .3em 0; }
label { display: inline-block; min-width: 10em; margin: .15em 0; }
input[type=text], input[type=date], input[type=password], select, textarea {
    font: inherit; padding: .2em .35em; border: 1px solid #888; border-radius: 3px; max-width: 100%; background: #fff; }
textarea { font-family: "DejaVu Sans Mono", monospace; width: 80ch; vertical-align: top; }
label[for=f-text] { display: block; }
#f-text-hint { display: block; }
button, a.button { font: inherit; padding: .3em .9em; border: 1px solid #1d3a6e; border-radius: 4px; background: #fff;
                   color: #1d3a6e; cursor: pointer; text-decoration: none; display: inline-block; }
button[type=submit]#save, button#login, button#confirm-delete { background: #1d3a6e; color: #fff; }
button#confirm-delete, .danger button { border-color: #a00; color: #a00; }
button#confirm-delete { background: #a00; color: #fff; }
.actions { display: flex; flex-wrap: wrap; gap: .6em; align-items: center; margin: .8em 0; }
form.inline { display: inline; }
.req { color: #a00; }
.hint { color: #555; font-size: .9em; }
.error { color: #a00; font-weight: bold; }
.note { color: #064; font-weight: bold; }
div.note { margin: .6em 0; }
.ask { font-size: 1.15em; font-weight: bold; }
.conflict { color: #a00; font-weight: bold; font-size: 1.2em; }
.bad, [aria-invalid=true] { border: 2px solid #a00; }
td.differs, .differs { background: #fff2c6; }
.filters { margin-bottom: .8em; display: flex; flex-wrap: wrap; gap: .3em 1em; align-items: flex-end; }
.filters label { min-width: 0; display: block; font-size: .9em; margin: 0; }
.more-filters { display: flex; flex-wrap: wrap; gap: .3em 1em; align-items: flex-end; }
details.more > summary { cursor: pointer; }
@media (min-width: 601px) { details.more > summary { display: none; } }
.pager a { margin-right: 1em; }
.side { display: flex; gap: 2em; flex-wrap: wrap; align-items: flex-start; }
.side > * { min-width: 0; max-width: 100%; }
.chart { margin: 1em 2em 1em 0; width: 100%; max-width: 32em; height: auto; }
.chart a:hover rect, .chart a:focus rect { fill: #e8a200; }
@media (max-width: 600px) {
    main { padding: .6em; }
    .keys { display: none; }
    nav { padding: .4em .6em; gap: .2em .8em; }
    label { display: block; min-width: 0; }
    input[type=text], input[type=date], input[type=password], select, textarea { width: 100%; }
    .filters > span, .more-filters > span { flex: 1 1 40%; }
    details.more { flex: 1 1 100%; }
    table { display: block; max-width: 100%; overflow-x: auto; }
    table.log { background: none; overflow: visible; }
    table.log thead { position: absolute; left: -999em; }
    table.log tbody { display: block; }
    table.log tr { display: grid; grid-template-columns: 5em 5.5em 1fr;
                   grid-template-areas: "num status pri" "desc desc desc" "dept dept assign" "open open reqd";
                   gap: 0 1em; background: #fff; border: 1px solid #ccc; border-radius: 6px; margin: 0 0 .5em;
                   padding: .4em .6em; }
    table.log td { border: none; padding: .05em 0; text-align: left; background: none; }
    table.log td::before { content: attr(data-label) ": "; color: #555; font-size: .85em; }
    table.log tr.bar { background: #1d3a6e; color: #fff; }
    table.log tr.bar td::before { color: #dde; }
    table.log td.c-num::before, table.log td.c-desc::before, table.log td.c-status::before { content: none; }
    td.c-num { grid-area: num; font-weight: bold; }
    td.c-status { grid-area: status; }
    td.c-pri { grid-area: pri; }
    td.c-desc { grid-area: desc; font-weight: 600; }
    td.c-dept { grid-area: dept; }
    td.c-assign { grid-area: assign; }
    td.c-open { grid-area: open; }
    td.c-reqd { grid-area: reqd; }
    .memo, textarea { width: 100%; }
    .memo { white-space: pre-wrap; }
    table:not(.log) { background: none; }
    table:not(.log) td { background: #fff; }
    td.c-text { grid-column: 1 / -1; }
    table.log td:empty { display: none; }
    .side { gap: 1em; }
}
@media print {
    nav, .skip, .filters, .search, .pager, .actions, .noprint, .keys, main form { display: none !important; }
    body { background: #fff; }
    main { padding: 0; }
    tr.bar td { background: none; color: inherit; }
    tr.bar td a { color: inherit; }
    a { color: inherit; text-decoration: none; }
    table.log { width: 100%; font-size: 10pt; }
    thead { display: table-header-group; }
    tr { break-inside: avoid; }
    .memo { border: none; width: auto; overflow: visible; }
    pre.history { white-space: pre-wrap; break-inside: avoid; }
}
)CSS";

// Keyboard use of the lists; every page works without it.
const std::string_view kKeyScript = R"JS("use strict";
// On a narrow screen the rarer filters fold away unless one of them is set.
document.addEventListener("DOMContentLoaded", function () {
  var more = document.querySelector("details.more");
  if (more && !more.hasAttribute("data-set") && window.matchMedia("(max-width: 600px)").matches) more.open = false;
});
document.addEventListener("DOMContentLoaded", function () {
  var rows = Array.prototype.slice.call(document.querySelectorAll("table.log tbody tr"));
  rows = rows.filter(function (r) { return r.querySelector("a"); });
  var bar = 0;
  function show(i) {
    if (!rows.length) return;
    bar = Math.max(0, Math.min(rows.length - 1, i));
    rows.forEach(function (r, j) { r.classList.toggle("bar", j === bar); });
  }
  function follow(sel, hash) {
    var a = document.querySelector(sel);
    if (!a) return false;
    window.location = a.href + (hash || "");
    return true;
  }
  // A page turned back by the arrow keys starts with the bar on its last row.
  if (window.location.hash === "#last" && rows.length) {
    show(rows.length - 1);
    rows[bar].scrollIntoView({block: "nearest"});
  } else {
    show(0);
  }
  var locator = document.getElementById("f-from");
  document.addEventListener("keydown", function (e) {
    var t = e.target.tagName;
    if (t === "INPUT" || t === "SELECT" || t === "TEXTAREA" || t === "BUTTON" || e.ctrlKey || e.altKey || e.metaKey) return;
    if (!rows.length) return;
    // Enter on a link the keyboard has reached goes to that link.
    if (e.key === "Enter" && t === "A") return;
    var moved = false;
    if (e.key === "ArrowDown") {
      if (bar === rows.length - 1) follow("a.next"); else { show(bar + 1); moved = true; }
      e.preventDefault();
    } else if (e.key === "ArrowUp") {
      if (bar === 0) follow("a.prev", "#last"); else { show(bar - 1); moved = true; }
      e.preventDefault();
    }
    else if (e.key === "PageDown") { follow("a.next"); e.preventDefault(); }
    else if (e.key === "PageUp") { follow("a.prev"); e.preventDefault(); }
    else if (e.key === "Enter") { var a = rows[bar].querySelector("a"); if (a) window.location = a.href; }
    else if (locator && e.key.length === 1 && e.key !== " ") {
      locator.value = ""; locator.focus();
    }
    if (moved) rows[bar].scrollIntoView({block: "nearest"});
  });
});
)JS";

}  // namespace qv::web
