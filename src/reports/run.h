// The report run: the flow every printout follows.
//
// On a screen, a start window waits for a key (Esc or Ctrl-Esc ends the run
// with nothing printed; a key typed ahead starts at once and stays waiting);
// a printing window stays up while the printer gets one CR through a report
// of its own (the probe) and then the records of one file in one key order:
// per record a detail band, its memo's continuation lines up to the last
// non-blank one, and a closing band; after the last record an end band and
// the last page footer. Esc or Ctrl-Esc while printing cancels: a banner
// goes straight to the printer and the report is closed after it. Without a
// screen the run prints straight through.
//
// The first failed printer step ends the run; nothing more is printed and
// the result carries the printer's text of the failure.
//
//   ListingCalls calls;
//   RecordRun run(kListing, log, records, printer, pageNumber, &screen);
//   RunResult r = run.run(calls);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "data/record_file.h"
#include "reports/band.h"
#include "reports/printer.h"
#include "reports/report.h"
#include "screen/screen.h"

namespace qv::reports {

// A report printed over the records of one file.
struct RecordReportDecl {
    const ReportDecl& report;
    data::Key key;
    // Start at the first record whose key value is not below the record
    // buffer's (set up by RunCalls::start); otherwise at the key's start.
    bool fromBuffer = false;
    const Band& detail;        // the record, with its memo's first line
    const Band& continuation;  // one further memo line, in band-local value `lineValue`
    int lineValue = 0;
    const Band& recordEnd;     // after each record's lines
    const Band& runEnd;        // after the last record
    std::size_t locals = 1;    // band-local values the bands use
};

enum class RunEnd : std::uint8_t {
    NotStarted,     // Esc at the start window: nothing printed
    Printed,
    Cancelled,      // the banner was printed
    PrinterFailed,  // the printer refused a step; see RunResult::error
};

struct RunResult {
    RunEnd end = RunEnd::NotStarted;
    std::string error;
};

class RecordRun;

// What a procedure adds to the run.
class RunCalls {
public:
    virtual ~RunCalls() = default;
    enum class Verdict : std::uint8_t { Print, Skip, Last };
    // The printing window is up: sets up the record buffer. By default it
    // is cleared to lowest values.
    virtual void start(RecordRun& run);
    // Each record read: print it, skip it and read the next, or end the run
    // without printing it.
    virtual Verdict read(RecordRun&) { return Verdict::Print; }
    // After each read step that did not cancel, the record loop's end
    // included: sets the band-local values.
    virtual void fill(RecordRun&) {}
    // Every run that got past the start window ends here, however it ended.
    virtual void finish(RecordRun&) {}
};

class RecordRun {
public:
    // `records` are the buffers band fields read from; the first is `file`'s.
    // Without a screen there are no windows and no key checks.
    RecordRun(const RecordReportDecl& decl, data::RecordFile& file, std::span<const RecordSource> records,
              Printer& printer, std::int16_t& pageNumber, Screen* screen);

    RunResult run(RunCalls& calls);

    data::RecordFile& file() { return file_; }
    BandValues& values() { return values_; }

private:
    struct Cancel {};
    void printRecords(RunCalls& calls, PrintOutput& out, Report& report);
    void readNext(RunCalls& calls);
    void checkKeys();
    void keyAfterRead();
    bool waitAtStart();

    const RecordReportDecl& decl_;
    data::RecordFile& file_;
    Printer& printer_;
    Screen* screen_;
    BandValues values_;
    bool done_ = false;
};

// Esc while printing prints this, straight to the printer.
extern const std::string_view kCancelBanner;

}  // namespace qv::reports
