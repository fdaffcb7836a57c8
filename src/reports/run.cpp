#include "reports/run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// The number of the last memo line that holds anything but blanks; 1 when
// none does. The memo is searched backwards a word at a time: most memos
// leave most of their lines blank.
int lastTextLine(const char* memo, int lines, std::size_t lineLength) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    std::size_t end = std::size_t(lines) * lineLength;
    while (end >= 8) {
        std::uint64_t word;
        std::memcpy(&word, memo + end - 8, 8);
        if (word != kBlanks) break;
        end -= 8;
    }
    while (end > 0 && memo[end - 1] == ' ') --end;
    if (end == 0) return 1;
    return std::max(1, int((end - 1) / lineLength) + 1);
}

// The value of a key in a record image, as the key orders it.
std::vector<std::uint8_t> keyValue(const data::FileDecl& fd, data::Key key, const data::RecordImage& image) {
    const std::size_t k = std::size_t(key.number - 1);
    std::vector<std::uint8_t> value(fd.keyLength(k));
    data::buildKey(fd, k, image.data(), value.data());
    return value;
}

}  // namespace

RecordRun::RecordRun(const RecordReportDecl& decl, data::RecordFile& file, std::span<const RecordSource> records,
                     Printer& printer, std::int16_t& pageNumber, Windows* windows)
    : decl_(decl), file_(file), printer_(printer), windows_(windows), values_(records, pageNumber, decl.locals) {}

bool RecordRun::waitAtStart() {
    if (windows_->keyWaiting()) return true;  // typed ahead: it stays waiting
    return !isCancelKey(windows_->waitKey());
}

void RecordRun::checkKeys() {
    while (windows_ && windows_->keyWaiting())
        if (isCancelKey(windows_->waitKey())) throw Cancel{};
}

// After a record read only Esc cancels; any other key is dropped.
void RecordRun::keyAfterRead() {
    if (windows_ && windows_->keyWaiting() && windows_->waitKey() == kEsc) throw Cancel{};
}

// While the printer keeps the run waiting: a cancel key gives the printout
// up, others are dropped. Whatever the keyboard throws gives it up too and
// is thrown again when the run has ended.
bool RecordRun::keysWhileWaiting() {
    try {
        while (windows_->keyWaiting())
            if (isCancelKey(windows_->waitKey())) return cancelledWaiting_ = true;
        return false;
    } catch (...) {
        interrupted_ = std::current_exception();
        return true;
    }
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
        RunCalls::Verdict v = select(calls);
        if (v == RunCalls::Verdict::Print) break;
        if (v == RunCalls::Verdict::Last) {
            done_ = true;
            break;
        }
    }
    // Nothing stored under the value asked for: the value alone, never the
    // fields of the record that follows it nor the lowest values the search
    // started from.
    if (done_ && kept_ && !found_) {
        file_.setImage(kept_->image());
        file_.clearBut(keyField());
    }
    calls.fill(*this);
}

RunCalls::Verdict RecordRun::select(RunCalls& calls) {
    if (kept_ && (found_ || keyValue(file_.decl(), decl_.key, file_.image()) != wanted_))
        return RunCalls::Verdict::Last;
    const RunCalls::Verdict v = calls.read(*this);
    if (v == RunCalls::Verdict::Print) found_ = true;
    return v;
}

const data::FieldDecl& RecordRun::keyField() const {
    return file_.decl().keyField(std::size_t(decl_.key.number - 1));
}

RunResult RecordRun::run(RunCalls& calls) {
    std::optional<OpenedScreen> startWindow, printingWindow;
    if (windows_) {
        startWindow.emplace(windows_->open(kStartWindow));
        windows_->hideCursor();
        if (!waitAtStart()) return {RunEnd::NotStarted, {}};
        printingWindow.emplace(windows_->open(kPrintingWindow));
        windows_->present();
    }
    done_ = false;
    found_ = false;
    kept_.reset();
    if (decl_.records == Selection::OneByKey) {
        kept_.emplace(file_);
        wanted_ = keyValue(file_.decl(), decl_.key, kept_->image());
        file_.clearBut(keyField(), data::Fill::Lowest);
    } else {
        file_.clear(data::Fill::Lowest);
    }
    cancelledWaiting_ = false;
    interrupted_ = nullptr;
    struct WaitCheck {
        Printer& printer;
        ~WaitCheck() { printer.setWaitCheck(nullptr); }
    } waitCheck{printer_};
    if (windows_) printer_.setWaitCheck([this] { return keysWhileWaiting(); });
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
        result = cancelledWaiting_ ? RunResult{RunEnd::Cancelled, {}} : RunResult{RunEnd::PrinterFailed, out.error()};
    }
    if (kept_) {
        kept_->restore();
        kept_.reset();
    }
    if (interrupted_) std::rethrow_exception(interrupted_);
    return result;
}

void RecordRun::printRecords(RunCalls& calls, PrintOutput& out, Report& report) {
    {
        Report probe(kProbeReport, out, values_);
        probe.open();
        probe.print(kProbeBand);
        probe.close();
    }
    if (decl_.records == Selection::OneByKey)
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
        int last = fd.hasMemo() ? lastTextLine(memo, fd.memoLines, lineLength) : 1;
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
