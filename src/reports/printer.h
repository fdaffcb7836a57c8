// Where printed bytes go. A printout opens the printer, writes its bytes and
// closes it; the bytes reach the target exactly, in order, with nothing
// added. Every step reports failure (false, with a text in error()): a
// printout that could not be written is never taken for printed.
//
// The targets, chosen by the setting QVLOG_PRINTER:
//   a path        the bytes are appended to that file, created when missing
//                 (a named pipe that nothing reads is a failure)
//   |command      the bytes are piped, unchanged, to the command run by /bin/sh;
//                 a command that cannot start or ends with a non-zero status
//                 is a failure
//   (unset)       appended to QVLOG.PRN in the data folder
// A printer that takes no bytes, or a command that does not end, while the
// program is asked to end (a hang-up, SIGTERM) fails the printout (the
// command is stopped, with the programs it started), so that the program
// can end. While a printout waits
// so, its wait check (when set) is asked every few hundredths of a second
// and may give the printout up the same way: the report run reads the
// operator's keys there, so that Esc cancels a printout that waits for a
// slow printer command and no key typed meanwhile is left for the screen
// below.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

class Printer {
public:
    virtual ~Printer() = default;
    // Starts a printout.
    virtual bool open() = 0;
    virtual bool write(std::string_view bytes) = 0;
    // Ends the printout: everything written has reached the target (for a
    // command, the command has ended and succeeded).
    virtual bool close() = 0;
    // What went wrong with the last failed step.
    const std::string& error() const { return error_; }
    // Asked while a printout waits for its target; true gives it up. Not
    // asked by printers that never wait.
    void setWaitCheck(std::function<bool()> check) { waitCheck_ = std::move(check); }

protected:
    const std::function<bool()>& waitCheck() const { return waitCheck_; }
    bool giveUpWaiting() const { return waitCheck_ && waitCheck_(); }
    bool fail(std::string text) {
        error_ = std::move(text);
        return false;
    }
    void clearError() { error_.clear(); }

private:
    std::string error_;
    std::function<bool()> waitCheck_;
};

// Appends to a file.
class FilePrinter final : public Printer {
public:
    explicit FilePrinter(std::string path) : path_(std::move(path)) {}
    ~FilePrinter() override;
    bool open() override;
    bool write(std::string_view bytes) override;
    bool close() override;

private:
    std::string path_;
    int fd_ = -1;
};

// Pipes to a command run by /bin/sh.
class CommandPrinter final : public Printer {
public:
    explicit CommandPrinter(std::string command) : command_(std::move(command)) {}
    ~CommandPrinter() override;
    bool open() override;
    bool write(std::string_view bytes) override;
    bool close() override;

private:
    std::string command_;
    int fd_ = -1;
    int pid_ = -1;
};

// Keeps what is printed, for tests; a failure can be asked for.
class MemoryPrinter final : public Printer {
public:
    bool open() override;
    bool write(std::string_view bytes) override;
    bool close() override;

    std::string printed;         // every byte written, over all printouts
    int opened = 0, closed = 0;  // printouts started and ended
    // When set, the write that would take `printed` past this many bytes fails.
    std::size_t failAfter = std::string::npos;
};

// The printer a setting names (the value of QVLOG_PRINTER; null or empty:
// QVLOG.PRN in `folder`).
std::unique_ptr<Printer> printerFor(const char* setting, const std::string& folder);

}  // namespace qv
