// A data file's header read by a station that has not opened the file: the
// header lock is taken shared for the read, so no change is seen half made.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include "data/data_store.h"

namespace qv::data {

// Reads the header of data file NAME (without extension) in FOLDER under its
// header lock, and runs whileLocked before letting the lock go, for what must
// be read in step with the header. False when the file cannot be read.
bool readHeaderLocked(const std::string& folder, std::string_view name, DataHeader& h,
                      const std::function<void()>& whileLocked = {});

}  // namespace qv::data
