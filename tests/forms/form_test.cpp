// The update-form engine on the problem log, whose record has a memo: two
// stations on one folder, the write step's protocol, Action in and out.
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "data/checker.h"
#include "forms/form.h"
#include "screen/headless_backend.h"

namespace qv::forms {
namespace {

using data::QvLogFile;

// Control field, the description, two memo lines, the write field, the
// delete confirmation; the message on row 10.
constexpr FieldDecl kFields[] = {
    controlField(1, 1),
    entryField(2, 1, kText30Picture),
    textBoxField(3, 1, 2, 76),
    controlField(1, 2),
    pauseField(1, 2),
};
// The single display, row 10 from column 1 and 30 wide, is the one kForm names by messageDisplay =
// 1. This is why messageShown() reads screen row 10.
constexpr DisplayDecl kDisplays[] = {{10, 1, &kText30Picture}};
// Field numbers used below are positions in kFields counted from 1: 2 the description, 3 the memo,
// 4 the write field, 5 the delete confirmation.
constexpr ScreenDecl kScreen{.fields = kFields, .displays = kDisplays};

// A scripted backend that can run something just before a given key is read.
class Keys final : public Backend {
public:
    // Tests queue keys on this backend and read the drawn rows and the beep count back from it.
    HeadlessBackend keys;
    // Keyed by the 1-based count of readKey calls. Tests that loop over cases reset read and clear
    // this map, so each run counts from 1 again.
    std::map<int, std::function<void()>> before;  // by the number of the key read, from 1
    int read = 0;
    void present(const CellGrid& c, const CursorState& cur) override { keys.present(c, cur); }
    // read is bumped before the lookup, so before[n] runs just before the n-th key is taken. Typed
    // text counts one key per character, so after type("MINE") and Ctrl-Enter, before[5] runs
    // before the completion.
    Key readKey() override {
        if (auto it = before.find(++read); it != before.end()) it->second();
        return keys.readKey();
    }
    bool keyWaiting() override { return keys.keyWaiting(); }
    std::string pastedText() override { return keys.pastedText(); }
    void beep() override { keys.beep(); }
    // These do nothing and are not passed on to keys.
    void suspend() override {}
    void resume() override {}
};

// Keeps each stop-window text. A failed write is expected to leave exactly one entry; a delete of
// a record already gone leaves none.
class RecordingCalls final : public FormCalls {
public:
    std::vector<std::string> stops;
    void stop(int, std::string_view text) override { stops.emplace_back(text); }
};

// Forms here always run on a QvLogFile, so the cast holds. Only the description and memo fields
// are bound; the control and pause fields have no data.
void bindLog(Form& f) {
    auto& log = static_cast<QvLogFile&>(f.file());
    f.screen().bind(2, log.rec.Description);
    f.screen().bind(3, log.rec.ProblemLine);
}

// Globals, because the handler in the constexpr table is a plain function with no captures. The
// test resets hotKeyCalls before it runs.
int hotKeyCalls = 0;
std::int16_t actionSeenByHotKey = -1;
void onHotKey(Form& f) {
    ++hotKeyCalls;
    actionSeenByHotKey = f.action();
}
// F10 calls onHotKey. F9 has no call, so it only ends the field and lets the field's rule decide
// where to go next.
constexpr HotKey kHotKeys[] = {{kF10, onHotKey}, {kF9, nullptr}};

// Refuses the description "BAD"; F9 (a look-up key) goes on to the memo.
Verdict notBad(Form& f) {
    auto& log = static_cast<QvLogFile&>(f.file());
    if (f.screen().lastKey() == kF9) {
        f.screen().select(3);
        return Verdict::Selected;
    }
    if (log.rec.Description.trimmed() != "BAD") return Verdict::Pass;
    f.setMessage("NOT THAT");
    return Verdict::Reject;
}
constexpr FieldRule kRules[] = {{2, notBad}};

// Completing jumps to writeField 4, where the write happens. On a conflict the cursor is still
// there, with field 2 next.
constexpr FormDecl kForm{.screen = kScreen, .writeField = 4, .bind = bindLog, .rules = kRules,
                         .hotKeys = kHotKeys, .messageDisplay = 1};

class FormEngine : public ::testing::Test {
protected:
    // Members are built in declaration order, so folder, clock and backend exist before screen and
    // the two stations that use them. Both stations open the same folder in shared mode.
    FormEngine() : folder(makeFolder()), screen(backend, clock), a(folder, clock), b(folder, clock) {
        a.share();
        b.share();
        EXPECT_EQ(a.errorCode(), 0) << a.error();
        EXPECT_EQ(b.errorCode(), 0) << b.error();
    }
    // Both stations are closed before checkFolder runs. Each fault it finds becomes a test
    // failure, and only then is the folder deleted.
    ~FormEngine() override {
        a.close();
        b.close();
        auto faults = data::checkFolder(folder);
        for (const auto& f : faults) ADD_FAILURE() << f.file << ": " << f.text;
        std::filesystem::remove_all(folder);
    }
    static std::string makeFolder() {
        // mkdtemp overwrites the X's in place, so the template must be a writable array.
        char t[] = "/tmp/qvformXXXXXX";
        std::string dir = ::mkdtemp(t);
        std::string message;
        EXPECT_TRUE(data::createFolder(dir, &message)) << message;
        return dir;
    }

