// The key trees' invariants, checked after every change in checked builds
// (debug and the sanitizer build): a tree whose node has been broken on
// purpose is refused as damage by the next change along its path, before it
// is trusted further; a sound tree changed at length never trips them. In
// other builds the checks are compiled out and the test is skipped.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/errors.h"
#include "data/invariants.h"
#include "data/key_tree.h"
#include "data/os_file.h"

namespace qv::data {
namespace {

class Nodes final : public NodeStore {
public:
    const std::uint8_t* read(std::uint32_t node) override {
        grow(node);
        return bytes_.data() + std::size_t(node) * kNodeSize;
    }
    void write(std::uint32_t node, const std::uint8_t* b) override {
        grow(node);
        std::memcpy(bytes_.data() + std::size_t(node) * kNodeSize, b, kNodeSize);
    }
    const std::string& name() const override { return name_; }
    std::uint64_t fileSize() const override { return bytes_.size(); }
    std::uint8_t* at(std::uint32_t node) { return bytes_.data() + std::size_t(node) * kNodeSize; }

private:
    void grow(std::uint32_t node) {
        if ((std::size_t(node) + 1) * kNodeSize > bytes_.size()) bytes_.resize((std::size_t(node) + 1) * kNodeSize);
    }
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kNodeSize);
    std::string name_ = "TEST.K01";
};

constexpr std::uint16_t kKeyLength = 4;

// Keys are numbers, big-endian so that byte order is their order.
std::array<std::uint8_t, kKeyLength> key(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// A tree of entries 0, 10, 20, ... (record number = value + 1): two levels.
struct Tree {
    Nodes nodes;
    KeyTree tree{nodes, kKeyLength};
    Tree() {
        KeyHeader h;
        h.entryLength = kKeyLength + 4;
        h.perNode = std::uint8_t(kNodeRoom / h.entryLength);
        h.components = 1;
        Node0 zero{};
        h.store(zero.b);
        nodes.write(0, zero.b);
        tree.load();
        for (std::uint32_t v = 0; v < 1000; v += 10) tree.insert(key(v).data(), v + 1);
        tree.flushHeader();
    }
    struct Node0 {
        std::uint8_t b[kNodeSize];
    };
    // The leaf that holds value v, and its parent (the root).
    std::uint32_t leafOf(std::uint32_t v) {
        TreeCursor c;
        EXPECT_TRUE(tree.seekGE(key(v).data(), 0, c));
        return c.leaf;
    }
};

std::uint8_t* entryAt(std::uint8_t* node, int i) { return nodeEntry(node, i, kKeyLength + 4); }

TEST(KeyTreeInvariants, ABrokenNodeIsRefusedByTheNextChangeOnItsPath) {
    if (!kCheckInvariants) GTEST_SKIP() << "the invariants are checked in debug and sanitizer builds only";
    {
        Tree sound;
        ASSERT_EQ(sound.tree.header().levels, 2);
        // A sound tree changed at length trips nothing.
        for (std::uint32_t v = 5; v < 1000; v += 10) sound.tree.insert(key(v).data(), v + 1);
        for (std::uint32_t v = 0; v < 1000; v += 5) ASSERT_TRUE(sound.tree.erase(key(v).data(), v + 1)) << v;
        EXPECT_EQ(sound.tree.header().root, 0u);
    }
    struct Case {
        const char* what;
        std::function<void(Tree&)> brk;
        std::uint32_t insert;  // the value then added
    } cases[] = {
        // (The second leaf has room: the change splits nothing.)
        {"two entries of a leaf swapped",
         [](Tree& t) {
             std::uint8_t* leaf = t.nodes.at(t.leafOf(800));
             std::uint8_t a[8];
             std::memcpy(a, entryAt(leaf, 2), 8);
             std::memcpy(entryAt(leaf, 2), entryAt(leaf, 3), 8);
             std::memcpy(entryAt(leaf, 3), a, 8);
         },
         805},
        {"a leaf's next link past the highest node",
         [](Tree& t) { put32(t.nodes.at(t.leafOf(800)) + 1, t.tree.header().highest + 1); },
         805},
        {"a leaf's neighbour not linked back to it",
         [](Tree& t) { put32(t.nodes.at(t.leafOf(0)) + 1, 0); },
         805},
        {"the root's bound of its second child above that child's entries",
         [](Tree& t) {
             std::uint8_t* root = t.nodes.at(t.tree.header().root);
             const std::uint32_t child = get32(entryAt(root, 1));
             const std::uint32_t last = get32(entryAt(t.nodes.at(child), t.nodes.at(child)[0] - 1));  // record
             auto k = key(last - 1 - 20);
             std::memcpy(entryAt(root, 1) + 4, k.data(), kKeyLength);
         },
         0},  // set below: a value above the raised bound
        {"the header's first record not the first entry's",
         [](Tree& t) {
             KeyHeader h = t.tree.header();
             h.firstRecord = 999;
             std::uint8_t* n0 = t.nodes.at(0);
             h.store(n0);
             t.tree.load();
         },
         505},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        c.brk(t);
        std::uint32_t v = c.insert;
        if (v == 0) {
            // Into the second child of the root, whose bound now lies above
            // its first entries.
            std::uint8_t* root = t.nodes.at(t.tree.header().root);
            const std::uint8_t* b = entryAt(root, 1) + 4;
            v = (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]) + 5;
        }
        try {
            t.tree.insert(key(v).data(), v + 1);
            ADD_FAILURE() << "the change went through";
        } catch (const StoreFailure& f) {
            EXPECT_EQ(f.code, kDamagedFile);
            EXPECT_NE(f.message.find("INVARIANT BROKEN"), std::string::npos) << f.message;
        }
    }
}

}  // namespace
}  // namespace qv::data
