// Damaged data folders: every file cut short is found by the check, refused
// by the record-file services, and never exported as if whole.
#include "base/clock.h"
#include "data/errors.h"
#include "data/record_file.h"
#include "data/records.h"
#include "qvtool_fixture.h"
#include "tools/demo_data.h"
#include "tools/open_file.h"

namespace qv::tool {
namespace {

namespace fs = std::filesystem;

enum class Cut { ToZero, ToHalf, ByOneByte };

struct Damage {
    const char* file;
    Cut cut;
};

const Damage kDamage[] = {
    {"QVLOG.DAT", Cut::ToZero},  {"QVLOG.DAT", Cut::ToHalf},  {"QVLOG.DAT", Cut::ByOneByte},
    {"QVLOG.MEM", Cut::ToZero},  {"QVLOG.MEM", Cut::ToHalf},  {"QVLOG.MEM", Cut::ByOneByte},
    {"QVDEPT.DAT", Cut::ToZero}, {"QVDEPT.DAT", Cut::ToHalf}, {"QVDEPT.DAT", Cut::ByOneByte},
    {"QVPRI.DAT", Cut::ToHalf},  {"QVASSGN.DAT", Cut::ByOneByte},
};

const char* cutName(Cut c) {
    return c == Cut::ToZero ? "to 0" : c == Cut::ToHalf ? "to half" : "by one byte";
}

// The first failure met by opening the file and reading every record slot
// through the record-file services: its code and report, 0 if none.
std::pair<int, std::string> firstFailure(const data::FileDecl& decl, const std::string& dir) {
    SystemClock clock;
    OpenedFile f = makeFile(decl, dir, clock);
    f.file->share();
    if (f.file->errorCode() != 0) return {f.file->errorCode(), f.file->error()};
    data::RecordNumber slots = f.file->slotCount();
    for (data::RecordNumber n = 1; n <= slots; ++n) {
        f.file->get(n);
        int code = f.file->errorCode();
        if (code != 0 && code != data::kRecordNotFound) return {code, data::formatReport(f.file->result())};
    }
    return {0, ""};
}

TEST_F(QvtoolTest, FilesCutShortAreReportedAndNeverExportedAsWhole) {
    ASSERT_EQ(run({"demo", path("good"), "--problems", "200"}).status, 0);
    for (const Damage& d : kDamage) {
        std::string base(d.file, std::string_view(d.file).find('.'));
        SCOPED_TRACE(std::string(d.file) + " cut " + cutName(d.cut));
        std::string dir = path("bad");
        fs::remove_all(dir);
        fs::copy(path("good"), dir);
        std::uintmax_t size = fs::file_size(dir + "/" + d.file);
        fs::resize_file(dir + "/" + d.file,
                        d.cut == Cut::ToZero ? 0 : d.cut == Cut::ToHalf ? size / 2 : size - 1);

        Outcome check = run({"check", dir});
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.out.find(std::string(d.file) + ": "), std::string::npos) << check.out;

        std::string whole = exported(path("good"), base);
        Outcome out = run({"export", dir, base});
        if (out.status == 0) {
            EXPECT_EQ(out.out, whole);
        } else {
            EXPECT_EQ(out.status, 1);
            EXPECT_NE(out.err.find(d.file), std::string::npos) << out.err;
            EXPECT_NE(out.err.find("qvtool check " + dir), std::string::npos) << out.err;
        }
        std::string csv = path("out.csv");
        fs::remove(csv);
        Outcome toFile = run({"export", dir, base, "--out", csv});
        EXPECT_EQ(toFile.status, out.status);
        EXPECT_EQ(fs::exists(csv), toFile.status == 0);

        auto [code, text] = firstFailure(*fileByName(base), dir);
        int expected = d.cut != Cut::ToZero ? data::kDamagedFile
                       : base + ".MEM" == d.file ? data::kInvalidMemoFile
                                                 : data::kInvalidDataFile;
        if (out.status == 0) continue;  // what was cut held nothing (one byte of padding)
        EXPECT_EQ(code, expected) << text;
        if (code == data::kDamagedFile) {
            EXPECT_NE(text.find(d.file), std::string::npos) << text;
        }
    }
}

// Damage a printout meets (the memo of the last problem saved cut short)
// fails the command with its exit status and the report naming the file;
// qvtool goes on to return, whether the damage is met by the run of a
// listing or by the memo's own read.
TEST_F(QvtoolTest, DamageMetByAPrintoutFailsTheCommandNamingTheFile) {
    ASSERT_EQ(run({"demo", path("bad"), "--problems", "50"}).status, 0);
    const DemoProblem last = demoProblem(49, 50);
    ASSERT_FALSE(last.memoLines.empty());
    const std::string memo = path("bad") + "/QVLOG.MEM";
    fs::resize_file(memo, fs::file_size(memo) - 1);
    const std::vector<std::vector<std::string>> commands = {
        {"print", path("bad"), "RPT_NUM", "--out", path("out.txt")},
        {"print", path("bad"), "RPT_QVMEMO", "--number", std::to_string(last.number), "--out", path("out.txt")},
    };
    for (const std::vector<std::string>& c : commands) {
        SCOPED_TRACE(c[2]);
        Outcome o = run(c);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("qvtool: QVLOG.MEM: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("(error 91)"), std::string::npos) << o.err;
    }
}

}  // namespace
}  // namespace qv::tool
