#include "web/page_parts.h"


#include "web/web_text.h"

namespace qv::web {

std::string csrfField(const Call& c) { return hiddenField("csrf", c.caller.csrf); }

std::string hiddenField(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + html(name) + "\" value=\"" + html(value) + "\">";
}

std::string textInput(std::string_view label, std::string_view name, std::string_view value, int width,
                      const std::string& fault) {
    std::string id = "f-" + std::string(name);
    bool bad = fault == name;
    return "<label for=\"" + html(id) + "\">" + html(label) + "</label><input type=\"text\" id=\"" + html(id) +
           "\" name=\"" + html(name) + "\" value=\"" + html(value) + "\" size=\"" + std::to_string(width + 2) +
           "\" maxlength=\"" + std::to_string(width + 20) + "\"" + (bad ? " class=\"bad\" autofocus" : "") + ">";
}

std::string selectInput(std::string_view label, std::string_view name, const std::vector<Option>& options,
                        std::string_view chosen, std::string_view blank) {
    std::string id = "f-" + std::string(name);
    std::string s = "<label for=\"" + html(id) + "\">" + html(label) + "</label><select id=\"" + html(id) +
                    "\" name=\"" + html(name) + "\">";
    if (!blank.empty()) s += "<option value=\"\">" + html(blank) + "</option>";
    bool found = false;
    for (const Option& o : options) {
        bool sel = !found && o.value == chosen;
        found = found || sel;
        s += "<option value=\"" + html(o.value) + "\"" + (sel ? " selected" : "") + ">" + html(o.text) + "</option>";
    }
    if (!found && !chosen.empty())
        s += "<option value=\"" + html(chosen) + "\" selected>" + html(chosen) + "</option>";
    return s + "</select>";
}

std::string message(std::string_view kind, std::string_view text) {
    return "<p class=\"" + html(kind) + "\" role=\"" + (kind == "error" ? "alert" : "status") + "\">" + html(text) +
           "</p>";
}

std::string framedPage(const Call& c, std::string_view title, std::string_view body) {
    std::string menu =
        "<nav><a href=\"/\">Log</a> <a href=\"/log/status\">By status</a> <a href=\"/log/priority\">By priority</a> "
        "<a href=\"/log/dept\">By dept</a> <a href=\"/log/opendate\">By open date</a> "
        "<a href=\"/log/assignto\">By assignee</a> <a href=\"/log/reqdcomp\">By reqd date</a> | "
        "<a href=\"/report\">Report a problem</a> | <a href=\"/tables\">Code tables</a> "
        "<a href=\"/listings\">Listings</a> <a href=\"/dashboard\">Dashboard</a>";
    if (c.caller.known()) {
        menu += "<span class=\"who\">" + html(c.caller.user) + " (" + html(roleName(c.caller.role)) + ")";
        if (c.caller.session)
            menu += " <form method=\"post\" action=\"/logout\" class=\"inline\">" + csrfField(c) +
                    "<button type=\"submit\">Log out</button></form>";
        menu += "</span>";
    }
    menu += "</nav>";
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           html(title) +
           " - Ostrane System</title><link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"/assets/style.css\">"
           "<script src=\"/assets/keys.js\" defer></script></head><body>" +
           menu + "<main><h1>" + html(title) + "</h1>" + std::string(body) + "</main></body></html>\n";
}

void sendPage(Call& c, int status, std::string_view title, std::string_view body) {
    c.page(status, framedPage(c, title, body));
}

const std::string_view kStyleSheet = R"CSS(
body { font-family: system-ui, sans-serif; margin: 0; color: #111; background: #f6f6f2; }
nav { background: #1d3a6e; color: #fff; padding: .5em 1em; display: flow-root; }
nav a { color: #fff; margin-right: .6em; }
nav .who { float: right; }
main { padding: 1em; }
h1 { font-size: 1.3em; }
table { border-collapse: collapse; background: #fff; }
th, td { border: 1px solid #ccc; padding: .2em .5em; text-align: left; vertical-align: top; }
th { background: #e3e3dc; }
tr.bar td { background: #1d3a6e; color: #fff; }
tr.bar td a { color: #fff; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
.memo { font-family: "DejaVu Sans Mono", monospace; white-space: pre; background: #fff; border: 1px solid #ccc;
        padding: .4em; display: inline-block; min-width: 76ch; }
textarea { font-family: "DejaVu Sans Mono", monospace; }
label { display: inline-block; min-width: 10em; margin: .15em 0; }
form.inline { display: inline; }
.error { color: #a00; font-weight: bold; }
.note { color: #064; font-weight: bold; }
.conflict { color: #a00; font-weight: bold; font-size: 1.2em; }
input.bad { border: 2px solid #a00; }
.filters { margin-bottom: .8em; }
.filters label { min-width: 0; margin-left: .6em; }
.pager a { margin-right: 1em; }
.side { display: flex; gap: 2em; flex-wrap: wrap; align-items: flex-start; }
.chart { margin: 1em 2em 1em 0; }
)CSS";

// Keyboard use of the lists; every page works without it.
const std::string_view kKeyScript = R"JS("use strict";
document.addEventListener("DOMContentLoaded", function () {
  var rows = Array.prototype.slice.call(document.querySelectorAll("table.log tbody tr"));
  var bar = 0;
  function show(i) {
    if (!rows.length) return;
    bar = Math.max(0, Math.min(rows.length - 1, i));
    rows.forEach(function (r, j) { r.classList.toggle("bar", j === bar); });
  }
  function follow(sel) { var a = document.querySelector(sel); if (a) window.location = a.href; }
  show(0);
  var locator = document.getElementById("f-from");
  document.addEventListener("keydown", function (e) {
    var t = e.target.tagName;
    if (t === "INPUT" || t === "SELECT" || t === "TEXTAREA" || e.ctrlKey || e.altKey || e.metaKey) return;
    if (!rows.length) return;
    if (e.key === "ArrowDown") { show(bar + 1); e.preventDefault(); }
    else if (e.key === "ArrowUp") { show(bar - 1); e.preventDefault(); }
    else if (e.key === "PageDown") { follow("a.next"); e.preventDefault(); }
    else if (e.key === "PageUp") { follow("a.prev"); e.preventDefault(); }
    else if (e.key === "Enter") { var a = rows[bar].querySelector("a"); if (a) window.location = a.href; }
    else if (locator && e.key.length === 1 && e.key !== " ") {
      locator.value = ""; locator.focus();
    }
  });
});
)JS";

}  // namespace qv::web
