// Reports and bands as constant declarations.
//
// A band is the bytes one print step sends: fixed texts, runs of a repeated
// character, and fields whose values are filled in just before the band goes
// out. Line ends are the band's own CR and LF bytes; `lines` is how far the
// band advances the paper, counted against the page length.
//
// A report is a page length (body lines per page) with an optional header,
// printed at the top of every page, and an optional footer, printed at the
// foot of every page after the line feeds that bring it to the same line.
//
//   constexpr Piece kFooterPieces[] = {sp(71), text("PAGE "), field(pageNumber(), kThreeDigitPicture),
//                                      text("\r\n\r\f\r")};
//   constexpr Band kFooter{kFooterPieces, linesOf(kFooterPieces)};
//   constexpr ReportDecl kListing{.pageLength = 53, .header = &kHeader, .footer = &kFooter};
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/picture.h"

namespace qv::reports {

// Where a field's value comes from.
enum class SourceKind : std::uint8_t {
    RecordField,  // a field of a record buffer, by its declared name
    MemoLine,     // one line of a record buffer's memo (1-based)
    PageNumber,   // the page counter
    Local,        // a band-local text value the procedure sets before printing
};

struct Source {
    SourceKind kind = SourceKind::Local;
    std::string_view field{};  // RecordField
    int index = 0;             // MemoLine: line; Local: value number
    int record = 0;            // RecordField, MemoLine: which of the run's record buffers
};

constexpr Source recordField(std::string_view name, int record = 0) {
    return {.kind = SourceKind::RecordField, .field = name, .record = record};
}
constexpr Source memoLine(int line, int record = 0) {
    return {.kind = SourceKind::MemoLine, .index = line, .record = record};
}
constexpr Source pageNumber() { return {.kind = SourceKind::PageNumber}; }
constexpr Source local(int index) { return {.kind = SourceKind::Local, .index = index}; }

enum class PieceKind : std::uint8_t { Bytes, Repeat, Field };

// One piece of a band's text.
struct Piece {
    PieceKind kind = PieceKind::Bytes;
    std::string_view bytes{};         // Bytes
    char ch = ' ';                    // Repeat
    int count = 0;                    // Repeat: how many; Field: width
    Source source{};                  // Field
    const Picture* picture = nullptr;  // Field: formats the value; none: copied as text
};

// Bytes as they are (controls included).
constexpr Piece text(std::string_view bytes) { return {.kind = PieceKind::Bytes, .bytes = bytes}; }
// A character n times.
constexpr Piece rep(char ch, int n) { return {.kind = PieceKind::Repeat, .ch = ch, .count = n}; }
constexpr Piece sp(int n) { return rep(' ', n); }
// A value through a display picture, as wide as the picture.
constexpr Piece field(Source s, const Picture& pic) {
    return {.kind = PieceKind::Field, .count = pic.length, .source = s, .picture = &pic};
}
// A value copied as text, cut to the width or filled out with blanks.
constexpr Piece field(Source s, int width) { return {.kind = PieceKind::Field, .count = width, .source = s}; }

struct Band {
    std::span<const Piece> pieces;
    int lines = 0;  // how far the band advances the paper
};

// The line feeds among a band's fixed bytes: what its `lines` is in every
// band of the system.
constexpr int linesOf(std::span<const Piece> pieces) {
    int n = 0;
    for (const Piece& p : pieces) {
        if (p.kind == PieceKind::Bytes)
            for (char c : p.bytes) n += c == '\n';
        if (p.kind == PieceKind::Repeat && p.ch == '\n') n += p.count;
    }
    return n;
}

struct ReportDecl {
    int pageLength = 0;  // body lines a page may hold; 0: no paging
    const Band* header = nullptr;
    const Band* footer = nullptr;
};

}  // namespace qv::reports
