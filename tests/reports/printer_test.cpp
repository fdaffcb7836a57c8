// The printer targets: bytes arrive exactly and in order, and every failure
// is reported.
#include "reports/printer.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

class PrinterTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("qvprinter-" + std::to_string(::getpid()));
    PrinterTest() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~PrinterTest() override { fs::remove_all(dir); }
    std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A printout of `parts` through a printer; false at the first failed step.
    static bool print(Printer& p, std::initializer_list<std::string_view> parts) {
        if (!p.open()) return false;
        for (auto part : parts)
            if (!p.write(part)) return false;
        return p.close();
    }
};

// Control bytes, a zero byte and code page 437 bytes pass untouched.
const std::string kBytes = std::string("\x1b" "E\r\nLine 1\f\x00\xc9\xcd\xbb\r\n", 16);

TEST_F(PrinterTest, TargetsReceiveExactlyTheBytesInOrder) {
    struct Case {
        const char* name;
        std::string setting;  // QVLOG_PRINTER; empty: unset
        fs::path lands;
    };
    const Case cases[] = {
        {"unset", "", dir / "QVLOG.PRN"},
        {"path", (dir / "out.prn").string(), dir / "out.prn"},
        {"command", "|cat >> '" + (dir / "piped.prn").string() + "'", dir / "piped.prn"},
    };
    for (const Case& c : cases) {
        auto printer = printerFor(c.setting.empty() ? nullptr : c.setting.c_str(), dir.string());
        ASSERT_TRUE(print(*printer, {kBytes, "more"})) << c.name << ": " << printer->error();
        ASSERT_TRUE(print(*printer, {"second\f"})) << c.name << ": " << printer->error();
        EXPECT_EQ(contents(c.lands), kBytes + "more" + "second\f") << c.name;
    }
}

TEST_F(PrinterTest, FailuresAreReportedWithTheTarget) {
    struct Case {
        const char* name;
        std::string setting;
        const char* error;  // part of the error text
    };
    const Case cases[] = {
        {"no such folder", (dir / "missing" / "out.prn").string(), "No such file or directory"},
        {"a folder", dir.string(), "Is a directory"},
        {"command fails", "|cat >/dev/null; exit 3", "exit status 3"},
        {"command missing", "|no-such-printer-command-qv", "command not found"},
        {"a pipe nothing reads", (dir / "fifo").string(), "No such device or address"},
    };
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const Case& c : cases) {
        auto printer = printerFor(c.setting.c_str(), dir.string());
        auto printing = std::async(std::launch::async, [&] { return print(*printer, {kBytes}); });
        if (printing.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the printout waits";
            ::close(::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK));  // a reader, so that the test ends
        }
        EXPECT_FALSE(printing.get()) << c.name;
        EXPECT_NE(printer->error().find(c.error), std::string::npos) << c.name << ": " << printer->error();
    }
}

TEST_F(PrinterTest, ACommandThatStopsReadingFailsTheWriteWithoutEndingTheProgram) {
    CommandPrinter printer("exit 0");
    ASSERT_TRUE(printer.open());
    std::string block(1 << 16, 'x');
    bool ok = true;
    for (int i = 0; i < 64 && ok; ++i) ok = printer.write(block);  // far beyond a pipe's buffer
    EXPECT_FALSE(ok);
    EXPECT_NE(printer.error().find("Broken pipe"), std::string::npos) << printer.error();
    printer.close();
}

// Bytes far beyond a pipe's buffer always meet the pipe closed by a command
// that ended without reading: how it ended is the error.
TEST_F(PrinterTest, ACommandThatFailsBeforeReadingIsReportedByHowItEnded) {
    const std::pair<const char*, const char*> cases[] = {
        {"exit 4", "exit status 4"},
        {"no-such-printer-command-qv", "command not found"},
    };
    for (const auto& [command, error] : cases) {
        CommandPrinter printer(command);
        ASSERT_TRUE(printer.open());
        EXPECT_FALSE(printer.write(std::string(1 << 20, 'x'))) << command;
        EXPECT_NE(printer.error().find(error), std::string::npos) << command << ": " << printer.error();
        printer.close();
    }
}

TEST(MemoryPrinter, KeepsBytesAndFailsWhereAsked) {
    MemoryPrinter p;
    p.failAfter = 6;
    EXPECT_TRUE(p.open());
    EXPECT_TRUE(p.write("abc"));
    EXPECT_FALSE(p.write("defg"));
    EXPECT_TRUE(p.close());
    EXPECT_EQ(p.printed, "abc");
    EXPECT_EQ(p.opened, 1);
    EXPECT_EQ(p.closed, 1);
}

// Whether a process runs: it exists and has not ended (a zombie has).
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t end = stat.rfind(") ");
    return end != std::string::npos && stat.compare(end + 2, 1, "Z") != 0;
}

// A printer that takes nothing (a command or a pipe's reader that does not
// read), or a command that takes everything but does not end, does not keep
// the program from ending: with a hang-up or SIGTERM held back for the
// program to read, the printout is given up, and the command stopped with
// the programs it started.
TEST_F(PrinterTest, APrinterThatDoesNotGoOnIsGivenUpWhenTheProgramIsAskedToEnd) {
    const fs::path pidFile = dir / "command.pid", fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string stall = "echo $$ > '" + pidFile.string() + "'; exec sleep 600";
    const struct {
        const char* name;
        std::string setting;
        std::size_t bytes;
    } cases[] = {
        {"command takes nothing", "|" + stall, 1 << 20},
        {"command does not end", "|cat >/dev/null; " + stall, 100},
        {"a program the command started does not end",
         "|cat >/dev/null; sh -c \"echo \\$\\$ > '" + pidFile.string() + "'; exec sleep 600\"", 100},
        {"pipe's reader takes nothing", fifo.string(), 1 << 20},
    };
    for (const auto& c : cases) {
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
            fs::remove(pidFile);
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // never reads
            ASSERT_GE(reader, 0);
            sigset_t held, before;
            sigemptyset(&held);
            sigaddset(&held, sig);
            ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
            auto printer = printerFor(c.setting.c_str(), dir.string());
            ASSERT_TRUE(printer->open()) << printer->error();
            auto printing = std::async(std::launch::async, [&] {
                // This thread holds the signal back as well, as the program's one thread does.
                pthread_sigmask(SIG_BLOCK, &held, nullptr);
                return printer->write(std::string(c.bytes, 'x')) && printer->close();
            });
            EXPECT_EQ(printing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
            ::kill(::getpid(), sig);
            if (printing.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                ADD_FAILURE() << "the printout still waits for the printer";
                // So that the test ends.
                if (fs::exists(pidFile)) ::kill(std::stoi(contents(pidFile)), SIGKILL);
                ::close(reader);
            }
            EXPECT_FALSE(printing.get());
            EXPECT_NE(printer->error().find("asked to end"), std::string::npos) << printer->error();
            EXPECT_TRUE(printer->close());  // nothing left to wait for
            if (fs::exists(pidFile)) {
                const pid_t stalled = std::stoi(contents(pidFile));
                for (int i = 0; i < 200 && running(stalled); ++i) ::poll(nullptr, 0, 50);
                EXPECT_FALSE(running(stalled)) << "the command's program goes on";
                ::kill(stalled, SIGKILL);  // so that the test leaves nothing behind
            }
            // The signal is left for the program, which reads it; here it is taken back.
            timespec none{};
            EXPECT_EQ(sigtimedwait(&held, nullptr, &none), sig);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            ::close(reader);
        }
    }
}

}  // namespace
}  // namespace qv
