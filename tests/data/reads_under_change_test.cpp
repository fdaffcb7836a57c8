// Reads through the mapped files while they change under the reader: another
// process adding, rewriting and deleting (files growing, memo chains taken
// and given back), and a data file cut short by another program.
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "data/os_file.h"
#include "data_fixture.h"
#include "record_version.h"

namespace qv::data::test {
namespace {

class ReadsUnderChange : public DataFolderTest {};

// Version v of a record: every part of it says v, so a record put together
// from two versions shows.
void setVersion(QvLogFile& log, int v) {
    VersionFields f = versionFields(v);
    log.rec.Description = f.description;
    log.rec.Dept = f.dept;
    for (std::size_t i = 0; i < 16; ++i)
        log.rec.ProblemLine[i] = i * 76 < f.memo.size() ? std::string_view(f.memo).substr(i * 76, 76) : "";
}

// "" when the record in the buffer is one whole version, else what differs.
std::string wholeVersion(const QvLogFile& log) {
    std::string memo;
    for (const auto& line : log.rec.ProblemLine) memo += line.view();
    return wholeVersionFault(log.rec.Description.view(), log.rec.Dept.view(), memo);
}

// Adds, rewrites under hold and deletes at random, then ends with status 0.
[[noreturn]] void changeMany(const std::string& folder, int ops) {
    FixedClock clock(dayNumber({2024, 5, 6}), timeNumber({9, 0, 0, 0}));
    QvLogFile log(folder, clock);
    log.setFailureWatch([](const Result& r) {
        std::fprintf(stderr, "fatal: %s\n", formatReport(r).c_str());
        ::_exit(3);
    });
    log.share();
    if (log.errorCode() != 0) ::_exit(4);
    std::mt19937 rng(12);
    int number = 1000;
    for (int i = 0; i < ops; ++i) {
        int what = int(rng() % 10);
        RecordNumber slots = log.slotCount();
        if (what < 4) {
            log.clear();
            log.rec.Number = ++number;
            log.rec.Status = "O";
            setVersion(log, int(rng() % 5000));
            log.add();
        } else {
            // Mostly among the first records, which the reader reads most.
            log.hold();
            log.get(RecordNumber(1 + rng() % (what % 2 ? std::min<RecordNumber>(slots, 40) : slots)));
            if (log.errorCode() != 0) {
                log.release();
                continue;
            }
            if (what < 8) {
                setVersion(log, int(rng() % 5000));
                log.put();
            } else {
                log.remove();
            }
        }
        if (log.errorCode() != 0) ::_exit(5);
    }
    log.close();
    ::_exit(0);
}

TEST_F(ReadsUnderChange, EveryRecordReadIsOneWholeVersion) {
    {
        QvLogFile log(dir.path, clock);
        open(log);
        for (int n = 1; n <= 40; ++n) {
            log.clear();
            log.rec.Number = n;
            log.rec.Status = "O";
            setVersion(log, n * 37);
            log.add();
            ASSERT_EQ(log.errorCode(), 0) << log.error();
        }
    }
    pid_t pid = ::fork();
    if (pid == 0) changeMany(dir.path, 8000);

    QvLogFile log(dir.path, clock);
    open(log);
    std::mt19937 rng(5);
    int status = 0, reads = 0;
    bool running = true;
    while (running) {
        running = ::waitpid(pid, &status, WNOHANG) == 0;
        // A scan in department order: whole records, departments never
        // going back (the position moves on from the last record read).
        log.set(QVLRecord::DeptKey);
        std::string lastDept;
        for (log.next(); log.errorCode() == 0; log.next(), ++reads) {
            std::string fault = wholeVersion(log);
            ASSERT_EQ(fault, "") << "record " << log.pointer();
            std::string dept(log.rec.Dept.view());
            ASSERT_LE(lastDept, dept);
            lastDept = dept;
        }
        ASSERT_EQ(log.errorCode(), kRecordNotAvailable) << log.error();
        // Reads by record number: the first records, which the other
        // process changes most, and the newest slot.
        for (int i = 0; i < 200; ++i) {
            RecordNumber slots = log.slotCount();
            RecordNumber n = i % 4 ? RecordNumber(1 + rng() % 40) : slots;
            log.get(n);
            if (log.errorCode() == kRecordNotFound) continue;
            ASSERT_EQ(log.errorCode(), 0) << log.error();
            ASSERT_EQ(wholeVersion(log), "") << "record " << n;
            ++reads;
        }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(reads, 0);
    expectClean();
}

// A data file cut short by another program while a station has it open:
// the reads that meet the missing part report the damaged file, whether the
// cut takes whole pages away or ends inside one, and what is left still reads.
TEST_F(ReadsUnderChange, DataFileCutUnderAReaderIsDamageNotACrash) {
    const std::uint32_t slotLen = QVLRecord::decl().slotLength();
    struct Case {
        const char* what;
        std::uint64_t intoPage;  // bytes the cut leaves of its page
    } cases[] = {{"whole pages cut off", 0}, {"cut inside a page", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::string msg;
        ASSERT_TRUE(createFolder(folder.path, &msg)) << msg;
        QvLogFile log(folder.path, clock);
        std::vector<Result> reports;
        log.setFailureWatch([&](const Result& r) { reports.push_back(r); });
        log.share();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
        const int count = int(3 * 4096 / slotLen) + 40;
        for (int n = 1; n <= count; ++n) addProblem(log, n, "D", std::string(100, 'x'));
        // Every record read once: the reader's mapping has the whole file.
        log.set(QVLRecord::NumberKey);
        for (int n = 1; n <= count; ++n) {
            log.next();
            ASSERT_EQ(log.errorCode(), 0) << log.error();
        }

        std::string dat = folder.file("QVLOG.DAT");
        std::uint8_t head[25];
        std::ifstream(dat, std::ios::binary).read(reinterpret_cast<char*>(head), 25);
        const std::uint64_t dataOffset = get32(head + 21);
        const std::uint64_t cut = (std::filesystem::file_size(dat) / 2) / 4096 * 4096 + c.intoPage;
        ASSERT_GT(cut, dataOffset + slotLen);
        std::filesystem::resize_file(dat, cut);
        // The first record that starts past the cut, and one wholly before it.
        RecordNumber gone = RecordNumber((cut - dataOffset) / slotLen + 2);
        RecordNumber kept = RecordNumber((cut - dataOffset) / slotLen - 1);

        log.get(gone);
        EXPECT_EQ(log.errorCode(), kDamagedFile) << "record " << gone;
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().file, "QVLOG.DAT");
        log.get(kept);
        EXPECT_EQ(log.errorCode(), 0) << log.error();
        EXPECT_EQ(log.rec.Number, std::int32_t(kept));
        log.set(QVLRecord::NumberKey);
        do log.next();
        while (log.errorCode() == 0);
        EXPECT_EQ(log.errorCode(), kDamagedFile) << "the key order leads to the cut records";
    }
}

// The memo file cut short the same way while a station has it open: the
// read of a problem whose memo block is gone reports the memo file (also
// when the cut ends inside a page, whose rest reads as zeros), instead of
// showing a blank memo; a memo wholly before the cut still reads.
TEST_F(ReadsUnderChange, MemoFileCutUnderAReaderIsDamageNotABlankMemo) {
    struct Case {
        const char* what;
        std::uint64_t intoPage;  // bytes the cut leaves of its page
    } cases[] = {{"whole pages cut off", 0}, {"cut inside a page", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::string msg;
        ASSERT_TRUE(createFolder(folder.path, &msg)) << msg;
        QvLogFile log(folder.path, clock);
        std::vector<Result> reports;
        log.setFailureWatch([&](const Result& r) { reports.push_back(r); });
        log.share();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
        // One memo block each, problem n's in block n.
        const int count = 3 * 4096 / 256 + 40;
        for (int n = 1; n <= count; ++n) addProblem(log, n, "D", std::string(100, 'x'));
        for (int n = 1; n <= count; ++n) {
            log.get(RecordNumber(n));
            ASSERT_EQ(log.errorCode(), 0) << log.error();
        }

        const std::string mem = folder.file("QVLOG.MEM");
        const std::uint64_t cut = (std::filesystem::file_size(mem) / 2) / 4096 * 4096 + c.intoPage;
        std::filesystem::resize_file(mem, cut);
        const RecordNumber gone = RecordNumber((cut - 6) / 256 + 2);
        const RecordNumber kept = RecordNumber((cut - 6) / 256 - 1);

        log.get(gone);
        EXPECT_EQ(log.errorCode(), kDamagedFile) << "record " << gone << ": " << log.rec.ProblemLine[0].view();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().file, "QVLOG.MEM");
        log.get(kept);
        EXPECT_EQ(log.errorCode(), 0) << log.error();
        EXPECT_EQ(log.rec.ProblemLine[0].trimmed(), std::string(76, 'x'));
    }
}

}  // namespace
}  // namespace qv::data::test

namespace qv::data::test {
namespace {

// A key file cut short by another program under a reader that has walked it
// whole: the reader reads the nodes where they lie in the file, so its next
// read in that order meets the cut (whether it takes whole pages away or
// ends inside one) and reports the key file as damaged instead of going on
// with nodes the file no longer holds; the program goes on, the key is
// rebuilt, and the order then reads whole.
TEST_F(ReadsUnderChange, KeyFileCutUnderAReaderIsDamageNotACrash) {
    struct Case {
        const char* what;
        std::uint64_t intoPage;  // bytes the cut leaves of its page
    } cases[] = {{"whole pages cut off", 0}, {"cut inside a page", 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::string msg;
        ASSERT_TRUE(createFolder(folder.path, &msg)) << msg;
        QvLogFile log(folder.path, clock);
        std::vector<Result> reports;
        log.setFailureWatch([&](const Result& r) { reports.push_back(r); });
        log.share();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
        const std::string key = folder.file("QVLOG.K01");  // the number order
        int count = 0;
        while (std::filesystem::file_size(key) < 6 * 4096) addProblem(log, ++count, "D", "");
        log.set(QVLRecord::NumberKey);
        for (int n = 1; n <= count; ++n) {
            log.next();
            ASSERT_EQ(log.errorCode(), 0) << log.error();
        }

        std::filesystem::resize_file(key, (std::filesystem::file_size(key) / 2) / 4096 * 4096 + c.intoPage);
        log.clear();
        log.set(QVLRecord::NumberKey);
        EXPECT_EQ(log.errorCode(), kDamagedFile);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().file, "QVLOG.K01");
        log.set(QVLRecord::NumberKey);
        int read = 0;  // in number order, each once
        for (log.next(); log.errorCode() == 0 && log.rec.Number == read + 1; log.next()) ++read;
        EXPECT_EQ(read, count) << log.error();
    }
}

}  // namespace
}  // namespace qv::data::test

namespace qv::data::test {
namespace {

// The problem numbers a station reads in number order.
std::vector<int> numbersInOrder(QvLogFile& log) {
    std::vector<int> seen;
    log.set(QVLRecord::NumberKey);
    for (log.next(); log.errorCode() == 0; log.next()) seen.push_back(log.rec.Number);
    EXPECT_EQ(log.errorCode(), kRecordNotAvailable) << log.error();
    return seen;
}

std::vector<int> oneTo(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
}

// A reader that meets another station's change looks at the folder, not at
// each of its files, to tell whether a file was put in another's place. A
// key file removed by hand and made afresh by a station that opens the
// folder changes the folder, so the reader takes up the new file before it
// reads on: its number order shows the problem added into the new file, as
// the writer's does. The folder is dated back first, so that the reader
// trusts what it saw of it.
TEST_F(ReadsUnderChange, AReaderTakesUpAKeyFileMadeAfreshInThePlaceOfOneRemoved) {
    QvLogFile writer(dir.path, clock), reader(dir.path, clock);
    open(writer);
    for (int n = 1; n <= 20; ++n) addProblem(writer, n, "D");
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(dir.path, hourAgo);
    open(reader);
    EXPECT_EQ(numbersInOrder(reader), oneTo(20));
    addProblem(writer, 21, "D");
    ASSERT_EQ(writer.errorCode(), 0) << writer.error();
    EXPECT_EQ(numbersInOrder(reader), oneTo(21)) << "a change with the folder as it was";

    std::filesystem::remove(dir.file("QVLOG.K01"));
    {
        QvLogFile opener(dir.path, clock);
        opener.share();
        ASSERT_EQ(opener.errorCode(), kKeyFileMustBeRebuilt);
        ASSERT_EQ(opener.build().code, 0) << opener.error();
    }
    addProblem(writer, 22, "D");
    ASSERT_EQ(writer.errorCode(), 0) << writer.error();
    EXPECT_EQ(numbersInOrder(writer), oneTo(22));
    EXPECT_EQ(numbersInOrder(reader), oneTo(22)) << "the reader reads the folder's key file";
    expectClean();
}

}  // namespace
}  // namespace qv::data::test
