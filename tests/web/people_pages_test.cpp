// The pages as people meet them: forms that say what they take and refuse
// in plain words, text wrapped as the terminal wraps it, lists kept on both
// problem forms, and finding one's own problems.
#include <regex>

#include "data/history.h"
#include "data/record_update.h"
#include "data/records.h"
#include "web/auth.h"
#include "web/web_text.h"
#include "web_fixture.h"

namespace qv::web::test {
namespace {

using Json = nlohmann::ordered_json;

// A plain substring test on the page.
bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

// The start tag of the element with that id.
std::string tagOf(const std::string& page, const std::string& id) {
    // Matches the first start tag carrying id="<id>" and returns the whole tag; "" when none, so
    // any has() on a missing element is false.
    std::smatch m;
    std::regex re("<[a-z]+ [^>]*id=\"" + id + "\"[^>]*>");
    return std::regex_search(page, m, re) ? m[0].str() : "";
}

// Builds the Authorization value for user with password "<user>-secret", the password SetUp saves.
std::string basic(const std::string& user) {
    std::string plain = user + ":" + user + "-secret";
    // ENCODED_LEN counts the terminating NUL: "rob:rob-secret" is 14 bytes, which gives 20 base64
    // characters and room for 21.
    std::string out(sodium_base64_ENCODED_LEN(plain.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Cuts the string at the NUL so the header carries no trailing zero byte.
    out.resize(std::strlen(out.c_str()));
    return "Basic " + out;
}

class People : public WebTest {
protected:
    void SetUp() override {
        demo(30);
        // libsodium must be initialised before hashPassword and the base64 calls; it returns -1 on
        // failure.
        ASSERT_GE(sodium_init(), 0);
        std::string why;
        // One staff user and one requester, each with the password basic() sends.
        for (auto [name, role] : {std::pair{"alice", Role::Staff}, std::pair{"rob", Role::Requester}}) {
            // The hash starts empty and is filled in by hashPassword.
            User u{name, role, ""};
            ASSERT_TRUE(hashPassword(std::string(name) + "-secret", u.hash));
            ASSERT_TRUE(saveUser(dir + "/users", u, why)) << why;
        }
        // Kept in opts so restartServer starts the next server with the same user file.
        opts.users = dir + "/users";
        startServer(opts);
    }
    // Shared by SetUp and restartServer.
    Options opts;
    // Another qvweb on the same folder in its place (a restart).
    void restartServer() {
        // The server is stopped and its thread joined before the server object is released, so
        // nothing still runs on it; startServer then opens the folder afresh.
        server->stop();
        thread.join();
        server.reset();
        errors.close();
        startServer(opts);
    }
    // Each request carries Basic credentials, so no session cookie is needed.
    httplib::Result get(const std::string& who, const std::string& path) {
        return client().Get(path, httplib::Headers{{"Authorization", basic(who)}});
    }
    // A page form sent as the user's browser sends it: with the form's token.
    httplib::Result post(const std::string& who, const std::string& path, const std::string& body) {
        // Fetches /report as the same user for a fresh token; only hex digits are matched, and ""
        // when the page has none.
        std::smatch m;
        const std::string page = get(who, "/report")->body;
        const std::string csrf =
            std::regex_search(page, m, std::regex("name=\"csrf\" value=\"([0-9a-f]*)\"")) ? m[1].str() : "";
        // The token goes after the given body, so the body must not end with '&'.
        return client().Post(path, httplib::Headers{{"Authorization", basic(who)}}, body + "&csrf=" + csrf,
                             "application/x-www-form-urlencoded");
    }
    // Read as alice, so it sees any problem.
    Json problem(int n) { return Json::parse(get("alice", "/api/v1/problems/" + std::to_string(n))->body); }
    // A terminal station's change of problem n, kept in the history.
    template <class Edit>
    void terminalChanges(int n, Edit edit) {
        // Unlike the merge tests, no author is set and the history is always attached.
        data::QvLogFile log(dir, clock);
        data::History history(dir, clock);
        history.attach(log);
        log.share();
        log.rec.Number = n;
        log.get(data::QVLRecord::NumberKey);
        // ASSERT here returns from this helper only.
        ASSERT_EQ(log.errorCode(), 0);
        data::RecordImage before = log.image();
        edit(log.rec);
        ASSERT_EQ(data::updateRecord(log, {data::Operation::Change, log.pointer(), before, log.image()}).outcome,
                  data::Outcome::Written);
    }
};

TEST_F(People, TheReportFormSaysWhatItTakes) {
    auto page = get("rob", "/report");
    ASSERT_EQ(page->status, 200);
    const std::string& b = page->body;
    // The limits appear as maxlength: 30 characters for the description, 15 for the user
    // reporting.
    EXPECT_TRUE(has(tagOf(b, "f-description"), "maxlength=\"30\""));
    EXPECT_TRUE(has(tagOf(b, "f-description"), " required"));
    EXPECT_TRUE(has(tagOf(b, "f-userReporting"), "maxlength=\"15\""));
    EXPECT_TRUE(has(tagOf(b, "f-userReporting"), "value=\"ROB\"")) << "filled from the log-in";
    // The form has no number field for a requester.
    EXPECT_TRUE(tagOf(b, "f-number").empty()) << "a requester's problem is numbered when saved";
    EXPECT_TRUE(has(tagOf(b, "f-reqdCompDate"), "type=\"date\""));
    for (const char* list : {"f-dept", "f-priority", "f-assignTo"}) EXPECT_TRUE(has(tagOf(b, list), "<select")) << list;
    // Staff choose the user reporting themselves.
    EXPECT_TRUE(has(tagOf(get("alice", "/report")->body, "f-userReporting"), "value=\"\""));

    // Refused: in plain words, the field marked for the browser and its readers.
    auto r = post("rob", "/report", "description=&userReporting=ROB&reqdCompDate=");
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(has(r->body, "Description is required.")) << r->body;
    EXPECT_FALSE(has(r->body, "description:"));
    EXPECT_TRUE(has(tagOf(r->body, "f-description"), "aria-invalid=\"true\""));
    // 13/45/26 has month 13, so it is no date; the value is echoed back into the field.
    r = post("rob", "/report", "description=x&reqdCompDate=13/45/26");
    EXPECT_TRUE(has(r->body, "Required by is not a date")) << r->body;
    EXPECT_TRUE(has(tagOf(r->body, "f-reqdCompDate"), "value=\"13/45/26\"")) << "what was typed is kept";
}

TEST_F(People, DatesEitherWayAndTextWrappedAtWordEndsOnPagesAndApiAlike) {
    const std::string paragraph =
        "The printer on the second floor jams whenever a document longer than ten pages is sent to it from the "
        "accounting machines, and the tray light keeps blinking after that";
    // More than two 76-character lines, so the text must wrap to a third line.
    ASSERT_GT(paragraph.size(), 2 * 76u);
    auto r = post("rob", "/report",
                  "description=printer+jams&reqdCompDate=12/05/26&dept=Sales&priority=5&assignTo=Gus+Tanaka&text=" +
                             urlEncode(paragraph + "\nSecond line."));
    ASSERT_EQ(r->status, 303) << r->body;
    // substr(10) drops "/problems/", ten characters, leaving the new number.
    const int n = std::stoi(r->get_header_value("Location").substr(10));
    Json p = problem(n);
    // 12/05/26 is read month/day/year, giving 2026-12-05.
    EXPECT_EQ(p["reqdCompDate"], "2026-12-05");
    EXPECT_EQ(p["userReporting"], "ROB");
    std::vector<std::string> lines = p["text"];
    // 72 characters: adding " PAGES" would make 78, over the 76 a line takes, so the break falls
    // before PAGES.
    EXPECT_EQ(lines[0], "THE PRINTER ON THE SECOND FLOOR JAMS WHENEVER A DOCUMENT LONGER THAN TEN");
    EXPECT_EQ(lines[1], "PAGES IS SENT TO IT FROM THE ACCOUNTING MACHINES, AND THE TRAY LIGHT KEEPS");
    EXPECT_EQ(lines[2], "BLINKING AFTER THAT");
    // The newline typed in the form starts its own line.
    EXPECT_EQ(lines[3], "SECOND LINE.");

    // The API wraps the same; an ISO date too; a word longer than a line is cut.
    Json body = reported(Json{{"description", "wrapped"}, {"reqdCompDate", "2026-12-24"},
                              {"text", {paragraph, std::string(80, 'w')}}});
    r = client().Post("/api/v1/problems", httplib::Headers{{"Authorization", basic("alice")}}, body.dump(),
                      "application/json");
    ASSERT_EQ(r->status, 201) << r->body;
    Json q = Json::parse(r->body);
    EXPECT_EQ(q["reqdCompDate"], "2026-12-24");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q["text"][i], lines[i]);
    // 80 'w's: 76 fill one line, the other 4 go on the next, upper-cased.
    EXPECT_EQ(q["text"][3], std::string(76, 'W'));
    EXPECT_EQ(q["text"][4], "WWWW");

    // Refused only past 16 lines.
    r = post("rob", "/report", "description=long&dept=Sales&priority=5&assignTo=Gus+Tanaka&text=" + urlEncode(paragraph + std::string(14, '\n') + "x"));
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(has(r->body, "Description text takes at most 16 lines")) << r->body;
}

TEST_F(People, TheChangeFormOffersTheListsAndKeepsAValueNoLongerInATable) {
    // Values the terminal wrote that the test expects to be missing from the lists.
    terminalChanges(1004, [](data::QVLRecord& r) {
        r.Dept = "GONE DEPT";
        r.AssignTo = "RETIRED";
        r.Status = "C";
    });
    auto page = get("alice", "/problems/1004/edit");
    ASSERT_EQ(page->status, 200);
    const std::string& b = page->body;
    // An input with a datalist keeps the stored value while still offering the list.
    EXPECT_TRUE(has(tagOf(b, "f-dept"), "value=\"GONE DEPT\""));
    EXPECT_TRUE(has(tagOf(b, "f-dept"), "list=\"l-dept\""));
    EXPECT_TRUE(has(b, "<datalist id=\"l-dept\">"));
    EXPECT_TRUE(has(tagOf(b, "f-assignTo"), "value=\"RETIRED\""));
    // The status select marks the stored code and shows its name.
    EXPECT_TRUE(has(b, "<option value=\"C\" selected>Closed</option>"));
    EXPECT_TRUE(has(tagOf(b, "f-priority"), "<select"));
    EXPECT_TRUE(has(tagOf(b, "f-openDate"), "type=\"date\""));
    EXPECT_TRUE(has(get("alice", "/problems/1004")->body, "<th>Status</th><td>Closed</td>"));
}

TEST_F(People, OnesOwnProblemsAndTheOpenDateFilter) {
    // rob reports one; a terminal opened another today, and gave one to ALICE.
    ASSERT_EQ(post("rob", "/report", "description=mine&dept=Sales&priority=5&assignTo=Gus+Tanaka")->status, 303);
    // Problem 1010 is given to ALICE, so alice's own list has exactly that one.
    terminalChanges(1010, [](data::QVLRecord& r) { r.AssignTo = "ALICE"; });
    auto r = get("rob", "/mine");
    // /mine only redirects: a requester to problems they reported, a staff user to those assigned
    // to them.
    ASSERT_EQ(r->status, 303);
    EXPECT_EQ(r->get_header_value("Location"), "/log/number?user=ROB");
    auto mine = get("rob", "/log/number?user=ROB");
    EXPECT_TRUE(has(mine->body, ">MINE<")) << mine->body;
    // One match per table row, on the start of its first cell.
    std::regex rows("<tr><td class=\"c-");
    auto count = [&](const std::string& page) {
        return std::distance(std::sregex_iterator(page.begin(), page.end(), rows), std::sregex_iterator());
    };
    EXPECT_EQ(count(mine->body), 1);
    EXPECT_EQ(get("alice", "/mine")->get_header_value("Location"), "/log/number?assignto=ALICE");
    EXPECT_EQ(count(get("alice", "/log/number?assignto=ALICE")->body), 1);

    // Today's open problems by priority, or in a range of open dates; "this
    // week" from Monday (2026-12-13 is a Sunday). The demo's dates are its
    // own: what is expected is counted from the API's whole list.
    terminalChanges(1011, [&](data::QVLRecord& r) { r.OpenDate = clock.today() - 6; });
    // limit=1000 so the whole list is read for the expected counts.
    Json all = Json::parse(get("alice", "/api/v1/problems?limit=1000")->body)["problems"];
    // ISO dates compare correctly as strings; a problem without an open date is not counted.
    auto expected = [&](const std::string& from, const std::string& to, bool open) {
        long n = 0;
        for (const Json& p : all)
            if (p["openDate"].is_string() && p["openDate"] >= from && p["openDate"] <= to && (!open || p["status"] == "O"))
                ++n;
        return n;
    };
    // At least one match, so the comparisons below are not between two empty lists.
    ASSERT_GE(expected("2026-12-13", "2026-12-13", true), 1);
    // Both spellings of one day, the range mixing an ISO date and a month/day/year date, must give
    // the same rows.
    for (std::string q : {"status=O&opened=today", "status=O&openfrom=2026-12-13&opento=12/13/26"})
        EXPECT_EQ(count(get("alice", "/log/priority?" + q)->body), expected("2026-12-13", "2026-12-13", true)) << q;
    auto week = get("alice", "/log/opendate?opened=week&limit=1000");
    // The count is capped at 20 rows here even though limit=1000 is asked for.
    EXPECT_EQ(count(week->body), std::min(20L, expected("2026-12-07", "2026-12-13", false))) << week->body;
    // Monday is in the week; Saturday 2026-12-06 is not.
    EXPECT_TRUE(has(week->body, ">2026-12-07<"));
    EXPECT_FALSE(has(week->body, ">2026-12-06<"));
    // A range whose start is after its end is refused.
    EXPECT_EQ(get("alice", "/log/priority?openfrom=2026-12-13&opento=2026-12-01")->status, 400);

    // The headings switch to their order and keep the filters.
    auto list = get("alice", "/log/number?status=O&opened=today");
    // The heading's link holds the same filters, with & written as &amp;.
    EXPECT_TRUE(has(list->body, "href=\"/log/priority?status=O&amp;opened=today\"")) << list->body;
    EXPECT_TRUE(has(list->body, "aria-sort=\"ascending\""));
}

}  // namespace
}  // namespace qv::web::test

namespace qv::web::test {
namespace {

TEST_F(People, TheFilteredViewAsAPdfMadeWhileItIsSent) {
    auto r = get("alice", "/log/priority.pdf?status=O&opened=");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");
    // Chunked transfer: the length was not known when the answer began.
    EXPECT_EQ(r->get_header_value("Transfer-Encoding"), "chunked") << "sent as it is made";
    // rfind from position 0 is a starts-with test.
    EXPECT_EQ(r->body.rfind("%PDF", 0), 0u);
    // %%EOF within the last 16 bytes means the document arrived whole.
    EXPECT_NE(r->body.find("%%EOF", r->body.size() - 16), std::string::npos) << "whole";
    // A whole listing the same way.
    r = get("alice", "/api/v1/listings/RPT_NUM.pdf");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_NE(r->body.find("%%EOF", r->body.size() - 16), std::string::npos);
    // A start date that cannot be read is refused for the PDF too.
    EXPECT_EQ(get("alice", "/log/priority.pdf?openfrom=someday")->status, 400);
    // The list page links to its PDF with the same filters.
    EXPECT_TRUE(has(get("alice", "/log/priority?status=O")->body, "href=\"/log/priority.pdf?status=O\""));
}

}  // namespace
}  // namespace qv::web::test

namespace qv::web::test {
namespace {

// The value of a cookie the answer sets ("" when none).
std::string setCookie(const httplib::Result& r, const std::string& name) {
    // Takes the first Set-Cookie starting "<name>=" and returns the text up to the first ';':
    // "qvsession=abc; Path=/" gives "abc"; with no ';' the rest of the header is returned.
    for (const auto& [k, v] : r->headers)
        if (k == "Set-Cookie" && v.rfind(name + "=", 0) == 0) return v.substr(name.size() + 1, v.find(';') - name.size() - 1);
    return "";
}

// The value attribute right after name="<name>", or "" when absent.
std::string hiddenValue(const std::string& page, const std::string& name) {
    std::smatch m;
    std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
    return std::regex_search(page, m, re) ? m[1].str() : "";
}

TEST_F(People, AFormSentAfterItsSessionEndedComesBackFilledAfterTheLogIn) {
    // Logs in through the form with the password SetUp saved; a non-empty kept is sent as the
    // qvkept cookie.
    auto logIn = [&](const std::string& who, const std::string& kept) {
        httplib::Headers h;
        if (!kept.empty()) h.emplace("Cookie", "qvkept=" + kept);
        return client().Post("/login", h, "name=" + who + "&password=" + who + "-secret&next=/",
                             "application/x-www-form-urlencoded");
    };
    // The session cookie, plus qvkept only when one is given.
    auto as = [](const std::string& session, const std::string& kept = "") {
        return httplib::Headers{{"Cookie", "qvsession=" + session + (kept.empty() ? "" : "; qvkept=" + kept)}};
    };
    std::string session = setCookie(logIn("alice", ""), "qvsession");
    ASSERT_FALSE(session.empty());
    auto form = client().Get("/problems/1006/edit", as(session));
    ASSERT_EQ(form->status, 200);
    const std::string version = hiddenValue(form->body, "version"), csrf = hiddenValue(form->body, "csrf");
    // The session ends (a log-out elsewhere); meanwhile a terminal changes another field.
    ASSERT_EQ(client().Post("/logout", as(session), "csrf=" + csrf, "application/x-www-form-urlencoded")->status, 303);
    terminalChanges(1006, [](data::QVLRecord& r) { r.Priority = r.Priority == 9 ? 8 : 9; });
    const Json terminal = problem(1006);

    // Sent with the ended session: nothing is written, the typed form is kept and a qvkept cookie
    // is set.
    auto r = client().Post("/problems/1006", as(session),
                           "csrf=" + csrf + "&version=" + version + "&description=typed+before+the+end",
                           "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 303);
    EXPECT_EQ(r->get_header_value("Location"), "/login?kept=1");
    const std::string kept = setCookie(r, "qvkept");
    ASSERT_FALSE(kept.empty());
    EXPECT_NE(problem(1006)["description"], "TYPED BEFORE THE END") << "nothing written without a session";
    EXPECT_TRUE(has(client().Get("/login?kept=1")->body, "What you typed is kept"));
    // Kept in the folder: the qvweb the log-in reaches finds it.
    restartServer();

    // Another user logging in elsewhere does not get it; a requester here
    // takes it, then it is theirs alone.
    EXPECT_EQ(logIn("rob", "not-" + kept)->get_header_value("Location"), "/");
    // alice, who sent the form, logs in with the cookie and is sent to /kept.
    r = logIn("alice", kept);
    EXPECT_EQ(r->get_header_value("Location"), "/kept");
    session = setCookie(r, "qvsession");
    EXPECT_EQ(logIn("rob", kept)->get_header_value("Location"), "/") << "taken by alice already";

    // The kept form is shown once, refilled with what was typed and the version it started from.
    auto back = client().Get("/kept", as(session, kept));
    ASSERT_EQ(back->status, 200);
    EXPECT_TRUE(has(back->body, "Your session had ended"));
    EXPECT_TRUE(has(tagOf(back->body, "f-description"), "value=\"typed before the end\""));
    EXPECT_EQ(hiddenValue(back->body, "version"), version) << "checked against the version it started from";
    EXPECT_EQ(setCookie(back, "qvkept"), "") << "the browser forgets it";
    // A second visit finds nothing and goes to the start page.
    EXPECT_EQ(client().Get("/kept", as(session, kept))->get_header_value("Location"), "/") << "shown once";

    // Saved from there: merged with the terminal's change meanwhile.
    r = client().Post("/problems/1006", as(session),
                      "csrf=" + hiddenValue(back->body, "csrf") + "&version=" + version + "&description=typed+before+the+end",
                      "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 303) << r->body;
    EXPECT_EQ(problem(1006)["description"], "TYPED BEFORE THE END");
    EXPECT_EQ(problem(1006)["priority"], terminal["priority"]);
}

}  // namespace
}  // namespace qv::web::test
