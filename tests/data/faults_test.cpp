// Failing disks: one write of an operation fails (no space, or an I/O error),
// at every write position of the operation in turn. The operation reports
// the disk error; every record that was there before is still there as it
// was (the one the operation changed either as before or as meant); the
// station goes on once the fault clears; and the check finds nothing wrong,
// at the latest after a rebuild.
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "data_fixture.h"

namespace qv::data::test {
namespace {

using Images = std::map<std::int32_t, RecordImage>;

// Every problem by number, read in record-number order.
Images readAll(QvLogFile& log) {
    Images out;
    RecordNumber slots = log.slotCount();
    for (RecordNumber n = 1; n <= slots; ++n) {
        log.get(n);
        if (log.errorCode() == 0) out[log.rec.Number] = log.image();
    }
    return out;
}

// An operation on the problem log, and the record it touches: its number and
// what it holds once the operation has done its work.
struct Operation {
    const char* name;
    std::function<void(QvLogFile&)> run;
    std::int32_t number;
    // The image the operation means to leave (empty: the record is deleted),
    // given the image before (empty: none).
    std::function<RecordImage(QvLogFile&, const RecordImage&)> meant;
};

// Which parts of a record image (record, memo) are as they were or as meant.
std::string parts(const RecordImage& is, const RecordImage& was, const RecordImage& meant) {
    if (is.empty()) return "deleted";
    const std::size_t recLen = QVLRecord::decl().recordLength;
    auto part = [&](std::size_t from, std::size_t to) {
        auto same = [&](const RecordImage& o) {
            return o.size() == is.size() && std::equal(is.begin() + from, is.begin() + to, o.begin() + from);
        };
        return same(was) ? "as it was" : same(meant) ? "as meant" : "neither";
    };
    return std::string("record ") + part(0, recLen) + ", memo " + part(recLen, is.size());
}

void holdAndGet(QvLogFile& log, std::int32_t number) {
    log.hold();
    log.rec.Number = number;
    log.get(QVLRecord::NumberKey);
}

void changeProblem(QvLogFile& log) {
    log.rec.Dept = "CHANGED";
    log.rec.Priority = 7;
    log.rec.ProblemLine[2] = "a changed memo line";
}

void longerMemo(QvLogFile& log) {
    for (std::size_t i = 0; i < 16; ++i) log.rec.ProblemLine[i] = std::string(70, char('A' + i));
}

RecordImage imageAfter(QvLogFile& log, const RecordImage& before, void (*change)(QvLogFile&)) {
    log.setImage(before);
    change(log);
    return log.image();
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops{
        {"add",
         [](QvLogFile& log) { addProblem(log, 500, "NEW", std::string(500, 'n')); }, 500,
         [](QvLogFile& log, const RecordImage&) {
             addProblem(log, 0, "NEW", std::string(500, 'n'));  // only fills the buffer
             log.rec.Number = 500;
             return log.image();
         }},
        {"change",
         [](QvLogFile& log) {
             holdAndGet(log, 12);
             changeProblem(log);
             log.put();
         },
         12, [](QvLogFile& log, const RecordImage& b) { return imageAfter(log, b, changeProblem); }},
        {"delete",
         [](QvLogFile& log) {
             holdAndGet(log, 13);
             log.remove();
         },
         13, [](QvLogFile&, const RecordImage&) { return RecordImage{}; }},
        {"memo change",
         [](QvLogFile& log) {
             holdAndGet(log, 14);
             longerMemo(log);
             log.put();
         },
         14, [](QvLogFile& log, const RecordImage& b) { return imageAfter(log, b, longerMemo); }},
        {"rebuild", [](QvLogFile& log) { log.build(); }, 0, nullptr},
    };
    return ops;
}

class FailingDisk : public ::testing::TestWithParam<std::tuple<std::size_t, int>> {
protected:
    // A folder of 30 problems with memos of up to three blocks, 5 and 20
    // deleted, copied afresh for every fault position.
    static void SetUpTestSuite() {
        base_ = new TempFolder;
        std::string msg;
        ASSERT_TRUE(createFolder(base_->path, &msg)) << msg;
        QvLogFile log(base_->path, clock_);
        failOnFatal(log);
        log.share();
        for (int n = 1; n <= 30; ++n)
            addProblem(log, n, "D" + std::to_string(n % 4), std::string(std::size_t(n * 37 % 1000), char('a' + n % 26)));
        for (int n : {5, 20}) {
            holdAndGet(log, n);
            log.remove();
        }
        ASSERT_EQ(log.errorCode(), 0);
        before_ = new Images(readAll(log));
    }
    static void TearDownTestSuite() {
        delete base_;
        delete before_;
    }
    void freshCopy() {
        std::filesystem::remove_all(dir.path);
        std::filesystem::copy(base_->path, dir.path);
    }

    static inline TempFolder* base_ = nullptr;
    static inline Images* before_ = nullptr;
    static inline FixedClock clock_{dayNumber({2024, 5, 6}), timeNumber({10, 0, 0, 0})};
    TempFolder dir;
};

TEST_P(FailingDisk, EveryWritePositionFailsSafely) {
    const Operation& op = operations()[std::get<0>(GetParam())];
    const int err = std::get<1>(GetParam());
    int positions = 0, rebuilds = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE(std::string(op.name) + ", write " + std::to_string(at) + " fails");
        freshCopy();
        QvLogFile log(dir.path, clock_);
        std::vector<FatalReport> reports;
        log.setFatalHandler([&](const FatalReport& r) { reports.push_back(r); });
        log.share();
        ASSERT_EQ(log.errorCode(), 0);
        int writes = 0;
        log.setWriteFault([&] { return ++writes == at ? err : 0; });
        op.run(log);
        if (writes < at) {
            // Every position has had its turn: the operation ran whole.
            EXPECT_EQ(log.errorCode(), 0) << log.error();
            EXPECT_TRUE(reports.empty());
            break;
        }
        ++positions;
        EXPECT_NE(log.errorCode(), 0) << "the failed write is reported";
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].code, kDiskError);
        EXPECT_EQ(reports[0].osError, err);

