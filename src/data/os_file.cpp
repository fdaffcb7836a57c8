/*
 * Carries out OsFile's reads, writes, range locks and space reservations on one POSIX descriptor,
 * and WriteJournal's record of what writes overwrite. Every write first lets the journal note the
 * bytes it will cover (or the file's length), then goes to put(), which applies the test fault
 * hook, copies into the shared mapping when the bytes lie inside the file and mapped writes are
 * on, and otherwise loops on pwrite. WriteJournal::undo() replays the noted bytes newest first and
 * then cuts each file back to its first noted length. System call failures become StoreFailure
 * through fail(), which never returns.
 */
#include "data/os_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "data/errors.h"
#include "data/file_map.h"

namespace qv::data {

void throwDamage(const std::string& file, const std::string& what) {
    throw StoreFailure{kDamagedFile, 0, file, file + ": " + what};
}

// The fifth field sets repairMends false, unlike throwDamage, so callers know a repair would not
// mend this.
void throwMissingPart(const std::string& file, const std::string& what) {
    throw StoreFailure{kDamagedFile, 0, file, file + ": " + what, false};
}

OsFile::OsFile() = default;
OsFile::~OsFile() { close(); }

void OsFile::setMappedWrites(bool on) {
    mappedWrites_ = on;
    if (!on && writeMap_) writeMap_->unmap();
}

int OsFile::open(const std::string& path, const std::string& name, bool& readOnly) {
    close();
    name_ = name;
    readOnly = false;
    // Without access-time updates where the file's owner allows it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOATIME);
    // O_NOATIME is refused with EPERM when this process does not own the file, so the open is
    // tried again without it.
    if (fd_ < 0 && errno == EPERM) fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // When writing is refused, the file is opened for reading only; readOnly is true only if that
    // open succeeded.
    if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        readOnly = fd_ >= 0;
    }
    if (fd_ < 0) return errno;
    path_ = path;
    noteIdentity();
    return 0;
}

int OsFile::create(const std::string& path, const std::string& name, bool truncate) {
    close();
    name_ = name;
    // Without truncate, O_EXCL makes the open fail with EEXIST if the path already exists.
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_EXCL);
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) return errno;
    path_ = path;
    noteIdentity();
    return 0;
}

void OsFile::noteIdentity() {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) dev_ = st.st_dev, ino_ = st.st_ino;
}

bool OsFile::unlinked() const {
    struct stat st {};
    // A link count of 0 means no name is left; a closed descriptor or a failed fstat gives false.
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

OsFile::Status OsFile::status() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("STAT", errno);
    return {std::uint64_t(st.st_size), st.st_nlink == 0};
}

bool OsFile::stillAtPath() const {
    struct stat st {};
    return fd_ >= 0 && ::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

void OsFile::close() {
    if (writeMap_) writeMap_->unmap();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The record of reserved space belongs to this open file, so a later open starts reserving
    // again.
    reservedTo_ = 0;
}

void OsFile::fail(const char* what, int err) const {
    throw StoreFailure{kDiskError, err, name_, name_ + ": " + what + " FAILED"};
}

// pread may return fewer bytes than asked, so this loops; a return of 0 is the end of the file.
// Example: from a 10-byte file, 16 bytes at offset 4 return 6.
std::size_t OsFile::readSome(void* buf, std::size_t n, std::uint64_t offset) const {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            fail("READ", errno);
        }
        if (r == 0) break;
        done += std::size_t(r);
    }
    return done;
}

void OsFile::readExact(void* buf, std::size_t n, std::uint64_t offset, const char* what) const {
    if (readSome(buf, n, offset) != n) throwDamage(name_, std::string(what) + " IS CUT SHORT");
}

void OsFile::write(const void* buf, std::size_t n, std::uint64_t offset) const {
    // The journal reads the present bytes itself; put() is told the range may not lie inside the
    // file, so it never takes the mapping.
    if (journal_) journal_->note(*this, offset, n);
    put(buf, n, offset, false);
}

