// A read-only shared mapping of one file of the data folder, read by copying
// bytes out of it.
//
// The mapping reserves more address space than the file holds, so a file
// that another station lengthens is followed without a new mapping: pages
// that come to lie inside the file read as the file. Only an offset past the
// reservation maps the file again, at twice its size.
//
// A file that shrinks under the mapping (another program cut it short) makes
// touching a page past its new end raise SIGBUS. The whole reservation
// stands under the fault guard for as long as it is mapped (StandingGuard):
// a page cut from the file reads as zeros, the mapping records the fault,
// and the copy that met it reports it, instead of the program ending. From
// then on the mapping holds pages that are not the file's: every copy out
// of it reports the fault until its owner maps the file afresh (renew),
// which it does where nothing reads from the mapping in place. Bytes past
// the end inside the file's last page read as zeros; callers that meet zeros
// where the format allows none check the file's size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qv::data {

class OsFile;

// Installs the handler the fault guard needs (FileMap::map and MappedReads
// do it themselves); before the first copyGuarded.
void installFaultGuard();
// Copies n bytes out of any shared mapping of a file under the fault guard:
// false when a page of them is no longer in the file.
bool copyGuarded(void* out, const void* from, std::size_t n);

// A stretch of reads straight out of a mapping by code that cannot check
// every load (a search through an index in place). While the scope lives, a
// page of [base, base + size) that is no longer in the file is replaced by
// a page of zeros, so the reads go on and see zeros, and the scope records
// the fault. What was read is then worthless, and so is the mapping (it
// holds pages that are not the file's): the caller throws both away.
// Scopes nest (and may end in any order); each thread has its own.
class MappedReads {
public:
    MappedReads(const void* base, std::size_t size);
    ~MappedReads();
    MappedReads(const MappedReads&) = delete;
    MappedReads& operator=(const MappedReads&) = delete;
    bool faulted() const { return faulted_ != 0; }

private:
    friend bool patchFault(void* address);
    const std::uint8_t* base_;
    std::size_t size_;
    volatile int faulted_ = 0;
    MappedReads* outer_;
};

// A stretch of address space (a shared mapping of a file) that stands under
// the fault guard while the object covers it, on every thread: a page of it
// that is no longer in the file is replaced by a page of zeros where a load
// meets it, and the guard records the fault. Reads out of it need no guard
// of their own: they look at faulted() once they are done (a load, where a
// guard of their own would save and restore the processor's state). What was
// read once it faulted is worthless, and so is the mapping.
class StandingGuard {
public:
    StandingGuard() = default;
    ~StandingGuard() { reset(); }
    StandingGuard(const StandingGuard&) = delete;
    StandingGuard& operator=(const StandingGuard&) = delete;

    // Covers [base, base + size) from now on (and no longer what it covered).
    void cover(const void* base, std::size_t size);
    // Covers nothing; before the range is unmapped.
    void reset();
    // Whether a page of the range was found cut from its file since cover().
    bool faulted() const {
        std::atomic_signal_fence(std::memory_order_seq_cst);  // after the reads it judges
        return faults_ && faults_->load(std::memory_order_acquire) != 0;
    }

private:
    void* entry_ = nullptr;                         // the guard's registry entry
    std::atomic<std::uint32_t>* faults_ = nullptr;  // its count of faults
};

// Faults that standing guards recorded so far in the process: while it has
// not moved, no covered range faulted.
std::uint64_t standingFaults();

// A shared mapping of a file that changes write through: bytes that lie
// inside the file are copied into the pages of the operating system's file
// cache that pwrite would change, without a system call, and are there for
// every station (its mappings and its reads) and for the disk alike, the
// program's end or death notwithstanding. Apart from the reading mapping
// (whose pages cut from the file are replaced by read-only zeros): a write
// here runs under a guard of its own, and a page that is no longer in the
// file makes the write fail. Mapped on its first write; bytes past the end
// of the file must never be written here (they would not reach the file).
class WriteMap {
public:
    enum class Write { Done, Fault, Outside };

    WriteMap() = default;
    ~WriteMap() { unmap(); }
    WriteMap(const WriteMap&) = delete;
    WriteMap& operator=(const WriteMap&) = delete;

    // Writes n bytes at `offset`, which lie inside the file `f`. Outside:
    // the file could not be mapped for writing (write it another way);
    // Fault: a page of them is no longer in the file (some may be written).
    Write write(const OsFile& f, std::uint64_t offset, const void* in, std::size_t n);
    void unmap();

private:
    std::uint8_t* base_ = nullptr;
    std::uint64_t length_ = 0;
    bool refused_ = false;  // the system would not map the file for writing
};

class FileMap {
public:
    enum class Copy { Done, Fault, Outside };

    FileMap() = default;
    ~FileMap() { unmap(); }
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;

    // Maps the file (read-only, shared); false when it cannot be mapped.
    bool map(const OsFile& f);
    void unmap();
    bool mapped() const { return base_ != nullptr; }
    // Whether a page of the mapping was found cut from the file: copies
    // report Fault until renew().
    bool faulted() const { return guard_.faulted(); }
    // Maps the file afresh when the mapping faulted (only where nothing reads
    // from it in place); true when it did.
    bool renew();

    // Copies n bytes at `offset` out of the mapping. Outside: the bytes lie
    // past the reservation and the file could not be mapped again to cover
    // them (read them another way); Fault: a page of them is no longer in
    // the file.
    Copy copy(void* out, std::uint64_t offset, std::size_t n);
    // The same, for n bytes that go to two places: the first `split` of them
    // to `head`, the rest to `rest`.
    Copy copySplit(void* head, void* rest, std::uint64_t offset, std::size_t split, std::size_t n);

    // Touches the `len` bytes at each of n offsets (every cache line of
    // them) and reads the 4-byte little-endian word at each offset (0 for
    // one past the reservation). The loads do not wait for one another, so
    // their misses overlap. False when a page of them is no longer in the file.
    bool gather(const std::uint64_t* offsets, std::size_t n, std::size_t len, std::uint32_t* words);

    // The n bytes at `offset` where they lie in the mapping, or null when
    // they lie past the reservation (which this does not move, so bytes
    // handed out stay where they are). A page cut from the file reads as
    // zeros there and faulted() tells so afterwards.
    const std::uint8_t* inPlace(std::uint64_t offset, std::size_t n) const {
        return base_ && offset + n <= length_ ? base_ + offset : nullptr;
    }
    const std::uint8_t* base() const { return base_; }
    std::uint64_t reserved() const { return length_; }

    // Starts loading the bytes into the processor's cache; never faults.
    void prefetch(std::uint64_t offset, std::size_t n) const {
        if (!base_ || offset + n > length_) return;
        const std::uint8_t* p = base_ + offset;
        for (std::size_t i = 0; i < n; i += 64) __builtin_prefetch(p + i);
        __builtin_prefetch(p + n - 1);
    }

private:
    bool reserve(std::uint64_t bytes);
    // Whether the reservation reaches `end`, mapping the file again if not.
    bool covers(std::uint64_t end);

    const OsFile* file_ = nullptr;
    const std::uint8_t* base_ = nullptr;
    std::uint64_t length_ = 0;
    StandingGuard guard_;
};

}  // namespace qv::data
