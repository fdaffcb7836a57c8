// Two stations in one process on one folder: each sees the other's changes
// at its next read; holds block, are readable without hold, and are taken
// over after the time limit.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "data/data_store.h"
#include "data/reservations.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

class Stations : public DataFolderTest {
protected:
    // Opens a and b on the folder; a adds record 1, "Sales", and holds it.
    void aHoldsSales(QvDeptFile& a, QvDeptFile& b) {
        open(a);
        open(b);
        a.clear();
        a.rec.Dept = "Sales";
        a.add();
        a.hold();
        a.get(RecordNumber(1));
        ASSERT_EQ(a.heldRecord(), 1u);
    }
};

// Both ways of reading: checking the header without a lock, and taking the
// shared header lock for every read, as stations on a network filesystem do.
class StationsReading : public DataFolderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StationsReading, EachSeesTheOthersChangesAtItsNextRead) {
    QvLogFile a(dir.path, clock), b(dir.path, clock);
    a.setLockedReads(GetParam());
    b.setLockedReads(GetParam());
    open(a);
    open(b);
    for (int n = 1; n <= 200; ++n) addProblem(a, n, "X");
    // b fills its caches.
    b.set(QVLRecord::NumberKey);
    b.next();
    EXPECT_EQ(b.rec.Number, 1);
    // a adds, changes and deletes; b's next reads show it.
    addProblem(a, 0, "first");
    a.rec.Number = 2;
    a.get(QVLRecord::NumberKey);
    a.remove();
    a.rec.Number = 3;
    a.get(QVLRecord::NumberKey);
    a.rec.Description = "changed by a";
    a.put();
    b.next();
    EXPECT_EQ(b.rec.Number, 3);  // 2 is gone
    EXPECT_EQ(b.rec.Description.trimmed(), "changed by a");
    b.set(QVLRecord::NumberKey);
    b.next();
    EXPECT_EQ(b.rec.Number, 0);
    // A non-key change of a record b has in its cache.
    b.get(RecordNumber(100));
    a.get(RecordNumber(100));
    a.rec.ProblemLine[0] = "new text";
    a.put();
    b.get(RecordNumber(100));
    EXPECT_EQ(b.rec.ProblemLine[0].trimmed(), "new text");
    // b's add takes a's deleted slot; a sees the new number.
    addProblem(b, 500, "Y");
    EXPECT_EQ(b.pointer(), 2u);
    a.rec.Number = 500;
    a.get(QVLRecord::NumberKey);
    EXPECT_EQ(a.errorCode(), 0);
    addProblem(a, 500, "Z");
    EXPECT_EQ(a.errorCode(), kDuplicateKey);
    expectClean();
}

// Memo blocks freed by one station are taken by the other's next add, and a
// chain laid over freed blocks reads back whole, whatever the reader had
// cached of the free chain and the blocks before.
INSTANTIATE_TEST_SUITE_P(LockFreeAndLocked, StationsReading, ::testing::Bool());

TEST_F(Stations, MemoBlocksFreedByOneAreReusedByTheOther) {
    QvLogFile a(dir.path, clock), b(dir.path, clock);
    open(a);
    open(b);
    auto text = [](char c, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += char(c + i % 7);
        return s;
    };
    for (int n = 1; n <= 6; ++n) addProblem(b, n, "D", text(char('a' + n), 300));  // 2 blocks each
    // b has read every memo and knows the free chain is empty.
    for (int n = 1; n <= 6; ++n) b.get(RecordNumber(n));
    std::uintmax_t memoSize = std::filesystem::file_size(dir.file("QVLOG.MEM"));
    // a frees the blocks of records 2 and 5: the free chain now runs 5's
    // blocks, then 2's.
    for (int n : {2, 5}) {
        a.get(RecordNumber(n));
        a.remove();
        ASSERT_EQ(a.errorCode(), 0) << a.error();
    }
    // b's add of a 4-block memo takes them all, in that order.
    std::string big = text('A', 16 * 76 - 300);
    addProblem(b, 7, "D", big);
    ASSERT_EQ(b.errorCode(), 0) << b.error();
    EXPECT_EQ(std::filesystem::file_size(dir.file("QVLOG.MEM")), memoSize);
    for (QvLogFile* f : {&a, &b}) {
        f->rec.Number = 7;
        f->get(QVLRecord::NumberKey);
        ASSERT_EQ(f->errorCode(), 0) << f->error();
        std::string got(f->rec.ProblemLine[0].data(), 16 * 76);
        EXPECT_EQ(got, big + std::string(300, ' '));
        f->get(RecordNumber(6));
        EXPECT_EQ(std::string(f->rec.ProblemLine[0].data(), 300), text('g', 300));
    }
    expectClean();
}