        // The fault has cleared: the same station reads on and adds.
        log.release();
        Images after = readAll(log);
        addProblem(log, 900, "LATER", "after the fault");
        EXPECT_EQ(log.errorCode(), 0) << log.error();
        log.close();

        // A fresh start-up opens, or rebuilds when told to.
        QvLogFile fresh(dir.path, clock_);
        failOnFatal(fresh);
        fresh.share();
        if (fresh.errorCode() == kKeyFileMustBeRebuilt) {
            ++rebuilds;
            fresh.build();
            ASSERT_EQ(fresh.errorCode(), 0) << fresh.error();
            fresh.share();
        }
        ASSERT_EQ(fresh.errorCode(), 0) << fresh.error();
        auto faults = checkFolder(dir.path);
        if (!faults.empty()) {
            ++rebuilds;
            fresh.build();
            faults = checkFolder(dir.path);
            EXPECT_TRUE(faults.empty()) << "even after a rebuild:\n" << faultsText(faults);
        }
        fresh.rec.Number = 900;
        fresh.get(QVLRecord::NumberKey);
        EXPECT_EQ(fresh.errorCode(), 0) << "the add after the fault is there";

        // Nothing that was there is lost; the record the operation touched
        // is as it was or as meant.
        Images now = readAll(fresh);
        for (const auto& [number, image] : *before_) {
            if (number == op.number) continue;
            auto it = now.find(number);
            ASSERT_NE(it, now.end()) << "problem " << number << " is lost";
            EXPECT_EQ(it->second, image) << "problem " << number << " changed";
        }
        if (op.meant) {
            RecordImage was = before_->count(op.number) ? before_->at(op.number) : RecordImage{};
            RecordImage meant = op.meant(fresh, was);
            RecordImage is = now.count(op.number) ? now.at(op.number) : RecordImage{};
            EXPECT_TRUE(is == was || is == meant)
                << "problem " << op.number << " is neither as it was nor as meant: " << parts(is, was, meant);
        }
        EXPECT_TRUE(now.count(900));
    }
    EXPECT_GT(positions, 0);
    std::printf("failing disk: %s, %s: %d write positions failed, %d rebuilds needed\n", op.name,
                err == ENOSPC ? "no space" : "I/O error", positions, rebuilds);
}

INSTANTIATE_TEST_SUITE_P(Operations, FailingDisk,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 5), ::testing::Values(ENOSPC, EIO)),
                         [](const auto& info) {
                             std::string name = operations()[std::get<0>(info.param)].name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name + (std::get<1>(info.param) == ENOSPC ? "_NoSpace" : "_IoError");
                         });

// A read with hold whose held mark the disk refuses fails, and lets the hold
// go with it: another station holds the record at once instead of waiting
// for a station that holds nothing; the failed one holds it again once the
// fault has cleared. Each way of reading with hold.
class FailedHold : public DataFolderTest {};

TEST_F(FailedHold, AReadWithHoldWhoseMarkFailsLeavesNoHoldBehind) {
    struct Read {
        const char* name;
        void (*read)(QvLogFile&);
    };
    const Read reads[] = {
        {"by record number", [](QvLogFile& f) { f.get(RecordNumber(2)); }},
        {"by key", [](QvLogFile& f) {
             f.rec.Number = 102;
             f.get(QVLRecord::NumberKey);
         }},
        {"in key order", [](QvLogFile& f) {
             f.rec.Number = 102;
             f.setAt(QVLRecord::NumberKey);
             f.next();
         }},
    };
    clock.setInstantPauses(true);
    QvLogFile a(dir.path, clock), b(dir.path, clock);
    open(a);
    open(b);
    for (int n = 101; n <= 103; ++n) addProblem(a, n, "D");
    bool waited = false;
    b.setHoldWaitHook([&] {
        waited = true;
        return false;  // a wait is the fault: end it at once
    });
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        std::vector<FatalReport> reports;
        a.setFatalHandler([&](const FatalReport& rep) { reports.push_back(rep); });
        a.setWriteFault([] { return ENOSPC; });
        a.hold();
        r.read(a);
        EXPECT_NE(a.errorCode(), 0) << "the failed mark fails the read";
        EXPECT_EQ(a.heldRecord(), 0u);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].osError, ENOSPC);
        a.setWriteFault(nullptr);
        failOnFatal(a);

        waited = false;
        b.hold();
        b.get(RecordNumber(2));
        EXPECT_EQ(b.errorCode(), 0) << b.error();
        EXPECT_FALSE(waited) << "the other station waited for a hold nobody has";
        EXPECT_EQ(b.heldRecord(), 2u);
        b.release();

        a.hold();
        r.read(a);
        EXPECT_EQ(a.errorCode(), 0) << a.error();
        EXPECT_EQ(a.heldRecord(), 2u);
        a.release();
    }
    a.close();
    b.close();
    expectClean();
}

}  // namespace
}  // namespace qv::data::test
