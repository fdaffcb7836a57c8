// What every engine under test offers the workloads. Each call is one
// operation as an application would make it (one transaction where the
// engine has them); results come back as checksums so that the run can tell
// whether the engines agree on what they read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench/workload_data.h"

namespace qvbench {

class Engine {
public:
    virtual ~Engine() = default;

    // Creates an empty store in the folder, which exists and is empty.
    virtual void create(const std::string& dir) = 0;

    // W1: one problem with its 8 keys and its memo, as one operation.
    virtual void add(const Problem& p) = 0;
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

    virtual void close() = 0;
};

enum class EngineKind { kOurs, kSqliteJournal, kSqliteWal, kLmdb };

std::unique_ptr<Engine> makeOursEngine();
std::unique_ptr<Engine> makeSqliteEngine(bool wal);
std::unique_ptr<Engine> makeLmdbEngine();

// Folds a value into a running checksum.
inline std::uint64_t fold(std::uint64_t sum, std::uint64_t v) {
    return (sum ^ v) * 0x100000001B3ULL + 0x9E37;
}

}  // namespace qvbench