TEST_F(Stations, HoldBlocksAnotherHoldUntilReleaseButNotPlainReads) {
    QvDeptFile a(dir.path, clock), b(dir.path, clock);
    aHoldsSales(a, b);
    // The mark is on disk; a plain read ignores it.
    b.get(RecordNumber(1));
    EXPECT_EQ(b.errorCode(), 0);
    EXPECT_EQ(b.rec.Dept.trimmed(), "Sales");
    // b may not rewrite or delete what a holds.
    b.rec.Dept = "Other";
    b.put();
    EXPECT_EQ(b.errorCode(), kRecordNotAvailable);
    b.remove();
    EXPECT_EQ(b.errorCode(), kRecordNotAvailable);
    // b's read with hold waits until a releases: its wait's hook says it is
    // waiting, and keeps it there until a has let go (the wait's time limit
    // passes on the clock at once otherwise).
    clock.setInstantPauses(true);
    std::atomic<bool> got{false};
    std::promise<void> waiting, released;
    std::shared_future<void> letGo = released.get_future().share();
    bool told = false;
    b.setHoldWaitHook([&] {
        if (!told) {
            told = true;
            waiting.set_value();
            letGo.wait();
        }
        return true;
    });
    std::thread t([&] {
        b.hold();
        b.get(RecordNumber(1));
        got = true;
    });
    waiting.get_future().wait();
    EXPECT_FALSE(got.load());
    a.release();
    released.set_value();
    t.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(b.heldRecord(), 1u);
    // a put ends b's hold and clears the mark.
    b.rec.Dept = "Marketing";
    b.put();
    EXPECT_EQ(b.errorCode(), 0);
    EXPECT_EQ(b.heldRecord(), 0u);
    std::ifstream in(dir.file("QVDEPT.DAT"), std::ios::binary);
    in.seekg(137);
    EXPECT_EQ(in.get(), 0x05);
    a.hold();
    a.get(RecordNumber(1));  // free again at once
    EXPECT_EQ(a.rec.Dept.trimmed(), "Marketing");
    a.remove();
    EXPECT_EQ(a.errorCode(), 0);
    EXPECT_EQ(a.heldRecord(), 0u);
}

TEST_F(Stations, HoldTakenOverAfterTheLimit) {
    QvDeptFile a(dir.path, clock), b(dir.path, clock);
    aHoldsSales(a, b);
    b.setHoldLimit(std::chrono::milliseconds(200));
    int ticks = 0;
    b.setHoldWaitHook([&] {
        ++ticks;
        return true;
    });
    clock.setInstantPauses(true);  // the wait passes on the station's clock
    auto start = clock.steady();
    b.hold();
    b.get(RecordNumber(1));
    auto waited = clock.steady() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_EQ(b.heldRecord(), 1u);
    EXPECT_GE(ticks, 1);
    // a was overtaken: its rewrite is refused; b's goes through.
    a.rec.Dept = "From a";
    a.put();
    EXPECT_EQ(a.errorCode(), kRecordNotAvailable);
    b.rec.Dept = "From b";
    b.put();
    EXPECT_EQ(b.errorCode(), 0);
    a.release();
    b.get(RecordNumber(1));
    EXPECT_EQ(b.rec.Dept.trimmed(), "From b");
}

// An ordered read with hold waits for another station's hold; changes made
// while it waits move the key order under it. The next read goes on from
// the record it got, not from where that record's neighbour used to be.
TEST_F(Stations, OrderedReadGoesOnRightAfterChangesMadeWhileItWaitedForAHold) {
    QvDeptFile a(dir.path, clock), b(dir.path, clock);
    open(a);
    open(b);
    for (const char* name : {"Ann", "Bob", "Cid", "Dan", "Eve"}) {
        a.clear();
        a.rec.Dept = name;
        a.add();
    }
    a.hold();
    a.get(RecordNumber(3));  // Cid
    ASSERT_EQ(a.heldRecord(), 3u);
    b.set(QVDRecord::DeptKey);
    b.next();
    b.next();
    ASSERT_EQ(b.rec.Dept.trimmed(), "Bob");
    clock.setInstantPauses(true);
    b.setHoldWaitHook([&] {
        if (a.heldRecord() != 0) {
            a.get(RecordNumber(1));  // Ann, before the place b reads at
            a.remove();
            a.release();
        }
        return true;
    });
    b.hold();
    b.next();
    ASSERT_EQ(b.errorCode(), 0) << b.error();
    EXPECT_EQ(b.rec.Dept.trimmed(), "Cid");
    EXPECT_EQ(b.heldRecord(), 3u);
    b.release();
    b.next();
    EXPECT_EQ(b.rec.Dept.trimmed(), "Dan");
    b.previous();
    b.previous();
    EXPECT_EQ(b.rec.Dept.trimmed(), "Bob");
}

