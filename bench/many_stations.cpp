/*
 * Runs a timed workload in which several forked reader processes and one forked writer process
 * work on the same store at once, then gathers their results. Each child makes its own engine and
 * opens the directory. It then blocks on a shared pipe until the parent closes it, runs until a
 * common deadline, and writes a fixed-size Report as raw bytes down its own pipe. Readers time
 * page reads and number seeks into histograms and check every record they get. The parent reads
 * each report in full, reaps the child, sums the counters and merges the histograms into
 * quantiles.
 */
#include "bench/many_stations.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/data/record_version.h"

namespace qvbench {
namespace {

using Clock = std::chrono::steady_clock;
using qv::data::test::namesVersion;
using qv::data::test::trimmedRight;
using qv::data::test::versionFields;
using qv::data::test::wholeVersionFault;

// Stations 0 to kReaders-1 read and station kReaders writes, so five children are forked.
constexpr int kReaders = 4;
// Records the writer changes most, and the readers read most.
constexpr std::uint32_t kHot = 1000;

// Latencies in microseconds, one bucket each, the last for all longer.
constexpr std::size_t kBuckets = 20000;
// Fixed arrays with no pointers keep Report a plain block of bytes that can be sent whole through
// a pipe.
struct Histogram {
    std::uint32_t count[kBuckets] = {};
    double worst = 0;  // seconds
    void add(double seconds) {
        worst = std::max(worst, seconds);
        // For example, 0.0031 s becomes 3100 µs and goes in bucket 3100; 0.02 s or more goes in
        // bucket 19999.
        auto us = std::size_t(seconds * 1e6);
        ++count[std::min(us, kBuckets - 1)];
    }
    void merge(const Histogram& o) {
        for (std::size_t i = 0; i < kBuckets; ++i) count[i] += o.count[i];
        worst = std::max(worst, o.worst);
    }
    double quantileUs(double q) const {
        std::uint64_t total = 0;
        for (std::uint32_t c : count) total += c;
        if (total == 0) return 0;
        // Gives a zero-based rank: 201 samples at q = 0.99 gives want = 198, and the first bucket
        // whose running count passes 198 is reported at its middle, i + 0.5 µs.
        auto want = std::uint64_t(q * double(total - 1));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < kBuckets; ++i) {
            seen += count[i];
            if (seen > want) return double(i) + 0.5;
        }
        return double(kBuckets);
    }
    double worstUs() const { return worst * 1e6; }
};

// What one station sends back.
struct Report {
    // Set only when the station reached its deadline and closed the engine without throwing;
    // otherwise error holds the exception text.
    bool ok = false;
    char error[200] = {};
    std::uint64_t pages = 0, seeks = 0, writes = 0, recordsRead = 0, faults = 0;
    double cpu = 0;  // seconds of processor time while it ran
    // Only the first failed check's message is kept, while faults counts them all.
    char fault[200] = {};
    Histogram pageTimes, seekTimes;
};

// "" when the record is one whole version: a version the writer wrote, or
// the record as the earlier workloads left it (as it was added).
std::string wholeRecordFault(const Seen& r, std::uint32_t problems) {
    // A record that names a version is judged by wholeVersionFault; any other must carry a number
    // from 1 to problems and match makeProblem's fields with trailing spaces ignored.
    if (namesVersion(r.description)) return wholeVersionFault(r.description, r.dept, r.memo);
    if (r.number < 1 || std::uint32_t(r.number) > problems)
        return "number " + std::to_string(r.number) + " with description " + r.description;
    Problem p = makeProblem(std::uint32_t(r.number));
    if (trimmedRight(r.description) != trimmedRight(p.description) ||
        trimmedRight(r.dept) != trimmedRight(p.dept) || trimmedRight(r.memo) != trimmedRight(p.memo))
        return "number " + std::to_string(r.number) + " neither as added nor a version: " +
               std::string(trimmedRight(r.description)) + " / " + std::string(trimmedRight(r.dept));
    return "";
}

void reader(Engine& e, int which, std::uint32_t n, Clock::time_point end, Report& rep) {
    // Each reader's seed differs by its index, so the readers draw different sequences.
    Rng rng(kSeed + 800 + std::uint64_t(which));
    std::vector<Seen> page;
    Seen one;
    auto check = [&](const Seen& r) {
        ++rep.recordsRead;
        std::string f = wholeRecordFault(r, n);
        if (f.empty()) return;
        if (rep.faults++ == 0) std::snprintf(rep.fault, sizeof rep.fault, "%s", f.c_str());
    };
    // Capping at n keeps hot ids among the records that exist: with n = 500, hot is 500.
    std::uint32_t hot = std::min(kHot, n);
    while (Clock::now() < end) {
        // Half of the places among the records the writer changes most.
        std::uint32_t id = 1 + (rng.below(2) ? rng.below(hot) : rng.below(n));
        if (rng.below(2)) {
            Order order = Order(rng.below(std::uint32_t(Order::kCount)));
            Problem at = makeProblem(id);
            auto start = Clock::now();
            e.readPage(order, at, id, page);
            rep.pageTimes.add(std::chrono::duration<double>(Clock::now() - start).count());
            ++rep.pages;
            for (const Seen& r : page) check(r);
        } else {
            // A quarter of the seeks ask for numbers the writer adds.
            std::int32_t number = std::int32_t(rng.below(4) ? id : n + 1 + rng.below(20000));
            auto start = Clock::now();
            bool found = e.readNumber(number, one);
            rep.seekTimes.add(std::chrono::duration<double>(Clock::now() - start).count());
            ++rep.seeks;
            if (found) check(one);
        }
    }
}

void writer(Engine& e, std::uint32_t n, Clock::time_point end, Report& rep) {
    Rng rng(kSeed + 888);
    // Deletes draw only from this list, so the writer never removes the starting records.
    std::vector<std::int32_t> added;  // numbers this writer added and has not deleted
    std::int32_t nextNumber = std::int32_t(n) + 1;
    std::uint32_t hot = std::min(kHot, n);
    while (Clock::now() < end) {
        int what = int(rng.below(3));
        auto v = int(rng.below(1000000));
        qv::data::test::VersionFields f = versionFields(v);
        // A delete with nothing yet added becomes an add.
        if (what == 0 || (what == 2 && added.empty())) {
            // The new record copies a random starting problem, then takes the next free number and
            // the version's fields.
            Problem p = makeProblem(1 + rng.below(n));
            p.number = nextNumber++;
            p.dept = f.dept;
            p.description = f.description;
            p.memo = f.memo;
            e.add(p);
            added.push_back(p.number);
            ++rep.writes;
        } else if (what == 1) {
            std::int32_t number = std::int32_t(1 + (rng.below(2) ? rng.below(hot) : rng.below(n)));
            // Adds what rewriteVersion returns, so the write count follows the engine's result
            // rather than the attempt.
            rep.writes += e.rewriteVersion(number, f.dept, f.description, f.memo);
        } else {
            std::size_t at = rng.below(std::uint32_t(added.size()));
            rep.writes += e.remove(added[at]);
            // Moves the last entry into the removed slot, so the removal needs no shifting.
            added[at] = added.back();
            added.pop_back();
        }
    }
}

}  // namespace

