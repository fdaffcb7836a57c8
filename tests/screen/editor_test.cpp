/*
 * Tests the entry and text box editors alone, with no screen around them. An EntryEditor is built
 * from a picture, option flags and a starting text, and takes keys one at a time. Each key returns
 * a Result, and text() gives the field as it then stands. A TextBoxEditor is built from lines, a
 * line width, a view height and a flag, and reports its lines, cursor line and the top line of its
 * view.
 */
#include <gtest/gtest.h>

#include <vector>

#include "screen/entry_editor.h"
#include "screen/screen_decl.h"
#include "screen/text_box_editor.h"

namespace qv {
namespace {

using R = EntryEditor::Result;

// One table row: the keys are fed in order from the starting text, and only the final key's result
// is checked.
struct EntryCase {
    const char* what;
    const Picture* pic;
    unsigned options;
    const char* start;
    std::vector<Key> keys;
    const char* text;  // after the keys
    R last;            // result of the last key
};

// A text picture five positions wide, used by the first eleven cases.
constexpr Picture t5{PictureKind::Text, 5, ""};

TEST(EntryEditor, EditsThroughItsPicture) {
    const EntryCase cases[] = {
        {"typing replaces an untouched value", &t5, 0, "SALES", {'h', 'r'}, "hr   ", R::Done},
        {"upper case", &t5, kUpperCase, "", {'h', 0x81}, "H\x9A   ", R::Done},
        {"after a move typing overwrites", &t5, 0, "SALES", {kRight, 'x'}, "SxLES", R::Done},
        {"insert shifts right", &t5, 0, "AB", {kIns, 'x'}, "xAB  ", R::Done},
        {"insert refuses to push a character off", &t5, 0, "ABCDE", {kIns, kHome, 'x'}, "ABCDE", R::Refused},
        {"End goes after the text", &t5, 0, "AB", {kEnd, 'c'}, "ABc  ", R::Done},
        {"Backspace pulls the rest left", &t5, 0, "ABCDE", {kRight, kRight, kBackspace}, "ACDE ", R::Done},
        {"Del at the cursor", &t5, 0, "ABCDE", {kDel}, "BCDE ", R::Done},
        {"typing into the last position passes the end", &t5, 0, "", {'1', '2', '3', '4', '5'}, "12345", R::Passed},
        {"nothing past the end", &t5, 0, "", {'1', '2', '3', '4', '5', '6'}, "12345", R::Refused},
        {"Enter is not an editing key", &t5, 0, "AB", {kEnter}, "AB   ", R::Unused},
        {"a date is typed into its digit positions", &kDatePicture, 0, " 6/30/05", {'1', '2', '2', '5'},
         "12/25/  ", R::Done},
        {"the last date digit passes the end", &kDatePicture, 0, "", {'0', '1', '0', '2', '0', '3'}, "01/02/03",
         R::Passed},
        {"letters are refused in a date", &kDatePicture, 0, " 6/30/05", {'x'}, " 6/30/05", R::Refused},
        {"Backspace blanks the digit before", &kDatePicture, 0, "12/25/05", {kEnd, kBackspace, kBackspace},
         "12/25/  ", R::Done},
        {"moving keeps the other digits", &kTimePicture, 0, "13:05:09", {kRight, kRight, '4'}, "13:45:09", R::Done},
        {"numbers come in from the right", &kTwoDigitPicture, 0, " 5", {'1', '0'}, "10", R::Passed},
        {"one digit", &kTwoDigitPicture, 0, " 5", {'7'}, " 7", R::Done},
        {"Backspace takes the last digit off", &kTwoDigitPicture, 0, "12", {kBackspace}, " 1", R::Done},
        {"too many digits", &kTwoDigitPicture, 0, "", {'1', '2', '3'}, "12", R::Refused},
        {"problem numbers fill from the right", &kProblemNumberPicture, 0, "   1.00", {'4', '5', '0'}, "   4.50",
         R::Done},
        {"Del clears a number", &kProblemNumberPicture, 0, "   1.00", {kDel}, "    .00", R::Done},
        {"a number too wide shows as it was until typed over", &kProblemNumberPicture, 0, "*******", {kF12},
         "*******", R::Unused},
    };
    for (const EntryCase& c : cases) {
        EntryEditor ed(*c.pic, c.options, c.start);
        // Each key overwrites r, so only the last key's result reaches the check.
        R r = R::Unused;
        for (Key k : c.keys) r = ed.key(k);
        EXPECT_EQ(ed.text(), c.text) << c.what;
        EXPECT_EQ(r, c.last) << c.what;
    }
}

TEST(TextBoxEditor, TypesAcrossLinesAndScrollsItsView) {
    TextBoxEditor ed(std::vector<std::string>(16), 76, 12, true);
    ed.key('a');
    EXPECT_EQ(ed.lines()[0].substr(0, 2), "A ");
    // After twelve Downs the cursor is on index 12, the thirteenth line, so a twelve-row view must
    // start at 12 - 12 + 1 = 1.
    for (int i = 0; i < 12; ++i) ed.key(kDown);
    EXPECT_EQ(ed.line(), 12);
    EXPECT_EQ(ed.top(), 1);  // line 13 in view at the bottom
    // Ctrl-PgDn scrolls to the end, giving a top of 16 - 12 = 4; Down on the last line then
    // returns Unused.
    ed.key(kCtrlPgDn);
    EXPECT_EQ(ed.top(), 4);
    EXPECT_EQ(ed.key(kDown), TextBoxEditor::Result::Unused);  // the last line: the field may be left
    ed.key(kCtrlPgUp);
    EXPECT_EQ(ed.top(), 0);
    EXPECT_EQ(ed.key(kUp), TextBoxEditor::Result::Unused);
}

TEST(TextBoxEditor, NeverDropsACharacterOffALine) {
    std::vector<std::string> lines{"abcd", "efgh"};
    // Two full lines of four characters and a two-line view, with the flag false.
    TextBoxEditor ed(lines, 4, 2, false);
    ed.key(kIns);
    EXPECT_EQ(ed.key('x'), TextBoxEditor::Result::Refused);  // the line is full
    ed.key(kIns);
    for (Key k : {'1', '2', '3', '4'}) ed.key(k);  // overwrite, on to the next line
    EXPECT_EQ(ed.line(), 1);
    for (Key k : {'5', '6', '7', '8'}) ed.key(k);
    EXPECT_EQ(ed.key('9'), TextBoxEditor::Result::Refused);  // the box is full
    EXPECT_EQ(ed.lines(), (std::vector<std::string>{"1234", "5678"}));
    // Backspace at the end of the full box blanks its last position.
    ed.key(kBackspace);
    EXPECT_EQ(ed.lines()[1], "567 ");
}

}  // namespace
}  // namespace qv
