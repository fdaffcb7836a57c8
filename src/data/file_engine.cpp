// The record file's engine: opening, the header protocol's pieces, the
// operations' views (cached access to slots, memo and nodes), the frame of a
// rebuild or repair (whose work is repair.cpp's), holds, reservation marks,
// and the end-of-program report.
//
// Holds. The held mark is one bit in the slot, so it cannot say whose hold
// it is. Beside the bit, the holding station keeps an open-file-description
// write lock on byte kHoldLockBase + 2n of the data file for as long as it
// holds record n. The lock says whose hold it is, and it vanishes when the
// holder closes the file or dies, so a mark left by a dead station is
// recognisable: the bit is set but nobody has the lock, and the next station
// simply takes the hold. A station that wants a record another live station
// holds polls for the lock; after the hold time limit it takes the hold over
// and marks that by locking byte +1, so the first holder, when it comes to
// write, sees it has been overtaken and gets "RECORD NOT AVAILABLE". When
// even byte +1 stays locked for twice the limit (a station that took the
// hold over is itself stuck), the waiting station holds the record without
// any lock: the unlocked hold mode. It then writes as if the hold were its
// own, and other stations' holds are not kept from it; it is the last
// resort that keeps a station from waiting for ever. Reads without hold
// ignore all of this.
//
// The wait runs on the station's clock (Clock::steady, Clock::pause), so a
// test's clock makes the limit and the hook's calls pass without real time.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <iterator>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "data/file_engine.h"
#include "data/history.h"
#include "data/invariants.h"
#include "data/repair.h"

namespace qv::data {

// Hold locks: record n is held by the station that locks byte
// kHoldLockBase + 2n of the data file; byte +1 is taken by a station that
// took the hold over after the time limit. Far beyond any data.
constexpr std::uint64_t kHoldLockBase = std::uint64_t(1) << 40;
// Reservation marks: record n is marked by the station that locks byte
// kReserveLockBase + n of the data file.
constexpr std::uint64_t kReserveLockBase = std::uint64_t(1) << 41;

struct FileEngine::KeyFile final : NodeStore {
    KeyFile(std::string n, std::uint64_t& missCount, const bool& inPlace, std::uint16_t keyLength)
        : nm(std::move(n)), misses(missCount), readsInPlace(inPlace), tree(*this, keyLength) {}
    const std::uint8_t* read(std::uint32_t node) override;
    void write(std::uint32_t node, const std::uint8_t* bytes) override;
    const std::string& name() const override { return nm; }
    std::uint64_t fileSize() const override { return file.size(); }

