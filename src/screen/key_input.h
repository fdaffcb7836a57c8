// Keys the program has read from the terminal but not yet handled: the bytes
// read so far, decoded, and the time the last of them came. The terminal
// backend and the headless backend of the tests both keep their keys here,
// so that "a key is waiting" means the same in both: a key decoded, or one
// begun whose rest is still due (a lone ESC within its timeout, a paste
// still arriving). Such a key is the operator's and must not be overlooked
// by a check for waiting keys.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "screen/key_decoder.h"

namespace qv {

class KeyInput {
public:
    using Clock = std::chrono::steady_clock;

    void feed(std::string_view bytes, Clock::time_point now);
    // Finishes a pending sequence that has waited its timeout.
    void expire(Clock::time_point now);
    // Finishes a pending sequence now: no more bytes will come.
    void finish() { decoder_.flush(); }
    // Whether a key is held: decoded, or begun and still due.
    bool holding() const { return decoder_.hasKey() || decoder_.pending(); }
    // Whether a decoded key can be taken now.
    bool hasKey() const { return decoder_.hasKey(); }
    Key take() { return decoder_.takeKey(); }
    // How long to wait for more bytes before expire() finishes what is
    // pending: -1 when nothing is pending.
    int waitMs(Clock::time_point now) const;
    const std::string& pastedText() const { return decoder_.pastedText(); }
    void reset() { decoder_.reset(); }

private:
    KeyDecoder decoder_;
    Clock::time_point lastByte_{};
};

}  // namespace qv