void OsFile::write(const void* buf, std::size_t n, std::uint64_t offset, const void* was) const {
    // The caller's `was` bytes are journalled without a read, and put() may use the mapping.
    if (journal_) journal_->note(*this, offset, n, was);
    put(buf, n, offset, true);
}

void OsFile::writeInside(const void* buf, std::size_t n, std::uint64_t offset) const {
    if (journal_) journal_->note(*this, offset, n);
    put(buf, n, offset, true);
}

void OsFile::writePastEnd(const void* buf, std::size_t n, std::uint64_t offset, std::uint64_t length) const {
    // The caller's known length is noted in place of bytes, since none exist there yet.
    if (journal_) journal_->noteLength(*this, length);
    put(buf, n, offset, false);
}

void OsFile::put(const void* buf, std::size_t n, std::uint64_t offset, bool inside) const {
    // Under a test fault, for ENOSPC only the part below the present length is written before
    // failing. Example: a 1000-byte file and 100 bytes at 950 write 50 bytes. For other errors
    // `now` is 0, so nothing is written.
    if (int err = injectedFault()) {
        // A full disk takes what fits in the file's present length.
        std::uint64_t now = err == ENOSPC ? size() : 0;
        if (offset < now && offset + n > now) {
            [[maybe_unused]] ssize_t r = ::pwrite(fd_, buf, std::size_t(now - offset), off_t(offset));
        }
        fail("WRITE", err);
    }
    if (inside && mappedWrites_ && fd_ >= 0) {
        if (!writeMap_) writeMap_ = std::make_unique<WriteMap>();
        // Outside falls through to pwrite; fail() does not return, so Fault never reaches Outside.
        switch (writeMap_->write(*this, offset, buf, n)) {
            case WriteMap::Write::Done:
                return;
            case WriteMap::Write::Fault:
                fail("WRITE", EIO);  // a page of the file is gone: cut short under the change
            case WriteMap::Write::Outside:
                break;
        }
    }
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                             off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            fail("WRITE", errno);
        }
        done += std::size_t(r);
    }
}

std::uint64_t OsFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("STAT", errno);
    return std::uint64_t(st.st_size);
}

void OsFile::truncate(std::uint64_t size) const {
    // The length before the cut is noted so that undo() can restore it.
    if (journal_) journal_->noteLength(*this);
    if (int err = injectedFault()) fail("TRUNCATE", err);
    if (::ftruncate(fd_, off_t(size)) != 0) fail("TRUNCATE", errno);
}

void OsFile::reserve(std::uint64_t offset, std::uint64_t n) const {
    if (int err = injectedFault()) fail("RESERVE", err);
    // A range inside what this object reserved before is not asked for again.
    if (offset + n <= reservedTo_) return;
    constexpr std::uint64_t kAtATime = 64 * 1024;
    // At least 64 KB at a time. Example: reserve(0, 256) reserves 65536 bytes, so reserve(256,
    // 256) then returns at once.
    const std::uint64_t want = std::max(n, kAtATime);
    while (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(want)) != 0) {
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) {
            // A filesystem without fallocate support is treated as reserved so that every later
            // call returns early.
            reservedTo_ = offset + want;  // not asked again
            return;
        }
        fail("RESERVE", errno);
    }
    reservedTo_ = offset + want;
}

void WriteJournal::note(const OsFile& f, std::uint64_t offset, std::size_t n) {
    // Nothing is noted during undo(), whose own writes would otherwise be journalled, nor below
    // the kept-out offset of the kept-out file.
    if (undoing_ || (&f == keptOut_ && offset < keptOutBelow_)) return;
    const std::size_t at = bytes_.size();
    bytes_.resize(at + n);
    std::size_t got;
    try {
        got = f.readSome(bytes_.data() + at, n, offset);
    } catch (...) {
        // A failed read drops the bytes just added, so no entry is left half made.
        bytes_.resize(at);
        throw;
    }
    bytes_.resize(at + got);
    // A write that reaches past the end: the first one of the file shows
    // the length it had before the change (writes only lengthen it).
    if (got < n) noteLength(f, offset + got);
    saved_.push_back(Saved{&f, offset, at, got});
}

