#include "reports/run.h"

#include "reports/run_windows.h"

namespace qv::reports {

const std::string_view kCancelBanner =
    "********************************\n\r"
    "******* REPORT CANCELLED *******\n\r"
    "********************************\n\r\f\r";

namespace {

// The printer probe: one CR through a report of its own.
constexpr Piece kProbePieces[] = {text("\r")};
constexpr Band kProbeBand{kProbePieces, 0};
constexpr ReportDecl kProbeReport{.pageLength = 60};

bool isCancelKey(Key k) { return k == kEsc || k == kCtrlEsc; }

bool blankLine(const char* line, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (line[i] != ' ') return false;
    return true;
}

}  // namespace

void RunCalls::start(RecordRun& run) { run.file().clear(data::Fill::Lowest); }

RecordRun::RecordRun(const RecordReportDecl& decl, data::RecordFile& file, std::span<const RecordSource> records,
                     Printer& printer, std::int16_t& pageNumber, Screen* screen)
    : decl_(decl), file_(file), printer_(printer), screen_(screen), values_(records, pageNumber, decl.locals) {}

bool RecordRun::waitAtStart() {
    if (screen_->keyWaiting()) return true;  // typed ahead: it stays waiting
    return !isCancelKey(screen_->waitKey());
}

void RecordRun::checkKeys() {
    while (screen_ && screen_->keyWaiting())
        if (isCancelKey(screen_->waitKey())) throw Cancel{};
}

// After a record read only Esc cancels; any other key is dropped.
void RecordRun::keyAfterRead() {
    if (screen_ && screen_->keyWaiting() && screen_->waitKey() == kEsc) throw Cancel{};
}

void RecordRun::readNext(RunCalls& calls) {
    for (;;) {
        if (file_.eof()) {
            done_ = true;
            break;
        }
        file_.next();
        if (file_.errorCode() != 0) {  // none left after all (deleted meanwhile)
            done_ = true;
            break;
        }
        keyAfterRead();
        RunCalls::Verdict v = calls.read(*this);
        if (v == RunCalls::Verdict::Print) break;
        if (v == RunCalls::Verdict::Last) {
            done_ = true;
            break;
        }
    }
    calls.fill(*this);
}

RunResult RecordRun::run(RunCalls& calls) {
    std::optional<OpenedScreen> startWindow, printingWindow;
    if (screen_) {
        startWindow.emplace(screen_->open(kStartWindow));
        screen_->hideCursor();
        if (!waitAtStart()) return {RunEnd::NotStarted, {}};
        printingWindow.emplace(screen_->open(kPrintingWindow));
        screen_->present();
    }
    done_ = false;
    calls.start(*this);
    RunResult result{RunEnd::Printed, {}};
    PrintOutput out(printer_);
    Report report(decl_.report, out, values_);
    try {
        out.open();
        try {
            printRecords(calls, out, report);
        } catch (const Cancel&) {
            Report::printText(out, kCancelBanner);
            report.close();
            result.end = RunEnd::Cancelled;
        }
        out.close();
    } catch (const PrinterFailed&) {
        result = {RunEnd::PrinterFailed, out.error()};
    }
    calls.finish(*this);
    return result;
}

void RecordRun::printRecords(RunCalls& calls, PrintOutput& out, Report& report) {
    {
        Report probe(kProbeReport, out, values_);
        probe.open();
        probe.print(kProbeBand);
        probe.close();
    }
    if (decl_.fromBuffer)
        file_.setAt(decl_.key);
    else
        file_.set(decl_.key);
    readNext(calls);
    report.open();
    const data::FileDecl& fd = file_.decl();
    const RecordSource& rec = values_.record(0);
    const char* memo = reinterpret_cast<const char*>(data::memoBytes(fd, rec.buffer));
    std::size_t lineLength = fd.memoLineLength;
    while (!done_) {
        report.print(decl_.detail);
        checkKeys();
        int last = fd.hasMemo() ? fd.memoLines : 1;
        while (last > 1 && blankLine(memo + std::size_t(last - 1) * lineLength, lineLength)) --last;
        for (int j = 2; j <= last; ++j) {
            values_.setLocal(decl_.lineValue,
                             std::string_view(memo + std::size_t(j - 1) * lineLength, lineLength));
            report.print(decl_.continuation);
            checkKeys();
        }
        checkKeys();
        report.print(decl_.recordEnd);
        readNext(calls);
    }
    report.print(decl_.runEnd);
    checkKeys();
    report.close();
}

}  // namespace qv::reports
