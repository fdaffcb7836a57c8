// The record-file services on one station: ordered reading, end tests,
// skipping, reads by number and key, adds, rewrites, deletes, duplicates,
// opening errors and rebuilding.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "data/data_store.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

// Each test gets the fixture's folder and clock.
class Services : public DataFolderTest {};

// Reads the whole file as bytes; a file that won't open gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first 85 bytes of the file; the file must be at least that long.
std::vector<std::uint8_t> header(const std::string& path) {
    std::string s = contents(path);
    return {s.begin(), s.begin() + 85};
}

// Problems added as 30, 10, 20 land in records 1, 2, 3, so problem 20 is record 3 (rec20) while
// key order is 10, 20, 30.
TEST_F(Services, PositionsTable) {
    QvLogFile log(dir.path, clock);
    open(log);
    for (int n : {30, 10, 20}) addProblem(log, n);
    RecordNumber rec20 = 3;
    enum Op { Set, SetAt, SetAtPtr, Next, Prev, Skip };
    struct Step {
        Op op;
        int arg;       // key value for SetAt, count for Skip
        int expect;    // number read; 0 when the op reads nothing; -33 for an error
        bool eof, bof;
    } steps[] = {
        {Set, 0, 0, false, false},
        {Next, 0, 10, false, true},
        {Next, 0, 20, false, false},
        {Next, 0, 30, true, false},
        {Next, 0, -33, true, false},
        {Prev, 0, 20, false, false},
        {Skip, -1, 0, false, true},     // back to 10: the next read returns 20
        {Next, 0, 20, false, false},
        {Skip, 5, 0, true, false},      // past the end: previous reads the last
        {Prev, 0, 30, true, false},
        {Skip, -5, 0, false, true},     // before the start: next reads the first
        {Next, 0, 10, false, true},
        {SetAt, 20, 0, false, false},
        {Next, 0, 20, false, false},
        {SetAt, 25, 0, false, false},
        {Next, 0, 30, true, false},
        {SetAt, 25, 0, false, false},
        {Prev, 0, 20, false, false},
        {SetAtPtr, 20, 0, false, false},
        {Prev, 0, 20, false, false},    // the value and record number itself
        {Prev, 0, 10, false, true},
        {SetAt, 99, 0, true, false},
        {Next, 0, -33, true, false},
        {Prev, 0, 30, true, false},
        {SetAt, 5, 0, false, true},
        {Prev, 0, -33, false, true},
    };
    // Each step first loads arg into rec.Number, so Set and SetAt take the key value from the
    // buffer, and error steps can check that the buffer still holds it.
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        log.rec.Number = s.arg;
        switch (s.op) {
        case Set: log.set(QVLRecord::NumberKey); break;
        case SetAt: log.setAt(QVLRecord::NumberKey); break;
        // Positions at value 20 and record 3 itself, so the next previous() reads that very entry
        // rather than the one before it.
        case SetAtPtr: log.setAt(QVLRecord::NumberKey, rec20); break;
        case Next: log.next(); break;
        case Prev: log.previous(); break;
        case Skip: log.skip(s.arg); break;
        }
        // A negative expect is an error code, so -33 expects error code 33 and an untouched
        // buffer.
        if (s.expect < 0) {
            EXPECT_EQ(log.errorCode(), -s.expect);
            EXPECT_EQ(log.rec.Number, s.arg);  // buffer unchanged
        } else {
            EXPECT_EQ(log.errorCode(), 0) << log.error();
            // 0 means the op reads nothing, so only the end flags are checked.
            if (s.expect > 0) {
                EXPECT_EQ(log.rec.Number, s.expect);
            }
        }
        EXPECT_EQ(log.eof(), s.eof);
        EXPECT_EQ(log.bof(), s.bof);
    }
}

// Filling the buffer with highest values sets a key above every real one, so previous() from there
// reads the highest number, 100, although it was added first.
TEST_F(Services, HighestNumberByReadingBackwardsFromTheEnd) {
    QvLogFile log(dir.path, clock);
    open(log);
    for (int n : {100, 7, 55}) addProblem(log, n);
    log.clear(Fill::Highest);
    EXPECT_EQ(log.rec.Number, 9999999);
    EXPECT_EQ(log.rec.Dept.view(), std::string(15, '\xFF'));
    log.set(QVLRecord::NumberKey);
    log.previous();
    EXPECT_EQ(log.rec.Number, 100);
}

