#include "tools/demo_data.h"

#include <gtest/gtest.h>

namespace qv::tool {
namespace {

// However many problems are asked for, every date is one a date field can
// hold, and the newest problem is opened on the same last day.
TEST(DemoData, DatesStayValidAtAnySize) {
    const DayNumber last = dayNumber({2024, 6, 28});
    for (int count : {200, 14000, 1000000}) {
        SCOPED_TRACE(count);
        const DemoProblem oldest = demoProblem(0, count);
        const DemoProblem newest = demoProblem(count - 1, count);
        EXPECT_GE(oldest.openDate, dayNumber({2004, 1, 1}));
        EXPECT_GE(newest.openDate, last - 1);
        EXPECT_LE(newest.openDate, last);
        for (const DemoProblem& p : {oldest, newest}) {
            EXPECT_TRUE(isRealDate(calendarDate(p.reqdCompDate)));
            EXPECT_GT(p.reqdCompDate, p.openDate);
        }
    }
    // Two a day for the sizes the tests use, as before: 200 over 100 days.
    EXPECT_GE(demoProblem(0, 200).openDate, last - 100);
    EXPECT_LE(demoProblem(0, 200).openDate, last - 99);
}

}  // namespace
}  // namespace qv::tool
