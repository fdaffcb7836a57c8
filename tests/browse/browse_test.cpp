// The browse engine over real files: pages, scrolling, the bar, the locator,
// adds with reserved numbers, deletes, select mode and empty files.
#include <algorithm>
#include <cstdio>
#include <latch>
#include <thread>

#include "browse_fixture.h"

namespace qv::browse::testing {
namespace {

TEST_F(BrowseTest, ThreeRecordsFitOnePageAndRowsBelowThemTakeNoAction) {
    addLevels(1, 3);
    // PgDn and Down at the last row read nothing; the bar goes down to row 7,
    // where Enter, Del and F10 beep; F10 on a row passes its record.
    runLevels({kPgDn, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter, kDel, kF10, kHome, kF10, kEsc});
    ASSERT_EQ(shots.size(), 14u);
    EXPECT_EQ(levels(shots[0]), range(1, 3));
    EXPECT_EQ(shots[0].bar, 1);
    EXPECT_EQ(shots[1], shots[0]);  // after PgDn
    EXPECT_EQ(shots[8].bar, 7);
    EXPECT_EQ(levels(shots[8]), range(1, 3));
    EXPECT_EQ(levels(shots[11]), range(1, 3));
    EXPECT_TRUE(forms.empty());
    EXPECT_EQ(backend.keys.beeps(), 3);
    ASSERT_EQ(hotKeys.size(), 1u);
    EXPECT_EQ(hotKeys[0], std::make_pair(kF10, 1));
    EXPECT_EQ(action, 0);
}

TEST_F(BrowseTest, PagesAndRowsScrollOverTwentyRecords) {
    addLevels(1, 20);
    runLevels({kPgDn, kPgDn, kPgDn, kCtrlPgUp, kCtrlPgDn, kPgUp, kHome, kUp, kEnd, kDown, kEsc});
    struct Expect {
        std::vector<int> levels;
        int bar;
    } expected[] = {
        {range(1, 7), 1},    // first page
        {range(8, 14), 1},   // PgDn
        {range(14, 20), 1},  // PgDn: the fill runs out and keeps the entries it had
        {range(14, 20), 1},  // PgDn at the end
        {range(1, 7), 1},    // Ctrl-PgUp
        {range(14, 20), 7},  // Ctrl-PgDn: the bar on the last entry
        {range(7, 13), 7},   // PgUp
        {range(7, 13), 1},   // Home
        {range(6, 12), 1},   // Up on the first row scrolls by one
        {range(6, 12), 7},   // End
        {range(7, 13), 7},   // Down on the last row scrolls by one
    };
    ASSERT_EQ(shots.size(), std::size(expected));
    for (std::size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(levels(shots[i]), expected[i].levels);
        EXPECT_EQ(shots[i].bar, expected[i].bar);
    }
}

TEST_F(BrowseTest, ScrollingKeepsItsPlaceWhenAnotherStationDeletesTheEdgeRows) {
    addLevels(1, 20);
    // Level 7 goes while the first page shows; PgDn still starts at 8. Level
    // 8 then goes too (its row stays until the page is filled again); PgUp
    // still reads 6.
    backend.onPresent = [&, n = 0]() mutable {
        shots.push_back(shot());
        if (++n == 1) removeElsewhere(7);
        if (n == 2) removeElsewhere(8);
    };
    runLevels({kPgDn, kPgUp, kEsc});
    EXPECT_EQ(levels(shots[1]), (std::vector<int>{8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(levels(shots[2]), (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
}

TEST_F(BrowseTest, TheLocatorSearchesWhenTheTypingPauses) {
    char name[8];
    for (int n = 1; n <= 3000; ++n) {
        std::snprintf(name, sizeof name, "D%04d", n);
        addDept(name);
    }
    run(kDepts, dept,
        {'d', '2', kTypingPause, '9', '5', kTypingPause, kBackspace, kTypingPause, 'z', kTypingPause, kPgUp,
         kEsc});
    auto page = [](int first) {
        std::vector<std::string> rows;
        char n[9];
        for (int i = first; i < first + kListRows; ++i) rows.push_back((std::snprintf(n, sizeof n, " D%04d", i), n));
        return rows;
    };
    struct Expect {
        std::vector<std::string> rows;
        int bar;
        std::string locator;
    } expected[] = {
        {page(1), 1, ""},
        {page(1), 1, "d"},         // "2" was typed ahead: no search yet
        {page(2000), 1, "d2"},     // the pause: one search
        {page(2000), 1, "d29"},    // "5" typed ahead
        {page(2950), 1, "d295"},
        {page(2900), 1, "d29"},    // Backspace
        {page(2994), 7, "d29z"},   // beyond the highest: the last page, bar on it
        {page(2987), 7, ""},       // any other key empties the locator
    };
    ASSERT_EQ(shots.size(), std::size(expected));
    for (std::size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shots[i].rows, expected[i].rows);
        EXPECT_EQ(shots[i].bar, expected[i].bar);
        EXPECT_EQ(shots[i].locator, expected[i].locator);
    }

    // A number key: a level within the last page shows the last page with
    // the bar on it.
    shots.clear();
    addLevels(1, 20);
    runLevels({'1', '8', kTypingPause, kEsc});
    EXPECT_EQ(levels(shots[2]), range(14, 20));
    EXPECT_EQ(shots[2].bar, 5);
    EXPECT_EQ(shots[2].locator, " 18");  // through the level's picture
}

// Keys the list uses itself (the bar moving within the page, even back to
// where it was) are no characters: the next digit starts a new value.
TEST_F(BrowseTest, TheLocatorStartsAfreshAfterTheBarMovesWithinThePage) {
    addLevels(1, 20);
    runLevels({'1', '2', kTypingPause, kDown, '5', kTypingPause, kDown, kUp, '7', kTypingPause, kEsc});
    struct Expect {
        std::vector<int> levels;
        int bar;
        std::string locator;
    } expected[] = {
        {range(1, 7), 1, ""},     {range(1, 7), 1, "  1"},  // "2" typed ahead
        {range(12, 18), 1, " 12"}, {range(12, 18), 2, " 12"},  // Down within the page
        {range(5, 11), 1, "  5"},                              // not 125
        {range(5, 11), 2, "  5"}, {range(5, 11), 1, "  5"},   // Down and Up
        {range(7, 13), 1, "  7"},                              // not 57
    };
    ASSERT_EQ(shots.size(), std::size(expected));
    for (std::size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(levels(shots[i]), expected[i].levels);
        EXPECT_EQ(shots[i].bar, expected[i].bar);
        EXPECT_EQ(shots[i].locator, expected[i].locator);
    }
}

TEST_F(BrowseTest, DeletingTheHighlightedRowRefreshesFromTheFirstRowKeepingTheBar) {
    addLevels(1, 20);
    formDoes = [this] {
        pri.remove();
        ASSERT_EQ(pri.errorCode(), 0) << pri.error();
        action = kActionDone;
    };
    runLevels({kDown, kDown, kDel, kEsc});
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].action, kActionDelete);
    EXPECT_EQ(forms[0].priority, 3);
    EXPECT_NE(forms[0].pointer, 0u);
    EXPECT_EQ(levels(shots[3]), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(shots[3].bar, 3);

    // A delete given up changes nothing; one whose record another station
    // deleted first does not reach the form.
    shots.clear(), forms.clear();
    formDoes = nullptr;
    backend.onPresent = [&, n = 0]() mutable {
        shots.push_back(shot());
        if (++n == 3) removeElsewhere(2);  // the bar is on level 2
    };
    runLevels({kDel, kDown, kDel, kEsc});
    ASSERT_EQ(forms.size(), 1u);  // only the first Del, on level 1
    EXPECT_EQ(levels(shots[1]), levels(shots[0]));
    EXPECT_EQ(shots[3], shots[2]);
}

// A row whose record another station deleted, and whose slot an add then
// reused for another record, is not that other record: Enter, Del, F10 and a
// choice treat the row as gone, as they treat a row whose slot stands empty.
TEST_F(BrowseTest, ARowWhoseSlotAnotherStationReusedIsGone) {
    addLevels(1, 20);
    // Another station: level `from` goes and level `to` takes its slot.
    auto replaceElsewhere = [this](int from, int to) {
        data::QvPriFile other(folder_, clock);
        other.share();
        other.rec.Priority = from;
        other.get(data::QVPRecord::PriorityKey);
        const data::RecordNumber slot = other.pointer();
        other.remove();
        other.clear();
        other.rec.Priority = to;
        other.rec.Description = "Level " + std::to_string(to);
        other.add();
        ASSERT_EQ(other.errorCode(), 0) << other.error();
        ASSERT_EQ(other.pointer(), slot);
    };
    const struct {
        const char* what;
        Action called;
        Key key;
        std::vector<int> afterwards;  // the page after the key
    } cases[] = {
        {"Enter", kActionDone, kEnter, range(4, 10)},
        {"Del", kActionDone, kDel, {1, 2, 3, 4, 5, 6, 7}},
        {"F10", kActionDone, kF10, {1, 2, 4, 5, 6, 7, 8}},
        {"choice", kActionSelect, kEnter, range(4, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shots.clear(), forms.clear(), hotKeys.clear();
        backend.onPresent = [&, n = 0]() mutable {
            shots.push_back(shot());
            if (++n == 1) replaceElsewhere(3, 50);
        };
        action = c.called;
        if (c.called == kActionSelect) {
            pri.clear();
            pri.rec.Priority = 1;
            pri.get(data::QVPRecord::PriorityKey);
        }
        runLevels({kDown, kDown, c.key, kEsc});
        EXPECT_TRUE(forms.empty());
        EXPECT_EQ(action, c.called);
        for (const auto& h : hotKeys) EXPECT_NE(h.second, 50);
        ASSERT_EQ(shots.size(), 4u);
        EXPECT_EQ(levels(shots[3]), c.afterwards);
        backend.onPresent = nullptr;
        replaceElsewhere(50, 3);
    }
}

TEST_F(BrowseTest, SelectModeChoosesWithEnterAndLeavesWithEsc) {
    addLevels(1, 20);
    auto lookUp = [this](int level) {
        action = kActionSelect;
        pri.clear();
        pri.rec.Priority = level;
        pri.get(data::QVPRecord::PriorityKey);
    };
    // Opens at the record the file is on; Enter returns the highlighted one.
    lookUp(5);
    runLevels({kDown, kEnter});
    EXPECT_EQ(levels(shots[0]), range(5, 11));
    EXPECT_EQ(shots[0].bar, 1);
    EXPECT_EQ(action, kActionDone);
    EXPECT_EQ(pri.rec.Priority, 6);
    EXPECT_EQ(pri.rec.Description.trimmed(), "Level 6");

    // Within the last page: the last page, with the bar on the record.
    shots.clear();
    lookUp(18);
    runLevels({kEsc});
    EXPECT_EQ(levels(shots[0]), range(14, 20));
    EXPECT_EQ(shots[0].bar, 5);
    EXPECT_EQ(action, kActionSelect);

    // Ctrl-Enter changes the record through the form instead of choosing it.
    shots.clear();
    lookUp(9);
    completeWith("Changed");
    runLevels({kCtrlEnter, kCtrlEsc});
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].action, kActionChange);
    EXPECT_EQ(forms[0].priority, 9);
    EXPECT_EQ(shots[1].rows[0], " 9 Changed");
    EXPECT_EQ(shots[1].bar, 1);
    EXPECT_EQ(action, kActionSelect);

    // A highlighted record another station deleted is not chosen: the page
    // is filled again and the operator chooses anew.
    shots.clear(), forms.clear();
    formDoes = nullptr;
    backend.onPresent = [&, n = 0]() mutable {
        shots.push_back(shot());
        if (++n == 1) removeElsewhere(3);
    };
    lookUp(3);
    runLevels({kEnter, kEnter});
    EXPECT_EQ(levels(shots[0]).front(), 3);
    EXPECT_EQ(levels(shots[1]).front(), 4);
    EXPECT_EQ(action, kActionDone);
    EXPECT_EQ(pri.rec.Priority, 4);
    EXPECT_TRUE(forms.empty());
}

TEST_F(BrowseTest, AnEmptyFileGoesStraightIntoTheForm) {
    // Given up: the browse ends without a key.
    runLevels({});
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].action, kActionAddReserved);
    EXPECT_EQ(forms[0].priority, 1);
    EXPECT_EQ(pri.recordCount(), 0u);
    EXPECT_EQ(action, 0);

    // Completed: the new record is listed with the bar on it.
    forms.clear();
    completeWith("First");
    runLevels({kEsc});
    EXPECT_EQ(levels(shots[0]), range(1, 1));
    EXPECT_EQ(shots[0].bar, 1);

    // Ins of a browse without a reservation calls the form on a blank record.
    shots.clear(), forms.clear();
    formDoes = [this] {
        dept.rec.Dept = "SALES";
        dept.add();
        action = kActionDone;
    };
    run(kDepts, dept, {kEsc});
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].action, kActionAdd);
    EXPECT_EQ(forms[0].dept, "");
    EXPECT_EQ(shots[0].rows[0], " SALES");

