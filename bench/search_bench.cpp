// qvsearchbench: the word search on a log of N problems (the benchmark's
// problems; one in 10,000 also mentions a "zeppelin"): the first page of 20
// (its records read, as a list shows them) and the whole result set, for a
// common word, a rare word and two words, with the index and by reading the
// whole log. It also times the rebuild of the log's key files and of the
// index, from the same log.
//
//   qvsearchbench --problems N [--folder DIR] [--repeat R] [--keep-index 1]
//
// DIR is kept and reused when it already holds N problems; with --keep-index
// its index is used as it is (a search still brings it up to date).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "bench/workload_data.h"
#include "data/checker.h"
#include "data/records.h"
#include "search/word_search.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The process's CPU time (user and system) in ms: on a shared machine the
// builds are compared by it, as their wall-clock time depends on the load.
double cpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void fill(const std::string& dir, std::uint32_t count) {
    std::filesystem::create_directories(dir);
    std::string why;
    if (!qv::data::createFolder(dir, &why)) {
        std::fprintf(stderr, "qvsearchbench: %s\n", why.c_str());
        std::exit(2);
    }
    qv::SystemClock clock;
    qv::data::QvLogFile log(dir, clock);
    log.share();
    for (std::uint32_t i = 1; i <= count; ++i) {
        qvbench::Problem p = qvbench::makeProblem(i);
        if (i % 10000 == 5000) p.memo += " A zeppelin was seen over the roof.";
        log.clear();
        auto& r = log.rec;
        r.Number = p.number;
        r.Status = std::string(1, p.status);
        r.Priority = p.priority;
        r.OpenDate = p.openDate;
        r.AssignTo = p.assignTo;
        r.UserReporting = p.userReporting;
        r.Dept = p.dept;
        r.Description = p.description;
        for (std::size_t l = 0; l < 16 && l * 76 < p.memo.size(); ++l)
            r.ProblemLine[l] = std::string_view(p.memo).substr(l * 76, 76);
        log.add();
        if (log.errorCode() != 0) {
            std::fprintf(stderr, "qvsearchbench: add %u: %s\n", i, log.error().c_str());
            std::exit(1);
        }
    }
}

std::uint32_t problemsIn(const std::string& dir) {
    qv::SystemClock clock;
    qv::data::QvLogFile log(dir, clock);
    log.share();
    return log.errorCode() == 0 ? log.recordCount() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t count = 100000;
    int repeat = 5;
    bool keepIndex = false;
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--problems")) count = std::uint32_t(std::atol(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--folder")) dir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--keep-index")) keepIndex = std::atoi(argv[i + 1]) != 0;
    }
    if (dir.empty()) dir = "/tmp/qvsearchbench-" + std::to_string(count);
    if (problemsIn(dir) != count) {
        std::filesystem::remove_all(dir);
        auto t0 = Clock::now();
        fill(dir, count);
        std::printf("filled %s with %u problems in %.1f s\n", dir.c_str(), count, ms(t0, Clock::now()) / 1000);
    }
    const bool buildIndex = !(keepIndex && std::filesystem::exists(dir + "/" + qv::search::kIndexFileName));
    if (buildIndex) {
        // The key files' rebuild of the same log, the measure for the index's
        // (it moves the log's change counter: the index is built after it).
        qv::SystemClock clock;
        qv::data::QvLogFile log(dir, clock);
        auto t = Clock::now();
        const double c = cpuMs();
        log.build();
        if (log.errorCode() != 0) {
            std::fprintf(stderr, "qvsearchbench: rebuilding the key files: %s\n", log.error().c_str());
            return 1;
        }
        std::printf("key files of the log rebuilt in %.0f ms (CPU %.0f ms)\n", ms(t, Clock::now()), cpuMs() - c);
    }
    qv::search::WordSearch ws(dir);
    auto t0 = Clock::now();
    const double c0 = cpuMs();
    std::string why;
    if (buildIndex && !ws.rebuildIndex(&why)) {
        std::fprintf(stderr, "qvsearchbench: %s\n", why.c_str());
        return 1;
    }
    if (buildIndex)
        std::printf("index built in %.0f ms (CPU %.0f ms, %.1f MB)\n", ms(t0, Clock::now()), cpuMs() - c0,
                double(std::filesystem::file_size(dir + "/" + qv::search::kIndexFileName)) / 1e6);

    qv::SystemClock clock;
    qv::data::QvLogFile log(dir, clock);
    log.share();
    struct Query {
        const char* name;
        const char* words;
    } queries[] = {{"common word", "the"}, {"rare word", "zeppelin"}, {"two words", "printer slow"}};
    {
        // A search as the programs make it, with a WordSearch of its own: the
        // index mapped and its head, table and words checked against their
        // check value each time (the rare word adds next to nothing).
        std::vector<double> t;
        const auto rare = qv::search::wordsOf("zeppelin");
        for (int r = 0; r < repeat; ++r) {
            auto a = Clock::now();
            qv::search::WordSearch fresh(dir);
            fresh.find(rare, 0, 20);
            t.push_back(ms(a, Clock::now()));
        }
        std::sort(t.begin(), t.end());
        std::printf("a new search of a rare word (the index mapped and checked): %.1f ms\n", t[t.size() / 2]);
    }
    std::printf("%-12s %9s  %14s %14s  %14s %14s\n", "query", "matches", "index: page", "index: all", "scan: page",
                "scan: all");
    for (const Query& q : queries) {
        const auto words = qv::search::wordsOf(q.words);
        auto timed = [&](bool index, std::size_t limit, std::size_t& total) {
            std::vector<double> t;
            for (int r = 0; r < (index ? repeat : 1); ++r) {
                auto a = Clock::now();
                qv::search::SearchPage p;
                if (index && limit) {
                    // The page as the programs ask for it: each hit's record
                    // read and checked against the words.
                    p = ws.find(words, 0, limit, [&](std::int32_t n, const qv::data::QVLRecord*& r) {
                        log.rec.Number = n;
                        log.get(qv::data::QVLRecord::NumberKey);
                        r = &log.rec;
                        return log.errorCode() == 0 ? qv::search::Lookup::Found : qv::search::Lookup::None;
                    });
                } else {
                    p = index ? ws.find(words, 0, limit) : ws.scan(words, 0, limit);
                    if (limit)
                        for (std::int32_t n : p.numbers) {  // the page's records, as a list shows them
                            log.rec.Number = n;
                            log.get(qv::data::QVLRecord::NumberKey);
                        }
                }
                t.push_back(ms(a, Clock::now()));
                total = p.total;
            }
            std::sort(t.begin(), t.end());
            return t[t.size() / 2];
        };
        std::size_t total = 0, scanTotal = 0;
        double ip = timed(true, 20, total), ia = timed(true, 0, total);
        double sp = timed(false, 20, scanTotal), sa = timed(false, 0, scanTotal);
        std::printf("%-12s %9zu  %11.1f ms %11.1f ms  %11.1f ms %11.1f ms\n", q.name, total, ip, ia, sp, sa);
        if (scanTotal != total) {
            std::fprintf(stderr, "qvsearchbench: the index found %zu, the scan %zu\n", total, scanTotal);
            return 1;
        }
    }
    return 0;
}