    std::string nm;
    std::uint64_t& misses;
    OsFile file;
    // 512 KB of nodes, for changes and for reads where the file is not
    // mapped (reads of a mapped file take nodes in place): the leaves a
    // seek lands on are rarely cached in a large key file, and every key
    // file of the problem log is large. A plain table: node n can only be
    // in the few frames of its set.
    UnitCache cache{kNodeSize, 1024};
    FileMap map;
    // The cached nodes read last: a walk through a leaf level reads the
    // same few nodes again and again. Forgotten whenever a node enters the
    // cache (it may take the frame of one of them).
    static constexpr unsigned kRecent = 8;
    struct Recent {
        std::uint32_t node = 0;   // node number + 1; 0: none
        const std::uint8_t* bytes = nullptr;
    } recent[kRecent];
    unsigned nextRecent = 0;
    unsigned lastRecent = 0;   // the one found last
    void forgetRecent() { std::fill(std::begin(recent), std::end(recent), Recent{}); }
    std::uint8_t* fill(std::uint32_t node);
    // The engine's mark for the length of a read's body: nodes of a mapped
    // file are read where they lie in the mapping (its standing guard
    // catches a page cut from the file).
    const bool& readsInPlace;
    KeyTree tree;
    std::uint64_t loadedEpoch = 0;
};

FileEngine::FileEngine(const FileDecl& d, std::string f, const Clock& c)
    : decl(d), folder(std::move(f)), clock(c),
      scratch_{std::vector<std::uint8_t>(d.slotLength()), std::vector<std::uint8_t>(d.memoLength),
               std::vector<std::uint8_t>(d.bufferSize), 0} {}

FileEngine::~FileEngine() { closeFiles(); }

namespace {

struct LockGuard {
    const OsFile& f;
    bool held = true;
    ~LockGuard() {
        if (held) {
            try {
                f.unlock(0, 1);
            } catch (...) {
            }
        }
    }
};

// A declaration whose keys or record do not fit the scratch buffers of the
// services is refused before anything is read.
void checkFitsScratch(const FileDecl& d) {
    if (fitsScratch(d.fields, d.keys, d.recordLength)) return;
    const std::string name = fileName(d, FilePart::Data);
    throw StoreFailure{kInvalidRecordDeclaration, 0, name,
                       name + ": " + std::string(errorText(kInvalidRecordDeclaration)) + " (a key longer than " +
                           std::to_string(kMaxKeyLength) + " bytes or a record longer than " +
                           std::to_string(kMaxRecordLength) + ")"};
}

}  // namespace

// The first step of either opening: the data file, after anything open is
// closed. Error code; ro tells whether it opened for reading only.
int FileEngine::openDataFile(bool& ro) {
    closeFiles();
    checkFitsScratch(decl);
    ro = false;
    const std::string dataName = fileName(decl, FilePart::Data);
    const int err = data.open(pathIn(folder, dataName), dataName, ro);
    if (err == ENOENT || err == ENOTDIR) return kFileNotFound;
    return err == 0 ? kOk : kAccessDenied;
}

// The last step of either opening, once every file is open.
void FileEngine::finishOpening(bool readOnly) {
    if (!memo) memo = std::make_unique<MemoStore>(memoFile, memoCache, misses);
    mapFiles();
    open_ = true;
    readOnly_ = readOnly;
    haveHeader = false;
    hookWrites();
    dropCaches();
}

int FileEngine::openShared() {
    bool ro = false;
    if (const int opened = openDataFile(ro); opened != kOk) return opened;
    const std::string dataName = fileName(decl, FilePart::Data);
    int err = 0;
    bool anyReadOnly = ro;
    int code = kOk;
    {
        lockHeaderShared(data);
        LockGuard guard{data};
        std::vector<std::uint8_t> head = readDataHead(data);
        std::string detail;
        code = checkDataHead(decl, head, &detail);
        if (code == kInvalidDataFile || code == kInvalidRecordDeclaration ||
            code == kInvalidKeyDeclaration) {
            throw StoreFailure{code, 0, dataName,
                               dataName + ": " + std::string(errorText(code)) + " (" + detail + ")"};
        }
        DataHeader h;
        std::memcpy(h.raw, head.data(), kHeaderSize);
        if (code == kOk && !h.changing()) checkDataSize(h);
        if (code == kOk && decl.hasMemo()) {
            std::string memoName = fileName(decl, FilePart::Memo);
            err = memoFile.open(pathIn(folder, memoName), memoName, ro);
            anyReadOnly = anyReadOnly || ro;
            std::uint8_t sig[kMemoHeader];
            if (err != 0 || memoFile.readSome(sig, kMemoHeader, 0) < kMemoHeader ||
                get16(sig) != kMemoSignature)
                code = kInvalidMemoFile;
            memo = std::make_unique<MemoStore>(memoFile, memoCache, misses);
            if (code == kOk && !h.changing()) checkMemoHeads(h);
        }
        for (std::size_t k = 0; k < decl.keys.size() && code == kOk; ++k) {
            auto kf = std::make_unique<KeyFile>(fileName(decl, FilePart::Key, k), misses, inPlaceActive,
                                                 decl.keyLength(k));
            err = kf->file.open(pathIn(folder, kf->nm), kf->nm, ro);
            anyReadOnly = anyReadOnly || ro;
            if (err == ENOENT) {
                code = kKeyFileMustBeRebuilt;
                break;
            }
            if (err != 0) {
                code = kAccessDenied;
                break;
            }
            // A key file holds nothing the records do not: one cut short or
            // with a header that makes no sense is rebuilt. One whose sound
            // header disagrees with the declaration stops the program.
            std::uint8_t node0[kNodeSize];
            if (kf->file.readSome(node0, kNodeSize, 0) < kNodeSize) {
                code = kKeyFileMustBeRebuilt;
                break;
            }
            KeyHeader kh;
            kh.parse(node0);
            if (!keyHeaderFault(kh, kf->file.size()).empty()) {
                code = kKeyFileMustBeRebuilt;
                break;
            }
            const std::uint8_t attrs = kKeyDuplicates | kKeyIgnoresCase | kKeyBlanksIndexed;
            std::string differs;
            if (kh.entryLength != decl.keyLength(k) + 4)
                differs = "entry length " + std::to_string(kh.entryLength) + ", declared " +
                          std::to_string(decl.keyLength(k) + 4);
            else if ((kh.attributes & attrs) != decl.keys[k].attributes)
                differs = "key attributes " + std::to_string(kh.attributes & attrs) + ", declared " +
                          std::to_string(decl.keys[k].attributes);
            if (!differs.empty()) {
                std::string n = kf->nm;
                std::string text = n + ": " + std::string(errorText(kInvalidKeyDeclaration));
                throw StoreFailure{kInvalidKeyDeclaration, 0, n, text + " (" + differs + ")"};
            }
            keys.push_back(std::move(kf));
        }
        if (code == kOk && h.changing()) code = kKeyFileMustBeRebuilt;
    }
    if (code != kOk) {
        closeFiles();
        return code;
    }
    finishOpening(anyReadOnly);
    return anyReadOnly ? kFileOpenedReadOnly : kOk;
}

int FileEngine::openForBuild() {
    bool ro = false;
    if (const int opened = openDataFile(ro); opened != kOk) return opened;
    if (ro) return kAccessDenied;
    const std::string dataName = fileName(decl, FilePart::Data);
    int err = 0;
    std::vector<std::uint8_t> head = readDataHead(data);
    std::string detail;
    int code = checkDataHead(decl, head, &detail);
    if (code == kInvalidDataFile || code == kInvalidRecordDeclaration || code == kInvalidKeyDeclaration)
        throw StoreFailure{code, 0, dataName,
                           dataName + ": " + std::string(errorText(code)) + " (" + detail + ")"};
    if (code != kOk) {
        closeFiles();
        return code;
    }
    if (decl.hasMemo()) {
        std::string memoName = fileName(decl, FilePart::Memo);
        err = memoFile.open(pathIn(folder, memoName), memoName, ro);
        std::uint8_t sig[kMemoHeader];
        if (err != 0 || ro || memoFile.readSome(sig, kMemoHeader, 0) < kMemoHeader ||
            get16(sig) != kMemoSignature) {
            closeFiles();
            return kInvalidMemoFile;
        }
    }
    for (std::size_t k = 0; k < decl.keys.size(); ++k) {
        auto kf = std::make_unique<KeyFile>(fileName(decl, FilePart::Key, k), misses, inPlaceActive,
                                                 decl.keyLength(k));
        err = kf->file.open(pathIn(folder, kf->nm), kf->nm, ro);
        if (err == ENOENT) err = kf->file.create(pathIn(folder, kf->nm), kf->nm, false);
        if (err != 0 || ro) {
            closeFiles();
            return kAccessDenied;
        }
        keys.push_back(std::move(kf));
    }
    finishOpening(false);
    return kOk;
}

// A change in progress lasts some microseconds while its writer runs: the
// reader lets the writer have this core (should it be waiting for one) and
// looks again, instead of sleeping for the timer's tens of microseconds.
void pauseForWriter() { sched_yield(); }

void FileEngine::closeFiles() {
    dropHoldLocks();
    unmapFiles();
    keys.clear();
    memo.reset();
    memoFile.close();
    data.close();
    open_ = false;
    haveHeader = false;
    folderSeen = FolderSeen{};
    replaced_.clear();
    pos = Position{};
}

void FileEngine::readHeader(DataHeader& h) const {
    // A header cut short is damage no repair mends: the file lost its
    // records' counts (and most likely the records).
    if (!headerMap) {
        if (data.readSome(h.raw, kHeaderSize, 0) < kHeaderSize)
            throwMissingPart(data.name(), "HEADER IS CUT SHORT");
        return;
    }
    // The header's bytes are read after whatever was read before them, and
    // before whatever is read after them: a read confirmed by the header
    // read next saw only bytes from before that header.
    std::atomic_thread_fence(std::memory_order_acquire);
    const bool faulted = headerGuard.faulted();  // and stays so until renewMaps
    std::memcpy(h.raw, headerMap, kHeaderSize);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (faulted || headerGuard.faulted())
        throwMissingPart(data.name(), "HEADER IS NO LONGER IN THE FILE (THE FILE WAS CUT SHORT)");
}

void FileEngine::mapFiles() {
    unmapFiles();
    lockedReads = settings_.lockedReads || data.onNetworkFilesystem();
    if (lockedReads) return;
    installFaultGuard();
    mapHeader();
    dataMap.map(data);
    if (memoFile.isOpen() && memoMap.map(memoFile)) memo->useMap(&memoMap);
    for (auto& kf : keys) kf->map.map(kf->file);
    // Where the files are mapped for reading, changes write the bytes they
    // overwrite inside the files through mappings too.
    data.setMappedWrites(true);
    memoFile.setMappedWrites(true);
    for (auto& kf : keys) kf->file.setMappedWrites(true);
}

// The header's page, under its standing fault guard; none when the system
// will not map it (the header is then read with a system call).
void FileEngine::mapHeader() {
    unmapHeader();
    void* p = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, data.fd(), 0);
    if (p == MAP_FAILED) return;
    headerMap = static_cast<const std::uint8_t*>(p);
    headerGuard.cover(headerMap, 4096);
}

