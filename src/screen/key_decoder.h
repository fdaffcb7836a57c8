// Turns the bytes a terminal sends into keys. Pure: no I/O and no clock; the
// terminal backend feeds it what it reads and, when an escape sequence stops
// halfway for longer than kEscTimeout, tells it to finish with flush().
//
// Understood: control bytes (Ctrl-A..Ctrl-Z; CR is Enter, LF is Ctrl-J, TAB,
// DEL and BS are Backspace), UTF-8 text mapped to code page 437, the usual
// CSI and SS3 forms of cursor, editing and function keys with xterm modifier
// parameters, the Linux console's F1-F5, xterm's modifyOtherKeys form
// ESC [27;mod;code~, the CSI-u form ESC [code;mod u, and Alt as an ESC
// prefix. A character outside code page 437, malformed UTF-8 and sequences
// not understood decode to kUnknownKey, so that the caller can beep.
//
// Bracketed paste: the bytes between ESC [200~ and ESC [201~ are one kPaste
// key whose text pastedText() gives once the key is taken. Nothing inside a
// paste is a key, escape sequences included. A paste whose end never comes
// is finished by flush() once its bytes stop for kPasteTimeout, and keeps at
// most kMaxPaste bytes.
//
// Keys that many terminals cannot send have alternates, decoded as the key
// they stand for: F2 and Ctrl-J are Ctrl-Enter, Ctrl-X is Ctrl-Esc, Ctrl-Home
// and Ctrl-End are Ctrl-PgUp and Ctrl-PgDn, Ctrl-P is F10.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "screen/keys.h"

namespace qv {

class KeyDecoder {
public:
    // How long a lone ESC (or any unfinished sequence) waits for the rest.
    static constexpr std::chrono::milliseconds kEscTimeout{25};
    // How long a paste whose end has not come waits for more of it.
    static constexpr std::chrono::milliseconds kPasteTimeout{1000};
    static constexpr std::size_t kMaxPaste = 64 * 1024;

    void feed(std::uint8_t byte);
    void feed(std::string_view bytes);

    // Whether a decoded key waits to be taken.
    bool hasKey() const { return !keys_.empty(); }
    // Takes the next decoded key; kNoKey when there is none.
    Key takeKey();
    // The text of the last kPaste taken, in code page 437: a line break is
    // '\n', a tab '\t', and any other byte below 32 stands for a character
    // that cannot be typed (a control character, one outside code page 437,
    // malformed UTF-8).
    const std::string& pastedText() const { return pasted_; }

    // Whether the bytes fed so far stop inside a sequence: a lone ESC, part
    // of a CSI or SS3 sequence, part of a UTF-8 character.
    bool pending() const { return state_ != State::Ground; }
    // How long the pending sequence waits for its next byte before flush().
    std::chrono::milliseconds waitLimit() const { return state_ == State::Paste ? kPasteTimeout : kEscTimeout; }
    // Finishes a pending sequence when nothing more came in time: a lone ESC
    // is Esc; ESC [ and ESC O are Alt-[ and Alt-O; anything else is
    // kUnknownKey.
    void flush();
    // Forgets pending bytes and keys not yet taken.
    void reset();

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, Ss3, Utf8, Paste };

    void emit(Key key);
    void startUtf8(std::uint8_t byte, bool alt);
    void finishUtf8();
    void pasteByte(std::uint8_t byte);
    void endPaste();

    State state_ = State::Ground;
    std::string seq_;         // bytes after ESC [ or ESC O
    char32_t codePoint_ = 0;  // UTF-8 character being gathered
    char32_t minCodePoint_ = 0;
    int utf8Left_ = 0;
    bool utf8Alt_ = false;  // the character came after an ESC prefix
    std::deque<Key> keys_;
    std::string paste_;             // the bytes of the paste being read
    std::size_t pasteEndMatched_ = 0;  // bytes of its end sequence seen so far
    std::deque<std::string> pastes_;   // texts of the kPaste keys not yet taken
    std::string pasted_;
};

}  // namespace qv
