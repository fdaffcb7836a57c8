// A bounded cache of the fixed-size units of one file: record slots of a data
// file, blocks of a memo file. Unit u covers the bytes from base + u x unit
// size. Like the page caches it holds what this station read or wrote since
// the data file header last changed under it, and the owner clears it when
// another station's change shows in the header.
//
// It is set-associative: unit u can only be in the `kWays` frames of set
// u mod sets, so a look-up compares a few tags and no index grows. A file of
// up to `capacity` units fits whole (consecutive units fill the sets evenly).
// The frames are allocated zeroed and untouched, so the memory resident is
// what the file's units have used, never more than the capacity; clearing
// starts a new generation instead of touching every frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "data/os_file.h"

namespace qv::data {

class UnitCache {
public:
    static constexpr std::size_t kWays = 8;

    UnitCache(std::size_t unitSize, std::size_t capacity, std::uint64_t base = 0)
        : base_(base), unitSize_(unitSize),
          sets_(std::max<std::size_t>(1, capacity / kWays)),
          tags_(zeroed<Tag>(sets_ * kWays)), hands_(zeroed<std::uint8_t>(sets_)),
          bytes_(zeroed<std::uint8_t>(sets_ * kWays * unitSize)) {}

    std::size_t unitSize() const { return unitSize_; }
    std::size_t capacity() const { return sets_ * kWays; }

    // Moves unit 0 to file offset `base`; drops every unit.
    void rebase(std::uint64_t base) {
        clear();
        base_ = base;
    }

    // The cached unit, or null. Valid until the next insert.
    std::uint8_t* find(std::uint64_t unit) {
        std::size_t first = std::size_t(unit % sets_) * kWays;
        for (std::size_t f = first; f < first + kWays; ++f) {
            Tag& t = tags_.get()[f];
            if (t.gen == gen_ && t.unit == unit) {
                t.used = 1;
                return frame(f);
            }
        }
        return nullptr;
    }

    // A frame for the unit, to be filled by the caller (evicts another unit
    // of its set).
    std::uint8_t* insert(std::uint64_t unit) {
        if (std::uint8_t* p = find(unit)) return p;
        std::size_t set = std::size_t(unit % sets_);
        std::size_t first = set * kWays;
        Tag* tags = tags_.get() + first;
        std::size_t pick = kWays;
        for (std::size_t w = 0; w < kWays; ++w) {
            if (tags[w].gen != gen_) {
                pick = w;
                break;
            }
        }
        if (pick == kWays) {
            // Clock within the set: a unit used since the hand last passed
            // gets one more turn.
            std::uint8_t& hand = hands_.get()[set];
            for (;;) {
                std::size_t w = hand;
                hand = std::uint8_t((hand + 1) % kWays);
                if (tags[w].used) {
                    tags[w].used = 0;
                    continue;
                }
                pick = w;
                break;
            }
        }
        tags[pick] = Tag{unit, gen_, 1};
        return frame(first + pick);
    }

    // Starts loading the cached bytes at `offset` (n of them, within one
    // unit) into the processor's cache; does nothing when not cached.
    void prefetch(std::uint64_t offset, std::size_t n) const {
        offset -= base_;
        std::uint64_t unit = offset / unitSize_;
        std::size_t in = std::size_t(offset % unitSize_);
        std::size_t first = std::size_t(unit % sets_) * kWays;
        for (std::size_t f = first; f < first + kWays; ++f) {
            const Tag& t = tags_.get()[f];
            if (t.gen == gen_ && t.unit == unit) {
                const std::uint8_t* p = bytes_.get() + f * unitSize_ + in;
                std::size_t k = std::min(n, unitSize_ - in);
                for (std::size_t i = 0; i < k; i += 64) __builtin_prefetch(p + i);
                __builtin_prefetch(p + k - 1);
                return;
            }
        }
    }

    void forget(std::uint64_t unit) {
        std::size_t first = std::size_t(unit % sets_) * kWays;
        for (std::size_t f = first; f < first + kWays; ++f) {
            Tag& t = tags_.get()[f];
            if (t.gen == gen_ && t.unit == unit) t.gen = 0;
        }
    }

    // Reads n bytes at `offset` (at or after the base) of the file through
    // the cache; units not cached are read whole (bytes past the end of the
    // file read as zero) and counted in `misses`. False when some of the n
    // bytes lay past the end of the file (that unit is not kept).
    bool readThrough(const OsFile& f, std::uint64_t offset, std::uint8_t* out, std::size_t n,
                     std::uint64_t& misses) {
        bool whole = true;
        offset -= base_;
        while (n > 0) {
            std::uint64_t unit = offset / unitSize_;
            std::size_t in = std::size_t(offset % unitSize_);
            std::size_t k = std::min(n, unitSize_ - in);
            bool cut = false;
            std::uint8_t* p = find(unit);
            if (!p) {
                p = insert(unit);
                std::size_t got;
                try {
                    got = f.readSome(p, unitSize_, base_ + unit * unitSize_);
                } catch (...) {
                    forget(unit);
                    throw;
                }
                std::memset(p + got, 0, unitSize_ - got);
                ++misses;
                cut = in + k > got;
            }
            std::memcpy(out, p + in, k);
            if (cut) {
                whole = false;
                forget(unit);
            }
            offset += k, out += k, n -= k;
        }
        return whole;
    }

    // Keeps cached units equal to what was just written at `offset`; bytes
    // before the base belong to no unit.
    void update(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
        if (offset < base_) {
            std::size_t skip = std::size_t(std::min<std::uint64_t>(n, base_ - offset));
            offset += skip, data += skip, n -= skip;
            if (n == 0) return;
        }
        offset -= base_;
        while (n > 0) {
            std::uint64_t unit = offset / unitSize_;
            std::size_t in = std::size_t(offset % unitSize_);
            std::size_t k = std::min(n, unitSize_ - in);
            if (std::uint8_t* p = find(unit)) std::memcpy(p + in, data, k);
            offset += k, data += k, n -= k;
        }
    }

    void clear() {
        if (++gen_ == 0) {
            // The generation wrapped: old tags could match again.
            std::memset(tags_.get(), 0, sets_ * kWays * sizeof(Tag));
            gen_ = 1;
        }
    }

private:
    struct Tag {
        std::uint64_t unit;
        std::uint32_t gen;     // valid when equal to gen_; 0 never is
        std::uint32_t used;
    };
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    template <class T>
    static std::unique_ptr<T[], Free> zeroed(std::size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return std::unique_ptr<T[], Free>(static_cast<T*>(p));
    }
    std::uint8_t* frame(std::size_t f) { return bytes_.get() + f * unitSize_; }

    std::uint64_t base_;
    std::size_t unitSize_;
    std::size_t sets_;
    std::unique_ptr<Tag[], Free> tags_;
    std::unique_ptr<std::uint8_t[], Free> hands_;
    std::unique_ptr<std::uint8_t[], Free> bytes_;
    std::uint32_t gen_ = 1;
};

}  // namespace qv::data