// Departments A to E fill records 1 to 5. Removing record 3 leaves no current record, and the next
// add reuses slot 3 instead of growing the file.
TEST_F(Services, DeletedSlotsAreReusedAndActivePointersFollow) {
    QvDeptFile dept(dir.path, clock);
    open(dept);
    for (const char* n : {"A", "B", "C", "D", "E"}) {
        dept.clear();
        dept.rec.Dept = n;
        dept.add();
    }
    dept.get(RecordNumber(3));
    dept.remove();
    ASSERT_EQ(dept.errorCode(), 0);
    EXPECT_EQ(dept.pointer(), 0u);
    dept.clear();
    dept.rec.Dept = "F";
    dept.add();
    EXPECT_EQ(dept.pointer(), 3u);
    auto h = header(dir.file("QVDEPT.DAT"));
    EXPECT_EQ(get32(h.data() + 5), 5u);
    EXPECT_EQ(get32(h.data() + 9), 0u);
    // Delete 4, then the last (5): the last-active pointer moves back to 3.
    for (RecordNumber n : {4u, 5u, 1u}) {
        dept.get(n);
        dept.remove();
    }
    h = header(dir.file("QVDEPT.DAT"));
    EXPECT_EQ(get32(h.data() + 25), 3u);  // last active
    EXPECT_EQ(get32(h.data() + 29), 2u);  // first active
    EXPECT_EQ(get32(h.data() + 33), 1u);  // deleted chain 1 -> 5 -> 4
    EXPECT_EQ(get32(h.data() + 9), 3u);
    dept.clear();
    dept.rec.Dept = "G";
    dept.add();
    EXPECT_EQ(dept.pointer(), 1u);  // the head of the chain
    expectClean();
}

// DeptKey allows equal values and compares them ignoring case. Equal values keep record order:
// SALES (1), Sales (3), sales (4), after Accounts (2).
TEST_F(Services, EqualValuesIgnoreCaseAndFollowRecordOrder) {
    QvDeptFile dept(dir.path, clock);
    open(dept);
    for (const char* n : {"SALES", "Accounts", "Sales", "sales"}) {
        dept.clear();
        dept.rec.Dept = n;
        dept.add();
        ASSERT_EQ(dept.errorCode(), 0);  // duplicates allowed
    }
    dept.set(QVDRecord::DeptKey);
    std::vector<std::string> order;
    for (dept.next(); dept.errorCode() == 0; dept.next()) order.push_back(std::string(dept.rec.Dept.trimmed()));
    EXPECT_EQ(order, (std::vector<std::string>{"Accounts", "SALES", "Sales", "sales"}));
    dept.clear();
    dept.rec.Dept = "sAlEs";
    // A key read finds the first equal entry, record 1, whatever the case of the value asked for.
    dept.get(QVDRecord::DeptKey);
    EXPECT_EQ(dept.pointer(), 1u);
    EXPECT_TRUE(dept.duplicate(QVDRecord::DeptKey));  // another record has it
}

// PriorityKey leaves out blank values, while DeptKey on the log file keeps them.
TEST_F(Services, BlankValuesIndexedOnlyWhereDeclared) {
    QvPriFile pri(dir.path, clock);
    open(pri);
    pri.clear();
    pri.rec.Description = "none";
    pri.add();  // priority 0: no entry in PriorityKey
    pri.clear();
    pri.rec.Priority = 3;
    pri.add();
    pri.set(QVPRecord::PriorityKey);
    pri.next();
    EXPECT_EQ(pri.rec.Priority, 3);
    pri.next();
    // Record 1 has priority 0, so the key holds only record 2, and the scan ends after it.
    EXPECT_EQ(pri.errorCode(), kRecordNotAvailable);
    // Reading by record number still finds the record missing from the key.
    pri.get(RecordNumber(1));
    EXPECT_EQ(pri.rec.Description.trimmed(), "none");
    pri.clear();
    pri.get(QVPRecord::PriorityKey);  // a blank value is never found by key
    EXPECT_EQ(pri.errorCode(), kRecordNotFound);

    QvLogFile log(dir.path, clock);
    open(log);
    addProblem(log, 1, "Zeta");
    addProblem(log, 2, "");
    log.set(QVLRecord::DeptKey);
    log.next();
    EXPECT_EQ(log.rec.Number, 2);  // blank department first
    expectClean();
}

