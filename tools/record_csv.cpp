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
    return {reinterpret_cast<const char*>(data::memoBytes(d, buffer)), d.memoLength};
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

std::string fieldToCsv(const FieldDecl& f, const void* buffer) {
    switch (f.type) {
    case FieldType::Decimal:
        return std::to_string(data::fieldNumber(f, buffer));
    case FieldType::Date:
        return dateToCsv(static_cast<DayNumber>(data::fieldNumber(f, buffer)));
    case FieldType::String:
        return textToCsv(data::fieldText(f, buffer));
    }
    return "";
}

bool fieldFromCsv(const FieldDecl& f, const std::string& text, void* buffer, std::string& why) {
    switch (f.type) {
    case FieldType::Decimal:
        if (auto v = numberFromCsv(text, f.digits, why)) {
            data::setFieldNumber(f, buffer, *v);
            return true;
        }
        return false;
    case FieldType::Date:
        if (auto d = dateFromCsv(text, why)) {
            data::setFieldNumber(f, buffer, *d);
            return true;
        }
        return false;
    case FieldType::String:
        if (auto bytes = textFromCsv(text, f.size, why)) {
            data::setFieldText(f, buffer, *bytes);
            return true;
        }
        return false;
    }
    return false;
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
    map.columns.clear();
    for (const std::string& name : header) {
        int column;
        if (decl.hasMemo() && sameName(name, decl.memoName)) {
            column = kMemoColumn;
        } else {
            column = data::findField(decl, name);
            if (column < 0) {
                why = shownValue(name) + " is not a field of " + std::string(decl.name);
                return false;
            }
        }
        if (std::find(map.columns.begin(), map.columns.end(), column) != map.columns.end()) {
            why = shownValue(name) + " names a field twice";
            return false;
        }
        map.columns.push_back(column);
    }
    return true;
}

bool recordFromCsv(const FileDecl& decl, const ColumnMap& map, const std::vector<std::string>& row,
                   void* buffer, std::string& why) {
    if (row.size() != map.columns.size()) {
        why = "the row has " + std::to_string(row.size()) + " fields, the header " +
              std::to_string(map.columns.size());
        return false;
    }
    for (std::size_t c = 0; c < row.size(); ++c) {
        std::string fieldWhy;
        int column = map.columns[c];
        if (column == kMemoColumn) {
            auto memo = memoFromCsv(row[c], memoShape(decl), fieldWhy);
            if (!memo) {
                why = std::string(decl.memoName) + ": " + fieldWhy;
                return false;
            }
            std::memcpy(data::memoBytes(decl, buffer), memo->data(), decl.memoLength);
            continue;
        }
        const FieldDecl& f = decl.fields[static_cast<std::size_t>(column)];
        if (!fieldFromCsv(f, row[c], buffer, fieldWhy)) {
            why = std::string(f.name) + ": " + fieldWhy;
            return false;
        }
    }
    return true;
}

}  // namespace qv::tool
