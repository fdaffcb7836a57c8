// Building key files in bulk: the entries of one key, sorted, from the data
// file's records; and a writer that packs sorted entries into a new tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/declarations.h"
#include "data/os_file.h"

namespace qv::data {

using EntrySink = std::function<void(const std::uint8_t* key, std::uint32_t rec)>;

// Feeds the entries of key k (0-based) of the active records among slots
// 1..slots to `out`, ordered by key value and record number. Up to a fixed
// number of entries are sorted in memory; more are written as sorted runs to
// the work file `workPath` (created, and deleted at the end) and merged, so
// memory does not grow with the file.
void sortKeyEntries(const FileDecl& d, std::size_t k, const OsFile& data, std::uint64_t dataOffset,
                    std::uint32_t slots, const std::string& workPath, const std::string& workName,
                    const EntrySink& out);

// Writes a key file (truncated to nothing beforehand) from entries given in
// order: leaves filled with as many entries as fit, the levels above built as
// the leaves complete, the header written last.
class BulkWriter {
public:
    BulkWriter(const OsFile& file, std::uint16_t keyLength, std::uint8_t attributes);
    void add(const std::uint8_t* key, std::uint32_t rec);
    void finish();

private:
    struct Level {
        std::vector<std::uint8_t> node;
        std::uint32_t no = 0;
        int count = 0;
        std::uint32_t nodes = 0;
        std::uint32_t firstNo = 0;
        std::vector<std::uint8_t> firstKey;
        std::uint32_t firstLow = 0;
    };
    void addAt(std::size_t level, std::uint32_t number, const std::uint8_t* key, std::uint32_t low);
    void writeNode(std::uint32_t no, const std::uint8_t* bytes);
    void flush();

    const OsFile& file_;
    std::uint16_t keyLength_;
    std::uint8_t attributes_;
    int perNode_;
    std::vector<Level> levels_;
    std::uint32_t highest_ = 0, entries_ = 0, firstRec_ = 0, lastRec_ = 0;
    std::vector<std::uint8_t> pending_;   // consecutive nodes not yet written
    std::uint32_t pendingFirst_ = 0;
};

}  // namespace qv::data
