#include "web/workers.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qv::web {

Workers::Workers(int threads, std::string name, int nice) : name_(std::move(name)), nice_(nice) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

Workers::~Workers() { join(); }

void Workers::post(std::function<void()> job, Turn turn) {
    {
        std::lock_guard lock(m_);
        // (After join() nothing takes it; it goes with the workers. Not
        // dropped here: the caller may be inside the operation it completes.)
        (turn == Turn::First ? first_ : kept_).push_back(std::move(job));
    }
    more_.notify_one();
}

void Workers::join() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_);
        ending_ = true;
        threads.swap(threads_);
    }
    more_.notify_all();
    for (std::thread& t : threads) t.join();
    std::lock_guard lock(m_);
    first_.clear();
    kept_.clear();
}

std::size_t Workers::waiting() const {
    std::lock_guard lock(m_);
    return first_.size() + kept_.size();
}

// Under the lock, with a job waiting.
bool Workers::takeFirst() {
    if (first_.empty()) return false;
    return kept_.empty() || firstInARow_ < kFirstInARow;
}

void Workers::run() {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    // The thread's own priority: on Linux a thread is scheduled on its own,
    // and its nice value is its own.
    if (nice_ != 0) setpriority(PRIO_PROCESS, id_t(gettid()), nice_);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_);
            more_.wait(lock, [&] { return ending_ || !first_.empty() || !kept_.empty(); });
            if (first_.empty() && kept_.empty()) return;  // ending, and all run
            const bool first = takeFirst();
            firstInARow_ = first ? firstInARow_ + 1 : 0;
            std::deque<std::function<void()>>& from = first ? first_ : kept_;
            job = std::move(from.front());
            from.pop_front();
        }
        job();
    }
}

}  // namespace qv::web
