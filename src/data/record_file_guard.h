// How each record operation runs its work on the files: a failure of the
// files is caught at the operation's edge, cleaned up after, kept in the
// dump file and left as the operation's result (no exception leaves a
// RecordFile).
// Internal to src/data.
#pragma once

#include <utility>

#include "data/os_file.h"
#include "data/record_file.h"

namespace qv::data {

template <class Work, class Cleanup>
bool RecordFile::guarded(Work&& work, Cleanup&& cleanup) {
    try {
        work();
        return true;
    } catch (const StoreFailure& f) {
        cleanup(f);
        reportFailure(f);
        return false;
    }
}

template <class Work>
bool RecordFile::guarded(Work&& work) {
    return guarded(std::forward<Work>(work), [](const StoreFailure&) {});
}

}  // namespace qv::data
