// qvstorm: the real program, headless, driven by random keys on one data
// folder.
//
//   qvstorm stations DIR [--stations N] [--ops K] [--seed S]
//       N processes (default 8) each run the program for K operations
//       (default 10000): menus, the log's and code tables' lists, the problem
//       and code-table forms, locator searches, listings to a file. Each
//       station keeps a journal of the writes it made; afterwards the journals
//       are compared with the files: no change written over another without
//       "CHANGED BY ANOTHER STATION", no problem number or priority level
//       added twice, no reserved blank problem left, and the folder checks
//       clean.
//   qvstorm storm DIR [--keys K] [--seed S]
//       One station: K operations, most of them random keys, alternates and
//       held-down repeats, into every screen; a program ended from a stop
//       window or the main menu is started again. The folder must check
//       clean afterwards.
//
// --noise P sets the share of operations that are random bursts (stations:
// 0.02, storm: 0.7). With QVSTORM_TRACE set, a station that writes over a
// version its Update LOG form did not show prints its last keys and screen.
//
// Exit status: 0 all held, 1 a fault found (each printed), 2 bad usage.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "data/checker.h"
#include "data/record_file.h"
#include "screen/screen.h"
#include "app/procedures.h"
#include "app/station.h"
#include "storm_driver.h"

namespace {

using namespace qv;
using Write = data::RecordFile::Write;

class NoCommands final : public CommandRunner {
public:
    CommandOutcome run(const std::string&) override { return {}; }
};

struct Options {
    std::string mode, folder;
    int stations = 8;
    long ops = 10000;
    std::uint32_t seed = 1;
    double noise = -1;  // the share of random bursts; by mode when negative
};

std::string trimmed(std::string_view s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string journalPath(const Options& o, int n) {
    return o.folder + ".journal." + std::to_string(n);
}

// One station: the program run again whenever it ends, until the driver has
// made its operations. Returns the process's exit status.
int runStation(const Options& o, int n, double noise) {
    SystemClock clock;
    storm::KeyDriver driver(o.seed * 7919u + std::uint32_t(n), n, o.ops, noise);
    Screen screen(driver, clock);
    NoCommands commands;
    const std::string printerFile = o.folder + ".printed." + std::to_string(n);
    auto printer = printerFor(printerFile.c_str(), o.folder);
    Station st(o.folder, clock, screen, commands, *printer);
    driver.attach(st);

    // The journal: one line per write this station made.
    std::ofstream journal(journalPath(o, n), std::ios::trunc);
    // Each line: the file, A/C/D, the key before and after (0 for none),
    // the description the form showed when it opened ("?" outside Update
    // LOG), the one replaced on the disk and the one written.
    auto line = [&](const char* file, Write w, long before, long after, const std::string& replaced,
                    const std::string& written) {
        journal << file << '\t' << (w == Write::Add ? "A" : w == Write::Change ? "C" : "D") << '\t' << before
                << '\t' << after << '\t' << trimmed(driver.descriptionRead()) << '\t' << replaced << '\t'
                << written << '\n';
    };
    st.QVLOG.setWriteWatch([&](Write w, const void* written, const void* replaced) {
        const auto* a = static_cast<const data::QVLRecord*>(written);
        const auto* b = static_cast<const data::QVLRecord*>(replaced);
        line("QVLOG", w, b ? b->Number : 0, a ? a->Number : 0, b ? trimmed(b->Description.view()) : "",
             a ? trimmed(a->Description.view()) : "");
        if (std::getenv("QVSTORM_TRACE") && w == Write::Change && driver.descriptionRead() != "?" && b &&
            trimmed(driver.descriptionRead()) != trimmed(b->Description.view()))
            std::fprintf(stderr, "station %d wrote over a change to problem %d:\n%s%s\n", n, int(b->Number),
                         driver.recentKeys().c_str(), driver.windowText().c_str());
        if (a) driver.formWrote(a->Description.str());
    });
    st.QVPRI.setWriteWatch([&](Write w, const void* written, const void* replaced) {
        const auto* a = static_cast<const data::QVPRecord*>(written);
        const auto* b = static_cast<const data::QVPRecord*>(replaced);
        line("QVPRI", w, b ? b->Priority : 0, a ? a->Priority : 0, "", "");
    });
    try {
        while (!driver.finished()) {
            QVLOG(st);
            if (!driver.finished()) ++driver.counts.restarts;
        }
    } catch (const storm::DriverHung& e) {
        std::fprintf(stderr, "station %d: %s\n", n, e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "station %d: %s\n", n, e.what());
        return 1;
    }
    journal.flush();
    const storm::DriverCounts& c = driver.counts;
    std::printf("station %d: %ld operations, %ld keys, %ld CHANGED BY ANOTHER STATION, %ld stop windows, "
                "%ld restarts\n",
                n, c.operations, c.keys, c.changedByAnother, c.stops, c.restarts);
    std::string seen;
    for (int s = 0; s <= int(storm::Shown::Other); ++s)
        if (c.screens[s]) seen += std::string(seen.empty() ? "" : ", ") + storm::shownName(storm::Shown(s)) + " " +
                                  std::to_string(c.screens[s]);
    std::printf("station %d screens: %s\n", n, seen.c_str());
    std::fflush(stdout);
    return 0;
}

// The problem numbers and priority levels in the files, with the problems'
// descriptions.
struct Contents {
    std::map<long, std::string> problems;
    std::map<long, int> levels;
};

Contents readContents(const std::string& folder) {
    Contents c;
    SystemClock clock;
    data::QvLogFile log(folder, clock);
    log.share();
    if (log.errorCode() == 0) {
        log.set(data::QVLRecord::NumberKey);
        for (log.next(); log.errorCode() == 0; log.next())
            c.problems[log.rec.Number] = trimmed(log.rec.Description.view());
    }
    log.close();
    data::QvPriFile pri(folder, clock);
    pri.share();
    if (pri.errorCode() == 0) {
        pri.set(data::QVPRecord::PriorityKey);
        for (pri.next(); pri.errorCode() == 0; pri.next()) ++c.levels[pri.rec.Priority];
    }
    pri.close();
    return c;
}

int faults = 0;
void fault(const std::string& text) {
    ++faults;
    std::printf("FAULT: %s\n", text.c_str());
}

void checkFiles(const std::string& folder) {
    for (const data::Fault& f : data::checkFolder(folder)) fault(f.file + ": " + f.text);
}

// Compares the journals with the files.
void compareJournals(const Options& o, const Contents& before, const Contents& after) {
    std::map<long, long> problemBalance, levelBalance;  // adds less deletes
    for (const auto& [n, d] : before.problems) ++problemBalance[n];
    for (const auto& [n, k] : before.levels) levelBalance[n] += k;
    std::set<std::pair<long, std::string>> written;
    long adds = 0, changes = 0, deletes = 0, formChanges = 0;
    for (int n = 1; n <= o.stations; ++n) {
        std::ifstream in(journalPath(o, n));
        std::string text;
        while (std::getline(in, text)) {
            std::vector<std::string> f;
            std::stringstream ss(text);
            for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
            f.resize(7);
            const std::string& op = f[1];
            const long was = std::atol(f[2].c_str()), now = std::atol(f[3].c_str());
            std::map<long, long>& balance = f[0] == "QVLOG" ? problemBalance : levelBalance;
            if (op != "A") --balance[was];
            if (op != "D") ++balance[now];
            (op == "A" ? adds : op == "C" ? changes : deletes) += 1;
            if (f[0] != "QVLOG") continue;
            if (op != "D") written.insert({now, f[6]});
            // A change made on Update LOG replaced what that form showed, or
            // it was written over a change the operator never saw.
            if (op == "C" && f[4] != "?") {
                ++formChanges;
                if (f[4] != f[5])
                    fault("station " + std::to_string(n) + " changed problem " + f[2] + " from \"" + f[4] +
                          "\" as its form showed it, but wrote over \"" + f[5] + "\"");
            }
        }
    }
    for (const auto& [n, b] : problemBalance) {
        const long now = after.problems.count(n);
        if (b != now)
            fault("problem " + std::to_string(n) + ": the journals leave " + std::to_string(b) +
                  ", the file holds " + std::to_string(now));
    }
    for (const auto& [n, d] : after.problems) {
        if (d.empty()) fault("problem " + std::to_string(n) + " is a reserved blank problem left behind");
        else if (!before.problems.count(n) && !written.count({n, d}))
            fault("problem " + std::to_string(n) + " holds \"" + d + "\", which no station wrote");
    }
    for (const auto& [n, b] : levelBalance) {
        const long now = after.levels.count(n) ? after.levels.at(n) : 0;
        if (b != now)
            fault("priority level " + std::to_string(n) + ": the journals leave " + std::to_string(b) +
                  ", the file holds " + std::to_string(now));
    }
    std::printf("journals: %ld adds, %ld changes (%ld on Update LOG), %ld deletes; %zu problems and %zu priority "
                "levels now\n",
                adds, changes, formChanges, deletes, after.problems.size(), after.levels.size());
}

int runStations(const Options& o) {
    const Contents before = readContents(o.folder);
    std::fflush(stdout);
    std::vector<pid_t> children;
    for (int n = 1; n <= o.stations; ++n) {
        pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("qvstorm: fork");
            return 1;
        }
        if (pid == 0) std::_Exit(runStation(o, n, o.noise < 0 ? 0.02 : o.noise));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fault("station process " + std::to_string(pid) + " ended badly (status " + std::to_string(status) + ")");
    }
    checkFiles(o.folder);
    compareJournals(o, before, readContents(o.folder));
    return faults ? 1 : 0;
}

int runStorm(const Options& o) {
    Options one = o;
    one.stations = 1;
    if (runStation(one, 1, o.noise < 0 ? 0.7 : o.noise) != 0) fault("the station did not run to its end");
    checkFiles(o.folder);
    for (const auto& [n, d] : readContents(o.folder).problems)
        if (d.empty()) fault("problem " + std::to_string(n) + " is a reserved blank problem left behind");
    return faults ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    bool bad = args.size() < 2;
    for (std::size_t i = 2; !bad && i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--stations" && hasValue) o.stations = std::atoi(args[++i].c_str());
        else if ((args[i] == "--ops" || args[i] == "--keys") && hasValue) o.ops = std::atol(args[++i].c_str());
        else if (args[i] == "--noise" && hasValue) o.noise = std::atof(args[++i].c_str());
        else if (args[i] == "--seed" && hasValue) o.seed = std::uint32_t(std::atol(args[++i].c_str()));
        else bad = true;
    }
    if (!bad) {
        o.mode = args[0];
        o.folder = std::filesystem::absolute(args[1]).lexically_normal().string();
        if (o.folder.size() > 1 && o.folder.back() == '/') o.folder.pop_back();
    }
    if (bad || (o.mode != "stations" && o.mode != "storm") || o.stations < 1 || o.ops < 1) {
        std::fputs("usage: qvstorm stations DIR [--stations N] [--ops K] [--seed S] [--noise P]\n"
                   "       qvstorm storm DIR [--keys K] [--seed S] [--noise P]\n",
                   stderr);
        return 2;
    }
    const int status = o.mode == "stations" ? runStations(o) : runStorm(o);
    std::printf("%s: %d fault(s)\n", o.mode.c_str(), faults);
    return status;
}