void FileEngine::unmapHeader() {
    headerGuard.reset();
    if (headerMap) ::munmap(const_cast<std::uint8_t*>(headerMap), 4096);
    headerMap = nullptr;
}

void FileEngine::unmapFiles() {
    unmapHeader();
    dataMap.unmap();
    memoMap.unmap();
    if (memo) memo->useMap(nullptr);
    for (auto& kf : keys) kf->map.unmap();
    data.setMappedWrites(false);
    memoFile.setMappedWrites(false);
    for (auto& kf : keys) kf->file.setMappedWrites(false);
}

void FileEngine::adopt(const DataHeader& h) {
    if (haveHeader && h == header) return;
    checkDataSize(h);
    dropCaches();
    header = h;
    haveHeader = true;
}

void FileEngine::dropCaches() {
    dataPages.clear();
    memoCache.clear();
    if (memo) memo->forgetSize();
    for (auto& kf : keys) {
        kf->cache.clear();
        kf->forgetRecent();
        kf->tree.discardHeader();
    }
    ++epoch;
}

bool FileEngine::folderUnchanged() {
    if (lockedReads || !folderSeen.settled) return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    return st.st_dev == folderSeen.dev && st.st_ino == folderSeen.ino &&
           st.st_mtim.tv_sec == folderSeen.mtime.tv_sec && st.st_mtim.tv_nsec == folderSeen.mtime.tv_nsec &&
           st.st_ctim.tv_sec == folderSeen.ctime.tv_sec && st.st_ctim.tv_nsec == folderSeen.ctime.tv_nsec;
}

void FileEngine::noteFolder() {
    folderSeen = FolderSeen{};
    // A name made, removed or replaced in the folder sets its modification
    // time to the system's coarse clock. The note is trusted only when the
    // folder's times lie well before now: a change made after this look
    // then shows as a later time, even where the filesystem keeps times in
    // whole seconds.
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return;
    folderSeen.dev = st.st_dev;
    folderSeen.ino = st.st_ino;
    folderSeen.mtime = st.st_mtim;
    folderSeen.ctime = st.st_ctim;
    folderSeen.settled = st.st_mtim.tv_sec + 2 < now.tv_sec;
}