    // Adds problem `number` through station `f` and returns its record number.
    static data::RecordNumber addProblem(QvLogFile& f, std::int32_t number, std::string_view description,
                                         std::string_view memo) {
        // clear() first, so no field of the station's previous record carries into the new one.
        // pointer() after add() is the new record's number.
        f.clear();
        f.rec.Number = number;
        f.rec.Status = "O";
        f.rec.Description = description;
        f.rec.ProblemLine[0] = memo;
        f.add();
        EXPECT_EQ(f.errorCode(), 0) << f.error();
        return f.pointer();
    }
    // Reads problem record `n` as a caller does before a change or delete.
    static void read(QvLogFile& f, data::RecordNumber n) {
        // An ASSERT here returns only from this helper, not from the calling test.
        f.get(n);
        ASSERT_EQ(f.errorCode(), 0) << f.error();
    }

    // Runs the form on station a with `action`, the keys given beforehand.
    void runForm(std::int16_t start) {
        // Form writes its result back into action through the reference. keysLeft() == 0 checks
        // that every scripted key was consumed, which catches a form that ended early.
        action = Action(start);
        Form(kForm, screen, a, action, message, calls).run();
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
    }
    std::string shown(int row, int col = 1, int n = 30) const { return backend.keys.rowText(row, col, n); }
    std::string messageShown() const { return shown(10); }

