// qvbench: the same workloads on our record files, on SQLite (rollback
// journal and write-ahead log) and on LMDB, in one run, with the ratios of our
// times to theirs. Each engine runs in a child process of its own, so that
// its peak memory is its own and one engine's cache does not help another.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/copy_floor.h"
#include "bench/workloads.h"

using namespace qvbench;

namespace {

// name is the command-line and results-map key, column is the table header, and make builds a
// fresh engine inside the child.
struct EngineEntry {
    const char* name;
    const char* column;
    std::unique_ptr<Engine> (*make)();
};

// The table's columns follow this order, not the order given to --engines.
const std::vector<EngineEntry>& engines() {
    static const std::vector<EngineEntry> list = {
        {"ours", "ours", [] { return makeOursEngine(); }},
        {"ours-locked", "ours-locked", [] { return makeOursEngine(true); }},
        {"sqlite-journal", "SQLite-jrnl", [] { return makeSqliteEngine(false); }},
        {"sqlite-wal", "SQLite-WAL", [] { return makeSqliteEngine(true); }},
        {"lmdb", "LMDB", [] { return makeLmdbEngine(); }},
    };
    return list;
}

// The ratio columns: one of our engines against a reference, with its target.
struct Ratio {
    const char* ours;
    const char* reference;
    const char* label;
};
// A ratio column appears only when both of its engines ran without error.
constexpr Ratio kRatios[] = {
    {"ours", "sqlite-journal", "/jrnl"},
    {"ours", "sqlite-wal", "/WAL"},
    {"ours", "lmdb", "/LMDB"},
    {"ours-locked", "sqlite-journal", "L/jrnl"},
};

struct Options {
    Settings settings;
    std::vector<std::string> engines;
    std::string dir;
    bool keep = false;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: qvbench [--problems N | --large] [--ops K] [--timed-adds A] [--seconds S] [--rounds R]\n"
                 "               [--w8-seconds S] [--locked-reads] [--engines LIST] [--dir DIR] [--keep]\n"
                 "  --problems N    records added in W1 (default 100000)\n"
                 "  --large         1000000 records\n"
                 "  --ops K         operations in each round of W4-W7 (default 10000)\n"
                 "  --timed-adds A  W1 times only the last A adds; the problems before them are\n"
                 "                  loaded untimed, in one transaction where the engine has them\n"
                 "  --seconds S     each of W2-W7 repeats rounds until it ran S seconds (default 1)\n"
                 "  --rounds R      and at least R rounds (default 5)\n"
                 "  --w8-seconds S  how long W8's five stations run (default 5; 0 leaves W8 out)\n"
                 "  --locked-reads  ours with every read under the header lock, as on a network\n"
                 "                  filesystem, beside SQLite with the rollback journal\n"
                 "  --engines       comma-separated, of: ours,ours-locked,sqlite-journal,sqlite-wal,lmdb\n"
                 "                  (default ours,sqlite-journal,sqlite-wal,lmdb)\n"
                 "  --dir DIR       where the stores are made (default a new folder under $TMPDIR or /tmp)\n"
                 "  --keep          leave the stores in place afterwards\n");
    std::exit(2);
}

// Accepts a whole decimal number from 1 to 50000000 and nothing else; anything else exits through
// usage().
std::uint32_t count(const char* text) {
    char* end;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*end != '\0' || v == 0 || v > 50000000UL) usage();
    return static_cast<std::uint32_t>(v);
}

// Accepts 0 through 3600. !(v >= 0) rejects both negative values and NaN, which strtod returns for
// "nan".
double secondsArg(const char* text) {
    char* end;
    double v = std::strtod(text, &end);
    if (*end != '\0' || !(v >= 0) || v > 3600) usage();
    return v;
}

