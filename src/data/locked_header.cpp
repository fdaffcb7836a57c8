/*
 * Reads a data file's header under a shared header lock, and runs the caller's callback before
 * closing the descriptor releases the lock.
 */
#include "data/locked_header.h"
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include "data/file_names.h"
#include "data/header_lock.h"

namespace qv::data {

bool readHeaderLocked(const std::string& folder, std::string_view name, DataHeader& h,
                      const std::function<void()>& whileLocked) {
    int fd = ::open(pathIn(folder, std::string(name) + ".DAT").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A short read counts as failure, and then the callback never runs.
    bool ok = lockHeaderShared(fd) && ::pread(fd, h.raw, kHeaderSize, 0) == ssize_t(kHeaderSize);
    if (ok && whileLocked) whileLocked();
    ::close(fd);  // the lock goes with the descriptor
    return ok;
}

}  // namespace qv::data
