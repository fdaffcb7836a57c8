// The API's writes against a running server, with a terminal station of the
// test's own on the same folder changing and deleting problems meanwhile.
#include <atomic>
#include <cerrno>
#include <map>

#include <sodium.h>

#include "data/data_store.h"
#include "data/history.h"
#include "data/os_file.h"
#include "data/record_update.h"
#include "data/records.h"
#include "web/web_text.h"
#include "web_fixture.h"

namespace qv::web::test {
namespace {

using Json = nlohmann::ordered_json;

class ApiWrite : public WebTest {
protected:
    void SetUp() override {
        demo(20);
        startServer();
    }
    ClientResult send(const char* method, const std::string& path, const Json& body, const std::string& version = "") {
        ClientHeaders h;
        if (!version.empty()) h.emplace("If-Match", "\"" + version + "\"");
        std::string text = body.is_null() ? "" : body.dump();
        auto c = client();
        std::string m = method;
        if (m == "POST") return c.Post(path, h, text, "application/json");
        if (m == "PUT") return c.Put(path, h, text, "application/json");
        return c.Delete(path, h);
    }
    Json get(const std::string& path) {
        auto r = client().Get(path);
        return r && r->status == 200 ? Json::parse(r->body) : Json();
    }
    // What another station (a terminal) does to problem n: its change,
    // through the same update service the terminal's form uses.
    void terminalChange(int n, const char* description) {
        data::QvLogFile log(dir, clock);
        log.share();
        ASSERT_EQ(log.errorCode(), 0);
        log.rec.Number = n;
        log.get(data::QVLRecord::NumberKey);
        ASSERT_EQ(log.errorCode(), 0);
        data::RecordImage before = log.image();
        log.rec.Description = description;
        auto r = data::updateRecord(log, {data::Operation::Change, log.pointer(), before, log.image()});
        ASSERT_EQ(r.outcome, data::Outcome::Written);
    }
    void terminalDelete(int n) {
        data::QvLogFile log(dir, clock);
        log.share();
        log.rec.Number = n;
        log.get(data::QVLRecord::NumberKey);
        ASSERT_EQ(log.errorCode(), 0);
        auto r = data::updateRecord(log, {data::Operation::Delete, log.pointer(), log.image(), {}});
        ASSERT_EQ(r.outcome, data::Outcome::Written);
    }
};

TEST_F(ApiWrite, ReportAProblemAsTheTerminalDoes) {
    auto r = send("POST", "/api/v1/problems",
                  {{"description", "Printer jams"}, {"dept", "shipping"}, {"priority", 3}, {"assignTo", "eli novak"},
                   {"userReporting", "kim"}, {"reqdCompDate", "12/20/26"}, {"text", {"first line", "second"}},
                   {"version", "ignored"}, {"colour", "ignored"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    Json p = Json::parse(r->body);
    EXPECT_EQ(p["number"], 1020 + 100) << "the highest number plus 100";
    EXPECT_EQ(r->get_header_value("Location"), "/api/v1/problems/1120");
    EXPECT_EQ(p["status"], "O");
    EXPECT_EQ(p["openDate"], "2026-12-13");
    EXPECT_EQ(p["timeOpened"], "9:05:03");
    EXPECT_EQ(p["dept"], "Shipping") << "the department as the table holds it";
    EXPECT_EQ(p["assignTo"], "Eli Novak");
    EXPECT_EQ(p["description"], "PRINTER JAMS") << "upper case, as the terminal's form stores it";
    EXPECT_EQ(p["userReporting"], "KIM");
    EXPECT_EQ(p["reqdCompDate"], "2026-12-20");
    EXPECT_EQ(p["text"][1], "SECOND");
    EXPECT_EQ(get("/api/v1/problems/1120"), p);

    r = send("POST", "/api/v1/problems", reported({{"number", 1120}, {"description", "again"}}));
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(Json::parse(r->body), Json({{"error", "CREATES DUPLICATE ENTRY"}}));

    struct Bad {
        Json body;
        const char* field;
    } bad[] = {
        {{{"userReporting", "x"}}, "description"},
        {{{"description", "ok"}, {"priority", ""}}, "priority"},
        {{{"description", "ok"}, {"dept", ""}}, "dept"},
        {{{"description", std::string(31, 'A')}}, "description"},
        {{{"description", "ok"}, {"dept", "Nowhere"}}, "dept"},
        {{{"description", "ok"}, {"priority", 11}}, "priority"},
        {{{"description", "ok"}, {"assignTo", "Nobody Known"}}, "assignTo"},
        {{{"description", "ok"}, {"reqdCompDate", "2026-13-01"}}, "reqdCompDate"},
        {{{"description", "ok"}, {"text", std::vector<std::string>(17, "x")}}, "text"},
        {{{"description", "ok"}, {"text", [] {
              // A line too long is wrapped: here into a 17th line.
              std::vector<std::string> lines(15, "x");
              lines.push_back(std::string(77, 'x'));
              return lines;
          }()}}, "text"},
        {{{"description", "5 \xe2\x82\xac"}}, "description"},
        {{{"description", "ok"}, {"number", 0}}, "number"},
        {{{"description", {1, 2}}}, "description"},
    };
    for (const Bad& b : bad) {
        r = send("POST", "/api/v1/problems", reported(b.body));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << b.body;
        EXPECT_EQ(Json::parse(r->body)["field"], b.field) << r->body;
    }
    r = client().Post("/api/v1/problems", "{\"description\":\"x\"}", "text/plain");
    EXPECT_EQ(r->status, 415) << "a body that is not JSON: no form of another site can send it";
    r = client().Post("/api/v1/problems", "{not json", "application/json");
    EXPECT_EQ(r->status, 400);
}

// Past the field's last number (9999999) a report takes the next free
// number that fits; "no number left" is never said of a log with room.
TEST_F(ApiWrite, ReportNumbersNeverRunOut) {
    auto report = [&](const Json& body) {
        auto r = send("POST", "/api/v1/problems", reported(body));
        EXPECT_EQ(r->status, 201) << r->body;
        return r->status == 201 ? Json::parse(r->body)["number"].get<int>() : 0;
    };
    EXPECT_EQ(get("/api/v1/problems/proposed-number")["number"], 1120);
    EXPECT_EQ(report({{"number", 9999950}, {"description", "typed"}}), 9999950);
    EXPECT_EQ(report({{"description", "next"}}), 9999951);
    EXPECT_EQ(report({{"description", "next"}}), 9999952);
    EXPECT_EQ(report({{"number", 9999999}, {"description", "the last"}}), 9999999);
    EXPECT_EQ(get("/api/v1/problems/proposed-number")["number"], 9999998);
    EXPECT_EQ(report({{"description", "below"}}), 9999998);
    EXPECT_EQ(report({{"description", "below"}}), 9999997);
}

// A change to the values the problem holds writes nothing.
TEST_F(ApiWrite, AnUnchangedSaveWritesNothing) {
    Json p = get("/api/v1/problems/1008");
    Json whole = p;
    for (const char* notEntered : {"number", "timeOpened", "version"}) whole.erase(notEntered);
    const std::size_t entries = data::readHistoryFile(dir).entries.size();
    auto r = send("PUT", "/api/v1/problems/1008", whole, p["version"]);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(Json::parse(r->body), p);
    EXPECT_EQ(data::readHistoryFile(dir).entries.size(), entries);
    whole["priority"] = p["priority"] == 7 ? 6 : 7;
    r = send("PUT", "/api/v1/problems/1008", whole, p["version"]);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(data::readHistoryFile(dir).entries.size(), entries + 1);
}

TEST_F(ApiWrite, ChangesStartFromAVersionAndMeetTheTerminalsChanges) {
    Json p = get("/api/v1/problems/1005");
    ASSERT_FALSE(p.is_null());
    std::string v0 = p["version"];
    auto r = send("PUT", "/api/v1/problems/1005", {{"description", "x"}});
    EXPECT_EQ(r->status, 428);

    r = send("PUT", "/api/v1/problems/1005", {{"status", "c"}, {"closeDate", "2026-12-13"}}, v0);
    ASSERT_EQ(r->status, 200) << r->body;
    Json changed = Json::parse(r->body);
    EXPECT_EQ(changed["status"], "C");
    EXPECT_EQ(changed["description"], p["description"]) << "fields not sent keep their values";
    std::string v1 = changed["version"];
    EXPECT_NE(v1, v0);
    EXPECT_EQ(r->get_header_value("ETag"), "\"" + v1 + "\"");

    // A terminal station changes it; a change from the version before is
    // refused with theirs.
    terminalChange(1005, "CHANGED AT THE TERMINAL");
    r = send("PUT", "/api/v1/problems/1005", {{"status", "O"}}, v1);
    ASSERT_EQ(r->status, 409);
    Json conflict = Json::parse(r->body);
    EXPECT_EQ(conflict["error"], "CHANGED BY ANOTHER STATION");
    EXPECT_EQ(conflict["current"]["description"], "CHANGED AT THE TERMINAL");
    EXPECT_EQ(get("/api/v1/problems/1005")["status"], "C") << "nothing written";
    // From their version it goes through.
    r = send("PUT", "/api/v1/problems/1005", {{"status", "O"}}, conflict["current"]["version"]);
    EXPECT_EQ(r->status, 200);

    // Refusals name the field, as the update form's rules do.
    std::string v = get("/api/v1/problems/1005")["version"];
    for (auto [body, field] : std::vector<std::pair<Json, const char*>>{
             {{{"priority", 0}}, "priority"}, {{{"priority", 11}}, "priority"}, {{{"status", ""}}, "status"},
             {{{"description", ""}}, "description"}, {{{"openDate", "2/30/92"}}, "openDate"}}) {
        r = send("PUT", "/api/v1/problems/1005", body, v);
        EXPECT_EQ(r->status, 400) << body;
        EXPECT_EQ(Json::parse(r->body)["field"], field);
    }
    // The whole problem sent back, as the change form sends it, with one
    // field changed: the texts left as they were keep their letters' case;
    // a text typed anew is upper-cased, as the terminal's form stores it.
    p = get("/api/v1/problems/1008");
    ASSERT_NE(p["description"], upperCased(p["description"].get<std::string>())) << "the demo has mixed case";
    Json whole = p;
    for (const char* notEntered : {"number", "timeOpened", "version"}) whole.erase(notEntered);
    whole["priority"] = 7;
    whole["text"][1] = "typed on the web";
    whole["assignTo"] = "  typed anew";
    r = send("PUT", "/api/v1/problems/1008", whole, p["version"]);
    ASSERT_EQ(r->status, 200) << r->body;
    Json kept = Json::parse(r->body);
    for (const char* f : {"dept", "userReporting", "description"}) EXPECT_EQ(kept[f], p[f]) << f;
    EXPECT_EQ(kept["assignTo"], "TYPED ANEW") << "leading blanks dropped, as the terminal's field drops them";
    EXPECT_EQ(kept["text"][0], p["text"][0]);
    EXPECT_EQ(kept["text"][1], "TYPED ON THE WEB");
    EXPECT_EQ(kept["priority"], 7);

    // A number another problem has.
    r = send("PUT", "/api/v1/problems/1005", {{"number", 1006}}, v);
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(Json::parse(r->body)["error"], "CREATES DUPLICATE ENTRY");
}

// Versions from before an upgrade (a 16-byte BLAKE2b digest of the record and
// memo) still start a change; once it is written they are out of date.
TEST_F(ApiWrite, AVersionAnEarlierServerGaveStillStartsAChange) {
    std::string earlier;
    {
        data::QvLogFile log(dir, clock);
        log.share();
        log.rec.Number = 1005;
        log.get(data::QVLRecord::NumberKey);
        ASSERT_EQ(log.errorCode(), 0);
        data::RecordImage image = log.image();
        unsigned char digest[16];
        crypto_generichash(digest, sizeof digest, image.data(), image.size(), nullptr, 0);
        earlier = hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    }
    ASSERT_NE(get("/api/v1/problems/1005")["version"], earlier);
    auto r = send("PUT", "/api/v1/problems/1005", {{"description", "from an old version"}}, earlier);
    ASSERT_EQ(r->status, 200) << r->body;
    r = send("PUT", "/api/v1/problems/1005", {{"description", "again from it"}}, earlier);
    EXPECT_EQ(r->status, 409) << r->body;
    EXPECT_EQ(get("/api/v1/problems/1005")["description"], "FROM AN OLD VERSION");
}

TEST_F(ApiWrite, DeletedMeanwhileAChangeAddsItAnewADeleteIsDone) {
    Json p = get("/api/v1/problems/1007");
    terminalDelete(1007);
    // A change of some fields has nothing to take the others from.
    auto r = send("PUT", "/api/v1/problems/1007", {{"status", "C"}, {"closeDate", "2026-12-13"}}, p["version"]);
    EXPECT_EQ(r->status, 404) << r->body;
    EXPECT_EQ(client().Get("/api/v1/problems/1007")->status, 404) << "no problem made of two fields";
    // The whole problem, as the change form sends it, is added anew, with
    // the time it was opened.
    Json whole = p;
    for (const char* notEntered : {"number", "version"}) whole.erase(notEntered);
    whole["description"] = "still needed";
    r = send("PUT", "/api/v1/problems/1007", whole, p["version"]);
    ASSERT_EQ(r->status, 201) << r->body;
    Json anew = Json::parse(r->body);
    EXPECT_NE(anew["note"].get<std::string>().find("added anew"), std::string::npos);
    EXPECT_EQ(get("/api/v1/problems/1007")["description"], "STILL NEEDED");
    EXPECT_EQ(get("/api/v1/problems/1007")["openDate"], p["openDate"]);
    EXPECT_EQ(get("/api/v1/problems/1007")["timeOpened"], p["timeOpened"]);

    std::string v = get("/api/v1/problems/1007")["version"];
    r = send("DELETE", "/api/v1/problems/1007", nullptr, p["version"]);
    EXPECT_EQ(r->status, 409) << "a delete from an old version";
    r = send("DELETE", "/api/v1/problems/1007", nullptr);
    EXPECT_EQ(r->status, 428);
    r = send("DELETE", "/api/v1/problems/1007", nullptr, v);
    EXPECT_EQ(r->status, 204);
    r = send("DELETE", "/api/v1/problems/1007", nullptr, v);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(client().Get("/api/v1/problems/1007")->status, 404);
}

TEST_F(ApiWrite, CodeTables) {
    auto r = send("POST", "/api/v1/priorities", {{"priority", 3}, {"description", "Again"}});
    EXPECT_EQ(r->status, 409) << "level 3 exists";
    r = send("POST", "/api/v1/priorities", {{"priority", 11}, {"description", "Too high"}});
    EXPECT_EQ(r->status, 400);
    r = send("POST", "/api/v1/priorities", {{"priority", 4}, {"description", ""}});
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(Json::parse(r->body)["field"], "description");

    // A row sent back as it was keeps its letters' case; typed anew, an
    // assignee is upper-cased and left-justified.
    Json row = get("/api/v1/assignees")["assignees"][0];
    ASSERT_NE(row["assignTo"], upperCased(row["assignTo"].get<std::string>())) << "the demo has mixed case";
    std::string rowPath = "/api/v1/assignees/" + std::to_string(row["id"].get<int>());
    r = send("PUT", rowPath, {{"assignTo", row["assignTo"]}}, row["version"]);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(Json::parse(r->body)["assignTo"], row["assignTo"]);
    r = send("POST", "/api/v1/assignees", {{"assignTo", "  new person"}});
    ASSERT_EQ(r->status, 201) << r->body;
    Json a = Json::parse(r->body);
    EXPECT_EQ(a["assignTo"], "NEW PERSON");
    std::string path = "/api/v1/assignees/" + std::to_string(a["id"].get<int>());
    EXPECT_EQ(get(path), a);
    r = send("PUT", path, {{"assignTo", "other person"}}, a["version"]);
    ASSERT_EQ(r->status, 200);
    r = send("PUT", path, {{"assignTo", "third"}}, a["version"]);
    EXPECT_EQ(r->status, 409) << "from the version before";
    r = send("DELETE", path, nullptr, get(path)["version"]);
    EXPECT_EQ(r->status, 204);

    // A department left out (or misspelt) is refused, not written blank.
    Json dept = get("/api/v1/departments")["departments"][0];
    std::string deptPath = "/api/v1/departments/" + std::to_string(dept["id"].get<int>());
    r = send("PUT", deptPath, {{"name", "Renamed"}}, dept["version"]);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(Json::parse(r->body)["field"], "dept");
    EXPECT_EQ(get(deptPath), dept);
    EXPECT_EQ(send("POST", "/api/v1/departments", Json::object())->status, 400);

    // A blank department is written but has no entry in the list.
    std::size_t before = get("/api/v1/departments")["departments"].size();
    r = send("POST", "/api/v1/departments", {{"dept", ""}});
    EXPECT_EQ(r->status, 201);
    r = send("POST", "/api/v1/departments", {{"dept", "Mixed Case"}});
    EXPECT_EQ(Json::parse(r->body)["dept"], "Mixed Case");
    EXPECT_EQ(get("/api/v1/departments")["departments"].size(), before + 1);
}

TEST_F(ApiWrite, AFailingDiskAnswers503AndWritesNothing) {
    Json p = get("/api/v1/problems/1004");
    server->stations().forEach([](WebStation& st) { st.log.setWriteFault([] { return ENOSPC; }); });
    auto r = send("PUT", "/api/v1/problems/1004", {{"description", "lost?"}}, p["version"]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_NE(r->body.find("QVLOG"), std::string::npos) << r->body;
    // The station that failed left no hold behind: the same stations fail
    // an add just as well, and serve on once the disk is back.
    r = send("POST", "/api/v1/problems", reported({{"description", "lost too?"}}));
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(get("/api/v1/problems/1004"), p) << "nothing written, reads go on";

    server->stations().forEach([](WebStation& st) { st.log.setWriteFault(nullptr); });
    r = send("PUT", "/api/v1/problems/1004", {{"description", "saved"}}, p["version"]);
    EXPECT_EQ(r->status, 200) << r->body;
    std::string check = std::string(QVTOOL_PATH) + " check " + dir + " >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << "the folder checks clean";
}

// What the files hold, read by a station of the test's own: every problem
// and department by record number, and the history's entries.
struct Held {
    std::map<data::RecordNumber, data::RecordImage> problems, depts;
    std::size_t history = 0;
    bool operator==(const Held&) const = default;
};

template <class File>
std::map<data::RecordNumber, data::RecordImage> recordsOf(File& f) {
    std::map<data::RecordNumber, data::RecordImage> out;
    const data::RecordNumber slots = f.slotCount();
    for (data::RecordNumber n = 1; n <= slots; ++n) {
        f.get(n);
        if (f.errorCode() == 0) out[n] = f.image();
    }
    return out;
}

class FailingDiskApi : public ApiWrite {
protected:
    Held held() {
        // The server's stations first, which repair a file a change left
        // marked as changing.
        client().Get("/api/v1/problems?limit=1");
        client().Get("/api/v1/departments");
        Held h;
        data::QvLogFile log(dir, clock);
        data::QvDeptFile dept(dir, clock);
        log.share();
        dept.share();
        EXPECT_EQ(log.errorCode() | dept.errorCode(), 0);
        h.problems = recordsOf(log);
        h.depts = recordsOf(dept);
        h.history = data::readHistoryFile(dir).entries.size();
        return h;
    }
    // Every write of the server's stations (their files and history) from
    // the `at`-th on (or that one only) fails with err; 0 clears.
    void failWrites(int at, int err, bool persisting) {
        writes_ = 0;
        std::function<int()> f;
        if (at > 0)
            f = [this, at, err, persisting] {
                const int n = ++writes_;
                return (persisting ? n >= at : n == at) ? err : 0;
            };
        server->stations().forEach([&](WebStation& st) {
            for (data::RecordFile* file : st.files()) file->setWriteFault(f);
            st.history.setWriteFault(f);
        });
    }
    std::atomic<int> writes_{0};
};

struct ApiCase {
    const char* name;
    const char* method;
    std::string path;  // "{dept}": the first department's
    Json body;
    int ok;
};

// Every write position of each kind of write, failing with no space and
// with an I/O error: a write answered 503 wrote nothing, its history entry
// included; a write that could not be taken back is answered 500 with the
// outcome unknown and the number, never 503.
TEST_F(FailingDiskApi, AWriteAnsweredAsFailedIsNotInTheFiles) {
    const std::string deptPath =
        "/api/v1/departments/" + std::to_string(get("/api/v1/departments")["departments"][0]["id"].get<int>());
    for (int err : {ENOSPC, EIO}) {
        // Each error deletes a problem of its own and adds a department of its own.
        const std::string e = err == ENOSPC ? "5" : "7";
        const ApiCase cases[] = {
            {"add", "POST", "/api/v1/problems", reported({{"description", "reported on a full disk"}}), 201},
            {"change", "PUT", "/api/v1/problems/1004", {{"description", "changed on a full disk " + e}, {"dept", "shipping"}}, 200},
            {"delete", "DELETE", "/api/v1/problems/100" + e, nullptr, 204},
            {"code table add", "POST", "/api/v1/departments", {{"dept", "Audit " + e}}, 201},
            {"code table change", "PUT", deptPath, {{"dept", "Renamed " + e}}, 200},
        };
        for (const ApiCase& c : cases) {
            for (int at = 1;; ++at) {
                SCOPED_TRACE(std::string(c.name) + (err == ENOSPC ? ", no space" : ", I/O error") + ", write " +
                             std::to_string(at) + " fails");
                const Held before = held();
                const Json current = std::string(c.method) == "POST" ? Json() : get(c.path);
                ASSERT_TRUE(current.is_null() || current.contains("version")) << current.dump();
                const std::string version = current.is_null() ? "" : current["version"].get<std::string>();
                failWrites(at, err, false);
                auto r = send(c.method, c.path, c.body, version);
                const bool reached = writes_ >= at;
                failWrites(0, 0, false);
                ASSERT_TRUE(r);
                if (!reached) {
                    EXPECT_EQ(r->status, c.ok) << r->body;
                    break;
                }
                EXPECT_EQ(r->status, 503) << r->body;
                EXPECT_TRUE(held() == before) << "answered " << r->status << ", yet the files changed: " << r->body;
            }
        }
    }
    std::string check = std::string(QVTOOL_PATH) + " check " + dir + " >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << "the folder checks clean";
}

TEST_F(FailingDiskApi, AWriteThatCannotBeTakenBackIsAnsweredAsUnknown) {
    struct Unknown {
        const char* name;
        const char* method;
        const char* path;
        Json body;
        const char* numberName;
    };
    const Unknown cases[] = {
        {"add", "POST", "/api/v1/problems", reported({{"number", 4321}, {"description", "perhaps written"}}), "number"},
        {"change", "PUT", "/api/v1/problems/1006", {{"description", "perhaps changed"}}, "number"},
    };
    for (const Unknown& c : cases) {
        SCOPED_TRACE(c.name);
        bool unknown = false;
        // Every write fails from one on, so that taking back fails too:
        // early on the change is refused whole (503), later it may be in
        // the files (500).
        for (int at = 1; !unknown; ++at) {
            ASSERT_LT(at, 200) << "never answered as unknown";
            const Held before = held();
            const std::string version = std::string(c.method) == "POST" ? "" : get(c.path)["version"].get<std::string>();
            failWrites(at, EIO, true);
            auto r = send(c.method, c.path, c.body, version);
            failWrites(0, 0, false);
            ASSERT_TRUE(r);
            if (r->status == 503) {
                EXPECT_TRUE(held() == before) << "answered 503, yet the files changed";
                continue;
            }
            ASSERT_EQ(r->status, 500) << r->body;
            unknown = true;
            Json b = Json::parse(r->body);
            EXPECT_EQ(b["outcome"], "unknown");
            EXPECT_EQ(b[c.numberName], std::string(c.method) == "POST" ? 4321 : 1006);
            EXPECT_NE(b["error"].get<std::string>().find("qvtool check"), std::string::npos) << r->body;
            // The next request settles it: the record as it was or as meant,
            // and the folder checks clean.
            const Held after = held();
            EXPECT_TRUE(after.depts == before.depts);
            std::string check = std::string(QVTOOL_PATH) + " check " + dir + " >/dev/null";
            EXPECT_EQ(std::system(check.c_str()), 0) << "the folder checks clean";
        }
    }
}

// A read that failed in a request proposes no number and lets nothing be
// written: here the last problem's memo leads past the end of the memo file.
TEST_F(FailingDiskApi, ANumberIsNeverProposedFromAReadThatFailed) {
    data::QvLogFile log(dir, clock);
    log.share();
    ASSERT_EQ(log.errorCode(), 0);
    const Held before = held();
    log.clear(data::Fill::Highest);
    log.set(data::QVLRecord::NumberKey);
    log.previous();
    ASSERT_EQ(log.errorCode(), 0);
    const data::RecordNumber last = log.pointer();
    log.close();
    data::OsFile dat;
    bool ro = false;
    ASSERT_EQ(dat.open(dir + "/QVLOG.DAT", "QVLOG.DAT", ro), 0);
    data::DataHeader h;
    dat.readExact(h.raw, data::kHeaderSize, 0, "HEADER");
    std::uint8_t head[4], far[4];
    dat.readExact(head, 4, h.slotOffset(last) + 1, "RECORD");
    data::put32(far, 0x00FFFFFF);
    dat.write(far, 4, h.slotOffset(last) + 1);

    auto r = send("POST", "/api/v1/problems", reported({{"description", "number from a failed read"}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503) << r->body;
    dat.write(head, 4, h.slotOffset(last) + 1);
    dat.close();
    EXPECT_TRUE(held() == before) << "the add answered " << r->status << " was written";
}

}  // namespace
}  // namespace qv::web::test
