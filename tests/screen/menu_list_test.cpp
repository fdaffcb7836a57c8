// Menus and lists: every key of the menu field, the nearest-item rule, and
// the keys that end a list's point field.
#include <optional>
#include <vector>

#include "screen/menu_nav.h"
#include "screen_fixture.h"

namespace qv::testing {
namespace {

// Item colour for unhighlighted items, also used as the whole menu window's colour.
constexpr Attr kItemColour = attr(kWhite, kBlue);
constexpr Attr kBar = attr(kBlack, kLightGrey);
// The fifth item's own bar colour; the third argument is the blink flag that the terminal demo
// shows as blinking.
constexpr Attr kLastBar = attr(kWhite, kRed, true);

// Each item gives its window row, window column and text, and the first character of the text is
// its selector. The selectors are '1' to '4' and 'Z', and the last item carries its own bar
// colour.
constexpr MenuItem kItems[] = {
    {2, 3, "1 - Report a Problem "}, {3, 3, "2 - QVLog Menu       "}, {4, 3, "3 - Report Menu      "},
    {5, 3, "4 - File Maint Menu  "}, {6, 3, "Z - DOS Shell        ", kLastBar},
};

// Two control fields come before the menu, so the menu is field 3. The wrap and plain declarations
// differ only in the kWrap flag.
const FieldDecl kWrapFields[] = {controlField(8, 6), controlField(8, 6),
                                 menuField(8, 6, kItems, kWrap, kItemColour, kBar)};
const FieldDecl kPlainFields[] = {controlField(8, 6), controlField(8, 6),
                                  menuField(8, 6, kItems, 0, kItemColour, kBar)};
// A 10 by 27 window at screen row 9, column 8; both menu screens use this same placement.
const ScreenDecl kWrapMenu{.rows = 10, .cols = 27, .row = 9, .col = 8, .colour = kItemColour, .fields = kWrapFields};
const ScreenDecl kPlainMenu{.rows = 10, .cols = 27, .row = 9, .col = 8, .colour = kItemColour,
                            .fields = kPlainFields};

// One keystroke script for the menu field and the state expected after it. choice is the 1-based
// item chosen, or 0 when the field ended without a choice.
struct MenuCase {
    const char* what;
    bool wrap;
    std::vector<Key> keys;
    int field;     // field completed
    Key last;      // last key
    int choice;
    char bar;      // selector of the highlighted item afterwards
    int beeps;
};

// Each case runs one accept() on field 3 and checks where it stopped. Wrap decides what Down, Tab
// and Shift-Tab do at the ends. Alt-D and PgUp beep once each without moving the bar, which gives
// two beeps with the bar still on '1'.
TEST(Menu, EveryKeyOfTheMenuField) {
    const MenuCase cases[] = {
        {"Enter chooses", true, {kEnter}, 3, kEnter, 1, '1', 0},
        {"Down moves", true, {kDown, kDown, kEnter}, 3, kEnter, 3, '3', 0},
        {"Up on the first leaves backwards", true, {kUp}, 1, kUp, 0, '1', 0},
        {"Esc leaves backwards", true, {kDown, kEsc}, 1, kEsc, 0, '2', 0},
        {"Down on the last chooses it (wrap)", true, {kEnd, kDown}, 3, kDown, 5, 'Z', 0},
        {"Down on the last, no wrap: no choice", false, {kEnd, kDown}, 3, kDown, 0, 'Z', 0},
        {"Tab wraps to the first", true, {kEnd, kTab, kEnter}, 3, kEnter, 1, '1', 0},
        {"Tab past the last, no wrap", false, {kEnd, kTab}, 3, kTab, 0, 'Z', 0},
        {"Shift-Tab wraps to the last", true, {kShiftTab, kEnter}, 3, kEnter, 5, 'Z', 0},
        {"Shift-Tab on the first, no wrap", false, {kShiftTab}, 1, kShiftTab, 0, '1', 0},
        {"Home goes to the first", true, {kDown, kDown, kHome, kEnter}, 3, kEnter, 1, '1', 0},
        {"a selector moves the bar without choosing", true, {'z', kEsc}, 1, kEsc, 0, 'Z', 0},
        {"Alt with a letter counts as the letter", true, {alt('z'), kEnter}, 3, kEnter, 5, 'Z', 0},
        {"an unknown selector beeps", true, {'8', kEnter}, 3, kEnter, 1, '1', 1},
        {"Alt-D when not alerted beeps", true, {alt('d'), kPgUp, kEnter}, 3, kEnter, 1, '1', 2},
    };
    // Every case builds its own clock, backend and screen, so beep counts and the key queue start
    // from zero.
    for (const MenuCase& c : cases) {
        FixedClock clock(0, 0);
        HeadlessBackend term;
        Screen screen(term, clock);
        FixedText<32> menuText;
        // The handle keeps the screen open until the end of the loop body.
        auto opened = screen.open(c.wrap ? kWrapMenu : kPlainMenu);
        screen.bind(3, Binding::of(menuText));
        // Starting at field 3 skips both control fields.
        screen.select(3);
        // The keys are queued before accept() runs; keysLeft() of 0 then shows that accept()
        // stopped exactly at the last key.
        for (Key k : c.keys) term.key(k);
        screen.accept();
        EXPECT_EQ(screen.currentField(), c.field) << c.what;
        EXPECT_EQ(screen.lastKey(), c.last) << c.what;
        EXPECT_EQ(screen.choice(), c.choice) << c.what;
        // The bound variable receives the highlighted item's text, so its first character is that
        // item's selector.
        EXPECT_EQ(menuText.view()[0], c.bar) << c.what;
        EXPECT_EQ(term.beeps(), c.beeps) << c.what;
        EXPECT_EQ(term.keysLeft(), 0u) << c.what;
    }
}

// Opens the wrap menu and binds field 3 once, so each test begins with the screen open and the bar
// unplaced.
class MenuTest : public ScreenTest {
protected:
    FixedText<32> menuText;
    std::optional<OpenedScreen> opened;
    MenuTest() {
        opened.emplace(screen.open(kWrapMenu));
        screen.bind(3, Binding::of(menuText));
    }
};

// Without select(), each accept() completes one control field without using a key. selectNext()
// then moves from field 2 to the menu.
TEST_F(MenuTest, OpeningPassesBothControlFieldsAndTheBarWaits) {
    screen.accept();
    EXPECT_EQ(screen.currentField(), 1);
    screen.accept();
    EXPECT_EQ(screen.currentField(), 2);
    screen.selectNext();
    term.keys({kDown, kEnter});
    screen.accept();
    EXPECT_EQ(screen.choice(), 2);
    // The bar stays on the chosen item, in the bar colour; the last item has its own.
    EXPECT_EQ(windowAttr(3, 3), kBar);
    EXPECT_EQ(windowAttr(2, 3), kItemColour);
    EXPECT_EQ(windowText(3, 3, 21), "2 - QVLog Menu       ");
    // Re-entering the menu and choosing item 5 shows that its bar uses kLastBar instead of kBar.
    screen.select(3);
    term.keys({kEnd, kEnter});
    screen.accept();
    EXPECT_EQ(windowAttr(6, 3), kLastBar);
}

// The variable lacks the item's trailing spaces but still puts the bar on item 3, and Enter then
// chooses it.
TEST_F(MenuTest, TheBarStartsOnTheItemItsVariableNames) {
    menuText = "3 - Report Menu";
    screen.select(3);
    term.keys({kEnter});
    screen.accept();
    EXPECT_EQ(screen.choice(), 3);
}

// Alerted keys end the field. Alt-D ends it with choice 0 although the bar has moved to item 2.
// Ctrl-Enter moves the bar on to item 3. The completion pass then ends the field with kNoKey and
// chooses the highlighted item 3.
TEST_F(MenuTest, AlertedKeyAndTheCompletionPassChooseTheHighlightedItem) {
    screen.alert(kCtrlEnter);
    screen.alert(alt('d'));
    screen.select(3);
    term.keys({kDown, alt('d')});
    screen.accept();
    EXPECT_EQ(screen.lastKey(), alt('d'));
    EXPECT_EQ(screen.choice(), 0);
    screen.selectCurrent();
    term.keys({kDown, kCtrlEnter});
    screen.accept();
    EXPECT_EQ(screen.lastKey(), kCtrlEnter);
    screen.takeFields();
    screen.selectCurrent();
    screen.startCompletion();
    screen.accept();
    EXPECT_EQ(screen.currentField(), 3);
    EXPECT_EQ(screen.lastKey(), kNoKey);
    EXPECT_EQ(screen.choice(), 3);
}

// The menu procedure's cycle, as a menu screen runs it.
std::vector<int> runMenu(Screen& screen) {
    // The items run, in order, standing for the procedures the menu would call.
    std::vector<int> called;
    auto opened = screen.open(kWrapMenu);
    FixedText<32> menuText;
    screen.bind(3, Binding::of(menuText));
    screen.hideCursor();
    for (;;) {
        // The alerts are set afresh before each accept(). Ctrl-Esc leaves the menu, and Ctrl-Enter
        // starts the completion pass.
        screen.clearAlerts();
        screen.alert(kCtrlEsc);
        screen.alert(kCtrlEnter);
        screen.accept();
        Key key = screen.lastKey();
        if (key == kCtrlEsc) return called;
        // After takeFields() and startCompletion(), the next accept() ends in field 3 without a
        // key, with the highlighted item as the choice.
        if (key == kCtrlEnter) {
            screen.takeFields();
            screen.selectCurrent();
            screen.startCompletion();
            continue;
        }
        // Dispatch on the field that ended. Esc in field 1 leaves the menu. Field 2 goes back on
        // Esc and forward to the menu otherwise. Field 3 records any nonzero choice.
        switch (screen.currentField()) {
            case 1:
                if (key == kEsc) return called;
                break;
            case 2:
                if (key == kEsc) screen.selectPrevious();
                else screen.selectNext();
                break;
            case 3:
                if (screen.choice() != 0) called.push_back(screen.choice());
                break;
        }
    }
}

// 'z' moves the bar to item 5 and Ctrl-Enter runs it. End then Down runs item 5 again, and the
// final Esc ends in field 1, which returns. The list of items run is therefore {2, 5, 5}. Depth 0
// shows that the menu closed when runMenu returned. A lone Ctrl-Esc returns before anything is
// run.
TEST_F(ScreenTest, MenuProcedureCycle) {
    term.keys({kDown, kEnter,       // runs item 2; the bar stays on it
               kUp, kUp, kUp,       // Up on the first item: back to field 1, and round to the menu
               Key('z'), kCtrlEnter,  // the completion pass runs the highlighted item
               kEnd, kDown,         // Down on the last runs it
               kEsc});
    EXPECT_EQ(runMenu(screen), (std::vector<int>{2, 5, 5}));
    EXPECT_EQ(term.keysLeft(), 0u);
    EXPECT_EQ(screen.depth(), 0);
    term.keys({kDown, kCtrlEsc});
    EXPECT_EQ(runMenu(screen), (std::vector<int>{}));
}

// Left and Right look first at items on that side and otherwise fall back to the nearest item of
// all. Distance weights one row as 3.2 columns. From A, C is one row away (3.2), which beats B at
// 17 columns. From E, D is 2 rows and 20 columns away, nearer than B at 3 rows and 20 columns.
// Below from E finds nothing and gives -1.
TEST(MenuNavigation, NearestItemBySide) {
    // A  B
    // C  D
    //        E
    constexpr MenuItem grid[] = {{2, 3, "A"}, {2, 20, "B"}, {3, 3, "C"}, {3, 20, "D"}, {5, 40, "E"}};
    // Two items share the selector '1', which is what the selector search rounds over.
    constexpr MenuItem column[] = {{2, 3, "1 x"}, {3, 3, "2 y"}, {4, 3, "1 z"}};
    struct {
        int (*move)(std::span<const MenuItem>, int);
        std::span<const MenuItem> items;
        int from, to;
    } cases[] = {
        {menuItemRight, grid, 0, 1},
        {menuItemLeft, grid, 1, 0},
        {menuItemLeft, grid, 0, 2},    // none on the left: the nearest of all (a row is 3.2 columns)
        {menuItemRight, grid, 4, 3},   // none on the right: D is nearer than B
        {menuItemRight, grid, 2, 3},
        {menuItemAbove, grid, 3, 1},
        {menuItemBelow, grid, 1, 3},
        {menuItemBelow, grid, 4, -1},
        {menuItemLeft, column, 1, 0},  // equally near above and below: the earlier
        {menuItemRight, column, 2, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.move(c.items, c.from), c.to) << c.from;
    // The search starts after the bar and wraps round. From index 0 the next '1' is index 2, and
    // from index 2 it wraps back to index 0.
    EXPECT_EQ(menuItemWithSelector(column, 0, '1'), 2);  // searching round from after the bar
    EXPECT_EQ(menuItemWithSelector(column, 2, '1'), 0);
    EXPECT_EQ(menuItemWithSelector(column, 0, '9'), -1);
}

// ---- lists ----

constexpr Attr kListRows = attr(kBlack, kLightGrey);
// The list bar's colour is the row colour with foreground and background swapped.
constexpr Attr kListBar = attr(kLightGrey, kBlack);
// The point field starts at window row 7, column 3, and spans 7 rows of 66 columns each, so the
// bar ranges over rows 1 to 7.
const FieldDecl kListFields[] = {controlField(4, 15), controlField(4, 15), pointField(7, 3, 7, 66, kListRows, kListBar)};
const ScreenDecl kList{.rows = 17, .cols = 72, .row = 3, .col = 5, .colour = attr(kWhite, kCyan),
                       .fields = kListFields};

// bar is the expected 1-based row left in the bound variable.
struct ListCase {
    std::vector<Key> keys;
    int field;
    Key last;
    int bar;
    int beeps = 0;
};

// Up and Down move the bar, and pressed on the first or last row they end the field. Letters,
// digits, Backspace and the paging and editing keys end the field at once. Esc goes back to field
// 1. Left and F12 each beep without ending the field, so Enter ends it after two beeps.
TEST(List, KeysThatMoveTheBarAndKeysThatEndTheField) {
    const ListCase cases[] = {
        {{kEnter}, 3, kEnter, 1},
        {{kDown, kDown, kEnter}, 3, kEnter, 3},
        {{kUp}, 3, kUp, 1},                  // Up on the first row
        {{kEnd, kDown}, 3, kDown, 7},        // Down on the last row
        {{kDown, kUp, kUp}, 3, kUp, 1},
        {{kEnd, kHome, Key('a')}, 3, Key('a'), 1},
        {{kDown, Key('5')}, 3, Key('5'), 2},
        {{kBackspace}, 3, kBackspace, 1},
        {{kPgUp}, 3, kPgUp, 1},
        {{kPgDn}, 3, kPgDn, 1},
        {{kIns}, 3, kIns, 1},
        {{kDel}, 3, kDel, 1},
        {{kCtrlPgUp}, 3, kCtrlPgUp, 1},
        {{kCtrlPgDn}, 3, kCtrlPgDn, 1},
        {{kEsc}, 1, kEsc, 1},                // back, past the control fields
        {{kLeft, kF12, kEnter}, 3, kEnter, 1, 2},
    };
    for (const ListCase& c : cases) {
        FixedClock clock(0, 0);
        HeadlessBackend term;
        Screen screen(term, clock);
        // The bound row starts at 1 in each case and is where the bar starts.
        std::uint8_t barRow = 1;
        auto opened = screen.open(kList);
        screen.bind(3, Binding::of(barRow));
        screen.select(3);
        for (Key k : c.keys) term.key(k);
        screen.accept();
        EXPECT_EQ(screen.currentField(), c.field) << c.keys.size() << " keys ending " << c.last;
        EXPECT_EQ(screen.lastKey(), c.last) << c.last;
        EXPECT_EQ(barRow, c.bar) << c.last;
        EXPECT_EQ(term.beeps(), c.beeps) << c.last;
    }
}

// limitList(3, 4) shortens the list to four rows. The bar starts on row 3, moves to row 4, End
// keeps it there, and Down on the last row ends the field with choice 4. Row 4 is window row 7 + 4
// - 1 = 10, and only that row, from column 3 to column 68, is in the bar colour.
TEST_F(ScreenTest, ListBarIsDrawnOverItsRowOnly) {
    std::uint8_t barRow = 3;
    auto opened = screen.open(kList);
    screen.bind(3, Binding::of(barRow));
    screen.limitList(3, 4);  // a short page of four rows
    screen.select(3);
    term.keys({kDown, kEnd, kDown});
    screen.accept();
    EXPECT_EQ(screen.lastKey(), kDown);
    EXPECT_EQ(barRow, 4);
    EXPECT_EQ(screen.choice(), 4);
    for (int r = 7; r <= 13; ++r) {
        EXPECT_EQ(windowAttr(r, 3), r == 10 ? kListBar : kListRows) << r;
        EXPECT_EQ(windowAttr(r, 68), r == 10 ? kListBar : kListRows) << r;
    }
    EXPECT_EQ(windowAttr(10, 69), attr(kLightGrey, kBlack));  // the bar is 66 columns wide
}

}  // namespace
}  // namespace qv::testing
