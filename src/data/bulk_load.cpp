/*
 * Builds key files in bulk in two stages. sortKeyEntries scans the data file's slots in batches
 * and turns each active record that has an entry for the key into a fixed-length entry: the key
 * value, then the record number big-endian. It sorts these entries in memory. When a run fills, it
 * is written to a work file, and the runs are later merged through a min-heap of RunReaders, so
 * the caller's sink receives one ordered stream. BulkWriter takes such a stream and fills each
 * level's current node. When a node is full it is written, and an entry for its successor goes
 * into the level above, so the tree grows upward. finish must come last, to write the partial
 * nodes and the header in node 0.
 */
#include "data/bulk_load.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <queue>
#include <unistd.h>

#include "data/data_store.h"
#include "data/key_tree.h"
#include "data/record_codec.h"

namespace qv::data {
namespace {

// Entries held in memory before a sorted run is spilled: 2^18 = 262144 entries, each S bytes.
constexpr std::size_t kRunEntries = std::size_t(1) << 18;
constexpr std::uint32_t kSlotsPerRead = 1024;

// A sorted-entry record: the key value, then the record number big-endian,
// so that comparing the bytes compares (value, record number).
void putBig(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8),
    p[3] = std::uint8_t(v);
}
std::uint32_t getBig(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Streams one sorted run back from the work file, holding up to buf.size()/stride entries at a
// time. current() is meaningful only after a fill() that returned true.
struct RunReader {
    const OsFile* file;
    std::uint64_t offset;   // next unread byte of the run
    std::uint64_t left;     // entries not yet read from the file
    std::vector<std::uint8_t> buf;
    std::size_t pos = 0, have = 0;
    std::size_t stride;
    // Returns false once the run is exhausted, which is how the merge drops a reader. With a
    // buffer of S*4096 bytes, a run of 10000 entries is read as 4096, 4096 and 1808.
    bool fill() {
        if (left == 0) return false;
        std::size_t n = std::min<std::uint64_t>(left, buf.size() / stride);
        file->readExact(buf.data(), n * stride, offset, "WORK FILE");
        offset += n * stride;
        left -= n;
        pos = 0;
        have = n;
        return true;
    }
    const std::uint8_t* current() const { return buf.data() + pos * stride; }
    bool advance() {
        if (++pos < have) return true;
        return fill();
    }
};

}  // namespace

void sortKeyEntries(const FileDecl& d, std::size_t k, const OsFile& data, std::uint64_t dataOffset,
                    std::uint32_t slots, const std::string& workPath, const std::string& workName,
                    const EntrySink& out) {
    // An entry is the key's K bytes plus a 4-byte record number, so S = K + 4.
    const std::size_t K = d.keyLength(k), S = K + 4, slotLen = d.slotLength();
    OsFile work;
    work.setWriteFault(data.writeFault());
    if (int err = work.create(workPath, workName, true))
        throw StoreFailure{90, err, workName, workName + ": CREATE FAILED"};
    // Unlinks the work file on every exit from this function, including a throw from a read, a
    // write or the sink.
    struct Remove {
        const std::string& p;
        ~Remove() { ::unlink(p.c_str()); }
    } remover{workPath};

    std::vector<std::uint8_t> run;
    // Reserves at most one run. A small file reserves only slots + 1 entries.
    run.reserve(std::min<std::size_t>(kRunEntries, std::size_t(slots) + 1) * S);
    std::vector<std::uint32_t> order;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // offset, entries
    std::uint64_t workEnd = 0;

    // Sorts indexes instead of moving S-byte entries. Because the record number follows the key
    // big-endian, one memcmp orders by key value, then record number. Input already in order skips
    // the sort.
    auto sortRun = [&]() {
        std::size_t n = run.size() / S;
        order.resize(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = std::uint32_t(i);
        const std::uint8_t* base = run.data();
        auto less = [&](std::uint32_t a, std::uint32_t b) {
            return std::memcmp(base + a * S, base + b * S, S) < 0;
        };
        if (!std::is_sorted(order.begin(), order.end(), less))
            std::sort(order.begin(), order.end(), less);
    };
    // Writes the run in sorted order at the end of the work file, records its offset and entry
    // count, then empties the buffer for the next run.
    auto spill = [&]() {
        sortRun();
        std::vector<std::uint8_t> sorted(run.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            std::memcpy(sorted.data() + i * S, run.data() + order[i] * S, S);
        work.write(sorted.data(), sorted.size(), workEnd);
        runs.push_back({workEnd, order.size()});
        workEnd += sorted.size();
        run.clear();
    };

    std::vector<std::uint8_t> chunk(std::size_t(kSlotsPerRead) * slotLen);
    for (std::uint32_t first = 1; first <= slots; first += kSlotsPerRead) {
        std::uint32_t count = std::min<std::uint32_t>(kSlotsPerRead, slots - first + 1);
        std::size_t got = data.readSome(chunk.data(), count * slotLen,
                                        dataOffset + std::uint64_t(first - 1) * slotLen);
        // Only whole slots that the read returned are examined. Slot first+i holds record number
        // first+i.
        for (std::uint32_t i = 0; i < count && (i + 1) * slotLen <= got; ++i) {
            const std::uint8_t* slot = chunk.data() + i * slotLen;
            if (!slotActive(slot[0])) continue;
            const std::uint8_t* rec = slot + kSlotHeader;
            if (!recordHasKeyEntry(d, k, rec)) continue;
            std::size_t at = run.size();
            run.resize(at + S);
            buildKey(d, k, rec, run.data() + at);
            putBig(run.data() + at + K, first + i);
            if (run.size() / S >= kRunEntries) spill();
        }
        if (got < count * slotLen) break;  // the file holds no more slots
    }

    // Everything fit in one run, so it is sorted in memory and fed straight to the sink. The work
    // file stays empty.
    if (runs.empty()) {
        sortRun();
        for (std::uint32_t i : order) {
            const std::uint8_t* e = run.data() + i * S;
            out(e, getBig(e + K));
        }
        return;
    }
    if (!run.empty()) spill();
    // Releases the run buffer's memory before the merge allocates a 4096-entry buffer for each
    // run.
    run = std::vector<std::uint8_t>();
    // Fully built before the heap exists, because the comparator reaches entries through indexes
    // into this vector.
    std::vector<RunReader> readers;
    for (auto& r : runs) {
        RunReader rr{&work, r.first, r.second, std::vector<std::uint8_t>(S * 4096), 0, 0, S};
        readers.push_back(std::move(rr));
    }
    // Reversed so the priority queue's top is the reader with the smallest current entry. Entries
    // never tie, since each record number yields one entry of this key.
    auto greater = [&](std::size_t a, std::size_t b) {
        return std::memcmp(readers[a].current(), readers[b].current(), S) > 0;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i].fill()) heap.push(i);
    // Each step emits the smallest head entry and puts its reader back if it still has entries, so
    // the output is all runs in one order.
    while (!heap.empty()) {
        std::size_t i = heap.top();
        heap.pop();
        const std::uint8_t* e = readers[i].current();
        out(e, getBig(e + K));
        if (readers[i].advance()) heap.push(i);
    }
}

BulkWriter::BulkWriter(const OsFile& file, std::uint16_t keyLength, std::uint8_t attributes)
    : file_(file), keyLength_(keyLength), attributes_(attributes),
      perNode_(int(kNodeRoom / (keyLength + 4u))) {
    // Reserved so that emplace_back in addAt never reallocates. addAt throws before the level
    // count could pass kMaxLevels.
    levels_.reserve(kMaxLevels + 1);
}

void BulkWriter::add(const std::uint8_t* key, std::uint32_t rec) {
    // The first and last record numbers added go to the header. In key order these belong to the
    // lowest and highest entries.
    if (entries_ == 0) firstRec_ = rec;
    lastRec_ = rec;
    ++entries_;
    // A leaf entry carries the record number both as its number and as the low value of a leaf it
    // opens.
    addAt(0, rec, key, rec);
}

// Appends (number, key) to level j's current node. Node bytes: 0 is the count, 1..4 the next node,
// 5..8 the previous node, 9..12 the low value, which is the record number of the first leaf entry
// beneath. A level's first node gets a parent entry only when its second node opens, so a
// single-node top level is the root. Trace with perNode_ 3: entries 1 to 3 fill node 1. Entry 4
// opens node 2 and writes node 1. Level 1 is then created as node 3, holding (1, key 1) and (2,
// key 4).
void BulkWriter::addAt(std::size_t j, std::uint32_t number, const std::uint8_t* key,
                       std::uint32_t low) {
    const std::size_t E = keyLength_ + 4u;
    if (j == levels_.size()) {
        if (j >= kMaxLevels) throwDamage("", "TREE IS TOO DEEP");
        levels_.emplace_back();
    }
    if (levels_[j].nodes == 0) {
        Level& L = levels_[j];
        L.node.assign(kNodeSize, 0);
        L.no = ++highest_;
        put32(L.node.data() + 9, low);
        L.nodes = 1;
        L.firstNo = L.no;
        // Kept so that, when this level's second node opens, the parent can receive an entry for
        // this first node.
        L.firstKey.assign(key, key + keyLength_);
        L.firstLow = low;
    } else if (levels_[j].count == perNode_) {
        // The successor is numbered before the full node is written, so the full node's next link
        // can point forward to it.
        std::uint32_t nn = ++highest_;
        {
            Level& L = levels_[j];
            L.node[0] = std::uint8_t(L.count);
            put32(L.node.data() + 1, nn);
            writeNode(L.no, L.node.data());
            std::fill(L.node.begin(), L.node.end(), 0);
            put32(L.node.data() + 5, L.no);
            put32(L.node.data() + 9, low);
            L.no = nn;
            L.count = 0;
            ++L.nodes;
        }
        // The parent receives the first node's entry before the new node's, which keeps its
        // entries in key order. The key is copied because the recursion may add a level to
        // levels_.
        if (levels_[j].nodes == 2) {
            std::vector<std::uint8_t> fk = levels_[j].firstKey;
            addAt(j + 1, levels_[j].firstNo, fk.data(), levels_[j].firstLow);
        }
        addAt(j + 1, nn, key, low);
    }
    // Taken again after the recursion, which may have changed levels_.
    Level& L = levels_[j];
    std::uint8_t* e = nodeEntry(L.node.data(), L.count, int(E));
    put32(e, number);
    std::memcpy(e + 4, key, keyLength_);
    ++L.count;
}

// Batches nodes with consecutive numbers into one write of up to 128 nodes. A node out of sequence
// flushes the batch first; this happens when upper levels took numbers in between.
void BulkWriter::writeNode(std::uint32_t no, const std::uint8_t* bytes) {
    if (!pending_.empty() && (no != pendingFirst_ + pending_.size() / kNodeSize ||
                              pending_.size() >= 128 * kNodeSize))
        flush();
    if (pending_.empty()) pendingFirst_ = no;
    pending_.insert(pending_.end(), bytes, bytes + kNodeSize);
}

void BulkWriter::flush() {
    if (pending_.empty()) return;
    file_.write(pending_.data(), pending_.size(), std::uint64_t(pendingFirst_) * kNodeSize);
    pending_.clear();
}

// Each level's current node is still only in memory, so this must follow the last add. Their next
// links stay 0, which ends each level's chain.
void BulkWriter::finish() {
    for (Level& L : levels_) {
        L.node[0] = std::uint8_t(L.count);
        writeNode(L.no, L.node.data());
    }
    flush();
    KeyHeader h;
    // The root is the top level's current node. With no entries there are no levels, and the root
    // is 0.
    h.root = levels_.empty() ? 0 : levels_.back().no;
    h.entries = entries_;
    h.highest = highest_;
    h.lastRecord = lastRec_;
    h.firstRecord = firstRec_;
    h.attributes = attributes_;
    h.perNode = std::uint8_t(perNode_);
    h.components = 1;
    h.entryLength = std::uint16_t(keyLength_ + 4);
    h.levels = std::uint16_t(levels_.size());
    // The header occupies node 0 and is written after every tree node is on disk.
    std::uint8_t node0[kNodeSize] = {};
    h.store(node0);
    file_.write(node0, kNodeSize, 0);
}

}  // namespace qv::data
