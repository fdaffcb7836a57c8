// qvlog: one station of the tracker, on the data files of the current folder.
// Builds the station from the terminal, the clock, the command runner and the
// printer, runs the main procedure QVLOG, and tells on stderr why it ended
// when it did not end from the main menu.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>

#include "base/clock.h"
#include "base/cp437.h"
#include "base/version.h"
#include "screen/screen.h"
#include "screen/terminal_backend.h"
#include "app/procedures.h"
#include "app/station.h"
#include "app/system_commands.h"

namespace {
const char kUsage[] =
    "usage: qvlog\n"
    "Runs a station of the tracker on the data files of the current folder\n"
    "(made by qvtool create or qvtool demo). Settings: QVLOG_PRINTER, SHELL.\n"
    "  qvlog --help      this text\n"
    "  qvlog --version   the version\n";
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qvlog %s\n", qv::kProjectVersion);
        return 0;
    }
    if (argc > 1) {
        std::fputs("qvlog takes no arguments: it works on the data files of the current folder\n", stderr);
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Ended from a stop window: told on stderr once the screen is restored.
    std::optional<qv::StopReport> stopped;
    // A hang-up or SIGTERM ends the program as the operator would (a form
    // on a reserved number gives it up), then takes its ordinary course.
    int endSignal = 0;
    try {
        qv::SystemClock clock;
        qv::TerminalBackend backend;
        qv::Screen screen(backend, clock);
        screen.setHelpCharset(qv::unicodeToCp437);
        qv::SystemCommands commands;
        auto printer = qv::printerFor(std::getenv("QVLOG_PRINTER"), ".");
        qv::Station st(".", clock, screen, commands, *printer);
        qv::QVLOG(st);
        stopped = st.stopped;
        endSignal = backend.endSignal();
    } catch (const qv::TerminalUnsuitable& e) {
        std::fprintf(stderr, "qvlog: %s\n", e.what());
        return 2;
    } catch (const qv::TerminalClosed& e) {
        endSignal = e.signal();
        if (endSignal == 0) {
            std::fprintf(stderr, "qvlog: %s\n", e.what());
            return 1;
        }
    } catch (const std::exception& e) {
        qv::restoreTerminal();
        std::fprintf(stderr, "qvlog: %s\n", e.what());
        return 1;
    }
    if (endSignal != 0) {
        std::signal(endSignal, SIG_DFL);
        std::raise(endSignal);
        return 128 + endSignal;
    }
    if (stopped) {
        std::error_code ec;
        const std::filesystem::path here = std::filesystem::current_path(ec);
        std::fprintf(stderr, "%s\n", qv::stopLine(*stopped, ec ? std::string(".") : here.string()).c_str());
        return stopped->status;
    }
    return 0;
}
