// An import that meets a full disk: run with a file-size limit, so that the
// write that would pass it fails, for limits at many points of the import.
// The import reports the failure and stops; the records there before are
// unchanged; the check is clean, at the latest after a rebuild; and the
// same import run again adds exactly the rows that were missing.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qvtool_fixture.h"

namespace qv::tool {
namespace {

class ImportFaults : public QvtoolTest {
protected:
    static std::string rows(int from, int to) {
        std::string csv =
            "Number,Status,Priority,CloseDate,OpenDate,TimeOpened,AssignTo,UserReporting,Dept,"
            "Description,ReqdCompDate,ProblemText\r\n";
        for (int n = from; n <= to; ++n) {
            std::string memo;
            for (int line = 0; line < n % 7; ++line)
                memo += (line ? "\n" : "") + std::string(60, char('a' + (n + line) % 26));
            const char* const depts[] = {"Sales", "Legal", "Payroll", "Finance"};
            csv += std::to_string(n) + ",O,3,,2024-05-06, 9:00:00,Eli Novak,USER" + std::to_string(n) + "," +
                   depts[n % 4] + ",problem " + std::to_string(n) + ",,\"" + memo + "\"\r\n";
        }
        return csv;
    }
    // The import run in a child whose files may not grow past `limit` bytes.
    Outcome importLimited(const std::string& dir, const std::string& csv, off_t limit) {
        int pipeFd[2];
        if (::pipe(pipeFd) != 0) return {-1, "", "pipe"};
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFd[0]);
            ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
            struct rlimit rl{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            Outcome o = run({"import", dir, "QVLOG", csv});
            [[maybe_unused]] ssize_t w = ::write(pipeFd[1], o.err.data(), o.err.size());
            ::_exit(o.status);
        }
        ::close(pipeFd[1]);
        std::string err;
        char buf[512];
        for (ssize_t r; (r = ::read(pipeFd[0], buf, sizeof buf)) > 0;) err.append(buf, std::size_t(r));
        ::close(pipeFd[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", err};
    }
};

TEST_F(ImportFaults, FullDiskAtManyPointsLosesNothing) {
    writeFile(path("before.csv"), rows(1, 10));
    writeFile(path("more.csv"), rows(11, 40));
    // Folders with the demo's code tables and no problem.
    ASSERT_EQ(run({"demo", path("base"), "--problems", "0"}).status, 0);
    ASSERT_EQ(run({"import", path("base"), "QVLOG", path("before.csv")}).status, 0);
    const std::string before = exported(path("base"), "QVLOG");
    ASSERT_EQ(run({"demo", path("whole"), "--problems", "0"}).status, 0);
    ASSERT_EQ(run({"import", path("whole"), "QVLOG", path("before.csv")}).status, 0);
    ASSERT_EQ(run({"import", path("whole"), "QVLOG", path("more.csv")}).status, 0);
    const std::string whole = exported(path("whole"), "QVLOG");

    std::uintmax_t start = 0, end = 0;
    for (const char* f : {"QVLOG.DAT", "QVLOG.MEM", "QVLOG.K01", "QVLOG.K06"}) {
        start = std::max(start, std::filesystem::file_size(path("base") + "/" + f));
        end = std::max(end, std::filesystem::file_size(path("whole") + "/" + f));
    }
    int cut = 0, rebuilt = 0;
    for (std::uintmax_t limit = start; limit < end; limit += (end - start) / 23 + 1) {
        SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
        std::filesystem::remove_all(path("d"));
        std::filesystem::copy(path("base"), path("d"));
        Outcome o = importLimited(path("d"), path("more.csv"), off_t(limit));
        if (o.status == 0) continue;  // no file had to grow past the limit
        ++cut;
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("import stopped"), std::string::npos) << o.err;
        if (run({"check", path("d")}).status != 0) {
            ++rebuilt;
            EXPECT_EQ(run({"rebuild", path("d")}).status, 0);
            Outcome c = run({"check", path("d")});
            EXPECT_EQ(c.status, 0) << c.out << c.err;
        }
        std::string after = exported(path("d"), "QVLOG");
        EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the records there before changed";
        // Run again without the limit: the rows still missing are added.
        run({"import", path("d"), "QVLOG", path("more.csv")});
        EXPECT_EQ(exported(path("d"), "QVLOG"), whole);
        EXPECT_EQ(run({"check", path("d")}).status, 0);
    }
    EXPECT_GT(cut, 10);
    std::printf("failing disk: import, file too large: %d points cut the import, %d rebuilds needed\n", cut,
                rebuilt);
}

}  // namespace
}  // namespace qv::tool
