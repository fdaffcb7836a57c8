// The checks that tell a damaged data or memo file from one in use: a data
// file shorter than its header's slot count, and memo chains that lead past
// the end of the memo file.
//
// Neither can be another station's change in progress. An add or rewrite
// writes its memo blocks, then its slot, and only then the header with the
// new slot count, so a header never counts a slot or points at a block the
// files do not hold yet; a delete only shortens chains. Readers that meet
// such a shortfall without the header lock confirm it under the lock before
// they report it (FileEngine::readOp).
#include <algorithm>
#include <string>
#include <vector>

#include "data/file_engine.h"

namespace qv::data {

std::uint64_t FileEngine::checkDataSize(const DataHeader& h) const { return checkDataSize(h, data.size()); }

std::uint64_t FileEngine::checkDataSize(const DataHeader& h, std::uint64_t size) const {
    const std::uint64_t slotLen = decl.slotLength();
    const std::uint64_t need = h.dataOffset() + std::uint64_t(h.slots()) * slotLen;
    if (size >= need) return size;
    std::uint64_t whole = size > h.dataOffset() ? (size - h.dataOffset()) / slotLen : 0;
    throwMissingPart(data.name(), "THE HEADER COUNTS " + std::to_string(h.slots()) +
                                 " RECORD SLOTS, THE FILE HOLDS " + std::to_string(whole));
}

void FileEngine::checkMemoHeads(const DataHeader& h) {
    if (!decl.hasMemo() || !memo) return;
    const std::size_t slotLen = decl.slotLength();
    const std::uint32_t whole = memo->wholeBlocks();
    std::vector<std::uint8_t> chunk(std::size_t(1024) * slotLen);
    for (std::uint32_t lo = 1; lo <= h.slots(); lo += 1024) {
        std::uint32_t count = std::min<std::uint32_t>(1024, h.slots() - lo + 1);
        data.readExact(chunk.data(), count * slotLen, h.slotOffset(lo), "RECORDS");
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* s = chunk.data() + std::size_t(i) * slotLen;
            if (!slotActive(s[0])) continue;
            std::uint32_t head = get32(s + 1);
            if (head > whole)
                throwMissingPart(memoFile.name(), "THE MEMO OF RECORD " + std::to_string(lo + i) +
                                                 " STARTS AT BLOCK " + std::to_string(head) +
                                                 ", PAST THE END OF THE FILE (" +
                                                 std::to_string(whole) + " BLOCKS)");
        }
    }
}

}  // namespace qv::data
