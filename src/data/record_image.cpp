// Snapshots of the record buffer, so that a form can tell whether another
// station changed a record (or only its memo) while the operator edited it.
#include <algorithm>

#include "data/record_file.h"

namespace qv::data {

RecordImage RecordFile::image() const {
    RecordImage out(std::size_t(decl_.recordLength) + decl_.memoLength);
    encodeRecord(decl_, buffer_, out.data());
    if (decl_.hasMemo()) std::copy_n(memoBytes(decl_, buffer_), decl_.memoLength, out.data() + decl_.recordLength);
    return out;
}

void RecordFile::setImage(const RecordImage& image) {
    if (image.size() != std::size_t(decl_.recordLength) + decl_.memoLength) return;
    decodeRecord(decl_, image.data(), buffer_);
    if (decl_.hasMemo()) std::copy_n(image.data() + decl_.recordLength, decl_.memoLength, memoBytes(decl_, buffer_));
}

}  // namespace qv::data
