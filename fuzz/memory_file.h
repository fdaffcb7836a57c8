// Files in memory for the in-memory targets: an anonymous memory file (no
// folder, nothing on disk) opened through its /proc name, so that the data
// layer's own file class reads, writes and maps it as it does a file of a
// data folder; and a key file's nodes held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "data/key_tree.h"
#include "data/os_file.h"

namespace qv::fuzz {

class MemoryFile {
public:
    MemoryFile(const std::string& name, const std::uint8_t* bytes, std::size_t size) {
        fd_ = ::memfd_create(name.c_str(), MFD_CLOEXEC);
        std::size_t done = 0;
        while (fd_ >= 0 && done < size) {
            ssize_t w = ::write(fd_, bytes + done, size - done);
            if (w <= 0) break;
            done += std::size_t(w);
        }
        bool readOnly = false;
        if (fd_ < 0 || done != size || file.open("/proc/self/fd/" + std::to_string(fd_), name, readOnly) != 0) {
            std::perror("fuzz: a memory file");
            std::abort();
        }
    }
    MemoryFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
        : MemoryFile(name, bytes.data(), bytes.size()) {}
    ~MemoryFile() {
        file.close();
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The file's bytes now.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> b(std::size_t(file.size()));
        file.readSome(b.data(), b.size(), 0);
        return b;
    }

    data::OsFile file;

private:
    int fd_ = -1;
};

// The key file's nodes in memory, read as the record file's node store
// reads them: a node not wholly in the file is damage.
class MemoryNodes final : public data::NodeStore {
public:
    MemoryNodes(const std::uint8_t* p, std::size_t n) : bytes_(p, p + n), name_("KEYFILE") {}
    const std::uint8_t* read(std::uint32_t node) override {
        const std::uint64_t at = std::uint64_t(node) * data::kNodeSize;
        if (at + data::kNodeSize > bytes_.size()) data::throwDamage(name_, "NODE " + std::to_string(node) + " IS CUT SHORT");
        return bytes_.data() + at;
    }
    void write(std::uint32_t node, const std::uint8_t* b) override {
        const std::size_t at = std::size_t(node) * data::kNodeSize;
        if (at + data::kNodeSize > bytes_.size()) bytes_.resize(at + data::kNodeSize);
        std::memcpy(bytes_.data() + at, b, data::kNodeSize);
    }
    const std::string& name() const override { return name_; }
    std::uint64_t fileSize() const override { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::string name_;
};

}  // namespace qv::fuzz
