// qvtool print: the listings and the memo without the screen, their targets,
// usage errors and printer failures, and the pages of the PDF.
#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "data/record_file.h"
#include "pdf/paper.h"
#include "pdf/pdf_pages.h"
#include "printouts/printouts.h"
#include "qvtool_fixture.h"

namespace qv::tool {
namespace {

class PrintTest : public QvtoolTest {
protected:
    void SetUp() override {
        QvtoolTest::SetUp();
        ::unsetenv("QVLOG_PRINTER");
        dir = path("data");
        ASSERT_EQ(run({"demo", dir, "--problems", "25"}).status, 0);
    }
    void TearDown() override {
        ::unsetenv("QVLOG_PRINTER");
        QvtoolTest::TearDown();
    }
    // The listing as the engine prints it on a station's files.
    std::string engineBytes(const Listing& listing) {
        SystemClock clock;
        data::QvLogFile log(dir, clock);
        log.share();
        EXPECT_EQ(log.errorCode(), 0) << log.error();
        MemoryPrinter printer;
        std::int16_t page = 0;
        auto r = printListing(listing, log, printer, page, nullptr);
        EXPECT_EQ(r.end, reports::RunEnd::Printed);
        return printer.printed;
    }
    // Adds a problem whose texts hold code-page-437 letters and line drawing.
    void addDrawnProblem(std::int32_t number) {
        FixedClock clock(dayNumber({2024, 3, 4}), 100);
        data::QvLogFile log(dir, clock);
        log.share();
        ASSERT_EQ(log.errorCode(), 0);
        log.clear();
        log.rec.Number = number;
        log.rec.Status = "O";
        log.rec.Priority = 3;
        log.rec.UserReporting = "M\x81ller";  // Müller
        log.rec.Description = "\xC9\xCD\xCD\xBB boxed";  // ╔══╗
        log.rec.ProblemLine[0] = "caf\x82 \xC4\xC4\xC4 line";  // café ─── line
        log.add();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
    }
    std::string dir;
};

TEST_F(PrintTest, EveryListingPrintsTheEnginesBytesToEachTarget) {
    for (const Listing& l : listings()) {
        std::string name(l.name);
        std::string out = path(name + ".prn");
        Outcome o = run({"print", dir, name, "--out", out});
        ASSERT_EQ(o.status, 0) << name << ": " << o.err;
        std::string expected = engineBytes(l);
        EXPECT_EQ(readFile(out), expected) << name;
    }
    // Without a setting: QVLOG.PRN in the folder, appended to like a printer.
    std::string expected = engineBytes(*findListing("RPT_PRI"));
    ASSERT_EQ(run({"print", dir, "rpt_pri"}).status, 0);
    ASSERT_EQ(run({"print", dir, "RPT_PRI"}).status, 0);
    EXPECT_EQ(readFile(dir + "/QVLOG.PRN"), expected + expected);
    // The setting names a file, or a command the bytes are piped to.
    ::setenv("QVLOG_PRINTER", path("set.prn").c_str(), 1);
    ASSERT_EQ(run({"print", dir, "RPT_PRI"}).status, 0);
    EXPECT_EQ(readFile(path("set.prn")), expected);
    ::setenv("QVLOG_PRINTER", ("|cat > '" + path("piped.prn") + "'").c_str(), 1);
    ASSERT_EQ(run({"print", dir, "RPT_PRI"}).status, 0);
    EXPECT_EQ(readFile(path("piped.prn")), expected);
}

TEST_F(PrintTest, TheMemoOfOneProblemAndOfNone) {
    std::string out = path("memo.prn");
    Outcome o = run({"print", dir, "RPT_QVMEMO", "--number", "1007", "--out", out});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string memo = readFile(out);
    EXPECT_NE(memo.find("INTER-OFFICE MEMO"), std::string::npos);
    EXPECT_NE(memo.find("Request# :   10.07"), std::string::npos) << memo;
    int lines = 0;
    for (char c : memo) lines += c == '\n';
    EXPECT_EQ(lines, 60);  // a memo always takes 60 lines

    o = run({"print", dir, "RPT_QVMEMO", "--number", "999", "--out", path("none.prn")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no problem 999"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(path("none.prn")));
}

TEST_F(PrintTest, UsageErrorsExitTwoAndPrintNothing) {
    const std::vector<std::vector<std::string>> lines = {
        {"print", dir},
        {"print", dir, "RPT_NOPE"},
        {"print", dir, "RPT_QVMEMO"},
        {"print", dir, "RPT_NUM", "--number", "3"},
        {"print", dir, "RPT_QVMEMO", "--number", "seven"},
        {"print", dir, "RPT_QVMEMO", "--number", "99999999999"},
        {"print", dir, "RPT_NUM", "--out", path("a"), "--pdf", path("b")},
        {"print", dir, "RPT_NUM", "--copies", "2"},
    };
    for (const auto& words : lines) {
        Outcome o = run(words);
        EXPECT_EQ(o.status, 2) << words[2] << " " << o.err;
        EXPECT_NE(o.err.find("usage: qvtool print"), std::string::npos) << o.err;
    }
    EXPECT_EQ(run({"print", path("missing"), "RPT_NUM"}).status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir + "/QVLOG.PRN"));
    EXPECT_FALSE(std::filesystem::exists(path("a")));
}

TEST_F(PrintTest, APrinterFailureExitsOneWithItsText) {
    ::setenv("QVLOG_PRINTER", "|exit 3", 1);
    Outcome o = run({"print", dir, "RPT_NUM"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qvtool: PRINTER: |exit 3: exit status 3\n");
    o = run({"print", dir, "RPT_NUM", "--out", path("no/such/folder/x.prn")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("qvtool: PRINTER: " + path("no/such/folder/x.prn")), std::string::npos) << o.err;
}

// ---- the paper the PDF is drawn from ----

std::vector<Paper::Page> pagesOf(std::string_view bytes) {
    std::vector<Paper::Page> pages;
    Paper paper([&](const Paper::Page& p) { pages.push_back(p); });
    paper.feed(bytes);
    paper.end();
    return pages;
}

TEST(Paper, LaysOutLinesAndPagesAsALinePrinter) {
    // The reset commands print nothing; CR returns, LF advances, FF ejects;
    // a space printed over a character leaves it.
    auto pages = pagesOf("\r\x1b" "E \x1b" "E  title\n\rab\rX cd\r\n\r\f\rnext\n\r\f\r");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], (Paper::Page{"   title", "Xbcd", ""}));  // the space between the resets prints
    EXPECT_EQ(pages[1], (Paper::Page{"next", ""}));
    // Text after the last form feed is a page; a bare CR is not. A full form
    // goes on to the next sheet by itself; a line stops at column 80.
    EXPECT_EQ(pagesOf("a\f\r").size(), 1u);
    EXPECT_EQ(pagesOf("a\f\rb").size(), 2u);
    EXPECT_EQ(pagesOf(std::string(66, '\n') + "x").size(), 2u);
    EXPECT_EQ(pagesOf(std::string(100, 'y'))[0][0], std::string(80, 'y'));
}

TEST_F(PrintTest, PaperOfAListingHasOnePagePerFormFeed) {
    std::string bytes = engineBytes(*findListing("RPT_NUM"));
    auto pages = pagesOf(bytes);
    std::size_t feeds = std::count(bytes.begin(), bytes.end(), '\f');
    ASSERT_GE(feeds, 2u);
    EXPECT_EQ(pages.size(), feeds);
    EXPECT_EQ(pages[0][0], std::string(25, ' ') + "Ostrane Report");
    EXPECT_EQ(pages[1][59], std::string(71, ' ') + "PAGE   2");
}

// ---- the PDF ----

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}
bool haveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

TEST_F(PrintTest, ThePdfHasOnePagePerPrintedPageAndTheirText) {
    if (!pdfSupported()) {
        EXPECT_EQ(run({"print", dir, "RPT_NUM", "--pdf", path("a.pdf")}).status, 2);
        GTEST_SKIP() << "built without PDF support";
    }
    addDrawnProblem(9001);
    std::string bytes = engineBytes(*findListing("RPT_NUM"));
    std::size_t feeds = std::count(bytes.begin(), bytes.end(), '\f');
    std::string pdf = path("num.pdf");
    Outcome o = run({"print", dir, "RPT_NUM", "--pdf", pdf});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string file = readFile(pdf);
    ASSERT_EQ(file.substr(0, 5), "%PDF-");
    // Pages counted in the file itself: each page object is "/Type /Page"
    // followed by something other than the "s" of the page tree.
    std::size_t pages = 0;
    for (std::size_t at = 0; (at = file.find("/Type /Page", at)) != std::string::npos; at += 11)
        pages += file.compare(at + 11, 1, "s") != 0;
    EXPECT_EQ(pages, feeds);
    if (haveTool("pdfinfo")) {
        EXPECT_NE(commandOutput("pdfinfo '" + pdf + "'").find("Pages:           " + std::to_string(feeds)),
                  std::string::npos);
    }
    if (!haveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed: the text is not checked";
    std::string text = commandOutput("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(text.find("Ostrane Report"), std::string::npos);
    EXPECT_NE(text.find("PAGE   " + std::to_string(feeds)), std::string::npos);
    EXPECT_NE(text.find("M\u00fcller"), std::string::npos) << text;
    EXPECT_NE(text.find("\u2554\u2550\u2550\u2557 boxed"), std::string::npos);
    EXPECT_NE(text.find("caf\u00e9 \u2500\u2500\u2500 line"), std::string::npos);
    EXPECT_EQ(text.find("\x1b"), std::string::npos);
}

TEST_F(PrintTest, APdfThatCannotBeWrittenIsAPrinterFailure) {
    if (!pdfSupported()) GTEST_SKIP() << "built without PDF support";
    Outcome o = run({"print", dir, "RPT_NUM", "--pdf", path("no/such/folder/x.pdf")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("qvtool: PRINTER: "), std::string::npos) << o.err;
}

}  // namespace
}  // namespace qv::tool
