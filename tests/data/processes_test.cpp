// Several processes on one folder, and writers killed at random moments.
// Afterwards the checker finds no fault, no problem number is used twice and
// every add that completed is there; the history the writers keep holds
// every change the files hold, or marks a gap where a kill cut one short,
// and never a change the files do not hold.
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "data/history_view.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

class Processes : public DataFolderTest {};

// Appends one line to a journal with a single write, so that a kill leaves
// either the whole line or nothing.
void journal(int fd, char what, int number) {
    std::string line = std::string(1, what) + " " + std::to_string(number) + "\n";
    [[maybe_unused]] ssize_t r = ::write(fd, line.data(), line.size());
}

// Random work of one station: adds with the next free number (retrying when
// another station took it), rewrites under hold, deletes. Once the file is
// open it writes a byte to `readyFd` (when not -1).
void work(const std::string& folder, const std::string& journalPath, unsigned seed, int ops,
          int readyFd = -1) {
    FixedClock clock(dayNumber({2024, 5, 6}), timeNumber({9, 0, 0, 0}));
    int fd = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    QvLogFile log(folder, clock);
    log.setFailureWatch([](const Result& r) {
        std::fprintf(stderr, "fatal: %s\n", formatReport(r).c_str());
        ::_exit(3);
    });
    log.setHoldLimit(std::chrono::milliseconds(2000));
    History history(folder, clock);
    history.setProgram("writer " + std::to_string(seed));
    history.attach(log);
    log.share();
    if (log.errorCode() != 0) ::_exit(4);
    if (readyFd >= 0) {
        [[maybe_unused]] ssize_t r = ::write(readyFd, "r", 1);
    }
    std::mt19937 rng(seed);
    for (int i = 0; i < ops; ++i) {
        int what = int(rng() % 10);
        RecordNumber slots = log.slotCount();
        if (what < 5 || slots == 0) {
            for (;;) {
                log.clear(Fill::Highest);
                log.set(QVLRecord::NumberKey);
                log.previous();
                int number = log.errorCode() == 0 ? log.rec.Number + 1 : 1;
                addProblem(log, number, "D" + std::to_string(rng() % 5),
                           std::string(rng() % 400, char('a' + rng() % 26)));
                if (log.errorCode() == 0) {
                    journal(fd, 'A', number);
                    break;
                }
                if (log.errorCode() != kDuplicateKey) ::_exit(5);
            }
        } else {
            log.hold();
            log.get(RecordNumber(1 + rng() % slots));
            if (log.errorCode() != 0) {
                log.release();
                continue;
            }
            if (what < 8) {
                log.rec.Dept = "C" + std::to_string(rng() % 5);
                log.rec.ProblemLine[rng() % 16] = "changed";
                log.put();
            } else {
                journal(fd, 'D', log.rec.Number);
                log.remove();
            }
            if (log.errorCode() != 0) ::_exit(6);
        }
    }
    ::close(fd);
    log.close();
}

// Adds and delete intents by number, from all journals.
std::map<int, std::pair<int, int>> readJournals(const std::vector<std::string>& paths) {
    std::map<int, std::pair<int, int>> counts;
    for (const auto& p : paths) {
        std::ifstream in(p);
        char what;
        int number;
        while (in >> what >> number) (what == 'A' ? counts[number].first : counts[number].second)++;
    }
    return counts;
}

void expectCompletedAddsPresent(const std::string& folder, const Clock& clock,
                                const std::map<int, std::pair<int, int>>& counts) {
    QvLogFile log(folder, clock);
    failOnFault(log);
    log.share();
    ASSERT_EQ(log.errorCode(), 0);
    for (auto& [number, c] : counts) {
        EXPECT_LE(c.first, 1 + c.second) << "number " << number << " added twice";
        if (c.first > c.second) {
            log.rec.Number = number;
            log.get(QVLRecord::NumberKey);
            EXPECT_EQ(log.errorCode(), 0) << "completed add of " << number << " is missing";
        }
    }
}

