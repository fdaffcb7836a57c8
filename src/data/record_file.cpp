// The record-file services: settings, opening, closing, rebuilding, the
// record buffer and the error state. Reads are in record_file_read.cpp,
// changes in record_file_write.cpp.
#include "data/record_file.h"

#include <cstring>

#include "data/file_engine.h"

namespace qv::data {

RecordFile::RecordFile(const FileDecl& decl, void* buffer, std::string folder, const Clock& clock)
    : decl_(decl), buffer_(buffer), folder_(std::move(folder)), clock_(clock),
      engine_(std::make_unique<FileEngine>(*this, decl, folder_, clock)) {}

RecordFile::~RecordFile() {
    if (engine_->isOpen()) close();
}

void RecordFile::setHoldLimit(std::chrono::milliseconds limit) { engine_->holdLimit = limit; }
void RecordFile::setFatalHandler(FatalHandler handler) { engine_->fatal = std::move(handler); }
const FatalHandler& RecordFile::fatalHandler() const { return engine_->fatal; }
void RecordFile::setHoldWaitHook(std::function<bool()> hook) { engine_->holdWaitHook = std::move(hook); }

void RecordFile::setLockedReads(bool on) { engine_->forceLockedReads = on; }
void RecordFile::setWriteFault(std::function<int()> fault) { engine_->writeFault = std::move(fault); }
std::string RecordFile::dataPath() const { return engine_->path(engine_->fileName("DAT")); }
bool RecordFile::isOpen() const { return engine_->isOpen(); }

void RecordFile::setError(int code) {
    errorCode_ = code;
    errorText_ = std::string(errorText(code));
}

void RecordFile::setOk() {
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
    try {
        int code = engine_->openShared();
        if (code == kOk || code == kFileOpenedReadOnly) markReserved();
        if (code == kOk) setOk();
        else setError(code);
    } catch (const StoreFailure& f) {
        engine_->closeFiles();
        engine_->fail(f);
        setError(f.code);
        // Opening says which file failed and how ("QVLOG.MEM: ...").
        errorText_ = f.message;
    }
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

void RecordFile::build() {
    bool wasOpen = engine_->isOpen();
    try {
        if (!wasOpen) {
            int code = engine_->openForBuild();
            if (code != kOk) {
                setError(code);
                return;
            }
        } else if (engine_->readOnly()) {
            setError(kAccessDenied);
            return;
        }
        engine_->writeOp([&](DataHeader& h) { engine_->rebuildKeys(h); });
        if (!wasOpen) engine_->closeFiles();
        engine_->pos = Position{};
        setOk();
    } catch (const StoreFailure& f) {
        if (!wasOpen) engine_->closeFiles();
        engine_->fail(f);
        setError(f.code);
    }
}

void RecordFile::clear(Fill fill) {
    clearRecord(decl_, buffer_, fill);
    setOk();
}

RecordNumber RecordFile::slotCount() {
    if (!requireOpen()) return 0;
    RecordNumber n = 0;
    try {
        engine_->readOp([&](const DataHeader& h) { n = h.slots(); });
        setOk();
    } catch (const StoreFailure& f) {
        engine_->fail(f);
        setError(f.code);
    }
    return n;
}

std::uint32_t RecordFile::recordCount() {
    if (!requireOpen()) return 0;
    std::uint32_t n = 0;
    try {
        engine_->readOp([&](const DataHeader& h) { n = h.slots() - h.deleted(); });
        setOk();
    } catch (const StoreFailure& f) {
        engine_->fail(f);
        setError(f.code);
    }
    return n;
}

}  // namespace qv::data
