// Runs command lines on this machine: the command processor's name starts
// the user's interactive shell ($SHELL, else /bin/sh); any other command
// line is run by /bin/sh -c. A hang-up or a request to end (SIGHUP, SIGTERM)
// that arrives while it runs is not left to end the program at once: the
// command is sent SIGHUP (an interactive shell ends on it), and once it has
// ended the signal is given back to the caller, which ends the program in
// order (a form on a reserved number gives it up first).
#pragma once

#include "app/station.h"

namespace qv {

class SystemCommands final : public CommandRunner {
public:
    CommandOutcome run(const std::string& commandLine) override;
};

}  // namespace qv
