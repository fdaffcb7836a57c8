// A key file's nodes from bytes, in memory: the tree of one key of one data
// file loads its header, is walked both ways, searched for the entries it
// showed and for values near them, and changed by a few inserts and erases,
// as the record files do. Input: the data file (byte 0), the key (byte 1),
// the number of changes (byte 2) and a byte that varies them (byte 3), then
// the key file. Whatever the bytes, the tree reports damage or works: no
// crash, no walk without end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/key_tree.h"
#include "data/records.h"
#include "fuzz/memory_file.h"

namespace {

using namespace qv::data;
using qv::fuzz::MemoryNodes;

struct Seen {
    std::vector<std::uint8_t> key;
    std::uint32_t rec;
};

// Walks from one end, keeping the first entries met; the walk may not take
// more steps than the file has room for entries.
void walk(KeyTree& tree, int direction, std::vector<Seen>& seen, std::uint64_t fileSize) {
    TreeCursor c;
    if (!(direction > 0 ? tree.first(c) : tree.last(c))) return;
    const std::uint64_t most = fileSize / kNodeSize * kNodeEntries * 40 + 2;
    std::vector<std::uint8_t> key(tree.keyLength());
    std::uint32_t leafRecs[64];
    for (std::uint64_t steps = 0;; ++steps) {
        if (steps > most) {
            std::fprintf(stderr, "fuzz: a walk took more steps than the file holds entries\n");
            std::abort();
        }
        std::uint32_t rec = 0;
        tree.entry(c, key.data(), rec);
        if (seen.size() < 24) seen.push_back({key, rec});
        if (steps % 7 == 0) tree.leafRecords(c, direction, leafRecs, 64);
        if (!tree.step(c, direction)) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    auto files = systemFiles();
    const FileDecl& decl = *files[data[0] % files.size()];
    const std::size_t k = data[1] % decl.keys.size();
    const int changes = data[2] % 12;
    const std::uint8_t vary = data[3];
    MemoryNodes nodes(data + 4, size - 4);
    KeyTree tree(nodes, decl.keyLength(k));
    std::vector<Seen> seen;
    try {
        tree.load();
        walk(tree, +1, seen, nodes.fileSize());
        walk(tree, -1, seen, nodes.fileSize());
    } catch (const StoreFailure&) {
        return 0;
    }
    TreeCursor c;
    std::vector<std::uint8_t> key(tree.keyLength());
    std::uint32_t rec = 0;
    for (const Seen& s : seen) {
        try {
            if (tree.seekGE(s.key.data(), s.rec, c)) tree.entry(c, key.data(), rec);
            if (tree.seekLE(s.key.data(), kAboveAll, c)) tree.entry(c, key.data(), rec);
            if (tree.seekGE(s.key.data(), kBelowAll, c)) tree.step(c, -1);
            if (tree.seekLE(s.key.data(), s.rec, c)) tree.step(c, +1);
        } catch (const StoreFailure&) {
        }
    }
    // Changes: erase an entry seen, insert it again under another record
    // number, insert a value beside it; each may meet damage.
    for (int i = 0; i < changes; ++i) {
        std::vector<std::uint8_t> value(tree.keyLength(), std::uint8_t(vary + i));
        std::uint32_t number = vary * 131u + std::uint32_t(i);
        if (!seen.empty()) {
            const Seen& s = seen[std::size_t(vary + i) % seen.size()];
            value = s.key;
            number = s.rec;
            if (i % 3 == 1) value.back() = std::uint8_t(value.back() + 1);
        }
        try {
            if (i % 3 == 0) tree.erase(value.data(), number);
            else tree.insert(value.data(), number + std::uint32_t(i % 3 == 2));
        } catch (const StoreFailure&) {
            break;
        }
    }
    try {
        tree.flushHeader();
        tree.load();
        seen.clear();
        walk(tree, +1, seen, nodes.fileSize());
    } catch (const StoreFailure&) {
    }
    return 0;
}
