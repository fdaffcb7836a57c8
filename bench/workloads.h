// The workloads W1-W8 and how one engine runs them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine.h"

namespace qvbench {

enum Workload {
    kW1Add, kW2Rebuild, kW3Scan, kW4SeekDept, kW4SeekNumber, kW5Page,
    kW6RewriteText, kW6RewriteKey, kW7Delete, kWorkloadCount
};

struct WorkloadInfo {
    const char* label;
    const char* what;
};

const WorkloadInfo& workloadInfo(Workload w);

struct Settings {
    std::uint32_t problems = 100000;
    std::uint32_t ops = 10000;      // operations in each round of W4-W7
    std::uint32_t timedAdds = 0;    // W1 times the last this many adds (0: all); the rest are loaded
    double minSeconds = 1.0;        // each of W2-W7 repeats rounds until it took this long
    std::uint32_t minRounds = 5;    // and ran at least this many rounds
    double w8Seconds = 5.0;         // how long W8's stations run
};

// The rounds of one workload: their median time and spread.
struct Timing {
    std::uint32_t rounds = 0;
    std::uint64_t opsPerRound = 0;
    double median = 0, q1 = 0, q3 = 0, low = 0, high = 0;  // seconds per round
    // Half the distance between the quartiles, as a fraction of the median.
    double spread() const { return median > 0 ? (q3 - q1) / 2 / median : 0; }
};

// W8: four reader processes and a writer on the store for a fixed time.
struct ManyStations {
    bool ran = false;
    double seconds = 0;
    std::uint64_t pages = 0, seeks = 0, writes = 0, recordsRead = 0;
    double p50PageUs = 0, p99PageUs = 0, p99SeekUs = 0, worstPageUs = 0;
    // The processor time (user and system) the stations used while they ran.
    double readersCpu = 0, writerCpu = 0;
    std::uint64_t faults = 0;       // records that were not one whole version
    char fault[200] = {};           // the first of them
    double readsPerSecond() const { return seconds > 0 ? double(pages + seeks) / seconds : 0; }
    double writesPerSecond() const { return seconds > 0 ? double(writes) / seconds : 0; }
    double cpuUsPerRead() const { return pages + seeks ? readersCpu * 1e6 / double(pages + seeks) : 0; }
    double cpuUsPerWrite() const { return writes ? writerCpu * 1e6 / double(writes) : 0; }
};

// What one engine's run measured. Plain data, sent through a pipe from the
// process that ran the engine.
struct RunResult {
    std::array<Timing, kWorkloadCount> timing{};
    // The processor time (user and system) of the same rounds: on a machine
    // shared with other work it moves far less than the wall-clock time.
    std::array<Timing, kWorkloadCount> cpu{};
    std::array<std::uint64_t, kWorkloadCount> checksum{};
    std::uint64_t finalChecksum = 0;  // a scan after W7
    std::uint64_t diskBytes = 0;      // size of the store after W1
    long peakRssKb = 0;
    std::array<long, kWorkloadCount> peakRssKbAfter{};  // the high-water mark after each
    // The process's own memory: anonymous resident pages and page tables,
    // without the pages of mapped files, which are the operating system's
    // file cache. Taken after each workload; ownKb is the highest.
    long ownKb = 0;
    std::array<long, kWorkloadCount> ownKbAfter{};
    std::array<long, kWorkloadCount> pageTablesKbAfter{};  // the page-table part
    ManyStations w8;
    bool ok = false;
    char error[200] = {};
};

using EngineMaker = std::function<std::unique_ptr<Engine>()>;

// Runs every workload in order on a fresh store in `dir`; W8's stations are
// processes of their own, each with an engine from `make`.
RunResult runWorkloads(const EngineMaker& make, const std::string& dir, const Settings& settings);

// The median and quartiles of a set of round times.
Timing summarize(std::vector<double> seconds, std::uint64_t opsPerRound);

// The processor time (user and system) this process has used, in seconds.
double cpuSeconds();

}  // namespace qvbench
