// The keyboard and the bell.
#include "screen/keyboard.h"

namespace qv {

bool Keyboard::keyWaiting() { return peekKey().has_value(); }

std::optional<Key> Keyboard::peekKey() {
    // A paste waiting here is no key: nothing but a field being edited takes
    // it, so it is dropped.
    while (!pending_ && backend_.keyWaiting()) {
        Key k = backend_.readKey();
        if (k == kPaste)
            beep();
        else
            pending_ = k;
    }
    return pending_;
}

Key Keyboard::readInput() {
    if (waitCheck_) waitCheck_();
    present();
    if (pending_) {
        Key k = *pending_;
        pending_.reset();
        ++keysRead_;
        return k;
    }
    Key k = backend_.readKey();
    if (k == kPaste) pasted_ = backend_.pastedText();
    ++keysRead_;
    return k;
}

Key Keyboard::waitKey() {
    for (;;) {
        Key k = readInput();
        if (k != kPaste) return k;
        beep();  // a paste outside the field being edited goes nowhere
    }
}

void Keyboard::beep() { backend_.beep(); }
void Keyboard::suspend() { backend_.suspend(); }
void Keyboard::resume() {
    backend_.resume();
    present();
}

}  // namespace qv
