// Reading: positioning in a key order (set, skip), ordered reads (next,
// previous), reads by record number or key value, and reads with hold.
//
// A position is a pair of bounds: `next` reads the first entry at or above
// the forward bound, `previous` the last entry at or below the backward
// bound. After reading entry (value, n) the bounds are (value, n+1) and
// (value, n-1), so other stations' adds and deletes between two reads never
// lose the place. Each read also notes the cursors of the neighbouring
// entries (hints); while nothing changed, the next read starts there without
// a search, and the end tests (eof, bof) come from them.
//
// Each read's look into the files is the body of a read operation, which
// may run more than once (a writer was at work meanwhile; file_engine.h):
// it fills a Found afresh each time, and the position and the record buffer
// change only once the operation is confirmed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "data/file_engine.h"
#include "data/record_file_guard.h"

namespace qv::data {
namespace {

// Records of a key order loaded ahead of ordered reads at once (see
// FileEngine::ReadView::loadAhead): from a new position one, then twice as many each
// time, up to a list's page: a seek reads one record, a list a page, a scan
// goes on.
constexpr int kLoadAhead = ReadAhead::kMost + 1;

bool seekBound(KeyTree& t, const Bound& b, int dir, TreeCursor& c) {
    if (dir > 0) {
        if (b.kind < 0) return t.first(c);
        if (b.kind > 0) return false;
        return t.seekGE(b.key.data(), b.rec, c);
    }
    if (b.kind > 0) return t.last(c);
    if (b.kind < 0) return false;
    return t.seekLE(b.key.data(), b.rec, c);
}

// What one read found, kept apart until the read is confirmed.
struct Found {
    std::uint64_t epoch = 0;               // the cache epoch its cursors belong to
    bool found = false;
    std::uint32_t rec = 0;
    std::array<std::uint8_t, kMaxKeyLength> key{};
    bool more[2] = {false, false};         // [0] backward, [1] forward
    TreeCursor near[2];
};

// Field by field: a read is short enough for a copy through a temporary
// to show.
void setHint(Hint& h, std::uint64_t epoch, bool exists, const TreeCursor& c) {
    h.epoch = epoch;
    h.exists = exists;
    h.cursor = c;
}

void neighbours(KeyTree& t, const TreeCursor& at, Found& f) {
    f.near[1] = at;
    f.more[1] = t.step(f.near[1], +1);
    f.near[0] = at;
    f.more[0] = t.step(f.near[0], -1);
}

// Key value of key k (0-based) from a record buffer; false when the value has
// no entry in that key (blank, and the key leaves blanks out).
bool bufferKey(const FileDecl& d, const void* buffer, std::size_t k, std::uint8_t* out) {
    // Only the key's field: the key value and the blank test read nothing else.
    std::uint8_t rec[kMaxRecordLength];
    encodeField(d.keyField(k), buffer, rec);
    buildKey(d, k, rec, out);
    return recordHasKeyEntry(d, k, rec);
}

using Scratch = FileEngine::Scratch;
using MemoRead = RecordFile::MemoRead;

// What a read takes of a record: the plan's fields and the memo unless
// `memo` is None.
struct Parts {
    const FieldPlan& plan;
    MemoRead memo;
};

// Record n's parts: its fields decoded into `record` straight from where
// the slot lies in the mapping (or from a copy in `slotCopy` where the file
// is not mapped), its memo's text into `memo`.
void readParts(FileEngine::ReadView& r, const DataHeader& h, std::uint32_t n, Parts parts, std::uint8_t* slotCopy,
               std::uint8_t* record, std::uint8_t* memo, std::size_t& memoText, bool& active) {
    active = false;
    if (n == 0 || n > h.slots()) return;
    const std::uint8_t* slot = r.slotInPlace(h, n);
    if (!slot) {
        r.readSlot(n, slotCopy);
        slot = slotCopy;
    }
    if (!slotActive(slot[0])) return;
    parts.plan.decode(slot + kSlotHeader, record);
    memoText = r.decl().hasMemo() && parts.memo != MemoRead::None ? r.readMemo(get32(slot + 1), memo) : 0;
    active = true;
}

void readRecord(FileEngine::ReadView& r, const DataHeader& h, std::uint32_t n, Scratch& s, Parts parts,
                bool& active) {
    readParts(r, h, n, parts, s.slot.data(), s.record.data(), s.memo.data(), s.memoText, active);
}

// Reads ahead the entries after cursor c in the direction whose records
// `records` names (up to ReadAhead::kMost), as far as the leaf's inside
// goes; the epoch they count under once the read that reads them is
// confirmed (0: none read). A record that cannot be read ends them: the
// read that reaches it meets what is wrong with it.
std::uint64_t readAhead(FileEngine::ReadView& r, const DataHeader& h, KeyTree& t, std::size_t key,
                        const TreeCursor& c, int dir, const std::uint32_t* records, int n, Parts parts,
                        ReadAhead& ra, std::uint8_t* slotCopy) {
    ra.epoch = 0;
    ra.count = 0;
    const int size = t.leafEntries(c);
    const FileDecl& d = r.decl();
    if (ra.records.empty()) {
        ra.keys.resize(ReadAhead::kMost * kMaxKeyLength);
        ra.records.resize(ReadAhead::kMost * d.bufferSize);
        ra.memos.resize(ReadAhead::kMost * std::size_t(d.memoLength));
    }
    // The entries inside the leaf, their keys taken at once.
    int inside = 0;
    for (int j = 1; j < n && inside < ReadAhead::kMost; ++j) {
        const int i = c.index + dir * j;
        if (i < 1 || i > size - 2) break;
        ++inside;
    }
    if (inside == 0) return 0;
    t.leafKeys(c.leaf, c.index + dir, dir, inside, ra.keys.data(), kMaxKeyLength);
    int count = 0;
    for (int j = 1; j <= inside; ++j) {
        const std::uint32_t rec = records[j];
        bool active = false;
        try {
            readParts(r, h, rec, parts, slotCopy, ra.records.data() + count * d.bufferSize,
                      ra.memos.data() + count * std::size_t(d.memoLength), ra.memoText[count], active);
        } catch (const StoreFailure&) {
            break;
        }
        if (!active) break;
        ra.recs[count++] = rec;
    }
    if (count == 0) return 0;
    ra.key = int(key);
    ra.leaf = c.leaf;
    ra.from = c.index;
    ra.dir = dir;
    ra.count = count;
    return r.cacheEpoch();
}

void readEntryRecord(FileEngine::ReadView& r, const DataHeader& h, std::uint32_t n, Scratch& s, Parts parts,
                     std::size_t key) {
    bool active;
    readRecord(r, h, n, s, parts, active);
    if (!active)
        throwDamage(r.keyFileName(key),
                    "ENTRY FOR RECORD " + std::to_string(n) + " HAS NO ACTIVE RECORD");
}

}  // namespace

RecordFile::HeldRead RecordFile::holdAndReread(std::uint32_t n) {
    Scratch& s = engine_->scratch();
    if (held_ != 0 && held_ != n) release();
    if (!engine_->acquireHold(n)) return HeldRead::Ended;
    bool alive = false;
    try {
        engine_->writeOp([&](FileEngine::ChangeView& c, DataHeader& h) {
            if (n > h.slots()) return;
            c.readSlotFresh(n, s.slot.data());
            if (!slotActive(s.slot[0])) return;
            if (!(s.slot[0] & kSlotHeld)) {
                const std::uint8_t was = s.slot[0];
                s.slot[0] |= kSlotHeld;
                c.writeSlot(n, s.slot.data(), 1, &was);
            }
            wholePlan_.decode(s.slot.data() + kSlotHeader, s.record.data());
            s.memoText = decl_.hasMemo() ? c.readMemo(get32(s.slot.data() + 1), s.memo.data()) : 0;
            alive = true;
        }, FileEngine::Writes::HeldMark);
    } catch (...) {
        // The held mark could not be written (or the record read): the read
        // fails, and the hold goes with it, so that no other station waits
        // for a record this one does not hold. A mark that did reach the
        // disk is no hold without its lock.
        engine_->dropHoldLocks();
        held_ = 0;
        throw;
    }
    if (!alive) {
        engine_->dropHoldLocks();
        held_ = 0;
        return HeldRead::Gone;
    }
    held_ = n;
    return HeldRead::Held;
}

void RecordFile::commitRecord(std::uint32_t n, const FieldPlan& plan, MemoRead memo) {
    const Scratch& s = engine_->scratch();
    commitParts(n, plan, memo, s.record.data(), s.memo.data(), s.memoText);
}

void RecordFile::commitParts(std::uint32_t n, const FieldPlan& plan, MemoRead memo, const std::uint8_t* record,
                             const std::uint8_t* memoText, std::size_t memoLength) {
    plan.copy(record, buffer_);
    const bool memoLines = decl_.hasMemo() && memo == MemoRead::Lines;
    if (memoLines) {
        std::uint8_t* lines = memoBytes(decl_, buffer_);
        std::memcpy(lines, memoText, memoLength);
        std::memset(lines + memoLength, ' ', decl_.memoLength - memoLength);
    }
    memoAt_ = memoText;
    memoTextRead_ = memo == MemoRead::None ? 0 : memoLength;
    partial_ = !plan.whole() || (decl_.hasMemo() && !memoLines);
    current_ = n;
}

bool RecordFile::readOnly(std::initializer_list<std::string_view> fields, MemoRead memo) {
    std::uint64_t bits = 0;
    for (std::string_view name : fields) {
        const int i = findField(decl_, name);
        if (i < 0) return false;
        if (i < 64) bits |= std::uint64_t(1) << i;
    }
    // Planned afresh only when the names change: a caller may name its
    // fields before every read.
    if (partPlan_.fields() != bits) partPlan_ = FieldPlan(decl_, bits);
    readPart_ = true;
    memoRead_ = memo;
    engine_->readAhead().epoch = 0;  // read with other parts
    return true;
}

void RecordFile::readWhole() {
    readPart_ = false;
    memoRead_ = MemoRead::Lines;
    engine_->readAhead().epoch = 0;
}

std::string_view RecordFile::memoText() const {
    return {reinterpret_cast<const char*>(memoAt_), memoAt_ ? memoTextRead_ : 0};
}

bool RecordFile::keyIndex(Key key, std::size_t& k) {
    if (key.number < 1 || std::size_t(key.number) > decl_.keys.size()) {
        setError(kRecordNotAvailable);
        return false;
    }
    k = std::size_t(key.number - 1);
    return true;
}

void RecordFile::setPosition(Key key, int mode, RecordNumber pointer) {
    std::size_t k;
    if (!requireOpen() || !keyIndex(key, k)) return;
    Position& p = engine_->position();
    p = Position{};
    p.key = int(k);
    if (mode == 0) {
        p.forward.kind = -1;
        p.backward.kind = +1;
    } else {
        p.forward.kind = p.backward.kind = 0;
        bufferKey(decl_, buffer_, k, p.forward.key.data());
        p.backward.key = p.forward.key;
        p.forward.rec = mode == 1 ? kBelowAll : std::int64_t(pointer);
        p.backward.rec = mode == 1 ? kAboveAll : std::int64_t(pointer);
    }
    guarded([&] {
        Found f;
        bool backLater = false;
        engine_->readOp([&](FileEngine::ReadView& r, const DataHeader&) {
            f.epoch = r.cacheEpoch();
            backLater = false;
            KeyTree& t = r.tree(k);
            f.more[1] = seekBound(t, p.forward, +1, f.near[1]);
            // The first entry at or above the forward bound also tells the
            // last one at or below the backward bound, unless it lies
            // between the two bounds.
            if (mode != 0 && f.more[1]) {
                std::uint8_t key[kMaxKeyLength];
                std::uint32_t rec;
                t.entry(f.near[1], key, rec);
                int c = std::memcmp(key, p.backward.key.data(), t.keyLength());
                if (c == 0 && std::int64_t(rec) == p.backward.rec) {
                    f.more[0] = true;
                    f.near[0] = f.near[1];
                    return;
                }
                if (c > 0 || (c == 0 && std::int64_t(rec) > p.backward.rec)) {
                    f.near[0] = f.near[1];
                    f.more[0] = t.step(f.near[0], -1);
                    return;
                }
                // An entry of the value itself: there is one at or below the
                // backward bound, but which (the value's last) is left to a
                // read backwards to seek: a list set at a value mostly reads
                // on forwards.
                f.more[0] = backLater = true;
                return;
            }
            f.more[0] = seekBound(t, p.backward, -1, f.near[0]);
        });
        p.forwardHint = {f.epoch, f.more[1], f.near[1]};
        // Epoch 0 is never the engine's: a read backwards seeks the bound.
        p.backwardHint = {backLater ? 0 : f.epoch, f.more[0], f.near[0]};
        eof_ = !f.more[1];
        bof_ = !f.more[0];
        setOk();
    });
}


void RecordFile::readInOrder(int dir) {
    bool holding = holdNext_ && !engine_->readOnly();
    holdNext_ = false;
    if (!requireOpen()) return;
    Position& p = engine_->position();
    if (p.key < 0) {
        setError(kRecordNotAvailable);
        return;
    }
    std::size_t k = std::size_t(p.key);
    Scratch& s = engine_->scratch();
    const Parts parts{readPlan(), memoRead_};
    // Reads ahead serve the reads that follow while nothing changes; a read
    // with hold reads its record afresh anyway, and a station that reads
    // under the lock would have to take it to know.
    const bool ahead = !holding && !engine_->readsUnderLock();
    if (ahead && readFromAhead(dir)) return;
    ReadAhead& ra = engine_->readAhead();
    guarded([&] {
        Found f;
        for (;;) {
            std::uint64_t aheadEpoch = 0;
            engine_->readOp([&](FileEngine::ReadView& r, const DataHeader& h) {
                f.epoch = r.cacheEpoch();
                aheadEpoch = 0;
                KeyTree& t = r.tree(k);
                f.found = f.more[0] = f.more[1] = false;
                Hint& hint = dir > 0 ? p.forwardHint : p.backwardHint;
                TreeCursor c;
                if (hint.epoch == f.epoch)
                    f.found = hint.exists, c = hint.cursor;
                else
                    f.found = seekBound(t, dir > 0 ? p.forward : p.backward, dir, c);
                if (!f.found) return;
                t.entry(c, f.key.data(), f.rec);
                // A note, not a finding: it may change on a run that does not count.
                LoadedAhead& loaded = p.ahead;
                std::uint32_t records[kLoadAhead];
                int n = 0;
                if (loaded.epoch != f.epoch || loaded.leaf != c.leaf ||
                    (dir > 0 ? c.index > loaded.last : c.index < loaded.last) ||
                    (dir > 0 ? c.index < loaded.first : c.index > loaded.first)) {
                    n = t.leafRecords(c, dir, records, loaded.count);
                    r.loadAhead(h, records, n);
                    loaded = {f.epoch, c.leaf, c.index, c.index + dir * (n - 1),
                              std::min(2 * loaded.count, kLoadAhead)};
                }
                readEntryRecord(r, h, f.rec, s, parts, k);
                neighbours(t, c, f);
                // The records loaded after this one are read too, to be
                // handed over by the reads that reach them.
                if (ahead && n > 1)
                    aheadEpoch = readAhead(r, h, t, k, c, dir, records, n, parts, ra, s.slot.data());
                if (f.more[dir > 0]) {
                    std::uint32_t after;
                    t.entry(f.near[dir > 0], nullptr, after);
                    r.prefetchSlot(h, after);
                }
            });
            // Confirmed with the read that read them.
            if (aheadEpoch != 0) ra.epoch = aheadEpoch;
            if (!f.found) {
                (dir > 0 ? eof_ : bof_) = true;
                setError(kRecordNotAvailable);
                return;
            }
            if (holding) {
                HeldRead r = holdAndReread(f.rec);
                if (r == HeldRead::Gone) continue;
                if (r == HeldRead::Ended) {
                    setError(kEndedWhileWaiting);
                    return;
                }
            }
            p.forward = {0, f.key, std::int64_t(f.rec) + 1};
            p.backward = {0, f.key, std::int64_t(f.rec) - 1};
            // The hints belong to the caches the read found them in: a hold
            // taken since may have seen another station's change.
            setHint(p.forwardHint, f.epoch, f.more[1], f.near[1]);
            setHint(p.backwardHint, f.epoch, f.more[0], f.near[0]);
            eof_ = !f.more[1];
            bof_ = !f.more[0];
            if (holding)
                commitRecord(f.rec, wholePlan_, MemoRead::Lines);
            else
                commitRecord(f.rec, readPlan(), memoRead_);
            setOk();
            return;
        }
    });
}


bool RecordFile::readFromAhead(int dir) {
    Position& p = engine_->position();
    const Hint& hint = dir > 0 ? p.forwardHint : p.backwardHint;
    ReadAhead& ra = engine_->readAhead();
    if (!hint.exists || ra.epoch == 0 || hint.epoch != ra.epoch || ra.key != p.key) return false;
    const int j = ra.find(hint.cursor.leaf, hint.cursor.index);
    if (j < 0 || ra.epoch != engine_->cacheEpoch() || !engine_->unchanged()) return false;
    const TreeCursor c = hint.cursor;
    const std::uint32_t rec = ra.recs[std::size_t(j)];
    std::array<std::uint8_t, kMaxKeyLength> key;
    std::memcpy(key.data(), ra.keys.data() + std::size_t(j) * kMaxKeyLength, kMaxKeyLength);
    p.forward = {0, key, std::int64_t(rec) + 1};
    p.backward = {0, key, std::int64_t(rec) - 1};
    // Inside the leaf, both neighbours are its own entries.
    setHint(p.forwardHint, ra.epoch, true, TreeCursor{c.leaf, c.index + 1});
    setHint(p.backwardHint, ra.epoch, true, TreeCursor{c.leaf, c.index - 1});
    eof_ = bof_ = false;
    commitParts(rec, readPlan(), memoRead_, ra.records.data() + std::size_t(j) * decl_.bufferSize,
                ra.memos.data() + std::size_t(j) * decl_.memoLength, ra.memoText[std::size_t(j)]);
    setOk();
    return true;
}

void RecordFile::skipRecords(int count) {
    if (!requireOpen()) return;
    Position& p = engine_->position();
    if (p.key < 0) {
        setError(kRecordNotAvailable);
        return;
    }
    if (count == 0) {
        setOk();
        return;
    }
    std::size_t k = std::size_t(p.key);
    int dir = count > 0 ? +1 : -1;
    long steps = count > 0 ? long(count) : -long(count);
    guarded([&] {
        Found f;
        TreeCursor edge;
        bool edgeExists = false;
        engine_->readOp([&](FileEngine::ReadView& r, const DataHeader&) {
            KeyTree& t = r.tree(k);
            f = Found{};
            f.epoch = r.cacheEpoch();
            Hint& hint = dir > 0 ? p.forwardHint : p.backwardHint;
            TreeCursor c;
            bool ok;
            if (hint.epoch == f.epoch)
                ok = hint.exists, c = hint.cursor;
            else
                ok = seekBound(t, dir > 0 ? p.forward : p.backward, dir, c);
            for (long i = 1; ok && i < steps; ++i) ok = t.step(c, dir);
            if (ok) {
                f.found = true;
                t.entry(c, f.key.data(), f.rec);
                neighbours(t, c, f);
            } else {
                // Past the end: the far end's entry is the neighbour back.
                edgeExists = dir > 0 ? t.last(edge) : t.first(edge);
            }
        });
        if (f.found) {
            p.forward = {0, f.key, std::int64_t(f.rec) + 1};
            p.backward = {0, f.key, std::int64_t(f.rec) - 1};
            p.forwardHint = {f.epoch, f.more[1], f.near[1]};
            p.backwardHint = {f.epoch, f.more[0], f.near[0]};
            eof_ = !f.more[1];
            bof_ = !f.more[0];
        } else {
            Bound end;
            end.kind = dir;
            p.forward = p.backward = end;
            Hint none{f.epoch, false, {}};
            Hint back{f.epoch, edgeExists, edge};
            p.forwardHint = dir > 0 ? none : back;
            p.backwardHint = dir > 0 ? back : none;
            eof_ = !p.forwardHint.exists;
            bof_ = !p.backwardHint.exists;
        }
        setOk();
    });
}

void RecordFile::getRecord(RecordNumber number) {
    bool holding = holdNext_ && !engine_->readOnly();
    holdNext_ = false;
    if (!requireOpen()) return;
    if (number == 0) {
        current_ = 0;
        setError(kRecordNotFound);
        return;
    }
    Scratch& s = engine_->scratch();
    guarded([&] {
        bool active = false;
        engine_->readOp([&](FileEngine::ReadView& r, const DataHeader& h) {
            readRecord(r, h, number, s, {readPlan(), memoRead_}, active);
        });
        if (active && holding) {
            HeldRead r = holdAndReread(number);
            if (r == HeldRead::Ended) {
                setError(kEndedWhileWaiting);
                return;
            }
            active = r == HeldRead::Held;
        }
        if (!active) {
            setError(kRecordNotFound);
            return;
        }
        if (holding)
            commitRecord(number, wholePlan_, MemoRead::Lines);
        else
            commitRecord(number, readPlan(), memoRead_);
        setOk();
    });
}

void RecordFile::getByKey(Key key) {
    bool holding = holdNext_ && !engine_->readOnly();
    holdNext_ = false;
    std::size_t k;
    if (!requireOpen() || !keyIndex(key, k)) return;
    std::uint8_t want[kMaxKeyLength];
    if (!bufferKey(decl_, buffer_, k, want)) {
        setError(kRecordNotFound);
        return;
    }
    Scratch& s = engine_->scratch();
    guarded([&] {
        for (;;) {
            std::uint32_t rec = 0;
            engine_->readOp([&](FileEngine::ReadView& v, const DataHeader& h) {
                rec = 0;
                KeyTree& t = v.tree(k);
                TreeCursor c;
                if (!t.seekGE(want, kBelowAll, c)) return;
                std::uint8_t got[kMaxKeyLength];
                std::uint32_t r;
                t.entry(c, got, r);
                if (std::memcmp(got, want, t.keyLength()) != 0) return;
                readEntryRecord(v, h, r, s, {readPlan(), memoRead_}, k);
                rec = r;
            });
            if (rec == 0) {
                setError(kRecordNotFound);
                return;
            }
            if (holding) {
                HeldRead r = holdAndReread(rec);
                if (r == HeldRead::Gone) continue;
                if (r == HeldRead::Ended) {
                    setError(kEndedWhileWaiting);
                    return;
                }
            }
            if (holding)
                commitRecord(rec, wholePlan_, MemoRead::Lines);
            else
                commitRecord(rec, readPlan(), memoRead_);
            setOk();
            return;
        }
    });
}

bool RecordFile::duplicate(Key key) {
    std::size_t k;
    if (!requireOpen() || !keyIndex(key, k)) return false;
    std::uint8_t want[kMaxKeyLength];
    if (!bufferKey(decl_, buffer_, k, want)) {
        setOk();
        return false;
    }
    bool dup = false;
    guarded([&] {
        engine_->readOp([&](FileEngine::ReadView& r, const DataHeader&) { dup = r.hasValue(k, want, current_); });
        setOk();
    });
    return dup;
}

}  // namespace qv::data
