// The problem forms: Report a Problem, Update LOG and the display form. Their
// lists, memo printout and command shell are stand-ins that choose what the
// test says and remember how they were called.
#include <cstdio>
#include <map>
#include <optional>

#include "golden.h"
#include "app_fixture.h"
#include "forms/form.h"
#include "app/problem_form_parts.h"
#include "app/problem_forms.h"
#include "data/history.h"

namespace qv::testing {
namespace {

// What the stand-in lists choose (nothing: the operator leaves the list) and
// what they and the memo saw when called.
struct Choices {
    std::optional<std::string> dept, assignee;
    std::optional<std::int32_t> priority, problem;
    int assigneeRefusals = 0;            // times the assignees are left before choosing
    std::vector<std::string> opened;     // each list or call, by name, with the value it opened at
    std::int16_t actionSeen = -1;        // Action inside the last call
    std::int32_t memoNumber = -1;        // the number the memo was asked to print
};
Choices* choices = nullptr;

void chooseDept(Station& st) {
    choices->opened.push_back("departments at " + std::string(st.QVD.Dept.trimmed()));
    choices->actionSeen = st.Action;
    if (!choices->dept) return;
    st.QVD.Dept = *choices->dept;
    st.Action = kActionDone;
}
void choosePriority(Station& st) {
    choices->opened.push_back("priorities at " + std::to_string(st.QVP.Priority));
    choices->actionSeen = st.Action;
    if (!choices->priority) return;
    st.QVP.Priority = *choices->priority;
    st.Action = kActionDone;
}
void chooseAssignee(Station& st) {
    choices->opened.push_back("assignees at " + std::string(st.QVA.AssignTo.trimmed()));
    choices->actionSeen = st.Action;
    if (!choices->assignee || choices->assigneeRefusals-- > 0) return;
    st.QVA.AssignTo = *choices->assignee;
    st.Action = kActionDone;
}
// Chooses a problem as the list does: reads it into the buffer.
void chooseProblem(Station& st) {
    choices->opened.push_back("problems at " + std::to_string(st.QVL.Number));
    choices->actionSeen = st.Action;
    if (!choices->problem) return;
    st.QVL.Number = *choices->problem;
    st.QVLOG.get(data::QVLRecord::NumberKey);
    ASSERT_EQ(st.QVLOG.errorCode(), 0);
    st.Action = kActionDone;
}
// A memo printout that leaves the buffer in a mess and Action changed.
void printAndScribble(Station& st) {
    choices->opened.push_back("memo");
    choices->memoNumber = st.QVL.Number;
    st.QVLOG.clear();
    st.QVL.Description = "SCRIBBLED";
    st.Action = Action(9);
}
void noShell(Station&) { choices->opened.push_back("shell"); }

constexpr ProblemCalls kStandIns{chooseDept, choosePriority, chooseAssignee, chooseProblem, printAndScribble, noShell};

struct Problem {
    std::int32_t number = 0;
    std::string status = "O";
    std::int32_t priority = 3;
    DayNumber openDate = dayNumber({2026, 11, 2});
    DayNumber closeDate = 0;
    std::string description = "PRINTER JAMS";
    int memoLines = 2;
    std::string timeOpened = " 9:05:03";
};

class ProblemForms : public ShellTest {
protected:
    void SetUp() override {
        openAll();
        choices = &chosen;
        backend.beforeKey = [this] {
            if (auto it = before.find(++keysRead); it != before.end()) it->second();
        };
    }
    void TearDown() override { choices = nullptr; }

