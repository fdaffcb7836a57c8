// Writes that can be taken back: a delete asks first and is undone from the
// history (pages and API), a close is undone by reopening.
#include <regex>

#include "data/record_update.h"
#include "data/records.h"
#include "web_fixture.h"

namespace qv::web::test {
namespace {

using Json = nlohmann::ordered_json;

std::string hidden(const std::string& page, const std::string& name) {
    std::smatch m;
    std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
    return std::regex_search(page, m, re) ? m[1].str() : "";
}

bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

class Undo : public WebTest {
protected:
    void SetUp() override {
        demo(12);
        startServer();
    }
    // A page form sent without credentials or headers.
    httplib::Result form(const std::string& path, const std::string& body) {
        return client().Post(path, body, "application/x-www-form-urlencoded");
    }
    // Gives a null Json when there is no answer or the status is not 200, as for a deleted number.
    Json problem(int n) {
        auto r = client().Get("/api/v1/problems/" + std::to_string(n));
        return r && r->status == 200 ? Json::parse(r->body) : Json();
    }
    // A terminal station adds a problem of that number.
    void terminalAdds(int n) {
        // Written straight to the log with no history attached, as Add with no prior record.
        data::QvLogFile log(dir, clock);
        log.share();
        log.rec.Number = n;
        log.rec.Status = "O";
        log.rec.Description = "TAKEN BY THE TERMINAL";
        ASSERT_EQ(data::updateRecord(log, {data::Operation::Add, 0, {}, log.image()}).outcome, data::Outcome::Written);
    }
};

TEST_F(Undo, ADeleteAsksFirstAndItsUndoPutsTheProblemBackAsItWas) {
    const Json before = problem(1005);
    ASSERT_FALSE(before.is_null());
    auto page = client().Get("/problems/1005");
    ASSERT_EQ(page->status, 200);
    // The problem's page has no direct delete form: deleting goes through the question first.
    EXPECT_FALSE(has(page->body, "method=\"post\" action=\"/problems/1005/delete\"")) << "one click deletes";
    const std::string csrf = hidden(page->body, "csrf"), version = hidden(page->body, "version");

    // The question names the problem and carries the version it shows.
    auto ask = client().Get("/problems/1005/delete?version=" + version);
    ASSERT_EQ(ask->status, 200);
    EXPECT_TRUE(has(ask->body, "Delete problem 1005"));
    EXPECT_TRUE(has(ask->body, before["description"].get<std::string>()));
    EXPECT_EQ(hidden(ask->body, "version"), version);
    EXPECT_FALSE(problem(1005).is_null()) << "asking deletes nothing";

    auto r = form("/problems/1005/delete", "csrf=" + csrf + "&version=" + version);
    ASSERT_EQ(r->status, 303);
    auto log = client().Get(r->get_header_value("Location"));
    EXPECT_TRUE(has(log->body, "Problem 1005 was deleted."));
    EXPECT_TRUE(has(log->body, "action=\"/problems/1005/restore\"")) << "the undo is offered";

    // Its page says it was deleted and keeps its history in view.
    auto gone = client().Get("/problems/1005");
    EXPECT_EQ(gone->status, 404);
    EXPECT_TRUE(has(gone->body, "was deleted")) << gone->body;
    // The deleted problem's page still shows its history.
    EXPECT_TRUE(has(gone->body, "delete  problem 10.05"));

    r = form("/problems/1005/restore", "csrf=" + csrf);
    ASSERT_EQ(r->status, 303);
    EXPECT_EQ(r->get_header_value("Location"), "/problems/1005?saved=restored");
    // Every field comes back, so the whole JSON, version included, is equal.
    EXPECT_EQ(problem(1005), before) << "every field and the memo as before, so the same version";
    auto back = client().Get("/problems/1005");
    EXPECT_TRUE(has(back->body, "(qvweb restored)  add  problem 10.05")) << "the history says so";

    // Undone once only: the number is in the log now.
    r = form("/problems/1005/restore", "csrf=" + csrf);
    EXPECT_EQ(r->status, 409);
    EXPECT_TRUE(has(r->body, "nothing was restored"));
}

TEST_F(Undo, TheApiRestoresFromTheHistoryUnlessTheNumberIsTaken) {
    auto restore = [&](int n) { return client().Post("/api/v1/problems/" + std::to_string(n) + "/restore", "{}", "application/json"); };
    // 1003 still exists, so it cannot be restored; 1777 has no history, so 404.
    EXPECT_EQ(restore(1003)->status, 409) << "not deleted";
    auto r = restore(1777);
    EXPECT_EQ(r->status, 404) << "the history holds nothing of it";

    // Both are deleted; only 1003 is restored at once, 1004 stays deleted for the terminal to
    // take.
    for (int n : {1003, 1004}) {
        const Json p = problem(n);
        httplib::Headers h{{"If-Match", "\"" + p["version"].get<std::string>() + "\""}};
        ASSERT_EQ(client().Delete("/api/v1/problems/" + std::to_string(n), h)->status, 204);
        if (n == 1003) {
            r = restore(n);
            ASSERT_EQ(r->status, 201) << r->body;
            EXPECT_EQ(Json::parse(r->body), p);
            EXPECT_EQ(r->get_header_value("Location"), "/api/v1/problems/1003");
        }
    }
    // Another station takes the number of a deleted problem meanwhile.
    terminalAdds(1004);
    r = restore(1004);
    ASSERT_EQ(r->status, 409);
    // The 409 carries the record now holding the number.
    EXPECT_EQ(Json::parse(r->body)["current"]["description"], "TAKEN BY THE TERMINAL");
    EXPECT_EQ(problem(1004)["description"], "TAKEN BY THE TERMINAL") << "left as the terminal wrote it";
}

TEST_F(Undo, AClosedProblemCanBeReopened) {
    auto page = client().Get("/problems/1002");
    const std::string csrf = hidden(page->body, "csrf");
    auto r = form("/problems/1002/close", "csrf=" + csrf + "&version=" + hidden(page->body, "version"));
    ASSERT_EQ(r->status, 303);
    auto closed = client().Get(r->get_header_value("Location"));
    EXPECT_TRUE(has(closed->body, "Problem 1002 was closed."));
    EXPECT_TRUE(has(closed->body, "action=\"/problems/1002/reopen\""));
    EXPECT_EQ(problem(1002)["status"], "C");
    // The close date is today on the test clock.
    EXPECT_EQ(problem(1002)["closeDate"], "2026-12-13");

    // A version that is not the one shown: their version, nothing reopened.
    r = form("/problems/1002/reopen", "csrf=" + csrf + "&version=" + hidden(page->body, "version"));
    // The version from before the close is out of date, so the conflict page comes back and
    // nothing is reopened.
    EXPECT_TRUE(has(r->body, "CHANGED BY ANOTHER STATION"));
    EXPECT_EQ(problem(1002)["status"], "C");

    // The closed page's version is current, so the reopen is written.
    r = form("/problems/1002/reopen", "csrf=" + csrf + "&version=" + hidden(closed->body, "version"));
    ASSERT_EQ(r->status, 303);
    EXPECT_EQ(problem(1002)["status"], "O");
    // Reopening clears the close date.
    EXPECT_TRUE(problem(1002)["closeDate"].is_null());
    EXPECT_TRUE(has(client().Get(r->get_header_value("Location"))->body, "open again"));
}

}  // namespace
}  // namespace qv::web::test
