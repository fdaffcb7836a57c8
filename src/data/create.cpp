// Creating the empty files of a data folder.
#include <cstring>
#include <sys/stat.h>

#include "data/checker.h"
#include "data/data_store.h"
#include "data/key_tree.h"
#include "data/memo_store.h"
#include "data/file_names.h"
#include "data/records.h"

namespace qv::data {
// Checks every name before creating anything, so a refusal leaves the folder as it was. It then
// writes the data file's header and descriptors, node 0 of each key file and the memo header, each
// at offset 0.
bool createFiles(const FileDecl& d, const std::string& folder, std::string* message) {
    std::vector<std::string> names{fileName(d, FilePart::Data)};
    for (std::size_t k = 0; k < d.keys.size(); ++k) names.push_back(fileName(d, FilePart::Key, k));
    if (d.hasMemo()) names.push_back(fileName(d, FilePart::Memo));
    for (const std::string& n : names) {
        struct stat st {};
        if (::stat(pathIn(folder, n).c_str(), &st) == 0) {
            if (message) *message = n + " already exists";
            return false;
        }
    }
    try {
        OsFile f;
        // Puts the name and the system's error text into message and yields false, so each create
        // step can return it directly.
        auto fail = [&](const std::string& n, int err) {
            if (message) *message = n + ": cannot create (" + std::strerror(err) + ")";
            return false;
        };
        if (int err = f.create(pathIn(folder, names[0]), names[0], false)) return fail(names[0], err);
        std::vector<std::uint8_t> head = newDataFileHead(d);
        f.write(head.data(), head.size(), 0);
        for (std::size_t k = 0; k < d.keys.size(); ++k) {
            std::string n = fileName(d, FilePart::Key, k);
            if (int err = f.create(pathIn(folder, n), n, false)) return fail(n, err);
            KeyHeader h;
            h.attributes = d.keys[k].attributes;
            // An entry is the key bytes plus 4, which is the length opening checks against. A
            // 10-byte key gives 14-byte entries and kNodeRoom / 14 entries a node.
            h.entryLength = std::uint16_t(d.keyLength(k) + 4);
            h.perNode = std::uint8_t(kNodeRoom / h.entryLength);
            h.components = 1;
            // Zero-filled, so every header field not set here is written as zero.
            std::uint8_t node0[kNodeSize] = {};
            h.store(node0);
            f.write(node0, kNodeSize, 0);
        }
        if (d.hasMemo()) {
            std::string n = fileName(d, FilePart::Memo);
            if (int err = f.create(pathIn(folder, n), n, false)) return fail(n, err);
            std::uint8_t b[kMemoHeader] = {};
            put16(b, kMemoSignature);
            f.write(b, kMemoHeader, 0);
        }
    } catch (const StoreFailure& e) {
        // A write failure reports its own message. Files created before it stay, so a repeated
        // call refuses them.
        if (message) *message = e.message;
        return false;
    }
    return true;
}

// Declarations before a refusal keep their files, and message holds only the refusal.
bool createFolder(const std::string& folder, std::string* message) {
    for (const FileDecl* d : systemFiles())
        if (!createFiles(*d, folder, message)) return false;
    return true;
}

}  // namespace qv::data
