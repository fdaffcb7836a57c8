// Data and memo files cut short: opening and every read that meets the
// missing part report the damaged-file error, naming the file, instead of
// returning short or shifted records.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "data_fixture.h"

namespace qv::data::test {
namespace {

class Damage : public DataFolderTest {
protected:
    // Problems 1-3, each with a memo of two blocks.
    void SetUp() override {
        DataFolderTest::SetUp();
        QvLogFile log(dir.path, clock);
        open(log);
        for (int n = 1; n <= 3; ++n) addProblem(log, n, "D", std::string(300, char('a' + n)));
    }
    // A station whose failures of the files are collected as met.
    struct Station {
        QvLogFile log;
        std::vector<Result> reports;
        Station(const std::string& folder, const Clock& clock) : log(folder, clock) {
            log.setFailureWatch([this](const Result& r) { reports.push_back(r); });
        }
    };
    void cutBy(const std::string& name, std::uintmax_t bytes) {
        std::filesystem::resize_file(dir.file(name), std::filesystem::file_size(dir.file(name)) - bytes);
    }
};

TEST_F(Damage, CutWhileOpenTheReadsThatMeetItFail) {
    cutBy("QVLOG.MEM", 1);  // the last block of problem 3's memo
    Station other(dir.path, clock);
    other.log.share();
    ASSERT_EQ(other.log.errorCode(), 0) << "its first block is whole";
    other.log.get(RecordNumber(3));
    EXPECT_EQ(other.log.errorCode(), kDamagedFile);
    ASSERT_EQ(other.reports.size(), 1u);
    EXPECT_EQ(other.reports[0].file, "QVLOG.MEM");
    other.log.get(RecordNumber(1));
    EXPECT_EQ(other.log.errorCode(), 0) << "what is whole still reads";
    EXPECT_EQ(other.log.rec.ProblemLine[3].view().substr(0, 3), "bbb");

    Station late(dir.path, clock);
    late.log.share();
    ASSERT_EQ(late.log.errorCode(), 0);
    cutBy("QVLOG.DAT", 1);
    late.log.get(RecordNumber(3));
    EXPECT_EQ(late.log.errorCode(), kDamagedFile);
    ASSERT_FALSE(late.reports.empty());
    EXPECT_EQ(late.reports.back().file, "QVLOG.DAT");
    late.log.clear();
    late.log.set(QVLRecord::NumberKey);
    for (int i = 0; i < 3 && late.log.errorCode() == 0; ++i) late.log.next();
    EXPECT_EQ(late.log.errorCode(), kDamagedFile) << "the key order leads to the cut record";

    // Neither file is marked for a rebuild that would hide the damage.
    Station again(dir.path, clock);
    again.log.share();
    EXPECT_EQ(again.log.errorCode(), kDamagedFile);
    EXPECT_EQ(again.log.error().substr(0, 10), "QVLOG.DAT:");
}

// Damage met through the library, with nothing set on the file, never ends
// the process: the read returns the failure (code, the report naming the
// file), the file keeps it as its fault until it is taken, the dump file
// keeps the report, and what is whole reads on. A child process meets it, so
// that a library that ended the process shows here as the child's status.
TEST_F(Damage, AFailureOfTheFilesIsReturnedAndNeverEndsTheProcess) {
    cutBy("QVLOG.MEM", 1);  // the last block of problem 3's memo
    const pid_t pid = ::fork();
    if (pid == 0) {
        QvLogFile log(dir.path, clock);
        if (!log.share().ok()) ::_exit(10);
        const Result r = log.get(RecordNumber(3));
        if (r.code != kDamagedFile || !r.fault() || r.file != "QVLOG.MEM") ::_exit(11);
        if (r.text.rfind("QVLOG.MEM: ", 0) != 0 || log.errorCode() != kDamagedFile) ::_exit(12);
        if (!log.fault() || log.fault()->text != r.text) ::_exit(13);
        if (!log.get(RecordNumber(1)).ok() || !log.fault()) ::_exit(14);  // kept until taken
        if (!log.takeFault() || log.fault()) ::_exit(15);
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited > 6000) {  // 60 s
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the child did not end";
        }
        ::usleep(10000);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-15: a step above failed; 3: the library ended the process";
    std::ifstream dump(dir.file("QVDUMP.TXT"));
    std::string line;
    std::getline(dump, line);
    EXPECT_NE(line.find("QVLOG.MEM: "), std::string::npos) << line;
    EXPECT_NE(line.find("(error 91)"), std::string::npos) << line;
}

TEST_F(Damage, OpeningRefusesAMemoChainStartingPastTheEnd) {
    std::filesystem::resize_file(dir.file("QVLOG.MEM"), 6 + 3 * 256);  // problem 1's memo and a half
    Station st(dir.path, clock);
    st.log.share();
    EXPECT_EQ(st.log.errorCode(), kDamagedFile);
    EXPECT_NE(st.log.error().find("QVLOG.MEM: THE MEMO OF RECORD 3"), std::string::npos) << st.log.error();
    EXPECT_FALSE(st.log.isOpen());
}

// A header counting billions of slots in a file of three: the check reads
// what the file holds and reports the count, instead of reading slot after
// missing slot.
TEST_F(Damage, CheckOfAHeaderCountingBillionsOfSlotsEnds) {
    {
        std::fstream f(dir.file("QVLOG.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(5);
        f.write("\xfe\xff\xff\xff", 4);
    }
    auto faults = checkFolder(dir.path);
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faultsText(faults).find("4294967294 record slots"), std::string::npos) << faultsText(faults);
}

// A change writes the key nodes it holds through a mapping of the key file.
// A key file cut to nothing under the station (by hand: no station's change
// shows in the header) fails that write as an I/O error and the change is
// taken back, instead of a signal ending the program; the records are as
// they were, and a rebuild makes the folder whole.
TEST_F(Damage, AKeyFileCutUnderAChangeFailsTheChangeAndTheProgramGoesOn) {
    Station st(dir.path, clock);
    st.log.share();
    ASSERT_EQ(st.log.errorCode(), 0);
    addProblem(st.log, 4, "D", "four");  // the station now holds every key's nodes
    ASSERT_EQ(st.log.errorCode(), 0);
    std::filesystem::resize_file(dir.file("QVLOG.K01"), 0);

    addProblem(st.log, 5, "D", "five");
    EXPECT_EQ(st.log.errorCode(), kDiskError) << st.log.error();
    ASSERT_FALSE(st.reports.empty());
    EXPECT_EQ(st.reports.back().file, "QVLOG.K01");
    for (RecordNumber n = 1; n <= 4; ++n) {
        st.log.get(n);
        EXPECT_EQ(st.log.errorCode(), 0) << n;
    }
    EXPECT_EQ(st.log.slotCount(), RecordNumber(4)) << "problem 5 was taken back";

    st.log.build();
    EXPECT_EQ(st.log.errorCode(), 0) << st.log.error();
    expectClean();
}

// A reader that meets the newest record while another process adds with
// memos (files growing before their header counts the growth) never takes
// an add in progress for damage.
TEST_F(Damage, AddsInProgressAreNotDamage) {
    pid_t pid = ::fork();
    if (pid == 0) {
        QvLogFile log(dir.path, clock);
        log.setFailureWatch([](const Result&) { ::_exit(3); });
        log.share();
        if (log.errorCode() != 0) ::_exit(4);
        for (int n = 10; n < 2000; ++n) {
            addProblem(log, n, "D", std::string(std::size_t(250 + n % 3 * 250), char('a' + n % 26)));
            if (log.errorCode() != 0) ::_exit(5);
        }
        ::_exit(0);
    }
    QvLogFile log(dir.path, clock);
    open(log);
    int status = 0, reads = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        RecordNumber last = log.slotCount();
        log.get(last);
        ASSERT_EQ(log.errorCode(), 0) << "record " << last;
        log.clear(Fill::Highest);
        log.set(QVLRecord::NumberKey);
        log.previous();
        ASSERT_EQ(log.errorCode(), 0);
        EXPECT_EQ(log.rec.ProblemLine[0].view()[0], char('a' + log.rec.Number % 26));
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(reads, 0);
    expectClean();
}

}  // namespace
}  // namespace qv::data::test