    // A look-up without a form on an empty file returns no choice at once.
    static constexpr std::string_view kAssignColumns[] = {"AssignTo"};
    static constexpr BrowseDecl kAssignLookup{
        .screen = kDeptScreen, .key = data::QVARecord::AssignToKey, .columns = kAssignColumns};
    data::QvAssignFile assignees(folder_, clock);
    assignees.share();
    action = kActionSelect;
    shots.clear(), forms.clear();
    run(kAssignLookup, assignees, {});
    EXPECT_EQ(action, kActionSelect);
    EXPECT_TRUE(forms.empty());
    assignees.close();
}

TEST_F(BrowseTest, InsReservesTheNextLevelAndGivingUpRemovesIt) {
    addLevels(1, 10);
    // Given up: the reserved level 11 existed while the form was open.
    bool reservedInFile = false;
    formDoes = [this, &reservedInFile] { reservedInFile = levelElsewhere(11); };
    runLevels({kIns, kEsc});
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].action, kActionAddReserved);
    EXPECT_EQ(forms[0].priority, 11);
    EXPECT_TRUE(reservedInFile);
    EXPECT_EQ(pri.recordCount(), 10u);
    EXPECT_EQ(shots[1], shots[0]);

    // Completed: the new level is listed, with the bar on it.
    shots.clear(), forms.clear();
    completeWith("Eleventh");
    runLevels({kIns, kEsc});
    EXPECT_EQ(levels(shots[1]), range(5, 11));
    EXPECT_EQ(shots[1].bar, 7);
    EXPECT_EQ(shots[1].rows[6], "11 Eleventh");
    EXPECT_EQ(pri.recordCount(), 11u);

    // The program ends with the form open (the terminal hung up): the
    // reserved level 12 goes as on Esc, and the end goes on its way.
    struct Hangup {};
    shots.clear(), forms.clear();
    formDoes = [this, &reservedInFile] {
        reservedInFile = levelElsewhere(12);
        throw Hangup{};
    };
    EXPECT_THROW(runLevels({kIns}), Hangup);
    EXPECT_TRUE(reservedInFile);
    EXPECT_FALSE(levelElsewhere(12));
    EXPECT_EQ(pri.recordCount(), 11u);
}

