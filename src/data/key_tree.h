// One key file: a B+-tree of 512-byte nodes (format in key_tree.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "data/os_file.h"

namespace qv::data {

inline constexpr std::size_t kNodeSize = 512;
inline constexpr std::size_t kNodeEntries = 13;   // first entry byte of a node
inline constexpr std::size_t kNodeRoom = 499;     // bytes for entries
inline constexpr int kMaxLevels = 32;

// Where the nodes of a key file come from: a cache in front of the file.
class NodeStore {
public:
    virtual ~NodeStore() = default;
    // The node's 512 bytes; valid until the next read or write.
    virtual const std::uint8_t* read(std::uint32_t node) = 0;
    virtual void write(std::uint32_t node, const std::uint8_t* bytes) = 0;
    virtual const std::string& name() const = 0;
    // The key file's length in bytes: no node lies past it.
    virtual std::uint64_t fileSize() const = 0;
};

// Header (node 0) fields.
struct KeyHeader {
    std::uint32_t root = 0;
    std::uint32_t entries = 0;
    std::uint32_t highest = 0;     // highest node number in use or free
    std::uint32_t freeHead = 0;    // first free node
    std::uint32_t lastRecord = 0;
    std::uint32_t firstRecord = 0;
    std::uint8_t attributes = 0;
    std::uint8_t perNode = 0;
    std::uint8_t components = 1;
    std::uint16_t entryLength = 0;
    std::uint16_t levels = 0;

    void parse(const std::uint8_t* node0);
    void store(std::uint8_t* node0) const;   // leaves the other bytes alone
};

// What makes a header unusable on its own terms, whatever the declaration
// says: an entry length no node can hold, an entries-per-node count that does
// not follow from it, a root or level count that disagree, or a highest node,
// root or free node past the end of a file of `fileSize` bytes. "" when it is
// sound. Every walk over the tree is bounded by the highest node, so opening
// and loading check this before anything trusts the header.
std::string keyHeaderFault(const KeyHeader& h, std::uint64_t fileSize);

// A position on an entry: leaf node and index.
struct TreeCursor {
    std::uint32_t leaf = 0;
    int index = 0;
};

// A search bound: a key value and a record number; the record number runs
// from -1 (below every entry of that value) to 2^32 (above every one).
inline constexpr std::int64_t kBelowAll = -1;
inline constexpr std::int64_t kAboveAll = std::int64_t(1) << 32;

class KeyTree {
public:
    KeyTree(NodeStore& store, std::uint16_t keyLength);

    // Reads node 0; throws damage when it disagrees with the key length or
    // with the file's size.
    void load();
    const KeyHeader& header() const { return h_; }
    // Nodes are read where they lie at `base` (a mapping of the whole file,
    // past its highest node) until this is called again with null; a node
    // without entries there is still asked of the store, which tells a node
    // cut from the file from an empty one.
    void readAt(const std::uint8_t* base) { at_ = base; }
    std::uint16_t keyLength() const { return keyLength_; }

    bool seekGE(const std::uint8_t* key, std::int64_t rec, TreeCursor& c);  // first >= bound
    bool seekLE(const std::uint8_t* key, std::int64_t rec, TreeCursor& c);  // last <= bound
    bool first(TreeCursor& c);
    bool last(TreeCursor& c);
    bool step(TreeCursor& c, int direction);  // +1 next, -1 previous; false at the end
    // The entry at a cursor: key (keyLength bytes) and record number.
    void entry(const TreeCursor& c, std::uint8_t* key, std::uint32_t& rec);
    // The record numbers of up to `max` entries of the cursor's leaf, from
    // the cursor on in the direction; how many.
    int leafRecords(const TreeCursor& c, int direction, std::uint32_t* out, int max);
    // The number of entries in the cursor's leaf.
    int leafEntries(const TreeCursor& c) { return node(c.leaf)[0]; }

    // Changes. In checked builds (data/invariants.h) each is followed by a
    // check of the tree along the changed entry's path (checkAfterChange).
    void insert(const std::uint8_t* key, std::uint32_t rec);
    bool erase(const std::uint8_t* key, std::uint32_t rec);  // false: no such entry

    // Changes keep the header in memory; this writes it (only the bytes that
    // differ). Called once at the end of every change.
    void flushHeader();
    // Forgets a header change not yet written (the caches were dropped).
    void discardHeader() { headerDirty_ = false; }

private:
    struct PathStep {
        std::uint32_t node;
        int index;
    };
    using Node = std::uint8_t[kNodeSize];

    const std::uint8_t* node(std::uint32_t n);
    void copyNode(std::uint32_t n, Node& out);
    void writeNode(std::uint32_t n, const std::uint8_t* bytes) { store_.write(n, bytes); }
    void writeHeader();
    std::uint32_t allocate();
    void release(std::uint32_t n);
    int route(const std::uint8_t* inner, const std::uint8_t* key, std::int64_t rec, bool store);
    std::uint32_t descend(const std::uint8_t* key, std::int64_t rec, PathStep* path, int& depth);
    int compareEntry(const std::uint8_t* e, const std::uint8_t* key, std::int64_t rec) const;
    int upperBound(const std::uint8_t* leaf, const std::uint8_t* key, std::int64_t rec) const;
    std::uint32_t split(std::uint32_t n, const Node& b, int at, const std::uint8_t* ent, bool atEnd, Node& left,
                        Node& right);
    void lowerFirstBounds(const PathStep* path, int depth, const std::uint8_t* key);
    void insertUp(PathStep* path, int depth, std::uint32_t child, const std::uint8_t* key);
    void eraseUp(PathStep* path, int depth);
    void insertEntry(const std::uint8_t* key, std::uint32_t rec);
    bool eraseEntry(const std::uint8_t* key, std::uint32_t rec);
    // The invariants after a change, along the path down to (key, rec): the
    // header's root, levels and counts; on each node of the path its count,
    // its entries in order, its links within the file and its neighbours on
    // its level linked back and in order with it; each child within the
    // bounds its parent gives it; and the first and last entries the header
    // names. A broken one is damage (INVARIANT BROKEN).
    void checkAfterChange(const std::uint8_t* key, std::int64_t rec);
    void checkNode(std::uint32_t n, const Node& b, bool leaf, bool root);
    void checkBounds(const Node& parent, int index, std::uint32_t n, const Node& child, bool leaf);
    [[noreturn]] void invariantBroken(const std::string& what) const;
    void unlinkLevel(const std::uint8_t* n);
    [[noreturn]] void damaged(const std::string& what) const;
    // A root leaf with no entries in a key the header counts none in: an
    // empty order (as a file made elsewhere may keep it), not damage.
    bool emptyRoot(std::uint32_t n) const { return n == h_.root && h_.levels == 1 && h_.entries == 0; }

    NodeStore& store_;
    std::uint16_t keyLength_;
    std::uint16_t entryLength_;
    int perNode_;
    KeyHeader h_;
    bool headerDirty_ = false;
    const std::uint8_t* at_ = nullptr;
};

// Entry layout helpers.
inline std::uint8_t* nodeEntry(std::uint8_t* n, int i, int entryLength) {
    return n + kNodeEntries + std::size_t(i) * std::size_t(entryLength);
}
inline const std::uint8_t* nodeEntry(const std::uint8_t* n, int i, int entryLength) {
    return n + kNodeEntries + std::size_t(i) * std::size_t(entryLength);
}

}  // namespace qv::data
