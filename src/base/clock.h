// Where a station reads today's date and the time of day.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/daytime.h"

namespace qv {

class Clock {
public:
    virtual ~Clock() = default;
    virtual DayNumber today() const = 0;
    virtual TimeNumber now() const = 0;
    // The calendar year of today, for reading two-digit years.
    int currentYear() const;

    // Waiting (a station waiting for another's hold): a steady count of the
    // time passed, and a pause of the waiting station. The machine's clock
    // counts real time and sleeps.
    virtual std::chrono::milliseconds steady() const;
    virtual void pause(std::chrono::milliseconds d) const;
};

// The machine's local date and time.
class SystemClock final : public Clock {
public:
    DayNumber today() const override;
    TimeNumber now() const override;
};

// A clock that stands still until a test moves it.
class FixedClock final : public Clock {
public:
    FixedClock(DayNumber day, TimeNumber time) : day_(day), time_(time) {}
    DayNumber today() const override { return day_; }
    TimeNumber now() const override { return time_; }
    void set(DayNumber day, TimeNumber time) { day_ = day, time_ = time; }

    // With instant pauses on, a pause takes no real time and moves the
    // steady count on by its length: a test's hold waits, their limit and
    // the calls of their hook, run at once. Off (as it starts), pauses sleep
    // as the machine's do, for stations that wait for each other's real work.
    void setInstantPauses(bool on) { instant_ = on; }
    std::chrono::milliseconds steady() const override;
    void pause(std::chrono::milliseconds d) const override;

private:
    DayNumber day_;
    TimeNumber time_;
    std::atomic<bool> instant_{false};
    mutable std::atomic<std::int64_t> paused_{0};  // ms passed in instant pauses
};

}  // namespace qv
