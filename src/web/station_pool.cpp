/*
 * Builds stations that each hold four record files, wired to the folder's history, and collects
 * file failures into the station's `fault`. StationPool owns the stations and lends them one at a
 * time. `lease()` blocks until a station is free. The returned Lease hands the station back
 * through `giveBack()` when it is destroyed, which wakes one waiter.
 */
#include "web/station_pool.h"

#include <chrono>

namespace qv::web {

WebStation::WebStation(const std::string& folder, const Clock& clk)
    : log(folder, clk), dept(folder, clk), pri(folder, clk), assign(folder, clk), clock(clk), history(folder, clk) {
    history.setProgram("qvweb");
    // Each file records its changes in the history, waits up to 60 seconds on a hold, and forwards
    // on-the-spot repairs to `report` when one is set.
    for (data::RecordFile* f : files()) {
        history.attach(*f);
        f->setHoldLimit(std::chrono::seconds(60));
        f->setRepairWatch([this](const std::string& what) {
            if (report) report("repaired on the spot: " + what);
        });
    }
}

bool WebStation::open(std::string& why) {
    for (data::RecordFile* f : files()) {
        f->share();
        // A key file that must be rebuilt is closed, rebuilt and shared again; if the rebuild
        // fails, its error code falls through to the check below.
        if (f->errorCode() == data::kKeyFileMustBeRebuilt) {
            const std::string reason = f->error();
            f->close();
            f->build();
            if (f->errorCode() == 0) {
                if (report)
                    report("repaired on the spot: " + std::string(f->decl().name) + ": key files rebuilt at start (" +
                           reason + ")");
                f->share();
            }
        }
        if (f->errorCode() != 0) {
            why = std::string(f->decl().name) + ": " + f->error();
            // Closing every file, not just the opened ones, leaves the station fully closed on any
            // failure.
            close();
            return false;
        }
    }
    // Faults met while opening or repairing are discarded, so a station starts with none pending.
    fault.reset();
    for (data::RecordFile* f : files()) f->takeFault();
    return true;
}

bool WebStation::failed() {
    for (data::RecordFile* f : files()) {
        std::optional<data::Result> met = f->takeFault();
        // Every file's fault is taken so none lingers, but only the first one met is kept.
        if (met && !fault) fault = std::move(met);
    }
    return fault.has_value();
}

void WebStation::close() {
    for (data::RecordFile* f : files()) f->close();
}

bool StationPool::open(int count, std::string& why) {
    for (int i = 0; i < count; ++i) {
        auto st = std::make_unique<WebStation>(folder_, clock_);
        st->report = report_;
        if (!st->open(why)) return false;
        free_.push_back(st.get());
        all_.push_back(std::move(st));
    }
    return true;
}

StationPool::Lease StationPool::lease() {
    std::unique_lock lock(mutex_);
    // Blocks until `giveBack()` returns a station; the predicate guards against spurious wakeups.
    freed_.wait(lock, [&] { return !free_.empty(); });
    WebStation* st = free_.back();
    free_.pop_back();
    lock.unlock();
    // Clears faults left by the previous request, outside the lock, since the station is now held
    // only by this lease.
    st->fault.reset();
    for (data::RecordFile* f : st->files()) f->takeFault();
    return Lease(*this, *st);
}

void StationPool::forEach(const std::function<void(WebStation&)>& fn) {
    std::vector<Lease> all;
    // Takes every station, so it waits until no request holds any; the leases return together when
    // `all` is destroyed.
    for (std::size_t i = 0; i < all_.size(); ++i) all.push_back(lease());
    for (Lease& l : all) fn(*l);
}

void StationPool::giveBack(WebStation& st) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(&st);
    }
    freed_.notify_one();
}

}  // namespace qv::web
