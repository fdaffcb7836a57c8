// Screens and windows: nesting and restoring, placement beside a field,
// display fields, help, and the keyboard queue.
#include <cstdio>
#include <fstream>
#include <optional>

#include "screen_fixture.h"

namespace qv::testing {
namespace {

// Yellow on blue is both the main screen's colour and the pop-up's.
constexpr Attr kBlueBack = attr(kYellow, kBlue);
constexpr Attr kCyanBack = attr(kWhite, kCyan);

// The first paint covers the whole 25 by 80 window with byte 0xB0; the shadow test later finds
// that byte under the shadow.
constexpr Paint kMainPaint[] = {paintFill(1, 1, 25, 80, attr(kWhite, kBlack), 0xB0),
                                paintText(2, 26, "Ostrane System", attr(kWhite, kRed))};
const FieldDecl kMainFields[] = {controlField(3, 11), controlField(3, 11), entryField(10, 40, kText15Picture)};
// No size or position is given, so the window covers the screen; help topic "MAIN" is the screen's
// own topic.
const ScreenDecl kMain{.colour = kBlueBack, .paint = kMainPaint, .fields = kMainFields, .help = "MAIN"};

// The boxed area is window rows 1 to 9 and columns 1 to 25, which leaves the window's last row and
// last two columns for the shadow.
constexpr Paint kSubPaint[] = {paintBox(1, 1, 9, 25, kDoubleBox, kCyanBack, true),
                               paintDropShadow(1, 1, 9, 25)};
const FieldDecl kSubFields[] = {controlField(9, 6), entryField(3, 3, kText15Picture)};
const ScreenDecl kSub{.rows = 10, .cols = 27, .row = 9, .col = 8, .colour = kCyanBack, .paint = kSubPaint,
                      .fields = kSubFields};

constexpr Paint kPopPaint[] = {paintBox(1, 1, 6, 36, kSingleBox, kBlueBack, true)};
// Row 0 and column 0 let the screen place the pop-up beside the field being edited.
const ScreenDecl kPopUp{.rows = 7, .cols = 38, .row = 0, .col = 0, .colour = kBlueBack, .paint = kPopPaint};

// Each nested screen saves what lies under it. Closing it, whether at the end of a scope or by
// close(), puts those cells back, and closing the last restores the cursor row.
TEST_F(ScreenTest, NestedScreensComeBackUnchanged) {
    screen.showText(25, 1, "SHARING FILE: QVLOG");
    screen.setCursor(25, 1);
    const CellGrid bare = screen.cells();
    const CursorState bareCursor = screen.cursor();
    {
        auto main = screen.open(kMain);
        EXPECT_EQ(windowText(2, 26, 14), "Ostrane System");
        const CellGrid withMain = screen.cells();
        auto sub = screen.open(kSub);
        EXPECT_EQ(screen.window(), (Rect{9, 8, 10, 27}));
        // The shadow keeps the main menu's characters underneath, dark grey on black.
        EXPECT_EQ(screen.cells().at(10, 33).ch, 0xB0);
        EXPECT_EQ(screen.cells().at(10, 33).attr, kShadowAttr);
        EXPECT_EQ(screen.cells().at(18, 10).attr, kShadowAttr);
        EXPECT_EQ(screen.cells().at(9, 33).attr, attr(kWhite, kBlack));
        const CellGrid withSub = screen.cells();
        screen.select(2);
        term.keys({kEnter});
        // After Enter the entry field stays the current field, and the next window is placed from
        // its position.
        screen.accept();  // the entry at window 3,3 = screen 11,10 is the field being edited
        {
            auto pop = screen.open(kPopUp);
            // The field is on screen row 11, so the pop-up opens at row 12, one below it, with its
            // left edge at column 25.
            EXPECT_EQ(screen.window(), (Rect{12, 25, 7, 38}));  // below it, right of it
            EXPECT_EQ(screen.depth(), 3);
            screen.setCursor(2, 2);
        }
        EXPECT_EQ(screen.cells(), withSub);
        EXPECT_EQ(screen.depth(), 2);
        sub.close();
        EXPECT_EQ(screen.cells(), withMain);
    }
    EXPECT_EQ(screen.cells(), bare);
    EXPECT_EQ(screen.cursor().row, bareCursor.row);
    EXPECT_EQ(screen.depth(), 0);
}

TEST_F(ScreenTest, ClosingAnOuterScreenClosesThoseAboveIt) {
    const CellGrid bare = screen.cells();
    std::optional<OpenedScreen> sub;
    {
        auto main = screen.open(kMain);
        sub.emplace(screen.open(kSub));
    }
    EXPECT_EQ(screen.depth(), 0);
    EXPECT_EQ(screen.cells(), bare);
    // The handle's screen was already closed with main, so resetting it leaves the depth alone.
    sub.reset();  // already closed: nothing happens
    EXPECT_EQ(screen.depth(), 0);

    std::optional<OpenedScreen> first(screen.open(kMain));
    // close() shuts the top screen without its handle. Later resetting that stale handle leaves
    // the second screen, now at the same depth, open.
    screen.close();
    auto second = screen.open(kSub);  // at the same depth the first one had
    first.reset();
    EXPECT_EQ(screen.depth(), 1);
    EXPECT_EQ(screen.window(), (Rect{9, 8, 10, 27}));
}

// Each display gives a window row, a window column, a picture and a colour; setDisplay() numbers
// them from 1.
constexpr DisplayDecl kDisplays[] = {{2, 3, &kDatePicture, attr(kYellow, kBlue)},
                                     {3, 3, &kTimePicture, attr(kYellow, kBlue)},
                                     {7, 4, &kProblemNumberPicture, attr(kBlack, kLightGrey)}};
const ScreenDecl kWithDisplays{.colour = kBlueBack, .displays = kDisplays};

TEST_F(ScreenTest, DisplayFieldsShowValuesThroughTheirPictures) {
    auto opened = screen.open(kWithDisplays);
    // The date picture shows the month padded with a space and a two-digit year, " 1/05/05".
    screen.setDisplay(1, day(1905, 1, 5));
    screen.setDisplay(2, std::string_view("13:05:09"));  // a time kept as text
    // The last argument is the list row, and row 3 of the display at row 7 lands on window row 9.
    // 12345 shows as " 123.45". 1000000 is too wide for the picture and fills it with asterisks.
    screen.setDisplay(3, 12345, 1);
    screen.setDisplay(3, 1000000, 3);  // on the list's third row
    EXPECT_EQ(windowText(2, 3, 8), " 1/05/05");
    EXPECT_EQ(windowAttr(2, 3), attr(kYellow, kBlue));
    EXPECT_EQ(windowText(3, 3, 8), "13:05:09");
    EXPECT_EQ(windowText(7, 4, 7), " 123.45");
    EXPECT_EQ(windowText(9, 4, 7), "*******");
    EXPECT_EQ(screen.displayNumber(1), day(1905, 1, 5));  // the value itself, not its two-digit year
    EXPECT_EQ(screen.displayNumber(2), timeNumber({13, 5, 9, 0}) );
    EXPECT_EQ(screen.displayText(2), "13:05:09");
    // showValue() draws through a picture once, without a display declaration.
    screen.showValue(5, 10, kTwoDigitPicture, 7);
    EXPECT_EQ(windowText(5, 10, 2), " 7");
}

// The Rect is row, column, rows, columns. Scrolling two rows by one moves "two" up and blanks the
// vacated row in the colour set at the time. resetColour() goes back to the screen's own colour.
TEST_F(ScreenTest, ScrollAndBlankUseTheCurrentColour) {
    auto opened = screen.open(kWithDisplays);
    screen.showText(1, 1, "one");
    screen.showText(2, 1, "two");
    screen.setColour(attr(kBlack, kLightGrey));
    screen.scrollArea({1, 1, 2, 3}, 1);
    EXPECT_EQ(windowText(1, 1, 3), "two");
    EXPECT_EQ(windowAttr(2, 1), attr(kBlack, kLightGrey));
    screen.resetColour();
    screen.blankArea({1, 1, 1, 3});
    EXPECT_EQ(windowText(1, 1, 3), "   ");
    EXPECT_EQ(windowAttr(1, 1), kBlueBack);
}

// Each test writes its own help file under the temp directory, and the destructor removes it.
class HelpTest : public ScreenTest {
protected:
    std::string path = ::testing::TempDir() + "qvlog_help_test.hlp";
    ~HelpTest() override { std::remove(path.c_str()); }
    // Binary mode keeps the CR LF endings exactly as written.
    void writeHelp(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
};

// The message appears on the presented terminal row 12 and waits for a key. Esc and Enter both
// dismiss it, and the window cells come back as they were.
TEST_F(HelpTest, MissingFileOrTopicIsSaidInAWindow) {
    auto main = screen.open(kMain);
    const CellGrid before = screen.cells();
    screen.setHelpFile(path + ".missing");
    term.keys({kEsc});
    screen.showHelp("MAIN");
    EXPECT_NE(term.rowText(12).find("Help file cannot be found"), std::string::npos);
    EXPECT_EQ(screen.cells(), before);

    writeHelp("[OTHER]\nnothing\n");
    screen.setHelpFile(path);
    term.keys({kEnter});
    screen.showHelp("MAIN");
    EXPECT_NE(term.rowText(12).find("No help for this topic can be found"), std::string::npos);
    EXPECT_EQ(screen.cells(), before);
}

TEST_F(HelpTest, F1ShowsTheFieldsTopicElseTheScreensInAScrollingWindow) {
    std::string text = "[main]\r\n";
    for (int i = 1; i <= 30; ++i) text += "Main line " + std::to_string(i) + "\r\n";
    text += "[NEXT]\nCaf\xC3\xA9\n";
    writeHelp(text);
    screen.setHelpFile(path);
    auto main = screen.open(kMain);
    const CellGrid before = screen.cells();
    screen.select(3);
    term.keys({kF1, kDown, kDown});
    EXPECT_THROW(screen.accept(), OutOfKeys);  // stopped while the help window was shown
    EXPECT_NE(term.rowText(3).find("Main line 3"), std::string::npos);  // scrolled two lines
    EXPECT_EQ(screen.cells(), before);
    term.keys({kF1, kEsc, kEnter});
    screen.accept();
    EXPECT_EQ(screen.currentField(), 3);
    EXPECT_EQ(screen.cells(), before);
    EXPECT_EQ(term.beeps(), 0);

    term.keys({kEsc});
    screen.showHelp("next");  // without a character set, what ASCII lacks shows as '?'
    EXPECT_NE(term.rowText(3).find("Caf?"), std::string::npos);
}

// peekKey() leaves the key queued. waitKey() presents pending output before returning a key. Once
// the headless queue is empty, waitKey() throws OutOfKeys.
TEST_F(ScreenTest, PeekedKeyIsStillDeliveredAndTheScreenPresentedFirst) {
    EXPECT_FALSE(screen.keyWaiting());
    EXPECT_FALSE(screen.peekKey().has_value());
    term.keys({Key('7'), kEnter});
    EXPECT_EQ(screen.peekKey(), Key('7'));
    EXPECT_TRUE(screen.keyWaiting());
    screen.showText(1, 1, "shown");
    EXPECT_EQ(screen.waitKey(), Key('7'));
    EXPECT_EQ(term.rowText(1, 1, 5), "shown");
    EXPECT_EQ(screen.waitKey(), kEnter);
    EXPECT_THROW(screen.waitKey(), OutOfKeys);
}

}  // namespace
}  // namespace qv::testing
