// Memo files (NAME.MEM):
//
//   offset              size  content
//   0                   2     signature 0x334D ("M" "3")
//   2                   4     first free block (0: none)
//   6 + (b - 1) x 256   256   block b (from 1):
//                               0  4    next block of the same memo (0: last)
//                               4  252  text
//
// A memo is stored up to its last non-space character in a chain of blocks
// whose first block number is in the record's slot; a memo of spaces only
// stores 0 and uses no block. The rest of a chain's last block is zero.
// Blocks are taken from the free chain first, then from the end of the file,
// which is first filled up to a whole block. Freed chains go to the front of
// the free chain. Consecutive blocks are read and written with one call.
//
// Blocks are cached one by one (the cache's page 0 is block 1); the free
// chain head is kept apart, as the cache holds no header bytes.
#include "data/memo_store.h"

#include <algorithm>
#include <cstring>

namespace qv::data {
namespace {

// A memo's length up to its last character that is not a space, eight bytes
// at a time: most of a memo is the spaces after its text.
std::size_t textLength(const std::uint8_t* memo, std::size_t len) {
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    for (std::uint64_t w; len >= 8 && (std::memcpy(&w, memo + len - 8, 8), w == kSpaces);) len -= 8;
    while (len > 0 && memo[len - 1] == ' ') --len;
    return len;
}

}  // namespace

void MemoStore::readBytes(std::uint64_t off, std::uint8_t* out, std::size_t n) {
    cache_.readThrough(f_, off, out, n, misses_);
}

// Every write knows where the file ends (its length is taken once, under
// the lock, while no other station changes the file): blocks added at the
// end need nothing kept for taking the change back, and bytes inside the
// file whose present content this station holds (cached blocks, the free
// chain's head) are kept from memory and written through the mapping.
void MemoStore::writeBytes(std::uint64_t off, const std::uint8_t* in, std::size_t n, const std::uint8_t* was) {
    blockCount();
    if (off >= length_) {
        f_.writePastEnd(in, n, off, length_);
        length_ = off + n;
    } else if (off + n <= length_ && (was || (was = cached(off, n)))) {
        f_.write(in, n, off, was);
    } else {
        f_.write(in, n, off);
    }
    cache_.update(off, in, n);
}

// The n bytes at `off` as the cache holds them, when it holds every block
// they lie in; else null.
const std::uint8_t* MemoStore::cached(std::uint64_t off, std::size_t n) {
    if (off < kMemoHeader) return nullptr;
    was_.resize(n);
    for (std::size_t done = 0; done < n;) {
        const std::uint64_t at = off + done - kMemoHeader;
        const std::uint8_t* unit = cache_.find(at / kMemoBlock);
        if (!unit) return nullptr;
        const std::size_t in = std::size_t(at % kMemoBlock);
        const std::size_t k = std::min(n - done, kMemoBlock - in);
        std::memcpy(was_.data() + done, unit + in, k);
        done += k;
    }
    return was_.data();
}

std::uint32_t MemoStore::freeHead() {
    if (!freeKnown_) {
        std::uint8_t b[4];
        f_.readExact(b, 4, 2, "HEADER");
        ++misses_;
        free_ = get32(b);
        freeKnown_ = true;
    }
    return free_;
}

void MemoStore::setFreeHead(std::uint32_t head) {
    std::uint8_t b[4], was[4];
    put32(b, head);
    put32(was, free_);
    writeBytes(2, b, 4, freeKnown_ ? was : nullptr);
    free_ = head;
    freeKnown_ = true;
}

std::uint32_t MemoStore::blockCount() {
    if (length_ != 0) return blocks_;
    std::uint64_t size = f_.size();
    if (size < kMemoHeader) throwDamage(f_.name(), "HEADER IS CUT SHORT");
    blocks_ = std::uint32_t((size - kMemoHeader + kMemoBlock - 1) / kMemoBlock);
    length_ = size;
    return blocks_;
}

std::uint32_t MemoStore::wholeBlocks() {
    if (whole_ != 0) return whole_ - 1;
    std::uint64_t size = f_.size();
    std::uint64_t n = size < kMemoHeader ? 0 : (size - kMemoHeader) / kMemoBlock;
    whole_ = std::uint32_t(std::min<std::uint64_t>(n, 0xFFFFFFFEu)) + 1;
    return whole_ - 1;
}

void MemoStore::requireBlock(std::uint32_t b, const std::string& what) {
    if (b <= wholeBlocks()) return;
    // Another station may have added blocks since the size was taken.
    whole_ = 0;
    if (b <= wholeBlocks()) return;
    throwMissingPart(f_.name(), what + " LEADS TO BLOCK " + std::to_string(b) +
                               ", PAST THE END OF THE FILE (" + std::to_string(wholeBlocks()) +
                               " BLOCKS)");
}

std::uint32_t MemoStore::blocksFor(const std::uint8_t* memo, std::size_t len) {
    len = textLength(memo, len);
    return std::uint32_t((len + kMemoText - 1) / kMemoText);
}

// The blocks of a chain, at most as many as a memo of `len` bytes needs.
std::vector<std::uint32_t> MemoStore::chain(std::uint32_t head, std::size_t len) {
    std::vector<std::uint32_t> blocks;
    std::uint32_t limit = maxBlocks(len);
    for (std::uint32_t b = head; b != 0 && blocks.size() < limit;) {
        if (std::find(blocks.begin(), blocks.end(), b) != blocks.end()) break;
        requireBlock(b, "A MEMO CHAIN");
        blocks.push_back(b);
        std::uint8_t next[4];
        readBytes(memoBlockOffset(b), next, 4);
        b = get32(next);
    }
    return blocks;
}

// Block b, not cached, read with up to want - 1 blocks after it in one call
// into `run` (a chain written at once lies in consecutive blocks). The blocks
// read that continue b's chain are cached.
const std::uint8_t* MemoStore::fetch(std::uint32_t b, std::uint32_t want, std::uint8_t* run) {
    std::size_t got = f_.readSome(run, std::size_t(want) * kMemoBlock, memoBlockOffset(b));
    ++misses_;
    std::memset(run + got, 0, std::size_t(want) * kMemoBlock - got);
    for (std::uint32_t i = 0; i < want && (std::size_t(i) + 1) * kMemoBlock <= got; ++i) {
        const std::uint8_t* blk = run + std::size_t(i) * kMemoBlock;
        std::memcpy(cache_.insert(b - 1 + i), blk, kMemoBlock);
        if (get32(blk) != b + i + 1) break;
    }
    return run;
}

// Reads the chain out of the mapping: each block's text straight into the
// memo, its link apart. False when a block lies outside the mapping (the
// memo is then read another way).
bool MemoStore::readMapped(std::uint32_t head, std::uint8_t* memo, std::size_t len, std::size_t& text) {
    std::uint32_t limit = maxBlocks(len);
    std::size_t done = 0;
    std::uint32_t count = 0;
    for (std::uint32_t b = head; b != 0 && count < limit; ++count) {
        requireBlock(b, "A MEMO CHAIN");
        std::size_t k = std::min(kMemoText, len - done);
        std::uint8_t next[4];
        switch (map_->copySplit(next, memo + done, memoBlockOffset(b), 4, 4 + k)) {
            case FileMap::Copy::Done:
                // A block of a chain holds text from its first byte on;
                // zeros there are past the end of a file cut inside its
                // last page, if the block no longer lies in the file.
                if (k > 0 && memo[done] == 0 && memoBlockOffset(b) + 4 + k > f_.size())
                    throwMissingPart(f_.name(), "A MEMO CHAIN LEADS TO BLOCK " + std::to_string(b) +
                                                    ", NO LONGER IN THE FILE");
                break;
            case FileMap::Copy::Fault:
                throwMissingPart(f_.name(), "A MEMO CHAIN LEADS TO BLOCK " + std::to_string(b) +
                                                ", NO LONGER IN THE FILE");
            case FileMap::Copy::Outside:
                return false;
        }
        ++misses_;
        done += k;
        b = get32(next);
    }
    // Zero bytes at the end read as spaces, and so does the rest.
    std::size_t end = done;
    for (std::uint64_t word; end >= 8 && (std::memcpy(&word, memo + end - 8, 8), word == 0);) end -= 8;
    while (end > 0 && memo[end - 1] == 0) --end;
    std::memset(memo + end, ' ', len - end);
    while (end > 0 && memo[end - 1] == ' ') --end;
    text = end;
    return true;
}

bool MemoStore::readInPlace(std::uint32_t head, std::uint8_t* memo, std::size_t len, std::size_t& text) {
    if (!map_) return false;
    const std::uint32_t limit = maxBlocks(len);
    std::size_t done = 0;
    std::uint32_t count = 0;
    for (std::uint32_t b = head; b != 0 && count < limit; ++count) {
        requireBlock(b, "A MEMO CHAIN");
        const std::size_t k = std::min(kMemoText, len - done);
        const std::uint64_t off = memoBlockOffset(b);
        const std::uint8_t* blk = map_->inPlace(off, 4 + k);
        if (!blk) return false;
        std::memcpy(memo + done, blk + 4, k);
        // A block of a chain holds text from its first byte on; zeros there
        // are past the end of a file cut inside its last page, if the block
        // no longer lies in the file.
        if (k > 0 && memo[done] == 0 && off + 4 + k > f_.size())
            throwMissingPart(f_.name(), "A MEMO CHAIN LEADS TO BLOCK " + std::to_string(b) +
                                            ", NO LONGER IN THE FILE");
        ++misses_;
        done += k;
        b = get32(blk);
    }
    // The text ends before the zero bytes that end the last block, and
    // before the blanks ahead of them.
    std::size_t end = done;
    for (std::uint64_t word; end >= 8 && (std::memcpy(&word, memo + end - 8, 8), word == 0);) end -= 8;
    while (end > 0 && memo[end - 1] == 0) --end;
    while (end > 0 && memo[end - 1] == ' ') --end;
    text = end;
    return true;
}

std::size_t MemoStore::read(std::uint32_t head, std::uint8_t* memo, std::size_t len) {
    std::size_t text = 0;
    if (map_ && readMapped(head, memo, len, text)) return text;
    std::memset(memo, ' ', len);
    std::uint32_t limit = maxBlocks(len);
    std::uint8_t run[kReadRun * kMemoBlock];
    std::size_t done = 0;
    std::uint32_t count = 0;
    for (std::uint32_t b = head; b != 0 && count < limit; ++count) {
        const std::uint8_t* blk = cache_.find(b - 1);
        if (!blk) requireBlock(b, "A MEMO CHAIN");
        if (!blk) blk = fetch(b, std::min<std::uint32_t>(kReadRun, limit - count), run);
        std::size_t k = std::min(kMemoText, len - done);
        std::memcpy(memo + done, blk + 4, k);
        done += k;
        b = get32(blk);
    }
    // Zero bytes at the end read as spaces.
    std::size_t end = done;
    while (end > 0 && memo[end - 1] == 0) memo[--end] = ' ';
    while (end > 0 && memo[end - 1] == ' ') --end;
    return end;
}

std::uint32_t MemoStore::write(std::uint32_t oldHead, const std::uint8_t* memo, std::size_t len) {
    std::uint32_t need = blocksFor(memo, len);
    std::vector<std::uint32_t> blocks = chain(oldHead, len);
    if (need > 0 && blocks.size() == need && sameText(blocks, memo, len)) return blocks[0];
    if (blocks.size() > need) {
        // Surplus blocks of the old chain go back to the free chain.
        std::uint32_t surplus = blocks[need];
        std::uint32_t lastOld = blocks.back();
        std::uint8_t b[4];
        put32(b, freeHead());
        writeBytes(memoBlockOffset(lastOld), b, 4);
        setFreeHead(surplus);
        blocks.resize(need);
    }
    if (blocks.size() < need) {
        std::uint32_t head = freeHead();
        std::uint32_t end = 0;
        bool headChanged = false;
        while (blocks.size() < need) {
            if (head != 0) {
                if (end == 0) end = blockCount();
                // A free block past the end, or one the memo has taken
                // already (the free chain loops, or runs into this chain):
                // written, the memo would overwrite itself.
                if (head > end || std::find(blocks.begin(), blocks.end(), head) != blocks.end())
                    throwDamage(f_.name(), "FREE CHAIN IS DAMAGED");
                blocks.push_back(head);
                std::uint8_t next[4];
                readBytes(memoBlockOffset(head), next, 4);
                head = get32(next);
                headChanged = true;
            } else {
                if (end == 0) end = blockCount();
                blocks.push_back(++end);
                blocks_ = end;
            }
        }
        if (headChanged) setFreeHead(head);
    }
    // Write the blocks, consecutive ones in one call.
    const std::size_t len2 = textLength(memo, len);
    std::vector<std::uint8_t> run;
    for (std::uint32_t i = 0; i < need;) {
        std::uint32_t j = i + 1;
        while (j < need && blocks[j] == blocks[j - 1] + 1) ++j;
        run.assign((j - i) * kMemoBlock, 0);
        for (std::uint32_t k = i; k < j; ++k) {
            std::uint8_t* blk = run.data() + (k - i) * kMemoBlock;
            put32(blk, k + 1 < need ? blocks[k + 1] : 0);
            std::size_t from = std::size_t(k) * kMemoText;
            std::size_t n = std::min(kMemoText, len2 - from);
            std::memcpy(blk + 4, memo + from, n);
        }
        writeBytes(memoBlockOffset(blocks[i]), run.data(), run.size());
        i = j;
    }
    return need == 0 ? 0 : blocks[0];
}

// Whether the chain already holds exactly this memo (nothing to write).
bool MemoStore::sameText(const std::vector<std::uint32_t>& blocks, const std::uint8_t* memo,
                         std::size_t len) {
    len = textLength(memo, len);
    std::uint8_t blk[kMemoBlock];
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        readBytes(memoBlockOffset(blocks[i]), blk, kMemoBlock);
        std::uint32_t next = get32(blk);
        if (next != (i + 1 < blocks.size() ? blocks[i + 1] : 0)) return false;
        std::size_t from = i * kMemoText, n = std::min(kMemoText, len - from);
        if (std::memcmp(blk + 4, memo + from, n) != 0) return false;
        std::size_t j = 4 + n;
        for (std::uint64_t w; j + 8 <= kMemoBlock; j += 8)
            if (std::memcpy(&w, blk + j, 8), w != 0) return false;
        for (; j < kMemoBlock; ++j)
            if (blk[j] != 0) return false;
    }
    return true;
}

bool MemoStore::holds(std::uint32_t head, const std::uint8_t* memo, std::size_t len) {
    std::uint32_t need = blocksFor(memo, len);
    if (need == 0) return head == 0;
    std::vector<std::uint32_t> blocks = chain(head, len);
    return blocks.size() == need && sameText(blocks, memo, len);
}

void MemoStore::release(std::uint32_t head, std::size_t len) {
    if (head == 0) return;
    std::vector<std::uint32_t> blocks = chain(head, len);
    std::uint8_t b[4];
    put32(b, freeHead());
    writeBytes(memoBlockOffset(blocks.back()), b, 4);
    setFreeHead(head);
}

}  // namespace qv::data
