// The record-update service, with no screen: station A started from problem
// 100 as it read it; station B acts meanwhile; A's request then meets what B
// did. Every outcome leaves nothing held, and the folder checks clean.
#include <cerrno>
#include <functional>

#include "data/record_update.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

// What problem 100 holds once A's request has run.
enum class After { AsRead, AsEdited, AsBWroteIt, Gone };

// One row of the table: the operation A asks for, how A edits what it read, what happens before
// A's request runs, and the outcome and final state of problem 100 (or 300) that are expected.
struct Case {
    const char* name;
    // Passed as the request's operation to updateRecord; a Delete also skips the image and pointer
    // checks after a successful write.
    Operation operation;
    // A's edit of the record it read (for an add: of a blank record).
    std::function<void(QvLogFile& a)> edit;
    // What happens between A's read and A's write (B's work, or a fault).
    std::function<void(QvLogFile& a, QvLogFile& b, RecordNumber n)> meanwhile;
    // Compared with the result's outcome, and picks the switch branch that checks the rest of the
    // result.
    Outcome outcome;
    // Picks what the final lookup by number must find: the image read, the edited one, B's, or no
    // record at all.
    After after;
};

// Changes only the description, so the edited image differs from the one read.
void describe(QvLogFile& f) { f.rec.Description = "edited"; }
// Leaves A's buffer as read, so edited equals asRead; for a change, A then asks to write back
// exactly what it read.
void noEdit(QvLogFile&) {}
// No interference: A's write meets the record as A read it.
void nothing(QvLogFile&, QvLogFile&, RecordNumber) {}

// B reads record n, applies the change and writes it back. The assertion records a fatal failure
// if B's write is refused, because the case's expectation depends on B's version being on the
// disk.
void bChanges(QvLogFile& b, RecordNumber n, void (*change)(QvLogFile&)) {
    b.get(n);
    change(b);
    b.put();
    ASSERT_EQ(b.errorCode(), 0) << b.error();
}

// Each row runs in a fresh folder. Problem 100 is record n, and problem 200 exists so that an add
// or renumbering to 200 collides. A successful add writes problem 300.
const Case kCases[] = {
    {"change", Operation::Change, describe, nothing, Outcome::Written, After::AsEdited},
    {"delete", Operation::Delete, noEdit, nothing, Outcome::Written, After::Gone},
    {"add", Operation::Add, [](QvLogFile& a) { a.clear(), a.rec.Number = 300; }, nothing, Outcome::Written,
     After::AsEdited},
    {"completion of a reserved record", Operation::CompleteReserved, describe, nothing, Outcome::Written,
     After::AsEdited},
    {"change over another station's change of the record", Operation::Change, describe,
     [](QvLogFile&, QvLogFile& b, RecordNumber n) { bChanges(b, n, [](QvLogFile& f) { f.rec.Dept = "B"; }); },
     Outcome::ChangedByAnother, After::AsBWroteIt},
    {"change to the values read, over another station's change", Operation::Change, noEdit,
     [](QvLogFile&, QvLogFile& b, RecordNumber n) { bChanges(b, n, [](QvLogFile& f) { f.rec.Dept = "B"; }); },
     Outcome::ChangedByAnother, After::AsBWroteIt},
    {"change over another station's change of the memo only", Operation::Change, describe,
     [](QvLogFile&, QvLogFile& b, RecordNumber n) {
         // Only a memo line changes, so the record's fixed fields still match what A read.
         // ChangedByAnother here shows that the comparison covers the memo too, because an image
         // holds the record and its whole memo.
         bChanges(b, n, [](QvLogFile& f) { f.rec.ProblemLine[15] = "B's last line"; });
     },
     Outcome::ChangedByAnother, After::AsBWroteIt},
    {"delete over another station's change", Operation::Delete, noEdit,
     [](QvLogFile&, QvLogFile& b, RecordNumber n) { bChanges(b, n, [](QvLogFile& f) { f.rec.Status = "C"; }); },
     Outcome::ChangedByAnother, After::AsBWroteIt},
    {"change of a record deleted meanwhile: added anew", Operation::Change, describe,
     [](QvLogFile&, QvLogFile& b, RecordNumber n) {
         // B deletes record n before A writes. The expected AsEdited state means the change puts
         // the edited record back under number 100, so the count stays at 2.
         b.get(n);
         b.remove();
     },
     Outcome::DeletedMeanwhile, After::AsEdited},
    {"delete of a record deleted meanwhile: done", Operation::Delete, noEdit,
     [](QvLogFile&, QvLogFile& b, RecordNumber n) {
         // The record is already gone, so the delete counts as done, and only problem 200 is left.
         b.get(n);
         b.remove();
     },
     Outcome::DeletedMeanwhile, After::Gone},
    {"add of a number that exists", Operation::Add, [](QvLogFile& a) { a.clear(), a.rec.Number = 200; }, nothing,
     Outcome::DuplicateKey, After::AsRead},
    {"change of the number to one that exists", Operation::Change, [](QvLogFile& a) { a.rec.Number = 200; },
     nothing, Outcome::DuplicateKey, After::AsRead},
    {"write refused by a full disk", Operation::Change, describe,
     [](QvLogFile& a, QvLogFile&, RecordNumber) {
         // The hold's write goes through; the change's first write fails,
         // a failure of the files this case expects.
         a.setFailureWatch(nullptr);
         a.setWriteFault([writes = 0]() mutable { return ++writes == 2 ? ENOSPC : 0; });
     },
     Outcome::Failed, After::AsRead},
    {"hold wait ended by the operator", Operation::Change, describe,
     [](QvLogFile& a, QvLogFile& b, RecordNumber n) {
         // B holds and reads record n, so A's hold must wait. The hook returning false ends that
         // wait at once, and nothing is written. b.release() after the request frees B's hold.
         b.hold();
         b.get(n);
         a.setHoldWaitHook([] { return false; });
     },
     Outcome::WaitEnded, After::AsRead},
};