ManyStations runManyStations(const EngineMaker& make, const std::string& dir, const Settings& s) {
    ManyStations result;
    // With no positive duration no station is started and the default result is returned.
    if (s.w8Seconds <= 0) return result;
    // The stations wait on `go` until all of them are started.
    int go[2];
    if (pipe(go) != 0) return result;
    struct Child {
        pid_t pid;
        int fd;
    };
    std::vector<Child> children;
    // Flushed before fork so buffered output is not written again by every child.
    std::fflush(nullptr);
    for (int k = 0; k <= kReaders; ++k) {
        int fds[2];
        if (pipe(fds) != 0) break;
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Each child drops its copy of the write end; otherwise its read on go would never see
            // end-of-file.
            close(go[1]);
            auto rep = std::make_unique<Report>();
            try {
                std::unique_ptr<Engine> e = make();
                e->open(dir);
                char c;
                // Returns only once the parent closes go[1] after forking everyone, so all
                // stations start together.
                while (read(go[0], &c, 1) > 0) {}
                // The deadline is taken after the release, so each station gets the full
                // w8Seconds.
                auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(s.w8Seconds));
                double cpuStart = cpuSeconds();
                if (k < kReaders) reader(*e, k, s.problems, end, *rep);
                else writer(*e, s.problems, end, *rep);
                rep->cpu = cpuSeconds() - cpuStart;
                e->close();
                rep->ok = true;
            } catch (const std::exception& x) {
                std::snprintf(rep->error, sizeof rep->error, "%s", x.what());
            }
            const char* p = reinterpret_cast<const char*>(rep.get());
            std::size_t left = sizeof *rep;
            while (left > 0) {
                ssize_t w = write(fds[1], p, left);
                // _exit in the child skips destructors and exit handlers copied from the parent.
                if (w <= 0) _exit(1);
                p += w, left -= std::size_t(w);
            }
            _exit(0);
        }
        // Closing the parent's write end lets a read see end-of-file if the child dies early.
        close(fds[1]);
        children.push_back({pid, fds[0]});
    }
    close(go[0]);
    close(go[1]);

    Histogram pages, seeks;
    // A failed pipe leaves fewer children, and the run then counts as not ran.
    bool ok = children.size() == kReaders + 1;
    for (std::size_t k = 0; k < children.size(); ++k) {
        auto rep = std::make_unique<Report>();
        char* p = reinterpret_cast<char*>(rep.get());
        std::size_t got = 0;
        while (got < sizeof *rep) {
            ssize_t r = read(children[k].fd, p + got, sizeof *rep - got);
            // End-of-file or an error before the whole report arrives leaves got short, and the
            // station is reported as died.
            if (r <= 0) break;
            got += std::size_t(r);
        }
        close(children[k].fd);
        int status = 0;
        // Each child is reaped after its pipe is drained, so none is left a zombie.
        waitpid(children[k].pid, &status, 0);
        if (got != sizeof *rep || !rep->ok) {
            ok = false;
            if (result.fault[0] == '\0')
                std::snprintf(result.fault, sizeof result.fault, "station %zu failed: %.150s", k,
                              got == sizeof *rep ? rep->error : "died");
            ++result.faults;
        } else {
            result.pages += rep->pages;
            result.seeks += rep->seeks;
            result.writes += rep->writes;
            result.recordsRead += rep->recordsRead;
            (k < kReaders ? result.readersCpu : result.writerCpu) += rep->cpu;
            result.faults += rep->faults;
            if (rep->faults && result.fault[0] == '\0')
                std::snprintf(result.fault, sizeof result.fault, "%s", rep->fault);
            pages.merge(rep->pageTimes);
            seeks.merge(rep->seekTimes);
        }
    }
    // The configured duration, not a measured time.
    result.seconds = s.w8Seconds;
    result.p50PageUs = pages.quantileUs(0.50);
    result.p99PageUs = pages.quantileUs(0.99);
    result.worstPageUs = pages.worstUs();
    result.p99SeekUs = seeks.quantileUs(0.99);
    result.ran = ok;
    return result;
}

}  // namespace qvbench
