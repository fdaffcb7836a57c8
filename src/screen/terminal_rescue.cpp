#include "screen/terminal_rescue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>

#include "screen/terminal_backend.h"

namespace qv {
namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr std::size_t kMaxLeaveBytes = 512;

// What a signal handler needs to give the terminal back. It is filled in by
// claim() before any handler is installed, and the handlers only read it and
// clear the taken flag.
struct Record {
    volatile std::sig_atomic_t claimed = 0;
    volatile std::sig_atomic_t taken = 0;
    int fd = -1;
    termios normalModes{};
    char leave[kMaxLeaveBytes]{};
    std::size_t leaveLength = 0;
    struct sigaction previous[std::size(kFatalSignals)]{};
    bool installed[std::size(kFatalSignals)]{};
    bool exitHooksInstalled = false;
    std::terminate_handler previousTerminate = nullptr;
};

Record record;

extern "C" void onFatalSignal(int sig) {
    rescue::giveBack();
    // SA_RESETHAND has put the default action back: the signal raised again
    // takes its ordinary course once this handler returns.
    std::raise(sig);
}

void onTerminate() {
    rescue::giveBack();
    if (record.previousTerminate) record.previousTerminate();
    std::abort();
}

void onExit() { rescue::giveBack(); }

}  // namespace

bool rescue::claim(int fd, const termios& normalModes, std::string_view leaveBytes) {
    if (record.claimed) return false;
    record.fd = fd;
    record.normalModes = normalModes;
    record.leaveLength = std::min(leaveBytes.size(), kMaxLeaveBytes);
    std::memcpy(record.leave, leaveBytes.data(), record.leaveLength);
    record.taken = 0;
    record.claimed = 1;

    if (!record.exitHooksInstalled) {
        std::atexit(onExit);
        record.previousTerminate = std::set_terminate(onTerminate);
        record.exitHooksInstalled = true;
    }

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], nullptr, &record.previous[i]);
        // A signal the program was started to ignore (nohup) stays ignored.
        record.installed[i] = record.previous[i].sa_handler != SIG_IGN;
        if (record.installed[i]) sigaction(kFatalSignals[i], &action, nullptr);
    }
    return true;
}

void rescue::setTaken(bool taken) { record.taken = taken ? 1 : 0; }

bool rescue::taken() { return record.taken != 0; }

void rescue::giveBack() noexcept {
    if (!record.taken) return;
    record.taken = 0;
    int savedErrno = errno;
    const char* p = record.leave;
    std::size_t left = record.leaveLength;
    while (left > 0) {
        ssize_t n = ::write(record.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= std::size_t(n);
    }
    tcsetattr(record.fd, TCSADRAIN, &record.normalModes);
    errno = savedErrno;
}

void rescue::release() {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (record.installed[i]) sigaction(kFatalSignals[i], &record.previous[i], nullptr);
        record.installed[i] = false;
    }
    record.taken = 0;
    record.claimed = 0;
}

void restoreTerminal() noexcept { rescue::giveBack(); }

}  // namespace qv
