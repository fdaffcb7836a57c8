// A data folder for the mail tests, changed as stations change it (through
// the record-update service, with the history attached), and the code
// tables filled.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "data/checker.h"
#include "data/history.h"
#include "data/record_update.h"
#include "data/records.h"

namespace qv::mail::test {

class MailFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvmail-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The data folder is a subdirectory of the temporary root, so the root itself is a plain
        // directory that no test made a data folder; the last MailIn test relies on that when it
        // hands `root` to storeMail.
        dir = root + "/d";
        std::filesystem::create_directories(dir);
        std::string message;
        ASSERT_TRUE(data::createFolder(dir, &message)) << message;
        // These rows are what the tests match against: MailIn::take defaults to "accounting" and
        // "jones", the fixture's own reports use "ACCOUNTING", and the Notices priority lookup
        // returns this description for level 2.
        addRow<data::QvDeptFile>([](data::QVDRecord& r) { r.Dept = "ACCOUNTING"; });
        addRow<data::QvAssignFile>([](data::QVARecord& r) { r.AssignTo = "Jones"; });
        addRow<data::QvPriFile>([](data::QVPRecord& r) {
            r.Priority = 2;
            r.Description = "Urgent - today";
        });
    }
    // remove_all on the root removes the data folder and anything else a test wrote beside it.
    void TearDown() override { std::filesystem::remove_all(root); }

    // Writes one row to a code table with no History attached, so table rows never appear among
    // the history entries that the tests read. An ASSERT failure here returns only from this
    // helper, not from the calling test.
    template <class File, class Fill>
    void addRow(Fill fill) {
        File f(dir, clock);
        f.share();
        ASSERT_EQ(f.errorCode(), 0) << f.error();
        f.clear();
        fill(f.rec);
        f.add();
        ASSERT_EQ(f.errorCode(), 0) << f.error();
    }

    // A problem as a station named `who` adds it.
    void report(const std::string& who, std::int32_t number, const std::string& assign, const std::string& user,
                const std::string& program = "qvlog") {
        // The History is attached before share(), so the Add below is recorded with `who` and
        // `program`; notice rules depend on both, and a program such as "qvtool import" makes a
        // report that tells nobody.
        data::QvLogFile log(dir, clock);
        data::History h(dir, clock);
        h.setWho(who);
        h.setProgram(program);
        h.attach(log);
        log.share();
        ASSERT_EQ(log.errorCode(), 0) << log.error();
        log.clear();
        log.rec.Number = number;
        log.rec.Status = "O";
        log.rec.Priority = 2;
        log.rec.OpenDate = clock.today();
        // Written by hand to match the fixed clock's time, as mail in stores it.
        log.rec.TimeOpened = " 9:05:03";
        log.rec.AssignTo = assign;
        log.rec.UserReporting = user;
        log.rec.Dept = "ACCOUNTING";
        log.rec.Description = "PRINTER JAMS";
        log.rec.ProblemLine[0] = "The printer jams on every page.";
        // An Add through the record-update service with pointer 0 and an empty reference image;
        // anything other than Written fails the test.
        data::UpdateResult u = data::updateRecord(log, {data::Operation::Add, 0, {}, log.image()});
        ASSERT_EQ(u.outcome, data::Outcome::Written) << u.text;
    }

    // A change of problem `number` by a station named `who`.
    template <class Edit>
    void change(const std::string& who, std::int32_t number, Edit edit) {
        data::QvLogFile log(dir, clock);
        data::History h(dir, clock);
        h.setWho(who);
        h.attach(log);
        log.share();
        log.clear();
        log.rec.Number = number;
        // Looks the problem up by number; a missing number shows up as a nonzero errorCode on the
        // next line.
        log.get(data::QVLRecord::NumberKey);
        ASSERT_EQ(log.errorCode(), 0) << log.error();
        // The image and record pointer are taken before `edit` runs, so the Change carries the
        // record as it was read; updateRecord compares that with the folder's copy, and the
        // history can hold both sides.
        const data::RecordImage reference = log.image();
        const data::RecordNumber pointer = log.pointer();
        edit(log.rec);
        data::UpdateResult u = data::updateRecord(log, {data::Operation::Change, pointer, reference, log.image()});
        ASSERT_EQ(u.outcome, data::Outcome::Written) << u.text;
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT needs a void function; on a failed
    // lookup it still returns whatever `log.rec` holds.
    data::QVLRecord stored(std::int32_t number) {
        data::QvLogFile log(dir, clock);
        log.share();
        log.clear();
        log.rec.Number = number;
        log.get(data::QVLRecord::NumberKey);
        EXPECT_EQ(log.errorCode(), 0) << log.error();
        return log.rec;
    }
    std::uint32_t problems() {
        data::QvLogFile log(dir, clock);
        log.share();
        return log.recordCount();
    }

    // Binary mode keeps bytes and line ends exactly as given.
    static void writeFile(const std::string& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string readFile(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string root, dir;
    // A fixed day and time, so every stored open date and TimeOpened in the tests is predictable.
    FixedClock clock{dayNumber({2026, 12, 13}), timeNumber({9, 5, 3, 0})};
};

}  // namespace qv::mail::test
