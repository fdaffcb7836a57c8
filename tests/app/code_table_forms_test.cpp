// The code tables' update forms: their screens, their field rules, and two
// stations on one folder changing the same entries.
#include <map>

#include "golden.h"
#include "app_fixture.h"
#include "forms/form.h"

namespace qv::testing {
namespace {

// Each form runs on keys scripted in advance. `before` hooks, keyed by the count of keys read, let
// a test look at the screen or act as another station mid-form.
class CodeTableForms : public ShellTest {
protected:
    void SetUp() override {
        openAll();
        // keysRead is incremented before the look-up, so before[1] runs just before the first key
        // is read, after the form's first present.
        backend.beforeKey = [this] {
            if (auto it = before.find(++keysRead); it != before.end()) it->second();
        };
    }

    // Each add helper clears the buffer, sets the one field and adds, returning the new record's
    // number. Records are numbered in the order they are added.
    data::RecordNumber addDept(data::QvDeptFile& f, std::string_view name) {
        f.clear();
        f.rec.Dept = name;
        f.add();
        EXPECT_EQ(f.errorCode(), 0) << f.error();
        return f.pointer();
    }
    data::RecordNumber addLevel(data::QvPriFile& f, std::int32_t level, std::string_view text) {
        f.clear();
        f.rec.Priority = level;
        f.rec.Description = text;
        f.add();
        EXPECT_EQ(f.errorCode(), 0) << f.error();
        return f.pointer();
    }
    data::RecordNumber addAssignee(data::QvAssignFile& f, std::string_view name) {
        f.clear();
        f.rec.AssignTo = name;
        f.add();
        EXPECT_EQ(f.errorCode(), 0) << f.error();
        return f.pointer();
    }
    // Reads a record for a change or delete, as the lists do.
    void read(data::RecordFile& f, data::RecordNumber n) {
        f.get(n);
        ASSERT_EQ(f.errorCode(), 0) << f.error();
    }
    // Runs a form with `action` on the keys given beforehand.
    void run(Procedure form, std::int16_t action) {
        // Message and keysRead are reset so each run's hooks count from 1.
        st.Action = Action(action);
        st.Message = "";
        keysRead = 0;
        form(st);
        // Checks that the form read every scripted key, no more and no fewer.
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
    }
    void type(std::string_view text) { backend.keys.type(text); }

