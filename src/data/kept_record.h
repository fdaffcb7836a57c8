// The caller's record: a file's record buffer (with its memo) and its current
// record, taken before something else reads the file or fills the buffer,
// and put back afterwards. A form keeps its unsaved edits around a look-up
// list or the command shell; a printout of one record gives its caller's
// record back; a check that compares the buffer with another image leaves it
// as it found it.
//
//   KeptRecord kept(log);
//   ... the log read, cleared, filled ...
//   kept.restore();   // buffer, memo and current record as they were
//
// Nothing is put back by itself: a caller that keeps what was read instead
// (a record chosen from a list) simply does not restore.
#pragma once

#include <utility>

#include "data/record_file.h"

namespace qv::data {

class KeptRecord {
public:
    explicit KeptRecord(RecordFile& file) : file_(file), image_(file.image()), pointer_(file.pointer()) {}

    // The current record is read again when another one was read meanwhile
    // (none when there was none), then the buffer and memo are put back.
    void restore();
    // What the buffer and memo held.
    const RecordImage& image() const { return image_; }

private:
    RecordFile& file_;
    RecordImage image_;
    RecordNumber pointer_;
};

// Runs `run`; afterwards the file's buffer, memo and current record are as
// they were before it.
template <class Run>
void keepingRecord(RecordFile& file, Run&& run) {
    KeptRecord kept(file);
    std::forward<Run>(run)();
    kept.restore();
}

}  // namespace qv::data
