// Key files: a B+-tree of 512-byte nodes, one file per key.
//
// Node 0, the header (little-endian integers):
//
//   offset size  content
//   0      4     root node (0: the key has no entries)
//   4      4     number of entries
//   8      4     highest node number (nodes 1..highest are in the tree or free)
//   12     4     first free node (0: none); free nodes chain through bytes 1-4
//   16     4     record number of the last entry
//   20     4     record number of the first entry
//   24     4     zero
//   28     1     key attributes: 0x10 duplicates, 0x20 ignores case, 0x40 blanks indexed
//   29     1     entries per node: 499 / entry length
//   30     1     number of components (1)
//   31     2     entry length: key length + 4
//   33     2     number of levels (0 when empty, 1 when the root is a leaf)
//   35     477   zero
//
// Node n (at n x 512):
//
//   offset size  content
//   0      1     number of entries
//   1      4     next node on the same level (0: last)
//   5      4     previous node on the same level (0: first)
//   9      4     low record: record-number half of the node's lower bound
//   13     ...   entries of `entry length` bytes: a 4-byte number, then the key value;
//                the number is a record number in a leaf, a node number above it;
//                unused entry bytes are zero
//
// Entries are ordered by key value bytewise, then by record number, so records
// with equal values follow in record-number order. Every level is a chain in
// key order (next and previous), which ordered scans follow both ways.
//
// Inner entry i names child i and the key half of the child's lower bound; the
// record half is the child's low record. For i >= 1 every entry in child i's
// subtree is >= that bound and every entry in child i-1's is below it. Entry 0
// is never compared by routing (a node's own lower bound came from its
// parent), but its key is kept at or below every key in child 0's subtree: an
// insert that routes a smaller key into a first child lowers it on the way
// down. So the entries of every node, inner ones included, are in key order,
// and a reader that descends by comparing keys finds every entry. Bounds are
// set when a split creates a node and only entry 0 ever moves (down): a delete
// may leave a child's entries above its bound, which routing tolerates. A node
// emptied by deletes is unlinked from its level, removed from its parent and
// freed; an inner root with one child gives way to that child. Underfull nodes
// are not merged. A split normally halves the node; a split at the very end of
// a level (ascending inserts) leaves the old node full and starts the new one
// with the single new entry, so files written in key order stay densely packed.
//
// Searching for a bound compares key values inside a node; only when the key
// values tie does it read the children's low records, by binary search.
//
// A damaged file must not make a walk endless or a file grow without end: the
// header is checked against the file's size before it is trusted (so node
// numbers are bounded by the highest node, which lies inside the file), a step
// to the neighbouring leaf insists that the entries go on in order and that
// the leaf's own first and last entries are in order (so a leaf chain that
// loops comes back to smaller entries), and a free node must look free
// before it is handed out. Nor may it make an order look shorter than it
// is: a walk meets no empty leaf, and it ends only at the entry whose record
// the header names as the last (forwards) or first (backwards).
#include "data/key_tree.h"

#include <cstring>

#include "data/invariants.h"

