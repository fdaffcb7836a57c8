// qvscreenbench: the CPU time each key costs on the problem log's screens,
// on data folders of any size, without a terminal. The program's own
// procedures run on a headless screen with scripted keys; the time between
// two presents of the screen (each made just before the program waits for
// a key) is the cost of the key read in between.
//
//   qvscreenbench DIR [DIR ...] [--keys N]
//
// The folders are used as they are (make them with `qvtool demo DIR
// --problems N`); Report a Problem adds problems to them.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/picture.h"
#include "screen/headless_backend.h"
#include "screen/screen.h"
#include "app/procedures.h"
#include "app/station.h"

namespace {

using namespace qv;

double cpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Presents go to a headless backend; each is timed.
class TimingBackend final : public Backend {
public:
    HeadlessBackend keys;
    std::vector<double> presents;

    void present(const CellGrid& cells, const CursorState& cursor) override {
        keys.present(cells, cursor);
        presents.push_back(cpuMicros());
    }
    Key readKey() override { return keys.readKey(); }
    bool keyWaiting() override { return keys.keyWaiting(); }
    void beep() override { keys.beep(); }
    void suspend() override {}
    void resume() override {}
};

class NoCommands final : public CommandRunner {
public:
    CommandOutcome run(const std::string&) override { return {}; }
};

// A key script: each key with the measurement it counts for (empty: none).
// A measurement's unit is one key, or one typed value (all its keys).
struct Step {
    Key key;
    std::string label;
    bool startsUnit = true;
};
using Script = std::vector<Step>;

struct Figure {
    double total = 0, max = 0;  // of units, in microseconds
    int units = 0;
};

class Bench {
public:
    explicit Bench(const std::string& folder)
        : clock_(dayNumber({2026, 12, 13}), timeNumber({10, 0, 0, 0})), screen_(backend_, clock_),
          st_(folder, clock_, screen_, commands_, printer_) {
        for (data::RecordFile* f : st_.files()) {
            f->share();
            if (f->errorCode() != 0) {
                std::fprintf(stderr, "qvscreenbench: %s: %s\n", folder.c_str(), f->error().c_str());
                std::exit(1);
            }
        }
    }

    std::map<std::string, Figure> figures;
    std::vector<std::string> order;  // labels in the order first met
    bool failed = false;

    Station& station() { return st_; }

    // Runs the procedure on the script. The time from the call to the first
    // present counts for `opening` when given. Every present must be a wait
    // for a key of the script.
    void run(void (*procedure)(Station&), const Script& script, const std::string& opening = {}) {
        backend_.presents.clear();
        std::vector<const Step*> read;  // the keys, pauses left out
        for (const Step& s : script) {
            backend_.keys.key(s.key);
            if (s.key != kTypingPause) read.push_back(&s);
        }
        st_.Action = kActionDone;
        const double start = cpuMicros();
        double end = 0;
        try {
            procedure(st_);
            end = cpuMicros();
        } catch (const OutOfKeys&) {
            std::fprintf(stderr, "qvscreenbench: the screen wanted more keys than the script gave\n");
            failed = true;
            return;
        }
        std::vector<double>& p = backend_.presents;
        if (backend_.keys.keysLeft() != 0 || p.size() != read.size()) {
            std::fprintf(stderr, "qvscreenbench: %zu keys left, %zu presents for %zu keys\n",
                         backend_.keys.keysLeft(), p.size(), read.size());
            failed = true;
            while (backend_.keys.keysLeft() != 0) backend_.keys.readKey();
            return;
        }
        p.push_back(end);
        if (!opening.empty()) add(opening, p[0] - start, true);
        // Key i is read after present i and costs the time to present i + 1
        // (the last key, to the procedure's return).
        for (std::size_t i = 0; i + 1 < p.size(); ++i)
            if (!read[i]->label.empty()) add(read[i]->label, p[i + 1] - p[i], read[i]->startsUnit);
    }

private:
    void add(const std::string& label, double micros, bool startsUnit) {
        auto [it, added] = figures.try_emplace(label);
        if (added) order.push_back(label);
        Figure& f = it->second;
        if (startsUnit || f.units == 0) {
            ++f.units;
            unitCost_ = 0;
        }
        unitCost_ += micros;
        f.total += micros;
        f.max = std::max(f.max, unitCost_);
    }

