// The key-order pager on its own, over a real problem log: locators of each
// field kind, pages from the start, the end, a located value (before the
// start, within the last page, beyond the end), an empty log, cursors, and
// pages forward and back from a cursor whose record another station deleted.
#include "browse/key_pager.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/daytime.h"
#include "data/checker.h"
#include "data/record_file.h"

namespace qv::pager {
namespace {

using data::QVLRecord;

const data::FieldDecl& logField(std::string_view name) {
    return QVLRecord::decl().fields[std::size_t(data::findField(QVLRecord::decl(), name))];
}

TEST(Locator, EachFieldKindReadsAsTheListsTakeIt) {
    const DayNumber mar15 = dayNumber({2026, 3, 15});
    struct Case {
        LocatorKind kind;
        const char* field;
        std::string typed;
        std::int64_t number;
        std::string text;
        bool exact;
    } cases[] = {
        {LocatorKind::Number, "Number", "35", 35, "", true},
        {LocatorKind::Number, "Number", "10.17", 1017, "", true},         // as the list shows it
        {LocatorKind::Number, "Number", "  10.05", 1005, "", false},      // the picture's blanks passed over
        {LocatorKind::Number, "Number", "123456789", 9999999, "", true},  // cut to the field's range
        {LocatorKind::Number, "Number", "-5", 5, "", false},
        {LocatorKind::Number, "Number", "abc", 0, "", false},
        {LocatorKind::Number, "Priority", "7  ", 7, "", true},
        {LocatorKind::Text, "Dept", "Sales   ", 0, "Sales", true},
        {LocatorKind::Text, "Dept", "A department name too long", 0, "A department na", true},
        {LocatorKind::Date, "OpenDate", "03/15/26", mar15, "", true},
        {LocatorKind::Date, "OpenDate", "3/15/2026", mar15, "", true},
        {LocatorKind::Date, "OpenDate", "2026-03-15", mar15, "", true},
        {LocatorKind::Date, "OpenDate", "03/15/99", dayNumber({1999, 3, 15}), "", true},  // the year's window
        {LocatorKind::Date, "OpenDate", "31/12/26", 0, "", false},                        // no such month
        {LocatorKind::Date, "OpenDate", "03/15", 0, "", false},                           // still being typed
    };
    for (const Case& c : cases) {
        LocatorValue v = readLocator(c.kind, c.typed, logField(c.field), 2026);
        EXPECT_EQ(v.value.number, c.number) << c.typed;
        EXPECT_EQ(v.value.text, c.text) << c.typed;
        EXPECT_EQ(v.exact, c.exact) << c.typed;
    }
    EXPECT_EQ(locatorKindOf(logField("Dept")), LocatorKind::Text);
    EXPECT_EQ(locatorKindOf(logField("ReqdCompDate")), LocatorKind::Date);
    EXPECT_EQ(locatorKindOf(logField("Number")), LocatorKind::Number);
}

TEST(Cursor, TextRoundTripsAndAnythingElseIsRefused) {
    const data::FieldDecl& number = logField("Number");
    const data::FieldDecl& dept = logField("Dept");
    Cursor c{false, {{0, "Sales\xE9  "}, 42}};
    std::optional<Cursor> back = readCursor(cursorText(c, dept), dept);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->forward);
    EXPECT_EQ(back->at, c.at);
    Cursor n{true, {{1017, ""}, 7}};
    EXPECT_EQ(cursorText(n, number), "n7.31303137");
    ASSERT_TRUE(readCursor("n7.31303137", number));
    EXPECT_EQ(readCursor("n7.31303137", number)->at, n.at);
    for (const char* bad : {"", "zz", "n7", "x7.31", "n.31", "n-1.31", "n4294967296.31", "n7.3", "n7.3g", "n7.6162"})
        EXPECT_FALSE(readCursor(bad, number)) << bad;
}

struct Row {
    KeyEntry at;
    std::int32_t number = 0;
};

class PagerTest : public ::testing::Test {
protected:
    PagerTest() : folder_(makeFolder()), log(folder_, clock), order(log, &log.rec, QVLRecord::NumberKey) {
        log.setFailureWatch([](const data::Result& r) { ADD_FAILURE() << "failure of the files: " << data::formatReport(r); });
        log.share();
        EXPECT_EQ(log.errorCode(), 0) << log.error();
    }
    ~PagerTest() override {
        log.close();
        std::filesystem::remove_all(folder_);
    }
    static std::string makeFolder() {
        static int n = 0;
        auto dir = std::filesystem::temp_directory_path() /
                   ("qvpager-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::string message;
        EXPECT_TRUE(data::createFolder(dir.string(), &message)) << message;
        return dir.string();
    }
    void addProblem(std::int32_t number, std::string_view dept = "Sales", DayNumber opened = 0) {
        log.clear();
        log.rec.Number = number;
        log.rec.Dept = dept;
        log.rec.OpenDate = opened;
        log.add();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
    }
    // Problems 10, 20, ..., 200.
    void addTwenty() {
        for (int n = 1; n <= 20; ++n) addProblem(n * 10);
    }
    Pager<Row> pager(KeyOrder& o, int capacity, Filter filter = {}) {
        return Pager<Row>(o, capacity, [this, &o] { return Row{o.entry(), log.rec.Number}; }, std::move(filter));
    }
    static std::vector<int> numbers(const Pager<Row>& p) {
        std::vector<int> out;
        for (const Row& r : p.rows()) out.push_back(r.number);
        return out;
    }
    static std::vector<int> tens(int from, int to) {
        std::vector<int> out;
        for (int n = from; n <= to; n += 10) out.push_back(n);
        return out;
    }

    FixedClock clock{dayNumber({2026, 12, 12}), timeNumber({9, 0, 0, 0})};
    std::string folder_;
    data::QvLogFile log;
    KeyOrder order;
};

TEST_F(PagerTest, PagesFromTheStartTheEndAndOnward) {
    addTwenty();
    Pager<Row> p = pager(order, 7);
    p.firstPage();
    EXPECT_EQ(numbers(p), tens(10, 70));
    // On by a page, twice: a fill that runs out keeps the rows it had, so
    // the last page is full.
    p.afterLast();
    EXPECT_TRUE(p.fillForward());
    EXPECT_EQ(numbers(p), tens(80, 140));
    p.afterLast();
    EXPECT_FALSE(p.fillForward());
    EXPECT_EQ(numbers(p), tens(140, 200));
    p.afterLast();
    EXPECT_FALSE(p.readForward());
    // Back by one row, then a page.
    p.beforeFirst();
    EXPECT_TRUE(p.readBackward());
    EXPECT_EQ(numbers(p), tens(130, 190));
    p.beforeFirst();
    p.fillBackward();
    EXPECT_EQ(numbers(p), tens(60, 120));
    p.lastPage();
    EXPECT_EQ(numbers(p), tens(140, 200));
    EXPECT_FALSE(p.failed());
}

TEST_F(PagerTest, LocatedPageBeforeTheStartWithinTheLastPageAndBeyondTheEnd) {
    addTwenty();
    struct Case {
        std::int64_t value;
        int found;
        bool beyond;
        bool startsThere;
        std::vector<int> page;
    } cases[] = {
        {0, 10, false, true, tens(10, 70)},          // before the start
        {35, 40, false, true, tens(40, 100)},        // the next higher
        {140, 140, false, true, tens(140, 200)},     // exactly the last page
        {175, 180, false, false, tens(140, 200)},    // within the last page: the last page
        {9999999, 200, true, false, tens(140, 200)}, // beyond the end: the last record, on the last page
    };
    for (const Case& c : cases) {
        Pager<Row> p = pager(order, 7);
        std::optional<KeyOrder::Located> at = order.locate({c.value, ""});
        ASSERT_TRUE(at) << c.value;
        EXPECT_EQ(at->entry.value.number, c.found) << c.value;
        EXPECT_EQ(at->beyondEnd, c.beyond) << c.value;
        // The located record is read again first.
        EXPECT_EQ(p.pageFromHere(), c.startsThere) << c.value;
        EXPECT_EQ(numbers(p), c.page) << c.value;
    }
}

TEST_F(PagerTest, AnEmptyLogHasNoPagesAndNothingToLocate) {
    Pager<Row> p = pager(order, 7);
    p.firstPage();
    EXPECT_TRUE(p.empty());
    p.lastPage();
    EXPECT_TRUE(p.empty());
    Read why = Read::Found;
    EXPECT_FALSE(order.locate({35, ""}, &why));
    EXPECT_EQ(why, Read::End);
    EXPECT_FALSE(p.pageFromHere());
    EXPECT_TRUE(p.empty());
    EXPECT_FALSE(p.failed());
}

// Equal key values stand in record-number order: a page turns between them
// and a cursor finds its place again when its own record is gone.
TEST_F(PagerTest, PagesFromACursorForwardAndBackAcrossEqualValues) {
    for (int n = 1; n <= 9; ++n) addProblem(n, n <= 3 ? "Admin" : n <= 8 ? "Sales" : "Stores");
    KeyOrder dept(log, &log.rec, QVLRecord::DeptKey);
    Pager<Row> p = pager(dept, 4);
    p.firstPage();
    EXPECT_EQ(numbers(p), (std::vector<int>{1, 2, 3, 4}));
    // Forward: the next page starts at the row after the last one.
    const std::string next = cursorText({true, p.last().at}, dept.field());
    Pager<Row> q = pager(dept, 4);
    std::optional<Cursor> c = readCursor(next, dept.field());
    ASSERT_TRUE(c);
    dept.after(c->at);
    q.pageFromHere();
    EXPECT_EQ(numbers(q), (std::vector<int>{5, 6, 7, 8}));
    // Back from that page's first row, after another station deleted it.
    const KeyEntry first = q.first().at;
    {
        data::QvLogFile other(folder_, clock);
        other.share();
        other.rec.Number = 5;
        other.get(QVLRecord::NumberKey);
        other.remove();
        ASSERT_EQ(other.errorCode(), 0) << other.error();
    }
    Pager<Row> back = pager(dept, 4);
    dept.before(first);
    back.fillBackward();
    EXPECT_EQ(numbers(back), (std::vector<int>{1, 2, 3, 4}));
    // And forward from the gone row's own place: the row after it.
    Pager<Row> on = pager(dept, 4);
    dept.toEntry(first);
    on.fillForward();
    EXPECT_EQ(numbers(on), (std::vector<int>{6, 7, 8, 9}));
}

TEST_F(PagerTest, AFilterPassesOverRowsAndStopsWhereNoneCanFollow) {
    addTwenty();
    // Multiples of 30 only, and none past 150 going forward.
    Filter filter = [this](int dir) {
        if (dir > 0 && log.rec.Number > 150) return Step::Stop;
        return log.rec.Number % 30 == 0 ? Step::Take : Step::Skip;
    };
    Pager<Row> p = pager(order, 3, filter);
    p.firstPage();
    EXPECT_EQ(numbers(p), (std::vector<int>{30, 60, 90}));
    p.afterLast();
    EXPECT_FALSE(p.fillForward());
    EXPECT_EQ(numbers(p), (std::vector<int>{90, 120, 150}));
    // Backward from the end, 180 is taken again (the stop looks forward only).
    p.lastPage();
    EXPECT_EQ(numbers(p), (std::vector<int>{120, 150, 180}));
    order.before(p.first().at);
    std::optional<KeyEntry> before = p.peek(-1);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->value.number, 90);
}

TEST_F(PagerTest, DateOrderLocatesATypedDate) {
    for (int n = 1; n <= 5; ++n) addProblem(n, "Sales", dayNumber({2026, 3, 10 + n}));
    KeyOrder opened(log, &log.rec, QVLRecord::OpenDateKey);
    std::optional<KeyOrder::Located> at =
        opened.locate(readLocator(LocatorKind::Date, "03/13/26", opened.field(), 2026).value);
    ASSERT_TRUE(at);
    Pager<Row> p = pager(opened, 2);
    p.pageFromHere();
    EXPECT_EQ(numbers(p), (std::vector<int>{3, 4}));
}

}  // namespace
}  // namespace qv::pager
