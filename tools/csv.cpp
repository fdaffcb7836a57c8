/*
 * Writes and reads CSV rows. The writer quotes a field only when it holds a comma, a quote, a CR
 * or an LF. The reader is a cursor (pos_ and line_) over one string. next() first passes empty
 * lines and records their numbers, then reads fields up to a line break. On a malformed row it
 * moves to the next line, so the caller can go on calling next().
 */
#include "tools/csv.h"

namespace qv::csv {

void appendField(std::string& out, std::string_view field) {
    // Example: `say "hi"` needs quotes and becomes `"say ""hi"""`, while `abc` is appended as it
    // stands.
    bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!quote) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string formatRow(const std::vector<std::string>& fields) {
    // A lone empty field would make an empty line, which readers skip.
    if (fields.size() == 1 && fields[0].empty()) return "\"\"\r\n";
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendField(out, fields[i]);
    }
    out.append("\r\n");
    return out;
}

Reader::Reader(std::string_view text) : text_(text) {
    // A leading UTF-8 byte-order mark is passed over so that it does not become part of the first
    // header field.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool Reader::takeLineBreak() {
    if (atEnd()) return false;
    if (text_[pos_] == '\r') {
        ++pos_;
        // CR LF counts as one break, and a bare CR or LF also ends a line; each adds one to line_.
        if (!atEnd() && text_[pos_] == '\n') ++pos_;
    } else if (text_[pos_] == '\n') {
        ++pos_;
    } else {
        return false;
    }
    ++line_;
    return true;
}

void Reader::skipRestOfLine() {
    while (!atEnd() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
    takeLineBreak();
}

Reader::Status Reader::next(Row& row, std::string& error) {
    for (int at = line_; takeLineBreak(); at = line_) skipped_.push_back(at);
    row.fields.clear();
    row.line = line_;
    if (atEnd()) return Status::kEnd;

    for (;;) {
        std::string field;
        if (!atEnd() && text_[pos_] == '"') {
            ++pos_;
            const int opened = line_;
            for (;;) {
                if (atEnd()) {
                    row.line = opened;
                    error = "the quote opened on this line is never closed";
                    return Status::kBad;
                }
                char c = text_[pos_++];
                if (c == '"') {
                    if (!atEnd() && text_[pos_] == '"') {
                        field.push_back('"');
                        ++pos_;
                        continue;
                    }
                    break;
                }
                // Line breaks inside quotes belong to the field; count them
                // so that later rows keep their true line numbers.
                if (c == '\n' || (c == '\r' && (atEnd() || text_[pos_] != '\n'))) ++line_;
                field.push_back(c);
            }
            if (!atEnd() && text_[pos_] != ',' && text_[pos_] != '\r' && text_[pos_] != '\n') {
                error = "text follows a closing quote";
                skipRestOfLine();
                return Status::kBad;
            }
        } else {
            while (!atEnd()) {
                char c = text_[pos_];
                if (c == ',' || c == '\r' || c == '\n') break;
                if (c == '"') {
                    error = "a quote inside an unquoted field";
                    skipRestOfLine();
                    return Status::kBad;
                }
                field.push_back(c);
                ++pos_;
            }
        }
        row.fields.push_back(std::move(field));
        if (!atEnd() && text_[pos_] == ',') {
            ++pos_;
            continue;
        }
        // The last row of the file may have no line break after it; takeLineBreak then simply
        // returns false.
        takeLineBreak();
        return Status::kRow;
    }
}

}  // namespace qv::csv
