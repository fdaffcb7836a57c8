// Where a station reads today's date and the time of day.
#pragma once

#include "base/daytime.h"

namespace qv {

class Clock {
public:
    virtual ~Clock() = default;
    virtual DayNumber today() const = 0;
    virtual TimeNumber now() const = 0;
    // The calendar year of today, for reading two-digit years.
    int currentYear() const;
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

private:
    DayNumber day_;
    TimeNumber time_;
};

}  // namespace qv