    data::RecordNumber addProblem(const Problem& p) {
        data::QvLogFile& log = st.QVLOG;
        log.clear();
        st.QVL.Number = p.number;
        st.QVL.Status = p.status;
        st.QVL.Priority = p.priority;
        st.QVL.OpenDate = p.openDate;
        st.QVL.CloseDate = p.closeDate;
        st.QVL.TimeOpened = p.timeOpened;
        st.QVL.Dept = "ACCOUNTING";
        st.QVL.AssignTo = "JONES";
        st.QVL.UserReporting = "SMITH";
        st.QVL.Description = p.description;
        st.QVL.ReqdCompDate = dayNumber({2027, 1, 15});
        for (int i = 0; i < p.memoLines; ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "LINE %02d", i + 1);
            st.QVL.ProblemLine[std::size_t(i)] = line;
        }
        log.add();
        EXPECT_EQ(log.errorCode(), 0) << log.error();
        return log.pointer();
    }
    // Reads a problem as the lists do before a change.
    void read(data::RecordNumber n) {
        st.QVLOG.get(n);
        ASSERT_EQ(st.QVLOG.errorCode(), 0) << st.QVLOG.error();
    }
    data::QVLRecord stored(data::RecordNumber n) {
        read(n);
        return st.QVL;
    }
    // Runs a form on the keys given beforehand.
    void run(void (*form)(Station&, const ProblemCalls&), std::int16_t action,
             const ProblemCalls& calls = kStandIns) {
        st.Action = Action(action);
        st.Message = "";
        keysRead = 0;
        form(st, calls);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
        before.clear();
    }
    void type(std::string_view text) { backend.keys.type(text); }
    void press(Key k, int times = 1) {
        for (int i = 0; i < times; ++i) backend.keys.key(k);
    }
    std::string screenText() const {
        std::string all;
        for (int r = 1; r <= 25; ++r) all += row(r) + "\n";
        return all;
    }

    Choices chosen;
    std::map<int, std::function<void()>> before;  // by the number of the key read
    int keysRead = 0;
};

// Screen positions of the values: the window starts at screen row 5.
constexpr int kNumberRow = 6, kNumberCol = 14;
std::string message(std::string_view text) { return forms::centredText(text, 30); }

TEST_F(ProblemForms, ScreensMatchTheirDrawings) {
    // Report a Problem on an empty log, as it opens.
    before[1] = [&] { expectGolden(backend.keys.presented(), "report_log_form"); };
    press(kCtrlEsc);
    run(reportProblem, 0);

    // Update LOG changing a problem opened in 2005, with a long text.
    data::RecordNumber n = addProblem({.number = 350, .openDate = dayNumber({2005, 3, 4}), .memoLines = 16});
    read(n);
    before[1] = [&] { expectGolden(backend.keys.presented(), "update_log_form"); };
    press(kCtrlEsc);
    run(updateProblem, 2);

    // The display form after the problem is chosen from the list.
    chosen.problem = 350;
    before[2] = [&] { expectGolden(backend.keys.presented(), "log_display_form"); };
    press(kF9);
    press(kCtrlEsc);
    run(showProblem, 1);
}

TEST_F(ProblemForms, ReportProposesHighestPlusOneHundredTodayOpenAndTheTime) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> log;
        std::string proposed;
    } cases[] = {
        {"1, 2 and 350", {1, 2, 350}, "   4.50"},
        {"an empty log", {}, "   1.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int32_t number : c.log) addProblem({.number = number});
        std::string number, rows67;
        before[1] = [&] {
            number = row(kNumberRow, kNumberCol, 7);
            rows67 = row(6, 33, 8) + "|" + row(7, 11, 1) + "|" + row(9, 70, 8);
        };
        press(kCtrlEsc);
        run(reportProblem, 0);
        EXPECT_EQ(number, c.proposed);
        EXPECT_EQ(rows67, "12/12/26|O|17:05:09");
        EXPECT_EQ(st.Action, kActionAdd);  // given up: nothing written
        EXPECT_EQ(st.QVLOG.recordCount(), c.log.size());
        for (data::RecordNumber r = 1; r <= c.log.size(); ++r) {
            st.QVLOG.get(r);
            st.QVLOG.remove();
        }
    }
}

