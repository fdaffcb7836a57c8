// Inside a RecordFile: the open files, this station's caches, the position in
// a key order and the header protocol. Internal to src/data; its state is
// its own. A RecordFile works through a small public surface: settings,
// opening and closing, the two operations, holds, the failure report, its
// place between operations, and the reservation marks. Everything that is
// only sound inside an operation (the key trees, slots, memo, the change's
// first and last writes) is reached through the view the operation hands
// its body: a ReadView to a read's body, a ChangeView to a change's.
//
// Header protocol (byte 0 of the data file is the header lock):
//
// - A change (add, put, delete, rebuild) takes the lock exclusively, reads
//   the header, and before it writes anything else bumps the change counter
//   and sets the "changing" mark (header bytes 69-70, one write). It ends by
//   writing the header with the mark cleared. Holds and releases only flip
//   the held bit of one slot, under the exclusive lock, without a mark.
// - A read first tries without the lock: it reads the header; if the header
//   equals the one its caches were filled under, cached nodes, slots and
//   memo blocks are current; otherwise the caches are dropped. Whatever it
//   reads from disk or copies out of a mapping is confirmed by reading the
//   header again afterwards: if it changed, a writer was at work and the
//   read starts over (after three tries it takes the lock shared). A read
//   that found everything in the cache needs no second look: the cache was
//   confirmed when filled, and the header shows nothing changed since.
// - Key nodes a read's body uses are read where they lie in the mapped key
//   file, not copied (InPlaceReads): there is no copy of them to drop when
//   another station changes the log, only each key file's node 0 to read
//   again. A node read in place may be rewritten by a writer while the body
//   reads it, so every such read counts as read from disk: the header read
//   after the body confirms it, and a torn read is never trusted. The tree
//   checks each node as it reads it (its count, its links within the
//   highest node the key file's size allows), and the bytes it reads stay
//   inside the mapping's reservation whatever they say; a page cut from the
//   file under the body (a rebuild shortening a key file) reads as zeros
//   under the mapping's standing fault guard (file_map.h) and makes the read
//   damage, which is reported only once it shows again under the lock. A change reads and writes nodes
//   through the cache as before, under the exclusive lock.
// - A change writes the bytes it overwrites inside the files (nodes it holds
//   in the cache, slots it read in the same change, the memo file's blocks
//   and free chain head it holds, the "changing" mark and the header) by
//   copying them into a writable shared mapping of the file, the pages
//   pwrite would change, without a system call; each copy is ordered after
//   the writes before it (a release fence), so the mark still reaches the
//   file before the rest and the header after it. What lengthens a file
//   goes by pwrite, without a look past the end first: the change took
//   the data and memo files' lengths under the lock. A page found cut from
//   the file under such a copy fails the write (an I/O error: the change
//   is taken back). Where reads go without mappings (locked reads), so do
//   the writes.
// - A header with the mark set means a writer is at work: the read waits for
//   the lock shared. If the mark is still set once the lock is granted, the
//   writer died mid-change (its locks went with it): the station takes the
//   lock exclusively and repairs the file (rebuildKeys) before going on,
//   telling the repair watch (Settings::repaired) that it did.
//
// So readers never use a half-changed key file, and a station's cached nodes
// are trusted only while the header shows no other station's change.
//
// A record change (add, put, delete) either completes or leaves the files as
// they were. Before its first write it makes room (ChangeView::makeRoom):
// each file that may grow gets the space the change's worst case needs, so a
// full disk refuses the whole change with nothing written. From the mark on,
// the journal keeps what each write of the data, memo and key files
// overwrites. When a write fails after that (an I/O error), writeOp takes the
// change back under the lock it still holds: the change log's entry
// withdrawn, every overwritten byte written back, the files cut back to
// their lengths, and the header written as it was but for its change
// counter, which stays moved on (a reader that looked during the change must
// not take what it saw for current; the history shows it as a change made
// without history). When taking back fails too, the mark stays set, so the
// next operation of any station repairs the file; if the record's slot had
// been written by then, the change may be in the files and the failure says
// so (StoreFailure::mayHaveLanded).
//
// Files replaced under a running station: a station that finds a key file
// missing makes a new one, so a station holding the old one open would read
// entries no other station keeps any more and write where none reads (two
// stations could then add the same problem number). Whenever an operation
// sees another station's change in the header (a change, under the exclusive
// lock, before it writes anything), the station compares its open files with
// the folder's paths (device and inode): a key file replaced is opened
// afresh; one missing is made afresh and the keys rebuilt under the
// exclusive lock. A read makes the comparison only when the folder shows a
// name made, removed or replaced since it last made it: one look at the
// folder's times instead of one at each file's path (every such change of a
// local folder moves its modification time on; on a network filesystem the
// paths are compared every time). A data or memo file removed or replaced is
// refused as damage: the header lock of a station holding the old data file no longer
// excludes the stations that opened the new one, and neither file can be
// told to be the log. The program is started again. Its own header cannot
// tell a station of changes made to a data file that replaced its own, so
// before each change of records it also asks whether its data file still
// has a name (one fstat; comparing paths on every change would cost more
// than the change; a held mark alone written into a file no longer in use
// loses nothing), and damage a read meets is checked for a replaced file
// first.
// No station makes a key file afresh without a change of the header. (A file replaced by hand, with no station's change since,
// is found at the next change another station makes.)
//
// A read operation's body (readOp) may therefore run more than once: it must
// only read, and keep what it found in variables it sets afresh on every
// run, committing nothing (the position, the record buffer) until readOp has
// returned. A change's body (writeOp) runs once, under the exclusive lock.
//
// Holds (file_engine.cpp): HoldMode says how this station holds holdRecord: Own
// (its lock on the record's hold byte), TakenOver (the limit passed; it
// locks the byte after, and the first holder's writes are refused), or
// Unlocked (even that byte stayed locked for twice the limit: it holds the
// record with no lock at all, the last resort against waiting for ever).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "data/data_store.h"
#include "data/declarations.h"
#include "data/errors.h"
#include "data/file_map.h"
#include "data/file_names.h"
#include "data/header_lock.h"
#include "data/key_tree.h"
#include "data/memo_store.h"
#include "data/os_file.h"
#include "data/unit_cache.h"