int FileEngine::checkPlacesForRead() {
    if (folderUnchanged()) return 0;
    noteFolder();
    return checkPlaces(false);
}

void FileEngine::beginChange(DataHeader& h) {
    std::uint16_t w = h.counterWord();
    w = std::uint16_t((((w & 0x7FFF) + 1) & 0x7FFF) | kChanging);
    h.setCounterWord(w);
    std::uint8_t b[2];
    put16(b, w);
    data.writeInside(b, 2, 69);
}

void FileEngine::endChange(DataHeader& h, bool stamp) {
    for (auto& kf : keys) kf->tree.flushHeader();
    if (stamp) {
        std::int32_t d, t;
        nextStamp(h, clock.today(), clock.now(), d, t);
        h.setStamp(d, t);
    }
    h.setCounterWord(std::uint16_t(h.counterWord() & ~kChanging));
    data.writeInside(h.raw, kHeaderSize, 0);
    header = h;
    haveHeader = true;
    // Positions noted before the change are stale; the key headers loaded
    // before it are not: this station has just written them.
    const std::uint64_t before = epoch++;
    for (auto& kf : keys)
        if (kf->loadedEpoch == before) kf->loadedEpoch = epoch;
}

void FileEngine::setJournal(WriteJournal* j) {
    data.setJournal(j);
    memoFile.setJournal(j);
    for (auto& kf : keys) kf->file.setJournal(j);
}

void FileEngine::beginRecordChange(DataHeader& h) {
    changeFound = h;
    recordChange = true;
    journal.clear();
    journal.keepOut(&data, kHeaderSize);
    setJournal(&journal);
    beginChange(h);
}

void FileEngine::endRecordChange(DataHeader& h, bool stamp) {
    endChange(h, stamp);
    recordChange = false;
    setJournal(nullptr);
    journal.clear();
    withdrawLogged = nullptr;
}

void FileEngine::takeBack(StoreFailure& f) {
    if (!recordChange) return;
    recordChange = false;
    setJournal(nullptr);
    const bool slotWritten = journal.touched(data);
    bool undone = false;
    try {
        if (withdrawLogged && !withdrawLogged())
            throw StoreFailure{kDiskError, 0, data.name(), "the change log entry could not be withdrawn"};
        journal.undo();
        // The header as the change found it, its counter moved on and the
        // mark cleared: the last write, so a failure before it leaves the
        // mark for a repair.
        DataHeader back = changeFound;
        back.setCounterWord(std::uint16_t(((changeFound.counterWord() & 0x7FFF) + 1) & 0x7FFF));
        data.write(back.raw, kHeaderSize, 0);
        undone = true;
    } catch (...) {
    }
    journal.clear();
    withdrawLogged = nullptr;
    haveHeader = false;
    if (!undone && slotWritten) {
        f.mayHaveLanded = true;
        f.message += " (THE CHANGE MAY HAVE BEEN WRITTEN: RUN QVTOOL CHECK)";
    }
}

void FileEngine::ChangeView::makeRoom(bool slot, bool memo, const std::vector<char>* growingKeys,
                                      const std::function<int()>& logRoom) {
    const DataHeader& h = e.header;
    if (slot) e.data.reserve(h.slotOffset(h.slots() + 1), e.decl.slotLength());
    if (memo && e.decl.hasMemo()) {
        const std::uint64_t blocks = MemoStore::maxBlocks(e.decl.memoLength) + 1;
        e.memoFile.reserve(e.memo->endOffset(), blocks * kMemoBlock);
    }
    for (std::size_t k = 0; k < e.keys.size(); ++k) {
        if (growingKeys && !(*growingKeys)[k]) continue;
        // An insert splits at most every level and adds a root above them,
        // each new node past the highest.
        const KeyHeader& kh = tree(k).header();
        const std::uint64_t nodes = std::uint64_t(kh.levels) + 2;
        e.keys[k]->file.reserve((std::uint64_t(kh.highest) + 1) * kNodeSize, nodes * kNodeSize);
    }
    if (logRoom) {
        if (const int err = logRoom())
            throw StoreFailure{kDiskError, err, kHistoryFileName, std::string(kHistoryFileName) + ": RESERVE FAILED"};
    }
}

void FileEngine::rebuildKeys(DataHeader& h, bool wholeMemos) {
    const bool wasChanging = h.changing();
    dataLength = 0;  // a repair may put the data file in order
    dropCaches();  // another station's unfinished change may be in them
    beginChange(h);
    std::vector<const OsFile*> keyFiles;
    for (auto& kf : keys) keyFiles.push_back(&kf->file);
    const RebuildFiles files{decl, folder, data, memoFile, keyFiles};
    if (wasChanging) {
        // A change writes its slot before the header that counts it, so a
        // header counting more slots than the file holds is damage, not an
        // unfinished change.
        checkDataSize(h);
        mendRecords(files, h);
        dropCaches();
    } else if (wholeMemos) {
        checkMemoChains(files, h);
    }
    rebuildKeyFiles(files, h);
    dropCaches();
    endChange(h, false);
}

