/*
 * Turns a record buffer into CSV cells, and an imported CSV header into field indices, driven by
 * the FileDecl's field table. csvHeader and recordToCsv both walk decl.fields in order and add the
 * memo last only when hasMemo(), so every row lines up with its header. readHeader goes the other
 * way: it resolves each header name to a field index or kMemoColumn, and stops at the first
 * unknown or repeated name with the reason in why.
 */
#include "tools/record_csv.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "data/record_codec.h"
#include "tools/csv_values.h"
#include "tools/shown_value.h"

namespace qv::tool {
namespace {

using data::FieldDecl;
using data::FieldType;
using data::FileDecl;

MemoShape memoShape(const FileDecl& d) { return {d.memoLines, d.memoLineLength}; }

std::string_view memoView(const FileDecl& d, const void* buffer) {
    // The view spans exactly d.memoLength bytes, starting where data::memoBytes places the memo
    // within the buffer.
    return {reinterpret_cast<const char*>(data::memoBytes(d, buffer)), d.memoLength};
}

// Compares byte by byte with case folded, so "memo" matches "MEMO"; the length check comes first,
// so std::equal never reads past b.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // Passing the bytes as unsigned char keeps values above 0x7F valid arguments for
               // toupper.
               return std::toupper(x) == std::toupper(y);
           });
}

std::string fieldToCsv(const FieldDecl& f, const void* buffer) {
    switch (f.type) {
    case FieldType::Decimal:
        return std::to_string(data::fieldNumber(f, buffer));
    case FieldType::Date:
        // Dates are stored as numbers and converted to a DayNumber for formatting.
        return dateToCsv(static_cast<DayNumber>(data::fieldNumber(f, buffer)));
    case FieldType::String:
        return textToCsv(data::fieldText(f, buffer));
    }
    // Reached only for a type value outside the cases above, which gives an empty cell.
    return "";
}


}  // namespace

std::vector<std::string> csvHeader(const FileDecl& decl) {
    std::vector<std::string> names;
    for (const FieldDecl& f : decl.fields) names.emplace_back(f.name);
    if (decl.hasMemo()) names.emplace_back(decl.memoName);
    return names;
}

std::vector<std::string> recordToCsv(const FileDecl& decl, const void* buffer) {
    std::vector<std::string> row;
    for (const FieldDecl& f : decl.fields) row.push_back(fieldToCsv(f, buffer));
    if (decl.hasMemo()) row.push_back(memoToCsv(memoView(decl, buffer), memoShape(decl)));
    return row;
}

bool readHeader(const FileDecl& decl, const std::vector<std::string>& header, ColumnMap& map,
                std::string& why) {
    // Clearing first means a reused map never keeps columns from an earlier header; on failure it
    // holds the columns read so far.
    map.columns.clear();
    for (const std::string& name : header) {
        int column;
        // The memo name is checked before any field lookup, and only when the file has a memo.
        if (decl.hasMemo() && sameName(name, decl.memoName)) {
            column = kMemoColumn;
        } else {
            column = data::findField(decl, name);
            if (column < 0) {
                why = shownValue(name) + " is not a field of " + std::string(decl.name);
                return false;
            }
        }
        // This linear check also covers the memo, so two memo columns are refused as well.
        if (std::find(map.columns.begin(), map.columns.end(), column) != map.columns.end()) {
            why = shownValue(name) + " names a field twice";
            return false;
        }
        map.columns.push_back(column);
    }
    return true;
}


}  // namespace qv::tool