namespace qv::data {

struct Bound {
    int kind = -1;                     // -1 before everything, 0 a value, +1 after everything
    std::array<std::uint8_t, kMaxKeyLength> key{};
    std::int64_t rec = 0;
};

struct Hint {
    std::uint64_t epoch = 0;           // valid while the engine's epoch is this
    bool exists = false;
    TreeCursor cursor;
};

// The leaf entries whose records were last loaded ahead of ordered reads.
struct LoadedAhead {
    std::uint64_t epoch = 0;           // valid while the engine's epoch is this
    std::uint32_t leaf = 0;
    int first = 0, last = 0;
    int count = 1;                     // how many the next load takes
};

// Records of a key order read ahead by an ordered read, with the same parts
// it read of its own record, and confirmed with it: entries of one leaf
// from the one after `from` on in the direction, none at either end of the
// leaf (their neighbours lie in other leaves). Valid while the cache epoch
// is the one they were read under; an ordered read whose hint lands on one
// of them takes it from here once the header shows nothing changed.
struct ReadAhead {
    static constexpr int kMost = 15;
    std::uint64_t epoch = 0;           // 0: none
    int key = -1;
    std::uint32_t leaf = 0;
    int from = 0, dir = 1, count = 0;
    std::vector<std::uint8_t> keys, records, memos;
    std::array<std::uint32_t, kMost> recs{};
    std::array<std::size_t, kMost> memoText{};
    // The entry at leaf index i, or -1.
    int find(std::uint32_t atLeaf, int i) const {
        if (atLeaf != leaf) return -1;
        const int j = (i - from) * dir - 1;
        return j >= 0 && j < count ? j : -1;
    }
};

struct Position {
    int key = -1;                      // 0-based key; -1 not set
    Bound forward;                     // next reads the first entry >= forward
    Bound backward;                    // previous reads the last entry <= backward
    Hint forwardHint, backwardHint;
    LoadedAhead ahead;
};

class FileEngine {
public:
    FileEngine(const FileDecl& decl, std::string folder, const Clock& clock);
    ~FileEngine();

