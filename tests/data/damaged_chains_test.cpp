// Chains in a damaged file that loop back on themselves: a memo's free
// chain that hands out a block twice, a leaf chain that comes round to the
// same leaf, a child link back up the tree. Each is met as damage, instead
// of a memo stored over itself, a walk in key order that never ends, or a
// change that rewrites a node under its own feet.
#include <fstream>

#include "data_fixture.h"
#include "data/key_tree.h"
#include "data/memo_store.h"

namespace qv::data::test {
namespace {

class DamagedChains : public DataFolderTest {
protected:
    struct Station {
        QvLogFile log;
        std::vector<Result> reports;
        Station(const std::string& folder, const Clock& clock) : log(folder, clock) {
            log.setFailureWatch([this](const Result& r) { reports.push_back(r); });
            log.share();
        }
    };
    void poke32(const std::string& name, std::uint64_t at, std::uint32_t v) {
        std::fstream f(dir.file(name), std::ios::in | std::ios::out | std::ios::binary);
        std::uint8_t b[4];
        put32(b, v);
        f.seekp(std::streamoff(at));
        f.write(reinterpret_cast<const char*>(b), 4);
    }
};

TEST_F(DamagedChains, AFreeChainThatLoopsIsDamageNotAMemoStoredOverItself) {
    {
        QvLogFile log(dir.path, clock);
        open(log);
        addProblem(log, 1, "D", std::string(300, 'a'));  // blocks 1, 2
        addProblem(log, 2, "D", std::string(300, 'b'));  // blocks 3, 4
        log.get(RecordNumber(2));
        log.remove();  // the free chain: 3, 4
        ASSERT_EQ(log.errorCode(), 0) << log.error();
    }
    poke32("QVLOG.MEM", memoBlockOffset(4), 3);  // 3, 4, 3, 4, ...

    const std::string memo(700, 'c');  // three blocks
    {
        Station st(dir.path, clock);
        ASSERT_EQ(st.log.errorCode(), 0) << st.log.error();
        addProblem(st.log, 3, "D", memo);
        EXPECT_EQ(st.log.errorCode(), kDamagedFile) << "the add was answered as written";
    }
    // Whatever the stations did since, problem 3 never reads with another memo.
    Station st(dir.path, clock);
    st.log.clear();
    st.log.rec.Number = 3;
    st.log.get(QVLRecord::NumberKey);
    if (st.log.errorCode() == 0) {
        std::string text;
        for (const auto& line : st.log.rec.ProblemLine) text += line.view();
        EXPECT_EQ(text.substr(0, memo.size()), memo);
    }
}

TEST_F(DamagedChains, ALeafLinkedToItselfEndsTheWalkWithDamage) {
    {
        QvLogFile log(dir.path, clock);
        open(log);
        for (int n = 1; n <= 3; ++n) addProblem(log, n);
    }
    // The number key's one leaf (node 1): its first and last entries
    // swapped, so that its first is above its last, and both its links to
    // itself.
    std::fstream f(dir.file("QVLOG.K01"), std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t node[kNodeSize];
    f.seekg(kNodeSize);
    f.read(reinterpret_cast<char*>(node), kNodeSize);
    ASSERT_EQ(node[0], 3);
    std::uint8_t header[kNodeSize];
    f.seekg(0);
    f.read(reinterpret_cast<char*>(header), kNodeSize);
    const int entryLength = get16(header + 31);
    std::vector<std::uint8_t> first(nodeEntry(node, 0, entryLength), nodeEntry(node, 1, entryLength));
    std::copy(nodeEntry(node, 2, entryLength), nodeEntry(node, 3, entryLength), nodeEntry(node, 0, entryLength));
    std::copy(first.begin(), first.end(), nodeEntry(node, 2, entryLength));
    put32(node + 1, 1);
    put32(node + 5, 1);
    f.seekp(kNodeSize);
    f.write(reinterpret_cast<const char*>(node), kNodeSize);
    f.close();

    // The first walk's damage marks the file for a rebuild: the second
    // starts from the damaged files again.
    for (const char* name : {"QVLOG.DAT", "QVLOG.K01"})
        std::filesystem::copy_file(dir.file(name), dir.file(name) + ".damaged");
    for (int direction : {+1, -1}) {
        for (const char* name : {"QVLOG.DAT", "QVLOG.K01"})
            std::filesystem::copy_file(dir.file(name) + ".damaged", dir.file(name),
                                       std::filesystem::copy_options::overwrite_existing);
        Station st(dir.path, clock);
        ASSERT_EQ(st.log.errorCode(), 0) << st.log.error();
        st.log.clear(direction > 0 ? Fill::Blank : Fill::Highest);
        st.log.set(QVLRecord::NumberKey);
        int reads = 0;
        while (reads < 100 && st.log.errorCode() == 0) {
            direction > 0 ? st.log.next() : st.log.previous();
            ++reads;
        }
        EXPECT_EQ(st.log.errorCode(), kDamagedFile) << "direction " << direction << " after " << reads << " reads";
    }
}

TEST_F(DamagedChains, AChildLinkBackUpTheTreeIsDamageNotACrash) {
    {
        QvLogFile log(dir.path, clock);
        open(log);
        for (int n = 1; n <= 3; ++n) addProblem(log, n);
    }
    // The number key made a tree of two levels whose root (node 1) has one
    // child: itself, under record 1's value. Record 1's entry is found in
    // it as in a leaf.
    std::fstream f(dir.file("QVLOG.K01"), std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t header[kNodeSize], node[kNodeSize];
    f.read(reinterpret_cast<char*>(header), kNodeSize);
    f.read(reinterpret_cast<char*>(node), kNodeSize);
    const int entryLength = get16(header + 31);
    ASSERT_EQ(get32(nodeEntry(node, 0, entryLength)), 1u) << "record 1 comes first";
    std::fill(nodeEntry(node, 1, entryLength), node + kNodeSize, 0);
    std::fill(node + 1, node + kNodeEntries, 0);
    node[0] = 1;
    put32(header + 0, 1);   // root
    put32(header + 4, 1);   // entries
    put32(header + 8, 1);   // highest node
    put16(header + 33, 2);  // levels
    f.seekp(0);
    f.write(reinterpret_cast<const char*>(header), kNodeSize);
    f.write(reinterpret_cast<const char*>(node), kNodeSize);
    f.close();

    Station st(dir.path, clock);
    ASSERT_EQ(st.log.errorCode(), 0) << st.log.error();
    st.log.get(RecordNumber(1));
    ASSERT_EQ(st.log.errorCode(), 0) << st.log.error();
    st.log.remove();
    EXPECT_EQ(st.log.errorCode(), kDamagedFile) << st.log.error();
}

}  // namespace
}  // namespace qv::data::test
