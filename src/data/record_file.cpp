// The record-file services: settings, opening, closing, rebuilding, the
// record buffer and the error state. Reads are in record_file_read.cpp,
// changes in record_file_write.cpp.
#include "data/record_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "data/file_engine.h"
#include "data/record_file_guard.h"

namespace qv::data {

RecordFile::RecordFile(const FileDecl& decl, void* buffer, std::string folder, const Clock& clock)
    : decl_(decl), buffer_(buffer), folder_(std::move(folder)), clock_(clock),
      engine_(std::make_unique<FileEngine>(decl, folder_, clock)) {}

RecordFile::~RecordFile() {
    if (engine_->isOpen()) close();
}

void RecordFile::setHoldLimit(std::chrono::milliseconds limit) { engine_->settings().holdLimit = limit; }
void RecordFile::setFatalHandler(FatalHandler handler) { engine_->settings().fatal = std::move(handler); }
const FatalHandler& RecordFile::fatalHandler() const { return engine_->settings().fatal; }
void RecordFile::setRepairWatch(std::function<void(const std::string&)> watch) {
    engine_->settings().repaired = std::move(watch);
}
void RecordFile::setHoldWaitHook(std::function<bool()> hook) { engine_->settings().holdWaitHook = std::move(hook); }
void RecordFile::setLockedReads(bool on) { engine_->settings().lockedReads = on; }
void RecordFile::setWriteFault(std::function<int()> fault) { engine_->settings().writeFault = std::move(fault); }
std::string RecordFile::dataPath() const { return pathIn(folder_, fileName(decl_, FilePart::Data)); }
bool RecordFile::isOpen() const { return engine_->isOpen(); }

void RecordFile::setError(int code) {
    mayHaveLanded_ = false;
    mayHaveLandedAt_ = 0;
    errorCode_ = code;
    errorText_ = std::string(errorText(code));
}

void RecordFile::reportFailure(const StoreFailure& f) {
    engine_->fail(f);
    setError(f.code);
    mayHaveLanded_ = f.mayHaveLanded;
}

void RecordFile::setOk() {
    mayHaveLanded_ = false;
    mayHaveLandedAt_ = 0;
    errorCode_ = 0;
    errorText_.clear();
}

bool RecordFile::requireOpen() {
    if (engine_->isOpen()) return true;
    setError(kFileNotOpen);
    return false;
}

void RecordFile::share() {
    current_ = 0;
    held_ = 0;
    holdNext_ = false;
    eof_ = bof_ = true;
    std::string report;
    guarded(
        [&] {
            int code = engine_->openShared();
            if (code == kOk || code == kFileOpenedReadOnly) markReserved();
            if (code == kOk) setOk();
            else setError(code);
        },
        [&](const StoreFailure& f) {
            engine_->closeFiles();
            report = f.message;
        });
    // Opening says which file failed and how ("QVLOG.MEM: ...").
    if (!report.empty()) errorText_ = report;
}

void RecordFile::close() {
    if (engine_->isOpen() && held_ != 0) release();
    engine_->closeFiles();
    current_ = 0;
    held_ = 0;
    holdNext_ = false;
    eof_ = bof_ = true;
    setOk();
}

// A file that was closed is opened for the build; one open read-only
// cannot be rebuilt. False, with the error set, when the build cannot go on.
bool RecordFile::readyToBuild(bool wasOpen) {
    if (!wasOpen) {
        int code = engine_->openForBuild();
        if (code != kOk) {
            setError(code);
            return false;
        }
    } else if (engine_->readOnly()) {
        setError(kAccessDenied);
        return false;
    }
    return true;
}

void RecordFile::build(bool wholeMemos) {
    bool wasOpen = engine_->isOpen();
    guarded(
        [&] {
            if (!readyToBuild(wasOpen)) return;
            engine_->writeOp([&](FileEngine::ChangeView& c, DataHeader& h) {
                c.rebuildKeys(h, wholeMemos);
                // The rebuild is done whatever becomes of its entry: one
                // not kept shows as a gap.
                if (changeLog_.record) logChange(Write::Rebuild, 0, h.counterWord(), nullptr, false);
            });
            if (!wasOpen) engine_->closeFiles();
            engine_->position() = Position{};
            setOk();
        },
        [&](const StoreFailure&) {
            if (!wasOpen) engine_->closeFiles();
        });
}

RecordFile::Salvage RecordFile::salvage() {
    const bool wasOpen = engine_->isOpen();
    Salvage out;
    guarded(
        [&] {
            if (!readyToBuild(wasOpen)) return;
            FileEngine::Salvaged found = engine_->salvage([&](const DataHeader& h, const FileEngine::Salvaged& s) {
                if (!changeLog_.record) return;
                logChange(Write::Rebuild, 0, h.counterWord(), nullptr, false);
                const std::uint16_t now = h.counterWord() & 0x7FFF;
                for (std::uint32_t n : s.lost) {
                    try {
                        changeLog_.record({Write::Lost, n, now, now, nullptr, nullptr});
                    } catch (...) {
                    }
                }
                // A record kept with its memo cut short: its image as kept
                // (as a read would give it) goes with the loss.
                std::vector<std::max_align_t> buf(decl_.bufferSize / sizeof(std::max_align_t) + 1);
                for (std::size_t i = 0; i < s.memoCut.size(); ++i) {
                    const std::vector<std::uint8_t>& raw = s.kept[i];
                    RecordImage kept(raw.size());
                    decodeRecord(decl_, raw.data(), buf.data());
                    encodeRecord(decl_, buf.data(), kept.data());
                    std::copy(raw.begin() + decl_.recordLength, raw.end(), kept.begin() + decl_.recordLength);
                    try {
                        changeLog_.record({Write::Lost, s.memoCut[i], now, now, nullptr, &kept});
                    } catch (...) {
                    }
                }
            });
            out.lost.assign(found.lost.begin(), found.lost.end());
            out.memoCut.assign(found.memoCut.begin(), found.memoCut.end());
            if (!wasOpen) engine_->closeFiles();
            engine_->position() = Position{};
            setOk();
        },
        [&](const StoreFailure&) {
            out = Salvage{};
            if (!wasOpen) engine_->closeFiles();
        });
    return out;
}

void RecordFile::clear(Fill fill) {
    clearRecord(decl_, buffer_, fill);
    setOk();
}

void RecordFile::clearBut(const FieldDecl& kept, Fill fill) {
    if (kept.type == FieldType::String) {
        const std::string text(fieldText(kept, buffer_));
        clear(fill);
        setFieldText(kept, buffer_, text);
    } else {
        const std::int64_t number = fieldNumber(kept, buffer_);
        clear(fill);
        setFieldNumber(kept, buffer_, number);
    }
}

RecordNumber RecordFile::slotCount() {
    if (!requireOpen()) return 0;
    RecordNumber n = 0;
    guarded([&] {
        engine_->readOp([&](FileEngine::ReadView&, const DataHeader& h) { n = h.slots(); });
        setOk();
    });
    return n;
}

std::uint32_t RecordFile::recordCount() {
    if (!requireOpen()) return 0;
    std::uint32_t n = 0;
    guarded([&] {
        engine_->readOp([&](FileEngine::ReadView&, const DataHeader& h) { n = h.slots() - h.deleted(); });
        setOk();
    });
    return n;
}

}  // namespace qv::data
