#include "data/header_lock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>

namespace qv::data {

// A reader looks at the turn byte first and goes straight for the header
// lock when no writer waits (a writer that starts waiting just after is
// kept waiting by this one read only); a writer that gets the header lock
// at once needs no turn.
namespace {
// How long a writer tries for the header lock before it takes its turn.
constexpr std::chrono::microseconds kWriterGrace{1000};

// Whether another station holds the turn byte exclusively: a writer waits.
bool writerWaits(int fd) {
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(kWriterTurnByte);
    l.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &l) != 0 || l.l_type != F_UNLCK;
}
}  // namespace

void lockHeaderShared(const OsFile& data) {
    if (writerWaits(data.fd())) {
        data.lock(kWriterTurnByte, 1, F_RDLCK);
        try {
            data.lock(0, 1, F_RDLCK);
        } catch (...) {
            data.unlock(kWriterTurnByte, 1);
            throw;
        }
        data.unlock(kWriterTurnByte, 1);
        return;
    }
    data.lock(0, 1, F_RDLCK);
}

void lockHeaderExclusive(const OsFile& data) {
    // Readers come and go: for a moment the writer only tries, giving way
    // to the other processes between tries, without making new readers
    // wait; only a writer that did not get in meanwhile takes its turn.
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + kWriterGrace;
    // The tries keep the processor: a reader holds the lock shared for
    // microseconds, while a writer that yields on a busy machine may wait a
    // whole time slice of the readers before it runs again.
    do {
        if (data.tryLock(0, 1, F_WRLCK)) return;
    } while (Clock::now() < until);
    data.lock(kWriterTurnByte, 1, F_WRLCK);
    try {
        data.lock(0, 1, F_WRLCK);
    } catch (...) {
        data.unlock(kWriterTurnByte, 1);
        throw;
    }
    data.unlock(kWriterTurnByte, 1);
}

void unlockHeader(const OsFile& data) { data.unlock(0, 1); }

namespace {
bool setLock(int fd, short type, std::uint64_t at, bool wait) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(at);
    l.l_len = 1;
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) != 0)
        if (errno != EINTR) return false;
    return true;
}
}  // namespace

bool lockHeaderShared(int fd) {
    if (!setLock(fd, F_RDLCK, kWriterTurnByte, true)) return false;
    bool ok = setLock(fd, F_RDLCK, 0, true);
    setLock(fd, F_UNLCK, kWriterTurnByte, false);
    return ok;
}

}  // namespace qv::data
