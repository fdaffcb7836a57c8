// The header lock of a data file (its byte 0) and the writer's turn.
//
// The system's byte locks grant a shared lock whenever no exclusive one is
// held, even while a station waits for an exclusive one: readers that take
// the header lock shared one after another, each before the last let go,
// would keep a station that wants to change the file waiting for ever. So a
// station about to change the file that does not get the header lock within
// a moment locks the turn byte (far beyond any data, like the hold and
// reservation bytes) exclusively, waits for the header lock, and lets the
// turn byte go once it has the header. A reader that finds the turn byte
// locked takes it shared for a moment before the header lock: while a
// writer waits, new readers wait behind it, the readers already in finish,
// and the writer gets its turn. The files' bytes do not change; a station
// that knows nothing of the turn byte still works with the header lock
// alone (its readers just do not make way).
#pragma once

#include <cstdint>

#include "data/os_file.h"

namespace qv::data {

inline constexpr std::uint64_t kWriterTurnByte = std::uint64_t(1) << 42;

// Wait until granted; unlockHeader lets the header lock go.
void lockHeaderShared(const OsFile& data);
void lockHeaderExclusive(const OsFile& data);
void unlockHeader(const OsFile& data);

// The same on a bare descriptor, for a reader that has not opened the file
// as a station (false when a lock was refused).
bool lockHeaderShared(int fd);

}  // namespace qv::data
