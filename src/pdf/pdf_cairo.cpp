// PDF pages drawn with cairo, the monospaced face found through fontconfig.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <optional>

#include "base/cp437.h"
#include "pdf/paper.h"
#include "pdf/pdf_pages.h"

namespace qv {
namespace {

// US letter; 80 columns of 10-point text and 66 lines of 11 points fit
// inside half-inch margins.
constexpr double kPageWidth = 612, kPageHeight = 792;
// Ten-point characters on 11-point lines: 66 lines take 726 points.
constexpr double kFontSize = 10, kLineHeight = 11;
constexpr double kTop = 36 + 9;  // first baseline
constexpr const char* kFace = "DejaVu Sans Mono";

// Draws pages through Paper: open makes the surface, context and Paper; write feeds bytes, and
// each ejected page is drawn at once; close ends the Paper and finishes the surface.
class PdfPrinter final : public Printer {
public:
    explicit PdfPrinter(std::string path) : path_(std::move(path)) {}
    // Bytes to `out` as they are made; `name` in error texts.
    PdfPrinter(std::string name, PdfSink out) : path_(std::move(name)), out_(std::move(out)) {}
    ~PdfPrinter() override { discard(); }

    bool open() override {
        clearError();
        // A second open while one is active keeps the current surface.
        if (surface_) return true;
        surface_ = out_ ? cairo_pdf_surface_create_for_stream(&PdfPrinter::toSink, this, kPageWidth, kPageHeight)
                        : cairo_pdf_surface_create(path_.c_str(), kPageWidth, kPageHeight);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return failWith(cairo_surface_status(surface_));
        cr_ = cairo_create(surface_);
        cairo_select_font_face(cr_, kFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, kFontSize);
        cairo_text_extents_t m;
        cairo_text_extents(cr_, "M", &m);
        // Centers 80 columns using the monospaced advance of "M"; an advance of 6 points gives 480
        // points of text and left_ = 66.
        left_ = (kPageWidth - m.x_advance * Paper::kColumns) / 2;
        paper_.emplace([this](const Paper::Page& page) { draw(page); });
        return checked();
    }

    bool write(std::string_view bytes) override {
        if (!cr_) return fail(path_ + ": not open");
        paper_->feed(bytes);
        return checked();
    }

    // The context is destroyed before the surface is finished; finishing writes what is left of
    // the PDF.
    bool close() override {
        if (!cr_) return true;
        paper_->end();
        bool ok = checked();
        cairo_destroy(cr_);
        cr_ = nullptr;
        cairo_surface_finish(surface_);
        cairo_status_t s = cairo_surface_status(surface_);
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        paper_.reset();
        if (ok && s != CAIRO_STATUS_SUCCESS) ok = failWith(s);
        // Only a file is removed on failure; bytes already handed to a sink stay sent.
        if (!ok && !out_) std::remove(path_.c_str());
        return ok;
    }

private:
    // cairo's write callback: a false from the sink becomes a write error, which later shows up in
    // the status that checked or close reads.
    static cairo_status_t toSink(void* self, const unsigned char* data, unsigned int length) {
        auto* p = static_cast<PdfPrinter*>(self);
        return p->out_(std::string_view(reinterpret_cast<const char*>(data), length)) ? CAIRO_STATUS_SUCCESS
                                                                                       : CAIRO_STATUS_WRITE_ERROR;
    }
    void draw(const Paper::Page& page) {
        cairo_set_source_rgb(cr_, 0, 0, 0);
        std::string utf8;
        for (std::size_t i = 0; i < page.size(); ++i) {
            // Blank lines are skipped, but the index i still places each later line at its own
            // row.
            if (page[i].empty()) continue;
            utf8.clear();
            for (char c : page[i]) appendUtf8(utf8, cp437ToUnicode(static_cast<std::uint8_t>(c)));
            cairo_move_to(cr_, left_, kTop + kLineHeight * double(i));
            cairo_show_text(cr_, utf8.c_str());
        }
        // Ends this PDF page; the next draw starts a new one.
        cairo_show_page(cr_);
        // The page's bytes go out now, not with the next page's.
        cairo_surface_flush(surface_);
    }
    bool checked() {
        if (cr_ && cairo_status(cr_) != CAIRO_STATUS_SUCCESS) return failWith(cairo_status(cr_));
        return true;
    }
    bool failWith(cairo_status_t s) { return fail(path_ + ": " + cairo_status_to_string(s)); }
    // Frees the context and surface without finishing them, so a printer destroyed while open
    // completes no PDF.
    void discard() {
        if (cr_) cairo_destroy(cr_);
        if (surface_) cairo_surface_destroy(surface_);
        cr_ = nullptr;
        surface_ = nullptr;
    }

    std::string path_;
    PdfSink out_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    double left_ = 0;
    std::optional<Paper> paper_;
};

}  // namespace

bool pdfSupported() { return true; }
std::unique_ptr<Printer> makePdfPrinter(const std::string& path) { return std::make_unique<PdfPrinter>(path); }
std::unique_ptr<Printer> makePdfStreamPrinter(PdfSink out) {
    // "PDF" stands in for a path in this printer's error texts.
    return std::make_unique<PdfPrinter>("PDF", std::move(out));
}

}  // namespace qv
