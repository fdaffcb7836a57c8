/*
 * Produces the fixed sample data of the demo command: three constant code tables, and problems
 * built one at a time from a small seeded generator and word lists. Each problem i seeds its own
 * generator from i alone, so its picks do not depend on any other problem. Only its open date
 * depends on count, through the number of problems placed on each day.
 */
#include "tools/demo_data.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace qv::tool {
namespace {

constexpr std::array<const char*, 12> kDepartments = {
    "Accounting", "Customer Care", "Engineering", "Facilities", "Finance", "Help Desk",
    "Human Resources", "Legal", "Marketing", "Payroll", "Sales", "Shipping",
};

constexpr std::array<DemoPriority, 10> kPriorities = {{
    {1, "Emergency - stops work"},
    {2, "Urgent - today"},
    {3, "High - within 2 days"},
    {4, "Important - this week"},
    {5, "Normal"},
    {6, "Normal - when possible"},
    {7, "Low"},
    {8, "Low - next month"},
    {9, "Wish list"},
    {10, "Information only"},
}};

constexpr std::array<const char*, 8> kAssignees = {
    "Abel Ramos", "Bea Lindqvist", "Carl Oduya", "Dana Whitfield",
    "Eli Novak",  "Fay Moreau",    "Gus Tanaka", "Hana Kowal",
};

constexpr std::array kUsers = {
    "Alma Adler", "Boris Boone", "Cleo Crane", "Dirk Dorsey", "Edna Ellis", "Floyd Finch",
    "Greta Garber", "Hugo Hale", "Iris Irwin", "Jonas Judd", "Kaya Keane", "Lionel Lowry",
    "Mabel Mercer", "Nils Nash", "Olga Orton", "Percy Pruitt", "Rosa Rourke", "Silas Stone",
};

constexpr std::array kThings = {
    "Printer", "Monitor", "Keyboard", "Network drive", "Laptop", "Scanner", "Phone",
    "Copier", "Mail program", "Spreadsheet", "Ledger program", "Badge reader", "Projector",
};

constexpr std::array kTroubles = {
    "will not start", "is very slow", "shows an error", "jams", "lost settings",
    "needs replacing", "makes a noise", "drops the line", "prints garbage", "is locked",
};

constexpr std::array kSentences = {
    "The problem started after the last update.",
    "It happens several times a day and holds up the whole team.",
    "Restarting helps for an hour or so, then it comes back.",
    "Please check the cabling and the settings before ordering parts.",
    "The department head asks for this to be handled this week.",
    "No one else on the floor seems to have the same trouble.",
    "The error message is written down on a note by the screen.",
    "A spare may be taken from the store room meanwhile.",
    "Call the user before coming over; mornings are best.",
    "The supplier's service number is on the label underneath.",
};

// splitmix64: the same sequence on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // Returns a value from 0 to n-1, so n must not be 0.
    std::uint32_t below(std::size_t n) {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) % n);
    }

private:
    std::uint64_t state_;
};

template <typename Array>
auto pick(Rng& r, const Array& a) {
    return a[r.below(a.size())];
}

}  // namespace

std::span<const char* const> demoDepartments() { return kDepartments; }
std::span<const DemoPriority> demoPriorities() { return kPriorities; }
std::span<const char* const> demoAssignees() { return kAssignees; }

DemoProblem demoProblem(int i, int count) {
    // The seed adds i to a constant, so consecutive problems get consecutive seeds.
    Rng r(0x44454D4FULL * 1000003ULL + static_cast<std::uint64_t>(i));
    DemoProblem p;
    p.number = 1001 + i;
    // Spread over about two problems a working day, ending on 2024-06-28;
    // more a day when there are so many that the dates would reach back
    // more than twenty years (a million would reach before the first year
    // a date can have).
    DayNumber last = dayNumber({2024, 6, 28});
    // Example: 200 problems give 200/7300 + 1 = 1, raised to 2 a day, so problem 0 opens about 99
    // days before the last day. A million give 137 a day and span 999999/137 = 7299 days.
    const int perDay = std::max(2, count / 7300 + 1);
    // Problem count-1 lands on the last day. The extra 0 or 1 day lets neighbouring problems share
    // or cross dates, so open dates only roughly rise with i.
    p.openDate = last - (count - 1 - i) / perDay - static_cast<DayNumber>(r.below(2));
    p.priority = 1 + static_cast<int>(r.below(10));
    // The required date falls 1 to 30 days after opening.
    p.reqdCompDate = p.openDate + 1 + static_cast<DayNumber>(r.below(30));
    // The older three quarters are mostly closed.
    bool closed = i < count * 3 / 4 && r.below(10) < 8;
    p.status = closed ? 'C' : 'O';
    // A closed problem closes 0 to 19 days after it opened; an open one has 0 for no close date.
    p.closeDate = closed ? p.openDate + static_cast<DayNumber>(r.below(20)) : 0;
    char time[16];
    // Hours run from 08 to 16, and minutes and seconds from 00 to 59, which fits the HH:MM:SS
    // buffer.
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", 8 + r.below(9), r.below(60), r.below(60));
    p.timeOpened = time;
    p.assignTo = pick(r, kAssignees);
    p.userReporting = pick(r, kUsers);
    p.dept = pick(r, kDepartments);
    p.description = std::string(pick(r, kThings)) + " " + pick(r, kTroubles);
    // Each problem gets one to five memo sentences, within the 16-line limit DemoProblem states.
    int lines = 1 + static_cast<int>(r.below(5));
    for (int l = 0; l < lines; ++l) p.memoLines.push_back(pick(r, kSentences));
    return p;
}

}  // namespace qv::tool