FileEngine::Salvaged FileEngine::salvage(const std::function<void(const DataHeader&, const Salvaged&)>& after) {
    Salvaged out;
    renewMaps();
    lockHeaderExclusive(data);
    LockGuard guard{data};
    try {
        DataHeader h;
        readHeader(h);
        dropCaches();
        beginChange(h);
        std::vector<const OsFile*> keyFiles;
        for (auto& kf : keys) keyFiles.push_back(&kf->file);
        const RebuildFiles files{decl, folder, data, memoFile, keyFiles};
        out.lost = dropMissingRecords(files, h);
        mendRecords(files, h, &out.memoCut);
        dropCaches();
        rebuildKeyFiles(files, h);
        dropCaches();
        endChange(h, false);
        // The records kept with their memo cut short, as they are now.
        for (std::uint32_t n : out.memoCut) {
            std::vector<std::uint8_t> slot(decl.slotLength()), memoText(decl.memoLength);
            data.readExact(slot.data(), slot.size(), h.slotOffset(n), "RECORD");
            memo->read(get32(slot.data() + 1), memoText.data(), decl.memoLength);
            slot.erase(slot.begin(), slot.begin() + kSlotHeader);
            slot.insert(slot.end(), memoText.begin(), memoText.end());
            out.kept.push_back(std::move(slot));
        }
        if (after) after(h, out);
    } catch (...) {
        dropCaches();
        throw;
    }
    return out;
}

void FileEngine::repairOnTheSpot(DataHeader& h, bool keyFileMade) {
    const std::uint32_t slots = h.slots(), deleted = h.deleted();
    rebuildKeys(h);
    if (!settings_.repaired) return;
    std::string what = std::string(decl.name) + ".DAT: ";
    what += keyFileMade ? "a key file found missing was made afresh and its key files rebuilt"
                        : "a change left unfinished (or a mark for repair after damage) was put in order and its key "
                          "files rebuilt";
    if (h.slots() != slots || h.deleted() != deleted)
        what += " (records " + std::to_string(slots - deleted) + " before, " + std::to_string(h.slots() - h.deleted()) +
                " after)";
    settings_.repaired(what);
}

void FileEngine::hookWrites() {
    data.setWriteFault(&settings_.writeFault);
    memoFile.setWriteFault(&settings_.writeFault);
    for (auto& kf : keys) kf->file.setWriteFault(&settings_.writeFault);
}

void FileEngine::refuseReplaced() const {
    throwMissingPart(replaced_, "THE FILE WAS REMOVED OR REPLACED WHILE OPEN: START THE PROGRAM AGAIN");
}

int FileEngine::checkPlaces(bool create) {
    for (const OsFile* f : {&data, &memoFile})
        if (f->isOpen() && !f->stillAtPath()) replaced_ = f->name();
    if (!replaced_.empty()) refuseReplaced();
    int missing = 0;
    bool reopened = false;
    for (auto& kf : keys) {
        if (kf->file.stillAtPath()) continue;
        const std::string path = pathIn(folder, kf->nm);
        struct stat st {};
        const bool there = ::stat(path.c_str(), &st) == 0;
        if (!there && !create) {
            ++missing;
            continue;
        }
        kf->map.unmap();
        bool ro = false;
        int err = there ? kf->file.open(path, kf->nm, ro) : kf->file.create(path, kf->nm, false);
        if (err == EEXIST) err = kf->file.open(path, kf->nm, ro);  // made by a station opening meanwhile
        if (err != 0)
            throw StoreFailure{kDiskError, err, kf->nm, kf->nm + ": OPENING THE FILE THAT TOOK ITS PLACE FAILED"};
        kf->file.setWriteFault(&settings_.writeFault);
        if (!lockedReads) kf->map.map(kf->file);
        reopened = true;
        if (!there) ++missing;
    }
    if (reopened) dropCaches();
    return missing;
}

void FileEngine::markForRepair() {
    try {
        if (!data.isOpen()) return;
        lockHeaderExclusive(data);
        LockGuard guard{data};
        DataHeader h;
        readHeader(h);
        beginChange(h);
    } catch (...) {
    }
}

void FileEngine::renewMaps() {
    const std::uint64_t now = standingFaults();
    if (now == faultsSeen || inPlaceActive) return;
    faultsSeen = now;
    if (headerGuard.faulted()) mapHeader();
    dataMap.renew();
    memoMap.renew();
    for (auto& kf : keys) kf->map.renew();
}

const std::uint8_t* FileEngine::KeyFile::read(std::uint32_t n) {
    if (readsInPlace) {
        const std::uint64_t at = std::uint64_t(n) * kNodeSize;
        if (const std::uint8_t* p = map.inPlace(at, kNodeSize)) {
            // Past the end of a file cut inside its last page the bytes
            // read as zeros: a node without entries there was cut off.
            if (p[0] == 0 && at + kNodeSize > file.size())
                throwDamage(nm, "NODE " + std::to_string(n) + " IS CUT SHORT");
            return p;
        }
        // Past the reservation: read into the cache (the mapping is not
        // moved while nodes are read in place).
    }
    // A walk along a leaf level asks for the same node several times in a row.
    if (recent[lastRecent].node == n + 1) return recent[lastRecent].bytes;
    for (unsigned i = 0; i < kRecent; ++i)
        if (recent[i].node == n + 1) {
            lastRecent = i;
            return recent[i].bytes;
        }
    std::uint8_t* p = cache.find(n);
    if (!p) p = fill(n);
    lastRecent = nextRecent++ % kRecent;
    recent[lastRecent] = {n + 1, p};
    return p;
}

