// Keys for report runs, which test for waiting keys between bands: keys typed
// ahead are waiting from the start; keys typed "later" arrive only when the
// program waits for one. A hook sees every test for a waiting key, so a test
// can press a key at a chosen point of a run.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "screen/backend.h"
#include "screen/headless_backend.h"

namespace qv::testing {

class TestKeys final : public Backend {
public:
    std::deque<Key> ahead, later;
    std::function<void()> onPoll, onWait;
    CellGrid shown;

    void present(const CellGrid& cells, const CursorState&) override { shown = cells; }
    Key readKey() override {
        if (ahead.empty() && onWait) onWait();
        std::deque<Key>& q = ahead.empty() ? later : ahead;
        if (q.empty()) throw OutOfKeys();
        Key k = q.front();
        q.pop_front();
        return k;
    }
    bool keyWaiting() override {
        if (onPoll) onPoll();
        return !ahead.empty();
    }
    void beep() override {}
    void suspend() override {}
    void resume() override {}
    std::string row(int r, int c, int n) const { return rowText(shown, r, c, n); }
};

}  // namespace qv::testing
