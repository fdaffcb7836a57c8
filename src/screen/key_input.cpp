#include "screen/key_input.h"

namespace qv {

void KeyInput::feed(std::string_view bytes, Clock::time_point now) {
    // A sequence left unfinished for longer than its timeout was complete.
    expire(now);
    decoder_.feed(bytes);
    lastByte_ = now;
}

void KeyInput::expire(Clock::time_point now) {
    if (decoder_.pending() && now - lastByte_ >= decoder_.waitLimit()) decoder_.flush();
}

int KeyInput::waitMs(Clock::time_point now) const {
    if (!decoder_.pending()) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(lastByte_ + decoder_.waitLimit() - now).count();
    return left < 0 ? 0 : int(left);
}

}  // namespace qv
