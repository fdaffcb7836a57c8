// The eight listings: their bytes on small problem logs, their pages, their
// status filters, cancelling, printer failures and the menus that run them.
// Expected bytes are written out from the printed page's layout.
#include <algorithm>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "printed_problem.h"
#include "printouts/printouts.h"
#include "../reports/test_keys.h"

namespace qv::testing {
namespace {

// ---- the printed page, written out ----

const std::string kRequestedBy = "ProbNum/ OpenDate/ Reqsted  Requested By" + sp(4) + "Department" + sp(21) + "Pr S";
const std::string kRequestBy = "ProbNum/ OpenDate/ Reqsted  Request by" + sp(6) + "Department" + sp(21) + "Pr S";
const std::string kRequestedByLower =
    "ProbNum/ OpenDate/ Reqsted  Requested by" + sp(4) + "Department" + sp(21) + "Pr S";
const std::string kNoDepartment = "ProbNum/ OpenDate/ Reqsted  Requested by" + sp(35) + "Pr S";

std::string header(std::string_view title, int titleColumn, const std::string& columnHead) {
    return "\x1b" "E \x1b" "E" + sp(24) + "Ostrane Report\n\r" + sp(titleColumn - 1) + std::string(title) +
           "\n\n\r" + columnHead + "\n\r" + "OpenTime Close" + sp(5) + "Compltn  ProbDesc" + sp(23) +
           "Assigned to\n\r" + rule() + "\r\n\r";
}

std::string pageField(int page) {
    std::string n = std::to_string(page);
    return sp(3 - int(n.size())) + n;
}
// The footer after `body` lines of a 53-line page.
std::string footer(int body, int page) {
    return "\r" + std::string(std::size_t(53 - body), '\n') + sp(71) + "PAGE " + pageField(page) + "\r\n\r\f\r";
}
std::string deptFooter(int body, int page) {
    return "\r" + std::string(std::size_t(52 - body), '\n') + "\n\r" + sp(71) + "PAGE " + pageField(page) +
           "\r\n\r\f\r";
}

// A record's bands: detail, continuation lines up to its last non-blank
// line, separator.
std::string recordText(const Problem& p) {
    std::string out = "\n\r" + numberText(p.number) + sp(2) + dateText(p.opened) + sp(11) + pad(p.user, 15) + " " +
                      pad(p.dept, 15) + "\n\r" + p.time + " " + dateText(p.closed) + sp(2) + dateText(p.required) +
                      " " + pad(p.description, 30) + " " + pad(p.assignTo, 15) + " " +
                      (p.priority < 10 ? " " : "") + std::to_string(p.priority) + " " + pad(p.status, 1) + "\n\r" +
                      sp(2) + pad(p.lines.empty() ? "" : p.lines[0], 76) + "\r\n\r";
    for (std::size_t j = 1; j < p.lines.size(); ++j) out += sp(2) + pad(p.lines[j], 76) + "\r\n\r";
    return out + rule() + "\r\n\r";
}

class Listings : public ShellTest {
protected:
    void SetUp() override { openAll(); }

