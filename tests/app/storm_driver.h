// A keyboard for the real procedures without a terminal: it looks at the
// screen each time the program waits for a key and answers with a key of a
// sequence chosen for that screen (a menu item, a scroll, a locator value, a
// completed or abandoned form), or, in a storm, with random keys, alternates
// and held-down repeats. It counts operations (sequences chosen) and, once it
// has made the operations it was asked for, only leaves: Esc until the
// program ends. A run that needs far more keys than its operations call for
// has hung, and the driver says so by throwing DriverHung.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <stdexcept>
#include <string>

#include "screen/headless_backend.h"

namespace qv {
struct Station;
}

namespace qv::storm {

class DriverHung : public std::runtime_error {
public:
    explicit DriverHung(const std::string& what) : std::runtime_error(what) {}
};

// The screens the driver tells apart, from the text of the top window.
enum class Shown {
    Stop, MainMenu, LogMenu, MaintMenu, ReportMenu, StatusMenu, PrintStart, Printing, LogList, CodeList,
    CodeForm, UpdateForm, ReportForm, DisplayForm, Help, Other
};
const char* shownName(Shown s);

struct DriverCounts {
    long operations = 0;
    long keys = 0;
    long changedByAnother = 0;  // completions met with "CHANGED BY ANOTHER STATION"
    long stops = 0;             // stop windows seen
    long restarts = 0;          // program ends before the end of the run
    long screens[int(Shown::Other) + 1] = {};
};

class KeyDriver final : public Backend {
public:
    // `noise`: the share of operations that are random key bursts (1 for a
    // pure storm, 0 for meaningful sequences only).
    KeyDriver(std::uint32_t seed, int stationNo, long operations, double noise);

    void attach(Station& st) { st_ = &st; }
    bool finished() const { return counts.operations >= wanted_; }
    DriverCounts counts;
    // The problem form's description as the form showed it when it opened
    // ("?" when no Update LOG form is open): what a change is based on.
    const std::string& descriptionRead() const { return readDesc_; }
    // A form that stays open after it wrote goes on from what it wrote.
    void formWrote(const std::string& description) {
        if (formDepth_ != 0) readDesc_ = description;
    }

    void present(const CellGrid& cells, const CursorState& cursor) override { view_.present(cells, cursor); }
    Key readKey() override;
    bool keyWaiting() override { return !queue_.empty() && queue_.front() != kTypingPause; }
    void beep() override {}
    void suspend() override {}
    void resume() override {}

    std::string windowText() const;
    // The last keys given, each with the screen it went to, newest last.
    std::string recentKeys() const;

private:
    Shown recognise() const;
    void plan(Shown s);
    void planNoise();
    void planForm(Shown s);
    bool cursorInField(int field) const;
    std::string descriptionShown() const;
    void followForm(Shown s);
    int pick(std::initializer_list<int> weights);
    void push(std::initializer_list<Key> ks) { queue_.insert(queue_.end(), ks); }
    void type(const std::string& text);
    void typeTag();
    Key completeKey();
    Key giveUpKey();
    void scroll();
    void locate(Shown s);

    HeadlessBackend view_;
    Station* st_ = nullptr;
    std::mt19937 rng_;
    int stationNo_;
    long wanted_;
    double noise_;
    std::deque<Key> queue_;
    long leaving_ = 0;
    std::deque<std::string> recent_;  // keys given since the run's operations were made
    // The problem form being edited: its window, whether it was seen, the
    // description it showed when it opened, and the steps towards its
    // description field.
    std::uint64_t formDepth_ = 0;
    std::string readDesc_ = "?";
    int tabs_ = 0;
    bool wantDescription_ = false;
    bool changedShown_ = false;
    // The problem list opened from the form was last given Enter: a problem
    // chosen there is the one the form goes on to change.
    bool problemChosen_ = false;
};

}  // namespace qv::storm
