// The JSON API's writes: every one through the record-update service
// (writes.h). A change or delete names the version it started from in
// If-Match (428 without it); another station's change meanwhile is 409 with
// their version in "current".

#include <array>

#include "data/kept_record.h"
#include "web/code_tables.h"
#include "web/json_parts.h"
#include "web/problem_store.h"
#include "web/web_server.h"
#include "web/web_text.h"
#include "web/writes.h"

namespace qv::web {
namespace {

using json = Json;

// The body's entries; false (answered 400) when the body is not a JSON
// object of fields with values of their types.
bool bodyEntries(Call& c, Entries& e) {
    FieldError err;
    if (!entriesFromBody(c.req.body, e, err)) {
        c.error(400, err.text, err.field);
        return false;
    }
    return true;
}

// The version of If-Match; false (answered 428) without one.
bool ifMatch(Call& c, std::string& version) {
    version = c.req.header("If-Match");
    if (version.size() >= 2 && version.front() == '"' && version.back() == '"') version = version.substr(1, version.size() - 2);
    if (version.rfind("W/", 0) == 0) version.clear();
    if (version.empty()) {
        c.error(428, "If-Match: the version the change starts from is required");
        return false;
    }
    return true;
}

json problemOf(const data::RecordImage& image, WebStation& st) {
    json j;
    data::keepingRecord(st.log, [&] {
        st.log.setImage(image);
        j = problemJson(st.log.rec, versionOf(image));
    });
    return j;
}

// Answers a write's result; `shown` turns an image into its JSON. A change
// whose outcome is unknown names what it changed as `numberName`.
template <class Shown>
void answer(Call& c, const problems::Result& w, int okStatus, Shown shown, const char* numberName = "number") {
    switch (w.done) {
        case Done::Written:
            c.res.setHeader("ETag", "\"" + versionOf(w) + "\"");
            if (okStatus == 204) {
                c.res.status = 204;
                return;
            }
            return sendJson(c, okStatus, shown(w.image));
        case Done::AddedAnew: {
            json j = shown(w.image);
            c.res.setHeader("ETag", "\"" + versionOf(w) + "\"");
            j["note"] = "another station had deleted it meanwhile; it was added anew";
            return sendJson(c, 201, j);
        }
        case Done::AlreadyDeleted: c.res.status = 204; return;
        case Done::Conflict:
            return sendJson(c, 409, {{"error", "CHANGED BY ANOTHER STATION"}, {"current", shown(w.image)}});
        case Done::Duplicate: return sendJson(c, 409, {{"error", "CREATES DUPLICATE ENTRY"}});
        case Done::NotFound: return c.error(404, w.text.empty() ? "not found" : w.text);
        case Done::Refused: return c.error(400, w.refusal.text, w.refusal.field);
        case Done::Failed:
            if (c.st.failed()) return;  // answered 503 by the server
            return c.error(503, w.text.empty() ? "the files failed" : w.text);
        case Done::Unknown:
            c.outcomeUnknown = true;
            c.failed(unknownText(w));
            return sendJson(c, 500, {{"error", unknownText(w)}, {"outcome", "unknown"}, {numberName, w.number}});
    }
}

void postProblem(Call& c) {
    Entries e;
    if (!bodyEntries(c, e)) return;
    reporterOf(c, e);
    problems::Result w = reportProblem(c.st, e, c.caller.staff());
    if (w.done == Done::Written) c.res.setHeader("Location", "/api/v1/problems/" + std::to_string(c.st.log.rec.Number));
    answer(c, w, 201, [&](const data::RecordImage& i) { return problemOf(i, c.st); });
}

void putProblem(Call& c) {
    Entries e;
    std::string version;
    if (!ifMatch(c, version) || !bodyEntries(c, e)) return;
    answer(c, changeProblem(c.st, c.pathNumber(1), version, e), 200,
           [&](const data::RecordImage& i) { return problemOf(i, c.st); });
}

// Writes only the fields sent, merged with another station's change since
// the version in If-Match (see mergeProblem): 409 names the fields both
// changed, with the problem as it is now.
void patchProblem(Call& c) {
    Entries e;
    std::string version;
    if (!ifMatch(c, version) || !bodyEntries(c, e)) return;
    Merge merge;
    problems::Result w = mergeProblem(c.st, c.pathNumber(1), version, e, merge);
    if (w.done == Done::Conflict && !merge.clashes.empty())
        return sendJson(c, 409, {{"error", "CHANGED BY ANOTHER STATION"},
                                 {"fields", merge.clashes},
                                 {"current", problemOf(w.image, c.st)}});
    if (w.done == Done::Written && !merge.kept.empty()) {
        c.res.setHeader("ETag", "\"" + versionOf(w) + "\"");
        json j = problemOf(w.image, c.st);
        j["kept"] = merge.kept;
        return sendJson(c, 200, j);
    }
    answer(c, w, 200, [&](const data::RecordImage& i) { return problemOf(i, c.st); });
}

void deleteProblemCall(Call& c) {
    std::string version;
    if (!ifMatch(c, version)) return;
    answer(c, deleteProblem(c.st, c.pathNumber(1), version), 204,
           [&](const data::RecordImage& i) { return problemOf(i, c.st); });
}

// Puts a deleted problem back from the history: 201 with it; 409 when its
// number is in the log (with the problem that holds it in "current").
void restoreProblemCall(Call& c) {
    const std::int64_t n = c.pathNumber(1);
    problems::Result w = restoreProblem(c.st, n);
    if (w.done == Done::Written) c.res.setHeader("Location", "/api/v1/problems/" + std::to_string(n));
    if (w.done == Done::Duplicate) {
        json body{{"error", "problem " + std::to_string(n) + " is in the log: its number is taken"}};
        if (!w.image.empty()) body["current"] = problemOf(w.image, c.st);
        return sendJson(c, 409, body);
    }
    answer(c, w, 201, [&](const data::RecordImage& i) { return problemOf(i, c.st); });
}

json codeRowOf(Call& c, const CodeTable& t, const data::RecordImage& image, data::RecordNumber id) {
    data::RecordFile& f = t.file(c.st);
    CodeRow row{id, versionOf(image), {}};
    data::keepingRecord(f, [&] {
        f.setImage(image);
        row.values = t.row(c.st);
    });
    return codeRowJson(t, row);
}

void postRow(Call& c) {
    const CodeTable& t = routedTable(c);
    Entries e;
    if (!bodyEntries(c, e)) return;
    problems::Result w = addCodeRow(c.st, t, e);
    if (w.done == Done::Written)
        c.res.setHeader("Location", "/api/v1/" + std::string(t.name) + "/" + std::to_string(w.record));
    answer(c, w, 201, [&](const data::RecordImage& i) { return codeRowOf(c, t, i, w.record); }, "id");
}

void putRow(Call& c) {
    const CodeTable& t = routedTable(c);
    Entries e;
    std::string version;
    if (!ifMatch(c, version) || !bodyEntries(c, e)) return;
    std::int64_t id = c.pathNumber(2);
    problems::Result w = changeCodeRow(c.st, t, id, version, e);
    answer(c, w, 200, [&](const data::RecordImage& i) { return codeRowOf(c, t, i, w.record ? w.record : data::RecordNumber(id)); }, "id");
}

void deleteRow(Call& c) {
    const CodeTable& t = routedTable(c);
    std::string version;
    if (!ifMatch(c, version)) return;
    std::int64_t id = c.pathNumber(2);
    answer(c, deleteCodeRow(c.st, t, id, version), 204,
           [&](const data::RecordImage& i) { return codeRowOf(c, t, i, data::RecordNumber(id)); }, "id");
}

const std::array<Route, 8> kWriteRoutes{{
    {"PATCH", R"(/api/v1/problems/(\d{1,9}))", Need::Staff, true, patchProblem},
    {"POST", R"(/api/v1/problems/(\d{1,9})/restore)", Need::Staff, true, restoreProblemCall},
    {"POST", "/api/v1/problems", Need::Viewer, true, postProblem},
    {"PUT", R"(/api/v1/problems/(\d{1,9}))", Need::Staff, true, putProblem},
    {"DELETE", R"(/api/v1/problems/(\d{1,9}))", Need::Staff, true, deleteProblemCall},
    {"POST", "/api/v1/(departments|priorities|assignees)", Need::Staff, true, postRow},
    {"PUT", R"(/api/v1/(departments|priorities|assignees)/(\d{1,10}))", Need::Staff, true, putRow},
    {"DELETE", R"(/api/v1/(departments|priorities|assignees)/(\d{1,10}))", Need::Staff, true, deleteRow},
}};

}  // namespace

std::span<const Route> apiWriteRoutes() { return kWriteRoutes; }

}  // namespace qv::web