    // ---- settings: what the RecordFile sets (record_file.h says what each does)
    struct Settings {
        std::chrono::milliseconds holdLimit{60000};
        std::function<bool()> holdWaitHook;
        WriteFault writeFault;         // hooked into every file of the engine as it opens them
        bool lockedReads = false;      // from the next opening
        // Told of each repair on the spot (record_file.h: setRepairWatch).
        std::function<void(const std::string&)> repaired;
    };
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }

    // ---- opening
    int openShared();                 // error code; files open when 0 or 67
    // Opens the data file (and memo) for a rebuild of a closed file; key
    // files are created when missing. Error code.
    int openForBuild();
    void closeFiles();
    bool isOpen() const { return open_; }
    bool readOnly() const { return readOnly_; }

    // ---- the operations: body(ReadView&, const DataHeader&) and
    // body(ChangeView&, DataHeader&); the views are valid only inside them
    class ReadView;
    class ChangeView;
    template <class Body> void readOp(Body&& body);
    // What a change writes: records (and keys, memos, the header), or only
    // the held mark of one record's slot.
    enum class Writes { Records, HeldMark };
    template <class Body> void writeOp(Body&& body, Writes writes = Writes::Records);

    // ---- holds
    // Waits; true once the hold is this station's, false when the wait hook
    // ended the wait (nothing held then).
    bool acquireHold(std::uint32_t n);
    void dropHoldLocks();
    // Clears the held mark of record n, unless another station has taken
    // the hold over meanwhile (the mark is then theirs); a change of its own.
    void clearHeldMark(std::uint32_t n);
    void checkHoldOf(std::uint32_t n) const;

    // ---- failures: the dump file and the repair mark (the failure is the
    // operation's Result, record_file.h)
    void fail(const StoreFailure& f);

    // ---- the RecordFile's place and buffers between operations
    // What a read found, kept here until it is confirmed: the slot (where
    // it was copied), the fields decoded into a record buffer of the
    // declaration's type, and the memo's text (the bytes after it unset).
    struct Scratch {
        std::vector<std::uint8_t> slot, memo, record;
        std::size_t memoText = 0;      // the length of the memo's text
    };
    Position& position() { return pos; }
    Scratch& scratch() { return scratch_; }
    ReadAhead& readAhead() { return readAhead_; }
    bool readsUnderLock() const { return lockedReads; }
    std::uint64_t cacheEpoch() const { return epoch; }

    // Whether nothing changed since the caches were last confirmed: the
    // header, read now, is the one they belong to and shows no change in
    // progress. What a confirmed read kept (the records read ahead) may then
    // be handed over without looking into the files again. False for a
    // station that reads under the lock (it must take it to know) and for
    // files refused as replaced.
    bool unchanged() {
        if (lockedReads || !haveHeader || !replaced_.empty()) return false;
        DataHeader h;
        try {
            readHeader(h);
        } catch (const StoreFailure&) {
            return false;  // the read that follows meets it
        }
        return !h.changing() && h == header;
    }

    // ---- reservation marks: record n, added to reserve its number for a
    // form, is being filled in by the station that has its mark (a lock
    // that goes with the station, however it ends)
    bool markReserved(std::uint32_t n);
    void unmarkReserved(std::uint32_t n);
    bool reservedByOther(std::uint32_t n);

private:
    struct KeyFile;
    int openDataFile(bool& ro);
    void finishOpening(bool readOnly);
    void readHeader(DataHeader& h) const;
    // Maps the header, and the data, memo and key files for reading where
    // the filesystem keeps mappings coherent; else reads go through pread.
    void mapFiles();
    void unmapFiles();
    void mapHeader();
    void unmapHeader();
    void adopt(const DataHeader& h);
    void dropCaches();
    // For the length of a read's body, the key files that are mapped are
    // read in place, under the standing guard of each mapping. A page found
    // cut from a file: finish() (which ends the scope when the body went
    // well) throws damage, and the next operation maps the file afresh
    // (renewMaps).
    class InPlaceReads {
    public:
        explicit InPlaceReads(FileEngine& e);
        ~InPlaceReads();
        InPlaceReads(const InPlaceReads&) = delete;
        InPlaceReads& operator=(const InPlaceReads&) = delete;
        void finish();

