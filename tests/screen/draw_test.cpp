#include "screen/draw.h"

#include <gtest/gtest.h>

#include "screen/headless_backend.h"
#include "screen/screen_decl.h"

namespace qv {
namespace {

std::string cells(const CellGrid& g, int row, int col, int n) { return rowText(g, row, col, n); }

TEST(Canvas, DrawsBoxesWithSeparatorsInPcCharacters) {
    CellGrid g;
    Canvas c(g, {5, 10, 6, 8});
    c.box({1, 1, 5, 6}, kDoubleBox, attr(kWhite, kBlue));
    c.separator(3, 1, 6, kSingleInDouble, attr(kWhite, kBlue));
    EXPECT_EQ(cells(g, 5, 10, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(cells(g, 6, 10, 6), "\xBA    \xBA");
    EXPECT_EQ(cells(g, 7, 10, 6), "\xC7\xC4\xC4\xC4\xC4\xB6");
    EXPECT_EQ(cells(g, 9, 10, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");
    EXPECT_EQ(g.at(5, 10).attr, attr(kWhite, kBlue));
}

TEST(Canvas, ClipsToItsWindowAndTheScreen) {
    CellGrid g;
    Canvas c(g, {1, 76, 2, 5});
    c.text(1, 1, "abcdefgh", attr(kYellow, kBlack));
    c.text(3, 1, "x", attr(kYellow, kBlack));  // below the window
    EXPECT_EQ(cells(g, 1, 75, 6), " abcde");
    EXPECT_EQ(cells(g, 3, 76, 1), " ");
}

TEST(Canvas, ShadowKeepsCharactersInDarkGreyOnBlack) {
    CellGrid g;
    Canvas whole(g, kFullScreen);
    whole.fill({1, 1, 10, 20}, 0xB0, attr(kWhite, kBlue));
    whole.box({2, 2, 4, 10}, kSingleBox, attr(kWhite, kCyan));
    whole.dropShadow({2, 2, 4, 10});
    // Right side: two columns from the box's second row down to one row below it.
    for (int r = 3; r <= 6; ++r)
        for (int col : {12, 13}) {
            EXPECT_EQ(g.at(r, col).ch, 0xB0) << r << "," << col;
            EXPECT_EQ(g.at(r, col).attr, kShadowAttr);
        }
    EXPECT_EQ(g.at(2, 12).attr, attr(kWhite, kBlue));  // not beside the first row
    EXPECT_EQ(g.at(6, 3).attr, attr(kWhite, kBlue));   // the bottom starts at the third column
    EXPECT_EQ(g.at(6, 4).attr, kShadowAttr);
}

TEST(Canvas, ScrollsAnAreaUpAndDownBlankingWhatIsLeft) {
    CellGrid g;
    Canvas c(g, kFullScreen);
    for (int r = 1; r <= 4; ++r) c.text(r, 1, std::string(3, char('0' + r)), attr(kBlack, kLightGrey));
    c.text(1, 4, "|", attr(kBlack, kLightGrey));  // outside the area: stays
    Attr blank = attr(kWhite, kCyan);
    c.scroll({1, 1, 4, 3}, 1, blank);
    EXPECT_EQ(cells(g, 1, 1, 4), "222|");
    EXPECT_EQ(cells(g, 3, 1, 3), "444");
    EXPECT_EQ(cells(g, 4, 1, 3), "   ");
    EXPECT_EQ(g.at(4, 1).attr, blank);
    c.scroll({1, 1, 4, 3}, -2, blank);
    EXPECT_EQ(cells(g, 1, 1, 3), "   ");
    EXPECT_EQ(cells(g, 3, 1, 3), "222");
    EXPECT_EQ(cells(g, 4, 1, 3), "333");
}

TEST(Placement, OpensBesideTheFieldBeingEdited) {
    struct Case {
        Rect field;
        int rows, cols;
        int row, col;
    } cases[] = {
        {{5, 10, 1, 7}, 7, 38, 6, 17},    // below it, right of it
        {{20, 10, 1, 7}, 7, 38, 13, 17},  // no room below: above it
        {{10, 10, 1, 7}, 17, 38, 5, 17},  // neither: centred
        {{5, 50, 1, 17}, 7, 38, 6, 13},   // no room on the right: ending at its column
        {{5, 30, 1, 17}, 7, 38, 6, 22},   // neither: centred
        {{18, 3, 1, 1}, 8, 23, 10, 4},    // a control field, above: rows 10-17
    };
    for (const Case& c : cases) {
        Rect w = placeBeside(c.field, c.rows, c.cols);
        EXPECT_EQ(w, (Rect{c.row, c.col, c.rows, c.cols})) << c.field.row << "," << c.field.col;
    }
}

}  // namespace
}  // namespace qv
