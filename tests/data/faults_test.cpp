// Failing disks: one write of an operation fails (no space, or an I/O error),
// at every write position of the operation in turn. The operation reports
// the disk error; every record that was there before is still there as it
// was (the one the operation changed either as before or as meant); the
// station goes on once the fault clears; and the check finds nothing wrong,
// at the latest after a rebuild.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "data/history.h"
#include "data/record_update.h"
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
        failOnFault(log);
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
        std::vector<Result> reports;
        log.setFailureWatch([&](const Result& r) { reports.push_back(r); });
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
        // ... and kept as the file's fault, naming the file and the system's
        // error, for a front end that looks after a run of operations.
        ASSERT_TRUE(log.fault());
        EXPECT_EQ(log.fault()->osError, err);
        EXPECT_FALSE(log.fault()->file.empty());

        // The fault has cleared: the same station reads on and adds.
        log.release();
        Images after = readAll(log);
        addProblem(log, 900, "LATER", "after the fault");
        EXPECT_EQ(log.errorCode(), 0) << log.error();
        log.close();

        // A fresh start-up opens, or rebuilds when told to.
        QvLogFile fresh(dir.path, clock_);
        failOnFault(fresh);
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

// A change through the record-update service (with the station's history)
// on a failing disk: one write fails (the disk comes back at once), or every
// write from one on fails (it does not come back before the call ends), at
// every position of the change's writes and reservations, for each kind of
// change of the log and of a code table. Afterwards the files hold exactly
// what the answer says: Written, the change and its history entry; Failed,
// the files as they were (byte for byte when the station could take the
// change back, else once the next operation has repaired them) and no
// history entry; Unknown, the record as it was or as meant.
using ByNumber = std::map<RecordNumber, RecordImage>;

ByNumber imagesOf(RecordFile& f) {
    ByNumber out;
    const RecordNumber slots = f.slotCount();
    for (RecordNumber n = 1; n <= slots; ++n) {
        f.get(n);
        if (f.errorCode() == 0) out[n] = f.image();
    }
    return out;
}

using Bytes = std::map<std::string, std::string>;

Bytes folderBytes(const std::string& dir) {
    Bytes out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "QVDUMP.TXT") continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

struct ChangeCase {
    const char* name;
    bool codeTable;  // the department table, else the problem log
    data::Operation operation;
    // The record the change starts from, read into the file's buffer (0:
    // an add), and the edit of the buffer that makes the new values.
    RecordNumber record;
    std::function<void(QvLogFile&, QvDeptFile&)> edit;
};

const ChangeCase kChangeCases[] = {
    {"add", false, data::Operation::Add, 0,
     [](QvLogFile& log, QvDeptFile&) {
         log.clear();
         log.rec.Number = 500;
         log.rec.Dept = "NEW";
         log.rec.ProblemLine[0] = "a new problem";
     }},
    {"change", false, data::Operation::Change, 12,
     [](QvLogFile& log, QvDeptFile&) {
         log.rec.Number = 512;  // a key changes too
         log.rec.Dept = "CHANGED";
     }},
    {"delete", false, data::Operation::Delete, 13, nullptr},
    {"memo change", false, data::Operation::Change, 14,
     [](QvLogFile& log, QvDeptFile&) {
         for (std::size_t i = 0; i < 16; ++i) log.rec.ProblemLine[i] = std::string(70, char('A' + i));
     }},
    {"code table add", true, data::Operation::Add, 0,
     [](QvLogFile&, QvDeptFile& dept) {
         dept.clear();
         dept.rec.Dept = "NEWDEPT";
     }},
    {"code table change", true, data::Operation::Change, 2, [](QvLogFile&, QvDeptFile& dept) { dept.rec.Dept = "RENAMED"; }},
    {"code table delete", true, data::Operation::Delete, 3, nullptr},
};

class FailedChange : public ::testing::TestWithParam<std::tuple<std::size_t, int, bool>> {
protected:
    // 30 problems with memos (5 and 20 deleted) and five departments, each
    // change in the history.
    static void SetUpTestSuite() {
        base_ = new TempFolder;
        std::string msg;
        ASSERT_TRUE(createFolder(base_->path, &msg)) << msg;
        QvLogFile log(base_->path, clock_);
        QvDeptFile dept(base_->path, clock_);
        History history(base_->path, clock_);
        history.attach(log);
        history.attach(dept);
        failOnFault(log);
        failOnFault(dept);
        log.share();
        dept.share();
        for (int n = 1; n <= 30; ++n)
            addProblem(log, n, "D" + std::to_string(n % 4), std::string(std::size_t(n * 37 % 1000), char('a' + n % 26)));
        for (int n : {5, 20}) {
            log.get(RecordNumber(n));
            log.remove();
        }
        for (const char* name : {"OFFICE", "SALES", "STORES", "WORKS", "YARD"}) {
            dept.clear();
            dept.rec.Dept = name;
            dept.add();
        }
        ASSERT_EQ(log.errorCode() | dept.errorCode(), 0);
    }
    static void TearDownTestSuite() { delete base_; }

    static inline TempFolder* base_ = nullptr;
    static inline FixedClock clock_{dayNumber({2024, 5, 6}), timeNumber({10, 0, 0, 0})};
    TempFolder dir;
};