    private:
        void stop();
        FileEngine& e_;
        bool active_ = false;
    };
    bool inPlaceActive = false;
    std::uint64_t readingAt = 0;       // the keys whose trees read in place (bit k; all for k >= 64)
    // Maps afresh every mapping that met a page cut from its file (it holds
    // pages of zeros that are not the file's); at the start of an operation,
    // where nothing is read in place. Cheap when no guard faulted.
    void renewMaps();
    std::uint64_t faultsSeen = 0;      // standingFaults() when the maps were last renewed
    // A change's first and last writes (the "changing" mark and the header).
    void beginChange(DataHeader& h);
    void endChange(DataHeader& h, bool stamp);
    // A record change's first and last writes: beginChange and endChange
    // with the journal kept between them.
    void beginRecordChange(DataHeader& h);
    void endRecordChange(DataHeader& h, bool stamp);
    // Takes back a record change cut short by `f` (the header lock held);
    // sets f.mayHaveLanded when that fails after the record's slot was
    // written. Nothing when no record change is under way.
    void takeBack(StoreFailure& f);
    void setJournal(WriteJournal* j);
    // Rewrites every key file, after putting the data and memo files in
    // order when a change died midway (repair.h); under the exclusive lock.
    // With `wholeMemos`, a memo chain that leads past the end of the memo
    // file is damage first (it reads every chain).
    void rebuildKeys(DataHeader& h, bool wholeMemos = false);
    // The same for a change another station left unfinished (or a file
    // marked for repair), or for a key file found missing and made afresh
    // (`keyFileMade`), told to the repair watch.
    void repairOnTheSpot(DataHeader& h, bool keyFileMade);
public:
    // What a salvage found: the records it could not keep, and the records
    // it kept whose memo it had to end early.
    struct Salvaged {
        std::vector<std::uint32_t> lost, memoCut;
        // Of each record in memoCut: its stored bytes and memo as kept.
        std::vector<std::vector<std::uint8_t>> kept;
    };
    // Rewrites every key file after putting in order a data file that lost
    // records (cut short, or slots the header counts holding no record):
    // every whole record is kept; each slot that held none is made a
    // deleted one and named in `lost`. Takes the exclusive lock itself;
    // `after` runs under it once the header is written.
    Salvaged salvage(const std::function<void(const DataHeader&, const Salvaged&)>& after);

private:
    void markForRepair();
    // Damage that a repair cannot mend (size_checks.cpp): a data file
    // shorter than the header's slot count; a memo chain of an active record
    // that starts past the end of the memo file (reads every slot).
    // Both return the data file's length.
    std::uint64_t checkDataSize(const DataHeader& h) const;
    std::uint64_t checkDataSize(const DataHeader& h, std::uint64_t size) const;  // the file's size known
    void checkMemoHeads(const DataHeader& h);
    void hookWrites();
    // Whether the folder's paths still name the files this station has open
    // (file_engine.cpp says when it looks). A key file another took the
    // place of is opened afresh; a missing one is made afresh when `create`
    // (under the exclusive lock; the keys must then be rebuilt). A data or
    // memo file removed or replaced is refused. Returns how many key files
    // are missing (created, when `create`).
    int checkPlaces(bool create);
    // checkPlaces(false) for a read that met another station's change, made
    // only when the folder shows a name made, removed or replaced since it
    // was made last (one look at the folder instead of one at each file):
    // a file another took the place of, a rebuild that made a missing key
    // file afresh, a restore that moved files in, all change the folder.
    int checkPlacesForRead();
    struct FolderSeen {
        bool settled = false;          // the note may be trusted
        dev_t dev = 0;
        ino_t ino = 0;
        struct timespec mtime {}, ctime {};
    } folderSeen;
    bool folderUnchanged();
    void noteFolder();
    // The data or memo file found removed or replaced (its name; empty:
    // none): every operation is refused from then on, until the files are
    // closed.
    std::string replaced_;
    [[noreturn]] void refuseReplaced() const;

