// The problem log's lists: their screens against the drawings, cell by cell,
// the locator of each order, Ins numbering from the whole log, the hot keys,
// and the look-up list the problem forms open.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "golden.h"
#include "app_fixture.h"
#include "app/log_browses.h"

namespace qv::testing {
namespace {

constexpr Attr kRowColour = attr(kBlack, kLightGrey);
constexpr Attr kBar = attr(kLightGrey, kBlack);

struct Problem {
    int number = 0;
    const char* status = "O";
    int priority = 0;
    const char* dept = "";
    DayNumber opened = 0;
    const char* assignTo = "";
    std::string description;
    DayNumber required = 0;
};

class LogBrowses : public ShellTest {
protected:
    void SetUp() override { openAll(); }

    void add(const Problem& p) {
        st.QVLOG.clear();
        st.QVL.Number = p.number;
        st.QVL.Status = p.status;
        st.QVL.Priority = p.priority;
        st.QVL.Dept = p.dept;
        st.QVL.OpenDate = p.opened;
        st.QVL.AssignTo = p.assignTo;
        st.QVL.Description = p.description;
        st.QVL.ReqdCompDate = p.required;
        st.QVL.ProblemLine[0] = "Memo of " + p.description;
        st.QVLOG.add();
        ASSERT_EQ(st.QVLOG.errorCode(), 0) << st.QVLOG.error();
    }

    // Twenty problems, n = 1 to 20: number 10n, open while n <= 12, two of
    // each priority 1 to 10 and of each department DA to DJ, opened on
    // 1 November 2026 + n, assigned to Pnn, required by 1 January 2027 + 3n.
    void addTwenty() {
        for (int n = 1; n <= 20; ++n) {
            char name[8];
            std::snprintf(name, sizeof name, "P%02d", n);
            const std::string dept = std::string("D") + char('A' + (n - 1) / 2);
            add({.number = 10 * n, .status = n <= 12 ? "O" : "C", .priority = (n - 1) / 2 + 1,
                 .dept = dept.c_str(), .opened = dayNumber({2026, 11, 1}) + n, .assignTo = name,
                 .description = problemName(n), .required = dayNumber({2027, 1, 1}) + 3 * n});
        }
    }
    static std::string problemName(int n) {
        char d[16];
        std::snprintf(d, sizeof d, "Problem %02d", n);
        return d;
    }

    // What a list showed each time the screen was presented (before each
    // wait for a key): the problem on each row (read from its description),
    // and the bar's row.
    struct Shot {
        std::vector<int> rows;
        int bar = 0;
    };
    std::vector<Shot> shots;
    // Takes a shot at each present, reading descriptions at window column
    // `descriptionCol` of a list of `rows` rows from window row 7.
    void watchList(int descriptionCol, int rows = 7) {
        backend.onPresent = [this, descriptionCol, rows] {
            const Rect w = screen.window();
            Shot s;
            for (int r = 0; r < rows; ++r) {
                const int screenRow = w.row + 6 + r;
                const std::string text = row(screenRow, w.col + descriptionCol - 1, 10);
                if (text.rfind("Problem ", 0) == 0) s.rows.push_back(std::stoi(text.substr(8)));
                if (colourAt(screenRow, w.col + 2) == kBar) s.bar = r + 1;
            }
            shots.push_back(s);
        };
    }

    static std::vector<int> range(int from, int to, int step = 1) {
        std::vector<int> v;
        for (int n = from; n <= to; n += step) v.push_back(n);
        return v;
    }

    // The log list run with forms and hot keys played by the test.
    void run(const browse::BrowseDecl& decl, std::initializer_list<Key> ks, const browse::BrowseCalls& calls) {
        keys(ks);
        browse::run(st.screen, st.QVLOG, decl, st.Action, calls);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
    }