class RecordUpdate : public DataFolderTest {};

TEST_F(RecordUpdate, OutcomesOfTheWriteProtocol) {
    // Without this, the hold-wait case would wait in real time.
    clock.setInstantPauses(true);  // a hold wait takes no real time
    // A TempFolder per case keeps one case's records, holds and faults from reaching the next.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string msg;
        ASSERT_TRUE(createFolder(folder.path, &msg)) << msg;
        QvLogFile a(folder.path, clock), b(folder.path, clock);
        open(a);
        open(b);
        // Problem 200 goes in first; problem 100 goes in second with a 300-character memo of 'm',
        // so b.pointer() right after it is problem 100's record number.
        addProblem(b, 200, "OTHER");
        addProblem(b, 100, "IT", std::string(300, 'm'));
        const RecordNumber n = b.pointer();

        // asRead becomes the reference and edited the values of the request. bWrote is B's buffer
        // after meanwhile, and it only means B's version in the cases where B wrote.
        a.get(n);
        const RecordImage asRead = a.image();
        c.edit(a);
        const RecordImage edited = a.image();
        // Runs after edited is captured, so a fault put on A here touches only updateRecord's
        // writes, not the edit.
        c.meanwhile(a, b, n);
        const RecordImage bWrote = b.image();

        const UpdateResult r =
            updateRecord(a, {.operation = c.operation, .record = n, .reference = asRead, .values = edited});

        // Cast to int so a failure prints the two enum values as numbers.
        EXPECT_EQ(int(r.outcome), int(c.outcome)) << r.text;
        // Every outcome, failures included, must leave A holding no record.
        EXPECT_EQ(a.heldRecord(), 0u);
        b.release();
        a.setWriteFault(nullptr);
        switch (c.outcome) {
            case Outcome::Written:
            case Outcome::DeletedMeanwhile:
                EXPECT_TRUE(r.done());
                // A delete leaves no record to compare, so only other operations check the image
                // returned and that A's pointer is on the record written.
                if (c.operation != Operation::Delete) {
                    EXPECT_EQ(r.image, edited);
                    EXPECT_EQ(a.pointer(), r.record);
                }
                break;
            case Outcome::ChangedByAnother:
                // On a conflict, both the result and A's buffer carry B's version; A's edit is not
                // kept.
                EXPECT_EQ(r.image, bWrote);
                EXPECT_EQ(a.image(), bWrote);  // shown to the person now
                break;
            case Outcome::DuplicateKey:
                EXPECT_EQ(r.code, kDuplicateKey);
                EXPECT_EQ(r.text, "CREATES DUPLICATE KEY");
                EXPECT_EQ(a.image(), edited);  // the person's values stay
                break;
            case Outcome::Failed:
                EXPECT_EQ(r.code, kDiskError);
                // The text starts with the file name and ends with the system message for ENOSPC.
                EXPECT_EQ(r.text.substr(0, 6), "QVLOG.");
                EXPECT_NE(r.text.find(": No space left on device"), std::string::npos) << r.text;
                EXPECT_EQ(a.image(), edited);
                break;
            case Outcome::WaitEnded:
                EXPECT_EQ(r.code, kEndedWhileWaiting);
                EXPECT_EQ(a.image(), edited);
                break;
            case Outcome::Unknown:  // no case of the table leaves the outcome unknown
                ADD_FAILURE() << r.text;
                break;
        }

        // The record written by an add is problem 300; else problem 100.
        const bool added = c.operation == Operation::Add && r.done();
        // Clears B's buffer, sets only the number and reads by NumberKey, so the lookup finds the
        // record by its number, not by record position.
        b.clear();
        b.rec.Number = added ? 300 : 100;
        b.get(QVLRecord::NumberKey);
        if (c.after == After::Gone) {
            // Deleted cases: the number must no longer be found.
            EXPECT_EQ(b.errorCode(), kRecordNotFound);
        } else {
            ASSERT_EQ(b.errorCode(), 0);
            // For example, a conflict (AsBWroteIt) expects bWrote, and a duplicate key or full
            // disk (AsRead) expects asRead.
            const RecordImage& expected =
                c.after == After::AsEdited ? edited : c.after == After::AsBWroteIt ? bWrote : asRead;
            EXPECT_EQ(b.image(), expected);
        }
        // Two problems to start with: a delete leaves 1, a successful add of 300 leaves 3, and
        // every other case leaves 2, the re-added change included.
        EXPECT_EQ(b.recordCount(), c.after == After::Gone ? 1u : added ? 3u : 2u);
        a.close();
        b.close();
        // Closing both files first means the check sees everything they wrote.
        auto faults = checkFolder(folder.path);
        EXPECT_TRUE(faults.empty()) << faultsText(faults);
    }
}

