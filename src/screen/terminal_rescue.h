// Giving the terminal back where the backend object is out of reach: in a
// signal handler, at exit() and on std::terminate. This is the program's one
// piece of process-wide state; the terminal backend fills it in.
#pragma once

#include <termios.h>

#include <string_view>

namespace qv::rescue {

// Records how to give back the terminal on descriptor fd: its modes before
// it was taken, and the bytes that undo the program's settings (extended
// keys, attributes, hidden cursor, alternate screen). Installs the signal
// handlers. Returns false when a terminal is already claimed.
bool claim(int fd, const termios& normalModes, std::string_view leaveBytes);

// Whether the terminal is in the program's modes and so needs giving back.
void setTaken(bool taken);
bool taken();

// Gives the terminal back if it is taken. Async-signal-safe.
void giveBack() noexcept;

// Forgets the claim and puts the signal handlers back as they were.
void release();

}  // namespace qv::rescue