    const FileDecl& decl;
    std::string folder;
    const Clock& clock;
    Settings settings_;

    OsFile data;
    OsFile memoFile;
    // A read in a key order jumps about the data and memo files: a scan of
    // the whole order passes over the data file once for each value of the
    // key. So the data file is cached in pages, up to a data file of some
    // 110,000 problems whole, and the memo file a block at a time (a miss
    // reads the block, not a page around it).
    static constexpr std::size_t kDataCacheBytes = 12u << 20;
    static constexpr std::size_t kMemoCacheBytes = 2u << 20;
    UnitCache dataPages{4096, kDataCacheBytes / 4096};
    UnitCache memoCache{kMemoBlock, kMemoCacheBytes / kMemoBlock, kMemoHeader};
    // Where files are mapped, reads copy from the mappings instead and these
    // caches stay empty (the mapped pages are the operating system's).
    FileMap dataMap;
    FileMap memoMap;
    std::unique_ptr<MemoStore> memo;
    std::vector<std::unique_ptr<KeyFile>> keys;

    // The first page of the data file mapped shared, read-only: the header is
    // read from it without a system call (the operating system keeps it equal
    // to what pwrite wrote), under the standing fault guard: a file cut to
    // nothing under the mapping is damage, not a signal. Null when mapping
    // failed; then it is read.
    const std::uint8_t* headerMap = nullptr;
    StandingGuard headerGuard;
    // Every read takes the shared header lock and reads the header with
    // pread: on a network filesystem a client's cached pages (a mapped one
    // included) are made coherent only when a lock is taken, so a reader
    // without the lock could go on trusting another station's old header.
    // Set on opening for files on a network filesystem, and by the setting.
    bool lockedReads = false;
    Scratch scratch_;
    ReadAhead readAhead_;

    // The data file's length as the change under way found it and its own
    // slots added at the end left it (0: not known): a slot written there
    // needs no look at what is past the end.
    std::uint64_t dataLength = 0;
    // The record change under way, if any: its journal, the header it found,
    // and how to withdraw its change log entry.
    WriteJournal journal;
    bool recordChange = false;
    DataHeader changeFound;
    std::function<bool()> withdrawLogged;

    DataHeader header;                 // the header the caches belong to
    bool haveHeader = false;
    std::uint64_t epoch = 1;
    std::uint64_t misses = 0;
    Position pos;
    enum class HoldMode { None, Own, TakenOver, Unlocked } holdMode = HoldMode::None;
    std::uint32_t holdRecord = 0;

    bool open_ = false;
    bool readOnly_ = false;
};