namespace qv::data {
namespace {

// Key values compared bytewise, as memcmp would (its sign only), eight bytes
// at a time: keys are short, and a call to memcmp costs more than the
// comparison.
inline int compareKeys(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    while (n >= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        a += 8, b += 8, n -= 8;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}

}  // namespace

void KeyHeader::parse(const std::uint8_t* p) {
    root = get32(p);
    entries = get32(p + 4);
    highest = get32(p + 8);
    freeHead = get32(p + 12);
    lastRecord = get32(p + 16);
    firstRecord = get32(p + 20);
    attributes = p[28];
    perNode = p[29];
    components = p[30];
    entryLength = get16(p + 31);
    levels = get16(p + 33);
}

void KeyHeader::store(std::uint8_t* p) const {
    put32(p, root);
    put32(p + 4, entries);
    put32(p + 8, highest);
    put32(p + 12, freeHead);
    put32(p + 16, lastRecord);
    put32(p + 20, firstRecord);
    p[28] = attributes;
    p[29] = perNode;
    p[30] = components;
    put16(p + 31, entryLength);
    put16(p + 33, levels);
}

std::string keyHeaderFault(const KeyHeader& h, std::uint64_t fileSize) {
    if (h.entryLength < 5 || h.entryLength > kNodeRoom || h.perNode != kNodeRoom / h.entryLength)
        return "entry length " + std::to_string(h.entryLength) + " and " + std::to_string(h.perNode) +
               " entries per node do not fit a node";
    if (h.components == 0) return "the key has no components";
    if (h.levels > kMaxLevels || (h.root == 0) != (h.levels == 0))
        return "root node " + std::to_string(h.root) + " and " + std::to_string(h.levels) +
               " levels disagree";
    const std::uint64_t nodes = fileSize / kNodeSize;
    if (h.highest >= nodes)
        return "highest node " + std::to_string(h.highest) + " lies past the end of the file (" +
               std::to_string(nodes) + " nodes)";
    if (h.root > h.highest) return "root node " + std::to_string(h.root) + " lies past the highest node";
    if (h.freeHead > h.highest)
        return "first free node " + std::to_string(h.freeHead) + " lies past the highest node";
    if (h.entries > std::uint64_t(h.highest) * h.perNode)
        return std::to_string(h.entries) + " entries cannot fit in " + std::to_string(h.highest) + " nodes";
    return "";
}

KeyTree::KeyTree(NodeStore& store, std::uint16_t keyLength)
    : store_(store), keyLength_(keyLength), entryLength_(std::uint16_t(keyLength + 4)),
      perNode_(int(kNodeRoom / (keyLength + 4u))) {}

void KeyTree::damaged(const std::string& what) const { throwDamage(store_.name(), what); }

void KeyTree::load() {
    headerDirty_ = false;
    h_.parse(store_.read(0));
    if (h_.entryLength != entryLength_) damaged("ENTRY LENGTH DIFFERS FROM THE DECLARATION");
    std::string fault = keyHeaderFault(h_, store_.fileSize());
    if (!fault.empty()) damaged("HEADER IS DAMAGED: " + fault);
}

void KeyTree::writeHeader() { headerDirty_ = true; }

void KeyTree::flushHeader() {
    if (!headerDirty_) return;
    Node b;
    std::memcpy(b, store_.read(0), kNodeSize);
    h_.store(b);
    writeNode(0, b);
    headerDirty_ = false;
}

const std::uint8_t* KeyTree::node(std::uint32_t n) {
    if (n == 0 || n > h_.highest) damaged("NODE " + std::to_string(n) + " IS OUT OF RANGE");
    const std::uint8_t* p = at_ ? at_ + std::size_t(n) * kNodeSize : nullptr;
    if (!p || p[0] == 0) p = store_.read(n);
    if (p[0] > perNode_) damaged("NODE " + std::to_string(n) + " IS DAMAGED");
    return p;
}

void KeyTree::copyNode(std::uint32_t n, Node& out) { std::memcpy(out, node(n), kNodeSize); }

int KeyTree::compareEntry(const std::uint8_t* e, const std::uint8_t* key, std::int64_t rec) const {
    int c = compareKeys(e + 4, key, keyLength_);
    if (c != 0) return c < 0 ? -1 : 1;
    std::int64_t r = get32(e);
    return r < rec ? -1 : r > rec ? 1 : 0;
}

// First index whose entry is above the bound.
int KeyTree::upperBound(const std::uint8_t* n, const std::uint8_t* key, std::int64_t rec) const {
    int lo = 0, hi = n[0];
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (compareEntry(nodeEntry(n, mid, entryLength_), key, rec) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The child of an inner node whose range holds the bound: the last entry
// i >= 1 whose bound is <= it, else 0. Where key values tie, the children's
// low records decide; without `store` (null) the answer is then -1.
int KeyTree::route(const std::uint8_t* inner, const std::uint8_t* key, std::int64_t rec, bool store) {
    int lo = 1, hi = inner[0];
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const std::uint8_t* e = nodeEntry(inner, mid, entryLength_);
        int c = compareKeys(e + 4, key, keyLength_);
        bool le;
        if (c != 0) {
            le = c < 0;
        } else if (rec < 0) {
            le = false;
        } else if (rec >= kAboveAll - 1) {
            le = true;
        } else {
            if (!store) return -1;
            le = get32(node(get32(e)) + 9) <= rec;
        }
        if (le)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

std::uint32_t KeyTree::descend(const std::uint8_t* key, std::int64_t rec, PathStep* path,
                               int& depth) {
    std::uint32_t n = h_.root;
    depth = 0;
    if (n == 0) return 0;
    for (int level = h_.levels; level > 1; --level) {
        // Routing reads a child only where key values tie; the node is
        // copied first then, as that read may displace it.
        const std::uint8_t* p = node(n);
        if (p[0] == 0) damaged("INNER NODE " + std::to_string(n) + " IS EMPTY");
        int i = route(p, key, rec, false);
        Node b;
        if (i < 0) {
            copyNode(n, b);
            p = b;
            i = route(b, key, rec, true);
        }
        if (path) path[depth] = {n, i};
        ++depth;
        n = get32(nodeEntry(p, i, entryLength_));
    }
    // A change rewrites the nodes of its path from the leaf up: a node met
    // twice on the way down (a child link back up the tree) would be
    // rewritten under the change's own feet.
    if (path)
        for (int d = 0; d < depth; ++d)
            for (int e = d + 1; e <= depth; ++e)
                if (path[d].node == (e == depth ? n : path[e].node))
                    damaged("NODE " + std::to_string(path[d].node) + " IS MET TWICE ON THE WAY DOWN");
    return n;
}

bool KeyTree::seekGE(const std::uint8_t* key, std::int64_t rec, TreeCursor& c) {
    int depth;
    std::uint32_t leaf = descend(key, rec, nullptr, depth);
    if (leaf == 0) return false;
    const std::uint8_t* p = node(leaf);
    int i = upperBound(p, key, rec - 1);
    if (i < p[0]) {
        c = {leaf, i};
        return true;
    }
    if (p[0] == 0 && emptyRoot(leaf)) return false;
    c = {leaf, p[0] - 1};
    if (p[0] == 0) c.index = 0;
    return step(c, +1);
}

bool KeyTree::seekLE(const std::uint8_t* key, std::int64_t rec, TreeCursor& c) {
    int depth;
    std::uint32_t leaf = descend(key, rec, nullptr, depth);
    if (leaf == 0) return false;
    const std::uint8_t* p = node(leaf);
    int i = upperBound(p, key, rec) - 1;
    if (i >= 0) {
        c = {leaf, i};
        return true;
    }
    if (p[0] == 0 && emptyRoot(leaf)) return false;
    c = {leaf, 0};
    return step(c, -1);
}

bool KeyTree::first(TreeCursor& c) {
    std::uint32_t n = h_.root;
    if (n == 0) return false;
    for (int level = h_.levels; level > 1; --level) {
        const std::uint8_t* p = node(n);
        if (p[0] == 0) damaged("INNER NODE " + std::to_string(n) + " IS EMPTY");
        n = get32(nodeEntry(p, 0, entryLength_));
    }
    if (node(n)[0] == 0) {
        if (emptyRoot(n)) return false;
        damaged("LEAF " + std::to_string(n) + " IS EMPTY");
    }
    c = {n, 0};
    return true;
}

bool KeyTree::last(TreeCursor& c) {
    std::uint32_t n = h_.root;
    if (n == 0) return false;
    for (int level = h_.levels; level > 1; --level) {
        const std::uint8_t* p = node(n);
        if (p[0] == 0) damaged("INNER NODE " + std::to_string(n) + " IS EMPTY");
        n = get32(nodeEntry(p, p[0] - 1, entryLength_));
    }
    int count = node(n)[0];
    if (count == 0) {
        if (emptyRoot(n)) return false;
        damaged("LEAF " + std::to_string(n) + " IS EMPTY");
    }
    c = {n, count - 1};
    return true;
}

bool KeyTree::step(TreeCursor& c, int direction) {
    const std::uint8_t* p = node(c.leaf);
    if (direction > 0) {
        if (c.index + 1 < p[0]) {
            ++c.index;
            return true;
        }
    } else {
        if (c.index > p[0]) c.index = p[0];
        if (c.index - 1 >= 0) {
            --c.index;
            return true;
        }
    }
    // The neighbouring leaf. The entries must go on beyond the one the
    // cursor leaves, else the chain is damaged (a loop in it would never
    // end); a leaf in the chain is never empty (an emptied one leaves it);
    // and the level ends only at the entry the header names as the last (or
    // first): a link cut short would otherwise end the order early, its
    // other entries unseen, as if they were not there.
    if (p[0] == 0) damaged("LEAF " + std::to_string(c.leaf) + " IS EMPTY");
    const std::uint8_t* from = nodeEntry(p, direction > 0 ? p[0] - 1 : 0, entryLength_);
    const std::uint32_t fromRec = get32(from);
    std::uint8_t fromKey[kNodeSize];
    std::memcpy(fromKey, from + 4, keyLength_);
    const std::uint32_t n = get32(p + (direction > 0 ? 1 : 5));
    if (n == 0) {
        if (fromRec != (direction > 0 ? h_.lastRecord : h_.firstRecord))
            damaged("LEAF CHAIN ENDS AT NODE " + std::to_string(c.leaf) + ", BEFORE THE " +
                    (direction > 0 ? "LAST" : "FIRST") + " ENTRY");
        return false;
    }
    p = node(n);
    if (p[0] == 0) damaged("LEAF " + std::to_string(n) + " IS EMPTY");
    const TreeCursor to{n, direction > 0 ? 0 : p[0] - 1};
    if (compareEntry(nodeEntry(p, to.index, entryLength_), fromKey, fromRec) * direction <= 0)
        damaged("LEAF CHAIN IS OUT OF ORDER AT NODE " + std::to_string(n));
    // The leaf's own ends must be in order too: then every leaf entered lies
    // wholly beyond the one before, and no leaf can come round again (a leaf
    // whose first entry is above its last, linked to itself, would pass the
    // test above for ever).
    const std::uint8_t* hi = nodeEntry(p, p[0] - 1, entryLength_);
    if (p[0] > 1 && compareEntry(nodeEntry(p, 0, entryLength_), hi + 4, get32(hi)) >= 0)
        damaged("LEAF " + std::to_string(n) + " IS OUT OF ORDER");
    c = to;
    return true;
}

void KeyTree::entry(const TreeCursor& c, std::uint8_t* key, std::uint32_t& rec) {
    const std::uint8_t* p = node(c.leaf);
    if (c.index < 0 || c.index >= p[0]) damaged("LEAF " + std::to_string(c.leaf) + " CHANGED");
    const std::uint8_t* e = nodeEntry(p, c.index, entryLength_);
    rec = get32(e);
    if (key) std::memcpy(key, e + 4, keyLength_);
}

int KeyTree::leafRecords(const TreeCursor& c, int direction, std::uint32_t* out, int max) {
    const std::uint8_t* p = node(c.leaf);
    int n = 0;
    for (int i = c.index; n < max && i >= 0 && i < p[0]; i += direction)
        out[n++] = get32(nodeEntry(p, i, entryLength_));
    return n;
}

void KeyTree::leafKeys(std::uint32_t leaf, int first, int direction, int count, std::uint8_t* keys,
                       std::size_t stride) {
    const std::uint8_t* p = node(leaf);
    for (int j = 0, i = first; j < count; ++j, i += direction) {
        if (i < 0 || i >= p[0]) damaged("LEAF " + std::to_string(leaf) + " CHANGED");
        std::memcpy(keys + std::size_t(j) * stride, nodeEntry(p, i, entryLength_) + 4, keyLength_);
    }
}

std::uint32_t KeyTree::allocate() {
    if (h_.freeHead != 0) {
        std::uint32_t n = h_.freeHead;
        const std::uint8_t* p = store_.read(n);
        h_.freeHead = get32(p + 1);
        if (p[0] != 0 || h_.freeHead > h_.highest || h_.freeHead == n)
            damaged("FREE NODE CHAIN IS DAMAGED");
        return n;
    }
    return ++h_.highest;
}

void KeyTree::release(std::uint32_t n) {
    Node b{};
    put32(b + 1, h_.freeHead);
    writeNode(n, b);
    h_.freeHead = n;
}

void KeyTree::insert(const std::uint8_t* key, std::uint32_t rec) {
    insertEntry(key, rec);
    if constexpr (kCheckInvariants) checkAfterChange(key, rec);
}

bool KeyTree::erase(const std::uint8_t* key, std::uint32_t rec) {
    const bool erased = eraseEntry(key, rec);
    if constexpr (kCheckInvariants) {
        if (erased) checkAfterChange(key, rec);
    }
    return erased;
}

void KeyTree::insertEntry(const std::uint8_t* key, std::uint32_t rec) {
    std::uint8_t ent[kNodeSize];
    put32(ent, rec);
    std::memcpy(ent + 4, key, keyLength_);
    ++h_.entries;
    if (h_.root == 0) {
        std::uint32_t n = allocate();
        Node b{};
        b[0] = 1;
        put32(b + 9, rec);
        std::memcpy(nodeEntry(b, 0, entryLength_), ent, entryLength_);
        writeNode(n, b);
        h_.root = n;
        h_.levels = 1;
        h_.firstRecord = h_.lastRecord = rec;
        writeHeader();
        return;
    }
    PathStep path[kMaxLevels];
    int depth;
    std::uint32_t leaf = descend(key, rec, path, depth);
    lowerFirstBounds(path, depth, key);
    Node b;
    copyNode(leaf, b);
    int count = b[0];
    int at = upperBound(b, key, rec);
    bool atEnd = get32(b + 1) == 0 && at == count;
    if (get32(b + 5) == 0 && at == 0) h_.firstRecord = rec;
    if (atEnd) h_.lastRecord = rec;
    if (count < perNode_) {
        std::uint8_t* pos = nodeEntry(b, at, entryLength_);
        std::memmove(pos + entryLength_, pos, std::size_t(count - at) * entryLength_);
        std::memcpy(pos, ent, entryLength_);
        ++b[0];
        writeNode(leaf, b);
        writeHeader();
        return;
    }
    // Split the leaf; the new node's low record is its first entry's.
    Node L{}, R{};
    std::uint32_t r = split(leaf, b, at, ent, atEnd, L, R);
    put32(R + 9, get32(nodeEntry(R, 0, entryLength_)));
    writeNode(leaf, L);
    writeNode(r, R);
    insertUp(path, depth, r, nodeEntry(R, 0, entryLength_) + 4);
    writeHeader();
}

// An inner node's entry 0 stays at or below every key of its first child:
// where the path went down through entry 0 with a smaller key, the key
// becomes the entry's.
void KeyTree::lowerFirstBounds(const PathStep* path, int depth, const std::uint8_t* key) {
    for (int d = 0; d < depth; ++d) {
        if (path[d].index != 0) continue;
        const std::uint8_t* p = node(path[d].node);
        if (std::memcmp(key, nodeEntry(p, 0, entryLength_) + 4, keyLength_) >= 0) continue;
        Node b;
        std::memcpy(b, p, kNodeSize);
        std::memcpy(nodeEntry(b, 0, entryLength_) + 4, key, keyLength_);
        writeNode(path[d].node, b);
    }
}

// Splits the full node n (its bytes in b) while inserting the entry `ent` at
// index `at`: the entries fill `left` (which stays node n) and `right` (a new
// node, returned), half each, or all but the new one on the left when the
// entry goes to the very end of the level (so that ascending adds leave full
// nodes behind). Links the level: n -> new -> n's old next, and the old next
// node's back link. The caller sets the new node's low record and writes both.
std::uint32_t KeyTree::split(std::uint32_t n, const Node& b, int at, const std::uint8_t* ent, bool atEnd,
                             Node& left, Node& right) {
    const std::size_t E = entryLength_;
    const int count = b[0];
    std::uint8_t all[2 * kNodeSize];
    std::memcpy(all, nodeEntry(b, 0, E), at * E);
    std::memcpy(all + at * E, ent, E);
    std::memcpy(all + (at + 1) * E, nodeEntry(b, at, E), (count - at) * E);
    const int total = count + 1;
    const int leftCount = atEnd ? count : (total + 1) / 2;
    const std::uint32_t r = allocate();
    std::memcpy(left + 1, b + 1, 12);
    left[0] = std::uint8_t(leftCount);
    std::memcpy(nodeEntry(left, 0, E), all, leftCount * E);
    right[0] = std::uint8_t(total - leftCount);
    std::memcpy(nodeEntry(right, 0, E), all + leftCount * E, (total - leftCount) * E);
    const std::uint32_t oldNext = get32(b + 1);
    put32(right + 1, oldNext);
    put32(right + 5, n);
    put32(left + 1, r);
    if (oldNext != 0) {
        Node nb;
        copyNode(oldNext, nb);
        put32(nb + 5, r);
        writeNode(oldNext, nb);
    }
    return r;
}

// Puts (child, key) into the parents after a split, splitting them in turn.
void KeyTree::insertUp(PathStep* path, int depth, std::uint32_t child, const std::uint8_t* sepKey) {
    std::size_t E = entryLength_;
    std::uint8_t ent[kNodeSize];
    put32(ent, child);
    std::memcpy(ent + 4, sepKey, keyLength_);
    for (int d = depth - 1; d >= 0; --d) {
        std::uint32_t pn = path[d].node;
        int at = path[d].index + 1;
        Node b;
        copyNode(pn, b);
        int count = b[0];
        if (at < 1 || at > count) damaged("NODE " + std::to_string(pn) + " IS DAMAGED");
        if (count < perNode_) {
            std::uint8_t* pos = nodeEntry(b, at, E);
            std::memmove(pos + E, pos, (count - at) * E);
            std::memcpy(pos, ent, E);
            ++b[0];
            writeNode(pn, b);
            return;
        }
        bool atEnd = get32(b + 1) == 0 && at == count;
        Node L{}, R{};
        std::uint32_t r = split(pn, b, at, ent, atEnd, L, R);
        writeNode(pn, L);
        // The new node's bound is its first child's.
        put32(R + 9, get32(node(get32(nodeEntry(R, 0, E))) + 9));
        writeNode(r, R);
        put32(ent, r);
        std::memcpy(ent + 4, nodeEntry(R, 0, E) + 4, keyLength_);
    }
    // The root split: a new root above the old one.
    std::uint32_t oldRoot = h_.root;
    std::uint8_t oldKey[kNodeSize];
    std::memcpy(oldKey, nodeEntry(node(oldRoot), 0, E) + 4, keyLength_);
    std::uint32_t nr = allocate();
    Node b{};
    b[0] = 2;
    put32(nodeEntry(b, 0, E), oldRoot);
    std::memcpy(nodeEntry(b, 0, E) + 4, oldKey, keyLength_);
    std::memcpy(nodeEntry(b, 1, E), ent, E);
    writeNode(nr, b);
    h_.root = nr;
    if (++h_.levels > kMaxLevels) damaged("TREE IS TOO DEEP");
}

void KeyTree::unlinkLevel(const std::uint8_t* n) {
    std::uint32_t next = get32(n + 1), prev = get32(n + 5);
    if (prev != 0) {
        Node p;
        copyNode(prev, p);
        put32(p + 1, next);
        writeNode(prev, p);
    }
    if (next != 0) {
        Node p;
        copyNode(next, p);
        put32(p + 5, prev);
        writeNode(next, p);
    }
}

bool KeyTree::eraseEntry(const std::uint8_t* key, std::uint32_t rec) {
    if (h_.root == 0) return false;
    std::size_t E = entryLength_;
    PathStep path[kMaxLevels];
    int depth;
    std::uint32_t leaf = descend(key, rec, path, depth);
    Node b;
    copyNode(leaf, b);
    int count = b[0];
    int at = upperBound(b, key, std::int64_t(rec) - 1);
    if (at >= count || compareEntry(nodeEntry(b, at, E), key, rec) != 0) return false;
    bool wasFirst = get32(b + 5) == 0 && at == 0;
    bool wasLast = get32(b + 1) == 0 && at == count - 1;
    std::uint8_t* pos = nodeEntry(b, at, E);
    std::memmove(pos, pos + E, (count - at - 1) * E);
    std::memset(nodeEntry(b, count - 1, E), 0, E);
    --b[0];
    --h_.entries;
    if (b[0] > 0) {
        writeNode(leaf, b);
    } else if (depth == 0) {
        release(leaf);
        h_.root = 0;
        h_.levels = 0;
    } else {
        unlinkLevel(b);
        release(leaf);
        eraseUp(path, depth);
    }
    TreeCursor c;
    if (wasFirst) {
        h_.firstRecord = 0;
        if (first(c)) entry(c, nullptr, h_.firstRecord);
    }
    if (wasLast) {
        h_.lastRecord = 0;
        if (last(c)) entry(c, nullptr, h_.lastRecord);
    }
    writeHeader();
    return true;
}

// Removes the entry of a freed child from its parent, and so on upwards.
void KeyTree::eraseUp(PathStep* path, int depth) {
    std::size_t E = entryLength_;
    for (int d = depth - 1; d >= 0; --d) {
        std::uint32_t pn = path[d].node;
        Node b;
        copyNode(pn, b);
        int count = b[0], at = path[d].index;
        if (at < 0 || at >= count) damaged("NODE " + std::to_string(pn) + " IS DAMAGED");
        std::uint8_t* pos = nodeEntry(b, at, E);
        std::memmove(pos, pos + E, (count - at - 1) * E);
        std::memset(nodeEntry(b, count - 1, E), 0, E);
        --b[0];
        if (b[0] > 0) {
            writeNode(pn, b);
            break;
        }
        if (d == 0) {
            release(pn);
            h_.root = 0;
            h_.levels = 0;
            return;
        }
        unlinkLevel(b);
        release(pn);
    }
    while (h_.levels > 1) {
        const std::uint8_t* r = node(h_.root);
        if (r[0] != 1) break;
        std::uint32_t child = get32(nodeEntry(r, 0, E));
        release(h_.root);
        h_.root = child;
        --h_.levels;
    }
}

// ---- the invariants, checked after each change in checked builds ----

void KeyTree::invariantBroken(const std::string& what) const { damaged("INVARIANT BROKEN: " + what); }

void KeyTree::checkAfterChange(const std::uint8_t* key, std::int64_t rec) {
    if (h_.levels > kMaxLevels || (h_.root == 0) != (h_.levels == 0))
        invariantBroken("ROOT " + std::to_string(h_.root) + " AND " + std::to_string(h_.levels) + " LEVELS DISAGREE");
    if (h_.root > h_.highest || h_.freeHead > h_.highest)
        invariantBroken("THE HEADER LINKS PAST THE HIGHEST NODE");
    if (h_.entries > std::uint64_t(h_.highest) * std::uint64_t(perNode_))
        invariantBroken(std::to_string(h_.entries) + " ENTRIES COUNTED IN " + std::to_string(h_.highest) + " NODES");
    if (h_.root == 0) {
        if (h_.entries != 0) invariantBroken(std::to_string(h_.entries) + " ENTRIES COUNTED IN AN EMPTY TREE");
        return;
    }
    PathStep path[kMaxLevels];
    int depth = 0;
    const std::uint32_t leaf = descend(key, rec, path, depth);
    if (depth != h_.levels - 1) invariantBroken("A PATH OF " + std::to_string(depth + 1) + " LEVELS");
    Node parent, child;
    int index = 0;
    for (int d = 0; d <= depth; ++d) {
        const std::uint32_t n = d == depth ? leaf : path[d].node;
        copyNode(n, child);
        checkNode(n, child, d == depth, d == 0);
        if (d > 0) checkBounds(parent, index, n, child, d == depth);
        std::memcpy(parent, child, kNodeSize);
        if (d < depth) index = path[d].index;
    }
    TreeCursor c;
    std::uint32_t r = 0;
    if (h_.entries > 0 && first(c)) {
        entry(c, nullptr, r);
        if (r != h_.firstRecord) invariantBroken("THE HEADER'S FIRST RECORD IS NOT THE FIRST ENTRY'S");
    }
    if (h_.entries > 0 && last(c)) {
        entry(c, nullptr, r);
        if (r != h_.lastRecord) invariantBroken("THE HEADER'S LAST RECORD IS NOT THE LAST ENTRY'S");
    }
}

void KeyTree::checkNode(std::uint32_t n, const Node& b, bool leaf, bool root) {
    const std::string name = "NODE " + std::to_string(n);
    const int count = b[0];
    if (count < 1 || count > perNode_) invariantBroken(name + " HOLDS " + std::to_string(count) + " ENTRIES");
    const std::uint32_t next = get32(b + 1), prev = get32(b + 5);
    if (next > h_.highest || prev > h_.highest || next == n || prev == n || (root && (next != 0 || prev != 0)))
        invariantBroken(name + " LINKS OUTSIDE ITS LEVEL");
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* e = nodeEntry(b, i, entryLength_);
        if (!leaf && (get32(e) == 0 || get32(e) > h_.highest || get32(e) == n))
            invariantBroken(name + " NAMES A CHILD OUTSIDE THE FILE");
        if (i == 0) continue;
        const std::uint8_t* before = nodeEntry(b, i - 1, entryLength_);
        if (leaf ? compareEntry(before, e + 4, get32(e)) >= 0 : compareKeys(before + 4, e + 4, keyLength_) > 0)
            invariantBroken(name + " IS OUT OF ORDER");
    }
    // The neighbours on its level: linked back, and in order with it.
    const std::uint8_t* lo = nodeEntry(b, 0, entryLength_);
    const std::uint8_t* hi = nodeEntry(b, count - 1, entryLength_);
    if (next != 0) {
        const std::uint8_t* q = node(next);
        if (get32(q + 5) != n || q[0] == 0) invariantBroken(name + " AND NODE " + std::to_string(next) + " DISAGREE");
        const std::uint8_t* f = nodeEntry(q, 0, entryLength_);
        if (leaf ? compareEntry(f, hi + 4, get32(hi)) <= 0 : compareKeys(f + 4, hi + 4, keyLength_) < 0)
            invariantBroken("THE LEVEL IS OUT OF ORDER AFTER " + name);
    }
    if (prev != 0) {
        const std::uint8_t* q = node(prev);
        if (get32(q + 1) != n || q[0] == 0) invariantBroken(name + " AND NODE " + std::to_string(prev) + " DISAGREE");
        const std::uint8_t* l = nodeEntry(q, q[0] - 1, entryLength_);
        if (leaf ? compareEntry(l, lo + 4, get32(lo)) >= 0 : compareKeys(l + 4, lo + 4, keyLength_) > 0)
            invariantBroken("THE LEVEL IS OUT OF ORDER BEFORE " + name);
    }
}

// Every entry of child `index` lies at or above its bound (the parent's
// entry: its key, and the child's low record) and below the next child's;
// the parent's entry 0 lies at or below its first child's keys.
void KeyTree::checkBounds(const Node& parent, int index, std::uint32_t n, const Node& child, bool leaf) {
    const std::string name = "NODE " + std::to_string(n);
    const std::uint8_t* first = nodeEntry(child, 0, entryLength_);
    const std::uint8_t* last = nodeEntry(child, child[0] - 1, entryLength_);
    const std::uint8_t* bound = nodeEntry(parent, index, entryLength_);
    if (get32(bound) != n) invariantBroken(name + " IS NOT ITS PARENT'S CHILD");
    if (index == 0) {
        if (compareKeys(bound + 4, first + 4, keyLength_) > 0)
            invariantBroken("THE FIRST ENTRY ABOVE " + name + " LIES ABOVE IT");
    } else if (leaf ? compareEntry(first, bound + 4, get32(child + 9)) < 0
                    : compareKeys(first + 4, bound + 4, keyLength_) < 0) {
        invariantBroken(name + " LIES BELOW ITS BOUND");
    }
    if (index + 1 < parent[0]) {
        const std::uint8_t* nextBound = nodeEntry(parent, index + 1, entryLength_);
        if (leaf) {
            const std::uint32_t nextLow = get32(node(get32(nextBound)) + 9);
            if (compareEntry(last, nextBound + 4, nextLow) >= 0) invariantBroken(name + " REACHES ITS NEXT BOUND");
        } else if (compareKeys(last + 4, nextBound + 4, keyLength_) > 0) {
            invariantBroken(name + " REACHES ITS NEXT BOUND");
        }
    }
}

}  // namespace qv::data
