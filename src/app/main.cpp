// qvlog: one station of the tracker, on the data files of the current folder.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

#include "base/clock.h"
#include "base/cp437.h"
#include "screen/screen.h"
#include "screen/terminal_backend.h"
#include "app/procedures.h"
#include "app/station.h"
#include "app/system_commands.h"

int main(int argc, char**) {
    if (argc > 1) {
        std::fputs("qvlog takes no arguments: it works on the data files of the current folder\n", stderr);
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
