// Command lines run on this machine for the command shell: a child process
// with the terminal to itself, waited for. Process control, not a procedure.
#include "app/system_commands.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace qv {
namespace {

// The system's text for an error number, in capitals as the program's
// messages are.
std::string errorWords(int err) {
    std::string s = std::strerror(err);
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The last part of a path: "zsh" for "/usr/bin/zsh".
std::string fileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The end signals this program is to take note of: those it was not started
// to ignore (nohup).
sigset_t endSignalsWatched() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGTERM}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    return set;
}

}  // namespace

CommandOutcome SystemCommands::run(const std::string& commandLine) {
    const char* shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    const bool interactive = commandLine == "COMMAND.COM";
    const char* program = interactive ? shell : "/bin/sh";

    // The child reports a failed exec through this pipe (closed on a
    // successful exec), so that a shell that cannot be started is told
    // apart from one that ran and ended with a failure status.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return {"CANNOT START A PROCESS: " + errorWords(errno)};

    // While the child runs, Ctrl-C and Ctrl-\ at its prompt are its own: the
    // program ignores them, as system() does.
    struct sigaction ignore {}, oldInt{}, oldQuit{}, oldChild{}, childDefault{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    // The child's end and the end signals are waited for together, blocked
    // so that they wait to be taken (SIGCHLD at its default, which a blocked
    // signal keeps pending; ignored, it would never come).
    childDefault.sa_handler = SIG_DFL;
    sigemptyset(&childDefault.sa_mask);
    sigaction(SIGCHLD, &childDefault, &oldChild);
    sigset_t waitFor = endSignalsWatched(), oldMask;
    sigaddset(&waitFor, SIGCHLD);
    sigprocmask(SIG_BLOCK, &waitFor, &oldMask);

    // The terminal's foreground process group, taken back afterwards: an
    // interactive shell makes its own the foreground and gives it back when
    // it exits, but not when it is killed (a hang-up), and the program would
    // then be stopped by its next output to the terminal.
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);

    CommandOutcome outcome;
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
        ::close(report[0]);
        if (interactive)
            execl(shell, shell, static_cast<char*>(nullptr));
        else
            execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
        int err = errno;
        (void)!::write(report[1], &err, sizeof err);
        _exit(127);
    }
    ::close(report[1]);
    if (pid < 0) {
        outcome.failure = "CANNOT START A PROCESS: " + errorWords(errno);
    } else {
        int err = 0;
        ssize_t got;
        while ((got = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
        }
        if (got == ssize_t(sizeof err)) outcome.failure = "CANNOT START " + fileName(program) + ": " + errorWords(err);
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(pid, &status, WNOHANG);
            if (ended == pid || (ended < 0 && errno != EINTR)) break;
            const int sig = sigwaitinfo(&waitFor, nullptr);
            if ((sig == SIGHUP || sig == SIGTERM) && outcome.endSignal == 0) {
                outcome.endSignal = sig;
                kill(pid, SIGHUP);
            }
        }
    }
    ::close(report[0]);
    if (foreground > 0 && tcgetpgrp(STDIN_FILENO) != foreground) {
        // Asking for it from the background needs SIGTTOU out of the way.
        struct sigaction oldTtou {};
        sigaction(SIGTTOU, &ignore, &oldTtou);
        tcsetpgrp(STDIN_FILENO, foreground);
        sigaction(SIGTTOU, &oldTtou, nullptr);
    }
    // One that came as the child ended is taken too, not let loose.
    const timespec now{};
    for (int sig; (sig = sigtimedwait(&waitFor, nullptr, &now)) > 0;)
        if (sig != SIGCHLD && outcome.endSignal == 0) outcome.endSignal = sig;
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGCHLD, &oldChild, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return outcome;
}

}  // namespace qv
