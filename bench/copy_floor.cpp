/*
 * Times the bare cost of copying, in department order, each record's slot and its memo blocks out
 * of in-memory buffers laid out in add order. It first builds the visit order from the generated
 * problems: upper-cased departments, stably sorted, each carrying the byte offset and length its
 * memo blocks would have in a file filled in add order. Each round then copies one slot and one
 * memo into a scratch buffer per record and reads a byte back, with wall-clock and processor time
 * sampled per round and passed to summarize.
 */
#include "bench/copy_floor.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/workload_data.h"
#include "data/record_file.h"

namespace qvbench {

Timing copyFloor(std::uint32_t problems, std::uint32_t rounds, Timing* cpu) {
    const std::size_t slot = qv::data::QVLRecord::decl().slotLength();
    const std::size_t block = 256, text = 252;
    // Department order (case ignored), equal departments in add order; the
    // slots and memo blocks where our files put them.
    struct Entry {
        std::string dept;
        std::uint32_t id;
        std::uint64_t memoAt;
        std::uint32_t memoBytes;
    };
    std::vector<Entry> order;
    order.reserve(problems);
    std::uint64_t memoEnd = 0;
    for (std::uint32_t i = 1; i <= problems; ++i) {
        Problem p = makeProblem(i);
        std::string dept = p.dept;
        for (char& c : dept) c = char(std::toupper(static_cast<unsigned char>(c)));
        std::size_t used = p.memo.find_last_not_of(' ');
        // A memo counts up to its last non-blank byte, and each block carries `text` bytes of it:
        // a last non-blank at index 300 gives 300 / 252 + 1 = 2 blocks, or 512 bytes. An all-blank
        // or empty memo takes no blocks.
        std::uint32_t blocks = used == std::string::npos ? 0 : std::uint32_t(used / text + 1);
        order.push_back({dept, i, memoEnd, std::uint32_t(blocks * block)});
        memoEnd += blocks * block;
    }
    // stable_sort keeps equal departments in add order, as the W3 scan delivers them.
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry& a, const Entry& b) { return a.dept < b.dept; });
    std::vector<std::uint8_t> slots(slot * problems, 1), memos(memoEnd, 2);
    std::vector<std::uint8_t> out(slot + 16 * block);
    std::vector<double> times, cpuTimes;
    std::uint64_t sum = 0;
    for (std::uint32_t r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = cpuSeconds();
        for (const Entry& e : order) {
            std::memcpy(out.data(), slots.data() + (e.id - 1) * slot, slot);
            std::memcpy(out.data() + slot, memos.data() + e.memoAt, e.memoBytes);
            // The copies count: nothing may leave them out.
            asm volatile("" : : "r"(out.data()) : "memory");
            sum += out[slot / 2];
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpuTimes.push_back(cpuSeconds() - cpuStart);
    }
    if (cpu) *cpu = summarize(std::move(cpuTimes), 1);
    // Makes the running sum observable, so the byte reads that feed it stay in the loop.
    if (sum == 0) std::memset(out.data(), 0, 1);
    return summarize(std::move(times), 1);
}

}  // namespace qvbench
