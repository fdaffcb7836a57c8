#include "reports/printer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

std::string systemError(std::string_view what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Whether the program has been asked to end (a hang-up or SIGTERM) while it
// holds those signals back to read them with its keys.
bool endRequested() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGHUP) == 1 || sigismember(&pending, SIGTERM) == 1;
}

// Returned by writeUntilGone and writeAll for a printout given up: the
// program is asked to end, or the printer's wait check said so.
constexpr int kEndRequested = -1;
constexpr int kCheckGaveUp = -2;

// How long one wait for the target lasts before the requests to give up
// are looked at again.
constexpr int kWaitMs = 50;

// Writes all of `bytes` as the target takes them, going on after a signal or
// a short write; the errno of a failure, 0 on success. While the target takes
// nothing (a printer that does not answer, a command or pipe reader that does
// not read), a request to end the program or the printer's wait check gives
// the printout up.
int writeUntilGone(int fd, std::string_view bytes, const std::function<bool()>& check) {
    while (!bytes.empty()) {
        pollfd ready{fd, POLLOUT, 0};
        int r = ::poll(&ready, 1, kWaitMs);
        if (r < 0 && errno != EINTR) return errno;
        if (r <= 0) {
            if (endRequested()) return kEndRequested;
            if (check && check()) return kCheckGaveUp;
            continue;
        }
        // No more than a pipe surely has room for, so that the write cannot
        // block.
        ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), std::size_t(PIPE_BUF)));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return 0;
}

// Stops a command given up, with every program it started: the shell that
// runs the command line stays the parent of a script's or a list's
// programs, which would go on without it (a printing program would still
// print). Each is halted before its children are looked up, so that none
// starts another meanwhile; then all are killed.
void stopCommand(pid_t pid) {
    std::vector<pid_t> found{pid};
    ::kill(pid, SIGSTOP);
    for (std::size_t i = 0; i < found.size(); ++i) {
        std::error_code ec;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(found[i]) + "/task", ec)) {
            std::ifstream children(task.path() / "children");
            for (pid_t child; children >> child;) {
                ::kill(child, SIGSTOP);
                found.push_back(child);
            }
        }
    }
    for (pid_t p : found) ::kill(p, SIGKILL);
}

// A reader that has gone (a command that ended, a pipe's reader that
// closed it) fails the write with EPIPE instead of the signal ending the
// program.
int writeAll(int fd, std::string_view bytes, const std::function<bool()>& check) {
    struct sigaction ignore {}, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old);
    int err = writeUntilGone(fd, bytes, check);
    sigaction(SIGPIPE, &old, nullptr);
    return err;
}

bool givenUpBy(int err) { return err == kEndRequested || err == kCheckGaveUp; }

std::string givenUp(std::string_view target, bool endRequested) {
    return std::string(target) + (endRequested ? ": given up, the program is asked to end" : ": given up");
}

}  // namespace

// ---- file ----

FilePrinter::~FilePrinter() {
    if (fd_ >= 0) ::close(fd_);
}

bool FilePrinter::open() {
    clearError();
    if (fd_ >= 0) return true;
    // Not waiting for a reader: a pipe that nothing reads is a failure at
    // once (ENXIO), not a program that waits without end.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0) return fail(systemError(path_, errno));
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool FilePrinter::write(std::string_view bytes) {
    if (fd_ < 0) return fail(path_ + ": not open");
    int err = writeAll(fd_, bytes, waitCheck());
    if (givenUpBy(err)) return fail(givenUp(path_, err == kEndRequested));
    if (err) return fail(systemError(path_, err));
    return true;
}

bool FilePrinter::close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR) return fail(systemError(path_, errno));
    return true;
}

// ---- command ----

CommandPrinter::~CommandPrinter() {
    if (fd_ >= 0 || pid_ > 0) close();
}

bool CommandPrinter::open() {
    clearError();
    if (fd_ >= 0) return true;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return fail(systemError("|" + command_, errno));
    pid_t pid = ::fork();
    if (pid < 0) {
        int err = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return fail(systemError("|" + command_, err));
    }
    if (pid == 0) {
        ::dup2(pipeFds[0], STDIN_FILENO);
        // What the command says would land on the program's screen; its exit
        // status tells whether it printed.
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", command_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    fd_ = pipeFds[1];
    pid_ = pid;
    return true;
}

bool CommandPrinter::write(std::string_view bytes) {
    if (fd_ < 0) return fail("|" + command_ + ": not open");
    int err = writeAll(fd_, bytes, waitCheck());
    if (givenUpBy(err)) {
        stopCommand(pid_);
        close();
        return fail(givenUp("|" + command_, err == kEndRequested));
    }
    // A command that stopped reading because it failed (not found, a failure
    // status) is reported by how it ended, not by the broken pipe.
    if (err == EPIPE && !close()) return false;
    if (err) return fail(systemError("|" + command_, err));
    return true;
}

bool CommandPrinter::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ <= 0) return true;
    // A command that does not end while the program is asked to end, or
    // while the wait check gives it up, is stopped.
    int status = 0;
    pid_t r;
    bool stopped = false, asked = false;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) == 0 || (r < 0 && errno == EINTR)) {
        if (r < 0) continue;
        if (!stopped && ((asked = endRequested()) || giveUpWaiting())) {
            stopCommand(pid_);
            stopped = true;
        }
        ::poll(nullptr, 0, 20);
    }
    pid_ = -1;
    if (r < 0) return fail(systemError("|" + command_, errno));
    if (stopped) return fail(givenUp("|" + command_, asked));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return fail("|" + command_ + ": command not found");
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return fail("|" + command_ + ": exit status " + std::to_string(WEXITSTATUS(status)));
    if (WIFSIGNALED(status)) return fail("|" + command_ + ": ended by signal " + std::to_string(WTERMSIG(status)));
    return true;
}

// ---- memory ----

bool MemoryPrinter::open() {
    clearError();
    ++opened;
    return true;
}

bool MemoryPrinter::write(std::string_view bytes) {
    if (failAfter != std::string::npos && printed.size() + bytes.size() > failAfter)
        return fail("PRINTER FULL");
    printed.append(bytes);
    return true;
}

bool MemoryPrinter::close() {
    ++closed;
    return true;
}

std::unique_ptr<Printer> printerFor(const char* setting, const std::string& folder) {
    std::string s = setting ? setting : "";
    if (s.empty()) return std::make_unique<FilePrinter>(folder + "/QVLOG.PRN");
    if (s[0] == '|') return std::make_unique<CommandPrinter>(s.substr(1));
    return std::make_unique<FilePrinter>(s);
}

}  // namespace qv
