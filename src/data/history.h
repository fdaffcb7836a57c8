// The history file QVLOG.HIS: every change that a station made to the four
// data files, appended while the changed file's header lock is held, so that
// the history's order is the files' order. Derived data: the data files do
// not know of it, and a station that does not keep it still works; its
// changes show as gaps (history_view.h).
//
// File: the 8-byte signature "QVHIS\x1a\x01\n", then entries back to back:
//
//   offset size  content
//   0      4     entry mark A5 48 45 5A
//   4      4     payload length L (little-endian)
//   8      L     payload
//   8+L    4     CRC-32 of bytes 4 .. 8+L-1 (the length and the payload)
//
// Payload: kind (1 byte: 1 start, 2 change), date (4, day number), time
// (4, time number), who and program (each 1 length byte and the bytes), then
//   start:  count (1), and per data file its name and its change counter
//           when the history began (2; FFFF not known);
//   change: data file name, operation (1), record number (4), the header's
//           change counter before and after (2 each), the images before and
//           after (each a 4-byte length, 0 for none, then the record's stored
//           bytes and the memo up to its last non-blank byte). A rebuild of
//           the key files has record 0 and no images; a load (records added
//           in bulk, as `qvtool demo` fills a new folder) has no images and
//           the number of records added in place of the record number, its
//           counters that many changes apart. A record that a salvage
//           (`qvtool rebuild` of a data file that lost records) could not
//           keep has an entry of its own after the salvage's rebuild: its
//           before image the last the history held of it (none when it held
//           none), no after image (or, for a record kept with its memo cut
//           short, the record as kept), both counters the rebuild's after.
//
// An append is one write at the end of the file under the history's own
// lock (byte 0). One cut short (a full disk, a machine that stopped) fails
// its check value; readers skip it and look for the next entry mark, so it
// is never taken for a change. A missing file is started anew with a start
// entry that says from when it holds the history.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/daytime.h"
#include "data/record_file.h"

namespace qv::data {

inline constexpr const char* kHistoryFileName = "QVLOG.HIS";
// The change counter of the data file header counts modulo this.
inline constexpr int kCounterModulo = 0x8000;

enum class HistoryOp : std::uint8_t {
    Add = 1,
    Change = 2,
    Delete = 3,
    Reservation = 4,  // a blank problem added to take its number
    Completion = 5,   // a reserved problem filled in
    Rebuild = 6,      // the file's key files rebuilt: no record changed
    Load = 7,         // records added in one run without their images (`record` counts them)
    Lost = 8,         // a record a salvage could not keep: its last image the history held
                      // (none when it held none) before, none after; or one it kept with
                      // its memo cut short, as kept after; both counters the salvage's after
};
const char* historyOpName(HistoryOp op);

struct HistoryEntry {
    enum Kind : std::uint8_t { Start = 1, Change = 2 } kind = Change;
    DayNumber date = 0;
    TimeNumber time = 0;
    std::string who, program;
    // Start: each data file's change counter when the history began (-1: not known).
    std::vector<std::pair<std::string, int>> counters;
    // Change.
    std::string file;  // "QVLOG"
    HistoryOp op = HistoryOp::Add;
    RecordNumber record = 0;
    std::uint16_t counterBefore = 0, counterAfter = 0;
    RecordImage before, after;  // whole images (memo padded with blanks); empty: none
    std::uint64_t offset = 0;   // where the entry starts in the file
};

// Entry bytes (mark to check value) and back. decode takes the payload.
std::vector<std::uint8_t> encodeHistoryEntry(const HistoryEntry& e);
bool decodeHistoryPayload(const std::uint8_t* p, std::size_t n, HistoryEntry& e);
std::uint32_t crc32(const std::uint8_t* p, std::size_t n);

struct HistoryFile {
    bool exists = false;
    bool signatureOk = false;
    std::uint64_t size = 0;
    std::vector<HistoryEntry> entries;
    // Bytes that hold no whole entry: appends cut short (or damage).
    struct Skipped {
        std::uint64_t offset, length;
    };
    std::vector<Skipped> skipped;
};
// Reads the folder's history file (under the history's lock, shared).
HistoryFile readHistoryFile(const std::string& folder);
// The entries and skipped bytes of a history file's contents (what
// readHistoryFile does once it has read them); `out.exists` is left alone.
void readHistoryBytes(std::span<const std::uint8_t> bytes, HistoryFile& out);

// The last image the history holds of each record of `file` that its
// entries leave active, by record number (a record loaded in bulk, or
// changed only before the history began, has none).
std::map<RecordNumber, RecordImage> lastImages(const HistoryFile& h, const std::string& file);

// A record a salvage could not keep that has not been put back since: no
// later entry of its file wrote its last image again (as `qvtool recover`
// does).
struct LostRecord {
    const HistoryEntry* entry;   // the Lost entry: file, record, date, time, image (before)
};
std::vector<LostRecord> unsettledLosses(const HistoryFile& h);

// A data file's change counter as its header shows it now ("QVLOG"), read
// without the header lock; -1 while a change is under way (the header's
// "changing" mark set) or the file is unreadable. A history entry of that
// file read before this says a settled change: its change had either ended
// (the entry stays) or been taken back (the entry was withdrawn first).
int changeCounterNow(const std::string& folder, std::string_view name);

// Where an append put its bytes: from `start` (a start entry first, when the
// file was empty) to `end`, the entry itself from `entry`.
struct HistoryPlace {
    std::uint64_t start = 0, entry = 0, end = 0;
};
// Appends one entry to the folder's history, starting the file when it is
// missing or empty (the start entry made from `e`'s time, who and program).
// Errno on failure, 0 on success.
int appendHistory(const std::string& folder, const HistoryEntry& e, HistoryPlace* place = nullptr);
// Takes back an entry appended at `place` for a change that failed after
// all: the file cut back to the entry's start when nothing followed it,
// else its mark spoilt (it reads as an append cut short). False when that
// failed.
bool withdrawHistory(const std::string& folder, const HistoryPlace& place);

// The history a station keeps: attached to its record files, it appends an
// entry for every change they make, naming the station's user and program.
class History {
public:
    History(std::string folder, const Clock& clock);
    // The login name of the user running the program, else "unknown".
    static std::string loginName();
    void setWho(std::string who) { who_ = std::move(who); }
    void setProgram(std::string program) { program_ = std::move(program); }
    const std::string& who() const { return who_; }
    const std::string& program() const { return program_; }
    void attach(RecordFile& file);
    // Before a change of a file of `decl`: space for its entry (0 or errno).
    int makeRoom(const FileDecl& decl) const;
    // Appends the entry for a change (the record file's change log). A Lost
    // entry takes its image from the history itself (read once, at the
    // first such entry): the last image of the record it held.
    RecordFile::Logged record(const FileDecl& decl, const RecordFile::Change& c);
    // The errno of the last append, 0 when it succeeded.
    int lastError() const { return lastError_; }
    // For tests of failing disks: called before the history's every
    // reservation, append and withdrawal; a non-zero result fails it with
    // that errno, nothing written.
    void setWriteFault(std::function<int()> fault) { writeFault_ = std::move(fault); }

private:
    int fault() const;
    std::string folder_;
    const Clock& clock_;
    std::string who_, program_ = "qvlog";
    int lastError_ = 0;
    std::function<int()> writeFault_;
    mutable std::uint64_t reservedTo_ = 0;  // the end of what makeRoom reserved
    std::map<std::string, std::map<RecordNumber, RecordImage>> lastImages_;
};

}  // namespace qv::data