TEST_F(BrowseTest, PastTheFieldsLargestInsTakesTheNearestFreeNumberBelow) {
    // The highest level fills the field (999): the next number that fits is
    // the nearest free one below the highest, and the one after that below
    // it again.
    addLevels(996, 999);
    addLevels(5, 5);
    runLevels({kIns, kEsc});
    runLevels({kIns, kEsc});
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0].priority, 995);
    EXPECT_EQ(forms[1].priority, 995);  // the first was given up
    EXPECT_TRUE(failures.empty());
    forms.clear();
    completeWith("Below");
    runLevels({kIns, kEsc});
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(pri.recordCount(), 6u);
    EXPECT_TRUE(levelElsewhere(995));
}

TEST_F(BrowseTest, AReservationThatCannotBeMadeIsReportedOnce) {
    // Every level the field can hold is taken: there is no number left.
    addLevels(1, 999);
    runLevels({kIns, kEsc});
    EXPECT_TRUE(forms.empty());
    EXPECT_EQ(failures, std::vector<std::string>{"CREATES DUPLICATE KEY"});
    EXPECT_EQ(pri.recordCount(), 999u);

    // A file that cannot be written: the add's own error, no retry; the
    // file stays empty and the browse ends.
    failures.clear();
    data::QvPriFile closed(folder_, clock);
    run(kLevels, closed, {});
    EXPECT_EQ(failures, std::vector<std::string>{"FILE NOT OPEN"});
    EXPECT_TRUE(forms.empty());
}

