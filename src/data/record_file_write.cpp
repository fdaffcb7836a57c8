// Changes: add, put (rewrite), delete, and holds.
//
// Crash safety. Every write goes into the operating system's shared file
// cache: a pwrite, or, for bytes that lie inside the file already, a copy
// into a shared mapping of it (the same pages). So a station that is killed
// (kill -9, a crash of the program) loses none of the writes it made, only
// those it had not reached. What is at
// risk is one operation's sequence of writes. Each change therefore runs, under
// the exclusive header lock, in this order:
//
//   1. the header's change counter is bumped and the "changing" mark set
//      (bytes 69-70, one write) before anything else is written;
//   2. memo blocks, then the record slot, then the key entries;
//      a rewritten memo goes to blocks of its own and a deleted record's
//      chain is freed only after the slot no longer points at it, so that a
//      change cut short (a kill, a failed write) leaves every record whole,
//      as it was or as meant, its memo included; blocks it took and never
//      linked are found by the repair;
//   3. the history entry (the change log), then the header with its new
//      counts, the change stamp and the mark cleared.
//
// Before step 1 the change makes room for its worst case in every file it
// may lengthen (file_engine.h), so a full disk refuses it with nothing
// written. A write that fails after step 1 has the change taken back (the
// journal's bytes written back, the files cut back, the history entry
// withdrawn, the header restored with its counter moved on): the operation
// fails and the files are as they were. Only when taking back fails too may
// the change be in the files; the failure then says so (mayHaveLanded), and
// the mark left set has the next operation repair the file.
//
// A kill anywhere between 1 and 3 leaves the mark set, and the lock goes with
// the dead process. The next station to read the header (the next operation
// of any running station, or opening at start-up) meets the mark while the
// lock is free or after it got it, so it knows the change will never finish:
// a running station repairs the file on the spot (repair.cpp: slots, deleted
// chain, counters, memo free chain, all key files, under the exclusive lock);
// opening reports 46 "KEY FILE MUST BE REBUILT", and start-up's rebuild does
// the same repair. No reader ever uses key files while the mark is set, so a
// half-done split is never served. An add that returned wrote everything,
// including the cleared header, before it returned, so no later kill undoes
// it; an add killed midway survives the repair if its slot was written (but
// has no history entry, which is written last).
//
// A loss of power can reorder what reaches the disk (nothing is synced, as in
// the reference databases run without sync); the mark then may not protect,
// and `qvtool check` / `qvtool rebuild` are the remedy.
//
// Uniqueness is checked before step 1, so a refused add or put writes nothing.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "data/file_engine.h"
#include "data/history.h"
#include "data/record_file_guard.h"

