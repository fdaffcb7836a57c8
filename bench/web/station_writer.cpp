// A headless station that adds and changes problems while the web benchmark
// runs: every few milliseconds it adds a new problem or changes a random one
// through the record-update service, as a terminal's forms would.
//
//   qvweb_writer DIR SECONDS [INTERVAL_MS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "base/clock.h"
#include "data/record_update.h"
#include "data/records.h"

// Appends and changes problems in a shared log until SECONDS have passed, so that readers have a
// live writer to contend with. It first takes the highest and first Number from the log's
// NumberKey order, then alternates: even steps add a problem numbered one past the highest, odd
// steps change the Description of a record picked at random in that range. Both go through
// updateRecord, and each step is followed by a sleep of INTERVAL_MS (10 by default). At the end it
// prints how many adds and changes were written and how many were refused.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qvweb_writer DIR SECONDS [INTERVAL_MS]\n");
        return 2;
    }
    using namespace qv;
    SystemClock clock;
    data::QvLogFile log(argv[1], clock);
    log.share();
    if (log.errorCode() != 0) {
        std::fprintf(stderr, "qvweb_writer: %s\n", log.error().c_str());
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    const auto interval = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 10);
    // A key filled with its highest value, then previous(), reads the last record by Number; on an
    // empty log the error leaves highest at 0.
    log.clear(data::Fill::Highest);
    log.set(data::QVLRecord::NumberKey);
    log.previous();
    // first stays 1 unless the next() below finds a record.
    std::int32_t highest = log.errorCode() == 0 ? log.rec.Number : 0, first = 1;
    log.set(data::QVLRecord::NumberKey);
    log.next();
    if (log.errorCode() == 0) first = log.rec.Number;
    // A fixed seed repeats the same picks from run to run when first and highest are the same.
    std::mt19937 random(42);
    long adds = 0, changes = 0, refused = 0;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        if (i % 2 == 0) {
            log.clear(data::Fill::Blank);
            log.rec.Number = ++highest;
            log.rec.Status = "O";
            log.rec.OpenDate = clock.today();
            log.rec.Description = "ADDED BY THE BENCH STATION";
            log.rec.Dept = "Shipping";
            log.rec.Priority = 5;
            auto r = data::updateRecord(log, {data::Operation::Add, 0, {}, log.image()});
            // Any outcome other than Written counts as refused.
            r.outcome == data::Outcome::Written ? ++adds : ++refused;
        } else {
            log.clear(data::Fill::Blank);
            // The range grows with every add, so new problems can be changed too; with first 1 and
            // highest 100 the pick is 1..100.
            log.rec.Number = first + std::int32_t(random() % std::uint32_t(highest - first + 1));
            log.setAt(data::QVLRecord::NumberKey);
            log.next();
            // A change is made only when a record is read; otherwise this step only sleeps.
            if (log.errorCode() == 0) {
                data::RecordImage before = log.image();
                log.rec.Description = "CHANGED " + std::to_string(i);
                auto r = data::updateRecord(log, {data::Operation::Change, log.pointer(), before, log.image()});
                r.outcome == data::Outcome::Written ? ++changes : ++refused;
            }
        }
        std::this_thread::sleep_for(interval);
    }
    std::printf("writer: %ld adds, %ld changes, %ld refused\n", adds, changes, refused);
    return 0;
}
