// Memo chains from bytes, in memory: the problem log's memo file is read by
// chains from every block and from numbers past its end, through the cache
// and through the mapping, and memos are written over chains, released and
// written anew, as a record file does. Input: byte 0 picks the reads'
// way (bit 0: through the mapping) and byte 1 varies the changes; the memo
// file follows. Besides no crash or endless chain: a memo written without
// a damage report reads back as written, by this station and by another.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/file_map.h"
#include "data/memo_store.h"
#include "data/records.h"
#include "data/unit_cache.h"
#include "fuzz/memory_file.h"

namespace {

using namespace qv::data;

const FileDecl& memoDecl() {
    for (const FileDecl* d : systemFiles())
        if (d->hasMemo()) return *d;
    std::abort();
}

// One station's view of the memo file: its cache, and its mapping if asked.
struct Station {
    UnitCache cache{kMemoBlock, 64, kMemoHeader};
    std::uint64_t misses = 0;
    FileMap map;
    MemoStore store;
    Station(const OsFile& f, bool mapped) : store(f, cache, misses) {
        if (mapped && map.map(f)) store.useMap(&map);
    }
};

// A memo of printable text and blanks, as the forms store them.
std::vector<std::uint8_t> makeMemo(std::size_t len, std::uint32_t seed) {
    std::vector<std::uint8_t> m(len, ' ');
    std::size_t used = seed % (len + 1);
    for (std::size_t i = 0; i < used; ++i) m[i] = std::uint8_t((i + seed) % 7 == 0 ? ' ' : 'A' + (i * 7 + seed) % 26);
    return m;
}

void requireReadBack(MemoStore& store, std::uint32_t head, const std::vector<std::uint8_t>& memo, const char* who) {
    std::vector<std::uint8_t> back(memo.size());
    store.read(head, back.data(), back.size());
    if (back != memo) {
        std::fprintf(stderr, "fuzz: a memo written at block %u reads back otherwise (%s)\n", head, who);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 + kMemoHeader) return 0;
    const bool mapped = data[0] & 1;
    const std::uint8_t vary = data[1];
    const std::uint8_t* file = data + 2;
    const std::size_t fileSize = size - 2;
    // A memo file without its signature is refused when the data file opens.
    if (get16(file) != kMemoSignature) return 0;
    const std::size_t len = memoDecl().memoLength;
    qv::fuzz::MemoryFile memo("QVLOG.MEM", file, fileSize);
    Station st(memo.file, mapped);

    // Every chain the file may hold, and numbers past its end.
    const std::uint32_t blocks = std::uint32_t((fileSize - kMemoHeader + kMemoBlock - 1) / kMemoBlock);
    std::vector<std::uint32_t> heads;
    for (std::uint32_t b = 0; b <= std::min<std::uint32_t>(blocks + 1, 48); ++b) heads.push_back(b);
    heads.push_back(0xFFFFFFFFu);
    heads.push_back(0x80000000u + vary);
    std::vector<std::uint8_t> text(len);
    for (std::uint32_t h : heads) {
        try {
            st.store.read(h, text.data(), len);
            st.store.holds(h, text.data(), len);
        } catch (const StoreFailure&) {
        }
    }

    // Changes: each writes a memo over a chain (or releases one); a write
    // that reports no damage must read back as written.
    for (int i = 0; i < 1 + vary % 6; ++i) {
        const std::uint32_t old = heads[std::size_t(vary + 5 * i) % heads.size()] % (blocks + 2);
        try {
            if ((vary >> 4) % 4 == i) {
                st.store.release(old, len);
                continue;
            }
            std::vector<std::uint8_t> m = makeMemo(len, vary * 97u + std::uint32_t(i) * 389u);
            const std::uint32_t head = st.store.write(old, m.data(), len);
            requireReadBack(st.store, head, m, "this station");
            Station other(memo.file, !mapped);
            requireReadBack(other.store, head, m, "another station");
        } catch (const StoreFailure&) {
            break;
        }
    }
    return 0;
}