TEST_F(ProblemForms, ReportedProblemIsWrittenWithTheChosenCodesAndTodayAsValues) {
    chosen.dept = "ACCOUNTING";
    chosen.priority = 4;
    chosen.assignee = "LEE";
    clock.set(dayNumber({2005, 6, 7}), timeNumber({9, 5, 3, 0}));
    press(kEnter);  // the proposed number; the three lists follow
    type("smith");
    press(kEnter);
    type("printer jams");
    press(kEnter);
    type("063005");  // the required date completes its field
    type("paper tray");
    press(kCtrlEnter);
    run(reportProblem, 0);
    EXPECT_EQ(chosen.opened, (std::vector<std::string>{"departments at ", "priorities at 0", "assignees at "}));
    EXPECT_EQ(chosen.actionSeen, kActionSelect);
    EXPECT_EQ(st.Action, kActionChange);
    EXPECT_EQ(st.QVL.Number, 0);  // the buffer is left empty
    ASSERT_EQ(st.QVLOG.recordCount(), 1u);
    data::QVLRecord r = stored(1);
    EXPECT_EQ(r.Number, 100);
    EXPECT_EQ(r.Dept.trimmed(), "ACCOUNTING");
    EXPECT_EQ(r.Priority, 4);
    EXPECT_EQ(r.AssignTo.trimmed(), "LEE");
    EXPECT_EQ(r.UserReporting.trimmed(), "SMITH");
    EXPECT_EQ(r.Description.trimmed(), "PRINTER JAMS");
    EXPECT_EQ(r.ReqdCompDate, dayNumber({2005, 6, 30}));
    EXPECT_EQ(r.OpenDate, dayNumber({2005, 6, 7}));
    EXPECT_EQ(r.Status.view(), "O");
    EXPECT_EQ(r.TimeOpened.view(), " 9:05:03");
    EXPECT_EQ(r.ProblemLine[0].trimmed(), "PAPER TRAY");
}

// A proposal past the field's last number (9999999) becomes the next free
// number that fits: the highest + 1, or the nearest free one below.
TEST_F(ProblemForms, ReportPastTheLastNumberProposesTheNextFreeNumberThatFits) {
    chosen.dept = "ACCOUNTING";
    chosen.priority = 4;
    chosen.assignee = "LEE";
    auto reportWithTheProposedNumber = [&] {
        press(kEnter);
        press(kEnter);
        type("printer jams");
        press(kCtrlEnter);
        run(reportProblem, 0);
        ASSERT_EQ(st.Action, kActionChange) << "written";
    };
    auto numbers = [&] {
        std::vector<std::int32_t> all;
        for (data::RecordNumber r = 1; r <= st.QVLOG.slotCount(); ++r) {
            st.QVLOG.get(r);
            if (st.QVLOG.errorCode() == 0) all.push_back(st.QVL.Number);
        }
        return all;
    };
    addProblem({.number = 9999950});
    reportWithTheProposedNumber();
    reportWithTheProposedNumber();
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{9999950, 9999951, 9999952}));
    addProblem({.number = 9999999});
    reportWithTheProposedNumber();
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{9999950, 9999951, 9999952, 9999999, 9999998}));
}

TEST_F(ProblemForms, ReportEscFromAListGoesBackAndKeepsTheValue) {
    // Esc from the departments goes back to the number.
    int nextAtNumber = 0;
    before[2] = [&] { nextAtNumber = screen.nextField(); };
    press(kEnter);
    press(kCtrlEsc);
    run(reportProblem, 0);
    EXPECT_EQ(nextAtNumber, 2);
    EXPECT_EQ(chosen.opened, std::vector<std::string>{"departments at "});
    EXPECT_TRUE(st.QVL.Dept.blank());

    // Esc from the assignees goes back through the priorities to the
    // department, whose choice stays.
    chosen = {};
    chosen.dept = "SALES";
    chosen.priority = 2;
    chosen.assignee = "LEE";
    chosen.assigneeRefusals = 1;
    std::string shown;
    int next = 0;
    before[2] = [&] {
        shown = row(6, 64, 15) + "|" + row(7, 18, 2) + "|" + row(7, 32, 15);
        next = screen.nextField();
    };
    press(kEnter);
    press(kUp);  // back from the user: the assignees again
    press(kCtrlEsc);
    run(reportProblem, 0);
    EXPECT_EQ(shown, FixedText<15>("SALES").str() + "| 2|" + FixedText<15>("LEE").str());
    EXPECT_EQ(next, 6);
    EXPECT_EQ(chosen.opened, (std::vector<std::string>{"departments at ", "priorities at 0", "assignees at ",
                                                        "priorities at 2", "assignees at ", "assignees at LEE"}));
}

