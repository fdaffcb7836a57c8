// A backend without a terminal, for tests: keys come from a script, and what
// was presented can be read back cell by cell. Running out of keys throws
// OutOfKeys, so that a test waiting for a key it was never given fails at
// once instead of hanging.
//
// Scripted keys are all waiting from the start, as if typed ahead; a pause
// (kTypingPause among the keys) makes keyWaiting() answer false until the key
// after it is read, as when the operator stops typing for a moment.
//
// Bytes (bytes(), paste()) are what a terminal sends: each call is one read,
// decoded as the terminal backend decodes it, so that a burst ending in a
// lone ESC, or a paste split over reads, behaves as at a terminal. An
// unfinished sequence with no bytes after it is finished when its key is
// read, as its timeout would finish it.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "screen/backend.h"
#include "screen/key_input.h"

namespace qv {

class OutOfKeys : public std::runtime_error {
public:
    OutOfKeys() : std::runtime_error("the screen waited for a key after the scripted keys ran out") {}
};

// In a key script: the operator pauses here.
inline constexpr Key kTypingPause = -1;

// The text of cells as a string of code-page-437 bytes.
std::string rowText(const CellGrid& grid, int row, int col = 1, int length = kCols);

class HeadlessBackend final : public Backend {
public:
    // Keys to deliver, in order.
    void keys(std::initializer_list<Key> ks) { keys_.insert(keys_.end(), ks); }
    void key(Key k) { keys_.push_back(k); }
    // Each byte of text as a typed character.
    void type(std::string_view text);
    // Bytes as the terminal sends them, read in one go.
    void bytes(std::string_view raw);
    // A bracketed paste of UTF-8 text, read in one go.
    void paste(std::string_view utf8);
    // Keys not read yet (pauses not counted).
    std::size_t keysLeft() const;

    // What the last present showed.
    const CellGrid& presented() const { return presented_; }
    const CursorState& presentedCursor() const { return cursor_; }
    std::string rowText(int row, int col = 1, int length = kCols) const;
    Cell cell(int row, int col) const { return presented_.at(row, col); }
    Attr colourAt(int row, int col) const { return presented_.at(row, col).attr; }

    int beeps() const { return beeps_; }
    int presents() const { return presents_; }
    int suspends() const { return suspends_; }

    void present(const CellGrid& cells, const CursorState& cursor) override;
    Key readKey() override;
    bool keyWaiting() override;
    std::string pastedText() override { return input_.pastedText(); }
    void beep() override { ++beeps_; }
    void suspend() override { ++suspends_; }
    void resume() override {}

private:
    void readBytes();

    std::deque<Key> keys_;
    std::deque<std::string> reads_;  // the bytes of each kBytesRead in keys_
    KeyInput input_;
    CellGrid presented_;
    CursorState cursor_;
    int beeps_ = 0;
    int presents_ = 0;
    int suspends_ = 0;
};

}  // namespace qv