    void add(const Problem& p) { addProblem(st.QVLOG, p); }
    void removeAll() {
        st.QVLOG.set(data::QVLRecord::NumberKey);
        while (!st.QVLOG.eof()) {
            st.QVLOG.next();
            st.QVLOG.remove();
            ASSERT_EQ(st.QVLOG.errorCode(), 0) << st.QVLOG.error();
        }
    }
    // Runs a listing with a key typed ahead, so that it starts at once.
    std::string print(Procedure listing) {
        printer.printed.clear();
        keys({'x'});
        listing(st);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
        return printer.printed;
    }
    // The problem numbers a listing printed, in order.
    static std::vector<std::string> numbers(const std::string& printed) {
        std::vector<std::string> out;
        for (std::size_t at = 0; (at = printed.find("\n\r\n\r", at)) != std::string::npos; at += 4) {
            std::string n = printed.substr(at + 4, 7);
            if (n.find('.') != std::string::npos) out.push_back(n.substr(n.find_first_not_of(' ')));
        }
        return out;
    }
};

const std::string kNumHeader = header("By NUMBER", 37, kRequestedBy);

TEST_F(Listings, RecordsWithOneAndSixteenDescriptionLines) {
    Problem one{.number = 12345};
    Problem sixteen{.number = 12400, .status = "C", .priority = 10, .closed = {2005, 3, 1}, .required = {},
                    .time = "13:05:09", .description = "A description longer than thirty characters",
                    .lines = lines(16)};
    sixteen.lines[6] = "";  // a blank line between prints as a blank line
    add(sixteen);
    add(one);
    std::string expected = "\r" + kNumHeader + recordText(one) + recordText(sixteen) + "\r" + footer(25, 1);
    EXPECT_EQ(print(RPT_NUM), expected);
    // The first record's layout, spelled out.
    EXPECT_NE(expected.find("\n\r 123.45   1/05/92" + sp(11) + "SMITH           ACCOUNTING     \n\r"
                            " 9:05:03   /  /    12/25/92 Printer jams" + sp(18) + " JONES" + sp(10) + "  5 O\n\r"
                            "  Paper jams on every page" + sp(52) + "\r\n\r"),
              std::string::npos);
    EXPECT_EQ(st.PageNumber, 1);
}

TEST_F(Listings, PagesFullToTheLastLineAndRecordsCarriedOver) {
    // Nine records of 5 lines, then one of 8 (its last line is 4): exactly
    // 53 body lines, so no fill before the footer. With 16 lines instead, the
    // detail band ends at line 49 and the record's lines go on after the next
    // page's header.
    for (int last : {4, 16}) {
        SCOPED_TRACE(last);
        removeAll();
        std::vector<Problem> ps;
        for (int i = 1; i <= 9; ++i) ps.push_back({.number = i * 100});
        ps.push_back({.number = 1000, .lines = lines(last)});
        ps.push_back({.number = 1100});
        for (const Problem& p : ps) add(p);

        std::string expected = "\r" + kNumHeader;
        for (int i = 0; i < 9; ++i) expected += recordText(ps[std::size_t(i)]);
        Problem& tenth = ps[9];
        if (last == 4) {
            expected += recordText(tenth) + footer(53, 1) + kNumHeader + recordText(ps[10]) + "\r" + footer(5, 2);
        } else {
            std::string whole = recordText(tenth);
            std::size_t cut = 0;
            for (int n = 0; n < 8; ++n) cut = whole.find('\n', cut) + 1;  // 4 detail lines and 4 continuation lines
            cut += 1;  // the continuation line's last CR
            expected += whole.substr(0, cut) + footer(53, 1) + kNumHeader + whole.substr(cut) + recordText(ps[10]) +
                        "\r" + footer(12 + 5, 2);
        }
        EXPECT_EQ(print(RPT_NUM), expected);
    }
}

TEST_F(Listings, DepartmentListingKeepsThePageNumberOnLineSixty) {
    std::vector<Problem> ps;
    for (int i = 1; i <= 11; ++i) ps.push_back({.number = i * 100, .dept = std::string(1, char('A' + i))});
    for (auto it = ps.rbegin(); it != ps.rend(); ++it) add(*it);
    std::string head = header("By DEPARTMENT", 35, kRequestedByLower);
    std::string expected = "\r" + head;
    for (int i = 0; i < 10; ++i) expected += recordText(ps[std::size_t(i)]);
    expected += deptFooter(50, 1) + head + recordText(ps[10]) + "\r" + deptFooter(5, 2);
    std::string printed = print(RPT_DEPT);
    EXPECT_EQ(printed, expected);
    // Every page: the page number on printed line 60, then the form feed.
    std::string page1 = printed.substr(1, printed.find('\f'));
    EXPECT_EQ(std::count(page1.begin(), page1.end(), '\n'), 60);
    std::size_t pageLine = page1.rfind('\n', page1.size() - 4);
    EXPECT_EQ(page1.substr(pageLine + 2, 81), sp(71) + "PAGE   1\r\n");
}

TEST_F(Listings, HeadersOfEveryListing) {
    add({.number = 100});
    struct Case {
        Procedure listing;
        std::string header;
        int pageLength;
    } cases[] = {
        {RPT_NUM, kNumHeader, 53},
        {RPT_STATOPN, header("By STATUS - OPEN", 33, kRequestBy), 53},
        {RPT_PRI, header("By PRIORITY", 36, kNoDepartment), 53},
        {RPT_DEPT, header("By DEPARTMENT", 35, kRequestedByLower), 52},
        {RPT_OPNDATE, header("By OPEN DATE", 35, kRequestedByLower), 53},
        {RPT_ASSIGN, header("By ASSIGNMENT", 35, kRequestedByLower), 53},
        {RPT_REQCMP, header("By REQUIRED COMPLETION DATE", 28, kNoDepartment), 53},
        {RPT_STATCLS, header("By STATUS - CLOSED", 32, kRequestBy), 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.substr(0, 120));
        std::string printed = print(c.listing);
        if (c.listing == RPT_STATCLS) {
            EXPECT_EQ(printed, "\r" + c.header + "\r" + footer(0, 1));
        } else {
            std::string foot = c.pageLength == 52 ? deptFooter(5, 1) : footer(5, 1);
            EXPECT_EQ(printed, "\r" + c.header + recordText({.number = 100}) + "\r" + foot);
        }
    }
}

TEST_F(Listings, StatusListingsPrintOnlyTheirTwoCharacters) {
    // Status key order ignores case; ties go in the order the records came.
    const char* statuses[] = {"o", "X", "C", "O", " ", "c", "Q"};
    int n = 0;
    for (const char* s : statuses) add({.number = ++n * 100, .status = s});
    EXPECT_EQ(numbers(print(RPT_STATOPN)), (std::vector<std::string>{"1.00", "4.00"}));
    // The file ends on skipped records ("X", "Q"): they are not printed.
    EXPECT_EQ(numbers(print(RPT_STATCLS)), (std::vector<std::string>{"3.00", "6.00"}));
    EXPECT_EQ(numbers(print(RPT_NUM)).size(), 7u);
    // The status listing's bytes for its two records.
    EXPECT_EQ(print(RPT_STATOPN), "\r" + header("By STATUS - OPEN", 33, kRequestBy) +
                                      recordText({.number = 100, .status = "o"}) +
                                      recordText({.number = 400, .status = "O"}) + "\r" + footer(10, 1));
}

TEST_F(Listings, EmptyLogPrintsOnePage) {
    EXPECT_EQ(print(RPT_STATOPN), "\r" + header("By STATUS - OPEN", 33, kRequestBy) + "\r" + footer(0, 1));
    EXPECT_EQ(print(RPT_DEPT), "\r" + header("By DEPARTMENT", 35, kRequestedByLower) + "\r" + deptFooter(0, 1));
}

const std::string kBanner =
    "********************************\n\r******* REPORT CANCELLED *******\n\r********************************\n\r\f\r";

TEST_F(Listings, CancelBeforeAndAfterTheReportOpened) {
    add({.number = 100});
    add({.number = 200, .lines = lines(3)});
    // Esc typed ahead: read at the first record, before the report opens.
    keys({kEsc});
    RPT_STATOPN(st);
    EXPECT_EQ(printer.printed, "\r" + kBanner);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);

