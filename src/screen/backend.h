// What presents the cell model and delivers keys: the terminal (ncursesw) or
// the headless backend of the tests. Nothing else touches the terminal.
#pragma once

#include <stdexcept>
#include <string>

#include "screen/cells.h"
#include "screen/keys.h"

namespace qv {

struct CursorState {
    int row = 25;
    int col = 1;
    bool visible = false;
};

// Thrown by a backend's readKey() and keyWaiting() when the terminal is gone
// (end of input, hang-up) or the program was asked to end (SIGHUP, SIGTERM:
// the signal), and by every later call; also by the command shell when the
// signal came while its command ran. Whatever waits for a key is left as an
// operator leaving it would leave it, and the program ends.
class TerminalClosed : public std::runtime_error {
public:
    explicit TerminalClosed(int signal = 0)
        : std::runtime_error(signal ? "ended by a signal" : "the terminal was closed"), signal_(signal) {}
    int signal() const { return signal_; }

private:
    int signal_;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Shows the cells and the cursor; only changed cells need repainting.
    virtual void present(const CellGrid& cells, const CursorState& cursor) = 0;
    // Waits for the next key.
    virtual Key readKey() = 0;
    // The text of the kPaste readKey() returned last (see KeyDecoder).
    virtual std::string pastedText() { return {}; }
    // Whether a key is waiting to be read, without waiting: one the
    // terminal holds, or one the program has read but not yet handed out.
    virtual bool keyWaiting() = 0;
    virtual void beep() = 0;
    // Hands the terminal back in its normal mode (for the command shell) and
    // takes it again afterwards; resume repaints everything.
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

}  // namespace qv