// What a read operation's body works with: the key trees, slots and memos as
// the header it was given shows them.
class FileEngine::ReadView {
public:
    const FileDecl& decl() const { return e.decl; }
    KeyTree& tree(std::size_t k);
    void readSlot(std::uint32_t n, std::uint8_t* slot);
    // Starts bringing record n's cached slot into the processor's cache for
    // a read likely to come next (the cached data pages are far too many to
    // stay there).
    void prefetchSlot(const DataHeader& h, std::uint32_t n) {
        if (n == 0 || n > h.slots()) return;
        if (e.dataMap.mapped())
            e.dataMap.prefetch(h.slotOffset(n), e.decl.slotLength());
        else
            e.dataPages.prefetch(h.slotOffset(n), e.decl.slotLength());
    }
    // Loads the slots of records about to be read, and then the first
    // blocks of their memos, where the files are mapped: all of them at
    // once, so that their misses overlap instead of coming one per read.
    void loadAhead(const DataHeader& h, const std::uint32_t* records, int count);
    // Record n's slot where it lies in the data file's mapping, its status
    // checked as readSlot checks it; null where the file is not mapped or
    // the slot lies past the mapping (readSlot copies it then). A page cut
    // from the file reads as zeros there, and the body's end reports it;
    // like everything a body reads, its bytes count only once the header
    // read after the body shows no change.
    const std::uint8_t* slotInPlace(const DataHeader& h, std::uint32_t n);
    // The memo's text into `memo` (the declaration's memo length at most),
    // each block's text copied once, straight from the mapping where the
    // memo file is mapped. Returns the length of the text (up to its last
    // non-blank); the bytes after it are not set.
    std::size_t readMemo(std::uint32_t head, std::uint8_t* memo);
    // Whether an entry with this key value exists for a record other than `except`.
    bool hasValue(std::size_t k, const std::uint8_t* key, std::uint32_t except);
    // Changes whenever the caches are dropped: hints and loads noted under
    // another epoch are stale.
    std::uint64_t cacheEpoch() const { return e.epoch; }
    std::string keyFileName(std::size_t k) const { return fileName(e.decl, FilePart::Key, k); }

protected:
    friend class FileEngine;
    explicit ReadView(FileEngine& engine) : e(engine) {}
    void checkStatus(std::uint32_t n, std::uint8_t status) const;
    FileEngine& e;
};

// What a change's body works with besides: slots read afresh and written,
// the memo store, the change's first and last writes, and the holds of
// other stations. Under the exclusive lock.
class FileEngine::ChangeView : public ReadView {
public:
    void readSlotFresh(std::uint32_t n, std::uint8_t* slot);
    // The first bytes of slot n (status and memo head).
    void readSlotHeader(const DataHeader& h, std::uint32_t n, std::uint8_t* out, std::size_t length);
    // `was`, when given: the slot's first `len` bytes as this change read
    // them (the journal keeps them without reading them again, and bytes
    // known to lie inside the file may be written through its mapping).
    void writeSlot(std::uint32_t n, const std::uint8_t* slot, std::size_t len, const std::uint8_t* was = nullptr);
    MemoStore& memoStore() { return *e.memo; }
    // Before a record change's first write: room for its worst case in
    // every file it may lengthen (a slot at the end of the data file, a
    // whole memo at the end of the memo file, a split at every level of
    // each key file in `growingKeys`, null: all), and the change log's
    // `logRoom` (errno or 0). A full disk fails here, before anything is
    // written.
    void makeRoom(bool slot, bool memo, const std::vector<char>* growingKeys,
                  const std::function<int()>& logRoom);
    // A record change's first write (the "changing" mark, before any other)
    // and its last (the header with its counts, the mark cleared). Every
    // write between them is kept in the journal, to be taken back should
    // one fail.
    void beginChange(DataHeader& h) { e.beginRecordChange(h); }
    void endChange(DataHeader& h, bool stamp) { e.endRecordChange(h, stamp); }
    // The change log's entry for this change is written: should the change
    // fail after all, `withdraw` takes it back (false when it could not).
    void logged(std::function<bool()> withdraw) { e.withdrawLogged = std::move(withdraw); }
    // The first active record from `from` towards `to` (dir +1 or -1); 0 for none.
    std::uint32_t findActive(const DataHeader& h, std::uint32_t from, std::uint32_t to, int dir);
    bool heldByOther(std::uint32_t n, std::uint8_t status);
    void rebuildKeys(DataHeader& h, bool wholeMemos = false) { e.rebuildKeys(h, wholeMemos); }

private:
    friend class FileEngine;
    explicit ChangeView(FileEngine& engine) : ReadView(engine) {}
    void readSlotBytes(std::uint64_t off, std::uint8_t* out, std::size_t len);
};

