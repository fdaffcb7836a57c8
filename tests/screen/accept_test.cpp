// Accept on a form: moving forwards and backwards, undo, required fields,
// auto-advance, alerts, selecting fields, the completion pass, and values
// that must survive being shown and read back.
#include <optional>
#include <stdexcept>

#include "screen_fixture.h"

namespace qv::testing {
namespace {

constexpr Attr kFormColour = attr(kWhite, kRed);
constexpr Attr kEditColour = attr(kBlack, kLightGrey);

constexpr Paint kFormPaint[] = {paintBox(1, 1, 18, 80, kDoubleBox, kFormColour, true)};

FieldDecl backTo(FieldDecl d, int field) {
    d.backTo = field;
    return d;
}

const FieldDecl kFormFields[] = {
    controlField(1, 40),                                                                       // 1
    entryField(2, 3, kProblemNumberPicture, kNumLock | kAutoAdvance, kFormColour, kEditColour),  // 2 number
    entryField(2, 20, kDatePicture, kAutoAdvance, kFormColour, kEditColour),                   // 3 opened
    entryField(2, 40, kText15Picture, kUpperCase | kLeftJustify, kFormColour, kEditColour),    // 4 dept
    entryField(3, 3, kText1Picture, kRequired | kUpperCase | kAutoAdvance),                    // 5 status
    backTo(entryField(3, 10, kTwoDigitPicture, kRequired), 4),                                 // 6 priority
    textBoxField(5, 2, 12, 76, kUpperCase, kFormColour, attr(kWhite, kBlue)),                 // 7 memo
    controlField(18, 78),                                                                      // 8 write
    pauseField(18, 78),                                                                        // 9 confirm
};

const ScreenDecl kForm{.rows = 19, .cols = 80, .row = 5, .col = 1, .colour = kFormColour, .paint = kFormPaint,
                       .fields = kFormFields, .help = "FORM"};

struct Record {
    std::int32_t number = 100;
    std::int32_t opened = 0;
    FixedText<15> dept{"SALES"};
    FixedText<1> status{"O"};
    std::int16_t priority = 3;
    FixedText<1216> memo;
};

class FormTest : public ScreenTest {
protected:
    Record rec;
    std::optional<OpenedScreen> opened;

    FormTest() {
        rec.opened = day(2005, 6, 30);
        opened.emplace(screen.open(kForm));
        screen.bind(2, rec.number);
        screen.bind(3, rec.opened);
        screen.bind(4, rec.dept);
        screen.bind(5, rec.status);
        screen.bind(6, rec.priority);
        screen.bind(7, Binding::lines(rec.memo, 76));
        screen.displayFields();
        screen.accept();  // field 1 completes at once
    }

