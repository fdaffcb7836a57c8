// Reads that fill only the parts of a record their caller names.
#include <string>

#include "data_fixture.h"

namespace qv::data::test {
namespace {

using MemoRead = RecordFile::MemoRead;

class PartialReads : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        open(log);
        memo = std::string(300, 'm') + " end";  // two blocks
        for (int n = 1; n <= 3; ++n) {
            log.clear();
            log.rec.Number = n;
            log.rec.Dept = "DEPT" + std::to_string(n);
            log.rec.Description = "problem " + std::to_string(n);
            log.rec.Status = "O";
            for (std::size_t i = 0; i < 16 && i * 76 < memo.size(); ++i)
                log.rec.ProblemLine[i] = std::string_view(memo).substr(i * 76, 76);
            log.add();
            ASSERT_EQ(log.errorCode(), 0) << log.error();
        }
    }
    // Marks every part of the buffer a read should leave alone.
    void mark() {
        log.clear();
        log.rec.Description = "untouched";
        log.rec.ProblemLine[0] = "old memo";
    }
    std::string lines() const {
        std::string s;
        for (const auto& l : log.rec.ProblemLine) s += l.view();
        return s;
    }
    QvLogFile log{dir.path, clock};
    std::string memo;
};

// Each way of taking the memo, by record number, by key and in key order:
// the named fields are filled, the others keep what they held.
TEST_F(PartialReads, OnlyTheNamedFieldsAndTheMemoAsAskedAreFilled) {
    struct Case {
        MemoRead memo;
        bool lines, text;
    } cases[] = {{MemoRead::Lines, true, true}, {MemoRead::Text, false, true}, {MemoRead::None, false, false}};
    const std::string untouchedLines = std::string("old memo") + std::string(16 * 76 - 8, ' ');
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.memo));
        ASSERT_TRUE(log.readOnly({"number", "Dept"}, c.memo));
        for (const char* how : {"by number", "by key", "in key order"}) {
            SCOPED_TRACE(how);
            mark();
            if (std::string(how) == "by number") {
                log.get(RecordNumber(2));
            } else if (std::string(how) == "by key") {
                log.rec.Number = 2;
                log.get(QVLRecord::NumberKey);
            } else {
                log.rec.Dept = "DEPT2";
                log.setAt(QVLRecord::DeptKey);
                log.rec.Dept = "";
                log.next();
            }
            ASSERT_EQ(log.errorCode(), 0) << log.error();
            EXPECT_EQ(log.rec.Number, 2);
            EXPECT_EQ(log.rec.Dept.trimmed(), "DEPT2");
            EXPECT_EQ(log.rec.Description.trimmed(), "untouched");
            EXPECT_EQ(lines(), c.lines ? memo + std::string(16 * 76 - memo.size(), ' ') : untouchedLines);
            EXPECT_EQ(log.memoText(), c.text ? memo : "");
            EXPECT_EQ(log.memoTextRead(), c.text ? memo.size() : 0u);
        }
    }
    log.readWhole();
    mark();
    log.get(RecordNumber(3));
    EXPECT_EQ(log.rec.Description.trimmed(), "problem 3");
    EXPECT_EQ(log.memoText(), memo);
}

TEST_F(PartialReads, AnUnknownFieldChangesNothing) {
    ASSERT_TRUE(log.readOnly({"Number"}, MemoRead::None));
    EXPECT_FALSE(log.readOnly({"Number", "Colour"}, MemoRead::Lines));
    mark();
    log.get(RecordNumber(1));
    EXPECT_EQ(log.rec.Description.trimmed(), "untouched") << "still only the number";
    EXPECT_EQ(log.memoTextRead(), 0u);
}

// A buffer only partly filled is not the record: writing it back would put
// the fields the read left alone over the record's own. A read with hold
// fills it whole, whatever the caller named.
TEST_F(PartialReads, OnlyAWholeBufferIsWrittenBack) {
    ASSERT_TRUE(log.readOnly({"Number"}, MemoRead::Text));
    mark();
    log.get(RecordNumber(1));
    ASSERT_EQ(log.errorCode(), 0);
    log.put();
    EXPECT_EQ(log.errorCode(), kRecordNotAvailable);

    mark();
    log.hold();
    log.get(RecordNumber(1));
    ASSERT_EQ(log.errorCode(), 0) << log.error();
    EXPECT_EQ(log.rec.Description.trimmed(), "problem 1");
    EXPECT_EQ(lines().substr(0, memo.size()), memo);
    log.rec.Status = "C";
    log.put();
    EXPECT_EQ(log.errorCode(), 0) << log.error();

    log.readWhole();
    mark();
    log.get(RecordNumber(1));
    EXPECT_EQ(log.rec.Status.view(), "C");
    EXPECT_EQ(log.rec.Description.trimmed(), "problem 1");
    EXPECT_EQ(lines().substr(0, memo.size()), memo);
    expectClean();
}

}  // namespace
}  // namespace qv::data::test

namespace qv::data::test {
namespace {

// An ordered read reads the records after its own in the leaf as well, and
// the reads that reach them take them from there while nothing changed. A
// change by another station or by this one in between is always seen.
class ReadAheadInOrder : public DataFolderTest {};

TEST_F(ReadAheadInOrder, AChangeInBetweenIsAlwaysSeen) {
    QvLogFile log(dir.path, clock), other(dir.path, clock);
    open(log);
    open(other);
    for (int n = 1; n <= 100; ++n) {
        log.clear();
        log.rec.Number = n;
        log.rec.Dept = "D";
        log.rec.Description = "first";
        log.add();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
    }
    auto change = [](QvLogFile& f, int rewrite, int remove) {
        f.hold();
        f.get(RecordNumber(rewrite));
        f.rec.Description = "second";
        f.put();
        ASSERT_EQ(f.errorCode(), 0) << f.error();
        f.hold();
        f.get(RecordNumber(remove));
        f.remove();
        ASSERT_EQ(f.errorCode(), 0) << f.error();
    };
    std::string seen, want;
    for (int n = 1; n <= 100; ++n)
        if (n != 26 && n != 56) want += std::to_string(n) + (n == 24 || n == 54 ? "s " : "f ");
    log.set(QVLRecord::DeptKey);
    for (log.next(); log.errorCode() == 0; log.next()) {
        seen += std::to_string(log.rec.Number) + (log.rec.Description.trimmed() == "second" ? "s " : "f ");
        if (log.rec.Number == 20) change(other, 24, 26);
        if (log.rec.Number == 50) change(log, 54, 56);
    }
    EXPECT_EQ(log.errorCode(), kRecordNotAvailable);
    EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace qv::data::test