TEST_F(ProblemForms, ReportRefusesTheNumberOfAnExistingProblem) {
    addProblem({.number = 350});
    type("350");  // over the proposed 450
    press(kEnter);
    int next = 0, refusals = 0;
    before[5] = [&] {
        next = screen.nextField();
        refusals = beeps();
    };
    press(kCtrlEsc);
    run(reportProblem, 0);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(chosen.opened.empty());
    EXPECT_EQ(st.QVLOG.recordCount(), 1u);

    // The number proposed, taken by another station while the form was
    // open, is refused by the write: the same beep, back on the number.
    OtherStation other(folder_);
    chosen.dept = "SALES";
    chosen.priority = 1;
    chosen.assignee = "LEE";
    press(kEnter);  // 450 passes
    type("smith");
    press(kEnter);
    before[3] = [&] {
        other.st.QVLOG.clear();
        other.st.QVL.Number = 450;
        other.st.QVLOG.add();
        ASSERT_EQ(other.st.QVLOG.errorCode(), 0);
    };
    type("no power");
    press(kCtrlEnter);
    before[17] = [&] {
        next = screen.nextField();
        refusals = beeps();
    };
    press(kCtrlEsc);
    run(reportProblem, 0);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(st.QVLOG.recordCount(), 2u);  // 350 and the other station's 450
}

// F10 and F8 run over the form and leave what the operator typed as it was.
TEST_F(ProblemForms, ReportKeepsItsRecordAcrossTheMemoAndTheDisplayForm) {
    addProblem({.number = 350});
    chosen.dept = "SALES";
    chosen.priority = 1;
    chosen.assignee = "LEE";
    chosen.problem = 350;
    press(kEnter);
    type("smith");
    press(kEnter);
    type("no power");
    press(kF10);
    press(kF8);
    press(kF9);  // the display form shows problem 350
    press(kCtrlEsc);
    press(kCtrlEnter);
    run(reportProblem, 0);
    EXPECT_EQ(chosen.memoNumber, 450);
    EXPECT_EQ(st.Action, kActionChange);
    ASSERT_EQ(st.QVLOG.recordCount(), 2u);
    data::QVLRecord r = stored(2);
    EXPECT_EQ(r.Number, 450);
    EXPECT_EQ(r.UserReporting.trimmed(), "SMITH");
    EXPECT_EQ(r.Description.trimmed(), "NO POWER");
    EXPECT_EQ(r.Dept.trimmed(), "SALES");
    EXPECT_EQ(stored(1).CloseDate, 0);  // the problem shown is untouched
}

TEST_F(ProblemForms, UpdatePriorityRules) {
    data::RecordNumber n = addProblem({.number = 350, .priority = 5});
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::optional<std::int32_t> listChoice;
        bool passes;
        std::string shown;
    } cases[] = {
        {"0", {'0', kEnter}, {}, false, " 0"},
        {"11", {'1', '1'}, {}, false, "11"},
        {"10", {'1', '0'}, {}, true, "10"},
        {"F9, 3 chosen", {kF9}, 3, true, " 3"},
        {"F9, nothing chosen", {kF9}, {}, false, " 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chosen.priority = c.listChoice;
        read(n);
        press(kEnter, 5);  // number, dates, department, status
        for (Key k : c.keys) press(k);
        int next = 0, refusals = beeps();
        std::string shown;
        before[int(5 + c.keys.size() + 1)] = [&] {
            next = screen.nextField();
            refusals = beeps() - refusals;
            shown = row(7, 18, 2);
        };
        press(kCtrlEsc);
        run(updateProblem, 2);
        before.clear();
        EXPECT_EQ(next, c.passes ? 8 : 7);
        // A refused value beeps; leaving the list does not.
        EXPECT_EQ(refusals, c.passes || c.keys[0] == kF9 ? 0 : 1);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(st.Action, kActionChange);
    }
    EXPECT_EQ(stored(n).Priority, 5);
}

// A blank typed into the one-character status passes its end and is refused
// (the field is required): the cursor goes back into the field, where the
// next letter typed is taken.
TEST_F(ProblemForms, UpdateRefusedStatusPutsTheCursorBackInTheField) {
    data::RecordNumber n = addProblem({.number = 350});
    read(n);
    press(kEnter, 4);  // number, dates, department
    press(Key(' '));
    press(Key('c'));
    CursorState cursor;
    int refusals = 0, next = 0;
    std::string status;
    before[6] = [&] {  // before the 'c'
        cursor = backend.keys.presentedCursor();
        refusals = beeps();
    };
    before[7] = [&] {
        next = screen.nextField();
        status = row(7, 11, 1);
    };
    press(kCtrlEsc);
    run(updateProblem, kActionChange);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(cursor.row, 7);
    EXPECT_EQ(cursor.col, 11);
    EXPECT_EQ(next, 7);  // on to the priority
    EXPECT_EQ(status, "C");
    EXPECT_EQ(beeps(), 1);
}

