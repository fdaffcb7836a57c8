/*
 * Reads the machine's local date and time of day through gettimeofday and localtime_r, and gives
 * the steady count and the pauses that waits use. A fixed clock adds the milliseconds of its
 * instant pauses to the real steady count, so a test's waits move on without sleeping.
 */
#include "base/clock.h"

#include <ctime>
#include <thread>
#include <sys/time.h>

namespace qv {
namespace {

struct LocalNow {
    std::tm tm{};
    int hundredths = 0;
};

LocalNow localNow() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    LocalNow n;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &n.tm);
    // Microseconds become hundredths by dropping the rest: 999999 gives 99, so the value stays in
    // 0-99.
    n.hundredths = int(tv.tv_usec / 10000);
    return n;
}

}  // namespace

std::chrono::milliseconds Clock::steady() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void Clock::pause(std::chrono::milliseconds d) const { std::this_thread::sleep_for(d); }

std::chrono::milliseconds FixedClock::steady() const {
    return Clock::steady() + std::chrono::milliseconds(paused_.load());
}

void FixedClock::pause(std::chrono::milliseconds d) const {
    if (!instant_) return Clock::pause(d);
    // Only the count moves on; yield gives other stations' threads their turn.
    paused_ += d.count();
    std::this_thread::yield();
}

int Clock::currentYear() const {
    CalendarDate c = calendarDate(today());
    // When today's date gives year 0, 2000 is returned.
    return c.year ? c.year : 2000;
}

DayNumber SystemClock::today() const {
    LocalNow n = localNow();
    return dayNumber({n.tm.tm_year + 1900, n.tm.tm_mon + 1, n.tm.tm_mday});
}

TimeNumber SystemClock::now() const {
    LocalNow n = localNow();
    // A leap second (tm_sec 60) counts as the last second of its minute.
    int sec = n.tm.tm_sec > 59 ? 59 : n.tm.tm_sec;
    return timeNumber({n.tm.tm_hour, n.tm.tm_min, sec, n.hundredths});
}

}  // namespace qv
