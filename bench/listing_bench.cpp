// qvlistbench: a listing of the problem log printed to a file, against the
// data benchmark's scan of every record with its memo in the same key order
// (W3 of qvbench), on the same folder. Each measurement runs in a child
// process of its own, so the peak memory printed is that measurement's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "bench/engine.h"
#include "data/record_file.h"
#include "printouts/printouts.h"

using namespace qvbench;
using qv::data::QVLRecord;

namespace {

// Defaults: 100000 problems and 3 rounds. An empty dir means main() makes a temporary folder.
struct Options {
    std::uint32_t problems = 100000;
    int repeat = 3;
    std::string dir;
    bool keep = false;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: qvlistbench [--problems N | --large] [--repeat R] [--dir DIR] [--keep]\n"
                 "  --problems N  problems in the log (default 100000)\n"
                 "  --large       1000000 problems\n"
                 "  --repeat R    rounds of the two measurements (default 3)\n"
                 "  --dir DIR     the folder: a problem log already there is used as it is,\n"
                 "                else one is made (default a new folder under $TMPDIR or /tmp)\n"
                 "  --keep        leave the folder in place afterwards\n");
    std::exit(2);
}

// Accepts only a whole decimal number from 1 to 50000000. An empty string, "0", "12x", or "-1"
// (which strtoul wraps to a huge value) all exit through usage().
std::uint32_t count(const char* text) {
    char* end;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*end != '\0' || v == 0 || v > 50000000UL) usage();
    return static_cast<std::uint32_t>(v);
}

// value() moves i past the option's argument and exits through usage() when the argument is
// missing. Later options override earlier ones, so "--large --problems 5" gives 5.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--problems") o.problems = count(value());
        else if (a == "--large") o.problems = 1000000;
        else if (a == "--repeat") o.repeat = int(count(value()));
        else if (a == "--dir") o.dir = value();
        else if (a == "--keep") o.keep = true;
        else usage();
    }
    return o;
}

// Built once; both measurements and the fill read the log through this same fixed clock.
const qv::FixedClock& benchClock() {
    static const qv::FixedClock clock(qv::dayNumber({2024, 6, 28}), 1);
    return clock;
}

// W3 of qvbench: every record with its memo in department order.
std::uint64_t scanWithMemo(const std::string& dir) {
    qv::data::QvLogFile log(dir, benchClock());
    log.share();
    // A nonzero errorCode after opening and share() ends the measurement with the log's error
    // text, which inChild prints from the child.
    if (log.errorCode() != 0) throw std::runtime_error(log.error());
    std::uint64_t sum = 0;
    log.set(QVLRecord::DeptKey);
    for (;;) {
        log.next();
        // The first nonzero errorCode from next() ends the scan, whether it is the end of the key
        // or a failure. The sum covers the records read up to then.
        if (log.errorCode() != 0) break;
        sum = fold(sum, static_cast<std::uint64_t>(log.rec.Number));
        const char* text = log.rec.ProblemLine[0].data();
        // The memo is read as ProblemLine's lines laid end to end, 76 bytes each, with trailing
        // spaces trimmed. For example, 3 lines give 228 bytes, and if the last 40 are spaces the
        // length folded in is 188.
        std::size_t n = log.rec.ProblemLine.size() * 76;
        while (n > 0 && text[n - 1] == ' ') --n;
        sum = fold(sum, n);
    }
    return sum;
}

// The department listing, in the same key order, appended to a file.
std::uint64_t listing(const std::string& dir, const std::string& out) {
    qv::data::QvLogFile log(dir, benchClock());
    log.share();
    if (log.errorCode() != 0) throw std::runtime_error(log.error());
    // Removing the old file first leaves only this run's listing in it, so the size returned is
    // the bytes printed by this round.
    std::filesystem::remove(out);
    qv::FilePrinter printer(out);
    std::int16_t page = 0;
    auto r = qv::printListing(*qv::findListing("RPT_DEPT"), log, printer, page, nullptr);
    // Any end other than Printed throws with the printer's error, which fails the measurement.
    if (r.end != qv::reports::RunEnd::Printed) throw std::runtime_error("printer: " + r.error);
    return std::filesystem::file_size(out);
}

// Sent raw through a pipe from the child, so it must stay a plain struct of numbers.
struct Measured {
    double seconds = 0;     // wall clock
    double cpuSeconds = 0;  // user and system time: less moved by other work on the machine
    long peakRssKb = 0;
    std::uint64_t result = 0;
};

