/*
 * Makes the benchmark's records from a fixed seed and fixed name tables, with nothing stored.
 * makeProblem(i) seeds its own Rng from i, so problem i comes out the same whatever order problems
 * are made in. otherDescription uses a different seed, so its text differs from the one
 * makeProblem gave. Scatter walks the numbers 1..count by stepping modulo a prime, giving each
 * number once without a table.
 */
#include "bench/workload_data.h"

#include <array>
#include <cstdio>

#include "base/daytime.h"

namespace qvbench {
namespace {

constexpr std::array kDepartments = {
    "Accounting", "Accounts Payable", "Administration", "Billing", "Claims",
    "Compliance", "Customer Care", "Data Center", "Engineering", "Facilities",
    "Finance", "Help Desk", "Human Resources", "Legal", "Logistics",
    "Mail Room", "Marketing", "Operations", "Payroll", "Print Shop",
    "Purchasing", "Quality", "Reception", "Research", "Sales",
    "Security", "Shipping", "Training", "Treasury", "Warehouse",
};

constexpr std::array kAssignees = {
    "Abel Ramos", "Bea Lindqvist", "Carl Oduya", "Dana Whitfield", "Eli Novak",
    "Fay Moreau", "Gus Tanaka", "Hana Kowal", "Ivo Brandt", "Jade Okafor",
    "Kip Sorensen", "Lea Marchetti", "Moe Albright", "Nia Castell", "Oren Vale",
    "Pia Dunmore", "Quin Arroyo", "Rex Holloway", "Sue Ekwueme", "Ted Lachance",
};

constexpr std::array kFirst = {
    "Alma", "Boris", "Cleo", "Dirk", "Edna", "Floyd", "Greta", "Hugo", "Iris", "Jonas",
    "Kaya", "Lionel", "Mabel", "Nils", "Olga", "Percy", "Rosa", "Silas", "Tilda", "Umar",
    "Vera", "Wendell", "Xenia", "Yusuf", "Zelda",
};

constexpr std::array kLast = {
    "Adler", "Boone", "Crane", "Dorsey", "Ellis", "Finch", "Garber", "Hale", "Irwin", "Judd",
    "Keane", "Lowry", "Mercer", "Nash", "Orton", "Pruitt", "Quade", "Rourke",
};

constexpr std::array kThings = {
    "printer", "monitor", "keyboard", "network drive", "laptop", "scanner", "phone",
    "copier", "mail client", "spreadsheet", "ledger program", "badge reader", "projector",
    "server", "backup tape", "modem", "label printer", "time clock", "fax", "router",
};

constexpr std::array kTroubles = {
    "will not start", "is very slow", "shows an error", "jams on every job",
    "lost its settings", "needs replacing", "makes a noise", "drops the connection",
    "prints garbage", "is locked out", "needs an upgrade", "freezes at noon",
};

constexpr std::array kSentences = {
    "The user reports that the problem started after the last update. ",
    "It happens several times a day and stops the whole team. ",
    "A restart helps for an hour or so, then it comes back. ",
    "Please check the cabling and the settings before ordering parts. ",
    "The department head asks for this to be handled this week. ",
    "No one else on the floor seems to have the same trouble. ",
    "The error message was written down and is on the desk. ",
    "A spare unit may be taken from the store room meanwhile. ",
};

// Shorter strings come back unchanged; longer ones are cut to width.
std::string cut(std::string s, std::size_t width) {
    if (s.size() > width) s.resize(width);
    return s;
}

}  // namespace

// The state only advances by a fixed increment on each call, so a seed fixes the whole sequence;
// the shifts and multiplies mix that counter into the output.
std::uint64_t Rng::next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int departmentCount() { return static_cast<int>(kDepartments.size()); }
// i must be in [0, departmentCount()); it is not checked.
const char* departmentName(int i) { return kDepartments[static_cast<std::size_t>(i)]; }

Problem makeProblem(std::uint32_t i) {
    // The fields draw from r one after another, so adding or moving a draw changes every field
    // after it.
    Rng r(kSeed * 31 + i);
    Problem p;
    p.number = static_cast<std::int32_t>(i);
    // Priority 1..10.
    p.priority = static_cast<std::int16_t>(1 + r.below(10));
    // Open up to 3649 days after the base day.
    p.openDate = qv::dayNumber({2015, 1, 1}) + static_cast<std::int32_t>(r.below(3650));
    // About one in three is closed; its close date is 0..39 days after opening, and an open
    // problem keeps 0.
    bool closed = r.below(3) == 0;
    p.status = closed ? 'C' : 'O';
    p.closeDate = closed ? p.openDate + static_cast<std::int32_t>(r.below(40)) : 0;
    // Always 1..60 days after opening.
    p.reqdCompDate = p.openDate + 1 + static_cast<std::int32_t>(r.below(60));
    char time[16];
    // Hours 07..17, minutes and seconds 00..59.
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", 7 + r.below(11), r.below(60), r.below(60));
    p.timeOpened = time;
    // Cut to 15 and 30 characters, the widths of the fields the benchmark fills.
    p.assignTo = cut(kAssignees[r.below(kAssignees.size())], 15);
    p.userReporting = cut(std::string(kFirst[r.below(kFirst.size())]) + " " +
                              kLast[r.below(kLast.size())],
                          15);
    p.dept = cut(kDepartments[r.below(kDepartments.size())], 15);
    p.description = cut(std::string(kThings[r.below(kThings.size())]) + " " +
                            kTroubles[r.below(kTroubles.size())],
                        30);
    // About 200 characters over three lines of the 76-column memo.
    std::string memo;
    // resize makes each of the first two sentences exactly 76 characters, so each fills one memo
    // line. The last has its trailing blanks removed, so the memo ends on text.
    for (int line = 0; line < 3; ++line) {
        std::string text = kSentences[r.below(kSentences.size())];
        if (line < 2) text.resize(76, ' ');
        else while (!text.empty() && text.back() == ' ') text.pop_back();
        memo += text;
    }
    p.memo = memo;
    return p;
}

std::string otherDescription(std::uint32_t i) {
    // A different seed multiplier keeps these draws apart from makeProblem's; for i = 1234 the
    // text is "Recheck <thing> #234", cut to 30.
    Rng r(kSeed * 57 + i);
    return cut(std::string("Recheck ") + kThings[r.below(kThings.size())] + " #" +
                   std::to_string(i % 1000),
               30);
}

// Takes the smallest prime above count. The step is about two thirds of it, and the guard covers
// count 1: prime 2, step 4/3+1 = 2, which is 0 mod 2 and so becomes 1.
Scatter::Scatter(std::uint32_t count) : count_(count) {
    // A prime above count; stepping by a number that is not a multiple of it
    // visits every residue once.
    auto isPrime = [](std::uint64_t n) {
        if (n < 2) return false;
        // Trial division up to the square root, run once per Scatter.
        for (std::uint64_t d = 2; d * d <= n; ++d)
            if (n % d == 0) return false;
        return true;
    };
    prime_ = count + 1ULL;
    while (!isPrime(prime_)) ++prime_;
    step_ = (prime_ * 2) / 3 + 1;
    if (step_ % prime_ == 0) step_ = 1;
}

// Residues 0 and count+1..prime-1 are skipped. With count 10: prime 11, step 8, and the calls give
// 8, 5, 2, 10, 7, ... After count values have come out, the cycle starts again.
std::uint32_t Scatter::next() {
    for (;;) {
        std::uint64_t v = (++k_ * step_) % prime_;
        if (v >= 1 && v <= count_) return static_cast<std::uint32_t>(v);
    }
}

}  // namespace qvbench