    void acceptWith(std::initializer_list<Key> keys) {
        term.keys(keys);
        screen.accept();
    }
    void expectEnded(int field, Key key) {
        EXPECT_EQ(screen.currentField(), field);
        EXPECT_EQ(screen.lastKey(), key);
        EXPECT_EQ(term.keysLeft(), 0u);
    }
};

TEST_F(FormTest, BindingAFieldTheScreenCannotHoldFails) {
    FixedText<15> text;
    std::int32_t number = 0;
    EXPECT_THROW(screen.bind(0, number), std::logic_error);
    EXPECT_THROW(screen.bind(10, number), std::logic_error);  // the form has 9 fields
    EXPECT_THROW(screen.bind(1, number), std::logic_error);   // a control field holds nothing
    EXPECT_THROW(screen.bind(7, text), std::logic_error);     // a text box holds lines
    EXPECT_THROW(screen.bind(9, text), std::logic_error);     // nor does a pause field
    screen.bind(4, text);                                     // an entry field takes a text
    EXPECT_NO_THROW(screen.bind(2, number));
}

TEST_F(FormTest, OpeningPassesTheControlFieldWithoutReadingAKey) {
    EXPECT_EQ(screen.currentField(), 1);
    EXPECT_EQ(screen.lastKey(), kNoKey);
    EXPECT_EQ(screen.nextField(), 2);
    EXPECT_EQ(windowText(2, 3, 7), "   1.00");
    EXPECT_EQ(windowText(2, 20, 8), " 6/30/05");
}

TEST_F(FormTest, GoesBackOnlyToFieldsEditedBefore) {
    acceptWith({kEnter});
    expectEnded(2, kEnter);
    acceptWith({kDown});
    expectEnded(3, kDown);
    acceptWith({kUp, kUp, kEnter});  // from 4 back to 3, then 2
    expectEnded(2, kEnter);
    acceptWith({kEnter});
    acceptWith({kUp, kUp, kUp});  // 4 -> 3 -> 2 -> field 1, which completes with the key
    expectEnded(1, kUp);

    screen.select(5);  // back from 5 leads to 4, the last field edited before it
    acceptWith({kEsc, kEnter});
    expectEnded(4, kEnter);
}

TEST_F(FormTest, BackwardsPassesOverFieldsNeverEdited) {
    screen.select(5);
    acceptWith({kEsc});
    expectEnded(1, kEsc);
    screen.select(6);  // declared to lead back to field 4
    acceptWith({kUp, kEnter});
    expectEnded(4, kEnter);
}

TEST_F(FormTest, FirstEscUndoesTheFieldSecondGoesBack) {
    acceptWith({kEnter});
    acceptWith({kEnter});
    acceptWith({'h', 'r', kEsc, kEsc, kEnter});  // field 4: typed, undone, left backwards to 3
    expectEnded(3, kEnter);
    EXPECT_EQ(rec.dept.str(), "SALES          ");
    EXPECT_EQ(windowText(2, 40, 15), "SALES          ");
}

TEST_F(FormTest, RequiredFieldRefusesBlankOrZeroWithABeep) {
    rec.status = "";
    rec.priority = 0;
    screen.displayFields();
    screen.select(5);
    acceptWith({kEnter, 'c'});  // refused; then "C" fills it and advances
    expectEnded(5, Key('c'));
    EXPECT_EQ(rec.status.str(), "C");
    EXPECT_EQ(term.beeps(), 1);
    acceptWith({kDown, '4', kEnter});
    expectEnded(6, kEnter);
    EXPECT_EQ(rec.priority, 4);
    EXPECT_EQ(term.beeps(), 2);
}

TEST_F(FormTest, AutoAdvanceCompletesWhenTypingPassesTheEnd) {
    screen.select(3);
    acceptWith({'1', '2', '2', '5', '0', '5'});
    expectEnded(3, Key('5'));
    EXPECT_EQ(rec.opened, day(2005, 12, 25));
    screen.select(2);
    acceptWith({'0', '0', '0', '4', '5', '0'});  // six digit positions
    expectEnded(2, Key('0'));
    EXPECT_EQ(rec.number, 450);
}

TEST_F(FormTest, AlertedKeyEndsTheFieldAtOnceWithoutStoringIt) {
    screen.alert(kF8, kF10);
    screen.select(4);
    acceptWith({'x', kF9});
    expectEnded(4, kF9);
    EXPECT_EQ(rec.dept.str(), "SALES          ");
    EXPECT_EQ(windowText(2, 40, 3), "X  ");
    screen.takeField(4);
    EXPECT_EQ(rec.dept.str(), "X              ");

    screen.clearAlerts();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(screen.alert(kF1 + i));
    EXPECT_FALSE(screen.alert(kF12));
}

TEST_F(FormTest, SelectFieldSetsTheFieldAcceptedNext) {
    acceptWith({kEnter});  // field 2 completed
    struct {
        void (Screen::*op)();
        int next;
    } cases[] = {{&Screen::selectCurrent, 2}, {&Screen::selectPrevious, 1}, {&Screen::selectNext, 3}};
    for (auto c : cases) {
        (screen.*c.op)();
        EXPECT_EQ(screen.nextField(), c.next);
    }
    screen.select(7);
    EXPECT_EQ(screen.nextField(), 7);
}

// Ctrl-Enter as a procedure handles it: take everything, select the field
// again, start the completion pass.
class CompletionTest : public FormTest {
protected:
    void ctrlEnterAt(int field) {
        screen.alert(kCtrlEnter);
        screen.select(field);
        acceptWith({kCtrlEnter});
        expectEnded(field, kCtrlEnter);
        screen.takeFields();
        screen.selectCurrent();
        screen.startCompletion();
    }
};

TEST_F(CompletionTest, StopsWhenTheLastFieldIsPassed) {
    ctrlEnterAt(2);
    for (int f = 2; f <= 9; ++f) {
        screen.accept();
        expectEnded(f, kNoKey);
    }
    screen.accept();  // past the last: the pass is over and field 1 comes round
    expectEnded(1, kNoKey);
    EXPECT_FALSE(screen.completing());
    acceptWith({kEnter});
    expectEnded(2, kEnter);
}

TEST_F(CompletionTest, StopsAtABlankRequiredFieldWithABeep) {
    rec.status = "";
    screen.displayFields();
    ctrlEnterAt(3);
    for (int f = 3; f <= 4; ++f) screen.accept();
    acceptWith({'o'});  // the pass stopped at field 5, which waits for the operator
    expectEnded(5, Key('o'));
    EXPECT_EQ(term.beeps(), 1);
    EXPECT_FALSE(screen.completing());
}

TEST_F(CompletionTest, StopsWhenTheProgramSelectsAField) {
    ctrlEnterAt(2);
    screen.accept();
    expectEnded(2, kNoKey);
    screen.selectCurrent();  // a rule refusing the value
    EXPECT_FALSE(screen.completing());
    acceptWith({kEnter});
    expectEnded(2, kEnter);
}

TEST_F(FormTest, UnchangedValuesSurviveBeingShownAndReadBack) {
    // Dates whose two-digit year reads back as another century, a number
    // too wide for its picture, and no date at all.
    const DayNumber dates[] = {day(2005, 12, 25), day(1905, 12, 25), day(1801, 1, 1), day(2099, 12, 31), 0};
    for (DayNumber d : dates) {
        for (int way = 0; way < 3; ++way) {
            rec.opened = d;
            rec.priority = 150;
            screen.displayFields();
            screen.select(3);
            if (way == 0) acceptWith({kEnter});
            if (way == 1) acceptWith({kDown});
            if (way == 2) {
                screen.startCompletion();
                screen.accept();
                screen.accept();
                screen.accept();
                screen.accept();
                screen.select(3);
            }
            EXPECT_EQ(rec.opened, d) << d << " way " << way;
            EXPECT_EQ(rec.priority, 150) << d << " way " << way;
        }
    }
    EXPECT_EQ(windowText(3, 10, 2), "**");
    screen.takeFields();
    EXPECT_EQ(rec.opened, 0);
    EXPECT_EQ(rec.priority, 150);
}

TEST_F(FormTest, LeftJustifyAndUpperCaseShapeTheStoredText) {
    screen.select(4);
    acceptWith({' ', ' ', 'h', 'r', kEnter});
    EXPECT_EQ(rec.dept.str(), "HR             ");
    EXPECT_EQ(windowText(2, 40, 15), "HR             ");
}

TEST_F(FormTest, TextBoxScrollsItsViewOverTheMemo) {
    for (int i = 0; i < 16; ++i) std::copy_n(("LINE " + std::to_string(i + 1)).data(), i < 9 ? 6 : 7, rec.memo.data() + i * 76);
    screen.displayFields();
    EXPECT_EQ(windowText(16, 2, 7), "LINE 12");
    screen.select(7);
    term.keys({kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown});
    acceptWith({'x', kTab});
    expectEnded(7, kTab);
    // While the cursor was on line 13 the view showed lines 2 to 13.
    Rect w = screen.window();
    EXPECT_EQ(term.rowText(w.row + 4, 2, 6), "LINE 2");
    EXPECT_EQ(term.rowText(w.row + 15, 2, 7), "XINE 13");
    EXPECT_EQ(std::string(rec.memo.data() + 12 * 76, 7), "XINE 13");
    EXPECT_EQ(windowText(5, 2, 6), "LINE 1");  // back to the top when left

    screen.select(7);
    acceptWith({'q', kEsc, kEsc});  // undone, then back to field 1
    expectEnded(1, kEsc);
    EXPECT_EQ(std::string(rec.memo.data(), 6), "LINE 1");
}

TEST_F(FormTest, PauseFieldTakesOneKey) {
    screen.select(9);
    acceptWith({'y'});
    expectEnded(9, Key('y'));
    screen.select(9);
    acceptWith({kEsc});
    expectEnded(1, kEsc);
}

TEST_F(FormTest, EraseBlanksScreenAndVariables) {
    screen.eraseFields(2, 4);
    EXPECT_EQ(rec.number, 0);
    EXPECT_EQ(rec.opened, 0);
    EXPECT_TRUE(rec.dept.blank());
    EXPECT_EQ(windowText(2, 40, 15), std::string(15, ' '));
    EXPECT_EQ(rec.status.str(), "O");
}

// A paste goes into the field being edited as typed characters would, and
// never completes it: the Enter after it is what ends the field. What does
// not fit is dropped with one beep.
TEST_F(FormTest, PasteGoesIntoTheEntryFieldAndNeverCompletesIt) {
    const struct {
        int field;
        std::string_view paste;
        std::string shown;  // the field afterwards
        int beeps;
    } cases[] = {
        {4, "hr dept\n", "HR DEPT        ", 0},            // a copied line's break is no second line
        {4, "a much longer department", "A MUCH LONGER D", 1},
        {4, "caf\xc3\xa9 \xe2\x82\xac", "CAF\x90           ", 1},  // the euro sign is not in the code page
        {4, "one\ntwo", "ONE            ", 1},
        {4, "a\tb", "A B            ", 0},
        {2, "1005", "  10.05", 0},
        {2, "12345678", "1234.56", 1},                  // full: auto-advance does not complete it
        {2, "10x5", "   1.05", 1},
        {3, "063024", " 6/30/24", 0},
    };
    for (const auto& c : cases) {
        const int beepsBefore = term.beeps();
        screen.select(c.field);
        term.paste(c.paste);
        acceptWith({kEnter});
        expectEnded(c.field, kEnter);
        const int width = c.field == 2 ? 7 : c.field == 3 ? 8 : 15;
        const int col = c.field == 2 ? 3 : c.field == 3 ? 20 : 40;
        EXPECT_EQ(windowText(2, col, width), c.shown.substr(0, std::size_t(width))) << c.paste;
        EXPECT_EQ(term.beeps() - beepsBefore, c.beeps) << c.paste;
    }
}

TEST_F(FormTest, PasteIntoTheTextBoxStartsNewLinesAndKeepsToTheBox) {
    auto line = [&](int i) { return std::string(rec.memo.data() + i * 76, 76); };
    auto padded = [](std::string t) { return t.resize(76, ' '), t; };

    // Line breaks of any kind start new lines; a line as wide as the box
    // goes on the next line without leaving one blank.
    screen.select(7);
    term.paste("first\r\nsecond line\n" + std::string(76, 'w') + "\nthird");
    acceptWith({kTab});
    expectEnded(7, kTab);
    EXPECT_EQ(line(0), padded("FIRST"));
    EXPECT_EQ(line(1), padded("SECOND LINE"));
    EXPECT_EQ(line(2), std::string(76, 'W'));
    EXPECT_EQ(line(3), padded("THIRD"));
    EXPECT_EQ(term.beeps(), 0);

    // In insert mode the paste pushes the line's text right.
    screen.select(7);
    term.keys({kDown, kIns});
    term.paste("my ");
    acceptWith({kTab});
    EXPECT_EQ(line(1), padded("MY SECOND LINE"));

    // 40 lines of 90 characters: each takes two lines of the box (76 and
    // 14), the box's 16 lines end with the eighth, the rest is dropped with
    // one beep, and the box is still being edited.
    std::string paste;
    for (int i = 1; i <= 40; ++i) paste += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + " " + std::string(82, 'x') + "\r";
    const int beepsBefore = term.beeps();
    screen.select(7);
    term.key(kCtrlPgUp);
    term.paste(paste);
    acceptWith({kTab});
    expectEnded(7, kTab);
    EXPECT_EQ(term.beeps() - beepsBefore, 1);
    EXPECT_EQ(line(0).substr(0, 9), "LINE 01 X");
    EXPECT_EQ(line(14).substr(0, 9), "LINE 08 X");
    EXPECT_EQ(line(15), padded(std::string(14, 'X')));
}

// Outside an editable field a paste does nothing but beep: it is no key,
// so the pause field still waits for one, and a check for waiting keys
// finds none.
TEST_F(FormTest, PasteOutsideAnEditableFieldIsDroppedWithABeep) {
    screen.select(9);
    term.paste("y");
    acceptWith({'n'});
    expectEnded(9, Key('n'));
    EXPECT_EQ(term.beeps(), 1);

    term.paste("\r");
    EXPECT_FALSE(screen.keyWaiting());
    EXPECT_EQ(term.beeps(), 2);
    term.paste("x");
    term.key(kEsc);
    EXPECT_EQ(screen.waitKey(), kEsc);
    EXPECT_EQ(term.beeps(), 3);
}

TEST_F(FormTest, AcceptFailsInsteadOfWaitingForKeysNeverGiven) {
    EXPECT_THROW(screen.accept(), OutOfKeys);
}

}  // namespace
}  // namespace qv::testing
