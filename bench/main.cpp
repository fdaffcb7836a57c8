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

struct EngineEntry {
    const char* name;
    const char* column;
    std::unique_ptr<Engine> (*make)();
};

const std::vector<EngineEntry>& engines() {
    static const std::vector<EngineEntry> list = {
        {"ours", "ours", [] { return makeOursEngine(); }},
        {"sqlite-journal", "SQLite-jrnl", [] { return makeSqliteEngine(false); }},
        {"sqlite-wal", "SQLite-WAL", [] { return makeSqliteEngine(true); }},
        {"lmdb", "LMDB", [] { return makeLmdbEngine(); }},
    };
    return list;
}

struct Options {
    Settings settings;
    std::vector<std::string> engines;
    std::string dir;
    bool keep = false;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: qvbench [--problems N | --large] [--ops K] [--engines LIST] [--dir DIR] "
                 "[--keep]\n"
                 "  --problems N  records added in W1 (default 100000)\n"
                 "  --large       1000000 records\n"
                 "  --ops K       operations in each of W4-W7 (default 10000)\n"
                 "  --engines     comma-separated, of: ours,sqlite-journal,sqlite-wal,lmdb (default all)\n"
                 "  --dir DIR     where the stores are made (default a new folder under $TMPDIR or /tmp)\n"
                 "  --keep        leave the stores in place afterwards\n");
    std::exit(2);
}