TEST_F(BrowseTest, AGivenUpReservationHeldByAnotherStationReportsAnEndedWait) {
    // Another station holds the reserved level when the form is given up;
    // the operator ends the wait for it.
    addLevels(1, 3);
    data::QvPriFile other(folder_, clock);
    other.share();
    formDoes = [&] {
        other.hold();
        other.get(pri.pointer());
        ASSERT_EQ(other.errorCode(), 0) << other.error();
    };
    int waits = 0;
    pri.setHoldWaitHook([&] { return ++waits < 2; });
    std::vector<int> codes;
    backend.keys.keys({kIns, kEsc});
    BrowseCalls calls{.form =
                          [&] {
                              forms.push_back({action, pri.pointer(), pri.rec.Priority, ""});
                              formDoes();
                          },
                      .failed = [&](int code, std::string_view) { codes.push_back(code); }};
    browse::run(screen, pri, kLevels, action, calls);
    EXPECT_EQ(codes, std::vector<int>{data::kEndedWhileWaiting});
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(forms.size(), 1u);
    other.close();
}

TEST_F(BrowseTest, TwoStationsAddingAtOnceGetDifferentLevels) {
    // Each station adds levels as fast as it can; a level the other station
    // took between reading the highest and adding is taken again.
    constexpr int kEach = 50;
    std::latch start(2);
    auto station = [this, &start](std::vector<std::int32_t>& got, std::vector<std::string>& failed) {
        FixedClock c{dayNumber({2026, 12, 12}), timeNumber({9, 0, 0, 0})};
        HeadlessBackend keys;
        Screen scr(keys, c);
        data::QvPriFile file(folder_, c);
        file.share();
        for (int i = 0; i < kEach; ++i) keys.key(kIns);
        keys.key(kEsc);
        Action act = kActionDone;
        start.arrive_and_wait();
        BrowseCalls calls{.form =
                              [&] {
                                  got.push_back(file.rec.Priority);
                                  file.rec.Description = "Station";
                                  file.put();
                                  if (file.errorCode() == 0) act = kActionDone;
                              },
                          .failed = [&](int, std::string_view t) { failed.emplace_back(t); }};
        browse::run(scr, file, kLevels, act, calls);
        file.close();
    };
    addLevels(1, 1);
    std::vector<std::int32_t> a, b;
    std::vector<std::string> failedA, failedB;
    std::thread ta(station, std::ref(a), std::ref(failedA));
    std::thread tb(station, std::ref(b), std::ref(failedB));
    ta.join();
    tb.join();
    EXPECT_TRUE(failedA.empty() && failedB.empty());
    std::vector<std::int32_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    std::vector<std::int32_t> expected;
    for (int n = 2; n <= 2 * kEach + 1; ++n) expected.push_back(n);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(pri.recordCount(), std::uint32_t(2 * kEach + 1));
}

