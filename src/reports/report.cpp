/*
 * Gathers printer bytes and sends them in batches, fills band fields from record buffers, the page
 * counter and band-local values, and pages a report by counting body lines. Report::print opens
 * the report on first use and sends the header and footer bands to their own page steps. When a
 * detail band would run past the page length, it first prints the footer and the next header, so
 * the band stays on one page. A failed printer step drops the gathered bytes, and it and every
 * later write throw PrinterFailed.
 */
#include "reports/report.h"

#include <stdexcept>

#include "data/record_codec.h"

namespace qv::reports {
namespace {

// Bytes gathered before they go to the printer in one write.
constexpr std::size_t kGather = 8192;

// Years written with two digits only come back through a picture for text
// fields that hold a time; any year serves.
constexpr int kAnyYear = 2000;

// Cuts the text to width or pads it with blanks: "42" at width 5 gives "42   ", and "123456" gives
// "12345".
void appendFitted(std::string& out, std::string_view text, int width) {
    std::size_t w = std::size_t(width);
    out.append(text.substr(0, w));
    if (text.size() < w) out.append(w - text.size(), ' ');
}

}  // namespace

// ---- the printout ----

PrintOutput::~PrintOutput() {
    if (open_ && !failed_) {
        // A run that ends without closing (a test out of keys) still hands
        // over its bytes; failures have nobody left to hear of them.
        printer_.write(pending_);
        printer_.close();
    }
}

void PrintOutput::open() {
    if (open_) return;
    // fail() throws, so open_ is set only when the printer opened.
    if (!printer_.open()) fail();
    open_ = true;
}

void PrintOutput::write(std::string_view bytes) {
    if (failed_) throw PrinterFailed{};
    pending_.append(bytes);
    // One write may push pending_ well past kGather; it is all handed over in that one flush.
    if (pending_.size() >= kGather) flush();
}

void PrintOutput::flush() {
    if (pending_.empty()) return;
    if (!printer_.write(pending_)) fail();
    // Cleared only after a good write; on failure fail() has cleared it already.
    pending_.clear();
}

void PrintOutput::close() {
    if (!open_ || failed_) return;
    flush();
    // Cleared before the printer's close so that fail() does not close the printer a second time.
    open_ = false;
    if (!printer_.close()) fail();
}

void PrintOutput::fail() {
    // With failed_ set, every later write throws, and close and the destructor do nothing.
    failed_ = true;
    error_ = printer_.error();
    pending_.clear();
    // A command that ended early fails the write with a broken pipe; how it
    // ended says more.
    if (open_ && !printer_.close()) error_ = printer_.error();
    open_ = false;
    throw PrinterFailed{};
}

// ---- band values ----

const data::FieldDecl& BandValues::fieldOf(const Piece& p, const data::FileDecl& decl) {
    auto found = fields_.find(&p);
    if (found != fields_.end()) return *found->second;
    int i = data::findField(decl, p.source.field);
    if (i < 0) throw std::logic_error("band field " + std::string(p.source.field) + " is not a field of " +
                                      std::string(decl.name));
    // The cache is keyed by the piece's address, so a band's pieces must stay where they are for
    // as long as this object lives.
    return *fields_.emplace(&p, &decl.fields[std::size_t(i)]).first->second;
}

void BandValues::renderField(const Piece& p, std::string& out) {
    const Source& s = p.source;
    const Picture* pic = p.picture;
    switch (s.kind) {
        case SourceKind::RecordField: {
            const RecordSource& r = records_.at(std::size_t(s.record));
            const data::FieldDecl& fd = fieldOf(p, *r.decl);
            // A String field with a non-text picture is read through that picture and formatted
            // again; two-digit years take kAnyYear.
            if (fd.type == data::FieldType::String) {
                std::string_view t = data::fieldText(fd, r.buffer);
                if (pic && !pic->isText())
                    out.append(formatValue(*pic, readValue(*pic, t, kAnyYear)));
                else
                    appendFitted(out, t, p.count);
            } else {
                std::int64_t v = data::fieldNumber(fd, r.buffer);
                if (pic && !pic->isText())
                    out.append(formatValue(*pic, v));
                else
                    appendFitted(out, std::to_string(v), p.count);
            }
            return;
        }
        case SourceKind::MemoLine: {
            const RecordSource& r = records_.at(std::size_t(s.record));
            std::size_t len = r.decl->memoLineLength;
            const char* memo = reinterpret_cast<const char*>(data::memoBytes(*r.decl, r.buffer));
            appendFitted(out, std::string_view(memo + std::size_t(s.index - 1) * len, len), p.count);
            return;
        }
        case SourceKind::PageNumber:
            if (pic && !pic->isText())
                out.append(formatValue(*pic, pageNumber_));
            else
                appendFitted(out, std::to_string(pageNumber_), p.count);
            return;
        case SourceKind::Local:
            appendFitted(out, local(s.index), p.count);
            return;
    }
}

void BandValues::render(const Band& band, std::string& out) {
    for (const Piece& p : band.pieces) {
        switch (p.kind) {
            case PieceKind::Bytes:
                out.append(p.bytes);
                break;
            case PieceKind::Repeat:
                out.append(std::size_t(p.count), p.ch);
                break;
            case PieceKind::Field:
                renderField(p, out);
                break;
        }
    }
}

// ---- the report ----

void Report::send(const Band& band) {
    scratch_.clear();
    values_.render(band, scratch_);
    out_.write(scratch_);
}

void Report::open() {
    if (open_) return;
    bodyLines_ = 0;
    // Starts at 0 so that pageHeader's increment numbers the first page 1.
    values_.pageNumber() = 0;
    open_ = true;
    pageHeader();
}

void Report::pageHeader() {
    ++values_.pageNumber();
    if (decl_.header) send(*decl_.header);
    bodyLines_ = 0;
}

void Report::pageFooter() {
    if (!decl_.footer) return;
    int fill = 0;
    // With pageLength 60 and 52 body lines, 8 line feeds push the footer to the page's foot; a
    // page length of 0 means no paging and no fill.
    if (decl_.pageLength != 0 && bodyLines_ <= decl_.pageLength) fill = decl_.pageLength - bodyLines_;
    scratch_.assign("\r");
    scratch_.append(std::size_t(fill), '\n');
    values_.render(*decl_.footer, scratch_);
    out_.write(scratch_);
    // Counting the footer's lines takes bodyLines_ past the page length, so an overflow right
    // after an explicit footer does not print a second one.
    bodyLines_ = std::uint16_t(bodyLines_ + fill + decl_.footer->lines);
}

void Report::print(const Band& band) {
    if (!open_) open();
    // A header or footer passed in takes its page step and is never checked for overflow.
    if (&band == decl_.header) return pageHeader();
    if (&band == decl_.footer) return pageFooter();
    // With page length 60, 58 body lines and a 3-line band, 61 > 60, so the footer and a new
    // header come before the band.
    if (decl_.pageLength != 0 && bodyLines_ + band.lines > decl_.pageLength) {
        if (bodyLines_ <= decl_.pageLength) pageFooter();
        pageHeader();
    }
    send(band);
    bodyLines_ = std::uint16_t(bodyLines_ + band.lines);
}

void Report::close() {
    if (!open_) return;
    pageFooter();
    open_ = false;
}

}  // namespace qv::reports
