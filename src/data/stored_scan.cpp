/*
 * Reads a data file's active records, each with its memo text, straight from read-only mappings of
 * the data and memo files, without the file engine or its locks. Each record body and its memo,
 * padded to the memo's full length, go to the callback in record-number order. The result is false
 * when the data file cannot be opened or mapped, its header is short or declares another slot
 * length, or either file shrank beneath the mappings. storedNumber and storedText decode fields of
 * the bytes handed to the callback.
 */
#include "data/stored_scan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "data/data_store.h"
#include "data/file_map.h"
#include "data/file_names.h"
#include "data/memo_store.h"
#include "data/record_codec.h"

namespace qv::data {
namespace {

// A file mapped for reading (nothing when it is missing or empty).
struct Mapped {
    const std::uint8_t* p = nullptr;
    std::size_t size = 0;
    // A bad descriptor, a failed fstat, an empty file or a failed mmap all leave p null and size
    // 0. Every later bounds test then treats the file as holding no bytes.
    explicit Mapped(int fd) {
        struct stat st{};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) return;
        void* m = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) return;
        p = static_cast<const std::uint8_t*>(m);
        size = std::size_t(st.st_size);
    }
    ~Mapped() {
        if (p) ::munmap(const_cast<std::uint8_t*>(p), size);
    }
    // Copying is deleted so that munmap runs once per mapping.
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
};

}  // namespace

bool scanStoredRecords(const std::string& folder, const FileDecl& d, const StoredRecord& each) {
    int fd = ::open(pathIn(folder, fileName(d, FilePart::Data)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Without a memo the descriptor stays -1, so the memo mapping is empty.
    int memoFd = d.hasMemo() ? ::open(pathIn(folder, fileName(d, FilePart::Memo)).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    bool ok = false;
    {
        Mapped dat(fd), memo(memoFd);
        // A file cut short under the mappings ends the scan: the file
        // cannot be read (the pages no longer in the files read as zeros).
        MappedReads datReads(dat.p, dat.size), memoReads(memo.p, memo.size);
        auto cut = [&] { return datReads.faulted() || memoReads.faulted(); };
        DataHeader h;
        // With a header shorter than kHeaderSize, ok stays false and no record is read.
        if (dat.size >= kHeaderSize) {
            std::memcpy(h.raw, dat.p, kHeaderSize);
            ok = h.slotLength() == d.slotLength();
        }
        // A single buffer is reused for every record. With memoLength 0 the chain loop never runs.
        std::vector<std::uint8_t> text(d.memoLength);
        for (RecordNumber n = 1; ok && n <= h.slots(); ++n) {
            const std::uint64_t at = h.slotOffset(n);
            // A slot that lies partly past the mapped end stops the scan, but ok stays true.
            if (at + d.slotLength() > dat.size) break;
            const std::uint8_t* slot = dat.p + at;
            if (!slotActive(slot[0])) continue;
            std::size_t filled = 0;
            // Each block gives up to kMemoText bytes after its 4-byte link. The walk stops at link
            // 0, at a block past the mapped end, or once memoLength bytes are filled, which also
            // bounds a chain that loops back on itself.
            for (std::uint32_t b = get32(slot + 1); b != 0 && filled < d.memoLength;) {
                const std::uint64_t off = memoBlockOffset(b);
                if (off + kMemoBlock > memo.size) break;
                const std::size_t k = std::min<std::size_t>(kMemoText, d.memoLength - filled);
                std::uint8_t* to = text.data() + filled;
                std::memcpy(to, memo.p + off + 4, k);
                // Zero bytes become spaces, so the memo text holds no NULs.
                if (std::memchr(to, 0, k)) std::replace(to, to + k, std::uint8_t(0), std::uint8_t(' '));
                filled += k;
                b = get32(memo.p + off);
            }
            if (filled < d.memoLength) std::memset(text.data() + filled, ' ', d.memoLength - filled);
            // The fault check runs before the callback, so pages read as zeros are never handed
            // out as a record.
            if (cut()) break;
            each(slot + kSlotHeader, static_cast<const std::uint8_t*>(text.data()));
        }
        if (cut()) ok = false;
    }
    if (memoFd >= 0) ::close(memoFd);
    ::close(fd);
    return ok;
}

// Unpacks the packed decimal at the field's stored offset, using its declared digit count.
std::int64_t storedNumber(const FieldDecl& fd, const std::uint8_t* record) {
    std::int64_t value = 0;
    unpackDecimal(record + fd.offset, fd.digits, value);
    return value;
}

// The view points into the caller's bytes. With scanStoredRecords' records it lives only as long
// as the mapping, which is within the callback.
std::string_view storedText(const FieldDecl& fd, const std::uint8_t* record) {
    return {reinterpret_cast<const char*>(record + fd.offset), fd.size};
}

}  // namespace qv::data
