// A station is one running copy of the program: everything a procedure works
// on. There are no other globals, so two stations in one process play two
// workstations on one data folder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/action.h"
#include "base/clock.h"
#include "base/fixed_text.h"
#include "data/history.h"
#include "data/record_file.h"
#include "reports/printer.h"
#include "screen/screen.h"

namespace qv {

// What running a command line came to: `failure` is "" once the command has
// run (whatever its exit status), else why it could not be started (no
// process, no such shell), in words for the operator; `endSignal` is SIGHUP
// or SIGTERM when the program was asked to end while the command ran (the
// command was then ended), else 0.
struct CommandOutcome {
    std::string failure;
    int endSignal = 0;
};

// Runs an outside command line with the terminal to itself; the command
// processor's own name starts the user's interactive shell.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandOutcome run(const std::string& commandLine) = 0;
};

// Ending the program from a stop window: thrown there and caught by the main
// procedure, so that every open screen is closed on the way out.
struct ProgramEnd {};

// What a stop window the program ended from said, for the line the program
// leaves on stderr once the screen is restored, and its exit status.
struct StopReport {
    std::string message;
    bool opening = false;      // the data files could not be opened
    bool missingFile = false;  // ... because one of them is missing
    int status = 1;
};

struct Station {
    Station(std::string folder, Clock& clock, Screen& screen, CommandRunner& commands, Printer& printer)
        : clock(clock), screen(screen), commands(commands), printer(printer), QVLOG(folder, clock), QVDEPT(folder, clock),
          QVPRI(folder, clock), QVASSGN(folder, clock), history(folder, clock), folder(std::move(folder)) {
        for (data::RecordFile* f : files()) history.attach(*f);
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Shared variables of the procedures.
    qv::Action Action = kActionDone;
    FixedText<30> Message;
    std::int16_t PageNumber = 0;

    Clock& clock;
    Screen& screen;
    CommandRunner& commands;
    Printer& printer;

    // The four data files, each with its record buffer.
    data::QvLogFile QVLOG;
    data::QvDeptFile QVDEPT;
    data::QvPriFile QVPRI;
    data::QvAssignFile QVASSGN;
    data::QVLRecord& QVL = QVLOG.rec;
    data::QVDRecord& QVD = QVDEPT.rec;
    data::QVPRecord& QVP = QVPRI.rec;
    data::QVARecord& QVA = QVASSGN.rec;

    // The four files in the order they are opened.
    std::array<data::RecordFile*, 4> files() { return {&QVLOG, &QVDEPT, &QVPRI, &QVASSGN}; }

    // Every change the four files make is appended to the folder's history,
    // naming the station's user and program.
    data::History history;

    // The data folder the files live in.
    const std::string folder;

    // Set once the program is to end from a stop window; every wait for a
    // key then ends the procedure waiting (QVLOG sets this up).
    std::optional<StopReport> stopped;
};

}  // namespace qv
