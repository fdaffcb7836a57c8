// qvtool search and history on a folder filled by import: the word search's
// cases, its index brought up to date from the history, and the history of
// an import.
#include "qvtool_fixture.h"

#include <fstream>

#include "base/clock.h"
#include "data/history.h"
#include "data/records.h"
#include "search/word_search.h"
#include "word_index_file.h"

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
        // The code tables the problems choose from.
        writeFile(path("d.csv"), "Dept\r\nSALES\r\nMÜNCHEN\r\nIT\r\n");
        writeFile(path("p1.csv"), "Priority,Description\r\n1,Now\r\n2,Soon\r\n3,Later\r\n");
        writeFile(path("a.csv"), "AssignTo\r\nBOB\r\nEVE\r\n");
        for (auto [file, csv] : {std::pair{"QVDEPT", "d.csv"}, {"QVPRI", "p1.csv"}, {"QVASSGN", "a.csv"}})
            ASSERT_EQ(run({"import", dir, file, path(csv)}).status, 0) << file;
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

// The index is derived data and never trusted blindly: a number in it
// changed or dropped never shows a problem without the word nor hides the
// one with it. The search says what it found and builds the index afresh.
TEST_F(SearchHistory, AWrongIndexNeverChangesWhatTheSearchFinds) {
    using test::WordIndexFile;
    struct Case {
        const char* what;
        void (*damage)(WordIndexFile&);
        const char* told;
    } cases[] = {
        {"a number changed", [](WordIndexFile& f) { f.setNumber("PRINTER", 0, 104); },
         "QVLOG.WRD: the numbers of the word PRINTER do not match their check value; built afresh\n"},
        {"a number dropped", [](WordIndexFile& f) { f.setCount("PRINTER", 0); },
         "QVLOG.WRD: its words do not match their check value; built afresh\n"},
        {"a number changed, its check value made to match",
         [](WordIndexFile& f) {
             f.setNumber("PRINTER", 0, 104);
             f.seal();
         },
         "QVLOG.WRD: it lists problem 1.04 for the word PRINTER, which it does not have; built afresh\n"},
        {"a number of no problem, its check value made to match",
         [](WordIndexFile& f) {
             f.setNumber("PRINTER", 0, 107);
             f.seal();
         },
         "QVLOG.WRD: it lists problem 1.07, which the log does not hold; built afresh\n"},
    };
    const std::string index = dir + "/" + search::kIndexFileName;
    ASSERT_EQ(run({"rebuild", dir, "QVLOG"}).status, 0);
    const std::string right = run({"search", dir, "printer"}).out;
    ASSERT_NE(right.find("   1.02  C  M\u00dcNCHEN"), std::string::npos) << right;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run({"rebuild", dir, "QVLOG"}).status, 0);
        WordIndexFile f(index);
        ASSERT_EQ(f.numbers("PRINTER"), std::vector<std::int32_t>{102});
        c.damage(f);
        f.save();
        Outcome o = run({"search", dir, "printer"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, right);
        EXPECT_EQ(o.err, std::string("qvtool: ") + c.told);
        o = run({"check", dir});
        EXPECT_EQ(o.status, 0) << o.out;
    }
}

