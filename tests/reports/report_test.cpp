// The report engine: paging with headers, footers and their fill, the record
// loop with continuation lines, the run flow's windows and keys, cancel, and
// printer failures. A small report with a six-line page keeps the expected
// bytes short.
#include "reports/run.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "data/checker.h"
#include "screen/screen.h"
#include "test_keys.h"

namespace qv::reports {
namespace {

using data::QVLRecord;

using testing::TestKeys;

// ---- a small report: a 6-line page ----

constexpr Piece kHeaderPieces[] = {text("H"), field(pageNumber(), kThreeDigitPicture), text("\r\n")};
constexpr Band kHeader{kHeaderPieces, linesOf(kHeaderPieces)};
constexpr Piece kFooterPieces[] = {text("F"), field(pageNumber(), kThreeDigitPicture), text("\n\f")};
constexpr Band kFooter{kFooterPieces, linesOf(kFooterPieces)};
constexpr Piece kDetailPieces[] = {text("D"), field(recordField("Number"), kProblemNumberPicture), text("\n"),
                                   field(memoLine(1), 4), text("\n")};
constexpr Band kDetail{kDetailPieces, linesOf(kDetailPieces)};
constexpr Piece kLinePieces[] = {text("C"), field(local(0), 4), text("\n")};
constexpr Band kLine{kLinePieces, linesOf(kLinePieces)};
constexpr Piece kRulePieces[] = {text("-\n")};
constexpr Band kRule{kRulePieces, linesOf(kRulePieces)};
constexpr Piece kEndPieces[] = {text("E")};
constexpr Band kEnd{kEndPieces, linesOf(kEndPieces)};

constexpr ReportDecl kSmall{.pageLength = 6, .header = &kHeader, .footer = &kFooter};
constexpr RecordReportDecl kSmallRun{.report = kSmall, .key = QVLRecord::NumberKey, .detail = kDetail,
                                     .continuation = kLine, .recordEnd = kRule, .runEnd = kEnd};

// A detail band big enough that the printout is handed over while it runs.
constexpr Piece kWidePieces[] = {text("D"), rep('.', 30000), text("\n")};
constexpr Band kWide{kWidePieces, linesOf(kWidePieces)};
constexpr RecordReportDecl kWideRun{.report = kSmall, .key = QVLRecord::NumberKey, .detail = kWide,
                                    .continuation = kLine, .recordEnd = kRule, .runEnd = kEnd};

const std::string kBanner =
    "********************************\n\r******* REPORT CANCELLED *******\n\r********************************\n\r\f\r";

class ReportRun : public ::testing::Test {
protected:
    ReportRun() : folder(makeFolder()), clock(dayNumber({2026, 12, 12}), 1), screen(keys, clock), log(folder, clock) {
        log.share();
        EXPECT_EQ(log.errorCode(), 0) << log.error();
    }
    ~ReportRun() override {
        log.close();
        std::filesystem::remove_all(folder);
    }
    static std::string makeFolder() {
        char t[] = "/tmp/qvreportXXXXXX";
        std::string dir = ::mkdtemp(t);
        std::string message;
        EXPECT_TRUE(data::createFolder(dir, &message)) << message;
        return dir;
    }
    void add(std::int32_t number, std::initializer_list<std::string_view> lines) {
        log.clear();
        log.rec.Number = number;
        std::size_t i = 0;
        for (std::string_view l : lines) log.rec.ProblemLine[i++] = l;
        log.add();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
    }
    // Records whose pages end exactly full, overflow inside a record's lines
    // and overflow before a detail band.
    void addFour() {
        add(100, {"aaaa"});
        add(200, {"b1", "b2", "", "b4"});
        add(300, {"cccc"});
        add(400, {"dddd"});
    }
    RunResult run(const RecordReportDecl& decl = kSmallRun, Screen* scr = nullptr) {
        RecordRun r(decl, log, records, printer, pageNumber, scr);
        return r.run(calls);
    }

