/*
 * Checks that two Station objects built on the same clock keep separate shared variables. It also
 * shows that Message is a fixed 30-character field and that trimmed() strips its padding.
 */
#include "shell/station.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Station, TwoStationsKeepTheirOwnSharedVariables) {
    // Both stations read one clock, so any difference between them comes from the station itself.
    FixedClock clock(dayNumber({2026, 12, 12}), 1);
    Station a(clock), b(clock);
    a.Action = kActionChange;
    a.Message = "Record will be Changed";
    a.PageNumber = 3;
    EXPECT_EQ(b.Action, 0);
    EXPECT_TRUE(b.Message.blank());
    EXPECT_EQ(b.PageNumber, 0);
    // The view is the full padded width whatever text was assigned.
    EXPECT_EQ(a.Message.view().size(), 30u);
    EXPECT_EQ(a.Message.trimmed(), "Record will be Changed");
}

}  // namespace
}  // namespace qv