// A node not cached: copied out of the mapping where there is one (it shows
// what pwrite wrote, this station's changes included: the operating system
// keeps one copy of each page of the file), else read.
std::uint8_t* FileEngine::KeyFile::fill(std::uint32_t n) {
    std::uint8_t* p = cache.insert(n);
    forgetRecent();
    const std::uint64_t at = std::uint64_t(n) * kNodeSize;
    std::size_t got = 0;
    try {
        switch (readsInPlace ? FileMap::Copy::Outside : map.copy(p, at, kNodeSize)) {
            case FileMap::Copy::Done:
                got = kNodeSize;
                // Past the end of a file cut inside its last page the bytes
                // read as zeros: a node without entries there was cut off.
                if (p[0] == 0 && at + kNodeSize > file.size()) got = 0;
                break;
            case FileMap::Copy::Fault:
                break;
            case FileMap::Copy::Outside:
                got = file.readSome(p, kNodeSize, at);
                break;
        }
    } catch (...) {
        cache.forget(n);
        throw;
    }
    ++misses;
    if (got < kNodeSize) {
        cache.forget(n);
        throwDamage(nm, "NODE " + std::to_string(n) + " IS CUT SHORT");
    }
    return p;
}

void FileEngine::KeyFile::write(std::uint32_t n, const std::uint8_t* bytes) {
    std::uint64_t at = std::uint64_t(n) * kNodeSize;
    if (std::uint8_t* old = cache.find(n)) {
        // Only the bytes that differ from the node as it is on disk.
        std::size_t lo = 0, hi = kNodeSize;
        while (lo + 8 <= hi && std::memcmp(old + lo, bytes + lo, 8) == 0) lo += 8;
        while (lo < hi && old[lo] == bytes[lo]) ++lo;
        while (hi >= lo + 8 && std::memcmp(old + hi - 8, bytes + hi - 8, 8) == 0) hi -= 8;
        while (hi > lo && old[hi - 1] == bytes[hi - 1]) --hi;
        // The cached node is the file's (a change reads its nodes through
        // the cache, under the lock): the journal keeps it as it is.
        if (lo < hi) file.write(bytes + lo, hi - lo, at + lo, old + lo);
        std::memcpy(old, bytes, kNodeSize);
        return;
    }
    file.write(bytes, kNodeSize, at);
    std::memcpy(cache.insert(n), bytes, kNodeSize);
    forgetRecent();
}

FileEngine::InPlaceReads::InPlaceReads(FileEngine& e) : e_(e) {
    if (e_.inPlaceActive) return;  // an outer scope reads in place already
    e_.inPlaceActive = active_ = true;
}

FileEngine::InPlaceReads::~InPlaceReads() {
    if (active_) stop();
}

void FileEngine::InPlaceReads::stop() {
    e_.inPlaceActive = false;
    active_ = false;
    std::uint64_t set = e_.readingAt;
    e_.readingAt = 0;
    if (set == ~std::uint64_t(0)) {
        for (auto& kf : e_.keys) kf->tree.readAt(nullptr);
        return;
    }
    for (; set != 0; set &= set - 1) e_.keys[std::size_t(__builtin_ctzll(set))]->tree.readAt(nullptr);
}

void FileEngine::InPlaceReads::finish() {
    if (!active_) return;
    stop();
    // A page cut from a file read in place read as zeros: what the body
    // found is worthless. The mapping is made afresh by the next operation.
    if (standingFaults() == e_.faultsSeen) return;
    for (const FileMap* m : {&e_.dataMap, &e_.memoMap})
        if (m->faulted())
            throwMissingPart(m == &e_.dataMap ? e_.data.name() : e_.memoFile.name(),
                             "A PAGE OF RECORDS IS NO LONGER IN THE FILE (THE FILE WAS CUT SHORT)");
    for (auto& kf : e_.keys)
        if (kf->map.faulted())
            throwDamage(kf->nm, "A PAGE OF NODES IS NO LONGER IN THE FILE (THE FILE WAS CUT SHORT)");
}

KeyTree& FileEngine::ReadView::tree(std::size_t k) {
    KeyFile& kf = *e.keys[k];
    // Inside a read's body a mapped key file is read in place: what it reads
    // there is confirmed by the header read after the body.
    const bool inPlace = e.inPlaceActive && kf.map.mapped();
    if (inPlace) ++e.misses;
    if (kf.loadedEpoch != e.epoch) {
        kf.tree.load();
        kf.loadedEpoch = e.epoch;
    }
    // Where the reservation holds every node the header counts, the tree
    // reads them there without asking the store (InPlaceReads stops it).
    const bool whole = inPlace && (std::uint64_t(kf.tree.header().highest) + 1) * kNodeSize <= kf.map.reserved();
    kf.tree.readAt(whole ? kf.map.base() : nullptr);
    if (whole) e.readingAt |= k < 64 ? std::uint64_t(1) << k : ~std::uint64_t(0);
    return kf.tree;
}

void FileEngine::ReadView::readSlot(std::uint32_t n, std::uint8_t* slot) {
    const std::uint64_t off = e.header.slotOffset(n);
    const std::size_t len = e.decl.slotLength();
    switch (e.dataMap.copy(slot, off, len)) {
        case FileMap::Copy::Done:
            ++e.misses;
            // Every slot ever written has a status; zeros are the end of a
            // file cut short inside its last page.
            if (slot[0] == 0 && off + len > e.data.size()) break;
            checkStatus(n, slot[0]);
            return;
        case FileMap::Copy::Fault:
            break;
        case FileMap::Copy::Outside:
            if (e.dataPages.readThrough(e.data, off, slot, len, e.misses)) {
                checkStatus(n, slot[0]);
                return;
            }
            break;
    }
    throwMissingPart(e.data.name(), "RECORD " + std::to_string(n) + " IS CUT SHORT");
}