    std::string folder;
    FixedClock clock;
    TestKeys keys;
    Screen screen;
    data::QvLogFile log;
    MemoryPrinter printer;
    std::int16_t pageNumber = 0;
    RunCalls calls;
    const RecordSource records[1] = {{&log.decl(), &log.rec}};
};

// The probe CR, page 1 to 3 of the four records, the end band and the
// last footer with its fill.
const std::string kFourRecords =
    "\r"
    "H  1\r\n"
    "D   1.00\naaaa\n-\n"
    "D   2.00\nb1  \nCb2  \n"  // the page is full here: 6 body lines
    "\rF  1\n\f"                  // no fill before the footer
    "H  2\r\n"
    "C    \nCb4  \n-\n"          // the record's lines go on after the new header
    "D   3.00\ncccc\n-\n"
    "\rF  2\n\f"
    "H  3\r\n"
    "D   4.00\ndddd\n-\n"        // the detail band went whole to the next page
    "E"
    "\r\n\n\nF  3\n\f";          // three line feeds bring the footer to its line

TEST_F(ReportRun, PagesOverflowBetweenBandsAndFooterLandsOnItsLine) {
    addFour();
    EXPECT_EQ(run().end, RunEnd::Printed);
    EXPECT_EQ(printer.printed, kFourRecords);
    EXPECT_EQ(pageNumber, 3);
    EXPECT_EQ(printer.opened, 1);
    EXPECT_EQ(printer.closed, 1);
    EXPECT_EQ(log.rec.Number, 400);  // the last record read stays in the buffer
}

TEST_F(ReportRun, EmptyFileStillPrintsOnePage) {
    EXPECT_EQ(run().end, RunEnd::Printed);
    EXPECT_EQ(printer.printed, "\rH  1\r\nE\r\n\n\n\n\n\nF  1\n\f");
    EXPECT_EQ(log.rec.Number, -9999999);  // lowest values: nothing was read
}

TEST_F(ReportRun, BandLongerThanThePageGetsAPageOfItsOwnWithoutFooterFill) {
    static constexpr Piece tall[] = {text("T\n\n\n\n\n\n\n\n")};  // 8 lines
    constexpr Band kTall{tall, linesOf(tall)};
    static constexpr Piece none[] = {text("Z")};
    constexpr Band kZero{none, linesOf(none)};
    PrintOutput out(printer);
    BandValues values({}, pageNumber, 0);
    Report r(kSmall, out, values);
    out.open();
    r.print(kZero);
    r.print(kTall);  // page 1 ends empty: footer, then page 2 takes the whole band
    r.print(kTall);  // page 2 was overfull: no footer for it
    r.close();
    out.close();
    EXPECT_EQ(printer.printed,
              "H  1\r\nZ\r\n\n\n\n\n\nF  1\n\fH  2\r\nT\n\n\n\n\n\n\n\nH  3\r\nT\n\n\n\n\n\n\n\n\rF  3\n\f");
}

// ---- the run flow ----

TEST_F(ReportRun, EscAtTheStartWindowPrintsNothingAtAll) {
    addFour();
    CellGrid before = screen.cells();
    for (Key k : {kEsc, kCtrlEsc}) {
        log.rec.Number = 1;
        bool startShown = false;
        keys.later = {k};
        keys.onWait = [&] { startShown = keys.row(11, 26, 28) == "PRESS ANY KEY TO START PRINT"; };
        EXPECT_EQ(run(kSmallRun, &screen).end, RunEnd::NotStarted) << keyName(k);
        EXPECT_TRUE(startShown);
        EXPECT_EQ(printer.opened, 0);
        EXPECT_EQ(printer.printed, "");
        EXPECT_TRUE(screen.cells() == before);
        EXPECT_EQ(log.rec.Number, 1);  // the record buffer was not touched
    }
}

TEST_F(ReportRun, AnyOtherKeyAtTheStartWindowPrints) {
    addFour();
    CellGrid before = screen.cells();
    bool printingShown = false;
    keys.later = {'x'};
    keys.onPoll = [&] { printingShown |= keys.row(11, 26, 28) == "PLS WAIT. PRINTING REPORT..."; };
    EXPECT_EQ(run(kSmallRun, &screen).end, RunEnd::Printed);
    EXPECT_TRUE(printingShown);
    EXPECT_EQ(printer.printed, kFourRecords);
    EXPECT_TRUE(screen.cells() == before);
}

TEST_F(ReportRun, KeyTypedAheadStartsAtOnceAndIsReadAtTheFirstRecord) {
    addFour();
    struct Case {
        Key key;
        RunEnd end;
        std::string printed;
    } cases[] = {
        {'x', RunEnd::Printed, kFourRecords},
        // Only Esc cancels at a record read; the report is not open yet.
        {kCtrlEsc, RunEnd::Printed, kFourRecords},
        {kEsc, RunEnd::Cancelled, "\r" + kBanner},
    };
    for (const Case& c : cases) {
        printer.printed.clear();
        keys.ahead = {c.key};  // nothing "later": waiting for a key would fail
        EXPECT_EQ(run(kSmallRun, &screen).end, c.end) << keyName(c.key);
        EXPECT_EQ(printer.printed, c.printed) << keyName(c.key);
        EXPECT_TRUE(keys.ahead.empty());
    }
}

TEST_F(ReportRun, EscWhilePrintingPrintsTheBannerAndThenTheFooterOnTheNextSheet) {
    addFour();
    for (Key k : {kEsc, kCtrlEsc}) {
        printer.printed.clear();
        log.rec.Number = 0;
        // Pressed when record 200's detail band has been printed.
        int polls = 0;
        keys.later = {'x'};
        keys.onPoll = [&] {
            if (log.rec.Number == 200 && ++polls == 2) keys.ahead.push_back(k);
        };
        EXPECT_EQ(run(kSmallRun, &screen).end, RunEnd::Cancelled) << keyName(k);
        EXPECT_EQ(printer.printed, "\rH  1\r\nD   1.00\naaaa\n-\nD   2.00\nb1  \n" + kBanner + "\r\nF  1\n\f")
            << keyName(k);
        EXPECT_EQ(pageNumber, 1);
    }
}

// Keys typed while the printer keeps the run waiting (a command that has
// the whole printout but has not ended, or one that takes nothing yet) are
// read there: Esc or Ctrl-Esc gives the printout up, stopping the command,
// and the run ends cancelled; other keys are dropped and the run waits on.
// None is left for the screen below.
TEST_F(ReportRun, KeysTypedWhileThePrinterKeepsTheRunWaitingAreReadThere) {
    addFour();
    const std::string go = folder + "/go", ended = folder + "/ended";
    // The command waits for `go`, at most 10 s, so that a run that reads no
    // keys there still ends; a command that ends by itself leaves `ended`.
    const std::string waitForGo =
        "i=0; while [ ! -e '" + go + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done";
    const std::string notEnding = "cat >/dev/null; " + waitForGo + "; : > '" + ended + "'";
    const std::string takingNothing = waitForGo + "; cat >/dev/null; : > '" + ended + "'";
    const struct {
        const char* name;
        const RecordReportDecl& decl;
        std::string command;
        std::int32_t waitsAt;  // the record in the buffer while the printer waits
        std::deque<Key> typed;
        RunEnd end;
    } cases[] = {
        {"not ending, Esc", kSmallRun, notEnding, 400, {'a', kEnter, kEsc}, RunEnd::Cancelled},
        {"not ending, other keys", kSmallRun, notEnding, 400, {'a', kEnter}, RunEnd::Printed},
        // Three wide records fill more than a pipe holds.
        {"taking nothing, Ctrl-Esc", kWideRun, takingNothing, 300, {kCtrlEsc}, RunEnd::Cancelled},
        {"taking nothing, other keys", kWideRun, takingNothing, 300, {'a'}, RunEnd::Printed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(go);
        std::filesystem::remove(ended);
        CommandPrinter slow(c.command);
        int polls = 0;
        bool typed = false;
        keys.later = {'x'};
        keys.onPoll = [&] {
            // The record loop asks a few times per record; many more times
            // with the same record, the printer keeps the run waiting.
            if (log.rec.Number != c.waitsAt || ++polls < 20) return;
            if (!typed) {
                keys.ahead = c.typed;
                typed = true;
            } else if (keys.ahead.empty()) {
                std::ofstream{go};  // the keys are read: let the printer go on
            }
        };
        RecordRun r(c.decl, log, records, slow, pageNumber, &screen);
        EXPECT_EQ(r.run(calls).end, c.end);
        EXPECT_TRUE(typed) << "the keys were not read while the printer kept the run waiting";
        EXPECT_TRUE(keys.ahead.empty());
        // Given up, the command was stopped; otherwise the run waited for its end.
        EXPECT_EQ(std::filesystem::exists(ended), c.end == RunEnd::Printed);
        keys.onPoll = nullptr;
    }
}

TEST_F(ReportRun, FailedPrinterEndsTheRunWithItsError) {
    addFour();
    printer.failAfter = 10;
    RunResult r = run();
    EXPECT_EQ(r.end, RunEnd::PrinterFailed);
    EXPECT_EQ(r.error, "PRINTER FULL");
    EXPECT_EQ(printer.printed, "");
    EXPECT_EQ(printer.closed, 1);

    struct Command {
        const char* line;
        const char* error;
    } commands[] = {
        {"cat >/dev/null; exit 3", "|cat >/dev/null; exit 3: exit status 3"},
        {"/no/such/command", "|/no/such/command: command not found"},
        // Ends before reading: the write may meet a closed pipe, but the
        // command's end is what is reported.
        {"exit 4", "|exit 4: exit status 4"},
    };
    for (const Command& c : commands) {
        CommandPrinter failing(c.line);
        RecordRun viaCommand(kSmallRun, log, records, failing, pageNumber, nullptr);
        r = viaCommand.run(calls);
        EXPECT_EQ(r.end, RunEnd::PrinterFailed);
        EXPECT_EQ(r.error, c.error);
    }

    FilePrinter unwritable(folder + "/no/such/folder/QVLOG.PRN");
    RecordRun viaFile(kSmallRun, log, records, unwritable, pageNumber, nullptr);
    r = viaFile.run(calls);
    EXPECT_EQ(r.end, RunEnd::PrinterFailed);
    EXPECT_NE(r.error.find("No such file or directory"), std::string::npos) << r.error;
}

TEST_F(ReportRun, FirstFailedWriteStopsReadingAndPrinting) {
    addFour();
    printer.failAfter = 100;
    keys.later = {'x'};
    EXPECT_EQ(run(kWideRun, &screen).end, RunEnd::PrinterFailed);
    // The bytes of three records fill the first hand-over, which fails: the
    // fourth record is never read, and no banner or footer follows.
    EXPECT_EQ(log.rec.Number, 300);
    EXPECT_EQ(printer.printed, "");
    EXPECT_EQ(printer.opened, 1);
    EXPECT_EQ(printer.closed, 1);
}

// ---- one record chosen by key ----

// The header shows what the buffer holds when the page starts.
constexpr Piece kDeptPieces[] = {text("H"), field(recordField("Dept"), kText15Picture),
                                 field(recordField("Number"), kProblemNumberPicture), text("\r\n")};
constexpr Band kDeptHeader{kDeptPieces, linesOf(kDeptPieces)};
constexpr ReportDecl kDeptReport{.pageLength = 6, .header = &kDeptHeader, .footer = &kFooter};
constexpr RecordReportDecl kOneByDept{.report = kDeptReport, .key = QVLRecord::DeptKey,
                                      .records = Selection::OneByKey, .detail = kDetail, .continuation = kLine,
                                      .recordEnd = kRule, .runEnd = kEnd};

// On a key with duplicates that ignores case: the first record stored under
// the value, in the key's order, and only that one; a value with nothing
// stored under it prints alone. Either way, and when cancelled, the caller's
// buffer, memo and current record come back.
TEST_F(ReportRun, OneRecordByKeyPrintsOnlyThatRecordAndGivesTheCallersBack) {
    for (auto [number, dept] : {std::pair{100, "Sales"}, {200, "sales"}, {300, "Shop"}}) {
        log.clear();
        log.rec.Number = number;
        log.rec.Dept = dept;
        log.rec.ProblemLine[0] = "m" + std::to_string(number / 100);
        log.add();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
    }
    log.get(data::RecordNumber(3));  // the caller's current record: 300, edited
    log.rec.ProblemLine[0] = "edit";
    struct Case {
        const char* dept;
        std::deque<Key> ahead;
        std::string printed;
    } cases[] = {
        {"SALES", {}, "\rHSales             1.00\r\nD   1.00\nm1  \n-\nE\r\n\n\nF  1\n\f"},
        // Nothing stored under "Store": neither the fields of "Shop", which
        // follows it, nor the lowest values the search started from.
        {"Store", {}, "\rHStore              .00\r\nE\r\n\n\n\n\n\nF  1\n\f"},
        {"Shop", {kEsc}, "\r" + kBanner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dept);
        printer.printed.clear();
        log.rec.Dept = c.dept;
        const data::RecordImage before = log.image();
        keys.ahead = c.ahead;  // Esc typed ahead: cancelled at the record read
        if (c.ahead.empty()) keys.later = {'x'};
        run(kOneByDept, &screen);
        EXPECT_EQ(printer.printed, c.printed);
        EXPECT_TRUE(log.image() == before);
        EXPECT_EQ(log.pointer(), 3u);
    }
}

}  // namespace
}  // namespace qv::reports