    std::string folder;
    // A fixed date and time keep every run identical.
    FixedClock clock{dayNumber({2026, 12, 13}), timeNumber({9, 0, 0, 0})};
    Keys backend;
    Screen screen;
    QvLogFile a, b;
    RecordingCalls calls;
    Action action = kActionDone;
    FixedText<30> message;
};

// Number 7 is set only in the buffer. The keys are: FIRST into field 2, Enter to the memo, M, and
// Ctrl-Enter to complete. Action 1 (an add) ends as 0.
TEST_F(FormEngine, AddWritesTheBufferAsANewRecordAndReturnsDone) {
    a.clear();
    a.rec.Number = 7;
    backend.keys.type("FIRST");
    backend.keys.keys({kEnter, 'M', kCtrlEnter});
    runForm(1);
    EXPECT_EQ(action, 0);
    b.clear();
    b.rec.Number = 7;
    b.get(data::QVLRecord::NumberKey);
    ASSERT_EQ(b.errorCode(), 0);
    EXPECT_EQ(b.rec.Description.trimmed(), "FIRST");
    EXPECT_EQ(b.rec.ProblemLine[0].trimmed(), "M");
    EXPECT_EQ(a.pointer(), b.pointer());  // the new record is current
}

TEST_F(FormEngine, GivingUpWritesNothingAndKeepsAction) {
    data::RecordNumber n = addProblem(b, 1, "KEEP", "");
    // Action 2 is a change, 1 an add, 5 a reserved record and 3 a delete. A given-up reserved
    // record (5) comes back as an add (1).
    struct Case {
        const char* name;
        std::int16_t action, after;
        std::vector<Key> keys;
    } cases[] = {
        {"Ctrl-Esc in a change", 2, 2, {'X', kCtrlEsc}},
        {"Esc back to field 1", 2, 2, {'X', kEsc, kEsc}},
        {"Ctrl-Esc in an add", 1, 1, {'X', kCtrlEsc}},
        {"a reserved record given up reads as an add", 5, 1, {'X', kCtrlEsc}},
        {"Esc on a delete's confirmation", 3, 3, {kEsc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading the record again restores a's buffer, so the X typed in the previous case does
        // not carry over.
        read(a, n);
        for (Key k : c.keys) backend.keys.key(k);
        runForm(c.action);
        EXPECT_EQ(action, c.after);
        EXPECT_EQ(b.recordCount(), 1u);
        read(b, n);
        EXPECT_EQ(b.rec.Description.trimmed(), "KEEP");
    }
}

TEST_F(FormEngine, ReservedRecordIsPresentedAsAnAddAndRewritten) {
    data::RecordNumber n = addProblem(a, 9, "", "");
    backend.keys.type("RESERVED");
    backend.keys.key(kEnter);
    std::string during;
    // This runs before the second character of RESERVED, so the add message is already shown while
    // the operator types.
    backend.before[2] = [&] { during = messageShown(); };
    backend.keys.key(kCtrlEnter);
    runForm(5);
    EXPECT_EQ(centredText("Record will be Added", 30), during);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(b.recordCount(), 1u);
    read(b, n);
    EXPECT_EQ(b.rec.Description.trimmed(), "RESERVED");
}

// Another station may open a reserved record from its list before the form
// completes: its change is shown as any other, and a deletion makes the
// completion add the record anew.
TEST_F(FormEngine, ReservedRecordTheOtherStationWroteMeanwhileIsNotWrittenOver) {
    // A change by b takes two completions: the first finds b's change and shows it, the second
    // writes what is shown. After a delete, one completion adds the record anew.
    struct Case {
        const char* name;
        bool deleteIt;
        const char* written;  // the description in the file at the end
        int completions;
    } cases[] = {
        {"changed", false, "THEIRS", 2},
        {"deleted", true, "RESERVED", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data::RecordNumber n = addProblem(a, 9, "", "");
        backend.keys.type("RESERVED");
        for (int i = 0; i < c.completions; ++i) backend.keys.key(kCtrlEnter);
        backend.read = 0;
        backend.before.clear();
        std::string messageAfter;
        // Key 8 is the last character of RESERVED, and key 9 is the first completion.
        backend.before[8] = [&] {  // while the operator types
            read(b, n);
            if (c.deleteIt) {
                b.remove();
            } else {
                b.rec.Description = "THEIRS";
                b.put();
            }
            ASSERT_EQ(b.errorCode(), 0) << b.error();
        };
        // Key 10 is the second completion, so this captures the message the first one left.
        backend.before[10] = [&] { messageAfter = messageShown(); };
        runForm(5);
        EXPECT_EQ(action, 0);
        if (!c.deleteIt) {
            EXPECT_EQ(messageAfter, centredText(kChangedByAnother, 30));
        }
        EXPECT_EQ(b.recordCount(), 1u);
        b.clear();
        b.rec.Number = 9;
        b.get(data::QVLRecord::NumberKey);
        ASSERT_EQ(b.errorCode(), 0) << b.error();
        EXPECT_EQ(b.rec.Description.trimmed(), c.written);
        EXPECT_EQ(b.heldRecord(), 0u);
        // Removing the record frees number 9 for the next case's addProblem.
        b.remove();
        ASSERT_EQ(b.errorCode(), 0) << b.error();
    }
}

// The other station's change, to the record or only to its memo, is found
// when the form completes; the operator sees that version, and completing
// again writes it.
TEST_F(FormEngine, ChangeByAnotherStationIsShownAndCompletingAgainWritesIt) {
    struct Case {
        const char* name;
        std::string otherDescription, otherMemo;
    } cases[] = {
        {"record", "THEIRS", "ORIGINAL MEMO"},
        {"memo only", "ORIGINAL", "THEIR MEMO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data::RecordNumber n = addProblem(a, 1, "ORIGINAL", "ORIGINAL MEMO");
        read(a, n);
        backend.keys.type("MINE");
        backend.keys.key(kCtrlEnter);  // completes; the other station got in first
        backend.keys.key(kCtrlEnter);  // completes again on the other version
        std::string messageAfter, descriptionAfter, memoAfter;
        int beepsBefore = 0;
        backend.read = 0;
        backend.before.clear();
        // b rewrites the record before the first Ctrl-Enter (key 5). The completion then finds a
        // newer version than the one a read.
        backend.before[5] = [&] {  // while the operator types
            read(b, n);
            b.rec.Description = c.otherDescription;
            b.rec.ProblemLine[0] = c.otherMemo;
            b.put();
            ASSERT_EQ(b.errorCode(), 0) << b.error();
            beepsBefore = backend.keys.beeps();
        };
        // After the failed completion there is one beep, the cursor stays on the write field with
        // the description next, and the screen shows b's version.
        backend.before[6] = [&] {
            messageAfter = messageShown();
            descriptionAfter = shown(2);
            memoAfter = shown(3, 1, 76);
            EXPECT_EQ(backend.keys.beeps(), beepsBefore + 1);
            EXPECT_EQ(screen.currentField(), 4);  // the write field
            EXPECT_EQ(screen.nextField(), 2);
        };
        runForm(2);
        EXPECT_EQ(messageAfter, centredText(kChangedByAnother, 30));
        EXPECT_EQ(descriptionAfter, FixedText<30>(c.otherDescription).str());
        EXPECT_EQ(memoAfter, FixedText<76>(c.otherMemo).str());
        EXPECT_EQ(action, 0);
        read(b, n);
        EXPECT_EQ(b.rec.Description.trimmed(), c.otherDescription);
        EXPECT_EQ(b.rec.ProblemLine[0].trimmed(), c.otherMemo);
        EXPECT_EQ(b.heldRecord(), 0u);
        // a is current on the written record with no hold, so it can delete it. This frees number
        // 1 for the next case.
        a.remove();
        ASSERT_EQ(a.errorCode(), 0) << a.error();
    }
}

TEST_F(FormEngine, ChangeAfterTheOtherStationChangedItWritesTheNewEdits) {
    data::RecordNumber n = addProblem(a, 1, "ORIGINAL", "");
    read(a, n);
    backend.keys.type("MINE");
    backend.keys.key(kCtrlEnter);
    backend.keys.type("AGAIN");
    backend.keys.key(kCtrlEnter);
    // Key 5 is the first Ctrl-Enter. AGAIN is typed after the conflict, and the second completion
    // writes it over b's THEIRS.
    backend.before[5] = [&] {
        read(b, n);
        b.rec.Description = "THEIRS";
        b.put();
    };
    runForm(2);
    EXPECT_EQ(action, 0);
    read(b, n);
    EXPECT_EQ(b.rec.Description.trimmed(), "AGAIN");
}

TEST_F(FormEngine, ChangeOfARecordTheOtherStationDeletedAddsItAnew) {
    data::RecordNumber n = addProblem(a, 1, "ORIGINAL", "MEMO");
    read(a, n);
    backend.keys.type("MINE");
    backend.keys.key(kCtrlEnter);
    // The completion finds the record gone and adds a's buffer as a new record. a.pointer() is
    // then that record, and its memo is kept.
    backend.before[5] = [&] {
        read(b, n);
        b.remove();
        ASSERT_EQ(b.errorCode(), 0);
    };
    runForm(2);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(b.recordCount(), 1u);
    read(b, a.pointer());
    EXPECT_EQ(b.rec.Description.trimmed(), "MINE");
    EXPECT_EQ(b.rec.ProblemLine[0].trimmed(), "MEMO");
}

TEST_F(FormEngine, DeleteWaitsOnItsConfirmation) {
    for (Key confirm : {kEnter, kCtrlEnter}) {
        SCOPED_TRACE(keyName(confirm));
        data::RecordNumber n = addProblem(a, 1, "GOING", "");
        read(a, n);
        std::string messageAtPrompt;
        int fieldAtPrompt = 0, beepsAfterX = 0;
        backend.read = 0;
        backend.before.clear();
        // Before the first key, the prompt is shown and the pause field (5) is next.
        backend.before[1] = [&] {
            messageAtPrompt = messageShown();
            fieldAtPrompt = screen.nextField();
        };
        backend.before[2] = [&] { beepsAfterX = backend.keys.beeps(); };
        int beepsBefore = backend.keys.beeps();
        // x beeps and returns to the prompt. Only the confirm key deletes, so the record count
        // drops to 0 in each pass.
        backend.keys.keys({'x', confirm});  // another key beeps and returns to the prompt
        runForm(3);
        EXPECT_EQ(messageAtPrompt, centredText("Press Enter to Delete", 30));
        EXPECT_EQ(fieldAtPrompt, 5);
        EXPECT_EQ(beepsAfterX, beepsBefore + 1);
        EXPECT_EQ(action, 0);
        EXPECT_EQ(b.recordCount(), 0u);
    }
}

TEST_F(FormEngine, DeleteOfARecordAlreadyDeletedEndsQuietlyAsDone) {
    data::RecordNumber n = addProblem(a, 1, "GOING", "");
    read(a, n);
    // b deletes the record before the confirmation is read. The delete then ends as done and shows
    // no stop window.
    backend.before[1] = [&] {
        read(b, n);
        b.remove();
    };
    backend.keys.key(kEnter);
    runForm(3);
    EXPECT_EQ(action, 0);
    EXPECT_TRUE(calls.stops.empty());
    EXPECT_EQ(b.recordCount(), 0u);
}

TEST_F(FormEngine, DuplicateKeyIsReportedAndNothingWritten) {
    addProblem(b, 5, "THERE", "");
    a.clear();
    a.rec.Number = 5;  // another station has that number
    backend.keys.type("NEW");
    backend.keys.key(kCtrlEnter);
    std::string messageAfter;
    int nextAfter = 0;
    // Runs before Ctrl-Esc (key 5), after the add failed on number 5, which b already holds. The
    // message is shown and the description is next.
    backend.before[5] = [&] {
        messageAfter = messageShown();
        nextAfter = screen.nextField();
    };
    backend.keys.key(kCtrlEsc);
    runForm(1);
    EXPECT_EQ(messageAfter, centredText("CREATES DUPLICATE KEY", 30));
    EXPECT_EQ(nextAfter, 2);
    EXPECT_EQ(action, 1);
    EXPECT_EQ(b.recordCount(), 1u);
}

TEST_F(FormEngine, ChangeToADuplicateKeyReleasesTheHold) {
    addProblem(b, 5, "THERE", "");
    data::RecordNumber n = addProblem(a, 6, "MINE", "");
    read(a, n);
    // Sets the key in the buffer only, before the first key is read, so the rewrite clashes with
    // b's record 5.
    backend.before[1] = [&] { a.rec.Number = 5; };  // an edit the screen does not show
    backend.keys.key(kCtrlEnter);
    // After the failed rewrite, a holds nothing, and the record in the file still has number 6.
    backend.before[2] = [&] {
        EXPECT_EQ(a.heldRecord(), 0u);
        EXPECT_EQ(messageShown(), centredText("CREATES DUPLICATE KEY", 30));
    };
    backend.keys.key(kCtrlEsc);
    runForm(2);
    EXPECT_EQ(action, 2);
    read(b, n);
    EXPECT_EQ(b.rec.Number, 6);
}

// A write that fails otherwise shows the stop window; nothing is reported as
// done, and the operator is back in the form with the edits.
TEST_F(FormEngine, OtherWriteFailureGoesToTheStopWindowAndIsNotDone) {
    a.clear();
    a.rec.Number = 8;
    backend.keys.type("LOST?");
    // Closing a just before Ctrl-Enter (key 6) makes the write fail for a reason other than a key
    // clash.
    backend.before[6] = [&] { a.close(); };
    backend.keys.key(kCtrlEnter);
    std::string descriptionAfter;
    backend.before[7] = [&] { descriptionAfter = shown(2); };
    backend.keys.key(kCtrlEsc);
    runForm(1);
    ASSERT_EQ(calls.stops.size(), 1u);
    EXPECT_FALSE(calls.stops[0].empty());
    EXPECT_EQ(action, 1);
    EXPECT_EQ(descriptionAfter, FixedText<30>("LOST?").str());
    // Reopens a so that the fixture's teardown closes and checks it like b.
    a.share();
    EXPECT_EQ(b.recordCount(), 0u);
}

TEST_F(FormEngine, RuleRejectionStopsTheCompletionPassAtItsField) {
    a.clear();
    a.rec.Number = 3;
    backend.keys.type("BAD");
    backend.keys.key(kCtrlEnter);
    std::string messageAfter;
    int nextAfter = 0, beeps = 0;
    // Before Ctrl-Esc (key 5): the rejected completion left one beep, the rule's message, and
    // field 2 next.
    backend.before[5] = [&] {
        messageAfter = messageShown();
        nextAfter = screen.nextField();
        beeps = backend.keys.beeps();
    };
    backend.keys.keys({kCtrlEsc});
    runForm(1);
    EXPECT_EQ(messageAfter, centredText("NOT THAT", 30));
    EXPECT_EQ(nextAfter, 2);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(b.recordCount(), 0u);
}

TEST_F(FormEngine, HotKeyWithoutACallEndsTheFieldForItsRule) {
    a.clear();
    a.rec.Number = 4;
    backend.keys.type("BAD");
    backend.keys.key(kF9);
    int nextAfter = 0;
    // F9 left field 2, so notBad sent the cursor to field 3 without a beep, even though the field
    // holds BAD.
    backend.before[5] = [&] { nextAfter = screen.nextField(); };
    backend.keys.key(kCtrlEsc);
    runForm(1);
    EXPECT_EQ(nextAfter, 3);
    EXPECT_EQ(backend.keys.beeps(), 0);
}

TEST_F(FormEngine, HotKeyTakesTheFieldKeepsActionAndReturnsToTheField) {
    a.clear();
    a.rec.Number = 4;
    hotKeyCalls = 0;
    backend.keys.type("TYPED");
    backend.keys.key(kF10);
    int nextAfter = 0;
    std::string taken;
    // Before Ctrl-Esc (key 7), after F10 (key 6): the typed text is already in the buffer, and the
    // cursor is back on field 2.
    backend.before[7] = [&] {
        nextAfter = screen.nextField();
        taken = a.rec.Description.str();
    };
    backend.keys.key(kCtrlEsc);
    runForm(1);
    EXPECT_EQ(hotKeyCalls, 1);
    EXPECT_EQ(actionSeenByHotKey, 1);
    EXPECT_EQ(nextAfter, 2);
    EXPECT_EQ(taken, FixedText<30>("TYPED").str());
    EXPECT_EQ(action, 1);
}

// A form that stays open after writing, for one more new record.
int writes = 0;
// The first write sets up a blank record 99 as a new add and returns to field 2. The second write
// returns false, which ends the form.
bool oneMore(Form& f) {
    if (++writes > 1) return false;
    auto& log = static_cast<QvLogFile&>(f.file());
    log.clear();
    log.rec.Number = 99;
    f.addAsNew();
    f.screen().select(2);
    return true;
}
constexpr FormDecl kRepeatingForm{.screen = kScreen, .writeField = 4, .bind = bindLog, .afterWrite = oneMore};

TEST_F(FormEngine, AfterWriteHookKeepsTheFormOpenForAnotherRecord) {
    writes = 0;
    a.clear();
    a.rec.Number = 98;
    backend.keys.type("ONE");
    backend.keys.key(kCtrlEnter);
    std::string descriptionAfter;
    backend.before[5] = [&] { descriptionAfter = shown(2); };
    backend.keys.type("TWO");
    backend.keys.key(kCtrlEnter);
    // Set here, because runForm always runs kForm.
    action = kActionAdd;
    Form(kRepeatingForm, screen, a, action, message, calls).run();
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    // The clear() in oneMore blanks the description before TWO is typed.
    EXPECT_EQ(descriptionAfter, std::string(30, ' '));
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(b.recordCount(), 2u);
    b.clear();
    b.rec.Number = 99;
    b.get(data::QVLRecord::NumberKey);
    EXPECT_EQ(b.rec.Description.trimmed(), "TWO");
}

TEST(CentredText, TrimsAndCentres) {
    // The text is trimmed, then padded so the extra space goes to the left. For "ab" in 5, 3 spare
    // give 2 left and 1 right. For "abc" in 6, 3 spare give 2 left and 1 right. Empty text gives
    // all spaces, and longer text keeps its first 4 characters.
    EXPECT_EQ(centredText("  ab  ", 5), "  ab ");
    EXPECT_EQ(centredText("abc", 6), "  abc ");
    EXPECT_EQ(centredText("", 3), "   ");
    EXPECT_EQ(centredText("abcdef", 4), "abcd");
}

}  // namespace
}  // namespace qv::forms
