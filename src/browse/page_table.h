// The rows of one page of a browse: at most a page of entries, in key order,
// each with the columns shown and the record they came from. Entries come in
// at either end; a table that grows past its page drops the entry at the
// other end at once, so it slides over the file.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "data/declarations.h"

namespace qv::browse {

// A field's value as copied from the record buffer: a number (decimals and
// dates) or a text.
struct Value {
    std::int64_t number = 0;
    std::string text;
    bool operator==(const Value&) const = default;
};

struct PageRow {
    std::vector<Value> columns;  // in the order of the browse's columns
    Value key;                   // the value of the browse's key field
    Value identity;              // what tells the row's record from another in its slot
    data::RecordNumber pointer = 0;
};

class PageTable {
public:
    explicit PageTable(int rowsPerPage) : capacity_(rowsPerPage) {}

    int count() const { return int(rows_.size()); }
    bool empty() const { return rows_.empty(); }
    bool full() const { return count() >= capacity_; }
    // Entry n, 1-based; n must be 1 to count().
    const PageRow& at(int n) const { return rows_[std::size_t(n - 1)]; }
    const PageRow& first() const { return rows_.front(); }
    const PageRow& last() const { return rows_.back(); }

    void addAtEnd(PageRow row) {
        rows_.push_back(std::move(row));
        if (count() > capacity_) rows_.pop_front();
    }
    void addAtStart(PageRow row) {
        rows_.push_front(std::move(row));
        if (count() > capacity_) rows_.pop_back();
    }
    void clear() { rows_.clear(); }

private:
    int capacity_;
    std::deque<PageRow> rows_;
};

}  // namespace qv::browse