TEST_F(ProblemForms, UpdateCompletionStopsAtAnEmptyDescription) {
    st.QVLOG.clear();
    st.QVL.Number = 500;
    st.QVL.Status = "O";
    st.QVL.Priority = 2;
    press(kEnter);
    press(kCtrlEnter);
    int next = 0, refusals = 0;
    before[3] = [&] {
        next = screen.nextField();
        refusals = beeps();
    };
    press(kCtrlEsc);
    run(updateProblem, 1);
    EXPECT_EQ(next, 10);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(st.Action, kActionAdd);
    EXPECT_EQ(st.QVLOG.recordCount(), 0u);
}

TEST_F(ProblemForms, UpdateRefusesANumberInUseAndF9ShowsTheChosenProblem) {
    addProblem({.number = 200, .description = "OTHER"});
    data::RecordNumber n = addProblem({.number = 350});
    read(n);
    type("200");
    press(kEnter);
    std::string refusal;
    int next = 0;
    before[5] = [&] {
        refusal = row(22, 48, 30);
        next = screen.nextField();
    };
    chosen.problem = 200;
    press(kF9);  // the list, at 200, chooses 200: shown, and taken as it is its own
    std::string description;
    before[6] = [&] {
        description = row(8, 24, 30);
        next = next * 100 + screen.nextField();
    };
    press(kCtrlEsc);
    run(updateProblem, 2);
    EXPECT_EQ(refusal, message("CREATES DUPLICATE ENTRY"));
    EXPECT_EQ(next, 203);
    EXPECT_EQ(description, FixedText<30>("OTHER").str());
    EXPECT_EQ(chosen.opened, std::vector<std::string>{"problems at 200"});
}

