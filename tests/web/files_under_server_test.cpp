// Files of the folder changed behind a running server: cut short (to nothing
// or to half), removed and made again by another station, or replaced. The
// server goes on serving and answers what it meets as damage; it never ends
// by a signal, and never writes into a file no other station uses.
#include <filesystem>
#include <fstream>
#include <set>

#include "data/records.h"
#include "web_fixture.h"

namespace qv::web::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class FilesUnderServer : public WebTest {
protected:
    // A server on a demo folder of its own, made afresh.
    void freshServer(int problems) {
        stopServer();
        // The folder the last one made (the demo is its "d").
        const fs::path last(dir);
        const fs::path made = last.filename() == "d" ? last.parent_path() : last;
        if (made.string().rfind("/tmp/qvweb-test-", 0) == 0 && made.string().size() > 16) fs::remove_all(made);
        dir = makeTempFolder();
        demo(problems);
        startServer();
    }
    void stopServer() {
        if (server) server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
    }
    // The highest problem number, read by a station of the test's own.
    int lastNumber() {
        data::QvLogFile log(dir, clock);
        log.share();
        EXPECT_EQ(log.errorCode(), 0) << log.error();
        log.set(data::QVLRecord::NumberKey);
        int last = 0;
        for (int i = 0; i < 10000; ++i) {
            log.next();
            if (log.errorCode() != 0) break;
            last = log.rec.Number;
        }
        return last;
    }
    void tool(const std::string& args) {
        const std::string cmd = std::string(QVTOOL_PATH) + " " + args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    httplib::Result post(const Json& problem) {
        return client().Post("/api/v1/problems", reported(problem).dump(), "application/json");
    }
    // Every problem number the server lists, page after page.
    std::vector<int> listedNumbers() {
        std::vector<int> all;
        std::string cursor;
        for (int guard = 0; guard < 100; ++guard) {
            auto r = client().Get("/api/v1/problems?order=number&limit=50" + (cursor.empty() ? "" : "&cursor=" + cursor));
            EXPECT_TRUE(r && r->status == 200);
            if (!r || r->status != 200) break;
            Json page = body(r);
            for (auto& p : page["problems"]) all.push_back(p["number"].get<int>());
            if (page["next"].is_null()) break;
            cursor = page["next"];
        }
        return all;
    }
};

// Each file cut while the server serves: the request that meets the cut is
// answered 503 naming the file, and so is every one after it while the
// cut is there, but for a key file, which the station's repair makes again
// from the records (the next request is answered), and the derived files
// (the history, the word index), which are answered as usual.
TEST_F(FilesUnderServer, AFileCutShortIsDamageNeverTheServersEnd) {
    enum Outcome { Refused, Mended, Served };
    struct Case {
        const char* file;
        bool half;          // else cut to nothing
        const char* probe;  // {last} stands for the highest problem number
        Outcome outcome;
    };
    const Case cases[] = {
        {"QVLOG.DAT", false, "/api/v1/problems/{last}", Refused},
        {"QVLOG.DAT", true, "/api/v1/problems/{last}", Refused},
        {"QVLOG.MEM", false, "/api/v1/problems/{last}", Refused},
        {"QVLOG.MEM", true, "/api/v1/problems/{last}", Refused},
        {"QVLOG.K01", false, "/api/v1/problems?order=number&limit=100", Mended},
        {"QVLOG.K01", true, "/api/v1/problems?order=number&limit=100", Mended},
        {"QVLOG.K07", false, "/api/v1/problems?order=dept&from=Z", Mended},
        {"QVLOG.K07", true, "/api/v1/problems?order=dept&from=Z", Mended},
        {"QVDEPT.DAT", false, "/api/v1/departments", Refused},
        {"QVDEPT.DAT", true, "/api/v1/departments", Refused},
        {"QVLOG.HIS", false, "/problems/{last}", Served},
        {"QVLOG.HIS", true, "/problems/{last}", Served},
        {"QVLOG.WRD", false, "/search?words=problem", Served},
        {"QVLOG.WRD", true, "/search?words=problem", Served},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.half ? " cut to half" : " cut to nothing"));
        freshServer(300);
        std::string probe = c.probe;
        if (auto at = probe.find("{last}"); at != std::string::npos) probe.replace(at, 6, std::to_string(lastNumber()));
        // The word index is made by the first search.
        if (std::string(c.file) == "QVLOG.WRD") {
            auto made = client().Get("/search?words=problem");
            ASSERT_TRUE(made && made->status == 200);
        }
        const fs::path f = fs::path(dir) / c.file;
        ASSERT_TRUE(fs::exists(f));
        fs::resize_file(f, c.half ? fs::file_size(f) / 2 : 0);

