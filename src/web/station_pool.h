// The web station's open files: a small pool of stations, one per worker,
// each with its own four open files and record buffers, so that requests
// served at the same time never share a buffer or a position. A request
// leases a station for its whole run.
//
// Failures of the files (a damaged file, a failing disk) do not end the
// server: they fail the operation, which returns them; the files keep them
// as their faults, failed() takes them into the station's `fault`, and the
// request answers 503 with the reason. A failed operation leaves no lock
// behind (the data layer lets its hold go), so the station serves on.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "data/errors.h"
#include "data/history.h"
#include "data/record_file.h"

namespace qv::web {

struct WebStation {
    WebStation(const std::string& folder, const Clock& clock);
    WebStation(const WebStation&) = delete;
    WebStation& operator=(const WebStation&) = delete;

    data::QvLogFile log;
    data::QvDeptFile dept;
    data::QvPriFile pri;
    data::QvAssignFile assign;
    const Clock& clock;
    // Every change the station makes goes to the folder's history, naming
    // the user of the request it serves.
    data::History history;
    // The failure of the files met during the current request, if any (a
    // part of the web may set one of its own).
    std::optional<data::Result> fault;
    // Whether the current request met a failure of the files: `fault` set,
    // or taken now from the four files.
    bool failed();
    // Where the station tells of a repair on the spot (one line each).
    std::function<void(const std::string&)> report;

    // Opens the four files shared, in the program's order; key files that
    // must be rebuilt are rebuilt first, as start-up does. False with the
    // reason when a file cannot be opened.
    bool open(std::string& why);
    void close();
    std::vector<data::RecordFile*> files() { return {&log, &dept, &pri, &assign}; }
};

class StationPool {
public:
    StationPool(std::string folder, const Clock& clock) : folder_(std::move(folder)), clock_(clock) {}
    // Opens `count` stations; false with the reason when the files cannot
    // be opened.
    bool open(int count, std::string& why);
    // Where the stations tell of repairs on the spot; before open().
    void setReporter(std::function<void(const std::string&)> report) { report_ = std::move(report); }

    class Lease {
    public:
        Lease(StationPool& pool, WebStation& st) : pool_(&pool), st_(&st) {}
        Lease(Lease&& o) noexcept : pool_(o.pool_), st_(o.st_) { o.pool_ = nullptr; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (pool_) pool_->giveBack(*st_);
        }
        WebStation& operator*() const { return *st_; }
        WebStation* operator->() const { return st_; }

    private:
        StationPool* pool_;
        WebStation* st_;
    };
    // Waits for a free station.
    Lease lease();
    // Every station, each while no request uses it (tests set faults).
    void forEach(const std::function<void(WebStation&)>& fn);
    const std::string& folder() const { return folder_; }

private:
    void giveBack(WebStation& st);

    std::string folder_;
    const Clock& clock_;
    std::function<void(const std::string&)> report_;
    std::vector<std::unique_ptr<WebStation>> all_;
    std::vector<WebStation*> free_;
    std::mutex mutex_;
    std::condition_variable freed_;
};

}  // namespace qv::web