const std::uint8_t* FileEngine::ReadView::slotInPlace(const DataHeader& h, std::uint32_t n) {
    if (!e.inPlaceActive) return nullptr;
    const std::uint64_t off = h.slotOffset(n);
    const std::size_t len = e.decl.slotLength();
    const std::uint8_t* slot = e.dataMap.inPlace(off, len);
    if (!slot) return nullptr;
    ++e.misses;
    // Zeros are the end of a file cut short inside its last page.
    if (slot[0] == 0 && off + len > e.data.size())
        throwMissingPart(e.data.name(), "RECORD " + std::to_string(n) + " IS CUT SHORT");
    checkStatus(n, slot[0]);
    return slot;
}

// A slot the header counts holds an active or a deleted record; one that
// holds neither (zeros where the file lost its bytes) is a missing record.
void FileEngine::ReadView::checkStatus(std::uint32_t n, std::uint8_t status) const {
    if (!slotActive(status) && !slotDeleted(status))
        throwMissingPart(e.data.name(), "RECORD " + std::to_string(n) + " HOLDS NO RECORD (STATUS " +
                                            std::to_string(status) + ")");
}

// Under the exclusive lock the data file's mapping shows the file as it is
// (the operating system keeps one copy of each page, which pwrite changes):
// a change reads its slots there without a system call.
void FileEngine::ChangeView::readSlotBytes(std::uint64_t off, std::uint8_t* out, std::size_t len) {
    switch (e.dataMap.copy(out, off, len)) {
        case FileMap::Copy::Done:
            // Every slot ever written has a status; zeros are the end of a
            // file cut short inside its last page.
            if (out[0] != 0 || off + len <= e.data.size()) return;
            break;
        case FileMap::Copy::Fault:
            break;
        case FileMap::Copy::Outside:
            if (e.data.readSome(out, len, off) == len) return;
            break;
    }
    // Part of the data file is missing, which a repair would only hide.
    throwMissingPart(e.data.name(), "RECORD IS CUT SHORT");
}

void FileEngine::ChangeView::readSlotFresh(std::uint32_t n, std::uint8_t* slot) {
    const std::uint64_t off = e.header.slotOffset(n);
    readSlotBytes(off, slot, e.decl.slotLength());
    e.dataPages.update(off, slot, e.decl.slotLength());
}

void FileEngine::ReadView::loadAhead(const DataHeader& h, const std::uint32_t* records, int count) {
    if (!e.dataMap.mapped()) return;
    constexpr int kMost = 32;
    std::uint64_t offsets[kMost];
    std::uint32_t words[kMost];
    int n = 0;
    for (int i = 0; i < count && n < kMost; ++i)
        if (records[i] != 0 && records[i] <= h.slots()) offsets[n++] = h.slotOffset(records[i]) + 1;
    if (!e.dataMap.gather(offsets, std::size_t(n), e.decl.slotLength() - 1, words) || !e.memoMap.mapped())
        return;
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (words[i] != 0) offsets[m++] = memoBlockOffset(words[i]);
    e.memoMap.gather(offsets, std::size_t(m), kMemoBlock, words);
}

void FileEngine::ChangeView::writeSlot(std::uint32_t n, const std::uint8_t* slot, std::size_t len,
                                      const std::uint8_t* was) {
    std::uint64_t off = e.header.slotOffset(n);
    if (was) {
        e.data.write(slot, len, off, was);
    } else if (off == e.dataLength && off != 0) {
        // A slot added at the end of the file, whose length the change took.
        e.data.writePastEnd(slot, len, off, e.dataLength);
        e.dataLength = off + len;
    } else {
        e.data.write(slot, len, off);
    }
    e.dataPages.update(off, slot, len);
}

std::size_t FileEngine::ReadView::readMemo(std::uint32_t head, std::uint8_t* m) {
    if (head != 0 && e.inPlaceActive && e.memoMap.mapped()) {
        std::size_t text;
        if (e.memo->readInPlace(head, m, e.decl.memoLength, text)) return text;
    }
    return e.memo->read(head, m, e.decl.memoLength);
}

bool FileEngine::ReadView::hasValue(std::size_t k, const std::uint8_t* key, std::uint32_t except) {
    KeyTree& t = tree(k);
    TreeCursor c;
    if (!t.seekGE(key, kBelowAll, c)) return false;
    std::uint8_t kb[kNodeSize];
    for (;;) {
        std::uint32_t r;
        t.entry(c, kb, r);
        if (std::memcmp(kb, key, t.keyLength()) != 0) return false;
        if (r != except) return true;
        if (!t.step(c, +1)) return false;
    }
}

std::uint32_t FileEngine::ChangeView::findActive(const DataHeader& h, std::uint32_t from, std::uint32_t to,
                                                 int dir) {
    const std::size_t len = e.decl.slotLength();
    std::vector<std::uint8_t> buf(256 * len);
    std::uint32_t n = from;
    while (from != 0 && (dir > 0 ? n <= to : n >= to)) {
        std::uint32_t count = dir > 0 ? std::min<std::uint32_t>(256, to - n + 1)
                                      : std::min<std::uint32_t>(256, n - to + 1);
        std::uint32_t lo = dir > 0 ? n : n - count + 1;
        std::size_t got = e.data.readSome(buf.data(), count * len, h.slotOffset(lo));
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t idx = dir > 0 ? i : count - 1 - i;
            if ((idx + 1) * len > got) continue;
            if (slotActive(buf[idx * len])) return lo + idx;
        }
        if (dir > 0) {
            n += count;
        } else {
            if (lo == to) break;
            n = lo - 1;
        }
    }
    return 0;
}

