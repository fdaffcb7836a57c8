// Rebuilding key files, and repairing a file that a station left in the
// middle of a change (see record_file_write.cpp for when that happens).
//
// A rebuild recreates every key file of the data file from its records in
// record order: the entries of one key are sorted (with the work file
// NAME.KTP when they do not fit in memory, deleted at the end) and packed
// into a new tree, the header written last. A value met again in a key that
// forbids duplicates is left out of the key, and the pair of record numbers
// is listed in NAME.BLD.
//
// A repair first puts the data and memo files in order, then rebuilds:
//   - record slots written past the header's count by an add that died are
//     kept when their status is valid; a torn tail is cut off;
//   - the deleted chain is relinked through every deleted slot (a slot past
//     the header's count that was never completed counts as deleted), and
//     the counts and the first and last active records are recounted; a slot
//     the header counts that holds no record is damage, never made a deleted
//     one here: that would hide a lost record (a salvage, below, does it and
//     names each such record);
//   - each active record's memo chain is followed; a link out of range, into
//     a block another chain uses, or past the memo's length ends the chain;
//   - every block no chain uses goes to the free chain.
//
// A salvage (qvtool rebuild of a data file that lost records) first makes
// every slot the header counts that the file does not hold whole, or that
// holds no record, a deleted slot, naming each; then repairs and rebuilds.
#include "data/repair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/bulk_load.h"
#include "data/file_names.h"
#include "data/memo_store.h"

namespace qv::data {
namespace {

class DuplicateList {
public:
    explicit DuplicateList(std::string path) : path_(std::move(path)) {}
    ~DuplicateList() {
        if (out_) std::fclose(out_);
    }
    void pair(const std::string& keyFile, std::uint32_t earlier, std::uint32_t dup) {
        if (!out_) {
            out_ = std::fopen(path_.c_str(), "wb");
            if (!out_) return;
        }
        if (keyFile != lastKey_) {
            if (!lastKey_.empty()) std::fputs("\r\n", out_);
            std::fprintf(out_, "The Following record numbers are duplicates for:%s\r\n", keyFile.c_str());
            lastKey_ = keyFile;
        }
        std::fprintf(out_, "\r\nRECORD NUMBER: %u\r\nRECORD NUMBER: %u\r\n", earlier, dup);
    }

private:
    std::string path_;
    std::FILE* out_ = nullptr;
    std::string lastKey_;
};

}  // namespace

void checkMemoChains(const RebuildFiles& f, const DataHeader& h) {
    if (!f.decl.hasMemo()) return;
    const std::uint64_t slotLen = f.decl.slotLength();
    const std::uint64_t msize = f.memo.size();
    const std::uint32_t blocks = msize > kMemoHeader ? std::uint32_t((msize - kMemoHeader) / kMemoBlock) : 0;
    const std::uint32_t maxBlocks = MemoStore::maxBlocks(f.decl.memoLength);
    std::vector<std::uint8_t> chunk(1024 * slotLen);
    for (std::uint32_t lo = 1; lo <= h.slots(); lo += 1024) {
        std::uint32_t count = std::min<std::uint32_t>(1024, h.slots() - lo + 1);
        f.data.readExact(chunk.data(), count * slotLen, h.slotOffset(lo), "RECORDS");
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* s = chunk.data() + i * slotLen;
            if (!slotActive(s[0])) continue;
            std::uint32_t len = 0;
            for (std::uint32_t b = get32(s + 1); b != 0 && len < maxBlocks; ++len) {
                if (b > blocks)
                    throwMissingPart(f.memo.name(), "THE MEMO OF RECORD " + std::to_string(lo + i) +
                                                        " LEADS TO BLOCK " + std::to_string(b) +
                                                        ", PAST THE END OF THE FILE (" + std::to_string(blocks) +
                                                        " BLOCKS)");
                std::uint8_t nb[4];
                f.memo.readExact(nb, 4, memoBlockOffset(b), "BLOCK");
                b = get32(nb);
            }
        }
    }
}

std::vector<std::uint32_t> dropMissingRecords(const RebuildFiles& f, const DataHeader& h) {
    const std::uint64_t slotLen = f.decl.slotLength(), off = h.dataOffset();
    const std::uint64_t size = f.data.size();
    const std::uint32_t whole =
        std::uint32_t(std::min<std::uint64_t>(h.slots(), size > off ? (size - off) / slotLen : 0));
    std::vector<std::uint32_t> lost;
    std::vector<std::uint8_t> chunk(1024 * slotLen);
    for (std::uint32_t lo = 1; lo <= whole; lo += 1024) {
        std::uint32_t count = std::min<std::uint32_t>(1024, whole - lo + 1);
        f.data.readExact(chunk.data(), count * slotLen, h.slotOffset(lo), "RECORDS");
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t st = chunk[i * slotLen];
            if (!slotActive(st) && !slotDeleted(st)) lost.push_back(lo + i);
        }
    }
    for (std::uint32_t n = whole + 1; n <= h.slots(); ++n) lost.push_back(n);
    // Whole deleted slots: the deleted chain is linked through them next.
    std::vector<std::uint8_t> empty(slotLen, 0);
    empty[0] = kSlotDeleted;
    for (std::uint32_t n : lost) f.data.write(empty.data(), slotLen, h.slotOffset(n));
    return lost;
}

