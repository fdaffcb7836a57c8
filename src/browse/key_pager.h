// Pages of a data file in the order of one of its keys, without a screen:
// the terminal's lists and the web's lists read through the same pager, so a
// page starts, turns and ends the same way in both.
//
// A key order (KeyOrder) is a place between two key entries of one key,
// taken again from an entry's value and record number before every read, so
// that other stations' adds and deletes between two reads never lose it. A
// page (Pager) holds at most its capacity of rows, in key order; rows come in
// at either end and a page that grows past its capacity drops the row at the
// other end at once, so it slides over the file. Only a page is ever held,
// whatever the size of the file.
//
// The locator: typed text becomes a value of the key's field (readLocator),
// and locate() finds the first record at or after it, or the last record
// when the value lies beyond the end of the order.
//
//   pager::KeyOrder order(file, &file.rec, QVLRecord::NumberKey);
//   pager::Pager<Row> page(order, 7, [&] { return Row{order.entry(), ...}; });
//   page.firstPage();                      // the first 7 records
//   page.afterLast(); page.fillForward();  // the next page
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/declarations.h"
#include "data/record_file.h"

namespace qv::pager {

// A key field's value as copied from a record buffer: a number (decimals and
// dates) or a text (the field's whole width).
struct KeyValue {
    std::int64_t number = 0;
    std::string text;
    bool operator==(const KeyValue&) const = default;
};

KeyValue fieldValue(const data::FieldDecl& field, const void* record);
void setFieldValue(const data::FieldDecl& field, void* record, const KeyValue& value);

// An entry of a key order: a record's key value and its record number.
struct KeyEntry {
    KeyValue value;
    data::RecordNumber pointer = 0;
    bool operator==(const KeyEntry&) const = default;
};

// ---- the locator

// How typed text becomes a value of the key's field.
enum class LocatorKind : std::uint8_t {
    None,    // no locator
    Text,    // the text without trailing blanks, cut to the field's width
    Number,  // the digits typed, as a whole number; anything else is passed over
    Date,    // a date as the date picture reads it (MM/DD/YY, M/D/YYYY), or YYYY-MM-DD
};

// The kind that suits a field: Text for a string, Date for a date, else Number.
LocatorKind locatorKindOf(const data::FieldDecl& field);

struct LocatorValue {
    KeyValue value;
    // The text was a well-formed value of its kind: nothing passed over, a
    // number of digits only (a problem number's point allowed), a real date.
    // A list being typed into takes the value either way; a request that
    // names a value refuses one that is not exact.
    bool exact = true;
};

// Typed text (code page 437) as a value of `field`. A two-digit year is read
// in the hundred years around currentYear, as the date picture reads it.
LocatorValue readLocator(LocatorKind kind, std::string_view typed, const data::FieldDecl& field, int currentYear);

// The digits of a text as one number (a number locator's value before it is
// cut to the field's range).
std::int64_t locatorDigits(std::string_view text);

// ---- cursors: a place in a key order as text

// A page's neighbour: forward, the entry the next page starts at; backward,
// the entry the page before ends just before.
struct Cursor {
    bool forward = true;
    KeyEntry at;
};

// "n" or "p", the record number, "." and the value's bytes in hex.
std::string cursorText(const Cursor& c, const data::FieldDecl& field);
// nullopt for text that is no cursor of a field of that kind.
std::optional<Cursor> readCursor(std::string_view text, const data::FieldDecl& field);

// ---- a key order

enum class Read : std::uint8_t {
    Found,  // a record is in the buffer and is the file's current record
    End,    // none further in that direction
    Failed  // the file failed (its error code and text say why)
};

class KeyOrder {
public:
    // `record` is the file's record buffer. A key the file does not have
    // throws std::logic_error.
    KeyOrder(data::RecordFile& file, void* record, data::Key key);

    data::RecordFile& file() const { return file_; }
    data::Key key() const { return key_; }
    const data::FieldDecl& field() const { return *field_; }
    void* record() const { return record_; }

    // The key value in the buffer, and the entry of the record just read.
    KeyValue value() const { return fieldValue(*field_, record_); }
    void setValue(const KeyValue& v) { setFieldValue(*field_, record_, v); }
    KeyEntry entry() const { return {value(), file_.pointer()}; }

    // Places; a read forward (next) or backward (previous) goes on from them.
    void toEnds();                        // next reads the first record, previous the last
    void toValue(const KeyValue& v);      // next reads the first record at or after v
    void toEntry(const KeyEntry& e);      // next reads e's record (or the one after it, if gone)
    void after(const KeyEntry& e);        // next reads the record after e, even if e is gone
    void before(const KeyEntry& e);       // previous reads the record before e, even if e is gone
    void stepBack() { file_.skip(-1); }   // the next read forward returns the record just read again

