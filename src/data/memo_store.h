// The memo file (format in memo_store.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/file_map.h"
#include "data/os_file.h"
#include "data/unit_cache.h"

namespace qv::data {

inline constexpr std::uint16_t kMemoSignature = 0x334D;
inline constexpr std::size_t kMemoHeader = 6;
inline constexpr std::size_t kMemoBlock = 256;
inline constexpr std::size_t kMemoText = 252;

inline std::uint64_t memoBlockOffset(std::uint32_t b) {
    return kMemoHeader + std::uint64_t(b - 1) * kMemoBlock;
}

class MemoStore {
public:
    MemoStore(const OsFile& file, UnitCache& cache, std::uint64_t& misses)
        : f_(file), cache_(cache), misses_(misses) {}

    // The memo of `len` bytes whose chain starts at `head`: spaces, then the
    // chain's text; zero bytes at the end of the last block read as spaces.
    // A chain that leads to a block not wholly in the file is damage.
    // Returns the length of the text: up to its last byte that is not a
    // space.
    std::size_t read(std::uint32_t head, std::uint8_t* memo, std::size_t len);
    // The same where the chain lies in the mapping (useMap), each block's
    // text copied once into `memo`, whose bytes after the text are left as
    // they were; `text` gets its length. A page cut from the file reads as
    // zeros (the mapping's standing guard records it, and the read that
    // looks at it afterwards reports it). False when a block lies past the
    // mapping (read() reads it then).
    bool readInPlace(std::uint32_t head, std::uint8_t* memo, std::size_t len, std::size_t& text);
    // Stores a memo in place of the chain at `oldHead` (0: none), reusing its
    // blocks; returns the new chain's first block (0 for a memo of spaces).
    std::uint32_t write(std::uint32_t oldHead, const std::uint8_t* memo, std::size_t len);
    // Whether the chain at `head` holds exactly this memo (a memo of spaces:
    // no chain), so that a rewrite need not write it.
    bool holds(std::uint32_t head, const std::uint8_t* memo, std::size_t len);
    // Gives the chain's blocks to the free chain.
    void release(std::uint32_t head, std::size_t len);
    // Blocks a memo needs: up to its last non-space character, 252 a block.
    static std::uint32_t blocksFor(const std::uint8_t* memo, std::size_t len);
    // The file's block count and free chain head are kept between calls
    // until this is called (when another station may have changed the file).
    void forgetSize() {
        blocks_ = 0;
        length_ = 0;
        whole_ = 0;
        freeKnown_ = false;
    }
    // Reads blocks by copying them out of the file's mapping (null: none).
    void useMap(FileMap* map) { map_ = map; }
    // Where a block taken from the end of the file would start.
    std::uint64_t endOffset() { return memoBlockOffset(blockCount() + 1); }
    // Blocks that lie wholly in the file (a file cut short inside its last
    // block does not hold that block).
    std::uint32_t wholeBlocks();
    // Damage unless block b lies wholly in the file; `what` names whose block.
    void requireBlock(std::uint32_t b, const std::string& what);
    static std::uint32_t maxBlocks(std::size_t len) {
        return std::uint32_t((len + kMemoText - 1) / kMemoText);
    }

private:
    // Blocks read by one call when a memo's block is not cached: most memos
    // take one or two blocks, and a longer read costs more than it saves.
    static constexpr std::uint32_t kReadRun = 2;
    void readBytes(std::uint64_t off, std::uint8_t* out, std::size_t n);
    // `was`: the n bytes the file holds there now, when known.
    void writeBytes(std::uint64_t off, const std::uint8_t* in, std::size_t n, const std::uint8_t* was = nullptr);
    const std::uint8_t* cached(std::uint64_t off, std::size_t n);
    const std::uint8_t* fetch(std::uint32_t b, std::uint32_t want, std::uint8_t* run);
    bool readMapped(std::uint32_t head, std::uint8_t* memo, std::size_t len, std::size_t& text);
    std::uint32_t freeHead();
    void setFreeHead(std::uint32_t b);
    std::vector<std::uint32_t> chain(std::uint32_t head, std::size_t len);
    std::uint32_t blockCount();
    bool sameText(const std::vector<std::uint32_t>& blocks, const std::uint8_t* memo, std::size_t len);

    const OsFile& f_;
    UnitCache& cache_;
    FileMap* map_ = nullptr;
    std::uint64_t& misses_;
    std::uint32_t blocks_ = 0;   // 0: not known
    std::uint64_t length_ = 0;   // the file's length in bytes (0: not known, nor blocks_)
    std::vector<std::uint8_t> was_;
    std::uint32_t whole_ = 0;    // 0: not known
    std::uint32_t free_ = 0;
    bool freeKnown_ = false;
};

}  // namespace qv::data