    // A stand-in for a problem form: a full screen whose current field is the
    // problem number, at row 4, column 20.
    static constexpr FieldDecl kFormFields[] = {controlField(4, 20)};
    static constexpr ScreenDecl kFormScreen{.colour = attr(kWhite, kGreen), .fields = kFormFields};
};

TEST_F(LogBrowses, ScreensMatchTheirDrawings) {
    addTwenty();
    // Where each drawing puts the title (window row 2), the locator and the
    // control fields (row 4), and the first row's first value (row 7), with
    // the window's size and colour. The seven orders open beside the log
    // menu's item; the look-up at row 5, column 6.
    struct Drawing {
        const char* name;
        char item;  // in the log menu; 0: the look-up
        int rows, cols;
        Attr colour;
        int titleCol;
        const char* title;
        Attr titleColour;
        int locatorCol, locatorWidth, controlCol;
        int listRows, barWidth;
        int valueCol;
        const char* firstValue;
    } drawings[] = {
        {"sho_qvnum", '1', 17, 72, attr(kWhite, kCyan), 26, "Problem Log By Number", attr(kWhite, kCyan), 8, 7,
         15, 7, 66, 4, "    .10  11/02/26 Problem 01"},
        {"sho_stat", '2', 17, 58, attr(kWhite, kBlue), 19, "Problem Log By Status", attr(kWhite, kCyan), 8, 1, 9,
         7, 52, 4, "C    1.30  11/14/26 Problem 13"},
        {"sho_pri", '3', 17, 58, attr(kWhite, kBlue), 18, "Problem Log By Priority", attr(kWhite, kGreen), 8, 2,
         10, 7, 52, 3, " 1 O     .10 11/02/26 Problem 01"},
        {"sho_dept", '4', 17, 58, attr(kWhite, kBlue), 20, "Problem Log By Dept", attr(kWhite, kBrown), 8, 15,
         23, 7, 52, 4, "DA               Problem 01"},
        {"sho_odate", '5', 17, 58, attr(kWhite, kBlue), 18, "Problem Log By OpenDate", attr(kWhite, kMagenta), 7,
         8, 15, 7, 52, 4, "11/02/26 O     .10  Problem 01"},
        {"sho_assign", '6', 17, 58, attr(kWhite, kBlue), 19, "Problem Log By Assign", attr(kWhite, kRed), 8, 15,
         23, 7, 52, 4, "P01              Problem 01"},
        {"sho_reqcmp", '7', 17, 58, attr(kWhite, kBlue), 18, "Problem Log By OpenDate", attr(kWhite, kBrown), 8,
         8, 16, 7, 52, 4, " 1/04/27 O     .10  Problem 01"},
        {"qvlog_tab", 0, 17, 72, attr(kWhite, kCyan), 28, "Problem Table", attr(kWhite, kCyan), 8, 7, 15, 9, 66,
         4, "    .10  11/02/26 Problem 01"},
    };
    for (const Drawing& d : drawings) {
        SCOPED_TRACE(d.name);
        int checked = 0;
        backend.beforeKey = [&, n = d.item ? 4 : 0]() mutable {
            if (n-- != 0) return;
            ++checked;
            expectGolden(backend.keys.presented(), d.name);
            const Rect w = screen.window();
            EXPECT_EQ(w.rows, d.rows);
            EXPECT_EQ(w.cols, d.cols);
            if (!d.item) {
                EXPECT_EQ(w.row, 5);
                EXPECT_EQ(w.col, 6);
            }
            auto at = [&](int r, int c) { return backend.keys.presented().at(w.row + r - 1, w.col + c - 1); };
            auto text = [&](int r, int c, std::size_t n) { return row(w.row + r - 1, w.col + c - 1, int(n)); };
            // The double box over all but the shadow's row and columns, with
            // single lines under the title and the headings.
            EXPECT_EQ(at(1, 1).ch, 0xC9);
            EXPECT_EQ(at(1, d.cols - 2).ch, 0xBB);
            EXPECT_EQ(at(16, 1).ch, 0xC8);
            EXPECT_EQ(at(16, d.cols - 2).ch, 0xBC);
            for (int r : {3, 6}) {
                EXPECT_EQ(at(r, 1).ch, 0xC7);
                EXPECT_EQ(at(r, 2).ch, 0xC4);
                EXPECT_EQ(at(r, d.cols - 2).ch, 0xB6);
            }
            EXPECT_EQ(at(2, d.cols - 1).attr, kShadowAttr);
            EXPECT_EQ(at(17, 3).attr, kShadowAttr);
            EXPECT_EQ(at(2, 2).attr, d.colour);
            EXPECT_EQ(text(2, d.titleCol, std::strlen(d.title)), d.title);
            EXPECT_EQ(at(2, d.titleCol).attr, d.titleColour);
            EXPECT_EQ(text(4, 3, 3), "LOC");
            // The locator, white on black, and the cell after it.
            EXPECT_EQ(at(4, d.locatorCol).attr, attr(kWhite, kBlack));
            EXPECT_EQ(at(4, d.locatorCol + d.locatorWidth - 1).attr, attr(kWhite, kBlack));
            EXPECT_NE(at(4, d.locatorCol + d.locatorWidth).attr, attr(kWhite, kBlack));
            EXPECT_EQ(d.locatorCol + d.locatorWidth, d.controlCol);
            // The list: rows from row 7, the bar on the first, both 3 to
            // 2 + the bar's width.
            EXPECT_EQ(text(7, d.valueCol, std::strlen(d.firstValue)), d.firstValue);
            for (int r = 7; r < 7 + d.listRows; ++r) {
                EXPECT_EQ(at(r, 2).attr, d.colour) << r;
                EXPECT_EQ(at(r, 3).attr, r == 7 ? kBar : kRowColour) << r;
                EXPECT_EQ(at(r, 2 + d.barWidth).attr, r == 7 ? kBar : kRowColour) << r;
                EXPECT_EQ(at(r, 3 + d.barWidth).attr, d.colour) << r;
            }
        };
        if (d.item) {
            keys({'2', kEnter, Key(d.item), kEnter, kEsc, kEsc, kEsc});
            MAIN_MENU(st);
        } else {
            auto form = screen.open(kFormScreen);
            screen.accept();
            st.Action = kActionSelect;
            st.QVLOG.clear();
            st.QVLOG.get(0);
            keys({kEsc});
            QVLOG_TAB(st);
            EXPECT_EQ(st.Action, kActionSelect);
        }
        EXPECT_EQ(checked, 1);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
        EXPECT_EQ(beeps(), 0);
    }
}

TEST_F(LogBrowses, EachOrderFindsTheTypedValue) {
    addTwenty();
    // The value typed on each order, the window column of its descriptions,
    // and the problem found: at the top of the page with the bar on it.
    struct Case {
        const browse::BrowseDecl* decl;
        std::vector<Key> typed;
        int descriptionCol;
        int found;
    } cases[] = {
        {&log_browses::kByNumber, {'5', '5'}, 22, 6},               // 55: the next number, 60
        {&log_browses::kByNumber, {' ', ' ', ' ', ' ', '.', '7', '0'}, 22, 7},  // 70 as the list shows it
        {&log_browses::kByPriority, {' ', '4'}, 25, 7},               // level 4, with its leading blank
        {&log_browses::kByStatus, {'O'}, 24, 1},                     // after the closed 13 to 20
        {&log_browses::kByPriority, {'7'}, 25, 13},
        {&log_browses::kByDept, {'d', 'g'}, 21, 13},                 // letter case does not count
        {&log_browses::kByOpenDate, {'1', '1', '/', '1', '0', '/', '2', '6'}, 24, 9},
        {&log_browses::kByAssignee, {'P', '1'}, 21, 10},
        {&log_browses::kByReqdDate, {'1', '/', '1', '7', '/', '2', '7'}, 24, 6},  // 5 is due on 1/16, 6 on 1/19
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        shots.clear();
        watchList(c.descriptionCol);
        std::vector<Key> ks = c.typed;
        ks.insert(ks.end(), {kTypingPause, kEsc});
        for (Key k : ks) backend.keys.key(k);
        browse::run(st.screen, st.QVLOG, *c.decl, st.Action, {.form = [] {}});
        ASSERT_FALSE(shots.empty());
        EXPECT_EQ(shots.back().rows, range(c.found, c.found + 6)) << "the page after the typing";
        EXPECT_EQ(shots.back().bar, 1);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
    }
}

TEST_F(LogBrowses, StatusListTypingCShowsTheFirstClosedAndOTheFirstOpen) {
    // Closed and open problems alternate: 1, 3, ... 19 closed, 2, 4, ... 20 open.
    for (int n = 1; n <= 20; ++n) add({.number = n, .status = n % 2 ? "C" : "O", .description = problemName(n)});
    watchList(24);
    run(log_browses::kByStatus, {kCtrlPgDn, 'C', kTypingPause, kBackspace, kTypingPause, 'O', kTypingPause, kBackspace,
                                 kTypingPause, 'o', kTypingPause, kEsc},
        {.form = [] {}});
    ASSERT_EQ(shots.size(), 7u);
    EXPECT_EQ(shots[0].rows, range(1, 13, 2));
    EXPECT_EQ(shots[1].rows, range(8, 20, 2));  // the last page
    EXPECT_EQ(shots[2].rows, range(1, 13, 2));  // "C"
    EXPECT_EQ(shots[2].bar, 1);
    EXPECT_EQ(shots[4].rows, range(2, 14, 2));  // "O"
    EXPECT_EQ(shots[4].bar, 1);
    EXPECT_EQ(shots[6].rows, range(2, 14, 2));  // "o" alike
}

TEST_F(LogBrowses, OpenDateListFindsTheFirstProblemOpenedOnOrAfterATypedDate) {
    // Opened every third day from 1 December 2026 (problem n on 1 + 3(n - 1)),
    // and one on 1 June 2005.
    for (int n = 1; n <= 15; ++n)
        add({.number = n, .opened = dayNumber({2026, 12, 1}) + 3 * (n - 1), .description = problemName(n)});
    add({.number = 16, .opened = dayNumber({2005, 6, 1}), .description = problemName(16)});
    // A full date typed, and the page and bar it shows.
    struct Case {
        const char* typed;
        std::vector<int> rows;
        int bar;
    } cases[] = {
        {"12/08/26", range(4, 10), 1},                     // problem 3 is on the 7th, 4 on the 10th
        {"12/10/26", range(4, 10), 1},                     // the day itself
        {" 1/13/27", range(9, 15), 7},                     // past the last: the last page, on the last
        {" 5/31/05", {16, 1, 2, 3, 4, 5, 6}, 1},           // 2005, not 1905
        {" 6/02/05", range(1, 7), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        shots.clear();
        watchList(24);
        std::vector<Key> ks(c.typed, c.typed + std::strlen(c.typed));
        ks.insert(ks.end(), {kTypingPause, kEsc});
        for (Key k : ks) backend.keys.key(k);
        browse::run(st.screen, st.QVLOG, log_browses::kByOpenDate, st.Action, {.form = [] {}});
        EXPECT_EQ(shots.front().rows, (std::vector<int>{16, 1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(shots.back().rows, c.rows);
        EXPECT_EQ(shots.back().bar, c.bar);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
    }
}

TEST_F(LogBrowses, InsOnTheDeptListNumbersFromTheWholeLog) {
    add({.number = 100, .dept = "SALES", .description = problemName(1)});
    add({.number = 350, .dept = "ZOO", .description = problemName(2)});
    add({.number = 200, .dept = "SALES", .description = problemName(3)});
    // The form, played here: what it was called with; it completes the
    // reserved record in SALES, or gives it up.
    struct Call {
        std::int16_t action;
        std::int32_t number;
        std::uint32_t records;
    };
    std::vector<Call> calls;
    bool giveUp = false;
    browse::BrowseCalls form{.form = [&] {
        calls.push_back({st.Action, st.QVL.Number, st.QVLOG.recordCount()});
        if (giveUp) return;
        st.QVL.Dept = "SALES";
        st.QVL.Description = problemName(4);
        st.QVLOG.put();
        ASSERT_EQ(st.QVLOG.errorCode(), 0) << st.QVLOG.error();
        st.Action = kActionDone;
    }};
    watchList(21);
    run(log_browses::kByDept, {'S', kTypingPause, kIns, kEsc}, form);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, kActionAddReserved);
    EXPECT_EQ(calls[0].number, 351);  // not 201, the next in SALES
    EXPECT_EQ(calls[0].records, 4u);  // reserved before the form
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[2].rows, (std::vector<int>{1, 3, 4, 2}));  // the new problem in SALES, on the bar
    EXPECT_EQ(shots[2].bar, 3);

    // Given up, the reserved number goes again.
    giveUp = true;
    calls.clear();
    run(log_browses::kByDept, {kIns, kEsc}, form);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, 352);
    EXPECT_EQ(st.QVLOG.recordCount(), 4u);
}

TEST_F(LogBrowses, HotKeysGetTheHighlightedProblemAndTheListStaysWhereItWas) {
    addTwenty();
    // F10 (as Ctrl-P too) hands the highlighted problem to the memo.
    std::vector<std::pair<Key, std::string>> hot;
    watchList(22);
    run(log_browses::kByNumber, {kDown, kF10, kPgDn, kDown, kF10, kEsc},
        {.form = [] {}, .hotKey = [&](Key k) { hot.emplace_back(k, st.QVL.Description.trimmed()); }});
    ASSERT_EQ(hot.size(), 2u);
    EXPECT_EQ(hot[0], (std::pair<Key, std::string>{kF10, problemName(2)}));
    EXPECT_EQ(hot[1], (std::pair<Key, std::string>{kF10, problemName(10)}));  // PgDn keeps the bar's row
    EXPECT_EQ(shots.back().rows, range(8, 14));
    EXPECT_EQ(shots.back().bar, 3);

    // F10 on the real list prints the memo of the highlighted problem (a key
    // starts the printout).
    shots.clear();
    keys({kDown, kDown, kF10, 'x', kTypingPause, kEsc});
    SHO_QVNUM(st);
    EXPECT_NE(printer.printed.find("Memo of " + problemName(3)), std::string::npos);
    EXPECT_EQ(printer.printed.find("Memo of " + problemName(2)), std::string::npos);
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(shots.back().rows, range(1, 7));
    EXPECT_EQ(shots.back().bar, 3);

    // Alt-D opens the command shell from the real list; the list is back as
    // it was.
    shots.clear();
    keys({kDown, kDown, alt('D'), kEnter, kEsc, kEsc});  // Enter runs the shell, Esc leaves its window
    SHO_QVNUM(st);
    EXPECT_EQ(commands.ran, std::vector<std::string>{"COMMAND.COM"});
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(shots.back().rows, range(1, 7));
    EXPECT_EQ(shots.back().bar, 3);
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
}

TEST_F(LogBrowses, TheLookupChoosesAProblemAndChangesNothingElse) {
    addTwenty();
    // Called by a form on the number typed (35: the next, 40, is on the bar).
    auto lookUp = [this](std::int32_t typed, std::initializer_list<Key> ks) {
        auto form = screen.open(kFormScreen);
        screen.accept();
        st.Action = kActionSelect;
        st.QVLOG.clear();
        st.QVLOG.get(0);
        st.QVL.Number = typed;
        st.QVLOG.get(data::QVLRecord::NumberKey);
        keys(ks);
        QVLOG_TAB(st);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
    };
    watchList(22, 9);
    lookUp(35, {kIns, kDel, kDown, kEnter});
    EXPECT_EQ(st.Action, kActionDone);
    EXPECT_EQ(st.QVL.Number, 50);
    EXPECT_EQ(st.QVL.ProblemLine[0].trimmed(), "Memo of " + problemName(5));
    EXPECT_EQ(st.QVLOG.recordCount(), 20u);
    ASSERT_EQ(shots.size(), 4u);
    for (const Shot& s : shots) EXPECT_EQ(s.rows, range(4, 12));
    EXPECT_EQ(shots[2].bar, 1);
    EXPECT_EQ(shots[3].bar, 2);

    // Esc chooses nothing; outside select mode Enter does nothing either.
    lookUp(35, {kEsc});
    EXPECT_EQ(st.Action, kActionSelect);
    st.Action = kActionDone;
    shots.clear();
    keys({kEnter, kIns, kDel, kEsc});
    QVLOG_TAB(st);
    EXPECT_EQ(st.Action, kActionDone);
    EXPECT_EQ(st.QVLOG.recordCount(), 20u);
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[3].rows, range(1, 9));
    EXPECT_EQ(beeps(), 0);
}

TEST_F(LogBrowses, AnEmptyLogGoesStraightIntoUpdateLogAndGivingUpLeavesItEmpty) {
    // What Update LOG was opened on, read when it waits for its first key.
    bool formShown = false;
    std::int32_t number = 0;
    std::uint32_t records = 0;
    backend.beforeKey = [&] {
        for (int r = 1; r <= kRows; ++r) formShown = formShown || row(r).find("[ Update LOG ]") != std::string::npos;
        number = st.QVL.Number;
        records = st.QVLOG.recordCount();
    };
    keys({kCtrlEsc});
    SHO_STAT(st);
    EXPECT_TRUE(formShown);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(records, 1u);  // reserved while the form was open
    EXPECT_EQ(st.QVLOG.recordCount(), 0u);
    EXPECT_EQ(screen.depth(), 0);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
}

// Asked to end (SIGTERM) while the command shell that Alt-D opened from
// Update LOG on a reserved number runs: the program ends as it would from
// the form, and the number is given up once the files are open again.
TEST_F(LogBrowses, AskedToEndInTheCommandShellGivesUpTheReservedNumber) {
    addTwenty();
    std::uint32_t recordsDuringShell = 0;
    commands.during = [&] {
        OtherStation other(folder_);
        recordsDuringShell = other.st.QVLOG.recordCount();
    };
    commands.endSignal = SIGTERM;
    keys({kIns, alt('D'), kEnter});
    int ended = 0;
    try {
        SHO_QVNUM(st);
    } catch (const TerminalClosed& e) {
        ended = e.signal();
    }
    EXPECT_EQ(ended, SIGTERM);
    EXPECT_EQ(commands.ran, std::vector<std::string>{"COMMAND.COM"});
    EXPECT_EQ(recordsDuringShell, 21u);  // the reserved number was there
    EXPECT_TRUE(st.QVLOG.isOpen());
    EXPECT_EQ(st.QVLOG.recordCount(), 20u);
    EXPECT_EQ(screen.depth(), 0);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
}

TEST_F(LogBrowses, TheLookupOnAnEmptyLogClosesAtOnce) {
    auto form = screen.open(kFormScreen);
    screen.accept();
    st.Action = kActionSelect;
    st.QVLOG.get(0);
    st.QVL.Number = 35;
    QVLOG_TAB(st);  // reads no key
    EXPECT_EQ(st.Action, kActionSelect);
    EXPECT_EQ(st.QVLOG.recordCount(), 0u);
    EXPECT_EQ(screen.depth(), 1);
}

}  // namespace
}  // namespace qv::testing
