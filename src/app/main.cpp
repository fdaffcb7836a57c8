// qvlog: one station of the tracker, on the data files of the current folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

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
    try {
        qv::SystemClock clock;
        qv::TerminalBackend backend;
        qv::Screen screen(backend, clock);
        screen.setHelpCharset(qv::unicodeToCp437);
        qv::SystemCommands commands;
        auto printer = qv::printerFor(std::getenv("QVLOG_PRINTER"), ".");
        qv::Station st(".", clock, screen, commands, *printer);
        for (qv::data::RecordFile* f : st.files())
            f->setFatalHandler([](const qv::data::FatalReport& report) {
                qv::restoreTerminal();
                qv::data::defaultFatalHandler(report);
            });
        qv::QVLOG(st);
    } catch (const qv::TerminalUnsuitable& e) {
        std::fprintf(stderr, "qvlog: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        qv::restoreTerminal();
        std::fprintf(stderr, "qvlog: %s\n", e.what());
        return 1;
    }
    return 0;
}