TEST_P(FailedChange, TheFilesHoldWhatTheAnswerSays) {
    const ChangeCase& c = kChangeCases[std::get<0>(GetParam())];
    const int err = std::get<1>(GetParam());
    const bool persisting = std::get<2>(GetParam());
    std::map<Outcome, int> seen;
    for (int at = 1;; ++at) {
        SCOPED_TRACE(std::string(c.name) + ", write " + std::to_string(at) + " fails");
        std::filesystem::remove_all(dir.path);
        std::filesystem::copy(base_->path, dir.path);
        const Bytes bytesBefore = folderBytes(dir.path);
        const std::size_t entriesBefore = readHistoryFile(dir.path).entries.size();

        QvLogFile log(dir.path, clock_);
        QvDeptFile dept(dir.path, clock_);
        RecordFile& file = c.codeTable ? static_cast<RecordFile&>(dept) : log;
        History history(dir.path, clock_);
        history.attach(file);
        file.share();
        ASSERT_EQ(file.errorCode(), 0) << file.error();
        const ByNumber before = imagesOf(file);

        UpdateRequest req{.operation = c.operation, .record = c.record};
        if (c.record != 0) {
            file.get(c.record);
            ASSERT_EQ(file.errorCode(), 0);
            req.reference = file.image();
        }
        if (c.edit) c.edit(log, dept);
        req.values = c.operation == data::Operation::Delete ? RecordImage{} : file.image();

        int writes = 0;
        auto fault = [&] {
            ++writes;
            return (persisting ? writes >= at : writes == at) ? err : 0;
        };
        file.setWriteFault(fault);
        history.setWriteFault(fault);
        const UpdateResult r = updateRecord(file, req);
        const bool reached = writes >= at;
        file.setWriteFault(nullptr);
        history.setWriteFault(nullptr);
        ++seen[r.outcome];
        EXPECT_FALSE(file.fault()) << "a failed write is the answer's, not left as the file's fault: "
                                   << formatReport(*file.fault());
        if (!reached) {
            // Every position has had its turn: the change ran whole.
            EXPECT_EQ(r.outcome, Outcome::Written) << r.text;
            break;
        }
        EXPECT_NE(r.outcome, Outcome::Written) << "a write failed, yet the change was answered as written";
        EXPECT_EQ(file.heldRecord(), 0u);

        // What the change means to leave, and where.
        ByNumber meant = before;
        const RecordNumber where = c.record != 0 ? c.record : r.record;
        if (c.operation == data::Operation::Delete) meant.erase(where);
        else meant[where] = req.values;

        const Bytes bytesAfter = folderBytes(dir.path);
        // The station reads on (repairing first where its change could not
        // be taken back), and changes again.
        const ByNumber now = imagesOf(file);
        ASSERT_EQ(file.errorCode(), 0) << file.error();
        const std::size_t entriesNow = readHistoryFile(dir.path).entries.size();
        switch (r.outcome) {
            case Outcome::Failed: {
                EXPECT_EQ(now, before) << "answered as failed, the change is in the files";
                EXPECT_EQ(entriesNow, entriesBefore) << "answered as failed, the change is in the history";
                EXPECT_NE(r.text.find(": "), std::string::npos) << r.text;
                if (persisting) break;
                // Taken back: every byte as before, but for the data file's
                // change counter (moved on, so other stations' caches go).
                Bytes masked = bytesAfter;
                const std::string dat = std::string(file.decl().name) + ".DAT";
                masked[dat].replace(69, 2, bytesBefore.at(dat).substr(69, 2));
                for (const auto& [name, content] : bytesBefore)
                    EXPECT_TRUE(masked[name] == content) << name << " differs from before the change";
                EXPECT_EQ(masked.size(), bytesBefore.size());
                break;
            }
            case Outcome::Unknown:
                EXPECT_TRUE(persisting) << "a change that could be taken back is answered as unknown";
                EXPECT_TRUE(now == before || now == meant) << "neither as it was nor as meant";
                EXPECT_NE(where, 0u) << "the unknown answer names the record";
                break;
            default:
                ADD_FAILURE() << "outcome " << int(r.outcome) << ": " << r.text;
        }
        file.close();
        auto faults = checkFolder(dir.path);
        EXPECT_TRUE(faults.empty()) << faultsText(faults);
    }
    EXPECT_GT(seen[Outcome::Failed], 0);
    std::printf("failed change: %s, %s%s: %d failed, %d unknown\n", c.name, err == ENOSPC ? "no space" : "I/O error",
                persisting ? " from then on" : " once", seen[Outcome::Failed], seen[Outcome::Unknown]);
}

INSTANTIATE_TEST_SUITE_P(Changes, FailedChange,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kChangeCases)),
                                            ::testing::Values(ENOSPC, EIO), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = kChangeCases[std::get<0>(info.param)].name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name + (std::get<1>(info.param) == ENOSPC ? "_NoSpace" : "_IoError") +
                                    (std::get<2>(info.param) ? "_FromThenOn" : "_Once");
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
        std::vector<Result> reports;
        a.setFailureWatch([&](const Result& rep) { reports.push_back(rep); });
        a.setWriteFault([] { return ENOSPC; });
        a.hold();
        r.read(a);
        EXPECT_NE(a.errorCode(), 0) << "the failed mark fails the read";
        EXPECT_EQ(a.heldRecord(), 0u);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].osError, ENOSPC);
        a.setWriteFault(nullptr);
        failOnFault(a);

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