// value() consumes the option's argument, and a missing argument exits through usage().
Options parse(int argc, char** argv) {
    Options o;
    bool locked = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--problems") o.settings.problems = count(value());
        else if (a == "--large") o.settings.problems = 1000000;
        else if (a == "--ops") o.settings.ops = count(value());
        else if (a == "--timed-adds") o.settings.timedAdds = count(value());
        else if (a == "--seconds") o.settings.minSeconds = secondsArg(value());
        else if (a == "--rounds") o.settings.minRounds = count(value());
        else if (a == "--w8-seconds") o.settings.w8Seconds = secondsArg(value());
        else if (a == "--locked-reads") locked = true;
        else if (a == "--dir") o.dir = value();
        else if (a == "--keep") o.keep = true;
        else if (a == "--engines") {
            std::string list = value();
            // Splits on commas: "ours,lmdb" gives "ours", then "lmdb", and p then passes the end.
            // An empty piece, as in "ours,,lmdb" or a trailing comma, is not a known name, so
            // usage() rejects it.
            for (std::size_t p = 0; p <= list.size();) {
                std::size_t q = list.find(',', p);
                if (q == std::string::npos) q = list.size();
                o.engines.push_back(list.substr(p, q - p));
                p = q + 1;
            }
        } else usage();
    }
    // --locked-reads alone compares ours-locked with the rollback journal only. With an explicit
    // list it turns "ours" into "ours-locked".
    if (o.engines.empty()) {
        if (locked) o.engines = {"ours-locked", "sqlite-journal"};
        else o.engines = {"ours", "sqlite-journal", "sqlite-wal", "lmdb"};
    } else if (locked) {
        for (auto& name : o.engines)
            if (name == "ours") name = "ours-locked";
    }
    // Every name must match an entry of engines(), so main() always finds its entry.
    for (const auto& name : o.engines) {
        bool known = false;
        for (const auto& e : engines()) known |= name == e.name;
        if (!known) usage();
    }
    return o;
}

// Runs one engine in a child process and brings back what it measured.
RunResult runInChild(const EngineEntry& entry, const std::string& dir, const Settings& s) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        RunResult r;
        try {
            r = runWorkloads(entry.make, dir, s);
        } catch (const std::exception& e) {
            std::snprintf(r.error, sizeof r.error, "%s", e.what());
        }
        ssize_t w = write(fds[1], &r, sizeof r);
        _exit(w == ssize_t(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    RunResult r;
    std::size_t got = 0;
    while (got < sizeof r) {
        ssize_t n = read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof r) {
        r = RunResult{};
        std::snprintf(r.error, sizeof r.error, "the engine's process died (status %d)", status);
    }
    return r;
}

// Three decimals under 10 s and one above: 2.34567 prints as "2.346" and 12.34 as "12.3".
std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, s < 10 ? "%.3f" : "%.1f", s);
    return buf;
}