        for (int i = 0; i < 2; ++i) {  // two workers' stations
            auto r = client().Get(probe);
            ASSERT_TRUE(r) << "the server answers " << probe;
            const std::string start = r->body.substr(0, 300);
            if (c.outcome == Refused || (c.outcome == Mended && i == 0)) {
                EXPECT_EQ(r->status, 503) << start;
                EXPECT_NE(r->body.find(c.file), std::string::npos) << start;
            } else {
                EXPECT_EQ(r->status, 200) << start;
            }
        }
        auto alive = client().Get("/api/v1/priorities");
        ASSERT_TRUE(alive);
        EXPECT_EQ(alive->status, 200);
    }
}

// A key file removed while the server serves, made again by the next
// station that opens the folder: the server takes up the new file, so an
// import and a web add never store the same number.
TEST_F(FilesUnderServer, AKeyFileMadeAgainByAnotherStationIsTakenUp) {
    freshServer(30);
    auto proposed = client().Get("/api/v1/problems/proposed-number");
    ASSERT_TRUE(proposed && proposed->status == 200);
    const int next = body(proposed)["number"];

    fs::remove(fs::path(dir) / "QVLOG.K01");
    tool("rebuild " + dir + " QVLOG");
    {
        std::ofstream csv(dir + "/in.csv");
        csv << "Number,Status,Priority,CloseDate,OpenDate,TimeOpened,AssignTo,UserReporting,Dept,Description,"
               "ReqdCompDate,ProblemText\n"
            << next << ",O,1,,2026-12-13,09:00:00,Eli Novak,,Sales,Imported,,\n";
    }
    tool("import " + dir + " QVLOG " + dir + "/in.csv");

    auto same = post({{"number", next}, {"description", "Web, same number"}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 409) << same->body;
    auto added = post({{"description", "Web, number proposed"}});
    ASSERT_TRUE(added);
    ASSERT_EQ(added->status, 201) << added->body;
    EXPECT_GT(body(added)["number"].get<int>(), next);

    std::vector<int> numbers = listedNumbers();
    EXPECT_EQ(numbers.size(), 32u);
    EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size()) << "no number twice";
    stopServer();
    tool("check " + dir);
}

// The data file replaced under the server (another file moved to its
// path) and changed there by another station: the server refuses to write
// into either file and says which; the folder's file keeps the other
// station's change and nothing of the refused adds.
TEST_F(FilesUnderServer, AReplacedDataFileIsRefused) {
    freshServer(30);
    auto before = client().Get("/api/v1/problems?limit=5");
    ASSERT_TRUE(before && before->status == 200);
    const fs::path dat = fs::path(dir) / "QVLOG.DAT";
    fs::copy_file(dat, dir + "/copy.dat");
    fs::rename(dir + "/copy.dat", dat);
    {
        std::ofstream csv(dir + "/in.csv");
        csv << "Number,Status,Priority,CloseDate,OpenDate,TimeOpened,AssignTo,UserReporting,Dept,Description,"
               "ReqdCompDate,ProblemText\n"
            << "9000,O,1,,2026-12-13,09:00:00,Eli Novak,,Sales,Imported,,\n";
    }
    tool("import " + dir + " QVLOG " + dir + "/in.csv");

    for (int i = 0; i < 2; ++i) {
        auto r = post({{"description", "Into which file?"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503) << r->body;
        EXPECT_NE(r->body.find("QVLOG.DAT"), std::string::npos) << r->body;
        EXPECT_NE(r->body.find("REPLACED"), std::string::npos) << r->body;
    }
    stopServer();
    tool("check " + dir);
    data::QvLogFile log(dir, clock);
    log.share();
    ASSERT_EQ(log.errorCode(), 0) << log.error();
    EXPECT_EQ(log.recordCount(), 31u) << "the 30 and the imported one";
}

}  // namespace
}  // namespace qv::web::test
