// A station that changes the file gets its turn while other stations keep
// reading under the header lock shared, even when some reader holds the
// lock at every moment: readers that come after a waiting writer wait
// behind it.
#include <atomic>
#include <chrono>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "data/file_names.h"
#include "data/header_lock.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

class WriterTurn : public DataFolderTest {};

struct Relay {
    std::atomic<int> turn{0};
    std::atomic<long> taken[2]{};
    std::atomic<bool> stop{false};
};

// Reader i of two: takes the header lock shared when it is its turn, hands
// the turn on, and lets the lock go only once the other reader has it too,
// so that the lock is never free between them; it gives up waiting after
// 50 ms (the other reader is then waiting behind a writer).
[[noreturn]] void relayReader(const std::string& path, Relay& r, int i) {
    OsFile f;
    bool ro = false;
    if (f.open(path, "QVLOG.DAT", ro) != 0) ::_exit(4);
    using Clock = std::chrono::steady_clock;
    while (!r.stop) {
        while (r.turn != i && !r.stop) std::this_thread::yield();
        lockHeaderShared(f);
        long seen = r.taken[1 - i];
        ++r.taken[i];
        r.turn = 1 - i;
        auto until = Clock::now() + std::chrono::milliseconds(50);
        while (r.taken[1 - i] == seen && !r.stop && Clock::now() < until) std::this_thread::yield();
        unlockHeader(f);
    }
    ::_exit(0);
}

long takenBoth(const Relay& r) { return r.taken[0] + r.taken[1]; }

// Polls until cond() or the time is up.
template <class Cond>
bool within(std::chrono::seconds limit, Cond cond) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(WriterTurn, WriterGetsInWhileReadersKeepTheLockShared) {
    void* mem = ::mmap(nullptr, sizeof(Relay), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    Relay& relay = *new (mem) Relay;
    const std::string path = pathIn(dir.path, "QVLOG.DAT");
    pid_t readers[2];
    for (int i = 0; i < 2; ++i) {
        readers[i] = ::fork();
        if (readers[i] == 0) relayReader(path, relay, i);
    }
    auto stopAll = [&](pid_t writer) {
        relay.stop = true;
        if (writer > 0) ::kill(writer, SIGKILL), ::waitpid(writer, nullptr, 0);
        for (pid_t p : readers) ::waitpid(p, nullptr, 0);
    };
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return takenBoth(relay) > 200; }))
        << "the readers did not start";

    constexpr int kAdds = 20;
    pid_t writer = ::fork();
    if (writer == 0) {
        QvLogFile log(dir.path, clock);
        log.share();
        for (int n = 1; n <= kAdds && log.errorCode() == 0; ++n) addProblem(log, n, "D");
        ::_exit(log.errorCode() == 0 ? 0 : 5);
    }
    int status = -1;
    bool done = within(std::chrono::seconds(30), [&] { return ::waitpid(writer, &status, WNOHANG) == writer; });
    long afterWriter = takenBoth(relay);
    bool readOn = within(std::chrono::seconds(20), [&] { return takenBoth(relay) > afterWriter + 200; });
    stopAll(done ? 0 : writer);
    ::munmap(mem, sizeof(Relay));
    ASSERT_TRUE(done) << "the writer waited 30 s for readers that kept the header lock shared";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(readOn) << "the readers stopped after the writer";

    QvLogFile log(dir.path, clock);
    open(log);
    EXPECT_EQ(log.recordCount(), RecordNumber(kAdds));
    expectClean();
}

}  // namespace
}  // namespace qv::data::test
