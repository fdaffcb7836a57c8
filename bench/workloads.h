// The workloads W1-W7 and how one engine runs them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bench/engine.h"

namespace qvbench {

enum Workload {
    kW1Add, kW2Rebuild, kW3Scan, kW4SeekDept, kW4SeekNumber, kW5Page,
    kW6RewriteText, kW6RewriteKey, kW7Delete, kWorkloadCount
};

struct WorkloadInfo {
    const char* label;
    const char* what;
    bool lmdbTarget;  // also held to at most the LMDB time (every workload now)
};

const WorkloadInfo& workloadInfo(Workload w);

struct Settings {
    std::uint32_t problems = 100000;
    std::uint32_t ops = 10000;  // operations of each of W4-W7
};

// What one engine's run measured. Plain data, sent through a pipe from the
// process that ran the engine.
struct RunResult {
    std::array<double, kWorkloadCount> seconds{};
    std::array<std::uint64_t, kWorkloadCount> ops{};
    std::array<std::uint64_t, kWorkloadCount> checksum{};
    std::uint64_t finalChecksum = 0;  // a scan after all workloads
    std::uint64_t diskBytes = 0;      // size of the store after W1
    long peakRssKb = 0;
    std::array<long, kWorkloadCount> peakRssKbAfter{};  // the high-water mark after each
    // The process's own memory: anonymous resident pages and page tables,
    // without the pages of mapped files, which are the operating system's
    // file cache. Taken after each workload; ownKb is the highest.
    long ownKb = 0;
    std::array<long, kWorkloadCount> ownKbAfter{};
    std::array<long, kWorkloadCount> pageTablesKbAfter{};  // the page-table part
    bool ok = false;
    char error[200] = {};
};

// Runs every workload in order on a fresh store in `dir`.
RunResult runWorkloads(Engine& engine, const std::string& dir, const Settings& settings);

}  // namespace qvbench