    Read next();
    Read previous();

    // The locator's search: the first record at or after `v`, else the last
    // record of the order (beyondEnd). The record is in the buffer and the
    // order is stepped back so that the next read forward returns it again.
    // nullopt when the order holds no record (or the file failed: End or
    // Failed in `why`).
    struct Located {
        KeyEntry entry;
        bool beyondEnd = false;
    };
    std::optional<Located> locate(const KeyValue& v, Read* why = nullptr);

private:
    Read result(bool atEdge);

    data::RecordFile& file_;
    void* record_;
    data::Key key_;
    const data::FieldDecl* field_;
};

// ---- pages

// What a page does with a record just read (in the buffer) while it reads in
// direction `dir` (+1 forward, -1 backward): take it, pass over it, or stop
// (no record further in that direction belongs to the page).
enum class Step : std::uint8_t { Take, Skip, Stop };
using Filter = std::function<Step(int dir)>;

// Row: what a page keeps of a record; it has a member `KeyEntry at`.
template <class Row>
class Pager {
public:
    using Copy = std::function<Row()>;  // the row of the record just read

    Pager(KeyOrder& order, int capacity, Copy copy, Filter filter = {})
        : order_(order), capacity_(capacity < 1 ? 1 : capacity), copy_(std::move(copy)), filter_(std::move(filter)) {}

    // ---- the rows, in key order
    int count() const { return int(rows_.size()); }
    int capacity() const { return capacity_; }
    bool empty() const { return rows_.empty(); }
    bool full() const { return count() >= capacity_; }
    // Row n, 1-based; n must be 1 to count().
    const Row& at(int n) const { return rows_[std::size_t(n - 1)]; }
    const Row& first() const { return rows_.front(); }
    const Row& last() const { return rows_.back(); }
    const std::deque<Row>& rows() const { return rows_; }
    void clear() { rows_.clear(); }
    // A read failed (not merely the end of the order) since the pager was made.
    bool failed() const { return failed_; }

    // ---- reading
    // One more row at the end (at the start): a full page drops its first
    // (last) row. False at the end of the order, or when the read failed.
    bool readForward() { return readOne(+1); }
    bool readBackward() { return readOne(-1); }
    // Up to a page of rows more; false when the order ended first.
    bool fillForward() {
        for (int i = 0; i < capacity_; ++i)
            if (!readForward()) return false;
        return true;
    }
    bool fillBackward() {
        for (int i = 0; i < capacity_; ++i)
            if (!readBackward()) return false;
        return true;
    }
    void firstPage() {
        clear();
        order_.toEnds();
        fillForward();
    }
    void lastPage() {
        clear();
        order_.toEnds();
        fillBackward();
    }
    // The page that starts at the record the order will read next; when that
    // record lies within the last page (or a read fails on the way), the
    // last page (false).
    bool pageFromHere() {
        clear();
        if (fillForward()) return true;
        lastPage();
        return false;
    }
    // The order placed for the page after (before) the page.
    void afterLast() { order_.after(last().at); }
    void beforeFirst() { order_.before(first().at); }

    // The next record the page would take in direction `dir` from where the
    // order is, without taking it.
    std::optional<KeyEntry> peek(int dir) {
        for (;;) {
            const Read r = dir > 0 ? order_.next() : order_.previous();
            if (r != Read::Found) {
                failed_ = failed_ || r == Read::Failed;
                return std::nullopt;
            }
            const Step s = filter_ ? filter_(dir) : Step::Take;
            if (s == Step::Stop) return std::nullopt;
            if (s == Step::Take) return order_.entry();
        }
    }

private:
    bool readOne(int dir) {
        for (;;) {
            const Read r = dir > 0 ? order_.next() : order_.previous();
            if (r != Read::Found) {
                failed_ = failed_ || r == Read::Failed;
                return false;
            }
            const Step s = filter_ ? filter_(dir) : Step::Take;
            if (s == Step::Stop) return false;
            if (s == Step::Skip) continue;
            if (dir > 0) {
                rows_.push_back(copy_());
                if (count() > capacity_) rows_.pop_front();
            } else {
                rows_.push_front(copy_());
                if (count() > capacity_) rows_.pop_back();
            }
            return true;
        }
    }

    KeyOrder& order_;
    int capacity_;
    Copy copy_;
    Filter filter_;
    std::deque<Row> rows_;
    bool failed_ = false;
};

}  // namespace qv::pager
