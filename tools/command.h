// The command table of qvtool and what a command is given to run.
#pragma once

#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::tool {

enum ExitStatus { kSuccess = 0, kFault = 1, kUsage = 2 };

// A command line taken apart: the words after the command name, and the
// options given as "--name value".
struct Invocation {
    std::vector<std::string> args;
    std::map<std::string, std::string, std::less<>> options;  // flags given have the value ""
    std::ostream& out;
    std::ostream& err;
    int (*run)(const Invocation&);  // the command being run

    const std::string* option(std::string_view name) const {
        auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
};

struct Command {
    std::string_view name;
    std::string_view synopsis;  // the arguments, as the usage shows them
    std::string_view summary;
    int minArgs;
    int maxArgs;                 // -1: any number
    std::vector<std::string_view> options;  // names of the options it takes, each with a value
    int (*run)(const Invocation&);
    std::vector<std::string_view> flags = {};  // names of the options it takes without a value
};

std::span<const Command> commands();

// Runs a whole command line (without the program name); returns the exit
// status.
int runCommandLine(std::span<const std::string> words, std::ostream& out, std::ostream& err);

// Helpers the commands share. Each prints what went wrong on inv.err.
// The folder named by a command (other than create) must exist.
bool requireFolder(const Invocation& inv, const std::string& dir);
// Makes the folder if needed, then every file of an empty data folder;
// refuses, creating nothing, when any of them exists.
bool createDataFolder(const Invocation& inv, const std::string& dir);
int usageError(const Invocation& inv, const std::string& message);

// The commands, one file each.
int runCreate(const Invocation&);
int runDemo(const Invocation&);
int runCheck(const Invocation&);
int runRebuild(const Invocation&);
int runRecover(const Invocation&);
int runDropReserved(const Invocation&);
int runExport(const Invocation&);
int runImport(const Invocation&);
int runPrint(const Invocation&);
int runHistory(const Invocation&);
int runSearch(const Invocation&);
int runNotify(const Invocation&);
int runMailIn(const Invocation&);

}  // namespace qv::tool
