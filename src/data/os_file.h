// A file of the data folder opened for shared use: whole-range reads and
// writes at an offset, and Linux open-file-description byte-range locks,
// which belong to this open file and not to the process, so two objects in
// one process lock against each other like two stations.
//
// Failures are thrown as StoreFailure, caught at the record-file boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qv::data {

// Thrown inside the record-file layer only; never leaves RecordFile.
struct StoreFailure {
    int code;            // kDiskError, kDamagedFile, ...
    int osError;         // errno, 0 if none
    std::string file;    // "QVLOG.K03"
    std::string message;
    // Whether repairing the file (rebuilding its key files, its chains and
    // counts) mends the damage; not when part of the data file or memo file
    // is missing, which a repair would only hide.
    bool repairMends = true;
    // Whether the change the failure cut short may be in the files: what
    // it wrote could not all be taken back (file_engine.h). False when the
    // files are as they were before the change.
    bool mayHaveLanded = false;
};

[[noreturn]] void throwDamage(const std::string& file, const std::string& what);
// Damage that a repair cannot mend: part of a data or memo file is missing.
[[noreturn]] void throwMissingPart(const std::string& file, const std::string& what);

// A fault a test puts in the way of writes: called before every write,
// truncation and reservation of space of the files it is set on; a non-zero result is an errno with
// which that write fails, as on a full or failing disk. On no space (ENOSPC)
// a write that would lengthen the file leaves the bytes that fall inside the
// file's present length written, as a full disk does; otherwise nothing of
// the failed write reaches the file.
using WriteFault = std::function<int()>;

class OsFile;

// What a change overwrites, kept so that a change cut short by a failed
// write can be taken back: before each write of a file the journal is set
// on, the bytes the write will cover (those inside the file) and, the first
// time, the file's length. Writes to one file below a given offset (the data
// file's header, which the change protocol writes itself) are not kept.
class WriteJournal {
public:
    void keepOut(const OsFile* file, std::uint64_t below) { keptOut_ = file, keptOutBelow_ = below; }
    void note(const OsFile& f, std::uint64_t offset, std::size_t n);
    // The same for a write whose n bytes lie inside the file and hold `was`
    // now (the caller read them under the same lock): kept without reading.
    void note(const OsFile& f, std::uint64_t offset, std::size_t n, const void* was);
    void noteLength(const OsFile& f);   // before a truncation
    void noteLength(const OsFile& f, std::uint64_t length);
    // Whether a write of the file was noted.
    bool touched(const OsFile& f) const;
    // Writes back what was there, the last write first, and cuts every file
    // back to its length before. Throws StoreFailure when a write fails.
    void undo();
    void clear();

private:
    // What one write overwrote: `length` bytes of bytes_ from `at` (kept
    // in one buffer, which a change after the first fills without
    // allocating).
    struct Saved {
        const OsFile* file;
        std::uint64_t offset;
        std::size_t at, length;
    };
    std::vector<Saved> saved_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::pair<const OsFile*, std::uint64_t>> lengths_;
    const OsFile* keptOut_ = nullptr;
    std::uint64_t keptOutBelow_ = 0;
    bool undoing_ = false;
};

class WriteMap;

class OsFile {
public:
    OsFile();
    ~OsFile();
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    // Opens for reading and writing, or for reading only when writing is not
    // permitted (readOnly set). Returns 0 or the errno of the failure.
    int open(const std::string& path, const std::string& name, bool& readOnly);
    // Creates a new file (O_EXCL unless `truncate`); returns 0 or errno.
    int create(const std::string& path, const std::string& name, bool truncate);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    // Whether the path still names this open file (the same device and
    // inode as when it was opened): false once the file was removed or
    // another file put in its place. One system call (the path's status).
    bool stillAtPath() const;
    // Whether the open file no longer has any name (removed, or another
    // file moved to its path); one fstat, cheaper than stillAtPath.
    bool unlinked() const;
    // Both of the above from one fstat: the file's length and whether it
    // still has a name.
    struct Status {
        std::uint64_t size = 0;
        bool unlinked = false;
    };
    Status status() const;