// A problem chosen from the list on Update LOG's number is the one the form
// then changes: the problem the form was opened on stays as it is stored,
// whether the chosen one is edited or given a new number.
TEST_F(ProblemForms, UpdateChangesTheProblemChosenOnItsNumber) {
    struct Case {
        const char* name;
        std::int32_t opened, other;
        bool renumber;
    } cases[] = {
        {"description edited", 350, 200, false},
        {"number changed", 360, 210, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const data::RecordNumber other = addProblem({.number = c.other, .description = "OTHER"});
        const data::RecordNumber opened = addProblem({.number = c.opened});
        const std::uint32_t count = st.QVLOG.recordCount();
        read(opened);
        chosen.problem = c.other;
        press(kF9);  // the list chooses the other problem; the cursor goes on to the open date
        if (c.renumber) {
            press(kEsc);  // back to the number
            type("500");
            press(kEnter);
        }
        press(kEnter, 7);
        type("edited");
        press(kCtrlEnter);
        run(updateProblem, 2);
        EXPECT_EQ(st.Action, kActionDone);
        EXPECT_EQ(st.QVLOG.recordCount(), count);
        const data::QVLRecord kept = stored(opened);
        EXPECT_EQ(kept.Number, c.opened);
        EXPECT_EQ(kept.Description.trimmed(), "PRINTER JAMS");
        const data::QVLRecord changed = stored(other);
        EXPECT_EQ(changed.Number, c.renumber ? 500 : c.other);
        EXPECT_EQ(changed.Description.trimmed(), "EDITED");
    }
}

// The message line tells what a completion will do; a deletion is confirmed
// there, and a number the list reserved is given up as an add.
TEST_F(ProblemForms, UpdateMessageLineForDeletionAndReservedNumber) {
    struct Case {
        const char* name;
        std::int16_t action;
        Key key;
        std::string shown;
        std::int16_t returned;
        std::uint32_t left;
    } cases[] = {
        {"deletion confirmed", kActionDelete, kEnter, "Press Enter to Delete", kActionDone, 0},
        {"reserved number given up", kActionAddReserved, kCtrlEsc, "Record will be Added", kActionAdd, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data::RecordNumber n = addProblem({.number = 350});
        read(n);
        std::string shown;
        CursorState cursor;
        before[1] = [&] {
            shown = row(22, 48, 30);
            cursor = backend.keys.presentedCursor();
        };
        press(c.key);
        run(updateProblem, c.action);
        EXPECT_EQ(shown, message(c.shown));
        if (c.action == kActionDelete) {  // the cursor waits on the confirmation cell
            EXPECT_TRUE(cursor.visible);
            EXPECT_EQ(cursor.row * 100 + cursor.col, 22 * 100 + 78);
        }
        EXPECT_EQ(st.Action, c.returned);
        EXPECT_EQ(st.QVLOG.recordCount(), c.left);
        if (c.left) {
            read(n);
            st.QVLOG.remove();
        }
    }
}

// A date outside the two-digit window shows its year as two digits and keeps
// its century through a change of another field.
TEST_F(ProblemForms, UpdateKeepsADatesCenturyThroughASave) {
    data::RecordNumber n = addProblem({.number = 350, .openDate = dayNumber({1925, 3, 4})});
    read(n);
    press(kEnter, 8);
    type("new words");
    press(kCtrlEnter);
    run(updateProblem, 2);
    EXPECT_EQ(st.Action, kActionDone);
    data::QVLRecord r = stored(n);
    EXPECT_EQ(r.OpenDate, dayNumber({1925, 3, 4}));
    EXPECT_EQ(r.Description.trimmed(), "NEW WORDS");
}

TEST_F(ProblemForms, ClosedByAnotherStationWhileEditedShowsTheirsAndLosesNothing) {
    OtherStation other(folder_);
    data::RecordNumber n = addProblem({.number = 350});
    read(n);
    // This station edits the description...
    press(kEnter, 8);
    type("smoke");
    before[14] = [&] {
        // ...while the other station closes the problem through its own form.
        other.st.QVLOG.get(n);
        other.backend.keys.keys({kEnter, kEnter});
        other.backend.keys.type("121226");  // the close date
        other.backend.keys.keys({kEnter, 'C', kCtrlEnter});
        other.st.Action = kActionChange;
        updateProblem(other.st, kStandIns);
        EXPECT_EQ(other.st.Action, kActionDone);
    };
    press(kCtrlEnter);
    std::string messageShown, closeShown, statusShown, descriptionShown;
    int next = 0;
    before[15] = [&] {
        messageShown = row(22, 48, 30);
        closeShown = row(6, 49, 8);
        statusShown = row(7, 11, 1);
        descriptionShown = row(8, 24, 30);
        next = screen.nextField();
    };
    // The change made again over their version.
    press(kEnter, 8);
    type("smoke");
    press(kCtrlEnter);
    run(updateProblem, 2);
    EXPECT_EQ(messageShown, message("CHANGED BY ANOTHER STATION"));
    EXPECT_EQ(closeShown, "12/12/26");
    EXPECT_EQ(statusShown, "C");
    EXPECT_EQ(descriptionShown, FixedText<30>("PRINTER JAMS").str());
    EXPECT_EQ(next, 2);
    EXPECT_EQ(st.Action, kActionDone);
    data::QVLRecord r = stored(n);
    EXPECT_EQ(r.Status.view(), "C");
    EXPECT_EQ(r.CloseDate, dayNumber({2026, 12, 12}));
    EXPECT_EQ(r.Description.trimmed(), "SMOKE");
    EXPECT_EQ(st.QVLOG.recordCount(), 1u);
}

TEST_F(ProblemForms, DisplayShowsTwelveOfSixteenTextLines) {
    addProblem({.number = 350, .memoLines = 16});
    chosen.problem = 350;
    std::string shown;
    before[2] = [&] { shown = screenText(); };
    press(kF9);
    press(kCtrlEsc);
    run(showProblem, 1);
    for (int i = 1; i <= 12; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "LINE %02d", i);
        EXPECT_EQ(row(9 + i, 3, 7), line) << i;
    }
    EXPECT_EQ(shown.find("LINE 13"), std::string::npos);
    EXPECT_EQ(shown.find("LINE 16"), std::string::npos);
}

// Leaving the real problem list without a choice gives each form back what
// it held: the problem on the screen and in the buffer, the operator's
// unsaved edits, and the current record, so that its own number is not
// taken for another problem's.
TEST_F(ProblemForms, EscFromTheProblemListKeepsTheFormsRecord) {
    ProblemCalls withList = kStandIns;
    withList.problems = QVLOG_TAB;
    addProblem({.number = 200});
    data::RecordNumber n = addProblem({.number = 350});
    std::string formBefore, formAfter;
    int beepsBefore = 0, nextAfterNumber = 0;
    auto form = [this] {
        std::string rows;
        for (int r = 5; r <= 23; ++r) rows += row(r) + "\n";
        return rows;
    };

    // Update LOG on 350: the open date edited, back to the number, F9, Esc.
    read(n);
    press(kEnter);
    type("010226");
    press(kUp, 2);
    before[10] = [&] {
        formBefore = form();
        beepsBefore = beeps();
    };
    press(kF9);
    press(kEsc);
    before[12] = [&] { formAfter = form(); };
    press(kEnter);  // its own number passes
    before[13] = [&] { nextAfterNumber = screen.nextField(); };
    press(kCtrlEnter);
    run(updateProblem, kActionChange, withList);
    EXPECT_EQ(formAfter, formBefore);
    EXPECT_EQ(nextAfterNumber, 3);
    EXPECT_EQ(beeps(), beepsBefore);
    EXPECT_EQ(st.Action, kActionDone);
    data::QVLRecord r = stored(n);
    EXPECT_EQ(r.Number, 350);
    EXPECT_EQ(r.OpenDate, dayNumber({2026, 1, 2}));
    EXPECT_EQ(r.Description.trimmed(), "PRINTER JAMS");
    EXPECT_EQ(st.QVLOG.recordCount(), 2u);

    // The display form showing 350, chosen from the list: F9 and Esc, and
    // a close date typed then closes 350.
    press(kF9);
    press(kDown);
    press(kEnter);  // 350 shown, on to the close date
    press(kUp);
    before[5] = [&] { formBefore = form(); };
    press(kF9);
    press(kEsc);
    before[7] = [&] { formAfter = form(); };
    press(kEnter);
    type("121226");
    press(kCtrlEsc);
    run(showProblem, kActionAdd, withList);
    EXPECT_NE(formBefore.find("PRINTER JAMS"), std::string::npos);
    EXPECT_EQ(formAfter, formBefore);
    EXPECT_EQ(stored(n).CloseDate, dayNumber({2026, 12, 12}));
    EXPECT_EQ(st.QVLOG.recordCount(), 2u);
}

// The display form writes to the problem it shows: a close date typed for a
// problem chosen from the list closes that problem, and a number that is no
// problem's is added.
TEST_F(ProblemForms, DisplayClosesTheProblemShownAndAddsOnlyNewNumbers) {
    data::RecordNumber n = addProblem({.number = 350});
    chosen.problem = 350;
    press(kF9);
    type("121226");  // the close date completes, and the form writes
    std::string numberAfter;
    int nextAfter = 0;
    before[8] = [&] {
        numberAfter = row(kNumberRow, kNumberCol, 7);
        nextAfter = screen.nextField();
    };
    press(kEnter);  // a close date with no number: back to the number
    int nextAtNumber = 0, refusals = 0;
    before[9] = [&] {
        nextAtNumber = screen.nextField();
        refusals = beeps();
    };
    type("350");  // typed, not chosen: the number of another problem
    press(kEnter);
    int nextAfterTaken = 0;
    before[13] = [&] { nextAfterTaken = screen.nextField(); };
    type("777");
    press(kEnter, 2);
    press(kCtrlEsc);
    run(showProblem, kActionAdd);
    EXPECT_EQ(numberAfter, "    .00");
    EXPECT_EQ(nextAfter, 3);
    EXPECT_EQ(nextAtNumber, 2);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(nextAfterTaken, 2);
    EXPECT_EQ(st.Action, kActionChange);
    ASSERT_EQ(st.QVLOG.recordCount(), 2u);
    data::QVLRecord closed = stored(n);
    EXPECT_EQ(closed.CloseDate, dayNumber({2026, 12, 12}));
    EXPECT_EQ(closed.Description.trimmed(), "PRINTER JAMS");
    EXPECT_EQ(stored(2).Number, 777);
}

// A station's changes go to the history with its user and program; F7 on
// Update LOG and on the display form shows the problem's history in a window
// that Esc closes, leaving the form as it was.
TEST_F(ProblemForms, ChangesGoToTheHistoryAndF7ShowsTheProblems) {
    st.history.setWho("clerk");
    data::RecordNumber n = addProblem({.number = 350});
    addProblem({.number = 351, .description = "OTHER"});
    read(n);
    press(kEnter, 8);
    type("new words");
    press(kCtrlEnter);
    run(updateProblem, kActionChange);
    ASSERT_EQ(st.Action, kActionDone);

    auto entries = data::readHistoryFile(folder_).entries;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].op, data::HistoryOp::Change);
    EXPECT_EQ(entries[3].who, "clerk");
    EXPECT_EQ(entries[3].program, "qvlog");
    st.QVLOG.setImage(entries[3].before);
    EXPECT_EQ(st.QVL.Description.trimmed(), "PRINTER JAMS");
    st.QVLOG.setImage(entries[3].after);
    EXPECT_EQ(st.QVL.Description.trimmed(), "NEW WORDS");

    struct Case {
        const char* form;
        void (*run)(Station&, const ProblemCalls&);
        std::int16_t action;
        bool choose;  // the display form starts empty: F9 chooses the problem
    } cases[] = {{"Update LOG", updateProblem, kActionChange, false},
                 {"Report Log Display", showProblem, kActionAdd, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        read(n);
        chosen.problem = 350;
        std::string formBefore, window, formAfter;
        const int at = c.choose ? 2 : 1;
        if (c.choose) press(kF9);
        before[at] = [&] { formBefore = screenText(); };
        before[at + 1] = [&] { window = screenText(); };
        before[at + 2] = [&] { formAfter = screenText(); };
        press(kHistoryKey);
        press(kEsc);
        press(kCtrlEsc);
        run(c.run, c.action);
        EXPECT_NE(window.find("History of problem 3.50"), std::string::npos) << window;
        EXPECT_NE(window.find("clerk (qvlog)  add  problem 3.50"), std::string::npos) << window;
        EXPECT_NE(window.find("clerk (qvlog)  change  problem 3.50"), std::string::npos) << window;
        EXPECT_NE(window.find("Description: \"PRINTER JAMS\" \x1A \"NEW WORDS\""), std::string::npos) << window;
        EXPECT_EQ(window.find("3.51"), std::string::npos) << window;
        EXPECT_EQ(formAfter, formBefore);
    }
}

