// The code-table lists: their screens against the drawings, cell by cell,
// and how each differs from the others as a maintenance list or a look-up.
#include <cstring>

#include "golden.h"
#include "app_fixture.h"
#include "app/code_table_browses.h"

namespace qv::testing {
namespace {

constexpr Attr kRowColour = attr(kBlack, kLightGrey);
constexpr Attr kBar = attr(kLightGrey, kBlack);

class CodeTables : public ShellTest {
protected:
    void SetUp() override {
        openAll();
        for (const char* d : {"ACCOUNTING", "SALES", "SHIPPING"}) {
            st.QVDEPT.clear();
            st.QVD.Dept = d;
            st.QVDEPT.add();
        }
        addLevels(1, 7);
        for (const char* a : {"ANNE", "BOB", "CARL", "DORA"}) {
            st.QVASSGN.clear();
            st.QVA.AssignTo = a;
            st.QVASSGN.add();
        }
    }

    void addLevels(int from, int to) {
        for (int n = from; n <= to; ++n) {
            st.QVPRI.clear();
            st.QVP.Priority = n;
            st.QVP.Description = "Level " + std::to_string(n);
            st.QVPRI.add();
            ASSERT_EQ(st.QVPRI.errorCode(), 0) << st.QVPRI.error();
        }
    }

