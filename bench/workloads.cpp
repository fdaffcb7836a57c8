/*
 * Runs one engine through W1 to W8 and gathers the results into a RunResult. W1 adds the problems,
 * with the timed part split into slices. W2 to W7 go through the repeated lambda, which times each
 * round in wall-clock and CPU seconds and summarizes both as a Timing. It folds each round's
 * checksum into that workload's checksum and samples memory after the workload. The store is
 * closed before W8, which runManyStations runs in processes of its own. Problems are regenerated
 * with makeProblem whenever they are needed, never kept.
 */
#include "bench/workloads.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench/many_stations.h"

namespace qvbench {
namespace {

// Indexed by Workload, so the entries must stay in the enum's order.
constexpr std::array<WorkloadInfo, kWorkloadCount> kInfo = {{
    {"W1 add", "single adds, 8 keys, ~200-char memo"},
    {"W2 rebuild", "rebuild every key file"},
    {"W3 scan", "every record and memo, DeptKey order"},
    {"W4 seek dept", "seek by department prefix"},
    {"W4 seek number", "seek by Number, read record"},
    {"W5 page", "7 records in DeptKey order"},
    {"W6 rewrite text", "rewrite Description (no key)"},
    {"W6 rewrite key", "rewrite Dept (a key)"},
    {"W7 delete", "delete by Number"},
}};

// W1 is one pass of adds, timed in this many slices.
constexpr std::uint32_t kAddSlices = 10;
// The checksum of a repeated workload covers its first rounds, at most
// minRounds of them, which every engine runs.
constexpr std::uint32_t kCheckedRounds = 4;
// A cap on rounds, however short they are; with pairs the loop still stops only after an even
// number.
constexpr std::uint32_t kMostRounds = 2000;

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in KB on Linux and never goes down.
    return usage.ru_maxrss;
}

// RssAnon + VmPTE of /proc/self/status, in KB; VmPTE alone in `tables`.
long ownMemoryKb(long* tables = nullptr) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    // Where the file cannot be opened the result is 0, and tables is left as it was.
    if (!f) return 0;
    long total = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long kb;
        // The literal label in the format matches only the line that starts with it.
        if (std::sscanf(line, "RssAnon: %ld", &kb) == 1) total += kb;
        if (std::sscanf(line, "VmPTE: %ld", &kb) == 1) {
            total += kb;
            if (tables) *tables = kb;
        }
    }
    std::fclose(f);
    return total;
}

std::uint64_t folderBytes(const std::string& dir) {
    std::uint64_t total = 0;
    // Only regular files directly in dir are counted, not subfolders.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    double at = q * double(sorted.size() - 1);
    std::size_t i = std::size_t(at);
    // Reached when at falls on the last index, as with q 1.
    if (i + 1 >= sorted.size()) return sorted.back();
    return sorted[i] + (at - double(i)) * (sorted[i + 1] - sorted[i]);
}

}  // namespace

const WorkloadInfo& workloadInfo(Workload w) { return kInfo[w]; }

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// Taking seconds by value lets it be sorted without touching the caller's vector.
Timing summarize(std::vector<double> seconds, std::uint64_t opsPerRound) {
    Timing t;
    std::sort(seconds.begin(), seconds.end());
    t.rounds = std::uint32_t(seconds.size());
    t.opsPerRound = opsPerRound;
    t.median = quantile(seconds, 0.5);
    t.q1 = quantile(seconds, 0.25);
    t.q3 = quantile(seconds, 0.75);
    t.low = seconds.empty() ? 0 : seconds.front();
    t.high = seconds.empty() ? 0 : seconds.back();
    return t;
}