// Snapshots of the data, memo and two key files before the refused writes; they must come out byte
// for byte the same.
TEST_F(Services, DuplicateKeyRefusedWithNothingWritten) {
    QvLogFile log(dir.path, clock);
    open(log);
    addProblem(log, 10, "A", "memo");
    addProblem(log, 20, "B");
    std::vector<std::string> names{"QVLOG.DAT", "QVLOG.MEM", "QVLOG.K01", "QVLOG.K07"};
    std::vector<std::string> before;
    for (auto& n : names) before.push_back(contents(dir.file(n)));
    addProblem(log, 10, "C", "another memo");
    EXPECT_EQ(log.errorCode(), kDuplicateKey);
    EXPECT_EQ(log.error(), "CREATES DUPLICATE KEY");
    // Renumbering record 2 to an existing 10 is refused as an add would be.
    log.get(RecordNumber(2));
    log.rec.Number = 10;
    log.put();
    EXPECT_EQ(log.errorCode(), kDuplicateKey);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(contents(dir.file(names[i])), before[i]) << names[i];
    log.rec.Number = 20;
    // The buffer is still record 2, so duplicate() ignores record 2's own entry and only another
    // record holding the value counts.
    EXPECT_FALSE(log.duplicate(QVLRecord::NumberKey));  // only this record has 20
    log.rec.Number = 10;
    EXPECT_TRUE(log.duplicate(QVLRecord::NumberKey));
}

// The write watch sees each write that succeeded, with the record written
// and the one it replaced as it was on the disk (another station's change
// included); a refused write is not reported.
TEST_F(Services, WriteWatchReportsWrittenAndReplacedRecords) {
    // The watch is set on log only, so other's writes aren't reported. The refused duplicate add
    // is missing from the expected list, and the change reports LATER, the disk's record at the
    // moment of writing, not what log read.
    QvLogFile log(dir.path, clock), other(dir.path, clock);
    open(log);
    open(other);
    std::vector<std::string> seen;
    log.setWriteWatch([&](RecordFile::Write w, const void* written, const void* replaced) {
        auto dept = [](const void* r) {
            return r ? std::string(static_cast<const QVLRecord*>(r)->Dept.trimmed()) : std::string("-");
        };
        const char* op = w == RecordFile::Write::Add ? "add " : w == RecordFile::Write::Change ? "change " : "delete ";
        seen.push_back(op + dept(written) + " over " + dept(replaced));
    });
    addProblem(log, 10, "A");
    addProblem(log, 10, "DUPLICATE");
    other.get(RecordNumber(1));
    other.rec.Dept = "THEIRS";
    other.put();
    ASSERT_EQ(other.errorCode(), 0) << other.error();
    log.get(RecordNumber(1));
    log.rec.Dept = "MINE";
    other.get(RecordNumber(1));
    other.rec.Dept = "LATER";
    other.put();
    log.put();
    // A delete reports no written record ("-") and the record it removed.
    log.remove();
    EXPECT_EQ(seen, (std::vector<std::string>{"add A over -", "change MINE over LATER", "delete - over MINE"}));
}

// Record number 0 is never found, and a failed read leaves no current record, so put and remove
// then have nothing to act on.
TEST_F(Services, ReadsByNumberAndKeyAndWhatNeedsACurrentRecord) {
    QvLogFile log(dir.path, clock);
    open(log);
    addProblem(log, 10, "A");
    log.get(RecordNumber(0));
    EXPECT_EQ(log.errorCode(), kRecordNotFound);
    EXPECT_EQ(log.pointer(), 0u);
    log.put();
    EXPECT_EQ(log.errorCode(), kRecordNotAvailable);
    log.remove();
    EXPECT_EQ(log.errorCode(), kRecordNotAvailable);
    log.rec.Number = 77;
    // A failed read leaves the buffer as it was, here the 77 set just before.
    log.get(RecordNumber(9));
    EXPECT_EQ(log.errorCode(), kRecordNotFound);
    EXPECT_EQ(log.rec.Number, 77);
    log.get(QVLRecord::NumberKey);
    EXPECT_EQ(log.errorCode(), kRecordNotFound);
    log.rec.Number = 10;
    log.get(QVLRecord::NumberKey);
    ASSERT_EQ(log.errorCode(), 0);
    EXPECT_EQ(log.rec.Dept.trimmed(), "A");
    log.rec.Description = "changed";
    log.put();
    ASSERT_EQ(log.errorCode(), 0);
    log.clear();
    log.get(RecordNumber(1));
    EXPECT_EQ(log.rec.Description.trimmed(), "changed");
    EXPECT_EQ(contents(dir.file("QVLOG.DAT"))[582], 0x05);  // added, rewritten
    log.remove();
    log.get(RecordNumber(1));
    EXPECT_EQ(log.errorCode(), kRecordNotFound);
}

