// What every engine under test offers the workloads. Each call is one
// operation as an application would make it (one transaction where the
// engine has them); results come back as checksums so that the run can tell
// whether the engines agree on what they read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/workload_data.h"

namespace qvbench {

// The key orders a reader of W8 pages through.
enum class Order { kNumber, kDept, kAssignTo, kOpenDate, kCount };

// What a W8 reader sees of one record: enough to tell whether it is one
// whole version (texts as the engine holds them, trailing blanks allowed).
struct Seen {
    std::int32_t number = 0;
    std::string dept, description, memo;
};

class Engine {
public:
    virtual ~Engine() = default;

    // Creates an empty store in the folder, which exists and is empty.
    virtual void create(const std::string& dir) = 0;
    // Opens the store another process made in the folder, as one more
    // station on it (W8 runs five at once).
    virtual void open(const std::string& dir) = 0;

    // W1: one problem with its 8 keys and its memo, as one operation.
    virtual void add(const Problem& p) = 0;
    // Problems from..to added untimed before W1's timed adds (--timed-adds):
    // in one transaction where the engine has them; ours adds them one by
    // one, as it has nothing faster that the workloads use.
    virtual void load(std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i <= to; ++i) add(makeProblem(i));
    }
    // W2: every index rebuilt from the records.
    virtual void rebuild() = 0;
    // W3: every record with its memo, in department order (equal departments
    // in the order they were added); folds numbers and memo lengths.
    virtual std::uint64_t scanByDept() = 0;
    // W4: the number of the first record whose department is not below the
    // prefix (case ignored), 0 if none.
    virtual std::int32_t seekDept(const std::string& prefix) = 0;
    // W4: whether the number exists (and its record was read).
    virtual bool seekNumber(std::int32_t number) = 0;
    // W5: the numbers of up to 7 records in department order from the
    // position (dept, id) on, that record first, folded into one value. `id` is the add sequence
    // number of a record, which every engine uses as its record id.
    virtual std::uint64_t page(const std::string& dept, std::uint32_t id) = 0;
    // W6: the description (not a key) or the department (a key) of a record
    // found by number rewritten; false if the number is missing.
    virtual bool rewriteDescription(std::int32_t number, const std::string& text) = 0;
    virtual bool rewriteDept(std::int32_t number, const std::string& dept) = 0;
    // W7: the record found by number deleted, with its memo and key entries.
    virtual bool remove(std::int32_t number) = 0;
    // Adds a problem deleted by W7 back under its old record id; they come
    // back in the reverse order of their deletes, so a store that reuses
    // deleted slots gives each its own slot again.
    virtual void restore(const Problem& p, std::uint32_t id) = 0;

    // W8, readers: up to 7 records in the order from the position of record
    // `id` (whose values were `at` when it was added) on; and the record
    // with a number. Each call is one read (one read transaction where the
    // engine has them).
    virtual void readPage(Order order, const Problem& at, std::uint32_t id, std::vector<Seen>& out) = 0;
    virtual bool readNumber(std::int32_t number, Seen& out) = 0;
    // W8, writer: department (a key), description and memo of the record
    // with the number rewritten in one operation; false if it is missing.
    virtual bool rewriteVersion(std::int32_t number, const std::string& dept,
                                const std::string& description, const std::string& memo) = 0;

    virtual void close() = 0;
};

enum class EngineKind { kOurs, kSqliteJournal, kSqliteWal, kLmdb };

// lockedReads: every read takes the shared header lock and reads through
// the station's caches by pread, as stations on a network filesystem do.
std::unique_ptr<Engine> makeOursEngine(bool lockedReads = false);
std::unique_ptr<Engine> makeSqliteEngine(bool wal);
std::unique_ptr<Engine> makeLmdbEngine();

// Folds a value into a running checksum.
inline std::uint64_t fold(std::uint64_t sum, std::uint64_t v) {
    return (sum ^ v) * 0x100000001B3ULL + 0x9E37;
}

}  // namespace qvbench
