// The files a declared data file is made of, by name and by path in its
// folder: NAME.DAT, the key files NAME.K01, NAME.K02, ... (key 1 first), the
// memo file NAME.MEM, and a rebuild's side files NAME.KTP (a sort's work
// file) and NAME.BLD (the duplicates it met). The services, the check,
// create and the tools all name them here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/declarations.h"

namespace qv::data {

enum class FilePart : std::uint8_t { Data, Key, Memo, SortWork, Duplicates };

// "QVLOG.DAT"; for FilePart::Key, key `key` (0-based): "QVLOG.K01".
std::string fileName(const FileDecl& d, FilePart part, std::size_t key = 0);

// A name in the folder: "dir/QVLOG.DAT"; the name alone for the current
// folder ("").
std::string pathIn(const std::string& folder, const std::string& name);

}  // namespace qv::data
