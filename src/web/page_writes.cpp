// What the forms send: Report a Problem, a problem's change, close and
// delete, and the code tables' rows. Each write goes through writes.h; a
// change another station made meanwhile shows the conflict page: nothing
// written, "CHANGED BY ANOTHER STATION", their version beside the user's
// edits, which can be saved over it from there.

#include "data/kept_record.h"
#include "web/code_tables.h"
#include "web/page_parts.h"
#include "web/pages.h"
#include "web/problem_store.h"
#include "web/web_text.h"
#include "web/writes.h"

namespace qv::web {
namespace {

// The problem's fields by name, as the problem service's rules list them.
std::vector<std::string_view> problemFieldNames() {
    // Only these names are read from a posted form, so parameters such as csrf and version never
    // count as problem fields.
    std::vector<std::string_view> names;
    for (const problems::FieldRule& r : problems::rulesOf(problems::Table::Log)) names.push_back(r.name);
    return names;
}

Entries formEntries(const Call& c, std::span<const std::string_view> names) {
    return entriesFromParams(c.req.params, names);
}

// The stored image is read into the station's log inside data::keepingRecord, and the record found
// there is copied out as the result.
data::QVLRecord recordOf(WebStation& st, const data::RecordImage& image) {
    data::QVLRecord r;
    data::keepingRecord(st.log, [&] {
        st.log.setImage(image);
        r = st.log.rec;
    });
    return r;
}

// With Unknown the write may have happened. The call is flagged and the page says "Perhaps saved"
// with status 500, never "Not saved". A plain failure gets 503 and says nothing was written.
void failedPage(Call& c, const problems::Result& w) {
    if (w.done == Done::Unknown) {
        c.outcomeUnknown = true;
        c.failed(unknownText(w));
        return sendPage(c, 500, "Perhaps saved", message("error", "The data files failed: " + unknownText(w) + "."));
    }
    if (c.st.failed()) return;  // answered 503 by the server
    c.failed(w.text.empty() ? "the files failed" : w.text);
    sendPage(c, 503, "Not saved", message("error", "The data files failed: " + w.text + ". Nothing was written."));
}

// The conflict page of a problem: their version, and the user's edits in
// the form again, now carrying their version.
void problemConflict(Call& c, std::int64_t n, const problems::Result& w, const Entries& edits, const std::string& what) {
    // what goes into the sentence escaped. Empty edits, as from a reopen, leave only a link back.
    // Otherwise the form is filled again with the user's edits and their version, so saving it
    // again writes over their version.
    std::string b = "<p class=\"conflict\" role=\"alert\">CHANGED BY ANOTHER STATION</p>";
    b += "<p>Another station changed problem " + std::to_string(n) + " after you opened it. Nothing was " + html(what) +
         ". Their version and your edits stand side by side (one above the other in a narrower window): save "
         "your edits to write them over their version, or go back to the problem.</p><div class=\"side\"><section><h2>Their version</h2>" +
         problemFields(recordOf(c.st, w.image)) + "</section><section><h2>Your edits</h2>";
    if (edits.empty()) {
        b += "<p><a href=\"/problems/" + std::to_string(n) + "\">Back to the problem</a></p>";
    } else {
        b += problemForm(c, Purpose::Change, edits, versionOf(w), {}, "/problems/" + std::to_string(n));
    }
    b += "</section></div>";
    sendPage(c, 200, "Problem " + std::to_string(n) + ": changed by another station", b);
}

// Fields both the user and another station changed: theirs and the user's
// side by side, the form again from their version with the user's edits.
void fieldConflict(Call& c, std::int64_t n, const problems::Result& w, const Merge& merge, const Entries& edits) {
    // values starts from their record, and only the fields the user changed take the user's value.
    // clashes holds their value for each field both sides changed, or empty when their record
    // lacks it; problemForm uses it to mark those fields.
    const data::QVLRecord theirs = recordOf(c.st, w.image);
    const Entries now = entriesOf(theirs);
    Entries values = now, clashes;
    for (const std::string& f : merge.changed)
        if (auto e = edits.find(f); e != edits.end()) values[f] = e->second;
    for (const std::string& f : merge.clashes) clashes[f] = now.count(f) ? now.at(f) : "";
    std::string b = "<p class=\"conflict\" role=\"alert\">CHANGED BY ANOTHER STATION</p><p>Another station changed "
                    "problem " + std::to_string(n) + " after you opened it, and changed ";
    // The labels are joined as in prose: one clash gives "A", two give "A and B", three give "A, B
    // and C".
    for (std::size_t i = 0; i < merge.clashes.size(); ++i)
        b += (i ? (i + 1 == merge.clashes.size() ? " and " : ", ") : "") + std::string("<strong>") +
             html(labelOf(merge.clashes[i])) + "</strong>";
    b += " as you did. Nothing was saved. Below: your edits over their version, each field both changed "
         "marked with their value. Their other changes are kept; save to write yours.</p>";
    b += "<table class=\"clashes\"><thead><tr><th>Field</th><th>Their value</th><th>Yours</th></tr></thead><tbody>";
    for (const std::string& f : merge.clashes)
        b += "<tr><th>" + html(labelOf(f)) + "</th><td class=\"differs\">" + html(clashes[f]) + "</td><td>" +
             html(edits.count(f) ? edits.at(f) : "") + "</td></tr>";
    b += "</tbody></table>";
    b += problemForm(c, Purpose::Change, values, versionOf(w), {}, "/problems/" + std::to_string(n), clashes);
    sendPage(c, 200, "Problem " + std::to_string(n) + ": changed by another station", b);
}

// mergeProblem compares the edits against the version the form was opened at and fills merge with
// the changed, kept and clashing fields.
void saveProblem(Call& c) {
    std::int64_t n = c.pathNumber();
    Entries edits = formEntries(c, problemFieldNames());
    Merge merge;
    problems::Result w = mergeProblem(c.st, n, c.param("version"), edits, merge);
    std::string form = "/problems/" + std::to_string(n);
    switch (w.done) {
        case Done::Written:
        case Done::AddedAnew: {
            // The number to show is read from the written image rather than taken from the path.
            std::int32_t written = recordOf(c.st, w.image).Number;
            std::string kept;
            for (const std::string& f : merge.kept) kept += (kept.empty() ? "" : ",") + f;
            // The query tells the problem page what happened: saved=anew when the record was added
            // anew, saved=1 for a plain write, or saved=merged with the kept fields URL-encoded,
            // e.g. kept "a,b" becomes kept=a%2Cb.
            return c.redirect("/problems/" + std::to_string(written) +
                              (w.done == Done::AddedAnew ? "?saved=anew"
                               : kept.empty()            ? "?saved=1"
                                                         : "?saved=merged&kept=" + urlEncode(kept)));
        }
        case Done::Conflict:
            // When both sides changed the same fields the page compares them field by field;
            // otherwise the whole of their version is shown above the user's edits.
            if (!merge.clashes.empty()) return fieldConflict(c, n, w, merge, edits);
            return problemConflict(c, n, w, edits, "saved");
        case Done::Refused:
            // A refusal shows the form again with the version it came with, so the user can
            // correct the field and save against the same check.
            return sendPage(c, 400, "Change problem " + std::to_string(n),
                            problemForm(c, Purpose::Change, edits, c.param("version"), w.refusal, form));
        case Done::Duplicate:
            return sendPage(c, 409, "Change problem " + std::to_string(n),
                            problemForm(c, Purpose::Change, edits, c.param("version"),
                                        {"number", "CREATES DUPLICATE ENTRY"}, form));
        case Done::NotFound:
        case Done::AlreadyDeleted:
            return sendPage(c, 404, "No such problem", message("error", "There is no problem " + std::to_string(n) + "."));
        case Done::Failed:
        case Done::Unknown: return failedPage(c, w);
    }
}

// Close and delete share every outcome except the redirect after success and the words on the
// page.
void closeOrDelete(Call& c, bool close) {
    std::int64_t n = c.pathNumber();
    problems::Result w = close ? closeProblem(c.st, n, c.param("version")) : deleteProblem(c.st, n, c.param("version"));
    switch (w.done) {
        case Done::Written:
        case Done::AddedAnew:
            return c.redirect(close ? "/problems/" + std::to_string(n) + "?saved=closed" : "/?deleted=" + std::to_string(n));
        // A problem that is already gone counts as deleted, for close as well, and leads to the
        // log.
        case Done::AlreadyDeleted: return c.redirect("/?deleted=" + std::to_string(n));
        case Done::Conflict: {
            // Their version, with the same action offered again from it.
            std::string again = "<form method=\"post\" action=\"/problems/" + std::to_string(n) +
                                (close ? "/close" : "/delete") + "\">" + csrfField(c) + hiddenField("version", versionOf(w)) +
                                "<button type=\"submit\">" + (close ? "Close" : "Delete") +
                                " their version</button></form>";
            std::string b = "<p class=\"conflict\" role=\"alert\">CHANGED BY ANOTHER STATION</p><p>Another station "
                            "changed problem " + std::to_string(n) + " after you opened it. Nothing was " +
                            (close ? "closed" : "deleted") + ". Their version:</p>" +
                            problemFields(recordOf(c.st, w.image)) + again;
            return sendPage(c, 200, "Problem " + std::to_string(n) + ": changed by another station", b);
        }
        case Done::NotFound:
            return sendPage(c, 404, "No such problem",
                            message("error", "There is no problem " + std::to_string(n) + " (any more): nothing was " +
                                                 (close ? "closed." : "deleted.")));
        case Done::Refused:
        case Done::Duplicate:
            // Refused and Duplicate both answer 409; a refusal without text is taken as a
            // duplicate.
            return sendPage(c, 409, "Not saved", message("error", w.refusal.text.empty() ? "CREATES DUPLICATE ENTRY" : w.refusal.text));
        case Done::Failed:
        case Done::Unknown: return failedPage(c, w);
    }
}

void closePost(Call& c) { closeOrDelete(c, true); }

// Reopen: a closed problem open again, as a change from the version shown.
void reopenPost(Call& c) {
    // A reopen carries no field edits, so its conflict page offers only the way back to the
    // problem.
    std::int64_t n = c.pathNumber();
    problems::Result w = reopenProblem(c.st, n, c.param("version"));
    switch (w.done) {
        case Done::Written:
        case Done::AddedAnew: return c.redirect("/problems/" + std::to_string(n) + "?saved=reopened");
        case Done::Conflict: return problemConflict(c, n, w, {}, "reopened");
        case Done::NotFound:
        case Done::AlreadyDeleted:
            return sendPage(c, 404, "No such problem",
                            message("error", "There is no problem " + std::to_string(n) + " (any more): nothing was reopened."));
        case Done::Refused:
        case Done::Duplicate: return sendPage(c, 409, "Not saved", message("error", w.refusal.text));
        case Done::Failed:
        case Done::Unknown: return failedPage(c, w);
    }
}

// Undo of a delete: the problem back from the history.
void restorePost(Call& c) {
    std::int64_t n = c.pathNumber();
    // A restore takes no version: it writes the deleted problem from the history, and Duplicate
    // means its number is in the log again.
    problems::Result w = restoreProblem(c.st, n);
    const std::string num = std::to_string(n);
    switch (w.done) {
        case Done::Written:
        case Done::AddedAnew: return c.redirect("/problems/" + num + "?saved=restored");
        case Done::Duplicate:
            return sendPage(c, 409, "Not restored",
                            message("error", "Problem " + num + " is in the log again (another problem has taken its "
                                             "number, or it was put back already): nothing was restored.") +
                                "<p><a href=\"/problems/" + num + "\">Problem " + num + " as it is now</a></p>");
        case Done::NotFound:
            return sendPage(c, 404, "Not restored",
                            message("error", "The history holds no deleted problem " + num + ": nothing was restored."));
        case Done::Conflict:
        case Done::AlreadyDeleted:
        // These outcomes are shown with the text the write returned.
        case Done::Refused: return sendPage(c, 409, "Not restored", message("error", w.text));
        case Done::Failed:
        case Done::Unknown: return failedPage(c, w);
    }
}
void deletePost(Call& c) { closeOrDelete(c, false); }

void reportPost(Call& c) {
    // reporterOf works on the entries before the write, and the caller's staff standing is passed
    // to reportProblem.
    Entries e = formEntries(c, problemFieldNames());
    reporterOf(c, e);
    // Only Written leads to the new problem's page; outcomes not named below answer 500 and are
    // recorded as failures.
    problems::Result w = reportProblem(c.st, e, c.caller.staff());
    switch (w.done) {
        case Done::Written:
            return c.redirect("/problems/" + std::to_string(recordOf(c.st, w.image).Number) + "?saved=1");
        case Done::Refused:
            return sendPage(c, 400, "Report a problem", problemForm(c, Purpose::Report, e, "", w.refusal, "/report"));
        case Done::Duplicate:
            return sendPage(c, 409, "Report a problem",
                            problemForm(c, Purpose::Report, e, "", {"number", "CREATES DUPLICATE ENTRY"}, "/report"));
        case Done::Failed:
        case Done::Unknown: return failedPage(c, w);
        default:
            c.failed("Report a Problem: an outcome of the write the page does not know");
            return sendPage(c, 500, "Report a problem", message("error", "Not saved."));
    }
}

// The form kept while the session had ended, filled again: a report as it
// was typed, a change with the version it started from (so that saving it
// is checked and merged against what happened since).
void keptForm(Call& c) {
    // A kept form is taken by its cookie together with the user, so it is handed out only to the
    // user whose session kept it.
    std::optional<KeptForm> f = c.server.keptForms().take(c.cookie("qvkept"), c.caller.user);
    // The cookie is cleared whether or not a form was found; Secure is added only under TLS,
    // matching how it was set.
    c.res.addHeader("Set-Cookie", "qvkept=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                      std::string(c.server.tls() ? "; Secure" : ""));
    if (!f) return c.redirect("/");
    Entries e = entriesFromParams(f->params, problemFieldNames());
    const std::string note =
        message("note", "Your session had ended before this was saved; here it is as you typed it. Nothing is "
                        "saved until you save it.");
    // Any path other than /report is a change. "/problems/" is 10 characters, so for
    // "/problems/42" substr(10) gives "42" for the title.
    if (f->path == "/report") return sendPage(c, 200, "Report a problem", note + problemForm(c, Purpose::Report, e, "", {}, "/report"));
    // The kept version keeps the later save checked and merged against what changed meanwhile;
    // without one the version is empty.
    const std::string version = f->params.count("version") ? f->params.find("version")->second : "";
    sendPage(c, 200, "Change problem " + f->path.substr(10),
             note + problemForm(c, Purpose::Change, e, version, {}, f->path));
}

// ---- code tables

std::vector<std::string_view> fieldNames(const CodeTable& t) {
    std::vector<std::string_view> names;
    for (const CodeField& f : t.fields) names.push_back(f.name);
    return names;
}

// A row already deleted counts as done, so deleting it twice ends with the same note.
void tableAnswer(Call& c, const CodeTable& t, const problems::Result& w, const char* done) {
    switch (w.done) {
        case Done::Written:
        case Done::AddedAnew:
        case Done::AlreadyDeleted:
            return sendCodeTablePage(c, t, 200, message("note", std::string(done)));
        // The conflict page reloads the table, so the user sees the other station's row before
        // trying again.
        case Done::Conflict:
            return sendCodeTablePage(c, t, 200,
                                     "<p class=\"conflict\" role=\"alert\">CHANGED BY ANOTHER STATION</p>" +
                                         message("error", "Another station changed that row meanwhile; nothing was "
                                                          "written. The table shows their version now."));
        case Done::Duplicate: return sendCodeTablePage(c, t, 409, message("error", "CREATES DUPLICATE ENTRY"));
        case Done::Refused: return sendCodeTablePage(c, t, 400, message("error", w.refusal.text));
        case Done::NotFound: return sendCodeTablePage(c, t, 404, message("error", "That row is not in the table any more."));
        case Done::Failed:
        case Done::Unknown: return failedPage(c, w);
    }
}


// The add, save and delete handlers each read the fields the routed table declares, then hand the
// write's outcome to tableAnswer.
void rowAdd(Call& c) {
    const CodeTable& t = routedTable(c);
    auto names = fieldNames(t);
    tableAnswer(c, t, addCodeRow(c.st, t, formEntries(c, names)), "Added.");
}

void rowSave(Call& c) {
    const CodeTable& t = routedTable(c);
    // id stays -1 when the second path group cannot be read.
    std::int64_t id = -1;
    readInt(c.req.group(2), id);
    auto names = fieldNames(t);
    tableAnswer(c, t, changeCodeRow(c.st, t, id, c.param("version"), formEntries(c, names)), "Saved.");
}

void rowDelete(Call& c) {
    const CodeTable& t = routedTable(c);
    std::int64_t id = -1;
    readInt(c.req.group(2), id);
    tableAnswer(c, t, deleteCodeRow(c.st, t, id, c.param("version")), "Deleted.");
}

}  // namespace

// Problem numbers in paths have at most 9 digits and code row ids at most 10. The first group
// names the table, the second the row. Reporting a problem and taking back a kept form need a
// viewer; every change to problems or tables needs staff.
void addWritePages(std::vector<Route>& routes) {
    routes.insert(routes.end(), {
        {"POST", "/report", Need::Viewer, false, reportPost},
        {"GET", "/kept", Need::Viewer, false, keptForm},
        {"POST", R"(/problems/(\d{1,9}))", Need::Staff, false, saveProblem},
        {"POST", R"(/problems/(\d{1,9})/close)", Need::Staff, false, closePost},
        {"POST", R"(/problems/(\d{1,9})/delete)", Need::Staff, false, deletePost},
        {"POST", R"(/problems/(\d{1,9})/reopen)", Need::Staff, false, reopenPost},
        {"POST", R"(/problems/(\d{1,9})/restore)", Need::Staff, false, restorePost},
        {"POST", "/tables/(departments|priorities|assignees)", Need::Staff, false, rowAdd},
        {"POST", R"(/tables/(departments|priorities|assignees)/(\d{1,10}))", Need::Staff, false, rowSave},
        {"POST", R"(/tables/(departments|priorities|assignees)/(\d{1,10})/delete)", Need::Staff, false, rowDelete},
    });
}

}  // namespace qv::web
