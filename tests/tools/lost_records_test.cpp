// A problem log that lost records: no station writes into it or mends it
// into a shorter log; the check says which records are missing; a rebuild
// keeps every whole record and names each one it could not keep; the check
// after it still reports the losses; recover puts back what the history
// holds and names what it cannot.
#include <filesystem>
#include <regex>

#include "base/clock.h"
#include "data/errors.h"
#include "data/history.h"
#include "data/record_file.h"
#include "data/records.h"
#include "qvtool_fixture.h"

namespace qv::tool {
namespace {

namespace fs = std::filesystem;

// Lines of `text` that hold `part`.
int linesWith(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
}

class LostRecords : public QvtoolTest {
protected:
    // Records 1-10 loaded by demo (no images in the history), 11-40
    // imported (their images are), and record 30 changed afterwards, with a
    // memo of 16 lines (the last blocks of the memo file).
    void SetUp() override {
        QvtoolTest::SetUp();
        dir = path("d");
        ASSERT_EQ(run({"demo", dir, "--problems", "10"}).status, 0);
        std::string csv = kProblemColumns;
        for (int i = 11; i <= 40; ++i) csv += problemRow(5000 + i, "imported " + std::to_string(i));
        writeFile(path("more.csv"), csv);
        ASSERT_EQ(run({"import", dir, "QVLOG", path("more.csv")}).status, 0);
        data::QvLogFile log(dir, clock);
        data::History history(dir, clock);
        history.attach(log);
        log.share();
        log.get(data::RecordNumber(30));
        ASSERT_EQ(log.errorCode(), 0);
        log.rec.Description = "changed after the import";
        for (int i = 0; i < 16; ++i) log.rec.ProblemLine[std::size_t(i)] = "line " + std::to_string(i) + std::string(60, 'x');
        log.put();
        ASSERT_EQ(log.errorCode(), 0);
    }
    // Cut QVLOG.DAT inside record `whole + 1`.
    void cutAfter(data::RecordNumber whole) {
        const std::uintmax_t size = fs::file_size(data());
        const std::uintmax_t slot = (size - offset()) / 40;
        fs::resize_file(data(), offset() + whole * slot + slot / 2);
    }
    std::uintmax_t offset() {
        data::QvLogFile log(dir, clock);
        log.share();
        const std::uintmax_t slots = log.slotCount();
        return fs::file_size(data()) - slots * (data::QVLRecord::decl().slotLength());
    }
    std::string data() const { return dir + "/QVLOG.DAT"; }
    SystemClock clock;
    std::string dir;
};

TEST_F(LostRecords, NoStationWritesIntoACutLogOrMendsItShorter) {
    data::QvLogFile before(dir, clock);
    std::vector<data::Result> reports;
    before.setFailureWatch([&](const data::Result& r) { reports.push_back(r); });
    before.share();
    before.get(data::RecordNumber(1));  // the header as it was, in this station's memory
    ASSERT_EQ(before.errorCode(), 0);
    cutAfter(20);
    const std::uintmax_t cut = fs::file_size(data());

    // An add would write past the cut, leaving zeros where records 21-40
    // were, which a later repair would take for deleted records.
    before.clear();
    before.rec.Number = 9999;
    before.add();
    EXPECT_EQ(before.errorCode(), data::kDamagedFile);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().file, "QVLOG.DAT");
    EXPECT_EQ(fs::file_size(data()), cut) << "nothing written";

    // Reads go on meeting the cut (a repair on the spot would hide it).
    for (int i = 0; i < 2; ++i) {
        before.clear();
        before.set(data::QVLRecord::NumberKey);
        while (before.errorCode() == 0) before.next();
        EXPECT_EQ(before.errorCode(), data::kDamagedFile);
    }
    data::QvLogFile late(dir, clock);
    late.setFailureWatch([](const data::Result&) {});
    late.share();
    EXPECT_EQ(late.errorCode(), data::kDamagedFile) << late.error();
    EXPECT_EQ(fs::file_size(data()), cut);

