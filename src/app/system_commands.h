// Runs command lines on this machine: the command processor's name starts
// the user's interactive shell ($SHELL, else /bin/sh); any other command
// line is run by /bin/sh -c.
#pragma once

#include "app/station.h"

namespace qv {

class SystemCommands final : public CommandRunner {
public:
    std::string run(const std::string& commandLine) override;
};

}  // namespace qv