// A change that gives back the values read writes nothing: no hold, no
// history entry; a real change still writes.
TEST_F(RecordUpdate, AChangeToTheValuesReadWritesNothing) {
    // Uses the fixture's own folder, which expectClean checks at the end.
    QvLogFile log(dir.path, clock);
    open(log);
    addProblem(log, 1001, "IT", "a memo line");
    const RecordNumber n = log.pointer();
    int writes = 0;
    // The comma operator counts the write and then returns 0, so no write is refused and writes
    // counts every attempt.
    log.setWriteFault([&] { return ++writes, 0; });
    std::vector<RecordFile::Write> logged;
    // makeRoom reports 0 and record keeps each change's operation, so logged counts the history
    // entries.
    log.setChangeLog({.makeRoom = [] { return 0; },
                      .record = [&](const RecordFile::Change& c) {
                          logged.push_back(c.op);
                          return RecordFile::Logged{};
                      }});
    log.get(n);
    const RecordImage read = log.image();
    // The values equal the reference, so there is nothing to write.
    UpdateResult r = updateRecord(log, {.operation = Operation::Change, .record = n, .reference = read, .values = read});
    EXPECT_EQ(r.outcome, Outcome::Written);
    EXPECT_EQ(r.image, read);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(log.heldRecord(), 0u);

    // The reference stays the image read, which still matches the disk, so this request is a real
    // change and is written.
    log.rec.Description = "edited";
    r = updateRecord(log, {.operation = Operation::Change, .record = n, .reference = read, .values = log.image()});
    EXPECT_EQ(r.outcome, Outcome::Written);
    EXPECT_GT(writes, 0);
    // Exactly one history entry for one change.
    EXPECT_EQ(logged.size(), 1u);
    log.close();
    expectClean();
}

}  // namespace
}  // namespace qv::data::test
