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

}  // namespace

std::string SystemCommands::run(const std::string& commandLine) {
    const char* shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    const bool interactive = commandLine == "COMMAND.COM";
    const char* program = interactive ? shell : "/bin/sh";

    // The child reports a failed exec through this pipe (closed on a
    // successful exec), so that a shell that cannot be started is told
    // apart from one that ran and ended with a failure status.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return "CANNOT START A PROCESS: " + errorWords(errno);

    // While the child runs, Ctrl-C and Ctrl-\ at its prompt are its own: the
    // program ignores them, as system() does.
    struct sigaction ignore {}, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    std::string failure;
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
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
        failure = "CANNOT START A PROCESS: " + errorWords(errno);
    } else {
        int err = 0;
        ssize_t got;
        while ((got = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
        }
        if (got == ssize_t(sizeof err)) failure = "CANNOT START " + fileName(program) + ": " + errorWords(err);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(report[0]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return failure;
}

}  // namespace qv