bool FileEngine::acquireHold(std::uint32_t n) {
    if (holdMode != HoldMode::None && holdRecord == n) return true;
    dropHoldLocks();
    const std::uint64_t lockByte = kHoldLockBase + 2 * std::uint64_t(n);
    using namespace std::chrono;
    // The wait runs on the station's clock.
    const milliseconds start = clock.steady();
    milliseconds lastHook = start;
    for (;;) {
        if (data.tryLock(lockByte, 1, F_WRLCK)) {
            holdMode = HoldMode::Own;
            break;
        }
        const milliseconds now = clock.steady();
        if (now - start >= settings_.holdLimit) {
            if (data.tryLock(lockByte + 1, 1, F_WRLCK)) {
                holdMode = HoldMode::TakenOver;
                break;
            }
            if (now - start >= 2 * settings_.holdLimit) {
                holdMode = HoldMode::Unlocked;
                break;
            }
        }
        if (settings_.holdWaitHook && now - lastHook >= milliseconds(100)) {
            if (!settings_.holdWaitHook()) return false;
            lastHook = now;
        }
        clock.pause(milliseconds(10));
    }
    holdRecord = n;
    return true;
}

// A station holds one record at a time, and lets go only of the one it
// holds. Checked builds (data/invariants.h) refuse a release of another as
// a failure of the operation, before anything is written.
void FileEngine::checkHoldOf(std::uint32_t n) const {
    if constexpr (kCheckInvariants) {
        if (holdMode == HoldMode::None || holdRecord != n)
            throw StoreFailure{kDamagedFile, 0, data.name(),
                               data.name() + ": INVARIANT BROKEN: RECORD " + std::to_string(n) +
                                   " IS RELEASED BY A STATION THAT DOES NOT HOLD IT",
                               false};
    }
}

void FileEngine::dropHoldLocks() {
    if (holdMode == HoldMode::None) return;
    const std::uint64_t lockByte = kHoldLockBase + 2 * std::uint64_t(holdRecord);
    try {
        if (data.isOpen()) {
            if (holdMode == HoldMode::Own) data.unlock(lockByte, 1);
            if (holdMode == HoldMode::TakenOver) data.unlock(lockByte + 1, 1);
        }
    } catch (...) {
    }
    holdMode = HoldMode::None;
    holdRecord = 0;
}

void FileEngine::ChangeView::readSlotHeader(const DataHeader& h, std::uint32_t n, std::uint8_t* out,
                                            std::size_t length) {
    readSlotBytes(h.slotOffset(n), out, length);
}

void FileEngine::clearHeldMark(std::uint32_t n) {
    checkHoldOf(n);
    writeOp([&](ChangeView& c, DataHeader& h) {
        if (n > h.slots()) return;
        std::uint8_t st;
        c.readSlotHeader(h, n, &st, 1);
        const bool overtaken =
            holdMode == HoldMode::Own && data.lockedByOther(kHoldLockBase + 2 * std::uint64_t(n) + 1, 1);
        if ((st & kSlotHeld) && slotActive(st) && !overtaken) {
            const std::uint8_t was = st;
            st = std::uint8_t(st & ~kSlotHeld);
            c.writeSlot(n, &st, 1, &was);
        }
    }, Writes::HeldMark);
}

bool FileEngine::ChangeView::heldByOther(std::uint32_t n, std::uint8_t status) {
    if (!(status & kSlotHeld)) return false;
    const std::uint64_t lockByte = kHoldLockBase + 2 * std::uint64_t(n);
    if (e.holdMode != HoldMode::None && e.holdRecord == n)
        return e.holdMode == HoldMode::Own && e.data.lockedByOther(lockByte + 1, 1);
    return e.data.lockedByOther(lockByte, 1) || e.data.lockedByOther(lockByte + 1, 1);
}

bool FileEngine::markReserved(std::uint32_t n) { return data.tryLock(kReserveLockBase + n, 1, F_WRLCK); }
void FileEngine::unmarkReserved(std::uint32_t n) { data.unlock(kReserveLockBase + n, 1); }
bool FileEngine::reservedByOther(std::uint32_t n) { return data.lockedByOther(kReserveLockBase + n, 1); }

void FileEngine::fail(const StoreFailure& f) {
    const Result r{f.code, f.message, f.osError, f.file};
    // The dump file of the data folder keeps the report.
    std::string dump = pathIn(folder, "QVDUMP.TXT");
    if (FILE* out = std::fopen(dump.c_str(), "a")) {
        CalendarDate d = calendarDate(clock.today());
        ClockTime t = clockTime(clock.now());
        std::fprintf(out, "%04d-%02d-%02d %02d:%02d:%02d %s\n", d.year, d.month, d.day, t.hours,
                     t.minutes, t.seconds, formatReport(r).c_str());
        std::fclose(out);
    }
    if (f.code == kDamagedFile && open_ && f.repairMends) markForRepair();
    dropCaches();
}

}  // namespace qv::data