    std::map<int, std::function<void()>> before;  // by the number of the key read
    int keysRead = 0;
};

// The windows when the form is not opened beside a list's bar: the code-table
// forms that are placed beside the field being edited open centred.
constexpr int kDeptRow = 10, kDeptCol = 22;
// Centred in 30 columns, the width of the message line as the tests read it.
std::string centredMessage(std::string_view text) { return forms::centredText(text, 30); }

TEST_F(CodeTableForms, ScreensMatchTheirDrawings) {
    addDept(st.QVDEPT, "ACCOUNTING");
    addLevel(st.QVPRI, 3, "WITHIN A WEEK");
    addAssignee(st.QVASSGN, "JONES");
    struct Case {
        const char* name;
        Procedure form;
        data::RecordFile& file;
    } cases[] = {
        {"dept_form", TAB_DEPTUPD, st.QVDEPT},
        {"pri_form", UPD_PRI_TAB, st.QVPRI},
        {"assign_form", UPD_ASSIGN, st.QVASSGN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read(c.file, 1);
        // The hook captures the loop's case by reference and is replaced on each pass. The golden
        // picture is taken at the first key, when the form has drawn itself.
        before[1] = [&] { expectGolden(backend.keys.presented(), c.name); };
        backend.keys.key(kCtrlEsc);
        run(c.form, 2);
        // Leaving with Ctrl-Esc writes nothing and leaves the action as it was.
        EXPECT_EQ(st.Action, 2);
    }
}

// Where the drawings put the fields and the message line, cell by cell.
TEST_F(CodeTableForms, FieldsAndMessageLineSitWhereDrawn) {
    addLevel(st.QVPRI, 3, "WITHIN A WEEK");
    read(st.QVPRI, 1);
    before[1] = [&] {
        // The level is right-aligned in two columns: level 3 shows as " 3".
        EXPECT_EQ(row(14, 27, 2), " 3");
        EXPECT_EQ(colourAt(14, 27), attr(kBlue, kLightGrey));  // being edited
        EXPECT_EQ(row(14, 30, 25), FixedText<25>("WITHIN A WEEK").str());
        EXPECT_EQ(colourAt(14, 30), attr(kWhite, kBlue));
        // 34 columns: the 30-column message plus a bracket and a blank on each side.
        EXPECT_EQ(row(16, 24, 34), "[ " + centredMessage("Record will be Changed") + " ]");
        EXPECT_EQ(row(16, 22, 2), "\xC8\xCD");
    };
    backend.keys.key(kCtrlEsc);
    run(UPD_PRI_TAB, 2);

    addDept(st.QVDEPT, "ACCOUNTING");
    read(st.QVDEPT, 1);
    before[1] = [&] {
        // The department form opens centred, so its cells are read as offsets from kDeptRow and
        // kDeptCol.
        EXPECT_EQ(row(kDeptRow + 3, kDeptCol + 10, 15), FixedText<15>("ACCOUNTING").str());
        EXPECT_EQ(colourAt(kDeptRow + 3, kDeptCol + 10), attr(kBlack, kLightGrey));
        EXPECT_EQ(row(kDeptRow + 5, kDeptCol + 3, 30), centredMessage("Record will be Changed"));
        EXPECT_EQ(row(kDeptRow + 1, kDeptCol + 8, 21), "Department Add/Update");
    };
    backend.keys.key(kCtrlEsc);
    run(TAB_DEPTUPD, 2);
}

TEST_F(CodeTableForms, DepartmentChangedByAnotherStationShowsTheirsAndCompletingAgainWritesIt) {
    OtherStation other(folder_);
    data::RecordNumber n = addDept(st.QVDEPT, "SALES");
    read(st.QVDEPT, n);
    type("MINE");
    backend.keys.key(kCtrlEnter);
    // Keys M, I, N, E are 1 to 4, so the other station writes just before the first Ctrl-Enter is
    // read.
    before[5] = [&] {  // the other station saves first
        read(other.st.QVDEPT, n);
        other.st.QVD.Dept = "MARKETING";
        other.st.QVDEPT.put();
        ASSERT_EQ(other.st.QVDEPT.errorCode(), 0);
    };
    std::string fieldAfter, messageAfter;
    // Read before the second Ctrl-Enter, after the first completion found the record changed.
    before[6] = [&] {
        fieldAfter = row(kDeptRow + 3, kDeptCol + 10, 15);
        messageAfter = row(kDeptRow + 5, kDeptCol + 3, 30);
    };
    backend.keys.key(kCtrlEnter);
    run(TAB_DEPTUPD, 2);
    // The form shows the other station's value in place of the typed one. The second completion
    // writes that value, so MARKETING stays in the file.
    EXPECT_EQ(fieldAfter, FixedText<15>("MARKETING").str());
    EXPECT_EQ(messageAfter, centredMessage("CHANGED BY ANOTHER STATION"));
    EXPECT_EQ(st.Action, 0);
    read(other.st.QVDEPT, n);
    EXPECT_EQ(other.st.QVD.Dept.trimmed(), "MARKETING");
}

TEST_F(CodeTableForms, AssigneeTheOtherStationDeletedIsAddedAnew) {
    OtherStation other(folder_);
    data::RecordNumber n = addAssignee(st.QVASSGN, "SMITH");
    read(st.QVASSGN, n);
    type("smythe");
    backend.keys.key(kCtrlEnter);
    // Six typed letters, so the other station deletes the record just before the Ctrl-Enter is
    // read.
    before[7] = [&] {
        read(other.st.QVASSGN, n);
        other.st.QVASSGN.remove();
    };
    run(UPD_ASSIGN, 2);
    EXPECT_EQ(st.Action, 0);
    EXPECT_EQ(other.st.QVASSGN.recordCount(), 1u);
    // The form's file pointer now names the record added anew. It is the only one left.
    read(other.st.QVASSGN, st.QVASSGN.pointer());
    EXPECT_EQ(other.st.QVA.AssignTo.trimmed(), "SMYTHE");  // stored in upper case
}

TEST_F(CodeTableForms, BlankDepartmentIsWrittenButNotInTheKey) {
    type(" ");
    backend.keys.key(kCtrlEnter);
    st.QVDEPT.clear();
    run(TAB_DEPTUPD, 1);
    EXPECT_EQ(st.Action, 0);
    EXPECT_EQ(st.QVDEPT.recordCount(), 1u);
    // The one record is in the file, yet walking the department key ends in an error code instead
    // of reaching it.
    st.QVDEPT.set(data::QVDRecord::DeptKey);
    st.QVDEPT.next();
    EXPECT_EQ(st.QVDEPT.errorCode(), 33);
}

TEST_F(CodeTableForms, SameNameInAnyLetterCaseIsAcceptedTwice) {
    addDept(st.QVDEPT, "Sales");
    addAssignee(st.QVASSGN, "LEE");
    struct Case {
        const char* name;
        Procedure form;
        data::RecordFile& file;
        std::string typed;
    } cases[] = {
        {"department", TAB_DEPTUPD, st.QVDEPT, "SALES"},
        {"assignee", UPD_ASSIGN, st.QVASSGN, "lee"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.file.clear();
        type(c.typed);
        backend.keys.key(kCtrlEnter);
        run(c.form, 1);
        EXPECT_EQ(st.Action, 0);
        // The second name, differing from the stored one only in letter case, is added beside it.
        EXPECT_EQ(c.file.recordCount(), 2u);
    }
}

TEST_F(CodeTableForms, AssigneeMayNotBeBlank) {
    st.QVASSGN.clear();
    // Enter and Ctrl-Enter each stop at the blank name with a beep. Ctrl-Esc then leaves with
    // nothing added.
    backend.keys.keys({kEnter, kCtrlEnter, kCtrlEsc});
    run(UPD_ASSIGN, 1);
    EXPECT_EQ(beeps(), 2);  // Enter and the completion pass stop at the blank name
    EXPECT_EQ(st.Action, 1);
    EXPECT_EQ(st.QVASSGN.recordCount(), 0u);
}

TEST_F(CodeTableForms, PriorityLevelRules) {
    addLevel(st.QVPRI, 2, "TODAY");
    data::RecordNumber n = addLevel(st.QVPRI, 4, "THIS MONTH");
    struct Case {
        const char* name;
        std::string typed;
        bool passes;
        std::string message;
    } cases[] = {
        {"11 is out of range", "11", false, "Record will be Changed"},
        {"99 is out of range", "99", false, "Record will be Changed"},
        {"a level another entry has", "2\r", false, "CREATES DUPLICATE ENTRY"},
        {"its own unchanged level", "4\r", true, "Record will be Changed"},
        {"a free level", "7\r", true, "Record will be Changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read(st.QVPRI, n);
        // A '\r' in the typed text stands for Enter.
        for (char ch : c.typed) backend.keys.key(ch == '\r' ? kEnter : Key(ch));
        int beepsBefore = beeps();
        int next = 0;
        std::string message;
        // One past the typed keys: the hook runs just before Ctrl-Esc, after every typed key has
        // been handled.
        before[int(c.typed.size()) + 1] = [&] {
            next = screen.nextField();
            message = row(16, 26, 30);
        };
        backend.keys.key(kCtrlEsc);
        run(UPD_PRI_TAB, 2);
        // Cleared so a hook holding this pass's locals never fires in a later run.
        before.clear();
        // A passing level moves on to field 3. A refused one keeps the cursor on field 2 with one
        // beep.
        EXPECT_EQ(next, c.passes ? 3 : 2);
        EXPECT_EQ(beeps() - beepsBefore, c.passes ? 0 : 1);
        EXPECT_EQ(message, centredMessage(c.message));
        EXPECT_EQ(st.Action, 2);
    }
    // 0 is refused while typing: a required field takes no zero.
    read(st.QVPRI, n);
    backend.keys.keys({'0', kEnter});
    // The third key is the Ctrl-Esc, so the cursor is checked after '0' and Enter.
    before[3] = [&] { EXPECT_EQ(screen.nextField(), 2); };
    backend.keys.key(kCtrlEsc);
    run(UPD_PRI_TAB, 2);
    EXPECT_GE(beeps(), 1);
}

TEST_F(CodeTableForms, ReservedLevelElevenCannotBeSavedUntilChangedToAFreeLevel) {
    for (int level = 1; level <= 10; ++level) addLevel(st.QVPRI, level, "LEVEL");
    const data::RecordNumber seven = 7;
    // Record 11 holds level 11. Levels 1 to 10 are all taken, so no level is free when the form
    // opens.
    data::RecordNumber n = addLevel(st.QVPRI, 11, "");  // reserved by the list
    backend.keys.keys({kEnter, kCtrlEnter});  // both stop on the level: 11 is out of range
    std::string message;
    int next = 0, refusals = 0;
    // Runs before '7' is read. After removing record 7, the file is read back at record n so the
    // form's buffer is on the reserved record again.
    before[3] = [&] {
        next = screen.nextField();
        refusals = beeps();
        message = row(16, 26, 30);
        read(st.QVPRI, seven);  // level 7 becomes free
        st.QVPRI.remove();
        read(st.QVPRI, n);
    };
    backend.keys.keys({'7', kEnter});
    type("EXTRA");
    backend.keys.key(kEnter);
    // In these tests action 5 shows "Record will be Added" while editing a record that already
    // exists.
    run(UPD_PRI_TAB, 5);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(message, centredMessage("Record will be Added"));
    EXPECT_EQ(st.Action, 0);
    read(st.QVPRI, n);
    // Record n now holds level 7: the reserved record was rewritten, not a new one added.
    EXPECT_EQ(st.QVP.Priority, 7);
    EXPECT_EQ(st.QVP.Description.trimmed(), "EXTRA");
}

TEST_F(CodeTableForms, ReservedLevelGivenUpReturnsAdd) {
    addLevel(st.QVPRI, 1, "");  // reserved by the list
    backend.keys.keys({'2', kCtrlEsc});
    // Giving up with Ctrl-Esc turns action 5 into 1 and leaves the reserved record's level as it
    // was.
    run(UPD_PRI_TAB, 5);
    EXPECT_EQ(st.Action, 1);
    read(st.QVPRI, 1);
    EXPECT_EQ(st.QVP.Priority, 1);
}

// The level the rule found free is taken by the other station before the
// write: the write refuses it and nothing is written.
TEST_F(CodeTableForms, LevelTakenByAnotherStationMeanwhileIsRefusedWithNothingWritten) {
    OtherStation other(folder_);
    data::RecordNumber n = addLevel(st.QVPRI, 1, "");  // reserved by this station's list
    backend.keys.keys({'5', kEnter});
    type("MINE");
    // Runs after '5' and Enter have been accepted, while level 5 was still free.
    before[3] = [&] { addLevel(other.st.QVPRI, 5, "THEIRS"); };
    backend.keys.key(kEnter);
    std::string message;
    int next = 0;
    // Key 8 is the Ctrl-Esc: by then the final Enter has tried the write and been refused.
    before[8] = [&] {
        message = row(16, 26, 30);
        next = screen.nextField();
    };
    backend.keys.key(kCtrlEsc);
    run(UPD_PRI_TAB, 5);
    EXPECT_EQ(message, centredMessage("CREATES DUPLICATE KEY"));
    EXPECT_EQ(next, 2);
    EXPECT_EQ(st.Action, 1);
    read(other.st.QVPRI, n);
    EXPECT_EQ(other.st.QVP.Priority, 1);
    EXPECT_TRUE(other.st.QVP.Description.blank());
    // The reserved record plus the other station's level 5: nothing of this station's was written.
    EXPECT_EQ(other.st.QVPRI.recordCount(), 2u);
}

TEST_F(CodeTableForms, DeletionShowsTheRecordAndDeletesOnConfirmation) {
    struct Case {
        const char* name;
        Procedure form;
        data::RecordFile& file;
        Key confirm;
        int row, col;  // the confirmation cell, where the cursor waits
    } cases[] = {
        {"department, Enter", TAB_DEPTUPD, st.QVDEPT, kEnter, kDeptRow + 3, kDeptCol + 25},
        {"priority, Ctrl-Enter", UPD_PRI_TAB, st.QVPRI, kCtrlEnter, 14, 55},
        {"assignee, Enter", UPD_ASSIGN, st.QVASSGN, kEnter, kDeptRow + 3, kDeptCol + 26},
    };
    addDept(st.QVDEPT, "GONE");
    addLevel(st.QVPRI, 6, "GONE");
    addAssignee(st.QVASSGN, "GONE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read(c.file, 1);
        bool shown = false;
        before[1] = [&] {
            // A non-zero character in the first cell shows the screen has been drawn.
            shown = backend.keys.presented().at(1, 1).ch != 0;  // drawn
            std::string screenText;
            for (int r = 1; r <= 25; ++r) screenText += row(r);
            EXPECT_NE(screenText.find("GONE"), std::string::npos);
            EXPECT_NE(screenText.find(centredMessage("Press Enter to Delete")), std::string::npos);
        };
        // Still there after the refused key's beep.
        before[2] = [&] {
            const CursorState& cursor = backend.keys.presentedCursor();
            EXPECT_TRUE(cursor.visible);
            // Row and column are combined so a failure shows both in one value.
            EXPECT_EQ(cursor.row * 100 + cursor.col, c.row * 100 + c.col);
        };
        // 'x' is refused with a beep before the confirming key deletes.
        backend.keys.keys({'x', c.confirm});
        run(c.form, 3);
        before.clear();
        EXPECT_TRUE(shown);
        EXPECT_EQ(st.Action, 0);
        EXPECT_EQ(c.file.recordCount(), 0u);
    }
}

}  // namespace
}  // namespace qv::testing
