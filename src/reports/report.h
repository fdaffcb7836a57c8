// The report printer: reports opened, printed band by band with page
// overflow, and closed, on one printout.
//
//   PrintOutput out(printer);              // bytes to the printer, in order
//   BandValues values(records, pageNumber, 1);
//   Report listing(kListing, out, values);
//   listing.print(kDetail);                // opens the report: page 1 header
//   listing.close();                       // last footer
//
// The first failed write ends all output: PrintOutput throws PrinterFailed,
// which the run catches (run.h); nothing after it reaches the printer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/declarations.h"
#include "reports/band.h"
#include "reports/printer.h"

namespace qv::reports {

// Thrown by PrintOutput when the printer refuses a step.
struct PrinterFailed {};

// One printout: bytes gathered and handed to the printer in order.
class PrintOutput {
public:
    explicit PrintOutput(Printer& printer) : printer_(printer) {}
    ~PrintOutput();
    PrintOutput(const PrintOutput&) = delete;
    PrintOutput& operator=(const PrintOutput&) = delete;

    void open();
    void write(std::string_view bytes);
    // Hands over what is gathered and ends the printout.
    void close();
    // After a failed step: the printer's text of the failure.
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

private:
    void flush();
    [[noreturn]] void fail();

    Printer& printer_;
    std::string pending_;
    bool open_ = false;
    bool failed_ = false;
    std::string error_;
};

// A record buffer fields can be taken from.
struct RecordSource {
    const data::FileDecl* decl = nullptr;
    const void* buffer = nullptr;
};

// The values a run's band fields are filled from: its record buffers, the
// page counter and its band-local values.
class BandValues {
public:
    BandValues(std::span<const RecordSource> records, std::int16_t& pageNumber, std::size_t locals)
        : records_(records.begin(), records.end()), pageNumber_(pageNumber), locals_(locals) {}

    std::int16_t& pageNumber() { return pageNumber_; }
    void setLocal(int index, std::string_view text) { locals_.at(std::size_t(index)).assign(text); }
    const std::string& local(int index) const { return locals_.at(std::size_t(index)); }
    const RecordSource& record(std::size_t i) const { return records_.at(i); }

    // Appends a band's bytes, its fields filled from the current values.
    void render(const Band& band, std::string& out);

private:
    void renderField(const Piece& p, std::string& out);
    const data::FieldDecl& fieldOf(const Piece& p, const data::FileDecl& decl);

    std::vector<RecordSource> records_;
    std::int16_t& pageNumber_;
    std::vector<std::string> locals_;
    std::unordered_map<const Piece*, const data::FieldDecl*> fields_;  // names looked up once
};

// One report on a printout: open or closed, and the body lines on its page.
class Report {
public:
    Report(const ReportDecl& decl, PrintOutput& out, BandValues& values) : decl_(decl), out_(out), values_(values) {}

    // Page counter to 0 and the first page's header; nothing when open.
    void open();
    // The header or footer band prints the page header or footer; any other
    // band prints as a detail band that never splits over two pages.
    void print(const Band& band);
    // The last page footer; nothing when not open.
    void close();
    bool isOpen() const { return open_; }
    std::uint16_t bodyLines() const { return bodyLines_; }

    // Bytes straight to the printer, outside any report: no counting, no paging.
    static void printText(PrintOutput& out, std::string_view bytes) { out.write(bytes); }

private:
    void pageHeader();
    void pageFooter();
    void send(const Band& band);

    const ReportDecl& decl_;
    PrintOutput& out_;
    BandValues& values_;
    bool open_ = false;
    std::uint16_t bodyLines_ = 0;
    std::string scratch_;
};

}  // namespace qv::reports
