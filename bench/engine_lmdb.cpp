// LMDB as a reference: a table of records by id and one index table per key,
// the 7 keys that allow duplicates as duplicate-sorted tables; one write
// transaction per operation, without syncing.
#include <lmdb.h>

#include <array>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "bench/engine.h"

namespace qvbench {
namespace {

// The problem record as the data file lays it out: packed decimals and
// blank-filled texts, 105 bytes.
constexpr std::size_t kRecordLength = 105;

// One field of the fixed record part: its byte offset, its width, and whether it holds a packed
// decimal (true) or blank-filled text.
struct Column {
    std::size_t offset;
    std::size_t width;
    bool decimal;
};

// Indexes into kColumns, in the same order as that table's rows.
enum Col { kNumber, kStatus, kPriority, kCloseDate, kOpenDate, kTime, kAssign, kUser, kDept,
           kDescription, kReqd };
constexpr std::array<Column, 11> kColumns = {{
    {0, 4, true}, {4, 1, false}, {5, 2, true}, {7, 5, true}, {12, 5, true}, {17, 8, false},
    {25, 15, false}, {40, 15, false}, {55, 15, false}, {70, 30, false}, {100, 5, true},
}};

// The key of each index table, in key-file order: NumberKey first (unique).
constexpr std::array<Col, 8> kKeyColumns = {kNumber, kOpenDate, kStatus, kPriority,
                                            kAssign,  kUser,     kDept,   kReqd};
// The position of kDept in kKeyColumns, so keys_[kDeptIndex] is the department table.
constexpr int kDeptIndex = 6;

// Writes |v| one decimal digit per nibble, from the last nibble back to nibble 1. Nibble 0, the
// high half of byte 0, is kept for the sign bit 0x80. Example: width 2, v = 123 gives bytes 0x01
// 0x23, and -123 gives 0x81 0x23. Only the low width*2-1 digits are kept.
void putPacked(unsigned char* out, std::size_t width, std::int64_t v) {
    std::memset(out, 0, width);
    bool negative = v < 0;
    std::uint64_t u = negative ? std::uint64_t(-v) : std::uint64_t(v);
    for (std::size_t nibble = width * 2 - 1; nibble >= 1; --nibble) {
        unsigned d = unsigned(u % 10);
        u /= 10;
        out[nibble / 2] |= static_cast<unsigned char>(nibble % 2 ? d : d << 4);
    }
    if (negative) out[0] |= 0x80;
}

// Reverses putPacked: it reads nibbles 1 onward, high half of each byte first, then applies the
// sign from bit 0x80 of byte 0. 0x01 0x23 reads back as 123.
std::int64_t getPacked(const unsigned char* in, std::size_t width) {
    std::int64_t v = 0;
    for (std::size_t nibble = 1; nibble < width * 2; ++nibble)
        v = v * 10 + ((nibble % 2 ? in[nibble / 2] : in[nibble / 2] >> 4) & 0x0F);
    return in[0] & 0x80 ? -v : v;
}

// Blank-fills the field, then copies at most `width` bytes of s, so longer texts are cut.
void putText(unsigned char* out, std::size_t width, const std::string& s) {
    std::memset(out, ' ', width);
    std::memcpy(out, s.data(), std::min(width, s.size()));
}

// The record value is the fixed 105-byte part followed by the raw memo bytes. Readers get the memo
// length as the value size minus kRecordLength. Status is a one-byte text field.
std::string encodeRecord(const Problem& p) {
    std::string rec(kRecordLength, ' ');
    auto* r = reinterpret_cast<unsigned char*>(rec.data());
    auto at = [&](Col c) { return r + kColumns[c].offset; };
    auto w = [](Col c) { return kColumns[c].width; };
    putPacked(at(kNumber), w(kNumber), p.number);
    putText(at(kStatus), 1, std::string(1, p.status));
    putPacked(at(kPriority), w(kPriority), p.priority);
    putPacked(at(kCloseDate), w(kCloseDate), p.closeDate);
    putPacked(at(kOpenDate), w(kOpenDate), p.openDate);
    putText(at(kTime), w(kTime), p.timeOpened);
    putText(at(kAssign), w(kAssign), p.assignTo);
    putText(at(kUser), w(kUser), p.userReporting);
    putText(at(kDept), w(kDept), p.dept);
    putText(at(kDescription), w(kDescription), p.description);
    putPacked(at(kReqd), w(kReqd), p.reqdCompDate);
    return rec + p.memo;
}

// The index key of a column: texts upper-cased, decimals made to sort
// bytewise (top bit set when not negative, all bits inverted otherwise).
std::string keyOf(const unsigned char* rec, Col c) {
    const Column& col = kColumns[c];
    std::string k(reinterpret_cast<const char*>(rec + col.offset), col.width);
    if (!col.decimal) {
        for (char& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    } else if (k[0] & 0x80) {
        for (char& ch : k) ch = static_cast<char>(~ch);
    } else {
        k[0] = static_cast<char>(k[0] | 0x80);
    }
    return k;
}

// Builds from a bare string the same bytes keyOf gives for a stored department: blank-padded or
// cut to 15, then upper-cased. A prefix therefore seeks at "PREFIX" followed by blanks.
std::string deptKey(const std::string& dept) {
    unsigned char field[15];
    putText(field, 15, dept);
    std::string k(reinterpret_cast<char*>(field), 15);
    for (char& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return k;
}

// The key keyOf would give for a 4-byte packed number, built without a record.
std::string numberKey(std::int32_t number) {
    unsigned char field[4];
    putPacked(field, 4, number);
    std::string k(reinterpret_cast<char*>(field), 4);
    if (k[0] & 0x80) {
        for (char& ch : k) ch = static_cast<char>(~ch);
    } else {
        k[0] = static_cast<char>(k[0] | 0x80);
    }
    return k;
}

// Record ids as big-endian bytes in the index tables, so that duplicates
// sort by id.
std::array<unsigned char, 4> idBytes(std::uint32_t id) {
    return {static_cast<unsigned char>(id >> 24), static_cast<unsigned char>(id >> 16),
            static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
}
// Decodes the big-endian id stored as an index value. Keys of the records table instead hold the
// id in native byte order (MDB_INTEGERKEY) and are read back with memcpy.
std::uint32_t idOf(const MDB_val& v) {
    const auto* b = static_cast<const unsigned char*>(v.mv_data);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// MDB_VAL holds a non-const pointer, hence the cast. The value only points at the bytes, so the
// string or array behind it must outlive its use.
MDB_val val(const void* p, std::size_t n) { return MDB_val{n, const_cast<void*>(p)}; }
MDB_val val(const std::string& s) { return val(s.data(), s.size()); }

// One environment with a single read-only transaction that is reset between reads and renewed by
// read(); each write operation begins and commits its own write transaction. records_ maps a
// native-order id to the encoded record. keys_[i] maps keyOf of column kKeyColumns[i] to the
// big-endian id.
class LmdbEngine final : public Engine {
public:
    // close() nulls both handles, so an explicit close followed by destruction does nothing twice.
    ~LmdbEngine() override { close(); }

    void create(const std::string& dir) override { openEnv(dir, MDB_CREATE); }

    // With MDB_INTEGERKEY the last record key is the largest id, so adds from this station
    // continue after every id already stored. An empty table leaves nextId_ at 1.
    void open(const std::string& dir) override {
        openEnv(dir, 0);
        read();
        MDB_cursor* c = cursor(records_);
        MDB_val k, v;
        if (mdb_cursor_get(c, &k, &v, MDB_LAST) == 0) {
            std::uint32_t id;
            std::memcpy(&id, k.mv_data, sizeof id);
            nextId_ = id + 1;
        }
        mdb_cursor_close(c);
        done();
    }

    // MDB_APPEND requires each key to be above the last one, which the rising nextId_ provides.
    void add(const Problem& p) override { put(p, nextId_++, MDB_APPEND); }
    // Adds the whole range in one write transaction, in the same two steps as put, with the same
    // appending record ids.
    void load(std::uint32_t from, std::uint32_t to) override {
        MDB_txn* txn = begin(0);
        for (std::uint32_t i = from; i <= to; ++i) {
            std::uint32_t id = nextId_++;
            std::string rec = encodeRecord(makeProblem(i));
            MDB_val k = val(&id, sizeof id), v = val(rec);
            check(mdb_put(txn, records_, &k, &v, MDB_APPEND), "put record");
            check(putKeys(txn, reinterpret_cast<const unsigned char*>(rec.data()), id), "put key");
        }
        commit(txn);
    }
    // A restored id lies below the last one, so it is put without MDB_APPEND.
    void restore(const Problem& p, std::uint32_t id) override { put(p, id, 0); }

    // Stores the record and then its 8 key entries in one transaction. A number already in the
    // unique table makes putKeys return MDB_KEYEXIST; the abort then discards the record put as
    // well, and nothing is thrown.
    void put(const Problem& p, std::uint32_t id, unsigned flags) {
        std::string rec = encodeRecord(p);
        MDB_txn* txn = begin(0);
        MDB_val k = val(&id, sizeof id), v = val(rec);
        check(mdb_put(txn, records_, &k, &v, flags), "put record");
        int rc = putKeys(txn, reinterpret_cast<const unsigned char*>(rec.data()), id);
        if (rc == MDB_KEYEXIST) {
            mdb_txn_abort(txn);
            return;
        }
        check(rc, "put key");
        commit(txn);
    }

    // mdb_drop with del = 0 empties each index table but keeps its handle. Every record is then
    // walked in id order and its keys are re-put, all in one transaction.
    void rebuild() override {
        MDB_txn* txn = begin(0);
        for (MDB_dbi k : keys_) check(mdb_drop(txn, k, 0), "drop");
        MDB_cursor* c;
        check(mdb_cursor_open(txn, records_, &c), "cursor");
        MDB_val k, v;
        for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
            std::uint32_t id;
            std::memcpy(&id, k.mv_data, sizeof id);
            check(putKeys(txn, static_cast<const unsigned char*>(v.mv_data), id), "rebuild key");
        }
        mdb_cursor_close(c);
        commit(txn);
    }

    // The department table is duplicate-sorted, and equal departments order by the big-endian id
    // bytes, which is add order. Each entry costs one record lookup to fold its number and memo
    // length.
    std::uint64_t scanByDept() override {
        read();
        MDB_cursor* c = cursor(keys_[kDeptIndex]);
        std::uint64_t sum = 0;
        MDB_val k, v;
        for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(c, &k, &v, MDB_NEXT))
            sum = foldRecord(sum, idOf(v), true);
        mdb_cursor_close(c);
        done();
        return sum;
    }

    // MDB_SET_RANGE lands on the first key at or above the padded prefix, at its smallest id. It
    // fails past the last key, which gives 0.
    std::int32_t seekDept(const std::string& prefix) override {
        read();
        MDB_cursor* c = cursor(keys_[kDeptIndex]);
        std::string key = deptKey(prefix);
        MDB_val k = val(key), v;
        std::int32_t n = 0;
        if (mdb_cursor_get(c, &k, &v, MDB_SET_RANGE) == 0) n = numberOf(idOf(v));
        mdb_cursor_close(c);
        done();
        return n;
    }

    // The record is also read, and its number compared, so that a hit costs a record read as in
    // the other engines.
    bool seekNumber(std::int32_t number) override {
        read();
        std::string key = numberKey(number);
        MDB_val k = val(key), v;
        bool found = mdb_get(reader_, keys_[0], &k, &v) == 0 && numberOf(idOf(v)) == number;
        done();
        return found;
    }

    // MDB_GET_BOTH_RANGE needs the exact department key and lands on its first id at or above
    // `id`.
    std::uint64_t page(const std::string& dept, std::uint32_t id) override {
        read();
        MDB_cursor* c = cursor(keys_[kDeptIndex]);
        std::string key = deptKey(dept);
        auto idb = idBytes(id);
        MDB_val k = val(key), v = val(idb.data(), idb.size());
        int rc = mdb_cursor_get(c, &k, &v, MDB_GET_BOTH_RANGE);
        if (rc == MDB_NOTFOUND) {
            // No record of that department at or after the id: the page
            // starts at the next department.
            k = val(key);
            // If the department exists but all its ids lie below `id`, MDB_SET_KEY succeeds and
            // MDB_NEXT_NODUP moves to the next department's first entry. If it does not exist,
            // MDB_SET_RANGE finds the next greater one. Either move can still end the table, which
            // leaves an empty page.
            rc = mdb_cursor_get(c, &k, &v, MDB_SET_KEY);
            rc = rc == 0 ? mdb_cursor_get(c, &k, &v, MDB_NEXT_NODUP)
                         : mdb_cursor_get(c, &k, &v, MDB_SET_RANGE);
        }
        std::uint64_t sum = 0;
        // MDB_NEXT walks the duplicates of a key and then the next key. It is called only before
        // the 2nd through 7th entries, so the cursor never moves past the page.
        for (int n = 0; rc == 0 && n < 7; ++n) {
            sum = foldRecord(sum, idOf(v), false);
            if (n < 6) rc = mdb_cursor_get(c, &k, &v, MDB_NEXT);
        }
        mdb_cursor_close(c);
        done();
        return sum;
    }

    void readPage(Order order, const Problem& at, std::uint32_t id, std::vector<Seen>& out) override {
        // Maps Order to positions in kKeyColumns: number 0, department 6, assigned-to 4, open date
        // 1.
        static constexpr std::array<int, std::size_t(Order::kCount)> kIndex = {0, kDeptIndex, 4, 1};
        int index = kIndex[std::size_t(order)];
        std::string rec = encodeRecord(at);
        // The seek key comes from encoding `at` and running keyOf, so it has exactly the index's
        // bytes. This happens before read() opens the snapshot.
        std::string key = keyOf(reinterpret_cast<const unsigned char*>(rec.data()), kKeyColumns[index]);
        read();
        MDB_cursor* c = cursor(keys_[index]);
        MDB_val k = val(key), v;
        int rc;
        // The number table has one id per key, so the id is not needed to find the position.
        if (index == 0) {
            // Unique values: the first at or after the value.
            rc = mdb_cursor_get(c, &k, &v, MDB_SET_RANGE);
        } else {
            auto idb = idBytes(id);
            v = val(idb.data(), idb.size());
            rc = mdb_cursor_get(c, &k, &v, MDB_GET_BOTH_RANGE);
            if (rc == MDB_NOTFOUND) {
                k = val(key);
                rc = mdb_cursor_get(c, &k, &v, MDB_SET_KEY);
                rc = rc == 0 ? mdb_cursor_get(c, &k, &v, MDB_NEXT_NODUP)
                             : mdb_cursor_get(c, &k, &v, MDB_SET_RANGE);
            }
        }
        // Existing entries of `out` are kept and overwritten; the final resize trims it to the
        // records found.
        out.resize(7);
        std::size_t n = 0;
        while (rc == 0 && n < 7) {
            seen(idOf(v), out[n++]);
            if (n < 7) rc = mdb_cursor_get(c, &k, &v, MDB_NEXT);
        }
        out.resize(n);
        mdb_cursor_close(c);
        done();
    }

    bool readNumber(std::int32_t number, Seen& out) override {
        read();
        std::string key = numberKey(number);
        MDB_val k = val(key), v;
        // Unlike seekNumber, a hit is not checked against the record's number.
        bool found = mdb_get(reader_, keys_[0], &k, &v) == 0;
        if (found) seen(idOf(v), out);
        done();
        return found;
    }

    bool rewriteVersion(std::int32_t number, const std::string& dept, const std::string& description,
                        const std::string& memo) override {
        return rewrite(number, [&](MDB_txn* txn, std::uint32_t id, std::string& rec) {
            // Cuts the old memo off the fixed part before the new memo is appended. Without this,
            // the old memo would stay between the two.
            rec.resize(kRecordLength);
            auto* r = reinterpret_cast<unsigned char*>(rec.data());
            putText(r + kColumns[kDescription].offset, kColumns[kDescription].width, description);
            int rc = changeDept(txn, id, rec, dept);
            rec += memo;
            return rc;
        });
    }

    bool rewriteDescription(std::int32_t number, const std::string& text) override {
        // Description is not a key, so no index entry moves; 0 lets rewrite's check pass.
        return rewrite(number, [&](MDB_txn*, std::uint32_t, std::string& rec) {
            putText(reinterpret_cast<unsigned char*>(rec.data()) + kColumns[kDescription].offset,
                    kColumns[kDescription].width, text);
            return 0;
        });
    }

    bool rewriteDept(std::int32_t number, const std::string& dept) override {
        return rewrite(number, [&](MDB_txn* txn, std::uint32_t id, std::string& rec) {
            return changeDept(txn, id, rec, dept);
        });
    }

    bool remove(std::int32_t number) override {
        MDB_txn* txn = begin(0);
        std::uint32_t id;
        std::string rec;
        if (!find(txn, number, id, rec)) {
            mdb_txn_abort(txn);
            return false;
        }
        auto idb = idBytes(id);
        const auto* r = reinterpret_cast<const unsigned char*>(rec.data());
        // The unique number table is deleted by key alone. The duplicate tables need the id as
        // well, so that only this record's entry under a shared key goes.
        for (std::size_t i = 0; i < kKeyColumns.size(); ++i) {
            std::string key = keyOf(r, kKeyColumns[i]);
            MDB_val k = val(key), v = val(idb.data(), idb.size());
            check(mdb_del(txn, keys_[i], &k, i == 0 ? nullptr : &v), "delete key");
        }
        MDB_val k = val(&id, sizeof id);
        check(mdb_del(txn, records_, &k, nullptr), "delete record");
        commit(txn);
        return true;
    }

    void close() override {
        // The read transaction is ended before the environment is closed.
        if (reader_) mdb_txn_abort(reader_);
        reader_ = nullptr;
        if (env_) mdb_env_close(env_);
        env_ = nullptr;
    }

private:
    static void check(int rc, const char* what) {
        if (rc != 0) throw std::runtime_error(std::string("lmdb: ") + what + ": " + mdb_strerror(rc));
    }
    MDB_txn* begin(unsigned flags) {
        MDB_txn* txn;
        check(mdb_txn_begin(env_, nullptr, flags, &txn), "begin");
        return txn;
    }
    static void commit(MDB_txn* txn) { check(mdb_txn_commit(txn), "commit"); }
    // Renewing the reset read transaction takes a snapshot of the latest commit, so each read sees
    // the writes of other stations. done() releases it again, and every reading method pairs the
    // two around its cursors.
    void read() { check(mdb_txn_renew(reader_), "renew"); }
    void done() { mdb_txn_reset(reader_); }
    MDB_cursor* cursor(MDB_dbi dbi) {
        MDB_cursor* c;
        check(mdb_cursor_open(reader_, dbi, &c), "cursor");
        return c;
    }

    void openEnv(const std::string& dir, unsigned create) {
        check(mdb_env_create(&env_), "env");
        // A 64 GiB map. Up to 16 named tables are allowed, of which the records table and
        // "key1".."key8" are used. MDB_NOSYNC leaves commits unflushed.
        check(mdb_env_set_mapsize(env_, std::size_t(64) << 30), "mapsize");
        check(mdb_env_set_maxdbs(env_, 16), "maxdbs");
        check(mdb_env_open(env_, dir.c_str(), MDB_NOSYNC, 0644), "open");
        MDB_txn* txn = begin(0);
        // `create` is MDB_CREATE or 0, so open() fails with a thrown error when the tables are
        // missing. MDB_INTEGERKEY makes the records table compare ids as native integers.
        check(mdb_dbi_open(txn, "records", create | MDB_INTEGERKEY, &records_), "records");
        for (std::size_t k = 0; k < kKeyColumns.size(); ++k) {
            std::string name = "key" + std::to_string(k + 1);
            unsigned flags = create | (k == 0 ? 0 : MDB_DUPSORT);
            check(mdb_dbi_open(txn, name.c_str(), flags, &keys_[k]), "index");
        }
        commit(txn);
        // The read transaction is made once and reset at once, so read() can renew it without
        // allocating.
        check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &reader_), "reader");
        mdb_txn_reset(reader_);
    }

    // The department of the record (its bytes in `rec`) changed, and its
    // entry in the department index moved.
    int changeDept(MDB_txn* txn, std::uint32_t id, std::string& rec, const std::string& dept) {
        auto* r = reinterpret_cast<unsigned char*>(rec.data());
        // Both keys come from the upper-cased field. A change of case only, such as "sales" to
        // "SALES", moves no index entry, but the caller still stores the new bytes.
        std::string oldKey = keyOf(r, kDept);
        putText(r + kColumns[kDept].offset, kColumns[kDept].width, dept);
        std::string newKey = keyOf(r, kDept);
        if (newKey == oldKey) return 0;
        auto idb = idBytes(id);
        MDB_val k = val(oldKey), v = val(idb.data(), idb.size());
        int rc = mdb_del(txn, keys_[kDeptIndex], &k, &v);
        if (rc != 0) return rc;
        k = val(newKey);
        v = val(idb.data(), idb.size());
        // Returns the LMDB code rather than throwing, so rewrite's check reports it as "rewrite
        // key".
        return mdb_put(txn, keys_[kDeptIndex], &k, &v, 0);
    }

    // What a reader sees of record id, read in the reading transaction.
    void seen(std::uint32_t id, Seen& out) {
        MDB_val k = val(&id, sizeof id), v;
        check(mdb_get(reader_, records_, &k, &v), "get record");
        const auto* r = static_cast<const unsigned char*>(v.mv_data);
        auto text = [&](Col c) {
            return std::string(reinterpret_cast<const char*>(r + kColumns[c].offset), kColumns[c].width);
        };
        out.number = static_cast<std::int32_t>(getPacked(r, 4));
        // Texts are taken whole with their trailing blanks, which Seen allows.
        out.dept = text(kDept);
        out.description = text(kDescription);
        // The memo is everything after the fixed 105 bytes.
        out.memo.assign(reinterpret_cast<const char*>(r) + kRecordLength, v.mv_size - kRecordLength);
    }

    // MDB_NOOVERWRITE on the unique number table turns a duplicate number into MDB_KEYEXIST. The
    // number comes first, so that failure occurs before any duplicate-table entry is put. The
    // first nonzero code stops the loop and is returned.
    int putKeys(MDB_txn* txn, const unsigned char* rec, std::uint32_t id) {
        auto idb = idBytes(id);
        for (std::size_t i = 0; i < kKeyColumns.size(); ++i) {
            std::string key = keyOf(rec, kKeyColumns[i]);
            MDB_val k = val(key), v = val(idb.data(), idb.size());
            int rc = mdb_put(txn, keys_[i], &k, &v, i == 0 ? MDB_NOOVERWRITE : 0);
            if (rc != 0) return rc;
        }
        return 0;
    }

    // Reads the record with its memo in the reading transaction.
    std::uint64_t foldRecord(std::uint64_t sum, std::uint32_t id, bool withMemo) {
        MDB_val k = val(&id, sizeof id), v;
        check(mdb_get(reader_, records_, &k, &v), "get record");
        const auto* r = static_cast<const unsigned char*>(v.mv_data);
        sum = fold(sum, static_cast<std::uint64_t>(getPacked(r, 4)));
        // page passes withMemo false and folds the number only.
        if (withMemo) sum = fold(sum, v.mv_size - kRecordLength);
        return sum;
    }

    std::int32_t numberOf(std::uint32_t id) {
        MDB_val k = val(&id, sizeof id), v;
        check(mdb_get(reader_, records_, &k, &v), "get record");
        return static_cast<std::int32_t>(getPacked(static_cast<const unsigned char*>(v.mv_data), 4));
    }

    // Finds the id through the unique number table, then copies the record bytes. mdb_get's
    // pointer stays valid only until the next write in the transaction, and the caller changes and
    // re-puts the copy.
    bool find(MDB_txn* txn, std::int32_t number, std::uint32_t& id, std::string& rec) {
        std::string key = numberKey(number);
        MDB_val k = val(key), v;
        if (mdb_get(txn, keys_[0], &k, &v) != 0) return false;
        id = idOf(v);
        k = val(&id, sizeof id);
        check(mdb_get(txn, records_, &k, &v), "get record");
        rec.assign(static_cast<const char*>(v.mv_data), v.mv_size);
        return true;
    }

    // Finds, changes and re-puts the whole record under the same id, all in one write transaction.
    // A missing number aborts it and returns false, and a nonzero code from `change` is thrown by
    // check.
    template <typename Change>
    bool rewrite(std::int32_t number, Change change) {
        MDB_txn* txn = begin(0);
        std::uint32_t id;
        std::string rec;
        if (!find(txn, number, id, rec)) {
            mdb_txn_abort(txn);
            return false;
        }
        check(change(txn, id, rec), "rewrite key");
        MDB_val k = val(&id, sizeof id), v = val(rec);
        check(mdb_put(txn, records_, &k, &v, 0), "put record");
        commit(txn);
        return true;
    }

    MDB_env* env_ = nullptr;
    // The persistent read-only transaction, reset whenever no read is under way.
    MDB_txn* reader_ = nullptr;
    MDB_dbi records_ = 0;
    // Table handles in kKeyColumns order; entry 0 is the unique number table.
    std::array<MDB_dbi, 8> keys_ = {};
    // The id the next add or load takes; open() moves it past the stored ids.
    std::uint32_t nextId_ = 1;
};

}  // namespace

std::unique_ptr<Engine> makeLmdbEngine() { return std::make_unique<LmdbEngine>(); }

}  // namespace qvbench