namespace qv::data {
namespace {

struct KeyValues {
    std::vector<std::array<std::uint8_t, kMaxKeyLength>> value;
    std::vector<char> has;
    KeyValues(const FileDecl& d, const std::uint8_t* record)
        : value(d.keys.size()), has(d.keys.size()) {
        for (std::size_t k = 0; k < d.keys.size(); ++k) {
            buildKey(d, k, record, value[k].data());
            has[k] = recordHasKeyEntry(d, k, record);
        }
    }
};

// Reads slot n afresh for a rewrite or delete (under the header lock): false
// unless the record is active and no other station holds it.
bool readSlotForChange(FileEngine::ChangeView& c, const DataHeader& h, std::uint32_t n, std::uint8_t* slot) {
    if (n > h.slots()) return false;
    c.readSlotFresh(n, slot);
    return slotActive(slot[0]) && !c.heldByOther(n, slot[0]);
}

// Removes record n's entry from key k; a missing entry means a damaged key file.
void eraseEntry(FileEngine::ChangeView& c, std::size_t k, const std::uint8_t* value, std::uint32_t n) {
    if (!c.tree(k).erase(value, n))
        throwDamage(c.keyFileName(k), "ENTRY FOR RECORD " + std::to_string(n) + " IS MISSING");
}

// The stored image of a slot read for a change (record, then memo).
RecordImage storedImage(FileEngine::ChangeView& c, const std::uint8_t* slot) {
    const FileDecl& d = c.decl();
    RecordImage out(std::size_t(d.recordLength) + d.memoLength);
    std::copy_n(slot + kSlotHeader, d.recordLength, out.data());
    if (!d.hasMemo()) return out;
    std::uint8_t* memo = out.data() + d.recordLength;
    try {
        c.readMemo(get32(slot + 1), memo);
    } catch (const StoreFailure&) {
        // A memo that cannot be read is the change's business, not the history's.
        std::fill_n(memo, d.memoLength, std::uint8_t(' '));
    }
    return out;
}

}  // namespace

bool RecordFile::checkWritable() {
    holdNext_ = false;
    if (!requireOpen()) return false;
    if (engine_->readOnly()) {
        setError(kAccessDenied);
        return false;
    }
    return true;
}

void RecordFile::holdNextRead() {
    holdNext_ = true;
    setOk();
}

void RecordFile::releaseHold() {
    holdNext_ = false;
    if (!engine_->isOpen() || held_ == 0) {
        held_ = 0;
        setOk();
        return;
    }
    std::uint32_t n = held_;
    guarded([&] {
        engine_->clearHeldMark(n);
        setOk();
    });
    engine_->dropHoldLocks();
    held_ = 0;
}


void RecordFile::addRecord(bool reserve) {
    if (!checkWritable()) return;
    if (reserve) endReservation();
    const FileDecl& d = decl_;
    std::vector<std::uint8_t> slot(d.slotLength());
    encodeRecord(d, buffer_, slot.data() + kSlotHeader);
    KeyValues kv(d, slot.data() + kSlotHeader);
    bool dup = false;
    std::uint32_t n = 0;
    if (!guarded([&] {
        engine_->writeOp([&](FileEngine::ChangeView& c, DataHeader& h) {
            for (std::size_t k = 0; k < d.keys.size(); ++k)
                if (!d.keys[k].duplicates() && kv.has[k] && c.hasValue(k, kv.value[k].data(), 0)) {
                    dup = true;
                    return;
                }
            c.makeRoom(true, true, &kv.has, changeLog_.makeRoom);
            c.beginChange(h);
            std::uint32_t memoHead =
                d.hasMemo() ? c.memoStore().write(0, memoBytes(d, buffer_), d.memoLength) : 0;
            n = 0;
            std::uint32_t head = h.firstDeleted();
            if ((h.attributes() & kFileReusesDeleted) && head != 0 && head <= h.slots()) {
                std::uint8_t st[kSlotHeader];
                c.readSlotHeader(h, head, st, kSlotHeader);
                if (slotDeleted(st[0])) {
                    n = head;
                    h.setFirstDeleted(get32(st + 1));
                    if (h.deleted() > 0) h.setDeleted(h.deleted() - 1);
                }
            }
            if (n == 0) {
                n = h.slots() + 1;
                h.setSlots(n);
            }
            slot[0] = kSlotAdded;
            put32(slot.data() + 1, memoHead);
            c.writeSlot(n, slot.data(), slot.size());
            for (std::size_t k = 0; k < d.keys.size(); ++k)
                if (kv.has[k]) c.tree(k).insert(kv.value[k].data(), n);
            if (h.firstActive() == 0 || n < h.firstActive()) h.setFirstActive(n);
            if (n > h.lastActive()) h.setLastActive(n);
            // The mark before the change ends: no station sees the record
            // without it.
            if (reserve && engine_->markReserved(n)) reserved_ = n;
            if (changeLog_.record) c.logged(logChange(Write::Add, n, h.counterWord(), nullptr, true).withdraw);
            c.endChange(h, true);
        });
    }, [&](const StoreFailure&) { endReservation(); })) {
        if (mayHaveLanded_) mayHaveLandedAt_ = n;
        return;
    }
    if (dup) {
        setError(kDuplicateKey);
        return;
    }
    current_ = n;
    partial_ = false;  // the buffer is the record just written
    setOk();
    if (writeWatch_) reportWrite(Write::Add, nullptr);
}

void RecordFile::putRecord() {
    if (!checkWritable()) return;
    const FileDecl& d = decl_;
    std::uint32_t n = current_;
    // After a read that filled only some of the buffer, the rest is not the
    // record's: written back, it would overwrite the record's own.
    if (n == 0 || partial_) {
        setError(kRecordNotAvailable);
        return;
    }
    std::vector<std::uint8_t> slot(d.slotLength()), old(d.slotLength());
    encodeRecord(d, buffer_, slot.data() + kSlotHeader);
    KeyValues kv(d, slot.data() + kSlotHeader);
    int result = kOk;
    if (!guarded([&] {
        engine_->writeOp([&](FileEngine::ChangeView& c, DataHeader& h) {
            if (!readSlotForChange(c, h, n, old.data())) {
                result = kRecordNotAvailable;
                return;
            }
            KeyValues was(d, old.data() + kSlotHeader);
            const RecordImage before = changeLog_.record ? storedImage(c, old.data()) : RecordImage();
            std::vector<char> changed(d.keys.size());
            bool keyChanged = false;
            for (std::size_t k = 0; k < d.keys.size(); ++k) {
                changed[k] = was.has[k] != kv.has[k] ||
                             std::memcmp(was.value[k].data(), kv.value[k].data(), d.keyLength(k)) != 0;
                keyChanged = keyChanged || changed[k];
                if (changed[k] && !d.keys[k].duplicates() && kv.has[k] &&
                    c.hasValue(k, kv.value[k].data(), n)) {
                    result = kDuplicateKey;
                    return;
                }
            }
            std::vector<char> growing(d.keys.size());
            for (std::size_t k = 0; k < d.keys.size(); ++k) growing[k] = changed[k] && kv.has[k];
            c.makeRoom(false, true, &growing, changeLog_.makeRoom);
            c.beginChange(h);
            // A changed memo goes to blocks of its own; the old chain is
            // freed only once the slot points at the new one.
            const std::uint32_t oldHead = get32(old.data() + 1);
            const bool memoChanged =
                d.hasMemo() && !c.memoStore().holds(oldHead, memoBytes(d, buffer_), d.memoLength);
            std::uint32_t memoHead =
                memoChanged ? c.memoStore().write(0, memoBytes(d, buffer_), d.memoLength) : oldHead;
            slot[0] = std::uint8_t((old[0] | kSlotRewritten) & ~kSlotHeld);
            put32(slot.data() + 1, memoHead);
            c.writeSlot(n, slot.data(), slot.size(), old.data());
            if (memoChanged) c.memoStore().release(oldHead, d.memoLength);
            for (std::size_t k = 0; k < d.keys.size(); ++k) {
                if (!changed[k]) continue;
                if (was.has[k]) eraseEntry(c, k, was.value[k].data(), n);
                if (kv.has[k]) c.tree(k).insert(kv.value[k].data(), n);
            }
            if (changeLog_.record) c.logged(logChange(Write::Change, n, h.counterWord(), &before, true).withdraw);
            c.endChange(h, keyChanged);
        });
    })) {
        if (mayHaveLanded_) mayHaveLandedAt_ = n;
        return;
    }
    if (!endWriteOf(n, result)) return;
    setOk();
    if (writeWatch_) reportWrite(Write::Change, old.data());
}

void RecordFile::removeRecord() {
    if (!checkWritable()) return;
    const FileDecl& d = decl_;
    std::uint32_t n = current_;
    if (n == 0) {
        setError(kRecordNotAvailable);
        return;
    }
    std::vector<std::uint8_t> old(d.slotLength());
    int result = kOk;
    if (!guarded([&] {
        engine_->writeOp([&](FileEngine::ChangeView& c, DataHeader& h) {
            if (!readSlotForChange(c, h, n, old.data())) {
                result = kRecordNotAvailable;
                return;
            }
            KeyValues was(d, old.data() + kSlotHeader);
            const RecordImage before = changeLog_.record ? storedImage(c, old.data()) : RecordImage();
            const std::vector<char> none(d.keys.size(), 0);
            c.makeRoom(false, false, &none, changeLog_.makeRoom);
            c.beginChange(h);
            for (std::size_t k = 0; k < d.keys.size(); ++k)
                if (was.has[k]) eraseEntry(c, k, was.value[k].data(), n);
            std::uint8_t st[kSlotHeader];
            st[0] = kSlotDeleted;
            put32(st + 1, h.firstDeleted());
            c.writeSlot(n, st, kSlotHeader, old.data());
            if (d.hasMemo()) c.memoStore().release(get32(old.data() + 1), d.memoLength);
            h.setFirstDeleted(n);
            h.setDeleted(h.deleted() + 1);
            if (n == h.lastActive()) h.setLastActive(c.findActive(h, n - 1, 1, -1));
            if (n == h.firstActive())
                h.setFirstActive(c.findActive(h, n + 1, h.lastActive(), +1));
            if (changeLog_.record) c.logged(logChange(Write::Delete, n, h.counterWord(), &before, false).withdraw);
            c.endChange(h, true);
        });
    })) {
        if (mayHaveLanded_) mayHaveLandedAt_ = n;
        return;
    }
    if (!endWriteOf(n, result)) return;
    current_ = 0;
    setOk();
    if (writeWatch_) reportWrite(Write::Delete, old.data());
}

void RecordFile::reportWrite(Write w, const std::uint8_t* replacedSlot) {
    std::vector<std::max_align_t> replaced;
    if (replacedSlot) {
        replaced.resize(decl_.bufferSize / sizeof(std::max_align_t) + 1);
        decodeRecord(decl_, replacedSlot + kSlotHeader, replaced.data());
    }
    writeWatch_(w, w == Write::Delete ? nullptr : buffer_, replacedSlot ? replaced.data() : nullptr);
}

RecordFile::Logged RecordFile::logChange(Write w, RecordNumber n, std::uint16_t counterWord,
                                        const RecordImage* before, bool written) {
    const std::uint16_t now = counterWord & 0x7FFF;
    const RecordImage after = written ? image() : RecordImage();
    Logged l = changeLog_.record({w, n, std::uint16_t((now - 1) & 0x7FFF), now, before, written ? &after : nullptr});
    if (l.error != 0 && w != Write::Rebuild)
        throw StoreFailure{kDiskError, l.error, kHistoryFileName, std::string(kHistoryFileName) + ": WRITE FAILED"};
    return l;
}

bool RecordFile::endWriteOf(std::uint32_t n, int result) {
    if (result != kOk) {
        setError(result);
        return false;
    }
    if (held_ == n) {
        engine_->dropHoldLocks();
        held_ = 0;
    }
    return true;
}

}  // namespace qv::data
