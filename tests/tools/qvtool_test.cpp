// qvtool's commands end to end on real data folders.
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "data/record_file.h"
#include "qvtool_fixture.h"

namespace qv::tool {
namespace {

namespace fs = std::filesystem;

// The four files a demo folder holds, compared one by one between two demo runs below.
const char* const kFiles[] = {"QVLOG", "QVDEPT", "QVPRI", "QVASSGN"};

// Two demo folders built with the same problem count must export byte for byte the same, so
// nothing in the demo data depends on the run.
TEST_F(QvtoolTest, DemoFolderChecksCleanAndIsTheSameEveryTime) {
    Outcome demo = run({"demo", path("a"), "--problems", "60"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    Outcome check = run({"check", path("a")});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("no faults"), std::string::npos);

    ASSERT_EQ(run({"demo", path("b"), "--problems", "60"}).status, 0);
    for (const char* file : kFiles) EXPECT_EQ(exported(path("a"), file), exported(path("b"), file)) << file;

    // The header row gives the columns in the file's own order, which differs from the order
    // import accepts (any order, as the next tests show).
    std::string log = exported(path("a"), "QVLOG");
    EXPECT_EQ(log.substr(0, log.find("\r\n")),
              "Number,Status,Priority,CloseDate,OpenDate,TimeOpened,AssignTo,UserReporting,Dept,"
              "Description,ReqdCompDate,ProblemText");
    // 60 problems (rows may span lines: count record starts instead).
    int rows = 0;
    // Memo lines inside a quoted field are joined by a bare "\n", so counting only "\r\n" pairs
    // counts records: 60 problems plus the header make 61.
    for (std::size_t p = 0; (p = log.find("\r\n", p)) != std::string::npos; p += 2) ++rows;
    EXPECT_EQ(rows, 61);
    // The lowercase name is accepted. Each find looks for a row that starts a line, here the
    // priority levels 1 and 10.
    std::string pri = exported(path("a"), "qvpri");
    EXPECT_NE(pri.find("\r\n1,"), std::string::npos);
    EXPECT_NE(pri.find("\r\n10,"), std::string::npos);
}

// A problem log with what a CSV round trip could get wrong: code-page
// characters, commas and quotes, blank memo lines, full-width lines, a
// deleted slot, the first and last dates; and a problem no form could
// store (number -42, written to the file by other means).
void addAwkwardProblems(const std::string& dir) {
    // A fixed clock keeps what the added records take from the clock the same on every run.
    FixedClock clock(dayNumber({2024, 1, 2}), 100);
    data::QvLogFile log(dir, clock);
    log.share();
    ASSERT_EQ(log.errorCode(), 0) << log.error();
    // Each add starts from a cleared record, so no field of the previous problem carries over into
    // the next.
    auto add = [&](std::int32_t number, std::string_view dept, std::string_view description) {
        log.clear();
        log.rec.Number = number;
        log.rec.Status = "O";
        log.rec.Priority = 3;
        log.rec.AssignTo = "Eli Novak";
        log.rec.Dept = dept;
        log.rec.Description = description;
        log.add();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
    };
    // The expected export of this row (checked at the end of the next test) shows the code-page
    // letter as UTF-8, and the comma and doubled quotes inside one quoted field.
    add(9001, "Sales", "M\x9A" "NCHEN, \"OST\"");
    log.rec.ProblemLine[1] = "LINE TWO AFTER A BLANK ONE";
    log.rec.ProblemLine[15] = std::string(76, '\xDB');
    // The first and last dates the export must carry: they come back as 1801-01-01 and 2099-12-31.
    log.rec.OpenDate = dayNumber({1801, 1, 1});
    log.rec.ReqdCompDate = dayNumber({2099, 12, 31});
    log.rec.Status = "C";
    log.put();
    ASSERT_EQ(log.errorCode(), 0) << log.error();
    // Added and then removed, 9002 leaves a deleted slot that the export must skip; the test
    // checks that "9002" is nowhere in the CSV.
    add(9002, "Legal", "TO BE DELETED");
    log.remove();
    ASSERT_EQ(log.errorCode(), 0) << log.error();
    // Number -42 is outside 1 to 9999999, so import refuses its row; the leading spaces of its
    // description must survive the export unchanged.
    add(-42, "Legal", "  LEADING");
}

// Blank records in the code tables: one of a single blank field in the
// slot of a deleted department (so it is exported first), one at the end of
// the assignees, a priority 0 without a wording.
template <class Record>
void addBlankRecord(const std::string& dir, bool inFirstSlot) {
    FixedClock clock(dayNumber({2024, 1, 2}), 100);
    data::DataFile<Record> file(dir, clock);
    file.share();
    ASSERT_EQ(file.errorCode(), 0) << file.error();
    // Deleting record 1 frees the first slot, so the blank record added next takes it and is
    // exported before the others.
    if (inFirstSlot) {
        file.get(data::RecordNumber(1));
        file.remove();
        ASSERT_EQ(file.errorCode(), 0) << file.error();
    }
    // clear then add stores a record whose fields are all blank or zero.
    file.clear();
    file.add();
    ASSERT_EQ(file.errorCode(), 0) << file.error();
}

// What the rules allow comes back exactly; what no form could store (a
// blank assignee, a level 0 without its wording, problem -42) is refused
// with its line and field, and nothing of it is stored.
TEST_F(QvtoolTest, ExportThenImportIntoAnEmptyFolderGivesTheSameRecords) {
    ASSERT_EQ(run({"demo", path("a"), "--problems", "25"}).status, 0);
    addAwkwardProblems(path("a"));
    // Only the department table puts its blank record in the first slot; the assignee and priority
    // blanks go at the end.
    addBlankRecord<data::QVDRecord>(path("a"), true);
    addBlankRecord<data::QVARecord>(path("a"), false);
    addBlankRecord<data::QVPRecord>(path("a"), false);
    {
        // The department the blank one replaced, back at the end: the
        // problems choose it.
        FixedClock clock(dayNumber({2024, 1, 2}), 100);
        // Without the deleted department back in the table, the problems that name it would be
        // refused on import as not in the department table.
        data::QvDeptFile depts(path("a"), clock);
        depts.share();
        depts.clear();
        depts.rec.Dept = "Accounting";
        depts.add();
        ASSERT_EQ(depts.errorCode(), 0) << depts.error();
    }
    ASSERT_EQ(run({"create", path("b")}).status, 0);

    // refused is a fragment of the only error expected for that file. dropped is that row with the
    // "\r\n" before and after it, so it is found as a whole row.
    struct Expected {
        const char* file;
        std::string refused;  // the only row refused, or ""
        std::string dropped;  // its row as exported
    } expected[] = {
        {"QVDEPT", "", ""},
        {"QVPRI", ":12: row refused: Priority: required", "\r\n0,\r\n"},
        {"QVASSGN", ":10: row refused: AssignTo: required", "\r\n\"\"\r\n"},
        {"QVLOG", ": row refused: Number: must be from 1 to 9999999", "\r\n-42,O,3,,,,Eli Novak,,Legal,  LEADING,,\r\n"},
    };
    // The tables are imported before QVLOG, because each problem row is checked against the
    // departments, levels and assignees already stored in b.
    for (const Expected& e : expected) {
        std::string csv = path(std::string(e.file) + ".csv");
        Outcome out = run({"export", path("a"), e.file, "--out", csv});
        ASSERT_EQ(out.status, 0) << out.err;
        Outcome in = run({"import", path("b"), e.file, csv});
        // One refused row makes the status 1; the other rows of the file are still added.
        EXPECT_EQ(in.status, e.refused.empty() ? 0 : 1) << e.file << ": " << in.err;
        // An export has no empty lines, so import must report none skipped.
        EXPECT_EQ(in.out.find("skipped"), std::string::npos) << in.out;
        std::string all = readFile(csv);
        if (!e.refused.empty()) {
            EXPECT_NE(in.err.find(e.refused), std::string::npos) << in.err;
            EXPECT_NE(in.out.find("refused 1 row"), std::string::npos) << in.out;
            const std::size_t at = all.find(e.dropped);
            ASSERT_NE(at, std::string::npos) << e.file;
            // Erasing all but the last two characters removes the leading "\r\n" and the row
            // itself. For "A\r\n0,\r\nB" with dropped "\r\n0,\r\n" (6 characters), 4 are erased,
            // leaving "A\r\nB".
            all.erase(at, e.dropped.size() - 2);
        }
        // What b exports must equal a's export less the refused row: every accepted field comes
        // back exactly.
        EXPECT_EQ(exported(path("b"), e.file), all) << e.file;
    }
    // The blank department from the first slot is exported first, as a quoted empty field.
    EXPECT_EQ(readFile(path("QVDEPT.csv")).substr(0, 10), "Dept\r\n\"\"\r\n");
    std::string log = readFile(path("QVLOG.csv"));
    // Blank fields export as nothing, dates as year-month-day, and memo lines joined by "\n"
    // inside one quoted field.
    EXPECT_NE(log.find("\r\n9001,C,3,,1801-01-01,,Eli Novak,,Sales,\"MÜNCHEN, \"\"OST\"\"\",2099-12-31,\"\nLINE TWO AFTER A BLANK ONE\n"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("9002"), std::string::npos);
    EXPECT_EQ(run({"check", path("b")}).status, 0);
}

// A row is a new problem: every field checked by the rules every form
// keeps, its department, level and assignee from the tables.
TEST_F(QvtoolTest, ImportRefusesBadRowsByLineNumberAndWritesNothingOfThem) {
    ASSERT_EQ(run({"demo", path("d"), "--problems", "0"}).status, 0);
    std::string seventeen;
    for (int i = 1; i <= 17; ++i) seventeen += "line " + std::to_string(i) + (i < 17 ? "\n" : "");
    // ok supplies Status, Priority, AssignTo and Description, after the Dept, Number and
    // ProblemText that each row gives first.
    const std::string ok = ",O,3,Eli Novak,fine";
    std::string csv =
        "Dept,Number,ProblemText,Status,Priority,AssignTo,Description\r\n"  // 1: columns in any order
        "Sales,1,fine" + ok + "\r\n"                                      // 2
        "Sales,1,same number" + ok + "\r\n"                               // 3: duplicate key
        "Legal,2,\"" + seventeen + "\"" + ok + "\r\n"                     // 4-20: 17 memo lines
        "Legal,3,\"ok\n" + std::string(77, 'x') + "\"" + ok + "\r\n"      // 21-22: memo line of 77
        "A department too long,4," + ok + "\r\n"                          // 23
        "Caf\xC3\xA9 \xE2\x82\xAC,5," + ok + "\r\n"                       // 24: euro sign
        "Legal,six," + ok + "\r\n"                                        // 25
        "Legal,7\r\n"                                                     // 26: a field short
        "Le\"gal,8," + ok + "\r\n"                                        // 27: stray quote
        "Legal,12345678," + ok + "\r\n"                                   // 28: 8 digits
        "\"Help Desk\",9,\"two\nlines\"" + ok + "\r\n"                    // 29-30
        "Nowhere,10," + ok + "\r\n";                                      // 31: no such department
    writeFile(path("in.csv"), csv);
    Outcome o = run({"import", path("d"), "QVLOG", path("in.csv")});
    EXPECT_EQ(o.status, 1);
    for (int line : {3, 4, 21, 23, 24, 25, 26, 27, 28, 31})
        EXPECT_NE(o.err.find("in.csv:" + std::to_string(line) + ": row refused"), std::string::npos)
            << "line " << line << " in:\n" << o.err;
    EXPECT_NE(o.err.find("CREATES DUPLICATE KEY"), std::string::npos);
    EXPECT_NE(o.err.find("in.csv:31: row refused: Dept: not in the department table"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("added 2 records to QVLOG, refused 10 rows"), std::string::npos) << o.out;

    std::string log = exported(path("d"), "QVLOG");
    // The record comes back under the file's own column order, not the order of the CSV it came
    // from.
    EXPECT_NE(log.find("\r\n1,O,3,,,,Eli Novak,,Sales,fine,,fine\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\n9,O,3,,,,Eli Novak,,Help Desk,fine,,\"two\nlines\"\r\n"), std::string::npos) << log;
    int rows = 0;
    for (std::size_t p = 0; (p = log.find("\r\n", p)) != std::string::npos; p += 2) ++rows;
    // The header and the two added records make 3.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(run({"check", path("d")}).status, 0);
}

// Each case gets its own new folder. A message must stay under 1000 bytes even when the value is
// 10 million characters long, and invisible characters are named, such as U+200B.
TEST_F(QvtoolTest, ImportMessagesQuoteValuesShortAndVisibleAtTheRightLine) {
    const std::string huge(10'000'000, 'x');
    struct Case {
        const char* file;
        std::string csv;
        int status;
        std::string said;  // in the messages or the summary
    } cases[] = {
        {"QVLOG", "Number\r\n" + huge + "\r\n", 1, "in.csv:2: row refused: Number: not a whole number\n"},
        {"QVLOG", "Number,OpenDate\r\n1,2024-01-02\xE2\x80\x8B\r\n", 1,
         "in.csv:2: row refused: OpenDate: not a date"},
        {"QVDEPT", "Dept\r\nSa\xE2\x80\x8Bles\r\n", 1, "(U+200B) cannot be stored"},
        {"QVDEPT", "\xEF\xBB\xBF\xEF\xBB\xBF" "Dept\r\nSales\r\n", 1,
         "in.csv:1: bad header row: \"\\uFEFFDept\" is not a field of QVDEPT"},
        {"QVLOG",
         "Number,Dept,ProblemText\r\n1,Sales,\"two\nlines\"\r\n2,\"Le\ngal\",\"never closed\r\n3,Legal,\r\n", 1,
         "in.csv:5: row refused: the quote opened on this line is never closed"},
        {"QVDEPT", "\r\nDept\r\nSales\r\n\r\nLegal\n\n\"\"\r\n", 0,
         "read 3 rows: added 3 records to QVDEPT; skipped 3 empty lines: 1, 4, 6\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string dir = path("d" + std::to_string(++n));
        ASSERT_EQ(run({"create", dir}).status, 0);
        writeFile(path("in.csv"), c.csv);
        Outcome o = run({"import", dir, c.file, path("in.csv")});
        EXPECT_EQ(o.status, c.status) << c.said;
        // Refusals go to err and the summary to out, so both are searched.
        EXPECT_NE((o.err + o.out).find(c.said), std::string::npos) << c.said << " in:\n" << o.err << o.out;
        EXPECT_LT(o.err.size(), 1000u);
    }
}

TEST_F(QvtoolTest, ImportWithABadHeaderAddsNothing) {
    ASSERT_EQ(run({"create", path("d")}).status, 0);
    // An unknown field, a field named twice in another case, and an empty header (which makes
    // "Sales" the header) each stop the import before any row.
    for (const char* header : {"Number,Colour\r\n", "Dept,dept\r\n", ""}) {
        writeFile(path("in.csv"), std::string(header) + "Sales\r\n");
        Outcome o = run({"import", path("d"), "QVDEPT", path("in.csv")});
        EXPECT_EQ(o.status, 1) << header;
        EXPECT_NE(o.err.find("nothing imported"), std::string::npos) << o.err;
    }
    EXPECT_EQ(exported(path("d"), "QVDEPT"), "Dept\r\n");
}

// Every usage error exits 2 with a message, and the demo given a bad count creates no folder.
TEST_F(QvtoolTest, UsageErrorsExitWithTwo) {
    ASSERT_EQ(run({"create", path("d")}).status, 0);
    const std::string d = path("d");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", d},
        {"create"},
        {"create", d, "extra"},
        {"demo", path("e"), "--problems", "many"},
        {"demo", path("e"), "--problems"},
        {"check", path("missing")},
        {"rebuild", d, "QVNOTHING"},
        {"export", d},
        {"export", d, "NOFILE"},
        {"export", d, "QVLOG", "--colour", "red"},
        {"import", d, "QVLOG"},
        {"import", d, "QVLOG", path("missing.csv")},
    };
    for (const auto& words : cases) {
        Outcome o = run(words);
        std::string line;
        for (const auto& w : words) line += w + " ";
        EXPECT_EQ(o.status, 2) << line;
        EXPECT_FALSE(o.err.empty()) << line;
    }
    EXPECT_FALSE(fs::exists(path("e")));

    // Through the real program too: its exit status is the command's.
    std::string cmd = std::string(QVTOOL_PATH) + " frobnicate >/dev/null 2>&1";
    // std::system returns a wait status; WEXITSTATUS takes the program's exit code out of it.
    int raw = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2);
}

TEST_F(QvtoolTest, CreateMakesEveryFileAndRefusesToOverwrite) {
    Outcome o = run({"create", path("d")});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* name : {"QVLOG.DAT", "QVLOG.K01", "QVLOG.K08", "QVLOG.MEM", "QVDEPT.DAT",
                             "QVDEPT.K01", "QVPRI.DAT", "QVPRI.K02", "QVASSGN.DAT", "QVASSGN.K01"})
        EXPECT_TRUE(fs::exists(path("d") / fs::path(name))) << name;
    std::string help = readFile(path("d/QVLOG.HLP"));
    // rfind from position 0 is a starts-with test.
    EXPECT_EQ(help.rfind("[MAIN]\n", 0), 0u);
    for (const char* alternate : {"F2 or Ctrl-J", "Ctrl-X", "Ctrl-Home", "Ctrl-End", "Ctrl-P"})
        EXPECT_NE(help.find(alternate), std::string::npos) << alternate;
    // Every key the problem forms act on has its line under FORMS.
    ASSERT_NE(help.find("\nFORMS\n"), std::string::npos);
    // Searching only from the FORMS heading onward keeps a key named elsewhere in the help from
    // passing; each key must start a line indented by two spaces and be followed by a space.
    const std::string forms = help.substr(help.find("\nFORMS\n"));
    for (const char* key : {"Ctrl-Enter", "Ctrl-Esc", "F7", "F8", "F9", "F10", "Alt-D", "F1"})
        EXPECT_NE(forms.find("\n  " + std::string(key) + " "), std::string::npos) << key;

    writeFile(path("one.csv"), "Dept\r\nSales\r\n");
    ASSERT_EQ(run({"import", path("d"), "QVDEPT", path("one.csv")}).status, 0);
    // A second create on a folder with data fails with status 1 and leaves the imported department
    // in place.
    Outcome again = run({"create", path("d")});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("nothing was created"), std::string::npos);
    EXPECT_EQ(exported(path("d"), "QVDEPT"), "Dept\r\nSales\r\n");

    // A folder holding only the help file gets no data files either.
    fs::create_directories(path("h"));
    // A folder holding only the help file is refused by both create and demo, and its help file is
    // left as it was.
    writeFile(path("h/QVLOG.HLP"), "[MAIN]\nmine\n");
    EXPECT_EQ(run({"create", path("h")}).status, 1);
    EXPECT_EQ(run({"demo", path("h")}).status, 1);
    EXPECT_FALSE(fs::exists(path("h/QVLOG.DAT")));
    EXPECT_EQ(readFile(path("h/QVLOG.HLP")), "[MAIN]\nmine\n");
}

TEST_F(QvtoolTest, CheckPrintsEachFaultAndRebuildMendsAStaleKey) {
    ASSERT_EQ(run({"demo", path("d"), "--problems", "20"}).status, 0);
    // Change record 6's department behind the key file's back: the data
    // offset is at header offset 21, the department 55 bytes into the record,
    // after the 5-byte slot header.
    {
        // Opened for reading and writing, so the bytes change in place and the key files are left
        // as they were.
        std::fstream dat(path("d/QVLOG.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        unsigned char header[25];
        dat.read(reinterpret_cast<char*>(header), sizeof header);
        // The four header bytes from offset 21 are read least significant first into the start of
        // the records.
        std::uint32_t dataOffset = header[21] | header[22] << 8 | header[23] << 16 | header[24] << 24;
        // The 5 * 110 term steps past the five records ahead of record 6; then 5 bytes of slot
        // header and 55 into the record reach the department.
        dat.seekp(dataOffset + 5 * 110 + 5 + 55);
        dat.write("ZZZZ", 4);
    }
    Outcome check = run({"check", path("d")});
    EXPECT_EQ(check.status, 1);
    // The changed department is reported under QVLOG.K07, the key file now out of step with the
    // data.
    EXPECT_NE(check.out.find("QVLOG.K07: "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("found in"), std::string::npos) << check.out;

    // Rebuilding QVLOG's keys from its data brings the folder back to a clean check.
    EXPECT_EQ(run({"rebuild", path("d"), "QVLOG"}).status, 0);
    EXPECT_EQ(run({"check", path("d")}).status, 0);
}

TEST_F(QvtoolTest, RebuildRestoresMissingKeyFiles) {
    ASSERT_EQ(run({"demo", path("d"), "--problems", "30"}).status, 0);
    std::string before = exported(path("d"), "QVLOG");
    // With a key file gone, export refuses to read QVLOG until that file's keys are rebuilt.
    fs::remove(path("d/QVLOG.K07"));
    fs::remove(path("d/QVPRI.K01"));
    Outcome refused = run({"export", path("d"), "QVLOG"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("KEY FILE MUST BE REBUILT"), std::string::npos) << refused.err;

    // A rebuild naming one file restores only that file's keys: QVPRI.K01 is still missing
    // afterwards.
    Outcome one = run({"rebuild", path("d"), "qvlog"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_FALSE(fs::exists(path("d/QVPRI.K01")));
    EXPECT_EQ(exported(path("d"), "QVLOG"), before);
    // Without a file name, rebuild restores the keys of every file.
    EXPECT_EQ(run({"rebuild", path("d")}).status, 0);
    EXPECT_TRUE(fs::exists(path("d/QVPRI.K01")));
    EXPECT_EQ(run({"check", path("d")}).status, 0);
}

}  // namespace
}  // namespace qv::tool