void mendRecords(const RebuildFiles& f, DataHeader& h, std::vector<std::uint32_t>* memoCut) {
    const FileDecl& decl = f.decl;
    const OsFile& data = f.data;
    const OsFile& memoFile = f.memo;
    const std::uint64_t slotLen = decl.slotLength(), off = h.dataOffset();
    std::uint64_t size = data.size();
    std::uint32_t inFile = size > off ? std::uint32_t((size - off) / slotLen) : 0;
    const std::uint32_t counted = h.slots();
    std::uint32_t slots = h.slots();
    for (std::uint32_t n = h.slots() + 1; n <= inFile; ++n) {
        std::uint8_t st;
        data.readExact(&st, 1, h.slotOffset(n), "RECORD");
        if (!slotActive(st) && !slotDeleted(st)) break;
        slots = n;
    }
    if (off + slots * slotLen < size) data.truncate(off + slots * slotLen);
    h.setSlots(slots);

    std::uint32_t memoBlocks = 0;
    std::vector<bool> used;
    if (decl.hasMemo()) {
        std::uint64_t msize = memoFile.size();
        if (msize > kMemoHeader && (msize - kMemoHeader) % kMemoBlock != 0) {
            // A write cut short inside a block: fill the block up.
            msize += kMemoBlock - (msize - kMemoHeader) % kMemoBlock;
            memoFile.truncate(msize);
        }
        memoBlocks = msize > kMemoHeader
                         ? std::uint32_t((msize - kMemoHeader + kMemoBlock - 1) / kMemoBlock)
                         : 0;
        used.assign(std::size_t(memoBlocks) + 1, false);
    }
    const std::uint32_t maxBlocks = MemoStore::maxBlocks(decl.memoLength);
    auto writeLink = [&](const OsFile& file, std::uint64_t at, std::uint32_t v) {
        std::uint8_t b[4];
        put32(b, v);
        file.write(b, 4, at);
    };
    std::uint32_t head = 0, deleted = 0, first = 0, last = 0;
    std::vector<std::uint8_t> chunk(1024 * slotLen);
    for (std::uint32_t lo = 1; lo <= slots; lo += 1024) {
        std::uint32_t count = std::min<std::uint32_t>(1024, slots - lo + 1);
        data.readExact(chunk.data(), count * slotLen, h.slotOffset(lo), "RECORDS");
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t n = lo + i;
            const std::uint8_t* s = chunk.data() + i * slotLen;
            if (slotActive(s[0])) {
                if (first == 0) first = n;
                last = n;
                if (!decl.hasMemo()) continue;
                std::uint32_t b = get32(s + 1), prev = 0, len = 0;
                while (b != 0) {
                    if (b > memoBlocks || used[b] || len == maxBlocks) {
                        if (memoCut) memoCut->push_back(n);
                        if (prev == 0)
                            writeLink(data, h.slotOffset(n) + 1, 0);
                        else
                            writeLink(memoFile, memoBlockOffset(prev), 0);
                        break;
                    }
                    used[b] = true;
                    ++len;
                    std::uint8_t nb[4] = {};   // a block cut short ends its chain
                    memoFile.readSome(nb, 4, memoBlockOffset(b));
                    prev = b;
                    b = get32(nb);
                }
            } else {
                if (!slotDeleted(s[0]) && n <= counted)
                    throwMissingPart(data.name(), "RECORD " + std::to_string(n) + " HOLDS NO RECORD (STATUS " +
                                                      std::to_string(s[0]) + ")");
                if (!slotDeleted(s[0]) || get32(s + 1) != head) {
                    std::uint8_t st[kSlotHeader];
                    st[0] = kSlotDeleted;
                    put32(st + 1, head);
                    data.write(st, kSlotHeader, h.slotOffset(n));
                }
                head = n;
                ++deleted;
            }
        }
    }
    h.setFirstDeleted(head);
    h.setDeleted(deleted);
    h.setFirstActive(first);
    h.setLastActive(last);
    if (decl.hasMemo()) {
        std::uint32_t freeHead = 0;
        for (std::uint32_t b = memoBlocks; b >= 1; --b) {
            if (used[b]) continue;
            writeLink(memoFile, memoBlockOffset(b), freeHead);
            freeHead = b;
        }
        writeLink(memoFile, 2, freeHead);
    }
}

void rebuildKeyFiles(const RebuildFiles& f, const DataHeader& h) {
    const FileDecl& decl = f.decl;
    DuplicateList bld(pathIn(f.folder, fileName(decl, FilePart::Duplicates)));
    for (std::size_t k = 0; k < decl.keys.size(); ++k) {
        const OsFile& keyFile = *f.keys[k];
        keyFile.truncate(0);
        BulkWriter writer(keyFile, decl.keyLength(k), decl.keys[k].attributes);
        const std::size_t K = decl.keyLength(k);
        const bool unique = !decl.keys[k].duplicates();
        std::vector<std::uint8_t> prev(K);
        bool havePrev = false;
        std::uint32_t kept = 0;
        std::string name = fileName(decl, FilePart::Key, k);
        sortKeyEntries(decl, k, f.data, h.dataOffset(), h.slots(), pathIn(f.folder, fileName(decl, FilePart::SortWork)),
                       fileName(decl, FilePart::SortWork), [&](const std::uint8_t* key, std::uint32_t rec) {
                           bool same = havePrev && std::memcmp(prev.data(), key, K) == 0;
                           if (same && unique) {
                               bld.pair(name, kept, rec);
                               return;
                           }
                           if (!same) {
                               std::memcpy(prev.data(), key, K);
                               kept = rec;
                               havePrev = true;
                           }
                           writer.add(key, rec);
                       });
        writer.finish();
    }
}

}  // namespace qv::data
