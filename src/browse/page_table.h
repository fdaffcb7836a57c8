// The rows of one page of a browse: the columns shown, copied from the
// record, what tells the row's record from another in its slot, and the key
// entry the row came from. The page itself is the key-order pager's
// (key_pager.h): at most a page of rows, sliding over the file.
#pragma once

#include <vector>

#include "browse/key_pager.h"

namespace qv::browse {

// A field's value as copied from the record buffer: a number (decimals and
// dates) or a text.
using Value = pager::KeyValue;

struct PageRow {
    std::vector<Value> columns;  // in the order of the browse's columns
    Value identity;              // what tells the row's record from another in its slot
    pager::KeyEntry at;          // the key's value and the record number
};

using PageTable = pager::Pager<PageRow>;

}  // namespace qv::browse