    // Reads up to n bytes; returns how many were there (short at the end).
    std::size_t readSome(void* buf, std::size_t n, std::uint64_t offset) const;
    // Reads exactly n bytes, else the file is damaged (`what` says where).
    void readExact(void* buf, std::size_t n, std::uint64_t offset, const char* what) const;
    void write(const void* buf, std::size_t n, std::uint64_t offset) const;
    // A write over n bytes that lie inside the file and that the caller
    // knows hold `was` now (read under the lock it still holds): the journal
    // keeps those instead of reading them again, and with mapped writes on
    // the bytes are copied into the file's mapping.
    void write(const void* buf, std::size_t n, std::uint64_t offset, const void* was) const;
    // The same for bytes that lie inside the file whose present content the
    // caller does not hold (the journal reads it).
    void writeInside(const void* buf, std::size_t n, std::uint64_t offset) const;
    // A write at or past the end of the file, whose length the caller knows
    // to be `length` (taken under the lock it still holds): the journal
    // notes that length instead of reading what is not there.
    void writePastEnd(const void* buf, std::size_t n, std::uint64_t offset, std::uint64_t length) const;
    // Writes of bytes inside the file (the two forms above) go through a shared
    // mapping of the file instead of pwrite: where the filesystem keeps
    // mappings coherent (the stations map their files there too). Stays set
    // when the file is opened again; the mapping itself goes with close().
    void setMappedWrites(bool on);
    std::uint64_t size() const;
    void truncate(std::uint64_t size) const;
    // Makes sure the n bytes at `offset` have space on the disk without
    // changing the file's length, so that writing them later cannot fail
    // for want of space. A filesystem that cannot reserve space is left to
    // find it when written. Space is reserved 64 KB at a time, and a range
    // this file reserved before is not asked for again (a file cut short by
    // another station meanwhile may have lost it: a write then fails as
    // without a reservation).
    void reserve(std::uint64_t offset, std::uint64_t n) const;

    // The fault hook for this file's writes (not owned; null: none).
    void setWriteFault(const WriteFault* fault) { writeFault_ = fault; }
    const WriteFault* writeFault() const { return writeFault_; }
    // The journal that keeps what this file's writes overwrite (not owned;
    // null: none).
    void setJournal(WriteJournal* journal) { journal_ = journal; }

    // Byte-range locks (F_RDLCK or F_WRLCK). lock() waits until granted.
    void lock(std::uint64_t start, std::uint64_t len, short type) const;
    bool tryLock(std::uint64_t start, std::uint64_t len, short type) const;
    void unlock(std::uint64_t start, std::uint64_t len) const;
    // True when another open file holds a lock that conflicts with a write
    // lock on the range.
    bool lockedByOther(std::uint64_t start, std::uint64_t len) const;
    // True when the file lives on a network filesystem (NFS, SMB and the
    // like), whose clients keep cached file pages coherent only at locks.
    bool onNetworkFilesystem() const;

private:
    [[noreturn]] void fail(const char* what, int err) const;
    // The write itself, after the journal noted it: through the mapping
    // when the bytes lie `inside` the file and mapped writes are on.
    void put(const void* buf, std::size_t n, std::uint64_t offset, bool inside) const;
    // The errno the fault hook sets for this write; 0 when none.
    int injectedFault() const { return writeFault_ && *writeFault_ ? (*writeFault_)() : 0; }
    // Notes the open file's device and inode.
    void noteIdentity();
    int fd_ = -1;
    const WriteFault* writeFault_ = nullptr;
    WriteJournal* journal_ = nullptr;
    mutable std::uint64_t reservedTo_ = 0;  // reserve(): the end of what this file reserved
    bool mappedWrites_ = false;
    mutable std::unique_ptr<WriteMap> writeMap_;  // made on the first mapped write
    std::string name_, path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// The same for any open file of the system (the web station's own files).
bool onNetworkFilesystemFd(int fd);

inline std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void put16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8); }
inline void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8), p[2] = std::uint8_t(v >> 16),
    p[3] = std::uint8_t(v >> 24);
}

}  // namespace qv::data