void WriteJournal::note(const OsFile& f, std::uint64_t offset, std::size_t n, const void* was) {
    if (undoing_ || (&f == keptOut_ && offset < keptOutBelow_)) return;
    const auto* p = static_cast<const std::uint8_t*>(was);
    const std::size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), p, p + n);
    saved_.push_back(Saved{&f, offset, at, n});
}

void WriteJournal::noteLength(const OsFile& f, std::uint64_t length) {
    for (const auto& l : lengths_)
        if (l.first == &f) return;
    lengths_.emplace_back(&f, length);
}

void WriteJournal::noteLength(const OsFile& f) {
    if (undoing_) return;
    for (const auto& l : lengths_)
        if (l.first == &f) return;
    lengths_.emplace_back(&f, f.size());
}

bool WriteJournal::touched(const OsFile& f) const {
    for (const Saved& s : saved_)
        if (s.file == &f) return true;
    for (const auto& l : lengths_)  // a write past its end
        if (l.first == &f) return true;
    return false;
}

void WriteJournal::undo() {
    undoing_ = true;
    try {
        // Newest first, so where writes overlapped the bytes from before the first write end up in
        // place.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            if (it->length > 0) it->file->write(bytes_.data() + it->at, it->length, it->offset);
        for (const auto& [file, length] : lengths_)
            if (file->size() != length) file->truncate(length);
    } catch (...) {
        // undoing_ is cleared on failure too, so later writes are noted again.
        undoing_ = false;
        throw;
    }
    undoing_ = false;
}

void WriteJournal::clear() {
    saved_.clear();
    bytes_.clear();
    lengths_.clear();
    keptOut_ = nullptr;
    keptOutBelow_ = 0;
    undoing_ = false;
}

namespace {
// Builds an absolute range from the start of the file; by POSIX a length of 0 reaches to the end
// of the file however long it grows.
struct flock rangeLock(short type, std::uint64_t start, std::uint64_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(len);
    fl.l_pid = 0;  // required for open-file-description locks
    return fl;
}
}  // namespace

void OsFile::lock(std::uint64_t start, std::uint64_t len, short type) const {
    struct flock fl = rangeLock(type, start, len);
    // F_OFD_SETLKW blocks until granted; a wait cut by a signal is retried.
    while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
        if (errno != EINTR) fail("LOCK", errno);
    }
}

bool OsFile::tryLock(std::uint64_t start, std::uint64_t len, short type) const {
    struct flock fl = rangeLock(type, start, len);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    // EAGAIN or EACCES means a conflicting lock is held elsewhere; a signal is also reported as
    // not granted.
    if (errno == EAGAIN || errno == EACCES || errno == EINTR) return false;
    fail("LOCK", errno);
}

void OsFile::unlock(std::uint64_t start, std::uint64_t len) const {
    struct flock fl = rangeLock(F_UNLCK, start, len);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) fail("UNLOCK", errno);
}

bool OsFile::lockedByOther(std::uint64_t start, std::uint64_t len) const {
    struct flock fl = rangeLock(F_WRLCK, start, len);
    // F_OFD_GETLK sets l_type to F_UNLCK when nothing conflicts; locks this open file holds never
    // conflict with it.
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) fail("LOCK TEST", errno);
    return fl.l_type != F_UNLCK;
}

bool OsFile::onNetworkFilesystem() const { return fd_ >= 0 && onNetworkFilesystemFd(fd_); }

bool onNetworkFilesystemFd(int fd) {
    struct statfs st {};
    // A failed fstatfs counts as a local filesystem.
    if (::fstatfs(fd, &st) != 0) return false;
    // Only the filesystem types listed below count as network filesystems; any other type gives
    // false.
    switch (static_cast<unsigned long>(st.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x00C36400UL:  // Ceph
        case 0x5346414FUL:  // AFS
        case 0x73757245UL:  // Coda
            return true;
        default:
            return false;
    }
}

}  // namespace qv::data