std::uint32_t count(const char* text) {
    char* end;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*end != '\0' || v == 0 || v > 50000000UL) usage();
    return static_cast<std::uint32_t>(v);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--problems") o.settings.problems = count(value());
        else if (a == "--large") o.settings.problems = 1000000;
        else if (a == "--ops") o.settings.ops = count(value());
        else if (a == "--dir") o.dir = value();
        else if (a == "--keep") o.keep = true;
        else if (a == "--engines") {
            std::string list = value();
            for (std::size_t p = 0; p <= list.size();) {
                std::size_t q = list.find(',', p);
                if (q == std::string::npos) q = list.size();
                o.engines.push_back(list.substr(p, q - p));
                p = q + 1;
            }
        } else usage();
    }
    if (o.engines.empty())
        for (const auto& e : engines()) o.engines.push_back(e.name);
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
            auto engine = entry.make();
            r = runWorkloads(*engine, dir, s);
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

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, s < 10 ? "%.3f" : "%.1f", s);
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
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::perror("qvbench: temporary folder");
            return 1;
        }
        base = buf.data();
    }

    std::printf("qvbench: %u problems, %u operations in each of W4-W7, stores in %s\n",
                o.settings.problems, std::min(o.settings.ops, o.settings.problems), base.c_str());
    std::map<std::string, RunResult> results;
    for (const auto& name : o.engines) {
        const EngineEntry* entry = nullptr;
        for (const auto& e : engines())
            if (name == e.name) entry = &e;
        std::string dir = base + "/" + name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::printf("  running %s...\n", name.c_str());
        std::fflush(stdout);
        results[name] = runInChild(*entry, dir, o.settings);
        if (!o.keep) fs::remove_all(dir);
        if (!results[name].ok) std::printf("  %s failed: %s\n", name.c_str(), results[name].error);
    }
    if (!o.keep && o.dir.empty()) fs::remove_all(base);

    // The table: seconds per workload for each engine, then our ratios.
    std::vector<const EngineEntry*> shown;
    for (const auto& e : engines())
        if (results.count(e.name) && results[e.name].ok) shown.push_back(&e);
    std::printf("\n%-16s %8s", "workload", "ops");
    for (const auto* e : shown) std::printf(" %12s", e->column);
    bool haveOurs = results.count("ours") && results["ours"].ok;
    const char* refs[] = {"sqlite-journal", "sqlite-wal", "lmdb"};
    const char* refLabel[] = {"/jrnl", "/WAL", "/LMDB"};
    for (int k = 0; k < 3; ++k)
        if (haveOurs && results.count(refs[k]) && results[refs[k]].ok)
            std::printf(" %7s", refLabel[k]);
    std::printf("   (seconds; ratio = ours / reference)\n");

    int over = 0;
    bool mismatch = false;
    for (int w = 0; w < kWorkloadCount; ++w) {
        const WorkloadInfo& info = workloadInfo(Workload(w));
        std::uint64_t ops = shown.empty() ? 0 : results[shown[0]->name].ops[w];
        std::printf("%-16s %8llu", info.label, static_cast<unsigned long long>(ops));
        for (const auto* e : shown) std::printf(" %12s", seconds(results[e->name].seconds[w]).c_str());
        for (int k = 0; k < 3; ++k) {
            if (!haveOurs || !results.count(refs[k]) || !results[refs[k]].ok) continue;
            double ref = results[refs[k]].seconds[w];
            double ratio = ref > 0 ? results["ours"].seconds[w] / ref : 0;
            bool target = k < 2 || info.lmdbTarget;
            bool miss = target && ratio > 1.0;
            over += miss;
            std::printf(" %6.2f%s", ratio, miss ? "!" : (target ? " " : "~"));
        }
        bool differ = false;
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
    std::printf("%-16s %8s", "store size MB", "");
    for (const auto* e : shown) std::printf(" %12.1f", double(results[e->name].diskBytes) / 1e6);
    std::printf("\n%-16s %8s", "peak RSS MB", "");
    for (const auto* e : shown) std::printf(" %12.1f", double(results[e->name].peakRssKb) / 1024);
    std::printf("\n%-16s %8s", "own memory MB", "");
    for (const auto* e : shown) std::printf(" %12.1f", double(results[e->name].ownKb) / 1024);
    if (haveOurs) {
        std::printf("\nours' peak RSS MB after each workload:");
        for (int w = 0; w < kWorkloadCount; ++w)
            std::printf(" %.1f", double(results["ours"].peakRssKbAfter[w]) / 1024);
        std::printf("\nours' own memory MB after each workload:");
        for (int w = 0; w < kWorkloadCount; ++w)
            std::printf(" %.1f", double(results["ours"].ownKbAfter[w]) / 1024);
        std::printf("\n  of which page tables:");
        for (int w = 0; w < kWorkloadCount; ++w)
            std::printf(" %.1f", double(results["ours"].pageTablesKbAfter[w]) / 1024);
        double floor = copyFloorSeconds(o.settings.problems);
        std::printf("\nW3 floor: %s s to copy each record's slot and memo blocks in DeptKey order "
                    "from memory;\n  ours / floor %.2f%s (target at most 3)",
                    seconds(floor).c_str(), floor > 0 ? results["ours"].seconds[kW3Scan] / floor : 0,
                    floor > 0 && results["ours"].seconds[kW3Scan] > 3 * floor ? "!" : "");
    }
    std::printf("\n(own memory: RssAnon plus page tables, the highest after a workload; the pages\n"
                " of mapped files are the system's file cache, counted in peak RSS only)");
    std::printf("\n\n! over target (at most 1.0x SQLite in both modes and 1.0x LMDB for every\n"
                "  workload).\n");
    for (const auto* e : shown)
        if (results[e->name].finalChecksum != results[shown[0]->name].finalChecksum) mismatch = true;
    if (mismatch) std::printf("WARNING: the engines disagree on what some workload read.\n");
    else if (shown.size() > 1) std::printf("All engines read the same records in every workload.\n");
    bool haveReference = false;
    for (const char* ref : refs) haveReference |= results.count(ref) && results[ref].ok;
    if (haveOurs && haveReference) std::printf("%d workload(s) over target.\n", over);
    bool failed = false;
    for (const auto& [name, r] : results) failed |= !r.ok;
    return failed || mismatch ? 1 : 0;
}
