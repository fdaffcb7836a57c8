// Several processes on one folder, and writers killed at random moments.
// Afterwards the checker finds no fault, no problem number is used twice and
// every add that completed is there.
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
    log.setFatalHandler([](const FatalReport& r) {
        std::fprintf(stderr, "fatal: %s\n", formatReport(r).c_str());
        ::_exit(3);
    });
    log.setHoldLimit(std::chrono::milliseconds(2000));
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
    failOnFatal(log);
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
}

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
            failOnFatal(log);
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
    }
    auto counts = readJournals(journals);
    expectCompletedAddsPresent(dir.path, clock, counts);
    int adds = 0;
    for (auto& [number, c] : counts) adds += c.first;
    RecordProperty("kills", rounds);
    RecordProperty("rebuilds", rebuilt);
    std::printf("killed writers: %d kills; fresh start-ups %d opened cleanly, %d rebuilt; "
                "%d read on by a running station; %d completed adds all present; check clean after every start-up\n",
                rounds, clean, rebuilt, rounds / 2, adds);
}

}  // namespace
}  // namespace qv::data::test