// Ctrl-Enter with nothing changed ends the form as a save does, but writes
// nothing: no write to the files, no history entry.
TEST_F(ProblemForms, UpdateSavedUnchangedWritesNothing) {
    data::RecordNumber n = addProblem({.number = 350, .memoLines = 16});
    const std::size_t entries = data::readHistoryFile(folder_).entries.size();
    int writes = 0;
    st.QVLOG.setWriteFault([&] { return ++writes, 0; });
    read(n);
    press(kCtrlEnter);
    run(updateProblem, kActionChange);
    EXPECT_EQ(st.Action, kActionDone);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(data::readHistoryFile(folder_).entries.size(), entries);
    st.QVLOG.setWriteFault(nullptr);
}

// A problem with no time opened shows the time picture's empty template,
// as the listings print it, not eight blanks.
TEST_F(ProblemForms, NoTimeOpenedShowsTheEmptyTemplate) {
    addProblem({.number = 350, .timeOpened = ""});
    const struct {
        const char* form;
        void (*run)(Station&, const ProblemCalls&);
        std::int16_t action;
        bool choose;  // the display form starts empty: F9 chooses the problem
    } cases[] = {{"Update LOG", updateProblem, kActionChange, false},
                 {"Report Log Display", showProblem, kActionAdd, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        read(1);
        chosen.problem = 350;
        std::string shown;
        before[c.choose ? 2 : 1] = [&] { shown = row(9, 70, 8); };
        if (c.choose) press(kF9);
        press(kCtrlEsc);
        run(c.run, c.action);
        EXPECT_EQ(shown, "  :  :  ");
    }
}

// F7 with no problem on the display form (it opens empty) only beeps: there
// is no problem 0.00 to show the history of.
TEST_F(ProblemForms, F7WithNoProblemOnTheFormOnlyBeeps) {
    addProblem({.number = 350});
    std::string shown;
    before[2] = [&] { shown = screenText(); };
    press(kHistoryKey);
    press(kCtrlEsc);
    run(showProblem, kActionAdd);
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(shown.find("History"), std::string::npos) << shown;
}

TEST_F(ProblemForms, MainMenuItemOneOpensReportAProblem) {
    std::string title;
    before[2] = [&] { title = row(5, 2, 14); };
    keys({kEnter, kCtrlEsc, kEsc});
    keysRead = 0;
    MAIN_MENU(st);
    EXPECT_EQ(title, "[ Report Log ]");
    EXPECT_EQ(beeps(), 0);
}

}  // namespace
}  // namespace qv::testing
