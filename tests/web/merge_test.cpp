// A change merged with another station's, field by field, from the version
// the page or API client started from (found in the history): the form's
// save and PATCH with If-Match.
#include <regex>

#include "data/history.h"
#include "data/record_update.h"
#include "data/records.h"
#include "web/web_text.h"
#include "web_fixture.h"

namespace qv::web::test {
namespace {

using Json = nlohmann::ordered_json;

// Returns the value attribute that directly follows name="<name>", or "" when the page has none,
// so a missing field is sent back as an empty value rather than failing here; the name goes into
// the pattern as it stands, so it must hold no regex metacharacters.
std::string hidden(const std::string& page, const std::string& name) {
    std::smatch m;
    std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
    return std::regex_search(page, m, re) ? m[1].str() : "";
}

// A plain substring test, so the text must match the page's markup exactly, entities and spacing
// included.
bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

// The form's fields as a body, with some replaced.
std::string formBody(const std::string& page, const std::map<std::string, std::string>& changed) {
    // The hidden fields lead the body; only timeOpened is URL-encoded, while csrf and version are
    // sent exactly as found on the page.
    std::string body = "csrf=" + hidden(page, "csrf") + "&version=" + hidden(page, "version") +
                       "&timeOpened=" + urlEncode(hidden(page, "timeOpened"));
    // Tries three shapes in turn and takes the first that matches: an input's value attribute, the
    // option marked selected inside the named select, then a textarea's content after its opening
    // newline; "" when none matches.
    auto valueOf = [&](const std::string& name) {
        std::smatch m;
        std::regex input("<input [^>]*name=\"" + name + "\" value=\"([^\"]*)\"");
        // The lazy run of unselected options lets the match step over earlier options up to the
        // one marked selected.
        std::regex option("name=\"" + name + "\"[^>]*>(?:<option[^>]*>[^<]*</option>)*?<option value=\"([^\"]*)\" selected>");
        // [^<]* stops at the first '<', so the textarea's content is taken up to its closing tag.
        std::regex area("name=\"" + name + "\"[^>]*>\n([^<]*)</textarea>");
        for (const std::regex& re : {input, option, area})
            if (std::regex_search(page, m, re)) return m[1].str();
        return std::string();
    };
    // Every field the save reads, in one order; a name found in changed takes the given value and
    // the rest are sent back as the page shows them, so only the changed names differ from the
    // form's version.
    for (const char* name : {"number", "openDate", "closeDate", "dept", "status", "priority", "assignTo",
                             "userReporting", "description", "reqdCompDate", "text"}) {
        auto it = changed.find(name);
        std::string v = it != changed.end() ? it->second : valueOf(name);
        // The page's text as the browser sends it back.
        v = std::regex_replace(v, std::regex("&amp;"), "&");
        body += "&" + std::string(name) + "=" + urlEncode(v);
    }
    return body;
}

// Each test gets the demo data and a server started on it, through SetUp.
class Merge : public WebTest {
protected:
    void SetUp() override {
        demo(12);
        startServer();
    }
    // Dereferences the result directly, so the server must answer; an empty result has no response
    // to read.
    Json problem(int n) { return Json::parse(client().Get("/api/v1/problems/" + std::to_string(n))->body); }
    // The terminal's change of problem n, kept in the history as the
    // terminal keeps it (or not, as a station that keeps none).
    template <class Edit>
    void terminalChanges(int n, Edit edit, bool history = true) {
        // The log and history are opened on the test folder directly, as a station beside the
        // server, not through it.
        data::QvLogFile log(dir, clock);
        data::History h(dir, clock);
        // Names the author of the history entries this change makes.
        h.setWho("terminal");
        // Without attach the change is written to the log only, so the history holds nothing of
        // it.
        if (history) h.attach(log);
        log.share();
        log.rec.Number = n;
        log.get(data::QVLRecord::NumberKey);
        // ASSERT in a void helper returns from this helper only; the calling test then runs on and
        // fails later.
        ASSERT_EQ(log.errorCode(), 0);
        // The image before the edit is taken first, so updateRecord gets both the old and the new
        // record for the change.
        data::RecordImage before = log.image();
        edit(log.rec);
        ASSERT_EQ(data::updateRecord(log, {data::Operation::Change, log.pointer(), before, log.image()}).outcome,
                  data::Outcome::Written);
    }
    // The version goes in quotes, as an entity tag in If-Match.
    httplib::Result patch(int n, const std::string& version, const Json& body) {
        return client().Patch("/api/v1/problems/" + std::to_string(n), httplib::Headers{{"If-Match", "\"" + version + "\""}},
                              body.dump(), "application/json");
    }
};

TEST_F(Merge, AFormSavedAfterAnotherStationsChangeKeepsBothAndMarksOnlyFieldsBothChanged) {
    // Kept to check that fields neither side touched stay as they were.
    const Json before = problem(1003);
    // The form is fetched before the terminal's change, so its hidden version is the older one.
    auto form = client().Get("/problems/1003/edit");
    ASSERT_EQ(form->status, 200);
    terminalChanges(1003, [](data::QVLRecord& r) {
        // Flips priority whatever the demo holds: 9 becomes 8, any other value becomes 9, so it
        // always differs.
        r.Priority = r.Priority == 9 ? 8 : 9;
        r.Description = "CHANGED AT THE TERMINAL";
    });
    const Json terminal = problem(1003);

    // Another field than the terminal's: saved over their version, theirs kept.
    auto r = client().Post("/problems/1003", formBody(form->body, {{"assignTo", "MERGED HELPER"}}),
                           "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 303) << r->body;
    // kept names the other station's fields in the order priority, description.
    EXPECT_EQ(r->get_header_value("Location"), "/problems/1003?saved=merged&kept=priority,description");
    Json now = problem(1003);
    EXPECT_EQ(now["assignTo"], "MERGED HELPER");
    // The form sent the old priority back unchanged, which must not count as an edit over the
    // terminal's.
    EXPECT_EQ(now["priority"], terminal["priority"]) << "the terminal's priority is not written back";
    EXPECT_EQ(now["description"], "CHANGED AT THE TERMINAL");
    EXPECT_EQ(now["text"], before["text"]);
    auto page = client().Get(r->get_header_value("Location"))->body;
    EXPECT_TRUE(has(page, "Saved. Another station had changed this problem meanwhile (Priority, Description)"));
    EXPECT_FALSE(has(page, "Priority: " + std::to_string(terminal["priority"].get<int>()) + " \xe2\x86\x92 " +
                               std::to_string(before["priority"].get<int>())))
        << "the history shows no priority put back";

    // The same field as the terminal's: nothing written, that field marked
    // with their value, the form again from their version.
    form = client().Get("/problems/1003/edit");
    // The fresh form is fetched before this change, so dept is changed on both sides from the same
    // version.
    terminalChanges(1003, [](data::QVLRecord& r) { r.Dept = "TERMINAL DEPT"; });
    r = client().Post("/problems/1003",
                      formBody(form->body, {{"dept", "Browser dept"}, {"description", "Edited in the browser"}}),
                      "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 200) << "a page to go on from, as any conflict page";
    EXPECT_TRUE(has(r->body, "CHANGED BY ANOTHER STATION"));
    EXPECT_TRUE(has(r->body, "<strong>Department</strong> as you did"));
    EXPECT_TRUE(has(r->body, "to: <strong>TERMINAL DEPT</strong>"));
    EXPECT_FALSE(has(r->body, "id=\"c-description\"")) << "only the field both changed is marked";
    EXPECT_EQ(problem(1003)["dept"], "TERMINAL DEPT") << "nothing written";
    // The hidden version is now the terminal's, so the next save is checked against it.
    EXPECT_EQ(hidden(r->body, "version"), problem(1003)["version"]) << "the form now starts from their version";
    // Saved from there: the user's values, over their version.
    r = client().Post("/problems/1003", formBody(r->body, {}), "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 303) << r->body;
    // Stored values are upper-cased: "Browser dept" comes back as "BROWSER DEPT".
    EXPECT_EQ(problem(1003)["dept"], "BROWSER DEPT");
    EXPECT_EQ(problem(1003)["description"], "EDITED IN THE BROWSER");
}

TEST_F(Merge, PatchWritesOnlyTheFieldsSentMergedFromItsVersion) {
    const Json before = problem(1004);
    const std::string v = before["version"];
    terminalChanges(1004, [](data::QVLRecord& r) { r.Priority = r.Priority == 9 ? 8 : 9; });
    const Json terminal = problem(1004);

    // priority is sent equal to version v's value, so it is no edit of its own and the terminal's
    // value stands.
    auto r = patch(1004, v, {{"assignTo", "api helper"}, {"priority", before["priority"]}});
    ASSERT_EQ(r->status, 200) << r->body;
    Json now = Json::parse(r->body);
    EXPECT_EQ(now["assignTo"], "API HELPER");
    EXPECT_EQ(now["priority"], terminal["priority"]) << "sent unchanged: the other's change stands";
    EXPECT_EQ(now["kept"], Json::array({"priority"}));
    // The ETag is the stored version now, in quotes.
    EXPECT_EQ(r->get_header_value("ETag"), "\"" + problem(1004)["version"].get<std::string>() + "\"");

    // Both changed the priority: 409 naming it, nothing written.
    r = patch(1004, v, {{"priority", 7}, {"description", "never written"}});
    // Both sides changed priority from v, so the whole patch is refused and the answer lists the
    // clashing field.
    ASSERT_EQ(r->status, 409);
    Json body = Json::parse(r->body);
    EXPECT_EQ(body["fields"], Json::array({"priority"}));
    // current shows the record as stored, with the earlier merged assignTo.
    EXPECT_EQ(body["current"]["assignTo"], "API HELPER");
    EXPECT_NE(problem(1004)["description"], "NEVER WRITTEN");

    // From the version now: a plain change of the fields sent.
    r = patch(1004, problem(1004)["version"], {{"priority", 7}});
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(Json::parse(r->body)["priority"], 7);
    EXPECT_EQ(Json::parse(r->body)["assignTo"], "API HELPER");
    // A PATCH without If-Match is refused with 428.
    EXPECT_EQ(client().Patch("/api/v1/problems/1004", "{}", "application/json")->status, 428);
}

TEST_F(Merge, WithoutTheVersionInTheHistoryAnyChangeMeanwhileIsAConflict) {
    const std::string v = problem(1005)["version"];
    // false: the terminal keeps no history, so nothing records what version v held.
    terminalChanges(1005, [](data::QVLRecord& r) { r.Priority = r.Priority == 9 ? 8 : 9; }, false);
    auto r = patch(1005, v, {{"assignTo", "someone"}});
    ASSERT_EQ(r->status, 409);
    // With no fields to compare, the 409 names none.
    EXPECT_FALSE(Json::parse(r->body).contains("fields"));
    EXPECT_NE(problem(1005)["assignTo"], "SOMEONE");
}

}  // namespace
}  // namespace qv::web::test
