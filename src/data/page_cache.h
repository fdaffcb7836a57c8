// A bounded cache of fixed-size pages of one file (key file nodes, pages of
// a data or memo file). It holds what this station read or wrote since the
// data file header last changed under it; the owner clears it when another
// station's change shows in the header. Memory is capacity x page size,
// whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "data/os_file.h"

namespace qv::data {

class PageCache {
public:
    PageCache(std::size_t pageSize, std::size_t capacity)
        : pageSize_(pageSize), capacity_(capacity), bytes_(pageSize * capacity),
          pages_(capacity, kNone), used_(capacity, false) {
        index_.reserve(capacity * 2);
    }

    std::size_t pageSize() const { return pageSize_; }

    // The cached page, or null.
    std::uint8_t* find(std::uint64_t page) {
        auto it = index_.find(page);
        if (it == index_.end()) return nullptr;
        used_[it->second] = true;
        return frame(it->second);
    }

    // A frame for the page, to be filled by the caller (evicts another page).
    std::uint8_t* insert(std::uint64_t page) {
        if (std::uint8_t* p = find(page)) return p;
        // Clock sweep: a page used since the hand last passed gets one more turn.
        for (;;) {
            std::size_t f = hand_;
            hand_ = (hand_ + 1) % capacity_;
            if (pages_[f] != kNone && used_[f]) {
                used_[f] = false;
                continue;
            }
            if (pages_[f] != kNone) index_.erase(pages_[f]);
            pages_[f] = page;
            used_[f] = true;
            index_[page] = f;
            return frame(f);
        }
    }

    // Reads n bytes at `offset` of the file through the cache; pages not
    // cached are read whole (bytes past the end of the file read as zero)
    // and counted in `misses`.
    void readThrough(const OsFile& f, std::uint64_t offset, std::uint8_t* out, std::size_t n,
                     std::uint64_t& misses) {
        while (n > 0) {
            std::uint64_t page = offset / pageSize_;
            std::size_t in = std::size_t(offset % pageSize_);
            std::uint8_t* p = find(page);
            if (!p) {
                p = insert(page);
                std::size_t got;
                try {
                    got = f.readSome(p, pageSize_, page * pageSize_);
                } catch (...) {
                    forget(page);
                    throw;
                }
                std::memset(p + got, 0, pageSize_ - got);
                ++misses;
            }
            std::size_t k = std::min(n, pageSize_ - in);
            std::memcpy(out, p + in, k);
            offset += k, out += k, n -= k;
        }
    }

    // Keeps cached pages equal to what was just written at `offset`.
    void update(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
        while (n > 0) {
            std::uint64_t page = offset / pageSize_;
            std::size_t in = std::size_t(offset % pageSize_);
            std::size_t k = std::min(n, pageSize_ - in);
            if (std::uint8_t* p = find(page)) std::memcpy(p + in, data, k);
            offset += k, data += k, n -= k;
        }
    }

    void forget(std::uint64_t page) {
        auto it = index_.find(page);
        if (it == index_.end()) return;
        pages_[it->second] = kNone;
        index_.erase(it);
    }

    void clear() {
        if (index_.empty()) return;
        index_.clear();
        std::fill(pages_.begin(), pages_.end(), kNone);
    }

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    std::uint8_t* frame(std::size_t f) { return bytes_.data() + f * pageSize_; }

    std::size_t pageSize_;
    std::size_t capacity_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint64_t> pages_;
    std::vector<bool> used_;
    std::unordered_map<std::uint64_t, std::size_t> index_;
    std::size_t hand_ = 0;
};

}  // namespace qv::data
