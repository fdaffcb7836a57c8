// The report run: the flow every printout follows.
//
// On a screen, a start window waits for a key (Esc or Ctrl-Esc ends the run
// with nothing printed; a key typed ahead starts at once and stays waiting);
// a printing window stays up while the printer gets one CR through a report
// of its own (the probe) and then the records of one file in one key order:
// per record a detail band, its memo's continuation lines up to the last
// non-blank one, and a closing band; after the last record an end band and
// the last page footer. Esc or Ctrl-Esc while printing cancels: a banner
// goes straight to the printer and the report is closed after it. The keys
// are read on while the printer keeps the run waiting (a slow printer
// command that has not ended, a target that takes nothing for the moment):
// Esc or Ctrl-Esc there gives the printout up (the command is stopped; no
// banner can follow) and the run ends cancelled; other keys are dropped, so
// that nothing typed during the run acts on the screen below. Without a
// screen the run prints straight through.
//
// A run prints either every record of the key order (a listing) or the one
// record stored under the key value in the record buffer (a memo); the
// latter gives its caller's record back when it ends.
//
// The first failed printer step ends the run; nothing more is printed and
// the result carries the printer's text of the failure.
//
//   ListingCalls calls;
//   RecordRun run(kListing, log, records, printer, pageNumber, &screen);
//   RunResult r = run.run(calls);
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/kept_record.h"
#include "data/record_file.h"
#include "reports/band.h"
#include "reports/printer.h"
#include "reports/report.h"
#include "screen/windows.h"

namespace qv::reports {

// Which records of the key order a run prints.
enum class Selection : std::uint8_t {
    // Every record, from the key's start; the buffer starts at lowest values
    // and keeps the last record read.
    All,
    // The record whose key value is the one in the record buffer when the
    // run starts: the search starts at the first record not below it, and a
    // record with another value ends the run. With no record stored under
    // the value, the bands print the value with every other field blank. The
    // caller's record buffer, memo and current record are given back at the
    // end of the run, however it ended.
    OneByKey,
};

// A report printed over the records of one file.
struct RecordReportDecl {
    const ReportDecl& report;
    data::Key key;
    Selection records = Selection::All;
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
    // Each record read that the selection prints: print it, skip it and read
    // the next, or end the run without printing it.
    virtual Verdict read(RecordRun&) { return Verdict::Print; }
    // After each read step that did not cancel, the record loop's end
    // included: sets the band-local values.
    virtual void fill(RecordRun&) {}
};

class RecordRun {
public:
    // `records` are the buffers band fields read from; the first is `file`'s.
    // Without windows (null) the run shows nothing and reads no keys.
    RecordRun(const RecordReportDecl& decl, data::RecordFile& file, std::span<const RecordSource> records,
              Printer& printer, std::int16_t& pageNumber, Windows* windows);

    RunResult run(RunCalls& calls);

    data::RecordFile& file() { return file_; }
    BandValues& values() { return values_; }
    // Whether the record buffer holds a record the run printed or is about
    // to print (false for a one-record run with nothing stored under its
    // value, until the run ends).
    bool recordFound() const { return found_; }

private:
    struct Cancel {};
    void printRecords(RunCalls& calls, PrintOutput& out, Report& report);
    void readNext(RunCalls& calls);
    RunCalls::Verdict select(RunCalls& calls);
    const data::FieldDecl& keyField() const;
    void checkKeys();
    void keyAfterRead();
    bool keysWhileWaiting();
    bool waitAtStart();

    const RecordReportDecl& decl_;
    data::RecordFile& file_;
    Printer& printer_;
    Windows* windows_;
    BandValues values_;
    bool done_ = false;
    bool found_ = false;
    // The printer's wait was given up by a key, or by what the key check
    // threw (the terminal gone), which the run throws on once it has ended.
    bool cancelledWaiting_ = false;
    std::exception_ptr interrupted_;
    // A one-record run: the caller's record, and the key value asked for.
    std::optional<data::KeptRecord> kept_;
    std::vector<std::uint8_t> wanted_;
};

// Esc while printing prints this, straight to the printer.
extern const std::string_view kCancelBanner;

}  // namespace qv::reports