// A median with its spread: "0.0123 ±4%".
std::string timing(const Timing& t) {
    char buf[48];
    // %.4g keeps four significant digits, and the spread fraction is shown as a whole percentage.
    std::snprintf(buf, sizeof buf, "%.4g ±%.0f%%", t.median, 100 * t.spread());
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    namespace fs = std::filesystem;
    std::string base = o.dir;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvbench.XXXXXX";
        // mkdtemp needs a writable, NUL-terminated buffer that it rewrites in place.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::perror("qvbench: temporary folder");
            return 1;
        }
        base = buf.data();
    }

    std::printf("qvbench: %u problems, %u operations in each round of W4-W7, rounds until %.1f s "
                "and at least %u, stores in %s\n",
                o.settings.problems, std::min(o.settings.ops, o.settings.problems), o.settings.minSeconds,
                o.settings.minRounds, base.c_str());
    if (o.settings.timedAdds && o.settings.timedAdds < o.settings.problems)
        std::printf("W1 times the last %u adds; the %u problems before them are loaded untimed\n",
                    o.settings.timedAdds, o.settings.problems - o.settings.timedAdds);
    std::map<std::string, RunResult> results;
    for (const auto& name : o.engines) {
        const EngineEntry* entry = nullptr;
        for (const auto& e : engines())
            if (name == e.name) entry = &e;
        // Each engine works in a subfolder of its own, cleared before its run. A name listed twice
        // runs twice, and the later result replaces the first.
        std::string dir = base + "/" + name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::printf("  running %s...\n", name.c_str());
        std::fflush(stdout);
        results[name] = runInChild(*entry, dir, o.settings);
        if (!o.keep) fs::remove_all(dir);
        if (!results[name].ok) std::printf("  %s failed: %s\n", name.c_str(), results[name].error);
    }
    // base is removed only when it was made here, never a folder given with --dir.
    if (!o.keep && o.dir.empty()) fs::remove_all(base);

    // The table: the median seconds of a round of each workload for each
    // engine, with the spread, then our ratios of the medians.
    std::vector<const EngineEntry*> shown;
    // Only engines that finished without error get columns, in engines() order. shown[0] supplies
    // the ops column and the checksums that the others are compared against.
    for (const auto& e : engines())
        if (results.count(e.name) && results[e.name].ok) shown.push_back(&e);
    auto have = [&](const char* name) { return results.count(name) && results[name].ok; };
    std::vector<const Ratio*> ratios;
    for (const Ratio& q : kRatios)
        if (have(q.ours) && have(q.reference)) ratios.push_back(&q);
    std::printf("\n%-16s %9s", "workload", "ops/round");
    for (const auto* e : shown) std::printf(" %15s", e->column);
    for (const auto* q : ratios) std::printf(" %7s", q->label);
    std::printf("\n(median seconds of a round, the spread: half the distance between the quartiles\n"
                " of the rounds; ratio = ours' median / the reference's)\n");

    int over = 0;
    bool mismatch = false;
    for (int w = 0; w < kWorkloadCount; ++w) {
        const WorkloadInfo& info = workloadInfo(Workload(w));
        // The ops figure is taken from the first shown engine, or 0 when none ran.
        std::uint64_t ops = shown.empty() ? 0 : results[shown[0]->name].timing[w].opsPerRound;
        std::printf("%-16s %9llu", info.label, static_cast<unsigned long long>(ops));
        for (const auto* e : shown) std::printf(" %15s", timing(results[e->name].timing[w]).c_str());
        for (const auto* q : ratios) {
            double ref = results[q->reference].timing[w].median;
            // A reference median of 0 gives a ratio of 0, which is not counted as a miss. For
            // example, ours at 0.012 s against 0.010 s gives 1.20 and a "!".
            double ratio = ref > 0 ? results[q->ours].timing[w].median / ref : 0;
            bool miss = ratio > 1.0;
            over += miss;
            std::printf(" %6.2f%s", ratio, miss ? "!" : " ");
        }
        bool differ = false;
        // A mismatch lists every shown engine's checksum for that workload, so it shows which
        // engines agree.
        for (const auto* e : shown)
            differ |= results[e->name].checksum[w] != results[shown[0]->name].checksum[w];
        if (differ) {
            mismatch = true;
            std::printf("   differ:");
            for (const auto* e : shown)
                std::printf(" %s=%016llx", e->name,
                            static_cast<unsigned long long>(results[e->name].checksum[w]));
        }
        std::printf("\n");
    }
    // The same rounds in processor time: the figures to compare between
    // runs on a machine that other work shares.
    std::printf("\n%-16s %9s", "CPU time", "");
    for (const auto* e : shown) std::printf(" %15s", e->column);
    for (const auto* q : ratios) std::printf(" %7s", q->label);
    std::printf("\n(median processor seconds, user and system, of the same rounds)\n");
    for (int w = 0; w < kWorkloadCount; ++w) {
        std::printf("%-16s %9s", workloadInfo(Workload(w)).label, "");
        for (const auto* e : shown) std::printf(" %15s", timing(results[e->name].cpu[w]).c_str());
        for (const auto* q : ratios) {
            double ref = results[q->reference].cpu[w].median;
            // Processor-time ratios are printed for comparison only and do not add to the count of
            // missed targets.
            std::printf(" %6.2f ", ref > 0 ? results[q->ours].cpu[w].median / ref : 0);
        }
        std::printf("\n");
    }
    std::printf("%-26s", "rounds");
    for (const auto* e : shown) {
        std::string list;
        for (int w = 0; w < kWorkloadCount; ++w)
            list += (w ? "," : "") + std::to_string(results[e->name].timing[w].rounds);
        std::printf(" %s: %s;", e->column, list.c_str());
    }
    std::printf("\n%-26s", "store size MB");
    for (const auto* e : shown) std::printf(" %15.1f", double(results[e->name].diskBytes) / 1e6);
    std::printf("\n%-26s", "peak RSS MB");
    for (const auto* e : shown) std::printf(" %15.1f", double(results[e->name].peakRssKb) / 1024);
    std::printf("\n%-26s", "own memory MB");
    for (const auto* e : shown) std::printf(" %15.1f", double(results[e->name].ownKb) / 1024);
    // Own memory after each workload is printed only for the record-file engines.
    for (const char* ours : {"ours", "ours-locked"}) {
        if (!have(ours)) continue;
        std::printf("\n%s' own memory MB after each workload:", ours);
        for (int w = 0; w < kWorkloadCount; ++w)
            std::printf(" %.1f", double(results[ours].ownKbAfter[w]) / 1024);
        std::printf("\n  of which page tables:");
        for (int w = 0; w < kWorkloadCount; ++w)
            std::printf(" %.1f", double(results[ours].pageTablesKbAfter[w]) / 1024);
    }
    if (have("ours")) {
        Timing floorCpu;
        // The floor is printed with the rounds it reports. A scan over twice the floor is marked
        // "!", but this is not added to the count of missed targets.
        Timing floor = copyFloor(o.settings.problems, 5, &floorCpu);
        double scan = results["ours"].timing[kW3Scan].median;
        double scanCpu = results["ours"].cpu[kW3Scan].median;
        std::printf("\nW3 floor: %s s (±%.0f%%, median of %u rounds) to copy each record's slot and memo\n"
                    "  blocks in DeptKey order from memory; ours / floor %.2f%s (target at most 2);\n"
                    "  in processor time %s s against ours' %s s: %.2f",
                    seconds(floor.median).c_str(), 100 * floor.spread(), floor.rounds,
                    floor.median > 0 ? scan / floor.median : 0,
                    floor.median > 0 && scan > 2 * floor.median ? "!" : "", seconds(floorCpu.median).c_str(),
                    seconds(scanCpu).c_str(), floorCpu.median > 0 ? scanCpu / floorCpu.median : 0);
    }
    std::printf("\n(own memory: RssAnon plus page tables, the highest after a workload; the pages\n"
                " of mapped files are the system's file cache, counted in peak RSS only)\n");

    // W8.
    bool w8Fault = false;
    std::vector<const EngineEntry*> stations;
    // An engine is listed for W8 if W8 ran or recorded faults; the targets below use only runs
    // where W8 ran.
    for (const auto* e : shown)
        if (results[e->name].w8.ran || results[e->name].w8.faults) stations.push_back(e);
    if (!stations.empty()) {
        std::printf("\nW8 many stations: 4 readers (pages of 7 in 4 key orders, seeks by number) and 1\n"
                    "writer (adds, key changes, deletes) on one store for %.1f s\n%-26s",
                    o.settings.w8Seconds, "");
        for (const auto* e : stations) std::printf(" %15s", e->column);
        // value pulls one figure out of an engine's ManyStations, and format prints it in every
        // station column.
        auto row = [&](const char* label, auto value, const char* format) {
            std::printf("\n%-26s", label);
            for (const auto* e : stations) std::printf(format, value(results[e->name].w8));
        };
        row("reads/s (pages + seeks)", [](const ManyStations& m) { return m.readsPerSecond(); }, " %15.0f");
        row("writes/s", [](const ManyStations& m) { return m.writesPerSecond(); }, " %15.0f");
        row("page p50 ms", [](const ManyStations& m) { return m.p50PageUs / 1000; }, " %15.3f");
        row("page p99 ms", [](const ManyStations& m) { return m.p99PageUs / 1000; }, " %15.3f");
        row("page slowest ms", [](const ManyStations& m) { return m.worstPageUs / 1000; }, " %15.1f");
        row("seek p99 ms", [](const ManyStations& m) { return m.p99SeekUs / 1000; }, " %15.3f");
        row("CPU us per read", [](const ManyStations& m) { return m.cpuUsPerRead(); }, " %15.1f");
        row("CPU us per write", [](const ManyStations& m) { return m.cpuUsPerWrite(); }, " %15.1f");
        row("records read", [](const ManyStations& m) { return double(m.recordsRead); }, " %15.0f");
        row("records not one version", [](const ManyStations& m) { return double(m.faults); }, " %15.0f");
        std::printf("\n");
        for (const auto* e : stations) {
            const ManyStations& m = results[e->name].w8;
            if (m.faults == 0) continue;
            w8Fault = true;
            std::printf("  %s: %s\n", e->column, m.fault);
        }
        // The targets.
        auto goal = [&](const char* ours, const char* ref, const char* what, double mine, double theirs,
                        bool higherIsBetter) {
            bool met = higherIsBetter ? mine >= theirs : mine <= theirs;
            over += !met;
            std::printf("  %-12s %-22s %10.3f against %-14s %10.3f  %s\n", ours, what, mine, ref, theirs,
                        met ? "met" : "NOT MET");
        };
        auto w8 = [&](const char* name) -> const ManyStations* {
            return have(name) && results[name].w8.ran ? &results[name].w8 : nullptr;
        };
        if (const ManyStations* m = w8("ours")) {
            if (const ManyStations* l = w8("lmdb"))
                goal("ours", "LMDB", "reads/s", m->readsPerSecond(), l->readsPerSecond(), true);
            if (const ManyStations* q = w8("sqlite-wal"))
                goal("ours", "SQLite-WAL", "writes/s", m->writesPerSecond(), q->writesPerSecond(), true);
            // The page p99 is held to a fixed 1 ms rather than to another engine.
            goal("ours", "1 ms", "page p99 ms", m->p99PageUs / 1000, 1.0, false);
        }
        if (const ManyStations* m = w8("ours-locked")) {
            if (const ManyStations* q = w8("sqlite-journal")) {
                goal("ours-locked", "SQLite-jrnl", "reads/s", m->readsPerSecond(), q->readsPerSecond(), true);
                goal("ours-locked", "SQLite-jrnl", "writes/s", m->writesPerSecond(), q->writesPerSecond(), true);
                goal("ours-locked", "SQLite-jrnl", "page p99 ms", m->p99PageUs / 1000, q->p99PageUs / 1000,
                     false);
            }
        }
    }

    std::printf("\n! over target (ours at most 1.0x SQLite in both modes and 1.0x LMDB, ours with\n"
                "  locked reads at most 1.0x SQLite with the rollback journal, for every workload).\n");
    // The checksum after all workloads must also match that of the first shown engine.
    for (const auto* e : shown)
        if (results[e->name].finalChecksum != results[shown[0]->name].finalChecksum) mismatch = true;
    if (mismatch) std::printf("WARNING: the engines disagree on what some workload read.\n");
    else if (shown.size() > 1) std::printf("All engines read the same records in every workload.\n");
    if (w8Fault) std::printf("WARNING: a W8 station read a record that was not one whole version, or failed.\n");
    if (!ratios.empty()) std::printf("%d figure(s) short of target.\n", over);
    bool failed = false;
    for (const auto& [name, r] : results) failed |= !r.ok;
    // The exit status is 1 when an engine failed, when any checksums differ, or when W8 found a
    // fault. Missed targets alone leave it at 0.
    return failed || mismatch || w8Fault ? 1 : 0;
}
