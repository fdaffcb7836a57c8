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

// The engine is given folder_, not the parameter that was moved from; members start in declaration
// order, so folder_ is already set. wholePlan_ covers every field.
RecordFile::RecordFile(const FileDecl& decl, void* buffer, std::string folder, const Clock& clock)
    : decl_(decl), buffer_(buffer), folder_(std::move(folder)), clock_(clock),
      engine_(std::make_unique<FileEngine>(decl, folder_, clock)), wholePlan_(decl) {}

// Closing here also releases a hold this object still has.
RecordFile::~RecordFile() {
    if (engine_->isOpen()) close();
}

void RecordFile::setHoldLimit(std::chrono::milliseconds limit) { engine_->settings().holdLimit = limit; }
void RecordFile::setRepairWatch(std::function<void(const std::string&)> watch) {
    engine_->settings().repaired = std::move(watch);
}
void RecordFile::setHoldWaitHook(std::function<bool()> hook) { engine_->settings().holdWaitHook = std::move(hook); }
void RecordFile::setLockedReads(bool on) { engine_->settings().lockedReads = on; }
void RecordFile::setWriteFault(std::function<int()> fault) { engine_->settings().writeFault = std::move(fault); }
std::string RecordFile::dataPath() const { return pathIn(folder_, fileName(decl_, FilePart::Data)); }
bool RecordFile::isOpen() const { return engine_->isOpen(); }

// Every error clears the may-have-landed state and the failure details; only reportFailure fills
// them back in.
const Result& RecordFile::setError(int code) {
    mayHaveLanded_ = false;
    mayHaveLandedAt_ = 0;
    result_.code = code;
    result_.text = std::string(errorText(code));
    result_.osError = 0;
    result_.file.clear();
    return result_;
}

// The engine hears of the failure first. setError clears mayHaveLanded_, so the failure's own
// flag, text, errno and file must be set after it, and the watch sees the finished result.
void RecordFile::reportFailure(const StoreFailure& f) {
    engine_->fail(f);
    setError(f.code);
    mayHaveLanded_ = f.mayHaveLanded;
    if (!f.message.empty()) result_.text = f.message;
    result_.osError = f.osError;
    // A failure of the files always names one.
    result_.file = f.file.empty() ? fileName(decl_, FilePart::Data) : f.file;
    // Only the first failure is kept; later ones do not replace it until takeFault().
    if (!fault_) fault_ = result_;
    if (failureWatch_) failureWatch_(result_);
}

const Result& RecordFile::setOk() {
    mayHaveLanded_ = false;
    mayHaveLandedAt_ = 0;
    result_.code = 0;
    result_.text.clear();
    result_.osError = 0;
    result_.file.clear();
    return result_;
}

std::optional<Result> RecordFile::takeFault() {
    std::optional<Result> f;
    // The swap leaves fault_ empty, so each failure is handed out once.
    f.swap(fault_);
    return f;
}

bool RecordFile::requireOpen() {
    if (engine_->isOpen()) return true;
    setError(kFileNotOpen);
    return false;
}

// Position and hold are reset before the open, so a failed open leaves no current record.
void RecordFile::shareFiles() {
    current_ = 0;
    held_ = 0;
    holdNext_ = false;
    eof_ = bof_ = true;
    // A failure says which file failed and how ("QVLOG.MEM: ...").
    guarded(
        [&] {
            int code = engine_->openShared();
            // Reservation marks are taken again on a read-only open too, not only on a full one.
            if (code == kOk || code == kFileOpenedReadOnly) markReserved();
            if (code == kOk) setOk();
            else setError(code);
        },
        [&](const StoreFailure&) { engine_->closeFiles(); });
}

void RecordFile::closeFiles() {
    // The hold is released while the files are still open, before the engine closes them.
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

void RecordFile::buildKeys(bool wholeMemos) {
    // Taken before readyToBuild may open the files, so the build closes only what it opened
    // itself.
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
            // The key files were rewritten, so any old key position is dropped.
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
            // The callback logs only when a change log is set; each log error is swallowed so that
            // the salvage still completes.
            FileEngine::Salvaged found = engine_->salvage([&](const DataHeader& h, const FileEngine::Salvaged& s) {
                if (!changeLog_.record) return;
                logChange(Write::Rebuild, 0, h.counterWord(), nullptr, false);
                // Both counters of each Lost entry are the low 15 bits of the counter word after
                // the rebuild.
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
                // s.kept[i] is the raw image of the record numbered s.memoCut[i]; its record part
                // is decoded and encoded again so that it matches what a read gives (bad decimals
                // become 0), and its memo bytes are copied as they are.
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
            // On failure both lists come back empty.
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
        // The text is copied out first, because fieldText views the very buffer that clear
        // overwrites; the number is put back through setFieldNumber, which clamps it.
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
    // 0 when the file is not open, and also when the read fails, since n stays 0.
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
        // Slots of deleted records are left out of the count.
        engine_->readOp([&](FileEngine::ReadView&, const DataHeader& h) { n = h.slots() - h.deleted(); });
        setOk();
    });
    return n;
}

}  // namespace qv::data