// A reader that finds a change in progress gives the writer a moment and
// looks again without the lock, a few times, before it queues for the lock:
// a reader holding the lock shared makes the writer's next change wait for
// it, and with many readers the writer would hardly get in.
constexpr int kWriterPauses = 32;
void pauseForWriter();

template <class Body>
void FileEngine::readOp(Body&& body) {
    if (!replaced_.empty()) refuseReplaced();
    int pauses = 0;
    for (int attempt = 0;; ++attempt) {
        renewMaps();
        bool locked = lockedReads || attempt >= 3;
        if (locked) lockHeaderShared(data);
        DataHeader h1;
        try {
            readHeader(h1);
            if (h1.changing()) {
                if (!locked) {
                    if (pauses < kWriterPauses) {
                        ++pauses;
                        pauseForWriter();
                        --attempt;  // the pause is not a failed attempt
                        continue;
                    }
                    attempt = 2;  // wait for the writer: take the lock next
                    continue;
                }
                data.unlock(0, 1);
                writeOp([](ChangeView&, DataHeader&) {});  // the writer died: repair
                attempt = -1;
                continue;
            }
            if (!(haveHeader && h1 == header)) {
                // Another station's change: its files may no longer be this
                // station's. A key file gone is made afresh under the lock.
                if (checkPlacesForRead() > 0) {
                    if (locked) data.unlock(0, 1);
                    writeOp([](ChangeView&, DataHeader&) {});
                    attempt = -1;
                    continue;
                }
                adopt(h1);
            }
            std::uint64_t before = misses;
            ReadView view(*this);
            {
                InPlaceReads inPlace(*this);
                body(view, static_cast<const DataHeader&>(h1));
                inPlace.finish();
            }
            if (locked) {
                data.unlock(0, 1);
                return;
            }
            if (misses == before) return;
            DataHeader h2;
            readHeader(h2);
            if (h2 == h1) return;
            dropCaches();
        } catch (StoreFailure& f) {
            if (locked) {
                data.unlock(0, 1);
                // Damage may be the sign of a file replaced under the
                // station (a key file it shares with a data file that is
                // no longer its own): that, then, is the report.
                if (f.code == kDamagedFile) checkPlaces(false);
                throw;
            }
            if (f.code != kDamagedFile) throw;
            // What looked damaged may have been a change in progress: it is
            // reported only once it shows again under the lock.
            dropCaches();
            attempt = 2;
        }
    }
}

template <class Body>
void FileEngine::writeOp(Body&& body, Writes writes) {
    if (!replaced_.empty()) refuseReplaced();
    renewMaps();
    lockHeaderExclusive(data);
    try {
        DataHeader h;
        readHeader(h);
        // Before anything is written: the files are still the folder's.
        const bool known = haveHeader && h == header;
        bool keysMade = false;
        std::uint64_t size = 0;
        if (!known) {
            keysMade = checkPlaces(true) > 0;
        } else if (writes == Writes::Records) {
            // One look at the data file tells both whether it still has a
            // name and how long it is.
            const OsFile::Status st = data.status();
            if (st.unlinked) checkPlaces(true);  // refuses
            size = st.size;
        }
        if (keysMade || h.changing()) repairOnTheSpot(h, keysMade && !h.changing());
        // A change to a data file shorter than its header says would write
        // past the cut and leave a hole of zeros where records were: never.
        // A held mark alone, under a header this station knows, is written
        // only into the slot it has just read (a slot cut off is refused by
        // that read as the same missing part).
        dataLength = 0;
        if (!known) dataLength = checkDataSize(h);
        else if (writes == Writes::Records) dataLength = checkDataSize(h, size);
        adopt(h);
        ChangeView view(*this);
        body(view, h);
    } catch (StoreFailure& f) {
        takeBack(f);
        dropCaches();
        data.unlock(0, 1);
        throw;
    } catch (...) {
        StoreFailure f{kDiskError, 0, data.name(), ""};
        takeBack(f);
        dropCaches();
        data.unlock(0, 1);
        throw;
    }
    data.unlock(0, 1);
}

}  // namespace qv::data
