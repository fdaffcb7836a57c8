// The history file: what each change leaves in it, gaps where changes were
// made without it, and appends cut short.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "data/history_view.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

class HistoryTest : public DataFolderTest {
protected:
    std::string hisPath() const { return dir.file(kHistoryFileName); }
    // Every item of the history as text, blocks joined by newlines.
    std::string text(const HistoryFilter& f = {}) {
        HistoryView v = viewHistory(dir.path);
        std::string s;
        for (const HistoryItem* it : selectHistory(v, f))
            for (const std::string& line : describeHistoryItem(*it)) s += line + "\n";
        return s;
    }
    std::vector<HistoryEntry> entries() { return readHistoryFile(dir.path).entries; }
    void expectHistoryClean() {
        HistoryCheck c = checkHistory(dir.path);
        std::string s;
        for (auto& [f, t] : c.faults) s += f + ": " + t + "\n";
        EXPECT_TRUE(c.faults.empty()) << s;
    }
};

TEST_F(HistoryTest, EveryKindOfChangeWithItsBeforeAndAfter) {
    QvLogFile log(dir.path, clock);
    QvDeptFile depts(dir.path, clock);
    open(log);
    open(depts);
    History history(dir.path, clock);
    history.setWho("ann");
    history.setProgram("qvweb");
    history.attach(log);
    history.attach(depts);

    log.clear();
    log.rec.Number = 1017;
    log.rec.Status = "O";
    log.rec.Dept = "Sales";
    log.rec.ProblemLine[0] = "the projector";
    log.rec.ProblemLine[1] = "in room 4";
    log.add();
    log.hold();
    log.rec.Number = 1017;
    log.get(QVLRecord::NumberKey);
    log.rec.Status = "C";
    log.rec.ProblemLine[1] = "in room 5";
    log.rec.ProblemLine[2] = "fixed";
    log.put();
    ASSERT_EQ(log.errorCode(), 0);
    log.clear();  // a reservation: a blank problem but for its number
    log.rec.Number = 1018;
    log.add();
    log.rec.Description = "printer jams";
    log.put();
    log.remove();
    depts.clear();
    depts.rec.Dept = "Sales";
    depts.add();
    ASSERT_EQ(history.lastError(), 0);

    auto es = entries();
    ASSERT_EQ(es.size(), 7u);  // the start and six changes
    EXPECT_EQ(es[0].kind, HistoryEntry::Start);
    std::vector<HistoryOp> ops;
    for (std::size_t i = 1; i < es.size(); ++i) {
        ops.push_back(es[i].op);
        EXPECT_EQ(es[i].who, "ann");
        EXPECT_EQ(es[i].program, "qvweb");
        EXPECT_EQ(es[i].counterAfter, (es[i].counterBefore + 1) % kCounterModulo);
    }
    EXPECT_EQ(ops, (std::vector{HistoryOp::Add, HistoryOp::Change, HistoryOp::Reservation,
                                HistoryOp::Completion, HistoryOp::Delete, HistoryOp::Add}));
    EXPECT_TRUE(es[1].before.empty());
    EXPECT_TRUE(es[5].after.empty());
    EXPECT_EQ(es[5].file, "QVLOG");
    EXPECT_EQ(es[6].file, "QVDEPT");

    const std::string all = text();
    EXPECT_NE(all.find("ann (qvweb)  change  problem 10.17\n  Status: \"O\" \x1A \"C\"\n"
                       "  ProblemText:\n    - in room 4\n    + in room 5\n    + fixed\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("reservation  problem 10.18"), std::string::npos) << all;
    EXPECT_NE(all.find("completion of a reserved record  problem 10.18\n  Description: (blank) \x1A \"printer jams\""),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("delete  problem 10.18"), std::string::npos);
    EXPECT_NE(all.find("add  QVDEPT \"Sales\""), std::string::npos);
    EXPECT_EQ(all.find("without history"), std::string::npos) << all;

    const std::string one = text({1017, 0});
    EXPECT_NE(one.find("10.17"), std::string::npos);
    EXPECT_EQ(one.find("10.18"), std::string::npos) << one;
    EXPECT_EQ(text({0, clock.today() + 1}), "");
    expectHistoryClean();
}

// Changes by a station that keeps no history, and a history file removed,
// show as gaps; the check still finds nothing wrong.
TEST_F(HistoryTest, ChangesWithoutHistoryShowAsGaps) {
    QvLogFile keeper(dir.path, clock), other(dir.path, clock);
    open(keeper);
    open(other);
    History history(dir.path, clock);
    history.attach(keeper);
    addProblem(keeper, 100);
    addProblem(other, 200);  // knows nothing of the history
    addProblem(other, 300);
    EXPECT_NE(text().find("changes made without history between 2024-05-06 10:00:00 and 2024-05-06 10:00:00 "
                          "(QVLOG: 2 changes)"),
              std::string::npos)
        << text();  // at the end: from the header's counter
    clock.set(clock.today(), timeNumber({11, 0, 0, 0}));
    addProblem(keeper, 400);
    const std::string t = text();
    EXPECT_NE(t.find("changes made without history between 2024-05-06 10:00:00 and 2024-05-06 11:00:00 "
                     "(QVLOG: 2 changes)"),
              std::string::npos)
        << t;
    expectHistoryClean();

    std::filesystem::remove(hisPath());
    addProblem(keeper, 500);
    auto es = entries();
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(es[0].kind, HistoryEntry::Start);
    EXPECT_NE(text().find("history begins; earlier changes are not in it"), std::string::npos);
    expectHistoryClean();
}

// The change counter counts modulo 32,768: changes across its wrap are no
// gap, changes without history across it are counted right, and a station
// that finds the counter one short of the last entry's (32,767 changes
// without history) shows the gap; only a start entry may already count the
// change that follows it.
TEST_F(HistoryTest, TheCounterWrapsWithoutFalseOrMissedGaps) {
    struct Case {
        const char* what;
        int preset;        // the log's counter before the history begins
        int withHistory;   // problems added with history, then
        int without;       // added by a station without history, or
        bool oneShort;     // the counter set one short of the last entry's
        int missing;       // the gap shown (0: none)
    } cases[] = {
        {"changes with history across the wrap", 0x7FFE, 3, 0, false, 0},
        {"changes without history across the wrap", 0x7FFE, 1, 3, false, 3},
        {"32,767 changes without history, across the wrap", 0x7FFF, 1, 0, true, 32767},
        {"32,767 changes without history", 10, 2, 0, true, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder f;
        std::string msg;
        ASSERT_TRUE(createFolder(f.path, &msg)) << msg;
        auto setCounter = [&](int value) {
            std::fstream io(f.file("QVLOG.DAT"), std::ios::binary | std::ios::in | std::ios::out);
            io.seekp(69);
            const char b[2] = {char(value & 0xFF), char(value >> 8)};
            io.write(b, 2);
        };
        auto text = [&] {
            std::string s;
            for (const HistoryItem& it : viewHistory(f.path).items)
                for (const std::string& line : describeHistoryItem(it)) s += line + "\n";
            return s;
        };
        auto expectGap = [&](const std::string& t) {
            if (c.missing == 0) EXPECT_EQ(t.find("without history"), std::string::npos) << t;
            else EXPECT_NE(t.find("(QVLOG: " + std::to_string(c.missing) + " changes)"), std::string::npos) << t;
        };
        setCounter(c.preset);
        History history(f.path, clock);
        int number = 100;
        {
            QvLogFile keeper(f.path, clock), other(f.path, clock);
            open(keeper);
            open(other);
            history.attach(keeper);
            for (int i = 0; i < c.withHistory; ++i) addProblem(keeper, ++number);
            for (int i = 0; i < c.without; ++i) addProblem(other, ++number);
        }
        if (c.oneShort) setCounter(((c.preset + c.withHistory) - 1) & 0x7FFF);
        expectGap(text());  // at the end, from the header
        QvLogFile keeper(f.path, clock);
        open(keeper);
        history.attach(keeper);
        addProblem(keeper, ++number);
        expectGap(text());  // between two entries
        for (const HistoryEntry& e : readHistoryFile(f.path).entries) {
            if (e.kind == HistoryEntry::Change) {
                EXPECT_EQ(e.counterAfter, (e.counterBefore + 1) % kCounterModulo);
            }
        }
        HistoryCheck check = checkHistory(f.path);
        EXPECT_TRUE(check.faults.empty()) << check.faults.front().second;
    }
}

// An append cut short at any length, or an entry with a byte changed, is
// skipped and never read as a change; the entries after it are read.
TEST_F(HistoryTest, CutShortOrDamagedAppendsAreSkipped) {
    QvLogFile log(dir.path, clock);
    open(log);
    History history(dir.path, clock);
    history.attach(log);
    addProblem(log, 100);
    const auto whole = std::filesystem::file_size(hisPath());
    addProblem(log, 200, "", "a memo that makes the entry longer");
    const auto entryLength = std::filesystem::file_size(hisPath()) - whole;
    std::vector<char> entry(entryLength);
    {
        std::ifstream in(hisPath(), std::ios::binary);
        in.seekg(std::streamoff(whole));
        in.read(entry.data(), std::streamsize(entryLength));
    }
    struct Case {
        const char* what;
        std::size_t keep;  // bytes of the entry left
        long flip;         // byte flipped, -1 none
    };
    const Case cases[] = {{"the mark only", 2, -1},
                          {"mark and length", 8, -1},
                          {"half", entryLength / 2, -1},
                          {"all but the check value's last byte", entryLength - 1, -1},
                          {"whole but one record byte changed", entryLength, 30},
                          {"whole but its length changed", entryLength, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::resize_file(hisPath(), whole);
        std::vector<char> bytes(entry.begin(), entry.begin() + long(c.keep));
        if (c.flip >= 0) bytes[std::size_t(c.flip)] ^= 0x40;
        {
            std::ofstream out(hisPath(), std::ios::binary | std::ios::app);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        // The next station appends after the cut.
        log.clear();
        log.rec.Number = 200;
        log.get(QVLRecord::NumberKey);
        if (log.errorCode() == 0) log.remove();
        addProblem(log, 200, "", "a memo that makes the entry longer");
        HistoryFile f = readHistoryFile(dir.path);
        ASSERT_EQ(f.skipped.size(), 1u);
        EXPECT_EQ(f.skipped[0].offset, whole);
        EXPECT_EQ(f.skipped[0].length, c.keep);
        ASSERT_GE(f.entries.size(), 3u);
        EXPECT_EQ(f.entries.back().op, HistoryOp::Add);
        EXPECT_EQ(historyProblem(f.entries.back()), 200);
        EXPECT_NE(text().find("an entry cut short at byte " + std::to_string(whole)), std::string::npos);
        expectHistoryClean();
    }
}

}  // namespace
}  // namespace qv::data::test
