// qvtool search and history on a folder filled by import: the word search's
// cases, its index brought up to date from the history, and the history of
// an import.
#include "qvtool_fixture.h"

#include <fstream>

#include "base/clock.h"
#include "data/history.h"
#include "data/records.h"
#include "search/word_search.h"

namespace qv::tool {
namespace {

const char* kHeader =
    "Number,Status,Priority,CloseDate,OpenDate,TimeOpened,AssignTo,UserReporting,Dept,Description,"
    "ReqdCompDate,ProblemText\n";

// 101: a memo line full to its 76th character ending in "room", the next
// starting with "4th"; 102: accented words; 103: the projector.
const std::string kFullLine = "Projector lamp flickers in the small meeting " + std::string(27, '-') + "room";

std::string problemsCsv() {
    const std::string& line1 = kFullLine;
    return std::string(kHeader) + "101,O,3,,2026-12-01,10:00:00,BOB,ANN,SALES,Lamp out,,\"" + line1 +
           "\n4th floor, ask for Ann\"\n" +
           "102,C,2,2026-12-05,2026-12-02,10:00:00,BOB,ANN,MÜNCHEN,Café printer jams,,\"Büro in München\"\n" +
           "103,O,1,,2026-12-03,10:00:00,EVE,ANN,SALES,Projector in room 4,,\"the projector's bulb\"\n" +
           "104,O,1,,2026-12-04,10:00:00,EVE,ANN,IT,Network down,,Switch in the server room\n";
}

class SearchHistory : public QvtoolTest {
protected:
    void SetUp() override {
        QvtoolTest::SetUp();
        dir = path("f");
        ASSERT_EQ(run({"create", dir}).status, 0);
        writeFile(path("p.csv"), problemsCsv());
        Outcome o = run({"import", dir, "QVLOG", path("p.csv")});
        ASSERT_EQ(o.status, 0) << o.err;
    }
    std::vector<std::int32_t> found(search::WordSearch& ws, const std::string& words) {
        return ws.find(search::wordsOf(words), 0, 0).numbers;
    }
    std::string dir;
};

TEST_F(SearchHistory, WordsFindTheProblemsThatHaveThemAll) {
    ASSERT_EQ(kFullLine.size(), 76u);
    struct Case {
        const char* words;  // code page 437
        std::vector<std::int32_t> numbers;
    } cases[] = {
        {"projector", {103, 101}},
        {"PROJECTOR room", {103, 101}},
        {"projector network", {}},
        {"proj", {103, 101}},                      // the start of a word
        {"jector", {}},                            // not its middle
        {"B\x9aRO", {102}},                        // "BÜRO" finds "Büro": accents fold as the keys do
        {"m\x81nchen caf\x82", {102}},             // in the text and the description
        {"MUNCHEN", {}},                           // an accent is not its plain letter
        {"room 4th", {101}},                       // the end of a full line, the start of the next
        {"room4th", {}},                           // the lines do not run together
        {"ann", {101}},                            // the reporting user is not searched
        {"zebra", {}},
        {"in", {104, 103, 102, 101}},              // every problem
    };
    search::WordSearch ws(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const auto words = search::wordsOf(c.words);
        EXPECT_EQ(ws.find(words, 0, 0).numbers, c.numbers);
        EXPECT_EQ(ws.scan(words, 0, 0).numbers, c.numbers);
    }
}

// Changes made after the index was built are taken from the history; a
// change the history does not hold makes the search build the index anew.
TEST_F(SearchHistory, TheIndexFollowsChangesThroughTheHistory) {
    search::WordSearch ws(dir);
    EXPECT_EQ(found(ws, "network"), (std::vector<std::int32_t>{104}));
    const auto built = std::filesystem::last_write_time(dir + "/" + search::kIndexFileName);
    SystemClock clock;
    data::QvLogFile log(dir, clock);
    log.share();
    data::History history(dir, clock);
    history.attach(log);
    log.rec.Number = 103;
    log.get(data::QVLRecord::NumberKey);
    log.rec.Description = "Network projector";
    log.put();
    log.rec.Number = 104;
    log.get(data::QVLRecord::NumberKey);
    log.remove();
    ASSERT_EQ(log.errorCode(), 0);
    search::SearchPage p = ws.find(search::wordsOf("network"), 0, 0);
    EXPECT_EQ(p.numbers, (std::vector<std::int32_t>{103}));
    EXPECT_TRUE(p.usedIndex);
    EXPECT_EQ(std::filesystem::last_write_time(dir + "/" + search::kIndexFileName), built);

    data::QvLogFile noHistory(dir, clock);
    noHistory.share();
    noHistory.clear();
    noHistory.rec.Number = 105;
    noHistory.rec.Description = "network cable";
    noHistory.rec.Status = "O";
    noHistory.add();
    ASSERT_EQ(noHistory.errorCode(), 0);
    p = ws.find(search::wordsOf("network"), 0, 1);
    EXPECT_EQ(p.numbers, (std::vector<std::int32_t>{105}));
    EXPECT_EQ(p.total, 2u);
    EXPECT_TRUE(p.usedIndex);
    EXPECT_EQ(ws.find(search::wordsOf("network"), 1, 1).numbers, (std::vector<std::int32_t>{103}));

    Outcome o = run({"search", dir, "network", "--limit", "1"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "   1.05  O  " + std::string(15, ' ') + "  network cable\n(1 of 2 problems; --limit 0 shows all)\n");
}

// The counter alone does not vouch for the index: after a full round of it
// (here one change, then the counter set back where the index saw it) the
// history's length shows that the log changed.
TEST_F(SearchHistory, TheIndexIsNotTrustedOnTheCounterAlone) {
    search::WordSearch ws(dir);
    EXPECT_EQ(found(ws, "network"), (std::vector<std::int32_t>{104}));
    auto counterWord = [&](char* b, bool write) {
        std::fstream io(dir + "/QVLOG.DAT", std::ios::binary | std::ios::in | std::ios::out);
        io.seekg(69);
        if (write) io.write(b, 2);
        else io.read(b, 2);
    };
    char seen[2];
    counterWord(seen, false);
    {
        SystemClock clock;
        data::QvLogFile log(dir, clock);
        log.share();
        data::History history(dir, clock);
        history.attach(log);
        log.rec.Number = 103;
        log.get(data::QVLRecord::NumberKey);
        log.rec.Description = "Network projector";
        log.put();
        ASSERT_EQ(log.errorCode(), 0);
    }
    counterWord(seen, true);
    EXPECT_EQ(found(ws, "network"), (std::vector<std::int32_t>{104, 103}));
}

// The index cut in place while a search keeps it mapped (to nothing, to
// half): the next search meets it as a missing index and makes it anew,
// instead of ending the program or answering from zeros.
TEST_F(SearchHistory, AnIndexCutUnderTheSearchIsMadeAnew) {
    const std::string index = dir + "/" + search::kIndexFileName;
    for (bool half : {false, true}) {
        SCOPED_TRACE(half ? "cut to half" : "cut to nothing");
        search::WordSearch ws(dir);
        EXPECT_EQ(found(ws, "network"), (std::vector<std::int32_t>{104}));
        const auto whole = std::filesystem::file_size(index);
        std::filesystem::resize_file(index, half ? whole / 2 : 0);
        search::SearchPage p = ws.find(search::wordsOf("projector"), 0, 0);
        EXPECT_EQ(p.numbers, (std::vector<std::int32_t>{103, 101}));
        EXPECT_FALSE(p.failed);
        EXPECT_EQ(std::filesystem::file_size(index), whole);
    }
}

// An import leaves its adds in the history, naming the program; the check
// finds the history sound.
TEST_F(SearchHistory, ImportIsInTheHistory) {
    Outcome o = run({"history", dir, "--number", "1.02"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("(qvtool import)  add  problem 1.02\n  Number: 102\n  Status: \"C\"\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("  Dept: \"MÜNCHEN\"\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("    + Büro in München\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("1.01"), std::string::npos) << o.out;
    EXPECT_EQ(run({"history", dir, "--since", "2999-01-01"}).out, "");
    EXPECT_EQ(run({"history", dir, "--number", "x"}).status, 2);
    o = run({"check", dir});
    EXPECT_EQ(o.status, 0) << o.out;
}

// The maintenance commands leave their changes in the history as well, so
// that the next station finds no gap: drop-reserved its deletes, rebuild
// its rebuilds, demo what it loaded.
TEST_F(SearchHistory, MaintenanceIsInTheHistory) {
    {
        SystemClock clock;
        data::QvLogFile log(dir, clock);
        log.share();
        data::History history(dir, clock);
        history.attach(log);
        log.clear();
        log.rec.Number = 105;
        log.addReserved();
        ASSERT_EQ(log.errorCode(), 0);
    }  // closed without completing it: left behind
    Outcome o = run({"drop-reserved", dir});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("removed QVLOG.DAT: problem 105"), std::string::npos) << o.out;
    o = run({"history", dir, "--number", "1.05"});
    EXPECT_NE(o.out.find("(qvtool drop-reserved)  delete  problem 1.05\n  Number: 105\n"), std::string::npos)
        << o.out;
    o = run({"history", dir});
    EXPECT_EQ(o.out.find("without history"), std::string::npos) << o.out;
    ASSERT_EQ(run({"rebuild", dir}).status, 0);
    o = run({"history", dir});
    for (const char* file : {"QVLOG", "QVDEPT", "QVPRI", "QVASSGN"})
        EXPECT_NE(o.out.find(std::string("(qvtool rebuild)  rebuild  the key files of ") + file + "\n"),
                  std::string::npos)
            << o.out;
    o = run({"check", dir});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out.find("without history"), std::string::npos) << o.out;

    const std::string demo = path("demo");
    ASSERT_EQ(run({"demo", demo, "--problems", "30"}).status, 0);
    search::WordSearch ws(demo);
    EXPECT_TRUE(found(ws, "zzzz").empty());  // the index built from the demo's log
    writeFile(path("one.csv"), std::string(kHeader) + "9999,O,1,,2026-12-04,10:00:00,EVE,ANN,IT,Zzzz top,,\n");
    ASSERT_EQ(run({"import", demo, "QVLOG", path("one.csv")}).status, 0);
    o = run({"history", demo});
    EXPECT_NE(o.out.find("(qvtool demo)  history begins\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("(qvtool demo)  load  QVLOG: 30 records added\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("(qvtool demo)  load  QVPRI: 10 records added\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("(qvtool import)  add  problem 99.99"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("without history"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("earlier changes"), std::string::npos) << o.out;
    o = run({"check", demo});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(found(ws, "zzzz"), std::vector<std::int32_t>{9999});  // and the import from the history
}

}  // namespace
}  // namespace qv::tool