TEST_F(Stations, AWaitEndedByItsHookFailsTheReadAndHoldsNothing) {
    QvDeptFile a(dir.path, clock), b(dir.path, clock);
    aHoldsSales(a, b);
    b.setHoldLimit(std::chrono::seconds(30));  // the hook, not the limit, ends the wait
    clock.setInstantPauses(true);
    int ticks = 0;
    b.setHoldWaitHook([&] { return ++ticks < 3; });
    for (int read = 0; read < 3; ++read) {
        ticks = 0;
        b.rec.Dept = "sales";  // the key finds "Sales"; the buffer keeps this
        b.hold();
        if (read == 0) b.get(RecordNumber(1));
        if (read == 1) b.get(QVDRecord::DeptKey);
        if (read == 2) {
            b.set(QVDRecord::DeptKey);
            b.next();
        }
        EXPECT_EQ(b.errorCode(), kEndedWhileWaiting) << "read " << read;
        EXPECT_EQ(b.error(), "PROGRAM ENDED WHILE WAITING");
        EXPECT_EQ(ticks, 3);
        EXPECT_EQ(b.rec.Dept.trimmed(), "sales");
        EXPECT_EQ(b.heldRecord(), 0u);
    }
    // a still holds the record and can rewrite it; once it lets go, b's
    // read with hold goes through at once.
    a.rec.Dept = "From a";
    a.put();
    EXPECT_EQ(a.errorCode(), 0);
    b.hold();
    b.get(RecordNumber(1));
    EXPECT_EQ(b.errorCode(), 0);
    EXPECT_EQ(b.rec.Dept.trimmed(), "From a");
    EXPECT_EQ(b.heldRecord(), 1u);
}

TEST_F(Stations, ADeadStationsHoldMarkDoesNotBlock) {
    QvDeptFile a(dir.path, clock);
    open(a);
    a.clear();
    a.rec.Dept = "Sales";
    a.add();
    // A station holds the record and dies without releasing it: its lock
    // goes with it, the mark stays on disk.
    pid_t pid = ::fork();
    if (pid == 0) {
        QvDeptFile dead(dir.path, clock);
        dead.share();
        dead.hold();
        dead.get(RecordNumber(1));
        ::_exit(dead.heldRecord() == 1 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    {
        std::ifstream in(dir.file("QVDEPT.DAT"), std::ios::binary);
        in.seekg(137);
        EXPECT_EQ(in.get() & 0x40, 0x40);
    }
    a.get(RecordNumber(1));
    a.rec.Dept = "Changed";
    a.put();
    EXPECT_EQ(a.errorCode(), 0);
    a.hold();
    auto start = std::chrono::steady_clock::now();
    a.get(RecordNumber(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(a.heldRecord(), 1u);
}

// A number reserved by one station is marked as its own until it ends the
// reservation, closes the file or dies: only then is the blank record it
// left found and removed, and never one somebody has filled in.
TEST_F(Stations, AReservationLeftBehindIsFoundAndRemovedOnlyOnceNoStationFillsIt) {
    QvLogFile a(dir.path, clock), tool(dir.path, clock);
    open(a);
    open(tool);
    addProblem(a, 100, "SALES");  // a problem filled in: never a reservation
    auto left = [&] {
        std::vector<std::int64_t> numbers;
        for (const LeftReservation& l : leftReservations(tool, &tool.rec, "Number")) numbers.push_back(l.number);
        EXPECT_EQ(tool.errorCode(), 0) << tool.error();
        return numbers;
    };
    a.clear();
    a.rec.Number = 101;
    a.addReserved();
    ASSERT_EQ(a.errorCode(), 0);
    const RecordNumber reserved = a.pointer();
    EXPECT_TRUE(tool.reservedElsewhere(reserved));
    EXPECT_TRUE(left().empty());
    EXPECT_EQ(removeLeftReservation(tool, &tool.rec, "Number", {reserved, 101}).outcome,
              Outcome::ChangedByAnother);

    // Closed (as around the command shell) and opened again: marked again.
    a.close();
    EXPECT_FALSE(tool.reservedElsewhere(reserved));
    open(a);
    EXPECT_TRUE(tool.reservedElsewhere(reserved));

    // A station that dies holding a reservation leaves it unmarked.
    pid_t pid = ::fork();
    if (pid == 0) {
        QvLogFile dead(dir.path, clock);
        dead.share();
        dead.clear();
        dead.rec.Number = 102;
        dead.addReserved();
        ::_exit(dead.errorCode() == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(left(), std::vector<std::int64_t>{102});

    // Ended without removing it: left too; but once filled in, it is kept.
    a.endReservation();
    EXPECT_EQ(left(), (std::vector<std::int64_t>{101, 102}));
    a.get(reserved);
    a.rec.Description = "FILLED IN MEANWHILE";
    a.put();
    ASSERT_EQ(a.errorCode(), 0);
    EXPECT_EQ(removeLeftReservation(tool, &tool.rec, "Number", {reserved, 101}).outcome,
              Outcome::ChangedByAnother);
    for (const LeftReservation& l : leftReservations(tool, &tool.rec, "Number"))
        EXPECT_EQ(removeLeftReservation(tool, &tool.rec, "Number", l).outcome, Outcome::Written) << l.number;
    EXPECT_TRUE(left().empty());
    EXPECT_EQ(a.recordCount(), 2u);
    a.close();
    tool.close();
    expectClean();
}

}  // namespace
}  // namespace qv::data::test