// The check compares the index with the log, the changes since it was
// built taken from the history; each difference is a fault that rebuild
// mends.
TEST_F(SearchHistory, CheckComparesTheWordIndexWithTheLog) {
    using test::WordIndexFile;
    const std::string listed = "QVLOG.WRD: the word PRINTER lists problem 1.04, which does not have it\n",
                      unlisted = "QVLOG.WRD: the word PRINTER does not list problem 1.02, which has it\n",
                      damaged = "QVLOG.WRD: damaged: the numbers of the word PRINTER do not match their check value\n";
    struct Case {
        const char* what;
        void (*damage)(WordIndexFile&);
        std::vector<std::string> faults;
    } cases[] = {
        {"a number changed", [](WordIndexFile& f) { f.setNumber("PRINTER", 0, 104); }, {damaged, listed, unlisted}},
        {"a number changed, its check value made to match",
         [](WordIndexFile& f) {
             f.setNumber("PRINTER", 0, 104);
             f.seal();
         },
         {listed, unlisted}},
        {"a number dropped, the check values made to match",
         [](WordIndexFile& f) {
             f.setCount("PRINTER", 0);
             f.seal();
         },
         {unlisted}},
    };
    const std::string index = dir + "/" + search::kIndexFileName;
    Outcome o = run({"check", dir});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("QVLOG.WRD: there is no word index yet: the first search builds it\n"), std::string::npos)
        << o.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run({"rebuild", dir}).status, 0);
        {  // a change since the index was built, which the history holds
            SystemClock clock;
            data::QvLogFile log(dir, clock);
            log.share();
            data::History history(dir, clock);
            history.attach(log);
            log.rec.Number = 101;
            log.get(data::QVLRecord::NumberKey);
            log.rec.Description = "Printer out";
            log.put();
            ASSERT_EQ(log.errorCode(), 0);
        }
        WordIndexFile f(index);
        c.damage(f);
        f.save();
        o = run({"check", dir});
        EXPECT_EQ(o.status, 1);
        std::string faults;
        for (const std::string& line : c.faults) faults += line;
        EXPECT_NE(o.out.find(faults), std::string::npos) << o.out;
        ASSERT_EQ(run({"rebuild", dir, "QVLOG"}).status, 0);
        o = run({"check", dir});
        EXPECT_EQ(o.status, 0) << o.out;
    }
}

// The remedy for a damaged history file: check names it; moved aside, the
// next change of any station starts a new one, and the rest goes on as
// before (the search builds its index afresh, since the new history cannot
// say what changed since the index was built).
TEST_F(SearchHistory, ADamagedHistoryMovedAsideIsStartedAnew) {
    search::WordSearch ws(dir);
    EXPECT_EQ(found(ws, "network"), (std::vector<std::int32_t>{104}));
    const std::string his = dir + "/" + data::kHistoryFileName;
    {
        std::fstream io(his, std::ios::binary | std::ios::in | std::ios::out);
        io.write("QVHIX", 5);  // its signature spoilt
    }
    Outcome o = run({"check", dir});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("QVLOG.HIS: does not begin with the history file's signature\n"), std::string::npos) << o.out;

    std::filesystem::rename(his, his + ".damaged");
    o = run({"check", dir});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("QVLOG.HIS: there is no history file yet: it starts with the next change\n"), std::string::npos)
        << o.out;
    writeFile(path("one.csv"), std::string(kHeader) + "105,O,1,,2026-12-05,10:00:00,EVE,ANN,IT,Network cable,,\n");
    ASSERT_EQ(run({"import", dir, "QVLOG", path("one.csv")}).status, 0);
    o = run({"history", dir});
    EXPECT_NE(o.out.find("(qvtool import)  history begins; earlier changes are not in it\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("(qvtool import)  add  problem 1.05\n"), std::string::npos) << o.out;
    o = run({"check", dir});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(found(ws, "network"), (std::vector<std::int32_t>{105, 104}));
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

// The index's layout carries a version: a file of another version is never
// read as this one, nor called damage; the check notes it and the next
// search builds it afresh.
TEST_F(SearchHistory, AnIndexOfAnotherVersionIsMadeAnewNeverRead) {
    const std::string index = dir + "/" + search::kIndexFileName;
    ASSERT_EQ(run({"rebuild", dir, "QVLOG"}).status, 0);
    auto versionByte = [&] {
        std::ifstream in(index, std::ios::binary);
        in.seekg(6);
        return in.get();
    };
    ASSERT_EQ(versionByte(), 2);
    {
        std::fstream f(index, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(6);
        f.put(char(1));
    }
    Outcome o = run({"check", dir});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("QVLOG.WRD: made by another version of the program: the next search builds it afresh\n"),
              std::string::npos)
        << o.out;
    search::WordSearch ws(dir);
    search::SearchPage p = ws.find(search::wordsOf("projector"), 0, 0);
    EXPECT_EQ(p.numbers, (std::vector<std::int32_t>{103, 101}));
    EXPECT_TRUE(p.repaired.empty()) << p.repaired;
    EXPECT_EQ(versionByte(), 2);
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
    writeFile(path("one.csv"), std::string(kHeader) + "9999,O,1,,2026-12-04,10:00:00,Eli Novak,ANN,Sales,Zzzz top,,\n");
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
