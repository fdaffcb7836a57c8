#include "bench/workloads.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace qvbench {
namespace {

constexpr std::array<WorkloadInfo, kWorkloadCount> kInfo = {{
    {"W1 add", "single adds, 8 keys, ~200-char memo", true},
    {"W2 rebuild", "rebuild every key file", true},
    {"W3 scan", "every record and memo, DeptKey order", true},
    {"W4 seek dept", "seek by department prefix", true},
    {"W4 seek number", "seek by Number, read record", true},
    {"W5 page", "7 records in DeptKey order", true},
    {"W6 rewrite text", "rewrite Description (no key)", true},
    {"W6 rewrite key", "rewrite Dept (a key)", true},
    {"W7 delete", "delete by Number", true},
}};

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// RssAnon + VmPTE of /proc/self/status, in KB; VmPTE alone in `tables`.
long ownMemoryKb(long* tables = nullptr) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    long total = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long kb;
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
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

}  // namespace

const WorkloadInfo& workloadInfo(Workload w) { return kInfo[w]; }

RunResult runWorkloads(Engine& engine, const std::string& dir, const Settings& s) {
    using Clock = std::chrono::steady_clock;
    RunResult r;
    auto timed = [&](Workload w, std::uint64_t ops, auto body) {
        auto start = Clock::now();
        r.checksum[w] = body();
        r.seconds[w] = std::chrono::duration<double>(Clock::now() - start).count();
        r.ops[w] = ops;
        r.peakRssKbAfter[w] = peakRssKb();
        r.ownKbAfter[w] = ownMemoryKb(&r.pageTablesKbAfter[w]);
        r.ownKb = std::max(r.ownKb, r.ownKbAfter[w]);
    };
    const std::uint32_t n = s.problems;
    const std::uint32_t ops = std::min(s.ops, n);

    engine.create(dir);
    timed(kW1Add, n, [&] {
        for (std::uint32_t i = 1; i <= n; ++i) engine.add(makeProblem(i));
        return std::uint64_t(n);
    });
    r.diskBytes = folderBytes(dir);
    timed(kW2Rebuild, 1, [&] {
        engine.rebuild();
        return std::uint64_t(0);
    });
    timed(kW3Scan, 1, [&] { return engine.scanByDept(); });
    timed(kW4SeekDept, ops, [&] {
        Rng rng(kSeed + 4);
        std::uint64_t sum = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            std::string name = departmentName(int(rng.below(std::uint32_t(departmentCount()))));
            std::string prefix = name.substr(0, 1 + rng.below(4));
            if (rng.below(2)) prefix[0] = char(prefix[0] | 0x20);  // mixed case
            sum = fold(sum, std::uint64_t(engine.seekDept(prefix)));
        }
        return sum;
    });
    timed(kW4SeekNumber, ops, [&] {
        Rng rng(kSeed + 44);
        std::uint64_t found = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            // One in eight asks for a number past the end.
            std::int32_t number = std::int32_t(1 + rng.below(n + n / 8));
            found = fold(found, engine.seekNumber(number));
        }
        return found;
    });
    timed(kW5Page, ops, [&] {
        Rng rng(kSeed + 5);
        std::uint64_t sum = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            std::uint32_t id = 1 + rng.below(n);
            sum = fold(sum, engine.page(makeProblem(id).dept, id));
        }
        return sum;
    });
    timed(kW6RewriteText, ops, [&] {
        Rng rng(kSeed + 6);
        std::uint64_t done = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            std::uint32_t number = 1 + rng.below(n);
            done += engine.rewriteDescription(std::int32_t(number), otherDescription(number));
        }
        return done;
    });
    timed(kW6RewriteKey, ops, [&] {
        Rng rng(kSeed + 66);
        std::uint64_t done = 0;
        for (std::uint32_t k = 0; k < ops; ++k) {
            std::uint32_t number = 1 + rng.below(n);
            std::string dept =
                std::string(departmentName(int(rng.below(std::uint32_t(departmentCount()))))).substr(0, 15);
            done += engine.rewriteDept(std::int32_t(number), dept);
        }
        return done;
    });
    timed(kW7Delete, ops, [&] {
        Scatter pick(n);
        std::uint64_t done = 0;
        for (std::uint32_t k = 0; k < ops; ++k) done += engine.remove(std::int32_t(pick.next()));
        return done;
    });
    r.finalChecksum = engine.scanByDept();
    engine.close();

    r.peakRssKb = peakRssKb();
    r.ok = true;
    return r;
}

}  // namespace qvbench
