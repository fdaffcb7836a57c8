/*
 * Plays a scripted queue of keys into the screen and keeps what the screen presents, for tests.
 * keys_ holds the keys in order, with kTypingPause marking pauses and kBytesRead marking that the
 * next entry of reads_ goes to the KeyInput decoder; the two deques stay in step, one reads_ entry
 * for each kBytesRead. readKey first takes decoded keys, then feeds pending reads and skips
 * pauses, and throws OutOfKeys once nothing is left. present keeps a copy of each grid, which
 * rowText, cell and colourAt read back.
 */
#include "screen/headless_backend.h"

#include <algorithm>

namespace qv {
namespace {

// In the script: the next entry of reads_ comes in.
constexpr Key kBytesRead = -2;

}  // namespace

std::string rowText(const CellGrid& grid, int row, int col, int length) {
    std::string out;
    // Columns count from 1; the loop stops at column kCols, so a length running past the row's end
    // is cut there.
    for (int c = col; c < col + length && c <= kCols; ++c) out += char(grid.at(row, c).ch);
    return out;
}

void HeadlessBackend::type(std::string_view text) {
    for (char c : text) keys_.push_back(Key(std::uint8_t(c)));
}

void HeadlessBackend::bytes(std::string_view raw) {
    keys_.push_back(kBytesRead);
    reads_.emplace_back(raw);
}

void HeadlessBackend::paste(std::string_view utf8) {
    bytes("\x1b[200~" + std::string(utf8) + "\x1b[201~");
}

void HeadlessBackend::readBytes() {
    // Feeds every read at the head of the script, one for each kBytesRead, stopping at the first
    // ordinary key or pause.
    while (!keys_.empty() && keys_.front() == kBytesRead) {
        input_.feed(reads_.front(), {});
        reads_.pop_front();
        keys_.pop_front();
    }
}

bool HeadlessBackend::keyWaiting() {
    // Pending reads are fed first so that their bytes count; an unfinished sequence counts as a
    // waiting key, and a pause at the front of the script does not.
    if (!input_.hasKey()) readBytes();
    if (input_.holding()) return true;
    return !keys_.empty() && keys_.front() != kTypingPause;
}

std::string HeadlessBackend::rowText(int row, int col, int length) const {
    return qv::rowText(presented_, row, col, length);
}

void HeadlessBackend::present(const CellGrid& cells, const CursorState& cursor) {
    presented_ = cells;
    cursor_ = cursor;
    ++presents_;
}

std::size_t HeadlessBackend::keysLeft() const {
    // An unfinished sequence held by the decoder counts as one key.
    return std::size_t(std::count_if(keys_.begin(), keys_.end(), [](Key k) { return k != kTypingPause; })) +
           (input_.holding() ? 1 : 0);
}

Key HeadlessBackend::readKey() {
    for (;;) {
        if (input_.hasKey()) return input_.take();
        if (input_.holding()) {  // unfinished: its rest comes in the next read, or never
            // Bytes that come next may complete the sequence; with none, finish() ends it as a
            // timeout would.
            if (!keys_.empty() && keys_.front() == kBytesRead)
                readBytes();
            else
                input_.finish();
            continue;
        }
        while (!keys_.empty() && keys_.front() == kTypingPause) keys_.pop_front();
        if (keys_.empty()) throw OutOfKeys();
        if (keys_.front() == kBytesRead) {
            readBytes();
            continue;
        }
        Key k = keys_.front();
        keys_.pop_front();
        return k;
    }
}

}  // namespace qv
