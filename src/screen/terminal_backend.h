// The terminal backend: presents the cell model on the terminal of standard
// input and output through ncursesw, and reads and decodes its keys.
//
// While it holds the terminal, the terminal is in raw mode without echo
// (Ctrl-C, Ctrl-Q and Ctrl-S arrive as keys; Enter and Ctrl-J differ), on its
// alternate screen, with xterm's extended keys requested so that Ctrl-Enter,
// Ctrl-Esc and Alt combinations can be told apart, and with pastes marked
// (bracketed paste) so that a paste arrives as one kPaste, never as keys. The terminal goes back to
// its normal mode when the backend is destroyed, around suspend()/resume(),
// when restoreTerminal() is called, at exit(), on std::terminate, and on
// SIGINT, SIGQUIT and SIGABRT (the signal then takes its ordinary course).
// SIGHUP and SIGTERM are read as events while the backend holds the
// terminal (TerminalClosed, backend.h), so that the program ends in order;
// while it is suspended they take their ordinary course unless the program
// takes them meanwhile (the command shell does, while its command runs).
//
// The locale's character type is set from the environment. Cells show their
// code-page-437 glyphs where the locale can show them, else ASCII
// look-alikes. A terminal smaller than 80x25 shows a message asking for a
// larger window until it is resized; keys typed meanwhile would act on a
// screen the operator cannot see, so they are dropped, each with a beep.
//
// Only one TerminalBackend may exist at a time.
#pragma once

#include <memory>
#include <stdexcept>

#include "screen/backend.h"

namespace qv {

// Thrown by the constructor, before anything is written to the terminal,
// when the terminal type is unknown or describes a terminal that cannot
// place the cursor (TERM=dumb): the program cannot draw its screens there.
class TerminalUnsuitable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TerminalBackend final : public Backend {
public:
    // Takes the terminal. Throws TerminalUnsuitable (above), and
    // std::runtime_error when standard input or output is no terminal or
    // another TerminalBackend holds the terminal.
    TerminalBackend();
    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    void present(const CellGrid& cells, const CursorState& cursor) override;
    Key readKey() override;
    bool keyWaiting() override;
    std::string pastedText() override;
    void beep() override;
    void suspend() override;
    void resume() override;

    // Whether cells show their own glyphs (false: ASCII look-alikes).
    bool showsGlyphs() const;
    // SIGHUP or SIGTERM once one arrived while the terminal was held, else
    // 0: the program ends and then lets the signal take its course.
    int endSignal() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Puts the terminal back in its normal mode if a TerminalBackend holds it:
// call it before reporting a fatal error on standard error. Safe to call at
// any time, more than once, and before the backend is destroyed.
void restoreTerminal() noexcept;

}  // namespace qv