TEST_F(BrowseTest, ADeclarationTheFileOrScreenCannotHoldFailsLoudly) {
    static constexpr std::string_view kNoSuchColumn[] = {"Priority", "Colour"};
    static constexpr FieldDecl kNoList[] = {controlField(2, 30), controlField(2, 30), controlField(4, 3)};
    static constexpr ScreenDecl kNoListScreen{.fields = kNoList, .displays = kLevelDisplays};
    static constexpr BrowseDecl bad[] = {
        {.screen = kLevelScreen, .key = data::QVPRecord::PriorityKey, .columns = kNoSuchColumn},
        {.screen = kNoListScreen, .key = data::QVPRecord::PriorityKey, .columns = kLevelColumns},
        {.screen = kLevelScreen, .key = data::Key{3}, .columns = kLevelColumns},
        {.screen = kLevelScreen,
         .key = data::QVPRecord::PriorityKey,
         .columns = kLevelColumns,
         .hasForm = true,
         .reserve = {data::QVPRecord::PriorityKey, "Description"}},
        {.screen = kLevelScreen,
         .key = data::QVPRecord::PriorityKey,
         .columns = kLevelColumns,
         .locator = {LocatorType::Number, 3, 1}},
    };
    for (const BrowseDecl& decl : bad) {
        BrowseCalls calls{.form = [] {}};
        EXPECT_THROW(browse::run(screen, pri, decl, action, calls), std::logic_error);
        EXPECT_EQ(screen.depth(), 0);
    }
}

}  // namespace
}  // namespace qv::browse::testing
