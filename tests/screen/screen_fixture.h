// A screen on the headless backend with a clock standing on 14 March 2026.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/daytime.h"
#include "screen/headless_backend.h"
#include "screen/screen.h"

namespace qv::testing {

inline DayNumber day(int y, int m, int d) { return dayNumber({y, m, d}); }

class ScreenTest : public ::testing::Test {
protected:
    FixedClock clock{day(2026, 3, 14), timeNumber({9, 30, 0, 0})};
    HeadlessBackend term;
    Screen screen{term, clock};

    // The live text of the top screen's window row, from a window column.
    std::string windowText(int row, int col, int length) const {
        Rect w = screen.window();
        return rowText(screen.cells(), w.row + row - 1, w.col + col - 1, length);
    }
    Attr windowAttr(int row, int col) const {
        Rect w = screen.window();
        return screen.cells().at(w.row + row - 1, w.col + col - 1).attr;
    }
};

}  // namespace qv::testing