TEST_F(Processes, SeveralStationsAtOnce) {
    const int kStations = 4;
    std::vector<pid_t> pids;
    std::vector<std::string> journals;
    for (int i = 0; i < kStations; ++i) {
        journals.push_back(dir.file("journal" + std::to_string(i)));
        pid_t pid = ::fork();
        if (pid == 0) {
            work(dir.path, journals.back(), unsigned(100 + i), 400);
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station exit " << status;
    }
    expectClean();
    expectCompletedAddsPresent(dir.path, clock, readJournals(journals));
    // Every station kept the history: it has no gap and replays to the files.
    HistoryView v = viewHistory(dir.path);
    for (const HistoryItem& it : v.items) EXPECT_NE(it.kind, HistoryItem::Gap) << describeHistoryItem(it)[0];
    EXPECT_GT(v.file.entries.size(), 1000u);
    HistoryCheck c = checkHistory(dir.path);
    for (auto& [f, t] : c.faults) ADD_FAILURE() << f << ": " << t;
}

// The log's records by record number, as record and memo images.
std::map<RecordNumber, RecordImage> logRecords(const std::string& folder, const Clock& clock) {
    std::map<RecordNumber, RecordImage> out;
    QvLogFile log(folder, clock);
    failOnFault(log);
    log.share();
    for (RecordNumber n = 1, slots = log.slotCount(); n <= slots; ++n) {
        log.get(n);
        if (log.errorCode() == 0) out[n] = log.image();
    }
    return out;
}

int logCounter(const std::string& folder) {
    std::ifstream in(folder + "/QVLOG.DAT", std::ios::binary);
    unsigned char b[2] = {};
    in.seekg(69);
    in.read(reinterpret_cast<char*>(b), 2);
    return (b[0] | b[1] << 8) & 0x7FFF;
}

// What the history entries appended in one round say, checked against the
// files after the kill: the entries follow one another from the counter the
// round began with, each finds its record as the one before left it, and
// they replay to exactly the files' records; or, where the counter shows
// changes after the last entry (the one the kill cut short, and the repair),
// to the files' records but one.
struct HistoryRound {
    std::map<RecordNumber, RecordImage> model;
    int counter = 0;
    std::size_t seen = 0;
    int gaps = 0;

    void verify(const std::string& folder, const Clock& clock, int round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HistoryFile f = readHistoryFile(folder);
        for (std::size_t i = seen; i < f.entries.size(); ++i) {
            const HistoryEntry& e = f.entries[i];
            if (e.kind == HistoryEntry::Start) continue;
            ASSERT_EQ(e.counterBefore, counter) << "a gap inside the round, before entry " << i;
            auto it = model.find(e.record);
            if (e.before.empty()) EXPECT_EQ(it, model.end()) << "an add over record " << e.record;
            else EXPECT_TRUE(it != model.end() && it->second == e.before) << "record " << e.record << " before";
            if (e.after.empty()) model.erase(e.record);
            else model[e.record] = e.after;
            counter = e.counterAfter;
        }
        seen = f.entries.size();
        auto files = logRecords(folder, clock);
        const int now = logCounter(folder);
        if (now == counter) {
            EXPECT_TRUE(files == model) << "the history replays to other records than the files hold";
        } else {
            ++gaps;
            int differ = 0;
            for (auto& [n, image] : files) differ += !model.count(n) || model[n] != image;
            for (auto& [n, image] : model) differ += !files.count(n);
            EXPECT_LE(differ, 1) << "more than the change cut short is missing from the history";
        }
        model = std::move(files);
        counter = now;
    }
};

// How many kills: QV_KILL_ROUNDS, else a number the suite runs in seconds
// (scripts/killed-writers runs a thousand).
int killRounds() {
    const char* v = std::getenv("QV_KILL_ROUNDS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 50;
}

// A station killed while it writes, again and again. After each kill either
// a fresh start-up opens the file (rebuilding the key files when it reports
// that they must be rebuilt) or a station that stayed open reads on and
// repairs what the dead writer left; then the check finds nothing wrong.
// At the end every add the writers completed is there.
TEST_F(Processes, WriterKilledAtRandomMoments) {
    const int rounds = killRounds();
    std::mt19937 rng(11);
    std::vector<std::string> journals;
    QvLogFile watcher(dir.path, clock);  // a station that stays open throughout
    open(watcher);
    int rebuilt = 0, clean = 0;
    HistoryRound history;
    for (int round = 0; round < rounds; ++round) {
        journals.push_back(dir.file("journal" + std::to_string(round)));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            work(dir.path, journals.back(), unsigned(round), 1000000, ready[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        // The kill lands in the writer's work, not in its opening.
        char byte;
        bool opened = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (opened) ::usleep(useconds_t(rng() % 20000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer ended with " << status;
        if (round % 2 == 0) {
            // A fresh start-up: opening reports 46 when the kill interrupted a change.
            QvLogFile log(dir.path, clock);
            failOnFault(log);
            log.share();
            if (log.errorCode() == kKeyFileMustBeRebuilt) {
                ++rebuilt;
                log.build();
                ASSERT_EQ(log.errorCode(), 0);
                log.share();
            } else {
                ++clean;
            }
            ASSERT_EQ(log.errorCode(), 0) << log.error();
        } else {
            // A running station repairs on its next read.
            watcher.set(QVLRecord::NumberKey);
            for (watcher.next(); watcher.errorCode() == 0; watcher.next()) {
            }
            ASSERT_EQ(watcher.errorCode(), kRecordNotAvailable);
        }
        auto faults = checkFolder(dir.path);
        ASSERT_TRUE(faults.empty()) << "round " << round << "\n" << faultsText(faults);
        history.verify(dir.path, clock, round);
    }
    HistoryCheck hc = checkHistory(dir.path);
    for (auto& [f, t] : hc.faults) ADD_FAILURE() << f << ": " << t;
    auto counts = readJournals(journals);
    expectCompletedAddsPresent(dir.path, clock, counts);
    int adds = 0;
    for (auto& [number, c] : counts) adds += c.first;
    RecordProperty("kills", rounds);
    RecordProperty("rebuilds", rebuilt);
    std::printf("killed writers: %d kills; fresh start-ups %d opened cleanly, %d rebuilt; "
                "%d read on by a running station; %d completed adds all present; check clean after every start-up; "
                "history replayed to the files after every kill, with a gap after %d of them\n",
                rounds, clean, rebuilt, rounds / 2, adds, history.gaps);
}

}  // namespace
}  // namespace qv::data::test
