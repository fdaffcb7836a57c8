// The JSON API under /api/v1: reads. Writes are in api_writes.cpp.

#include <array>

#include "web/code_tables.h"
#include "web/json_parts.h"
#include "web/json_text.h"
#include "web/log_pages.h"
#include "web/problem_store.h"
#include "web/web_server.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

using json = Json;

void listProblems(Call& c) {
    LogQuery q;
    FieldError err;
    Params params = c.req.params;
    if (!parseLogQuery(params, c.server.clock().currentYear(), 50, q, err)) return c.error(400, err.text, err.field);
    LogPage page;
    if (!readLogPage(c.st.log, q, page, err)) return;
    sendJsonText(c, 200, logPageText(page));
}

void getProblem(Call& c) {
    if (!findProblem(c.st, c.pathNumber(1))) return c.error(404, "no problem " + c.req.group(1));
    std::string version = versionOf(c.st.log.image());
    c.res.setHeader("ETag", "\"" + version + "\"");
    sendJsonText(c, 200, problemText(c.st.log.rec, version));
}

const CodeTable* tableOrNotFound(Call& c) {
    const CodeTable* t = findCodeTable(c.req.group(1));
    if (!t) c.error(404, "no table " + c.req.group(1));
    return t;
}

void listTable(Call& c) {
    const CodeTable* t = tableOrNotFound(c);
    if (!t) return;
    std::vector<CodeRow> rows;
    if (!readCodeTable(c.st, *t, rows)) return;
    json all = json::array();
    for (const CodeRow& r : rows) all.push_back(codeRowJson(*t, r));
    sendJson(c, 200, {{std::string(t->name), all}});
}

void getTableRow(Call& c) {
    const CodeTable* t = tableOrNotFound(c);
    if (!t) return;
    if (!findCodeRow(c.st, *t, c.pathNumber(2))) return c.error(404, "no " + std::string(t->one) + " " + c.req.group(2));
    json row = codeRowJson(*t, bufferRow(c.st, *t));
    c.res.setHeader("ETag", "\"" + row["version"].get<std::string>() + "\"");
    sendJson(c, 200, row);
}

void sendPrintout(Call& c, const std::string& report, std::int64_t number, const std::string& kind,
                  const std::string& filename) {
    std::string bytes, why;
    PrintForm form = kind == "pdf" ? PrintForm::Pdf : PrintForm::Printer;
    if (!printout(c.st, report, number, form, bytes, why)) {
        if (c.st.failed()) return;
        return c.error(why.rfind("no ", 0) == 0 ? 404 : 500, why);
    }
    c.bytes(bytes, form == PrintForm::Pdf ? "application/pdf" : "application/octet-stream", filename);
}

// A whole-log listing: long work, its bytes sent as they are printed (the
// PDF's pages as they are drawn), on a long worker's station (this
// request's is given back before the answer is made). A failure part way
// cuts the answer short, and the error output says why.
void getListing(Call& c) {
    std::string name = upperCased(c.req.group(1));
    std::string kind = c.req.group(2);
    PrintForm form = kind == "pdf" ? PrintForm::Pdf : PrintForm::Printer;
    if (!isListing(name) || (form == PrintForm::Pdf && !pdfAvailable()))
        return sendPrintout(c, name, 0, kind, name + "." + kind);
    c.res.setHeader("Content-Disposition", "inline; filename=\"" + name + "." + kind + "\"");
    WebServer& server = c.server;
    c.res.stream(form == PrintForm::Pdf ? "application/pdf" : "application/octet-stream",
                 [&server, name, form](const BodySink& sink) {
                     StationPool::Lease st = server.longStations().lease();
                     std::string why;
                     bool gone = false;
                     auto out = [&](std::string_view bytes) { return (gone = !sink(bytes)) == false; };
                     if (printoutTo(*st, name, 0, form, out, why)) return true;
                     // A reader that has gone is no failure of the server's.
                     if (!gone) server.report("the listing " + name + " was cut short: " + why);
                     return false;
                 });
}

void getMemo(Call& c) {
    std::int64_t n = c.pathNumber(1);
    std::string kind = c.req.group(2);
    sendPrintout(c, "RPT_QVMEMO", n, kind, "memo-" + std::to_string(n) + "." + kind);
}

// What a report saved now would be numbered: another station may take it
// first, and then the report gets the next proposal.
void proposed(Call& c) {
    const std::int64_t n = proposedNumber(c.st);
    if (n < 0) {
        if (c.st.failed()) return;  // answered 503 by the server
        return c.error(503, "the log could not be read: " + c.st.log.error());
    }
    if (n == 0) return c.error(409, "the log has no number left");
    sendJson(c, 200, {{"number", n}});
}

constexpr const char* kTablePattern = "/api/v1/(departments|priorities|assignees)";

const std::array<Route, 8> kReadRoutes{{
    {"GET", "/api/v1/problems", Need::Viewer, true, listProblems},
    {"GET", "/api/v1/problems/proposed-number", Need::Viewer, true, proposed},
    {"GET", R"(/api/v1/problems/(\d{1,9}))", Need::Viewer, true, getProblem},
    {"GET", R"(/api/v1/problems/(\d{1,9})/memo\.(pdf|prn))", Need::Viewer, true, getMemo},
    {"GET", R"(/api/v1/listings/([A-Za-z_]{1,20})\.(pdf|prn))", Need::Viewer, true, getListing, true},
    {"GET", "/api/v1/(departments|priorities|assignees)", Need::Viewer, true, listTable},
    {"GET", R"(/api/v1/(departments|priorities|assignees)/(\d{1,10}))", Need::Viewer, true, getTableRow},
    {"GET", R"(/api/v1/(\w+))", Need::Viewer, true, [](Call& c) { c.error(404, "no such resource"); }},
}};

}  // namespace

std::span<const Route> apiRoutes() {
    (void)kTablePattern;
    return kReadRoutes;
}

}  // namespace qv::web
