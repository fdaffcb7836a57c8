// The integrity check. It reads a data file, its memo file and key files
// under a shared header lock (writers wait; readers go on) and reports every
// fault it finds as text, capped per file so a wrecked file stays readable.
#include "data/checker.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <fcntl.h>
#include <unistd.h>

#include "data/bulk_load.h"
#include "data/data_store.h"
#include "data/header_lock.h"
#include "data/errors.h"
#include "data/key_tree.h"
#include "data/memo_store.h"
#include "data/page_cache.h"
#include "data/record_codec.h"
#include "data/file_names.h"
#include "data/records.h"

namespace qv::data {
namespace {

// Per file, the first 24 faults are listed, the 25th becomes a single "more faults not listed"
// line, and later ones are dropped.
constexpr std::size_t kFaultCap = 25;
constexpr std::uint64_t kLostNamed = 10;   // nodes named one by one before a count

// Collects faults into the caller's vector, counting them per file name so that one damaged file
// cannot crowd out the reports of the others.
class Faults {
public:
    explicit Faults(std::vector<Fault>& out) : out_(out) {}
    void add(const std::string& file, const std::string& text) {
        std::size_t& n = counts_[file];
        if (++n < kFaultCap) out_.push_back({file, text});
        else if (n == kFaultCap) out_.push_back({file, "more faults not listed"});
    }

private:
    std::vector<Fault>& out_;
    // Keyed by file name and searched linearly. A zero count is added on a name's first use.
    struct Counts {
        std::vector<std::pair<std::string, std::size_t>> v;
        std::size_t& operator[](const std::string& k) {
            for (auto& p : v)
                if (p.first == k) return p.second;
            v.push_back({k, 0});
            return v.back().second;
        }
    } counts_;
};

// Read-only node store over a key file, with a 64-node cache. write does nothing, so the tree code
// the check uses cannot change the file.
struct FileNodes final : NodeStore {
    const OsFile& f;
    PageCache cache{kNodeSize, 64};
    std::uint64_t misses = 0;
    explicit FileNodes(const OsFile& file) : f(file) {}
    const std::uint8_t* read(std::uint32_t n) override {
        if (std::uint8_t* p = cache.find(n)) return p;
        std::uint8_t* p = cache.insert(n);
        // A short read means the node lies past the file's end. The cache slot is forgotten so
        // that a later find never returns the unfilled page.
        if (f.readSome(p, kNodeSize, std::uint64_t(n) * kNodeSize) < kNodeSize) {
            cache.forget(n);
            throwDamage(f.name(), "node " + std::to_string(n) + " is past the end of the file");
        }
        return p;
    }
    void write(std::uint32_t, const std::uint8_t*) override {}
    const std::string& name() const override { return f.name(); }
    std::uint64_t fileSize() const override { return f.size(); }
};

// An entry as compared: key value and record number.
struct Entry {
    std::vector<std::uint8_t> key;
    std::uint32_t rec = 0;
};
// Orders by key bytes, then record number, which is the order leaves must keep. Both keys must
// have the same length.
int compare(const Entry& a, const Entry& b) {
    int c = std::memcmp(a.key.data(), b.key.data(), a.key.size());
    if (c != 0) return c < 0 ? -1 : 1;
    return a.rec < b.rec ? -1 : a.rec > b.rec ? 1 : 0;
}
// Key values only: the number of an inner entry is a node number.
int compareKeys(const std::uint8_t* a, const std::uint8_t* b, std::size_t K) {
    int c = std::memcmp(a, b, K);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Walks a key file's tree depth first: node sizes, level chains, bounds,
// order of the entries in every node (entry 0 of an inner node included, at
// or below its child's keys), nodes reached twice; then the free chain. The
// header was checked against the file's size, so every walk is bounded by
// the nodes the file holds.
class TreeWalk {
public:
    TreeWalk(FileNodes& nodes, const KeyHeader& h, std::uint16_t keyLength, Faults& faults,
             const std::string& name)
        : nodes_(nodes), h_(h), K_(keyLength), E_(keyLength + 4), per_(int(kNodeRoom / E_)),
          faults_(faults), name_(name) {}

    // Walks the tree from the root, then checks that each level's chain ends, the entry count and
    // the free chain. Last, it reports nodes that neither was reached by.
    void run() {
        if (h_.root != 0) {
            Entry lo, hi;
            visit(h_.root, h_.levels, lo, hi);
        }
        // After the walk, lastNext_ holds the next link of each level's rightmost node, which must
        // be 0. The bound l < kMaxLevels + 1 keeps l inside the arrays.
        for (int l = 1; l <= h_.levels && l < kMaxLevels + 1; ++l)
            if (lastNext_[l] != 0) say("level " + std::to_string(l) + " chain runs past its last node");
        if (entries_ != h_.entries)
            say("header counts " + std::to_string(h_.entries) + " entries, the tree holds " +
                std::to_string(entries_));
        std::uint32_t guard = 0;
        // Follows the free chain through each node's next link at byte 1. seen_ is shared with the
        // walk, so a free node that is also in the tree, or a cycle, breaks the chain. guard
        // bounds the steps by the highest node.
        for (std::uint32_t n = h_.freeHead; n != 0; ++guard) {
            if (n > h_.highest || !seen_.insert(n).second || guard > h_.highest) {
                say("free node chain is broken at node " + std::to_string(n));
                break;
            }
            n = get32(nodes_.read(n) + 1);
        }
        // The nodes reached, not the highest node, bound this: a file grown
        // sparse to a huge highest node is read no further than its tree.
        std::vector<std::uint32_t> reached(seen_.begin(), seen_.end());
        std::sort(reached.begin(), reached.end());
        // seen_ holds only numbers from 1 to highest, so lost cannot wrap. With highest 100 and 50
        // nodes reached, lost is 50: 10 are named and the last fault reads "40 more nodes".
        const std::uint64_t lost = h_.highest - reached.size();
        std::uint64_t named = 0;
        std::size_t i = 0;
        // Walks the gaps in the sorted reached list, stopping once kLostNamed nodes or every lost
        // node has been named.
        for (std::uint32_t n = 1; n <= h_.highest && named < kLostNamed && named < lost; ++n) {
            if (i < reached.size() && reached[i] == n) {
                ++i;
                continue;
            }
            say("node " + std::to_string(n) + " is neither in the tree nor free");
            ++named;
        }
        if (lost > named) say(std::to_string(lost - named) + " more nodes are neither in the tree nor free");
    }

private:
    void say(const std::string& s) { faults_.add(name_, s); }

    // Checks node n at the given level (1 is the leaves) and its subtree, and sets lo and hi to
    // the subtree's first and last leaf entries. A false return means the subtree can't be
    // trusted. The caller then abandons the rest of its own node, and the failure travels up.
    bool visit(std::uint32_t n, int level, Entry& lo, Entry& hi) {
        if (n == 0 || n > h_.highest) {
            say("a node refers to node " + std::to_string(n) + ", out of range");
            return false;
        }
        if (!seen_.insert(n).second) {
            say("node " + std::to_string(n) + " is reached twice");
            return false;
        }
        std::uint8_t b[kNodeSize];
        // Copied because the recursive reads below may evict this node from the 64-node cache.
        std::memcpy(b, nodes_.read(n), kNodeSize);
        int count = b[0];
        std::string at = "node " + std::to_string(n);
        if (count == 0 || count > per_) {
            say(at + " holds " + std::to_string(count) + " entries");
            return false;
        }
        // A depth-first, left-to-right walk meets each level's nodes in chain order. So a node's
        // previous link (byte 5) must be the node last seen at its level, or 0 for the first, and
        // that node's next link must lead here.
        if (get32(b + 5) != lastAt_[level]) say(at + " has the wrong previous node");
        if (lastAt_[level] != 0 && lastNext_[level] != n) say("the node before " + at + " does not lead to it");
        lastAt_[level] = n;
        lastNext_[level] = get32(b + 1);
        // prev_ spans the whole walk, so leaf entries must rise strictly in (key, record) order
        // across leaves, not only within one leaf.
        if (level == 1) {
            for (int i = 0; i < count; ++i) {
                const std::uint8_t* e = nodeEntry(b, i, E_);
                Entry cur{std::vector<std::uint8_t>(e + 4, e + 4 + K_), get32(e)};
                if (havePrev_ && compare(prev_, cur) >= 0)
                    say("entry for record " + std::to_string(cur.rec) + " in " + at + " is out of order");
                prev_ = cur;
                havePrev_ = true;
                if (i == 0) lo = cur;
                if (i == count - 1) hi = cur;
            }
            entries_ += std::uint32_t(count);
            return true;
        }
        Entry prevHi;
        bool havePrevHi = false;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* e = nodeEntry(b, i, E_);
            // Inner keys may repeat, since duplicate values differ only in record number, so only
            // a falling key is a fault.
            if (i >= 1 && compareKeys(e + 4, nodeEntry(b, i - 1, E_) + 4, K_) < 0)
                say(at + ": entry " + std::to_string(i) + " is out of key order");
            Entry clo, chi;
            if (!visit(get32(e), level - 1, clo, chi)) return false;
            // Entry 0 has no record bound, so only its key is checked: it must be at or below the
            // child's lowest key.
            if (i == 0 && compareKeys(e + 4, clo.key.data(), K_) > 0)
                say(at + ": entry 0 lies above its child's entries");
            if (i >= 1) {
                // An inner entry's number names its child, so its record bound is the child's low
                // value at byte 9. The bound must not exceed the child's first entry and must lie
                // above the previous child's last.
                Entry bound{std::vector<std::uint8_t>(e + 4, e + 4 + K_), get32(nodes_.read(get32(e)) + 9)};
                if (compare(bound, clo) > 0) say(at + ": entry " + std::to_string(i) + " lies above its child's entries");
                if (havePrevHi && compare(bound, prevHi) <= 0)
                    say(at + ": entry " + std::to_string(i) + " does not lie above the child before it");
            }
            if (i == 0) lo = clo;
            hi = chi;
            prevHi = chi;
            havePrevHi = true;
        }
        return true;
    }

    FileNodes& nodes_;
    const KeyHeader& h_;
    std::size_t K_, E_;
    int per_;
    Faults& faults_;
    std::string name_;
    std::unordered_set<std::uint32_t> seen_;
    // Indexed by level number: the node last visited at each level, and its next link.
    std::uint32_t lastAt_[kMaxLevels + 2] = {};
    std::uint32_t lastNext_[kMaxLevels + 2] = {};
    Entry prev_;
    bool havePrev_ = false;
    std::uint32_t entries_ = 0;
};

// Checks key k's file: the header against the file size and the declaration, then the tree's
// structure, then its entries against those the records call for. A StoreFailure ends the check of
// this key only.
void checkKeyFile(const FileDecl& d, std::size_t k, const std::string& folder, const OsFile& data,
                  const DataHeader& h, Faults& faults) {
    std::string name = fileName(d, FilePart::Key, k);
    OsFile f;
    bool ro;
    if (f.open(pathIn(folder, name), name, ro) != 0) {
        faults.add(name, "the key file is missing");
        return;
    }
    std::uint8_t node0[kNodeSize];
    if (f.readSome(node0, kNodeSize, 0) < kNodeSize) {
        faults.add(name, "the key file is shorter than its header (the key file must be rebuilt)");
        return;
    }
    KeyHeader kh;
    kh.parse(node0);
    std::string unusable = keyHeaderFault(kh, f.size());
    if (!unusable.empty()) {
        faults.add(name, "the header is unusable (the key file must be rebuilt): " + unusable);
        return;
    }
    std::uint16_t K = d.keyLength(k);
    // A wrong entry length would misplace every entry, so the tree is not read. The attribute and
    // per-node mismatches below are reported, and the check goes on.
    if (kh.entryLength != K + 4) {
        faults.add(name, "entry length " + std::to_string(kh.entryLength) + " differs from the declaration");
        return;
    }
    if (kh.attributes != d.keys[k].attributes) faults.add(name, "key attributes differ from the declaration");
    if (kh.perNode != kNodeRoom / (K + 4u) || kh.components != 1)
        faults.add(name, "entries per node or component count is wrong");
    FileNodes nodes(f);
    try {
        TreeWalk walk(nodes, kh, K, faults, name);
        walk.run();
        // Compare the entries with those the records call for.
        KeyTree tree(nodes, K);
        tree.load();
        TreeCursor c;
        bool have = tree.first(c);
        Entry actual{std::vector<std::uint8_t>(K), 0}, expected{std::vector<std::uint8_t>(K), 0};
        if (have) tree.entry(c, actual.key.data(), actual.rec);
        std::uint32_t firstRec = have ? actual.rec : 0, lastRec = 0;
        const bool unique = !d.keys[k].duplicates();
        std::vector<std::uint8_t> prevKey(K);
        bool havePrevKey = false;
        // The record whose entry stands for the current key value. Entries arrive in record order
        // within a value, so it is the lowest record number with that value.
        std::uint32_t kept = 0;
        char tmpl[] = "/tmp/qvcheckXXXXXX";
        // mkstemp picks an unused path and its descriptor is closed at once. sortKeyEntries
        // creates its work file at that path and deletes it.
        int fd = ::mkstemp(tmpl);
        if (fd >= 0) ::close(fd);
        sortKeyEntries(d, k, data, h.dataOffset(), h.slots(), tmpl, "work file",
                       [&](const std::uint8_t* key, std::uint32_t rec) {
                           bool same = havePrevKey && std::memcmp(prevKey.data(), key, K) == 0;
                           // On a unique key, a later record with the same value is reported and
                           // not matched. Where duplicates are allowed, every record is matched.
                           if (same && unique) {
                               faults.add(name, "records " + std::to_string(kept) + " and " +
                                                    std::to_string(rec) + " have the same " +
                                                    std::string(d.keys[k].name) + " value");
                               return;
                           }
                           if (!same) std::memcpy(prevKey.data(), key, K), kept = rec;
                           havePrevKey = true;
                           std::memcpy(expected.key.data(), key, K);
                           expected.rec = rec;
                           // Tree entries that sort before the expected one have no record behind
                           // them. Trace: the tree holds (A,1),(B,5) and the records give
                           // (A,1),(C,3). A,1 matches. At C,3, B,5 is reported as not belonging,
                           // the tree runs out, and record 3 is reported as having no entry.
                           // lastRec ends at 5.
                           while (have && compare(actual, expected) < 0) {
                               faults.add(name, "entry for record " + std::to_string(actual.rec) +
                                                    " does not belong to the key");
                               lastRec = actual.rec;
                               if ((have = tree.step(c, +1))) tree.entry(c, actual.key.data(), actual.rec);
                           }
                           if (have && compare(actual, expected) == 0) {
                               lastRec = actual.rec;
                               if ((have = tree.step(c, +1))) tree.entry(c, actual.key.data(), actual.rec);
                           } else {
                               faults.add(name, "record " + std::to_string(rec) + " has no entry");
                           }
                       });
        // Tree entries left after the last record's entry belong to no record.
        for (; have; have = tree.step(c, +1)) {
            tree.entry(c, actual.key.data(), actual.rec);
            faults.add(name, "entry for record " + std::to_string(actual.rec) + " does not belong to the key");
            lastRec = actual.rec;
        }
        // firstRec is the tree's first entry and lastRec the last one stepped over, so this checks
        // the header against the tree as it stands.
        if (kh.firstRecord != firstRec || kh.lastRecord != lastRec)
            faults.add(name, "header's first or last record number is wrong");
    } catch (const StoreFailure& e) {
        // The message starts with the file's name, which the fault shows anyway.
        const std::string prefix = name + ": ";
        faults.add(name, e.message.rfind(prefix, 0) == 0 ? e.message.substr(prefix.size()) : e.message);
    }
}

// Checks the data file's size and every slot it holds, and follows each record's memo chain. When
// the slots account for the header's count, it also checks the header's counts, the deleted chain
// and the memo free chain.
void checkSlotsAndMemo(const FileDecl& d, const std::string& folder, const OsFile& data,
                       const DataHeader& h, Faults& faults) {
    std::string dat = fileName(d, FilePart::Data);
    const std::uint64_t slotLen = d.slotLength();
    std::uint64_t expectSize = h.dataOffset() + std::uint64_t(h.slots()) * slotLen;
    // For a short file, whole counts the complete slots. With 10 slots counted and 8 whole, the
    // message names records 9 to 10; with 9 whole, it names record 10.
    if (data.size() < expectSize) {
        const std::uint64_t whole = data.size() > h.dataOffset() ? (data.size() - h.dataOffset()) / slotLen : 0;
        faults.add(dat, "the header counts " + std::to_string(h.slots()) + " record slots, the file holds " +
                            std::to_string(whole) + " whole: record" +
                            (h.slots() - whole == 1 ? " " + std::to_string(h.slots())
                                                    : "s " + std::to_string(whole + 1) + " to " +
                                                          std::to_string(h.slots())) +
                            " missing (`qvtool rebuild` keeps the others and names each lost record)");
    } else if (data.size() != expectSize) {
        // Reached only when the file is longer than the header's slots call for.
        faults.add(dat, "file size " + std::to_string(data.size()) + " does not match " +
                            std::to_string(h.slots()) + " record slots");
    }
    OsFile memo;
    std::uint32_t blocks = 0;
    std::vector<std::uint8_t> used;  // 0 free or lost, 1 a record's, 2 on the free chain
    PageCache memoPages(4096, 64);
    std::uint64_t misses = 0;
    std::string mem = fileName(d, FilePart::Memo);
    if (d.hasMemo()) {
        bool ro;
        std::uint8_t sig[kMemoHeader];
        if (memo.open(pathIn(folder, mem), mem, ro) != 0 || memo.readSome(sig, kMemoHeader, 0) < kMemoHeader ||
            get16(sig) != kMemoSignature) {
            faults.add(mem, "the memo file is missing or has no signature");
            memo.close();
        } else {
            std::uint64_t ms = memo.size();
            // Block numbers run from 1 to blocks, so used is sized blocks + 1 and indexed by the
            // number directly.
            blocks = std::uint32_t((ms - kMemoHeader) / kMemoBlock);
            if ((ms - kMemoHeader) % kMemoBlock) faults.add(mem, "the file ends inside a block");
            used.assign(std::size_t(blocks) + 1, 0);
        }
    }
    // A block's first 4 bytes link to the next block. Reads go through a 64-page cache of
    // 4096-byte pages.
    auto memoNext = [&](std::uint32_t b) {
        std::uint8_t nb[4];
        memoPages.readThrough(memo, memoBlockOffset(b), nb, 4, misses);
        return get32(nb);
    };
    // A chain longer than a memo can take counts as broken even without a repeated block.
    const std::uint32_t maxBlocks = MemoStore::maxBlocks(d.memoLength);
    std::uint32_t active = 0, deleted = 0, first = 0, last = 0;
    // Only the slots the file holds are read: a damaged header may count
    // billions.
    const std::uint64_t size = data.size(), off = h.dataOffset();
    const std::uint32_t scan =
        std::uint32_t(std::min<std::uint64_t>(h.slots(), size > off ? (size - off) / slotLen : 0));
    // Index n is slot n, and index 0 is unused.
    std::vector<bool> isDeleted(std::size_t(scan) + 1, false);
    std::vector<std::uint8_t> chunk(1024 * slotLen);
    std::vector<std::uint8_t> buffer(d.bufferSize + 8);
    // Reads 1024 slots at a time and examines only whole ones, as sortKeyEntries does.
    for (std::uint32_t lo = 1; lo <= scan; lo += 1024) {
        std::uint32_t count = std::min<std::uint32_t>(1024, scan - lo + 1);
        std::size_t got = data.readSome(chunk.data(), count * slotLen, h.slotOffset(lo));
        for (std::uint32_t i = 0; i < count && (i + 1) * slotLen <= got; ++i) {
            std::uint32_t n = lo + i;
            const std::uint8_t* s = chunk.data() + i * slotLen;
            std::string at = "record " + std::to_string(n);
            if (slotDeleted(s[0])) {
                ++deleted;
                isDeleted[n] = true;
                continue;
            }
            if (!slotActive(s[0])) {
                faults.add(dat, at + " has the invalid status " + std::to_string(s[0]) + ": it holds no record");
                continue;
            }
            ++active;
            if (first == 0) first = n;
            last = n;
            // buffer is scratch space for the decode; only whether the decode succeeds matters
            // here.
            if (!decodeRecord(d, s + kSlotHeader, buffer.data()))
                faults.add(dat, at + " holds a number that is not packed decimal");
            if (!d.hasMemo() || !memo.isOpen()) continue;
            std::uint32_t len = 0;
            // The chain starts at slot bytes 1..4. It breaks at a block out of range, one already
            // claimed by any record, or one past maxBlocks. Blocks after the break stay unmarked,
            // so they are also reported as neither used nor free.
            for (std::uint32_t b = get32(s + 1); b != 0; b = memoNext(b)) {
                if (b > blocks || used[b] || len == maxBlocks) {
                    faults.add(mem, at + "'s memo chain is broken at block " + std::to_string(b));
                    break;
                }
                used[b] = 1;
                ++len;
            }
        }
    }
    // The counts and chains below assume every counted slot was read and valid; a short file or an
    // invalid status has already been reported. Equality also forces scan to equal the header's
    // slot count, so isDeleted covers every n below.
    if (active + deleted != h.slots()) return;
    if (deleted != h.deleted())
        faults.add(dat, "header counts " + std::to_string(h.deleted()) + " deleted records, there are " +
                            std::to_string(deleted));
    if (first != h.firstActive() || last != h.lastActive())
        faults.add(dat, "first or last active record in the header is wrong");
    std::uint32_t chained = 0;
    std::vector<bool> onChain(std::size_t(h.slots()) + 1, false);
    // Deleted slots link through bytes 1..4. The walk ends at a link out of range, to a slot that
    // is not deleted, or back to a slot already on the chain.
    for (std::uint32_t n = h.firstDeleted(); n != 0;) {
        if (n > h.slots() || !isDeleted[n] || onChain[n]) {
            faults.add(dat, "deleted chain is broken at record " + std::to_string(n));
            break;
        }
        onChain[n] = true;
        ++chained;
        std::uint8_t link[4];
        data.readExact(link, 4, h.slotOffset(n) + 1, "RECORD");
        n = get32(link);
    }
    if (chained != deleted)
        faults.add(dat, std::to_string(deleted - std::min(deleted, chained)) + " deleted records are not on the deleted chain");
    if (!memo.isOpen()) return;
    std::uint8_t fh[4];
    // The free chain's head is the 4 bytes at offset 2 of the memo header.
    memo.readExact(fh, 4, 2, "HEADER");
    for (std::uint32_t b = get32(fh); b != 0; b = memoNext(b)) {
        // A nonzero used[b] means a record's chain or this chain already holds b, which also stops
        // a cycle.
        if (b > blocks || used[b]) {
            faults.add(mem, "free chain is broken at block " + std::to_string(b));
            break;
        }
        used[b] = 2;
    }
    // Every block must belong either to a record's chain or to the free chain.
    for (std::uint32_t b = 1; b <= blocks; ++b)
        if (!used[b]) faults.add(mem, "block " + std::to_string(b) + " is neither used nor free");
}

}  // namespace

// Checks one declared file and returns its faults: the data header, then slots and memo, then each
// key in order. A data header that fails checkDataHead stops the check before any slot is read.
// Any StoreFailure not caught lower ends the check and is filed under the failing file's name.
std::vector<Fault> checkFile(const FileDecl& d, const std::string& folder) {
    std::vector<Fault> out;
    Faults faults(out);
    std::string dat = fileName(d, FilePart::Data);
    OsFile data;
    bool ro;
    if (data.open(pathIn(folder, dat), dat, ro) != 0) {
        faults.add(dat, "the data file is missing");
        return out;
    }
    try {
        // Taken before the header is read, so the header, slots and keys are all checked against
        // one state of the file.
        lockHeaderShared(data);
        std::vector<std::uint8_t> head = readDataHead(data);
        std::string detail;
        if (checkDataHead(d, head, &detail) != kOk) {
            faults.add(dat, detail);
            return out;
        }
        DataHeader h;
        std::memcpy(h.raw, head.data(), kHeaderSize);
        // A header built fresh from the declaration. The byte ranges compared below must match it.
        std::vector<std::uint8_t> fresh = newDataFileHead(d);
        if (h.attributes() != d.attributes) faults.add(dat, "attribute word differs from the declaration");
        if (std::memcmp(h.raw + 13, fresh.data() + 13, 6) != 0)
            faults.add(dat, "field, picture or array counts differ from the declaration");
        if (std::memcmp(h.raw + 37, fresh.data() + 37, 32) != 0)
            faults.add(dat, "record names, prefixes or memo length differ from the declaration");
        if (get32(h.raw + 71) != 0 || get16(h.raw + 83) != 0) faults.add(dat, "reserved header bytes are not zero");
        // The slots must start after the descriptors that a fresh header holds.
        if (h.dataOffset() < fresh.size()) faults.add(dat, "data offset lies inside the descriptors");
        if (h.changing()) faults.add(dat, "a change was left unfinished (the key files must be rebuilt)");
        checkSlotsAndMemo(d, folder, data, h, faults);
        for (std::size_t k = 0; k < d.keys.size(); ++k) checkKeyFile(d, k, folder, data, h, faults);
    } catch (const StoreFailure& e) {
        faults.add(e.file, e.message);
    }
    return out;
}

// Each declared file is checked in turn. Every checkFile has its own Faults, so each file's faults
// are capped on their own.
std::vector<Fault> checkFolder(const std::string& folder) {
    std::vector<Fault> all;
    for (const FileDecl* d : systemFiles()) {
        std::vector<Fault> f = checkFile(*d, folder);
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

}  // namespace qv::data