// Runs one measurement in a child process.
template <class F>
Measured inChild(F f) {
    // The pipe carries the child's Measured back. Flushing stdio before fork keeps buffered output
    // from being printed twice. The child leaves through _exit so that the parent's buffers and
    // destructors are not run a second time.
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Measured m;
        try {
            auto t0 = std::chrono::steady_clock::now();
            m.result = f();
            m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qvlistbench: %s\n", e.what());
            _exit(1);
        }
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        // getrusage for this process only, so the peak is this measurement's alone; on Linux
        // ru_maxrss is in kilobytes.
        m.peakRssKb = ru.ru_maxrss;
        auto secs = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        m.cpuSeconds = secs(ru.ru_utime) + secs(ru.ru_stime);
        // The exit status tells the parent whether the whole struct was written.
        _exit(write(fds[1], &m, sizeof m) == ssize_t(sizeof m) ? 0 : 1);
    }
    close(fds[1]);
    Measured m;
    ssize_t got = read(fds[0], &m, sizeof m);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A short read, a child that did not exit normally, or a nonzero exit code ends the whole
    // program with status 1.
    if (got != ssize_t(sizeof m) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
    return m;
}

// Takes the upper middle for an even count: 4 values give the one at index 2. count() keeps repeat
// at 1 or more, so v is never empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The 1, 5 and 15 minute load averages, or "?" when the system gives fewer than three.
std::string load() {
    double l[3] = {};
    if (getloadavg(l, 3) != 3) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    // A folder is made only when --dir is absent, and only such a folder is removed at the end,
    // and then only without --keep.
    bool made = o.dir.empty();
    if (made) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvlistbench.XXXXXX";
        // mkdtemp writes the folder's name over the XXXXXX in pattern.
        if (!mkdtemp(pattern.data())) return 1;
        o.dir = pattern;
    }
    std::filesystem::create_directories(o.dir);
    // An existing QVLOG.DAT means no fill, and --problems is then ignored.
    bool present = std::filesystem::exists(o.dir + "/QVLOG.DAT");
    if (!present) {
        std::printf("filling %s with %u problems...\n", o.dir.c_str(), o.problems);
        // The fill also runs in a child, so its memory does not count toward either measurement.
        Measured fill = inChild([&] {
            auto engine = makeOursEngine();
            engine->create(o.dir);
            for (std::uint32_t i = 1; i <= o.problems; ++i) engine->add(makeProblem(i));
            engine->close();
            return std::uint64_t(o.problems);
        });
        std::printf("filled in %.1f s\n", fill.seconds);
    } else {
        std::printf("using the problem log in %s\n", o.dir.c_str());
    }
    std::string out = o.dir + "/listing.prn";
    std::vector<double> scans, lists, scanCpu, listCpu;
    long scanRss = 0, listRss = 0;
    std::uint64_t bytes = 0;
    std::printf("round  scan with memo s (cpu)  listing to file s (cpu)  ratio (cpu)  load\n");
    for (int r = 1; r <= o.repeat; ++r) {
        // Each round starts two fresh processes, so neither measurement inherits the other's
        // memory; the system's file cache is still shared between them.
        Measured s = inChild([&] { return scanWithMemo(o.dir); });
        Measured l = inChild([&] { return listing(o.dir, out); });
        scans.push_back(s.seconds);
        lists.push_back(l.seconds);
        scanCpu.push_back(s.cpuSeconds);
        listCpu.push_back(l.cpuSeconds);
        scanRss = std::max(scanRss, s.peakRssKb);
        listRss = std::max(listRss, l.peakRssKb);
        // The listing's size is the same each round; the last one is kept.
        bytes = l.result;
        std::printf("%5d  %16.3f (%6.3f)  %17.3f (%6.3f)  %5.2f (%4.2f)  %s\n", r, s.seconds, s.cpuSeconds,
                    l.seconds, l.cpuSeconds, l.seconds / s.seconds, l.cpuSeconds / s.cpuSeconds, load().c_str());
    }
    std::error_code ec;
    std::filesystem::remove(out, ec);
    // Medians over the rounds damp single slow rounds. The cpu ratio is printed as the steadier
    // figure on a shared machine.
    double ms = median(scans), ml = median(lists);
    std::printf("median: scan %.3f s, listing %.3f s (%.1f MB printed), ratio %.2f (target at most 1.5);"
                " cpu ratio %.2f\n",
                ms, ml, double(bytes) / 1e6, ml / ms, median(listCpu) / median(scanCpu));
    std::printf("peak RSS: scan %ld KB, listing %ld KB\n", scanRss, listRss);
    if (made && !o.keep) std::filesystem::remove_all(o.dir, ec);
    return 0;
}
