/*
 * Holds qvtool's command table and dispatches a command line through it. runCommandLine matches
 * the first word against the table, sorts the remaining words into positional arguments, options
 * with a value and bare flags as that entry declares, checks the positional count and calls the
 * entry's run function with an Invocation. printUsage builds the general help from the same table.
 * usageError finds a running command's entry through its run function, so a command's own usage
 * error shows only that command's synopsis. Every usage failure here returns kUsage; otherwise the
 * result is whatever the command returns.
 */
#include "tools/command.h"

#include <array>

#include "base/version.h"
#include "printouts/printouts.h"

namespace qv::tool {
namespace {

// Each entry gives the name, synopsis and summary, then the fewest and most positional arguments
// (-1 for no limit, as rebuild and search use), the options that take a value and the function to
// run. Only notify adds flags, which take no value. The help lists the commands in this order.
const std::array kCommands = {
    Command{"create", "DIR", "empty data, key, memo and help files",
            1, 1, {}, runCreate},
    Command{"demo", "DIR [--problems N]",
            "create, then sample data (N: 200)", 1, 1,
            {"--problems"}, runDemo},
    Command{"check", "DIR", "verify every file, print each fault", 1, 1, {}, runCheck},
    Command{"rebuild", "DIR [FILE...]", "rebuild key files (all files if none)",
            1, -1, {}, runRebuild},
    Command{"recover", "DIR", "put back the records a rebuild could not keep, from the history",
            1, 1, {}, runRecover},
    Command{"drop-reserved", "DIR", "remove reserved numbers no station is filling",
            1, 1, {}, runDropReserved},
    Command{"export", "DIR FILE [--out PATH]", "FILE's records as CSV (default stdout)",
            2, 2, {"--out"}, runExport},
    Command{"import", "DIR FILE CSV", "add the CSV's records to FILE", 3, 3, {}, runImport},
    Command{"print", "DIR REPORT [--number N] [--out PATH] [--pdf FILE]",
            "print a listing or a memo", 2, 2,
            {"--number", "--out", "--pdf"}, runPrint},
    Command{"history", "DIR [--number N] [--since DATE]",
            "the changes the history holds (of problem N; on or after DATE, YYYY-MM-DD)", 1, 1,
            {"--number", "--since"}, runHistory},
    Command{"search", "DIR WORDS... [--limit N]",
            "the problems with every word in their description or text (N: 20, 0 all)", 2, -1,
            {"--limit"}, runSearch},
    Command{"notify",
            "DIR --smtp URL --from ADDRESS --addresses FILE [--once | --follow] [--smtp-user USER]\n"
            "      [--smtp-password-file FILE | --smtp-password-env NAME] [--starttls MODE] [--smtp-ca FILE]\n"
            "      [--poll S] [--retry-max S]",
            "mail the assignee and the user reporting what the history tells since the last run",
            1, 1,
            {"--smtp", "--from", "--addresses", "--smtp-user", "--smtp-password-file", "--smtp-password-env",
             "--starttls", "--smtp-ca", "--poll", "--retry-max"},
            runNotify, {"--once", "--follow"}},
    Command{"mail-in", "DIR [--addresses FILE] [--dept D] [--priority P] [--assign NAME]",
            "store the message on standard input as a problem, or as a reply to problem N ([#N])",
            1, 1, {"--addresses", "--dept", "--priority", "--assign"}, runMailIn},
};

void printUsage(std::ostream& os) {
    os << "usage: qvtool COMMAND ARGUMENTS\n";
    for (const Command& c : kCommands) {
        std::string line = "  qvtool " + std::string(c.name) + " " + std::string(c.synopsis);
        // Short lines are padded so every summary starts at column 41. A longer line, such as
        // notify's synopsis with its embedded line breaks, puts the summary on the next line after
        // 40 blanks.
        if (line.size() < 40) line.resize(40, ' ');
        else line += "\n" + std::string(40, ' ');
        os << line << c.summary << "\n";
    }
    os << "FILE is one of QVLOG, QVDEPT, QVPRI, QVASSGN.\n";
    // The report names, wrapped to the terminal's 80 columns.
    std::string names = "REPORT is a listing,";
    std::size_t lineStart = 0;
    for (const Listing& l : listings()) {
        std::string word = " " + std::string(l.name) + ",";
        // lineStart is where the current output line begins in names. A word that would carry that
        // line past 79 columns starts a new line without its leading blank, and lineStart is set
        // just past the newline appended next.
        if (names.size() - lineStart + word.size() > 79) {
            lineStart = names.size() + 1;
            names += "\n" + word.substr(1);
        } else {
            names += word;
        }
    }
    os << names << " or RPT_QVMEMO --number N, the memo of\n"
          "problem N. print writes to QVLOG_PRINTER (a path, or |command), else to\n"
          "QVLOG.PRN in DIR; --out PATH appends to that file instead, --pdf FILE draws\n"
          "the pages as a PDF.\n"
          "Exit status: 0 success, 1 a fault found, a row refused or a printer failure,\n"
          "2 bad usage. mail-in answers as a mail server expects: 65 a message it cannot\n"
          "take, 75 try again later, 78 its options do not fit the folder.\n"
          "qvtool --help shows this text, qvtool COMMAND --help a command's usage,\n"
          "qvtool --version the version.\n";
}

// With no command given, the whole usage goes to err. The kUsage it returns lets callers pass it
// straight back as the exit status.
int usageMessage(std::ostream& err, const std::string& message, const Command* c) {
    err << "qvtool: " << message << "\n";
    if (c) err << "usage: qvtool " << c->name << " " << c->synopsis << "\n";
    else printUsage(err);
    return kUsage;
}

}  // namespace

std::span<const Command> commands() { return kCommands; }

int usageError(const Invocation& inv, const std::string& message) {
    // The entry is found by its run function, the only link an Invocation keeps to its command.
    // With no match, the full usage is shown.
    for (const Command& c : kCommands)
        if (c.run == inv.run) return usageMessage(inv.err, message, &c);
    return usageMessage(inv.err, message, nullptr);
}

int runCommandLine(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
    if (words.empty()) return usageMessage(err, "no command given", nullptr);
    // Help and version are recognised only as the first word; a command's own --help is handled in
    // the loop below.
    if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        printUsage(out);
        return kSuccess;
    }
    if (words[0] == "--version") {
        out << "qvtool " << kProjectVersion << "\n";
        return kSuccess;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (c.name == words[0]) command = &c;
    // A first word that starts with a dash is reported as an unknown option rather than as an
    // unknown command.
    if (!command && words[0].starts_with("-"))
        return usageMessage(err, "unknown option " + words[0], nullptr);
    if (!command) return usageMessage(err, "unknown command \"" + words[0] + "\"", nullptr);

    Invocation inv{{}, {}, out, err, command->run};
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // --help anywhere after the command shows just its usage and runs nothing, even when the
        // argument count is wrong. A bad option earlier on the line is still reported first.
        if (w == "--help") {
            out << "usage: qvtool " << command->name << " " << command->synopsis << "\n  "
                << command->summary << "\n";
            return kSuccess;
        }
        // A lone dash, and any word not starting with a dash, is a positional argument, kept in
        // the order given.
        if (w.size() > 1 && w[0] == '-' && w != "-") {
            bool known = false, flag = false;
            for (auto o : command->options) known |= o == w;
            for (auto f : command->flags) flag |= f == w;
            // A flag is stored with an empty value, so commands test for it by presence.
            if (flag) {
                if (inv.options.count(w)) return usageMessage(err, w + " given twice", command);
                inv.options[w] = "";
                continue;
            }
            if (!known) return usageMessage(err, "unknown option " + w, command);
            // The next word is always taken as the value, even one starting with a dash, and the
            // loop then skips over it.
            if (i + 1 >= words.size()) return usageMessage(err, w + " needs a value", command);
            if (inv.options.count(w)) return usageMessage(err, w + " given twice", command);
            inv.options[w] = words[++i];
        } else {
            inv.args.push_back(w);
        }
    }
    int n = static_cast<int>(inv.args.size());
    // Counts are checked only after every word is read. A maxArgs of -1 sets no upper limit, so
    // rebuild takes one or more.
    if (n < command->minArgs) return usageMessage(err, "too few arguments", command);
    if (command->maxArgs >= 0 && n > command->maxArgs)
        return usageMessage(err, "too many arguments", command);
    return command->run(inv);
}

}  // namespace qv::tool
