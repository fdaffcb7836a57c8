// The keyboard and the bell: keys waiting, the next key, typed-ahead keys
// looked at without taking them, and handing the terminal to a command shell
// and taking it back. Before every wait for a key the screen as drawn so far
// is presented, so the operator always answers what is shown.
//
// Part of the screen services (screen/screen.h): the layers are the keyboard,
// the windows and their drawing (screen/windows.h), and the fields with their
// accept (screen/screen.h). A procedure that only reads keys needs no more
// than this header:
//
//   while (keys.keyWaiting())
//       if (keys.waitKey() == kEsc) return cancelled();
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "screen/backend.h"
#include "screen/keys.h"

namespace qv {

class Keyboard {
public:
    virtual ~Keyboard() = default;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Whether a key waits: typed ahead, or read from the terminal and not
    // yet handled. A paste is no key: one waiting here is dropped with a beep.
    bool keyWaiting();
    // The key waiting to be read, without taking it; none when none waits.
    std::optional<Key> peekKey();
    // Presents the screen and waits for the next key; a paste that comes
    // meanwhile is dropped with a beep (only the field being edited takes one).
    Key waitKey();
    // Called before every wait for a key; it may throw to leave whatever is
    // waiting. Where the program tells what went wrong since the last wait
    // (the files' failures) and ends when the operator chose to end where
    // nothing could be thrown (a hold wait inside the record-file services).
    void setWaitCheck(std::function<void()> check) { waitCheck_ = std::move(check); }
    void beep();
    // Shows what is drawn, and the cursor, now.
    virtual void present() = 0;
    // Hands the terminal back (command shell) and takes it again.
    void suspend();
    void resume();

protected:
    explicit Keyboard(Backend& backend) : backend_(backend) {}
    // The next key, or kPaste with its text in pasted_; counted in keysRead_.
    Key readInput();

    Backend& backend_;
    std::string pasted_;  // the text of the last paste read
    int keysRead_ = 0;    // since the accept running or last run began

private:
    std::optional<Key> pending_;
    std::function<void()> waitCheck_;
};

}  // namespace qv