    FixedClock clock_;
    TimingBackend backend_;
    Screen screen_;
    NoCommands commands_;
    MemoryPrinter printer_;
    Station st_;
    double unitCost_ = 0;
};

void typeInto(Script& s, std::string_view text, const std::string& label) {
    for (std::size_t i = 0; i < text.size(); ++i) s.push_back({Key(static_cast<unsigned char>(text[i])), label, i == 0});
}

// The lowest and highest values of a field in a key order, for typed values
// that fall inside the file.
template <class Value>
std::pair<Value, Value> keyRange(data::QvLogFile& log, data::Key key, Value data::QVLRecord::*field) {
    log.clear(data::Fill::Lowest);
    log.set(key);
    log.next();
    const Value low = log.rec.*field;
    log.clear(data::Fill::Highest);
    log.set(key);
    log.previous();
    const Value high = log.rec.*field;
    log.clear();
    return {low, high};
}

std::vector<std::string> names(data::RecordFile& file, const std::function<std::string()>& name) {
    std::vector<std::string> all;
    file.clear();
    file.set(data::Key{1});
    for (file.next(); file.errorCode() == 0; file.next()) all.push_back(name());
    return all;
}

void measure(Bench& b, int keys) {
    Station& st = b.station();
    std::mt19937 random(42);
    auto below = [&](int n) { return int(random() % unsigned(std::max(n, 1))); };

    // Scrolling: in number order, where neighbouring rows are neighbouring
    // records, and in required-date order, where they lie all over the file.
    struct List {
        void (*procedure)(Station&);
        const char* by;
    };
    for (const List& list : {List{SHO_QVNUM, ""}, List{SHO_REQCMP, ", by required date"}}) {
        const auto procedure = list.procedure;
        const std::string by = list.by;
        Script s{{kEnd, ""}};
        for (int i = 0; i < keys; ++i) s.push_back({kDown, "Down at the page end" + by});
        for (int i = 0; i < keys; ++i) s.push_back({kPgDn, "PgDn" + by});
        for (int i = 0; i < keys / 2; ++i) {
            s.push_back({kCtrlPgDn, "Ctrl-PgDn" + by});
            s.push_back({kCtrlPgUp, "Ctrl-PgUp" + by});
        }
        s.push_back({kEsc, ""});
        b.run(procedure, s, "open the list" + by);
    }

    // A typed value on each order, the search once the typing pauses; the
    // locator is emptied with Backspace before the next.
    const auto [lowNumber, highNumber] = keyRange(st.QVLOG, data::QVLRecord::NumberKey, &data::QVLRecord::Number);
    const auto [firstOpened, lastOpened] =
        keyRange(st.QVLOG, data::QVLRecord::OpenDateKey, &data::QVLRecord::OpenDate);
    const auto [firstDue, lastDue] =
        keyRange(st.QVLOG, data::QVLRecord::ReqdCompDateKey, &data::QVLRecord::ReqdCompDate);
    const std::vector<std::string> depts = names(st.QVDEPT, [&] { return std::string(st.QVD.Dept.trimmed()); });
    const std::vector<std::string> assignees =
        names(st.QVASSGN, [&] { return std::string(st.QVA.AssignTo.trimmed()); });
    auto prefix = [&](const std::vector<std::string>& all) {
        const std::string& n = all.empty() ? std::string("A") : all[std::size_t(below(int(all.size())))];
        return n.substr(0, std::size_t(1 + below(int(n.size()))));
    };
    auto dateBetween = [&](DayNumber a, DayNumber z) {
        return formatValue(kDatePicture, a + below(int(z - a) + 1));
    };
    struct Order {
        void (*procedure)(Station&);
        const char* name;
        std::function<std::string()> value;
    } orders[] = {
        {SHO_QVNUM, "number", [&] { return std::to_string(lowNumber + below(highNumber - lowNumber + 1)); }},
        {SHO_STAT, "status", [&] { return std::string(below(2) ? "C" : "O"); }},
        {SHO_PRI, "priority", [&] { return std::to_string(1 + below(10)); }},
        {SHO_DEPT, "department", [&] { return prefix(depts); }},
        {SHO_ODATE, "open date", [&] { return dateBetween(firstOpened, lastOpened); }},
        {SHO_ASSIGN, "assignee", [&] { return prefix(assignees); }},
        {SHO_REQCMP, "required date", [&] { return dateBetween(firstDue, lastDue); }},
    };
    for (const Order& o : orders) {
        Script s;
        const std::string label = std::string("typed value, ") + o.name;
        for (int i = 0; i < keys / 10; ++i) {
            const std::string v = o.value();
            typeInto(s, v, label);
            s.push_back({kTypingPause, ""});
            for (std::size_t c = 0; c < v.size(); ++c) s.push_back({kBackspace, ""});
            s.push_back({kTypingPause, ""});
        }
        s.push_back({kEsc, ""});
        b.run(o.procedure, s);
    }

    // Update LOG opened on a row and left, row after row.
    {
        Script s{{kPgDn, ""}};
        for (int i = 0; i < keys / 10; ++i) {
            s.push_back({kEnter, "open Update LOG"});
            s.push_back({kCtrlEsc, "leave Update LOG"});
            s.push_back({kDown, ""});
        }
        s.push_back({kEsc, ""});
        b.run(SHO_QVNUM, s);
    }

    // Report a Problem: the proposed number, the first entry of each list,
    // the user, the description, the required date and a line of text, up
    // to the write.
    for (int i = 0; i < keys / 20; ++i) {
        const std::uint32_t before = st.QVLOG.recordCount();
        Script s{{kEnter, "Report a Problem, a key"}, {kEnter, "Report a Problem, a key"},
                 {kEnter, "Report a Problem, a key"}, {kEnter, "Report a Problem, a key"}};
        for (std::string_view t : {"smith", "printer jams"}) {
            for (char c : t) s.push_back({Key(c), "Report a Problem, a key"});
            s.push_back({kEnter, "Report a Problem, a key"});
        }
        for (char c : std::string_view("123126paper tray")) s.push_back({Key(c), "Report a Problem, a key"});
        s.push_back({kCtrlEnter, "Report a Problem, the write"});
        b.run(RPT_QVLOG, s, "open Report a Problem");
        if (st.QVLOG.recordCount() != before + 1) {
            std::fprintf(stderr, "qvscreenbench: Report a Problem wrote nothing\n");
            b.failed = true;
            break;
        }
    }
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> folders;
    int keys = 1000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keys" && i + 1 < argc) {
            keys = std::atoi(argv[++i]);
            if (keys < 20) keys = 20;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "usage: qvscreenbench DIR [DIR ...] [--keys N]\n");
            return 2;
        } else {
            folders.push_back(a);
        }
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: qvscreenbench DIR [DIR ...] [--keys N]\n");
        return 2;
    }

    std::vector<std::unique_ptr<Bench>> runs;
    std::vector<std::uint32_t> sizes;
    bool failed = false;
    for (const std::string& f : folders) {
        const std::string loadBefore = loadAverage();
        runs.push_back(std::make_unique<Bench>(f));
        sizes.push_back(runs.back()->station().QVLOG.recordCount());
        measure(*runs.back(), keys);
        failed = failed || runs.back()->failed;
        std::printf("%s: %u problems; load average before %s, after %s\n", f.c_str(), sizes.back(),
                    loadBefore.c_str(), loadAverage().c_str());
    }

    // One row per measurement: mean and max CPU time per unit in each folder.
    std::printf("\n| CPU time per key, ms (mean / max) |");
    for (std::uint32_t n : sizes) std::printf(" %u problems |", n);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < sizes.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const std::string& label : runs.front()->order) {
        const bool value = label.rfind("typed value", 0) == 0;
        std::printf("| %s%s |", label.c_str(), value ? " (all its keys)" : "");
        for (const auto& r : runs) {
            auto it = r->figures.find(label);
            if (it == r->figures.end() || it->second.units == 0) {
                std::printf(" — |");
                continue;
            }
            const Figure& f = it->second;
            std::printf(" %.3f / %.3f |", f.total / f.units / 1000.0, f.max / 1000.0);
        }
        std::printf("\n");
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("\npeak RSS %ld MB; %d keys a measurement\n", u.ru_maxrss / 1024, keys);
    return failed ? 1 : 0;
}