    Outcome check = run({"check", dir});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(linesWith(check.out, "QVLOG.DAT: the header counts 40 record slots, the file holds 20 whole: "
                                   "records 21 to 40 missing"),
              1)
        << check.out;
}

// Slots the header counts that hold no record (zeros where records were) are
// missing records too: a repair after a station died mid-change refuses
// them instead of making them deleted records.
TEST_F(LostRecords, TheRepairOfAnUnfinishedChangeKeepsMissingRecordsAsDamage) {
    {
        std::fstream f(data(), std::ios::in | std::ios::out | std::ios::binary);
        const std::uintmax_t slot = data::QVLRecord::decl().slotLength();
        const std::uintmax_t at = offset() + 24 * slot;  // record 25
        f.seekp(std::streamoff(at));
        const std::string zeros(std::size_t(slot * 3), '\0');  // records 25-27
        f.write(zeros.data(), std::streamsize(zeros.size()));
        f.seekg(69);
        char w[2];
        f.read(w, 2);
        w[1] = char(w[1] | 0x80);  // the "changing" mark of a station that died
        f.seekp(69);
        f.write(w, 2);
    }
    data::QvLogFile log(dir, clock);
    std::string report;
    log.setFailureWatch([&](const data::Result& r) { report = r.text; });
    log.share();
    if (log.errorCode() == data::kKeyFileMustBeRebuilt) log.build();
    EXPECT_EQ(log.errorCode(), data::kDamagedFile) << log.error();
    EXPECT_EQ(report, "QVLOG.DAT: RECORD 25 HOLDS NO RECORD (STATUS 0)");
    log.close();
    EXPECT_EQ(run({"export", dir, "QVLOG"}).status, 1) << "still refused, not mended";

    Outcome rebuild = run({"rebuild", dir, "QVLOG"});
    EXPECT_EQ(rebuild.status, 1);
    for (int n : {25, 26, 27}) EXPECT_EQ(linesWith(rebuild.out, "lost record " + std::to_string(n) + " of QVLOG.DAT"), 1) << rebuild.out;
    EXPECT_EQ(linesWith(rebuild.out, "lost record"), 3) << rebuild.out;
}

TEST_F(LostRecords, RebuildKeepsTheWholeRecordsAndRecoverPutsBackWhatTheHistoryHolds) {
    const std::string whole = exported(dir, "QVLOG");
    cutAfter(5);

    Outcome rebuild = run({"rebuild", dir, "QVLOG"});
    EXPECT_EQ(rebuild.status, 1) << "records were lost";
    EXPECT_EQ(linesWith(rebuild.out, "35 records could not be kept"), 1) << rebuild.out;
    for (int n = 6; n <= 40; ++n) {
        SCOPED_TRACE(n);
        const std::string line = "lost record " + std::to_string(n) + " of QVLOG.DAT";
        EXPECT_EQ(linesWith(rebuild.out, line), 1) << rebuild.out;
        EXPECT_EQ(linesWith(rebuild.out, line + (n <= 10 ? ": the history holds no image" : " (problem ")), 1)
            << rebuild.out;
    }
    EXPECT_EQ(linesWith(rebuild.out, "qvtool recover " + dir), 1) << rebuild.out;

    // The five whole records, and nothing else, are in the log now.
    const std::string kept = exported(dir, "QVLOG");
    EXPECT_NE(kept.find("\n1005,"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("\n1006,"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("\n50"), std::string::npos) << kept;

    // The check does not call the log sound: every lost record is named.
    Outcome check = run({"check", dir});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(linesWith(check.out, "no faults found"), 0) << check.out;
    EXPECT_EQ(linesWith(check.out, " was lost at "), 35) << check.out;
    EXPECT_EQ(linesWith(check.out, "it cannot be recovered"), 5) << check.out;

    Outcome recover = run({"recover", dir});
    EXPECT_EQ(recover.status, 1) << "five cannot be put back";
    EXPECT_EQ(linesWith(recover.out, "put back record"), 30) << recover.out;
    for (int n = 6; n <= 10; ++n)
        EXPECT_EQ(linesWith(recover.out, "record " + std::to_string(n) + " of QVLOG.DAT cannot be recovered"), 1)
            << recover.out;

    // Every imported problem is back, record 30 as it was changed last.
    const std::string after = exported(dir, "QVLOG");
    for (int i = 11; i <= 40; ++i) {
        const std::string number = std::to_string(5000 + i);
        const std::string text = i == 30 ? "changed after the import" : "imported " + std::to_string(i);
        EXPECT_TRUE(std::regex_search(after, std::regex("\n" + number + ",[^\r]*" + text))) << number << after;
    }
    check = run({"check", dir});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(linesWith(check.out, " was lost at "), 5) << check.out;
    EXPECT_EQ(linesWith(run({"history", dir}).out, "(qvtool recover)  add"), 30);

    // Run again, nothing is put back twice.
    recover = run({"recover", dir});
    EXPECT_EQ(linesWith(recover.out, "put back record"), 0) << recover.out;
}

// The memo file cut short inside the last memo: the rebuild keeps the
// record with what is left of its memo and names it; the check reports it
// until recover writes the whole memo back.
TEST_F(LostRecords, AMemoCutShortIsNamedAndPutBack) {
    const std::string memo = dir + "/QVLOG.MEM";
    fs::resize_file(memo, fs::file_size(memo) - 256 - 100);

    Outcome rebuild = run({"rebuild", dir, "QVLOG"});
    EXPECT_EQ(rebuild.status, 1);
    EXPECT_EQ(linesWith(rebuild.out, "record 30 of QVLOG.DAT (problem 50.30) kept with its memo cut short: the "
                                     "history holds its last image"),
              1)
        << rebuild.out << rebuild.err;
    EXPECT_EQ(linesWith(rebuild.out, "lost record"), 0) << rebuild.out;

    Outcome check = run({"check", dir});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(linesWith(check.out, "record 30 of QVLOG.DAT (problem 50.30) lost the end of its memo at "), 1)
        << check.out;

    Outcome recover = run({"recover", dir});
    EXPECT_EQ(recover.status, 0) << recover.out;
    EXPECT_EQ(linesWith(recover.out, "put back the whole memo of record 30"), 1) << recover.out;
    EXPECT_NE(exported(dir, "QVLOG").find("line 15" + std::string(60, 'x')), std::string::npos);
    check = run({"check", dir});
    EXPECT_EQ(check.status, 0) << check.out;
}

}  // namespace
}  // namespace qv::tool