    // Esc after the second record's first continuation line: the banner, then
    // the footer of that page on the next sheet.
    for (Key k : {kEsc, kCtrlEsc}) {
        printer.printed.clear();
        TestKeys timed;
        Screen own(timed, clock);
        timed.later = {'x'};
        int polls = 0;
        st.QVL.Number = 0;
        timed.onPoll = [&] {
            if (st.QVL.Number == 200 && ++polls == 3) timed.ahead.push_back(k);
        };
        auto r = printListing(*findListing("RPT_NUM"), st.QVLOG, printer, st.PageNumber, &own);
        EXPECT_EQ(r.end, reports::RunEnd::Cancelled);
        std::string second = recordText({.number = 200, .lines = lines(3)});
        second = second.substr(0, second.find("\r\n\r", second.find("Line 2")) + 3);
        EXPECT_EQ(printer.printed,
                  "\r" + kNumHeader + recordText({.number = 100}) + second + kBanner + footer(10, 1));
    }
}

// Keys that reach the program in one read, the last a lone Esc still within
// its timeout, are all waiting: the Esc cancels the run it was typed into,
// not the menu after it.
TEST_F(Listings, KeysReadInOneBurstCancelTheRun) {
    add({.number = 100});
    add({.number = 200});
    std::string detail = recordText({.number = 100});
    detail.resize(detail.size() - rule().size() - 3);  // without its separator
    const struct {
        std::string_view burst;
        std::string printed;
    } cases[] = {
        // Enter, x, Esc: x starts the run and is dropped at the first record
        // read; the Esc cancels after the first record's detail band.
        {"\rx\x1b", "\r" + kNumHeader + detail + kBanner + footer(4, 1)},
        // Enter, Esc: the Esc typed ahead starts the run and cancels it at
        // the first record read, before the report opens.
        {"\r\x1b", "\r" + kBanner},
    };
    for (const auto& c : cases) {
        printer.printed.clear();
        keys({'3', kEnter});
        backend.keys.bytes(c.burst);
        keys({kTypingPause, kEsc, kEsc});  // then, by hand: leave the report menu and the main menu
        MAIN_MENU(st);
        EXPECT_EQ(printer.printed, c.printed) << ::testing::PrintToString(std::string(c.burst));
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
    }
}

TEST_F(Listings, PrinterFailureShowsTheStopWindow) {
    add({.number = 100});
    printer.failAfter = 0;
    std::string shown;
    keys({'x'});
    backend.beforeKey = [&] {
        if (backend.keys.keysLeft() > 0) return;
        shown = row(13, 17, 48);
        backend.keys.key(kEnter);
    };
    RPT_NUM(st);
    EXPECT_NE(shown.find("'PRINTER: PRINTER FULL'"), std::string::npos) << shown;
    EXPECT_EQ(printer.printed, "");
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
}

TEST_F(Listings, MenusRunTheListings) {
    add({.number = 100, .status = "C"});
    // Keys arrive only as the program waits for them, as typed by hand.
    std::vector<Key> script = {'3', kEnter,            // report menu
                               kEnter, 'x',            // by number, started
                               '2', kEnter, kEnter, kEsc,  // status menu: open listing, Esc at its start
                               kDown, kEnter, 'x',     // closed listing
                               kCtrlEsc, kCtrlEsc, kCtrlEsc};
    std::size_t next = 0;
    backend.beforeKey = [&] {
        if (backend.keys.keysLeft() == 0 && next < script.size()) backend.keys.key(script[next++]);
    };
    MAIN_MENU(st);
    EXPECT_EQ(next, script.size());
    EXPECT_EQ(beeps(), 0);
    std::string closed = "\r" + header("By STATUS - CLOSED", 32, kRequestBy) +
                         recordText({.number = 100, .status = "C"}) + "\r" + footer(5, 1);
    std::string byNumber = "\r" + kNumHeader + recordText({.number = 100, .status = "C"}) + "\r" + footer(5, 1);
    EXPECT_EQ(printer.printed, byNumber + closed);
    EXPECT_EQ(printer.opened, 2);
}

}  // namespace
}  // namespace qv::testing