// Each file is opened with share() after a fault is planted. The key-file faults can be cured by
// build(), while the data, memo, missing-file and declaration faults are reported.
TEST_F(Services, OpeningErrors) {
    QvDeptFile dept(dir.path, clock);
    failOnFault(dept);
    std::filesystem::remove(dir.file("QVDEPT.K01"));
    dept.share();
    EXPECT_EQ(dept.errorCode(), kKeyFileMustBeRebuilt);
    EXPECT_EQ(dept.error(), "KEY FILE MUST BE REBUILT");
    dept.build();
    EXPECT_EQ(dept.errorCode(), 0) << dept.error();
    dept.share();
    EXPECT_EQ(dept.errorCode(), 0);
    dept.close();

    // Opening in and out together overwrites bytes in place without truncating the file.
    auto patch = [&](const std::string& name, long at, std::string bytes) {
        std::fstream f(dir.file(name), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.write(bytes.data(), long(bytes.size()));
    };
    // A key file cut short or with a header that makes no sense is rebuilt.
    std::filesystem::resize_file(dir.file("QVDEPT.K01"), 100);
    dept.share();
    EXPECT_EQ(dept.errorCode(), kKeyFileMustBeRebuilt);
    dept.build();
    patch("QVDEPT.K01", 31, std::string("\x05\x00", 2));
    dept.share();
    EXPECT_EQ(dept.errorCode(), kKeyFileMustBeRebuilt);
    dept.build();
    patch("QVDEPT.DAT", 2, std::string("\x70\x00", 2));
    dept.share();
    EXPECT_EQ(dept.errorCode(), kDataFileMismatch);
    EXPECT_EQ(dept.error(), "DATA FILE DOES NOT MATCH PROGRAM");

    patch("QVLOG.MEM", 0, "XX");
    QvLogFile log(dir.path, clock);
    failOnFault(log);
    log.share();
    EXPECT_EQ(log.errorCode(), kInvalidMemoFile);

    std::filesystem::remove(dir.file("QVASSGN.DAT"));
    QvAssignFile assign(dir.path, clock);
    assign.share();
    EXPECT_EQ(assign.errorCode(), kFileNotFound);
    EXPECT_EQ(assign.error(), "FILE NOT FOUND");

    // A declaration mismatch ends the program through the handler, with a dump.
    patch("QVPRI.DAT", 19, std::string("\x21\x00", 2));
    QvPriFile pri(dir.path, clock);
    std::vector<Result> reports;
    pri.setFailureWatch([&](const Result& r) { reports.push_back(r); });
    pri.share();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, kInvalidRecordDeclaration);
    EXPECT_EQ(pri.errorCode(), kInvalidRecordDeclaration);
    EXPECT_NE(contents(dir.file("QVDUMP.TXT")).find("INVALID RECORD DECLARATION"), std::string::npos);
}