RunResult runWorkloads(const EngineMaker& make, const std::string& dir, const Settings& s) {
    using Clock = std::chrono::steady_clock;
    RunResult r;
    auto measured = [&](Workload w) {
        r.peakRssKbAfter[w] = peakRssKb();
        r.ownKbAfter[w] = ownMemoryKb(&r.pageTablesKbAfter[w]);
        // ownKb keeps the highest sample over all workloads.
        r.ownKb = std::max(r.ownKb, r.ownKbAfter[w]);
    };
    // Rounds of a workload until it has run minSeconds and minRounds (an
    // even number when `pairs`: a pair of rounds leaves the store as it
    // found it). body(round) does one round and returns its checksum;
    // after(), untimed, follows every round.
    auto repeated = [&](Workload w, std::uint64_t opsPerRound, bool pairs, auto body,
                        auto after) {
        std::vector<double> times, cpu;
        double total = 0;
        std::uint64_t sum = 0;
        for (std::uint32_t round = 0;; ++round) {
            // Both conditions must hold before stopping early. With minRounds 5 and pairs, the
            // earliest stop is after 6 rounds.
            bool enough = round >= s.minRounds && total >= s.minSeconds;
            if ((enough || round >= kMostRounds) && (!pairs || round % 2 == 0)) break;
            auto start = Clock::now();
            double cpuStart = cpuSeconds();
            std::uint64_t c = body(round);
            double t = std::chrono::duration<double>(Clock::now() - start).count();
            cpu.push_back(cpuSeconds() - cpuStart);
            times.push_back(t);
            total += t;
            // Only the first min(kCheckedRounds, minRounds) rounds are folded in, in round order.
            if (round < std::min(kCheckedRounds, s.minRounds)) sum = fold(sum, c);
            // Runs after the round's times are taken, so its work is not timed.
            after();
        }
        r.timing[w] = summarize(std::move(times), opsPerRound);
        r.cpu[w] = summarize(std::move(cpu), opsPerRound);
        r.checksum[w] = sum;
        measured(w);
    };
    const std::uint32_t n = s.problems;
    // No round asks for more operations than there are problems.
    const std::uint32_t ops = std::min(s.ops, n);
    auto nothing = [] {};

    std::unique_ptr<Engine> engine = make();
    engine->create(dir);
    {
        // The first problems loaded untimed when only the last adds are timed.
        const std::uint32_t timed = s.timedAdds == 0 ? n : std::min(s.timedAdds, n);
        const std::uint32_t loaded = n - timed;
        if (loaded > 0) engine->load(1, loaded);
        // At most 10 slices, and never more slices than timed adds, so every slice holds at least
        // one add.
        std::uint32_t slices = std::min(kAddSlices, timed);
        std::vector<double> times, cpu;
        for (std::uint32_t k = 0; k < slices; ++k) {
            // Bounds are proportional and worked in 64 bits, so the slices meet without gaps. With
            // timed 25, slice 0 is 1..2 and slice 1 is 3..5, and opsPerRound records 25/10 = 2.
            std::uint32_t from = loaded + std::uint32_t(std::uint64_t(timed) * k / slices) + 1;
            std::uint32_t to = loaded + std::uint32_t(std::uint64_t(timed) * (k + 1) / slices);
            auto start = Clock::now();
            double cpuStart = cpuSeconds();
            for (std::uint32_t i = from; i <= to; ++i) engine->add(makeProblem(i));
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            cpu.push_back(cpuSeconds() - cpuStart);
        }
        r.timing[kW1Add] = summarize(std::move(times), timed / slices);
        r.cpu[kW1Add] = summarize(std::move(cpu), timed / slices);
        // W1's checksum is simply the number of problems.
        r.checksum[kW1Add] = n;
        measured(kW1Add);
    }
    // The store's size after the adds, before any rebuild.
    r.diskBytes = folderBytes(dir);
    repeated(kW2Rebuild, 1, false, [&](std::uint32_t) {
        engine->rebuild();
        return std::uint64_t(0);
    }, nothing);
    repeated(kW3Scan, 1, false, [&](std::uint32_t) { return engine->scanByDept(); }, nothing);
    repeated(kW4SeekDept, ops, false, [&](std::uint32_t round) {
        // Seeds depend on the workload and the round only, so every engine gets the same requests
        // in the same round.
        Rng rng(kSeed + 4 + 1000 * std::uint64_t(round));
        std::uint64_t sum = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            std::string name = departmentName(int(rng.below(std::uint32_t(departmentCount()))));
            // Prefixes of 1..4 characters; half of them get a lowercase first letter.
            std::string prefix = name.substr(0, 1 + rng.below(4));
            if (rng.below(2)) prefix[0] = char(prefix[0] | 0x20);  // mixed case
            sum = fold(sum, std::uint64_t(engine->seekDept(prefix)));
        }
        return sum;
    }, nothing);
    repeated(kW4SeekNumber, ops, false, [&](std::uint32_t round) {
        Rng rng(kSeed + 44 + 1000 * std::uint64_t(round));
        std::uint64_t found = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            // One in eight asks for a number past the end.
            std::int32_t number = std::int32_t(1 + rng.below(n + n / 8));
            found = fold(found, engine->seekNumber(number));
        }
        return found;
    }, nothing);
    repeated(kW5Page, ops, false, [&](std::uint32_t round) {
        Rng rng(kSeed + 5 + 1000 * std::uint64_t(round));
        std::uint64_t sum = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            std::uint32_t id = 1 + rng.below(n);
            // The department is regenerated from the problem, not read from the store.
            sum = fold(sum, engine->page(makeProblem(id).dept, id));
        }
        return sum;
    }, nothing);
    // The rewrites in pairs of rounds: the first writes new values into
    // records picked at random, the second the values they were added with.
    repeated(kW6RewriteText, ops, true, [&](std::uint32_t round) {
        // round / 2 gives both rounds of a pair one seed and so the same record numbers; the odd
        // round writes back the added description.
        Rng rng(kSeed + 6 + 1000 * std::uint64_t(round / 2));
        std::uint64_t done = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            std::uint32_t number = 1 + rng.below(n);
            std::string text = round % 2 ? makeProblem(number).description : otherDescription(number);
            done += engine->rewriteDescription(std::int32_t(number), text);
        }
        return done;
    }, nothing);
    repeated(kW6RewriteKey, ops, true, [&](std::uint32_t round) {
        Rng rng(kSeed + 66 + 1000 * std::uint64_t(round / 2));
        std::uint64_t done = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            std::uint32_t number = 1 + rng.below(n);
            // The department is drawn even on odd rounds, where it is replaced, so the generator
            // stays in step with the even round and picks the same numbers.
            std::string dept =
                std::string(departmentName(int(rng.below(std::uint32_t(departmentCount()))))).substr(0, 15);
            if (round % 2) dept = makeProblem(number).dept;
            done += engine->rewriteDept(std::int32_t(number), dept);
        }
        return done;
    }, nothing);
    // Each round deletes records not deleted before and, untimed, adds them
    // back as they were.
    {
        // Scatter keeps deletes from repeating a record until all n have been picked; then it
        // starts over.
        Scatter pick(n);
        std::uint32_t picked = 0;
        std::vector<std::uint32_t> gone;
        repeated(kW7Delete, ops, false, [&](std::uint32_t) {
            gone.clear();
            std::uint64_t done = 0;
            for (std::uint32_t k = 0; k < ops; ++k) {
                if (picked == n) pick = Scatter(n), picked = 0;
                gone.push_back(pick.next());
                ++picked;
                done += engine->remove(std::int32_t(gone.back()));
            }
            return done;
        }, [&] {
            // The records deleted in the round are put back with their added values, in reverse
            // order of deletion.
            for (auto it = gone.rbegin(); it != gone.rend(); ++it) engine->restore(makeProblem(*it), *it);
        });
    }
    // Taken after every rewrite pair and every restore.
    r.finalChecksum = engine->scanByDept();
    engine->close();
    // The engine is released before W8, which gets only make and dir and opens the store in its
    // own processes.
    engine.reset();

    r.w8 = runManyStations(make, dir, s);
    r.peakRssKb = peakRssKb();
    r.ok = true;
    return r;
}

}  // namespace qvbench
