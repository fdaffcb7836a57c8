// The assignment memo: its bytes, its 60-line page, the priority's wording,
// a number with no problem stored, and the caller's record given back.
#include "app_fixture.h"
#include "printed_problem.h"

namespace qv::testing {
namespace {

std::string dashes(int n) { return std::string(std::size_t(n), '-'); }

// What the header shows of a problem, beyond the record's own fields.
struct MemoTop {
    std::string number;
    std::string priorityText;
    std::string statusText;
};

// The 25-line header, written out; the station's clock says 12/12/26 17:05:09.
std::string memoHeader(const Problem& p, const MemoTop& t) {
    return sp(7) + "\x1b" "E \x1b" "E" + sp(53) + "INTER-OFFICE MEMO\n" +
           "\r" + sp(27) + "\n" +
           "\r  " + dashes(76) + "\n\n" +
           "\r  To       : " + pad(p.assignTo, 15) + "\n\n" +
           "\r  From     : Ostrane System\n\n" +
           "\r  Date     : 12/12/26 [17:05:09]\n\n" +
           "\r  Subject  : " + pad(p.description, 30) + "\n\n\n" +
           "\r  " + dashes(76) + "\n" +
           "\r  Request# : " + t.number + sp(33) + "Open Date" + sp(6) + ": " + dateText(p.opened) + "\n" +
           "\r  Priority : " + (p.priority < 10 ? " " : "") + std::to_string(p.priority) + " - " +
           pad(t.priorityText, 25) + sp(10) + "Reqd Comp Date : " + dateText(p.required) + "\n" +
           "\r  Curr Stat: " + pad(t.statusText, 7) + sp(33) + "Close Date" + sp(5) + ": " + dateText(p.closed) +
           "\n" +
           "\r  User/Dept: " + pad(p.user, 15) + " / " + pad(p.dept, 15) + sp(7) + "Time Opened" + sp(4) + ": " +
           p.time + "\n" +
           "\r  " + dashes(76) + "\n\n" +
           "\r  The following Problem Request has been received and assigned to you.\n\n" +
           "\r  Please review the following request:\n\n" +
           "\r  -------\r\n\r";
}

// The description lines and the end CR (none without a problem), then the
// closing and the fill to 35 body lines.
std::string memoBody(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "  " + pad(l, 76) + "\r\n\r";
    if (!lines.empty()) out += "\r";
    int body = int(lines.size()) + 6;
    return out + "  -------\n\n\r  If you have any question, please call.\n\n\n\r  Thank you.\r\n\r" + "\r" +
           std::string(std::size_t(35 - body), '\n') + "\r";
}

const std::string kBanner =
    "********************************\n\r******* REPORT CANCELLED *******\n\r********************************\n\r\f\r";

class Memo : public ShellTest {
protected:
    void SetUp() override {
        openAll();
        st.QVP.Priority = 5;
        st.QVP.Description = "Within the week";
        st.QVPRI.add();
        ASSERT_EQ(st.QVPRI.errorCode(), 0) << st.QVPRI.error();
    }
    // Prints the memo of problem `number`, started by a key typed ahead.
    std::string memo(std::int32_t number) {
        printer.printed.clear();
        st.QVLOG.clear();
        st.QVL.Number = number;
        keys({'x'});
        RPT_QVMEMO(st);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
        return printer.printed;
    }
};

TEST_F(Memo, OneAndSixteenDescriptionLines) {
    Problem one{.number = 12345};
    Problem sixteen{.number = 12400, .status = "o", .priority = 7, .closed = {2005, 3, 1}, .lines = lines(16)};
    sixteen.lines[9] = "";
    addProblem(st.QVLOG, one);
    addProblem(st.QVLOG, sixteen);
    // Body 7 lines: the first line, the end CR and the closing; 28 line feeds of fill.
    EXPECT_EQ(memo(12345), "\r" + memoHeader(one, {" 123.45", "Within the week", "OPEN"}) + memoBody(one.lines));
    // Body 22 lines, 13 line feeds. "o" is not "O": CLOSE. Priority 7 has
    // no wording: blanks.
    EXPECT_EQ(memo(12400), "\r" + memoHeader(sixteen, {" 124.00", "", "CLOSE"}) + memoBody(sixteen.lines));
    EXPECT_EQ(st.QVP.Priority, 0);  // the failed look-up cleared the priority buffer
    // Every memo advances the paper 60 lines.
    std::string printed = memo(12345);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 60);
    EXPECT_EQ(printed.find('\f'), std::string::npos);
}

TEST_F(Memo, NumberWithoutAProblemPrintsItWithBlankFields) {
    addProblem(st.QVLOG, {.number = 100});
    addProblem(st.QVLOG, {.number = 200, .description = "The next problem"});
    // The number asked for and nothing else: neither the fields of the
    // problem that follows (150) nor the values the search started from
    // (300, beyond the last problem).
    const Problem blank{.status = "", .priority = 0, .opened = {}, .required = {}, .time = "  :  :  ", .assignTo = "",
                        .user = "", .dept = "", .description = "", .lines = {}};
    EXPECT_EQ(memo(150), "\r" + memoHeader(blank, {"   1.50", "", ""}) + memoBody({}));
    EXPECT_EQ(memo(300), "\r" + memoHeader(blank, {"   3.00", "", ""}) + memoBody({}));
}

TEST_F(Memo, CallerGetsItsRecordAndScreenBack) {
    addProblem(st.QVLOG, {.number = 100});
    addProblem(st.QVLOG, {.number = 200, .description = "As stored"});
    st.QVLOG.get(data::QVLRecord::NumberKey);  // the current record is problem 200
    data::RecordNumber current = st.QVLOG.pointer();
    // The caller's unsaved edits.
    st.QVL.Description = "Edited on the form";
    st.QVL.ProblemLine[3] = "An edited line";
    data::RecordImage before = st.QVLOG.image();
    CellGrid screenBefore = screen.cells();
    struct Case {
        const char* name;
        std::vector<Key> ahead, later;
        std::string printed;
    } cases[] = {
        {"printed", {'x'}, {}, ""},
        {"Esc at the start window", {}, {kEsc}, ""},
        {"cancelled at the record read", {kEsc}, {}, "\r" + kBanner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printer.printed.clear();
        for (Key k : c.ahead) backend.keys.key(k);
        std::size_t next = 0;
        backend.beforeKey = [&] {
            if (backend.keys.keysLeft() == 0 && next < c.later.size()) backend.keys.key(c.later[next++]);
        };
        RPT_QVMEMO(st);
        if (c.printed.empty() && c.ahead.size() == 1)
            EXPECT_NE(printer.printed.find("As stored"), std::string::npos);
        else
            EXPECT_EQ(printer.printed, c.printed);
        EXPECT_TRUE(st.QVLOG.image() == before);
        EXPECT_EQ(st.QVLOG.pointer(), current);
        EXPECT_TRUE(screen.cells() == screenBefore);
    }
}

}  // namespace
}  // namespace qv::testing
