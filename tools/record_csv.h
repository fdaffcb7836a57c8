// A record buffer as a CSV row, for any file, driven by its field table:
// one column per field in record order, then the memo if the file has one;
// and which field each column of an imported file names.
#pragma once

#include <string>
#include <vector>

#include "data/declarations.h"

namespace qv::tool {

// The header row: the field names, then the memo's name.
std::vector<std::string> csvHeader(const data::FileDecl& decl);

// The buffer's values as a row under that header.
std::vector<std::string> recordToCsv(const data::FileDecl& decl, const void* buffer);

// Which field each column of an imported file fills: a field index, or
// kMemoColumn. Columns may come in any order and any letter case; a field
// without a column stays blank.
inline constexpr int kMemoColumn = -1;
struct ColumnMap {
    std::vector<int> columns;
};
bool readHeader(const data::FileDecl& decl, const std::vector<std::string>& header,
                ColumnMap& map, std::string& why);


}  // namespace qv::tool