// Three distinct priorities are written, then two of them are turned into copies of another on
// disk, so build() meets duplicates it must list.
TEST_F(Services, RebuildListsDuplicatesAndLeavesNoWorkFile) {
    QvPriFile pri(dir.path, clock);
    open(pri);
    for (int p : {1, 2, 3}) {
        pri.clear();
        pri.rec.Priority = p;
        pri.add();
    }
    pri.close();
    // Make records 2 and 3 carry priority 1 behind the service's back.
    {
        std::fstream f(dir.file("QVPRI.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        for (int slot : {1, 2}) {
            // Slots count from zero, so slots 1 and 2 are records 2 and 3.
            f.seekp(189 + slot * 32 + 5);
            f.write("\x00\x01", 2);
        }
    }
    pri.build();
    EXPECT_EQ(pri.errorCode(), 0);
    // Records 2 and 3 are each listed as a pair with record 1.
    EXPECT_EQ(contents(dir.file("QVPRI.BLD")),
              "The Following record numbers are duplicates for:QVPRI.K01\r\n"
              "\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 2\r\n"
              "\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 3\r\n");
    // The rebuild's work file must be gone once build() returns.
    EXPECT_FALSE(std::filesystem::exists(dir.file("QVPRI.KTP")));
    auto faults = checkFile(QVPRecord::decl(), dir.path);
    // Both duplicate pairs are still in the data file, so the check reports two faults.
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].text, "records 1 and 2 have the same PriorityKey value");
    open(pri);
    pri.set(QVPRecord::PriorityKey);
    // Only record 1 is kept in the rebuilt key; records 2 and 3 are left out of it.
    pri.next();
    EXPECT_EQ(pri.pointer(), 1u);
    pri.next();
    EXPECT_EQ(pri.errorCode(), kRecordNotAvailable);
}

}  // namespace
}  // namespace qv::data::test

namespace qv::data::test {
namespace {

// An image is the stored record followed by the whole memo; equal images mean
// equal records and memos, and an image puts both back into the buffer.
TEST_F(Services, RecordImagesHoldRecordAndMemo) {
    QvLogFile log(dir.path, clock);
    QvPriFile pri(dir.path, clock);
    QvDeptFile dept(dir.path, clock);
    // Sizes hold before any file opens, since they depend only on the declarations; only the log
    // file adds a memo part.
    EXPECT_EQ(log.image().size(), 105u + 1216u);
    EXPECT_EQ(pri.image().size(), 27u);
    EXPECT_EQ(dept.image().size(), 15u);

    log.clear();
    log.rec.Number = 12;
    log.rec.Description = "PRINTER";
    log.rec.ProblemLine[15] = "LAST LINE";
    const RecordImage before = log.image();
    // One changed letter in the memo's last line is enough to make the images differ.
    log.rec.ProblemLine[15] = "LAST LINF";
    EXPECT_NE(log.image(), before);
    log.rec.ProblemLine[15] = "LAST LINE";
    log.rec.Number = 13;
    EXPECT_NE(log.image(), before);
    log.clear();
    // setImage puts record and memo back into a cleared buffer, and the round trip gives the same
    // image.
    log.setImage(before);
    EXPECT_EQ(log.rec.Number, 12);
    EXPECT_EQ(log.rec.Description.trimmed(), "PRINTER");
    EXPECT_EQ(log.rec.ProblemLine[15].trimmed(), "LAST LINE");
    EXPECT_EQ(log.image(), before);
}

// A declaration whose key is longer than the services' key buffers is
// refused when its file opens, with the file and the reason named.
TEST_F(Services, ADeclarationLongerThanTheScratchBuffersIsRefusedOnOpening) {
    struct Wide {
        // One byte wider than the services' key buffers, so its key can't fit them.
        FixedText<kMaxKeyLength + 1> Name;
    } wide{};
    constexpr FieldDecl kFields[] = {{"Name", FieldType::String, 0, 0, kMaxKeyLength + 1, 0}};
    constexpr KeyDecl kKeys[] = {{"NameKey", 0, 0}};
    const FileDecl decl{"WIDE", "WID", kFileDeclared, kMaxKeyLength + 1, kFields, kKeys, 0, 0, "", 0, 0, 0,
                        sizeof(Wide)};
    // Checked at compile time, so the test fails to build if fitsScratch ever accepts this
    // declaration.
    static_assert(!fitsScratch(kFields, kKeys, kMaxKeyLength + 1));
    RecordFile f(decl, &wide, dir.path, clock);
    std::vector<Result> reports;
    f.setFailureWatch([&](const Result& r) { reports.push_back(r); });
    // share() refuses before opening anything, so the file stays closed.
    f.share();
    EXPECT_EQ(f.errorCode(), kInvalidRecordDeclaration);
    EXPECT_EQ(f.error(), "WIDE.DAT: INVALID RECORD DECLARATION (a key longer than 64 bytes or a record longer than 4096)");
    EXPECT_FALSE(f.isOpen());
    f.build();
    EXPECT_EQ(f.errorCode(), kInvalidRecordDeclaration);
    // share() and build() are each refused and reported once, which gives two reports.
    EXPECT_EQ(reports.size(), 2u);
}

}  // namespace
}  // namespace qv::data::test