    // A stand-in for the problem form: a full screen whose current field is
    // the assignee look-up field, at row 7, column 32.
    static constexpr FieldDecl kFormFields[] = {controlField(7, 32)};
    static constexpr ScreenDecl kFormScreen{.colour = attr(kWhite, kGreen), .fields = kFormFields};
    void lookUpAssignee(std::string_view name, std::initializer_list<Key> ks) {
        auto form = screen.open(kFormScreen);
        screen.accept();
        st.Action = kActionSelect;
        st.QVA.AssignTo = name;
        st.QVASSGN.get(data::QVARecord::AssignToKey);
        keys(ks);
        QVASSGN_TAB(st);
    }
};

TEST_F(CodeTables, ScreensMatchTheirDrawings) {
    // Where the drawings put each list's frame, title, rows, bar and first
    // value (screen rows and columns), in its window's colour.
    struct Drawing {
        const char* name;
        int top, left, bottom, right;
        int titleCol;
        const char* title;
        int listRow, listRows, barLeft, barRight, valueCol;
        const char* firstValue;
        Attr colour;
    } drawings[] = {
        {"tab_dept", 9, 31, 17, 51, 36, "Departments", 12, 5, 33, 49, 34, "ACCOUNTING", attr(kWhite, kBlue)},
        {"tab_pri", 8, 25, 17, 56, 34, "Priority Level", 11, 6, 27, 54, 27, " 1 Level 1", attr(kWhite, kCyan)},
        {"tab_assign", 10, 14, 16, 34, 20, "Assign to", 13, 3, 16, 32, 17, "ANNE", attr(kWhite, kCyan)},
        {"qvassgn_tab", 8, 33, 14, 53, 39, "Assign to", 11, 3, 35, 51, 36, "BOB", attr(kWhite, kRed)},
    };
    const std::vector<Key> paths[] = {{'4', kEnter, '2', kEnter}, {'4', kEnter, '3', kEnter}, {'4', kEnter, '4', kEnter}, {}};
    for (std::size_t i = 0; i < std::size(drawings); ++i) {
        const Drawing& d = drawings[i];
        SCOPED_TRACE(d.name);
        int checked = 0;
        backend.beforeKey = [&, n = paths[i].size()]() mutable {
            if (n-- != 0) return;
            const CellGrid& g = backend.keys.presented();
            expectGolden(g, d.name);
            ++checked;
            auto ch = [&](int r, int c) { return g.at(r, c).ch; };
            EXPECT_EQ(ch(d.top, d.left), 0xC9);
            EXPECT_EQ(ch(d.top, d.right), 0xBB);
            EXPECT_EQ(ch(d.bottom, d.left), 0xC8);
            EXPECT_EQ(ch(d.bottom, d.right), 0xBC);
            EXPECT_EQ(ch(d.top + 2, d.left), 0xCC);
            EXPECT_EQ(ch(d.top + 2, d.left + 1), 0xCD);
            EXPECT_EQ(ch(d.top + 2, d.right), 0xB9);
            EXPECT_EQ(row(d.top + 1, d.titleCol, int(std::strlen(d.title))), d.title);
            EXPECT_EQ(colourAt(d.top + 1, d.titleCol), d.colour);
            EXPECT_EQ(d.top + 3, d.listRow);
            EXPECT_EQ(d.listRow + d.listRows, d.bottom);
            EXPECT_EQ(row(d.listRow, d.valueCol, int(std::strlen(d.firstValue))), d.firstValue);
            for (int r = d.listRow; r < d.listRow + d.listRows; ++r) {
                EXPECT_EQ(colourAt(r, d.barLeft - 1), d.colour) << r;
                EXPECT_EQ(colourAt(r, d.barLeft), r == d.listRow ? kBar : kRowColour) << r;
                EXPECT_EQ(colourAt(r, d.barRight), r == d.listRow ? kBar : kRowColour) << r;
                EXPECT_EQ(colourAt(r, d.barRight + 1), d.colour) << r;
            }
            // The shadow: two columns down the right from the second row,
            // one row along the bottom from the third column.
            EXPECT_NE(colourAt(d.top, d.right + 1), kShadowAttr);
            EXPECT_EQ(colourAt(d.top + 1, d.right + 1), kShadowAttr);
            EXPECT_EQ(colourAt(d.bottom + 1, d.right + 2), kShadowAttr);
            EXPECT_EQ(colourAt(d.bottom + 1, d.left + 2), kShadowAttr);
            EXPECT_NE(colourAt(d.bottom + 1, d.left + 1), kShadowAttr);
        };
        if (paths[i].empty()) {
            lookUpAssignee("BOB", {kEsc});
            EXPECT_EQ(st.Action, kActionSelect);
        } else {
            for (Key k : paths[i]) backend.keys.key(k);
            keys({kEsc, kEsc, kEsc});
            MAIN_MENU(st);
        }
        EXPECT_EQ(checked, 1);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
        EXPECT_EQ(beeps(), 0);
    }
}

TEST_F(CodeTables, LookUpsChooseWithEnterAndLeaveWithEsc) {
    // The department list's bar row (1 to 5) when each key was read.
    std::vector<int> bars;
    backend.beforeKey = [&] {
        for (int r = 1; r <= 5; ++r)
            if (colourAt(11 + r, 33) == kBar) bars.push_back(r);
    };
    auto lookUpDept = [this](std::string_view name, bool current, std::initializer_list<Key> ks) {
        st.Action = kActionSelect;
        if (!current) st.QVDEPT.get(0);
        st.QVDEPT.clear();
        st.QVD.Dept = name;
        st.QVDEPT.get(data::QVDRecord::DeptKey);
        keys(ks);
        TAB_DEPT(st);
    };
    // A department that exists is on the bar; Enter returns the highlighted one.
    lookUpDept("sales", true, {kDown, kEnter});
    EXPECT_EQ(st.Action, kActionDone);
    EXPECT_EQ(st.QVD.Dept.trimmed(), "SHIPPING");
    EXPECT_EQ(bars, (std::vector<int>{2, 3}));

    // A name not in the table: the file's current record (SHIPPING, just
    // chosen) is on the bar; with none, the next name. Esc chooses nothing.
    bars.clear();
    lookUpDept("B", true, {kEsc});
    lookUpDept("B", false, {kEsc});
    EXPECT_EQ(bars, (std::vector<int>{3, 2}));
    EXPECT_EQ(st.Action, kActionSelect);

    // Ctrl-Enter on a look-up opens the update form on the row instead of
    // choosing it.
    bool formShown = false;
    backend.beforeKey = [&] {
        for (int r = 1; r <= qv::kRows; ++r)
            formShown = formShown || row(r).find("Record will be Changed") != std::string::npos;
    };
    lookUpDept("SALES", true, {kCtrlEnter, kCtrlEsc, kEsc});
    EXPECT_TRUE(formShown);
    EXPECT_EQ(st.Action, kActionSelect);

    // The assignee look-up: Ins, Del and Ctrl-Enter change nothing; Enter chooses.
    lookUpAssignee("CARL", {kIns, kDel, kCtrlEnter, kEnter});
    EXPECT_EQ(st.Action, kActionDone);
    EXPECT_EQ(st.QVA.AssignTo.trimmed(), "CARL");
    EXPECT_EQ(st.QVASSGN.recordCount(), 4u);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    EXPECT_EQ(beeps(), 0);
}

TEST_F(CodeTables, WithLevelsOneToTenInsReservesElevenWhichTheFormRefusesAndGivingUpRemovesIt) {
    addLevels(8, 10);
    // The list's last row, the form's level field, and beeps, at each key.
    struct Seen {
        std::string lastRow, level;
        int beeps;
        std::uint32_t levels;
    };
    std::vector<Seen> seen;
    backend.beforeKey = [&] {
        seen.push_back({row(16, 27, 11), row(14, 27, 2), beeps(), st.QVPRI.recordCount()});
    };
    keys({kCtrlPgDn, kIns, kEnter, kCtrlEsc, kEsc});
    TAB_PRI(st);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].lastRow, "10 Level 10");
    EXPECT_EQ(seen[2].level, "11");  // the form opened on the reserved level
    EXPECT_EQ(seen[2].levels, 11u);
    EXPECT_EQ(st.QVPRI.recordCount(), 10u);
    EXPECT_EQ(seen[3].beeps, 1);  // Enter: 11 is refused
    EXPECT_EQ(seen[4].lastRow, seen[1].lastRow);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    EXPECT_EQ(st.Action, 0);
}

TEST_F(CodeTables, AnEmptyPriorityTableGoesStraightIntoTheFormWithLevelOne) {
    for (std::int32_t n = 1; n <= 7; ++n) {
        st.QVP.Priority = n;
        st.QVPRI.get(data::QVPRecord::PriorityKey);
        st.QVPRI.remove();
    }
    ASSERT_EQ(st.QVPRI.recordCount(), 0u);
    std::string offered, title;
    backend.beforeKey = [&] { offered = row(14, 27, 2), title = row(11, 29, 25); };
    keys({kCtrlEsc});
    TAB_PRI(st);
    EXPECT_EQ(title, "Priority Level Add/Update");
    EXPECT_EQ(offered, " 1");
    EXPECT_EQ(st.QVPRI.recordCount(), 0u);  // given up: the list ended, empty
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
}

}  // namespace
}  // namespace qv::testing
