// Editing the text of an entry field, one key at a time, through the field's
// picture. Three ways of typing, by the picture:
//
// - text pictures: every position takes a character; Ins switches between
//   overwrite (the start) and insert, which refuses a character that would
//   push a non-blank off the end;
// - date and time pictures: digits (or blanks) go into the digit positions
//   from the left, the cursor passing over the literals;
// - number and pattern pictures: digits come in from the right, as the
//   picture shows numbers, and Backspace takes the last one off again.
//
// The first character typed before the cursor has been moved replaces the
// whole value, so that typing a new value never mixes with the old one.
// Upper case capitalises typed letters. The editor knows nothing of Enter,
// Esc and the other keys that end or leave a field: those come back Unused.
#pragma once

#include <cstdint>
#include <string>

#include "base/cp437.h"
#include "base/picture.h"
#include "screen/keys.h"

namespace qv {

class EntryEditor {
public:
    enum class Result : std::uint8_t {
        Unused,   // not an editing key
        Refused,  // an editing key that cannot be used here: beep
        Done,     // the text or the cursor changed
        Passed,   // a character went into the last position: typing passed the end
    };

    EntryEditor(const Picture& pic, unsigned options, std::string text);

    Result key(Key k);

    const std::string& text() const { return text_; }
    // The cursor's position in the text, 0-based; the length when past the end.
    int cursor() const { return cursor_; }
    bool insertMode() const { return insert_; }

private:
    enum class Mode : std::uint8_t { Text, Positions, Digits };

    Result typeText(std::uint8_t ch);
    Result typePosition(std::uint8_t ch);
    Result typeDigit(std::uint8_t ch);
    Result editText(Key k);
    Result editPositions(Key k);
    Result editDigits(Key k);
    int nextPosition(int from) const;  // next digit position after `from`, or the length
    int prevPosition(int from) const;  // previous digit position before `from`, or -1
    void showDigits();

    const Picture& pic_;
    unsigned options_;
    Mode mode_;
    std::string text_;
    std::string digits_;  // Digits mode: the digits typed, leftmost first
    int cursor_ = 0;
    bool insert_ = false;
    bool fresh_ = true;  // no key has touched the field yet
};

}  // namespace qv
