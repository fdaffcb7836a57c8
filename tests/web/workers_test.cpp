// The web station's worker threads: the order jobs are taken in, and the
// priority and names of their threads.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "web/workers.h"

namespace qv::web::test {
namespace {

// New connections' first requests go ahead of kept connections' next ones,
// but a steady stream of new ones lets a kept one through now and then;
// within each kind, the order of arrival.
TEST(Workers, FirstRequestsGoAheadOfKeptOnesWithoutStarvingThem) {
    Workers w(1, "test workers", 0);
    // The one thread kept busy while the queue fills.
    std::promise<void> go, busy;
    std::shared_future<void> open = go.get_future().share();
    w.post([open, &busy] {
        busy.set_value();
        open.wait();
    });
    busy.get_future().wait();
    std::mutex m;
    std::vector<std::string> order;
    auto job = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(m);
            order.push_back(name);
        };
    };
    for (int i = 1; i <= 3; ++i) w.post(job("k" + std::to_string(i)), Workers::Turn::Kept);
    for (int i = 1; i <= Workers::kFirstInARow + 2; ++i) w.post(job("f" + std::to_string(i)), Workers::Turn::First);
    go.set_value();
    w.join();
    std::vector<std::string> expected;
    for (int i = 1; i <= Workers::kFirstInARow; ++i) expected.push_back("f" + std::to_string(i));
    expected.insert(expected.end(), {"k1", "f9", "f10", "k2", "k3"});
    EXPECT_EQ(order, expected);
}

// Long work's threads run at a lower priority than the rest of the process;
// each set's threads carry its name.
TEST(Workers, ThreadsRunAtTheirNiceValueUnderTheirName) {
    const int base = getpriority(PRIO_PROCESS, id_t(gettid()));
    struct Case {
        const char* name;
        int nice, expected;
    } cases[] = {{"qvweb long", 10, std::min(19, base + 10)}, {"qvweb records", 0, base}};
    for (const Case& k : cases) {
        Workers w(2, k.name, k.nice);
        std::vector<std::future<std::pair<int, std::string>>> seen;
        for (int i = 0; i < 4; ++i) {
            auto p = std::make_shared<std::promise<std::pair<int, std::string>>>();
            seen.push_back(p->get_future());
            w.post([p] {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                p->set_value({getpriority(PRIO_PROCESS, id_t(gettid())), name});
            });
        }
        for (auto& f : seen) {
            auto [nice, name] = f.get();
            EXPECT_EQ(nice, k.expected) << k.name;
            EXPECT_EQ(name, k.name);
        }
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), base) << "the caller's own thread is left as it was";
}

}  // namespace
}  // namespace qv::web::test
