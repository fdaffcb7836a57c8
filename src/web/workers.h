// The web station's worker threads: a few threads taking jobs from a queue
// of their own. The network core keeps two sets: the record workers, which
// answer requests with a leased station, and the long workers, which make
// whole-log listings.
//
// A record worker takes a new connection's first request ahead of the next
// requests of connections kept open: a browser that has just arrived does
// not wait behind the whole queue that a few busy kept connections keep
// full. So that kept connections are never starved by a stream of new ones,
// one kept connection's request goes after every kFirstInARow first ones
// while both wait. Within each kind the order is that of arrival.
//
// Long workers run at a lower scheduling priority (nice, on Linux, for each
// of their threads): a listing of a million problems takes minutes of
// processor time, and whatever the record workers and the network threads
// have to do goes first whenever both want a core.
//
// The threads carry names ("qvweb records", "qvweb long") that top -H and
// the /proc files show.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::web {

class Workers {
public:
    // The order a job is taken in.
    enum class Turn { First, Kept };
    static constexpr int kFirstInARow = 8;

    // `threads` threads named `name` (at most 15 bytes), each at `nice`
    // (0: the process's own priority; a nice that cannot be set is left
    // as it is).
    Workers(int threads, std::string name, int nice);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void post(std::function<void()> job, Turn turn = Turn::Kept);
    // Runs what was posted, then ends the threads. Jobs posted afterwards
    // are never run (the server is stopping): they go with the workers.
    void join();
    // Jobs posted and not yet taken.
    std::size_t waiting() const;

private:
    void run();
    bool takeFirst();

    mutable std::mutex m_;
    std::condition_variable more_;
    std::deque<std::function<void()>> first_, kept_;
    int firstInARow_ = 0;
    bool ending_ = false;
    std::string name_;
    int nice_;
    std::vector<std::thread> threads_;
};

}  // namespace qv::web
