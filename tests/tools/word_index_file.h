// A word index file (QVLOG.WRD) opened for a test to change in place, as a
// faulty program or a failing disk would leave it: a word's numbers and
// count, and its check values made to match again or left as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/history.h"

namespace qv::test {

class WordIndexFile {
public:
    explicit WordIndexFile(std::string path) : path_(std::move(path)) {
        std::ifstream in(path_, std::ios::binary);
        b_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The numbers of a word (in capitals), as stored.
    std::vector<std::int32_t> numbers(const std::string& word) const {
        std::vector<std::int32_t> out;
        const std::size_t e = entry(word);
        for (std::uint32_t i = 0; i < u32(e + 8); ++i) out.push_back(std::int32_t(u32(postings() + 4 * (u32(e + 4) + i))));
        return out;
    }
    void setNumber(const std::string& word, std::size_t i, std::int32_t n) {
        const std::size_t e = entry(word);
        put(postings() + 4 * (u32(e + 4) + i), std::uint32_t(n));
    }
    void setCount(const std::string& word, std::uint32_t count) { put(entry(word) + 8, count); }
    // Every check value made to match the contents again.
    void seal() {
        const std::size_t checks = section(3), tail = section(4);
        if (tail + 12 != b_.size()) {
            ADD_FAILURE() << "the index has no check values";
            return;
        }
        for (std::uint32_t t = 0; t < terms(); ++t) {
            const std::size_t e = table() + 12 * t;
            put(checks + 4 * t, data::crc32(b_.data() + postings() + 4 * u32(e + 4), 4 * u32(e + 8)));
        }
        put(tail, data::crc32(b_.data(), postings()));
    }
    void save() const { std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(b_.data()), b_.size()); }

private:
    std::uint32_t u32(std::size_t at) const {
        return b_[at] | b_[at + 1] << 8 | b_[at + 2] << 16 | std::uint32_t(b_[at + 3]) << 24;
    }
    void put(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b_[at + i] = std::uint8_t(v >> (8 * i));
    }
    std::uint32_t terms() const { return u32(20); }
    // The offset table after the head's fields: the term table, the term
    // text, the postings, the check values, the tail.
    std::size_t section(int i) const { return std::size_t(u32(28 + 8 * i)) | std::size_t(u32(32 + 8 * i)) << 32; }
    std::size_t table() const { return section(0); }
    std::size_t text() const { return section(1); }
    std::size_t postings() const { return section(2); }
    std::size_t entry(const std::string& word) const {
        for (std::uint32_t t = 0; t < terms(); ++t) {
            const std::size_t e = table() + 12 * t;
            const std::uint32_t at = u32(e), end = t + 1 < terms() ? u32(e + 12) : u32(24);
            if (std::string(reinterpret_cast<const char*>(b_.data()) + text() + at, end - at) == word) return e;
        }
        ADD_FAILURE() << word << " is not in the index";
        return table();
    }

    std::string path_;
    std::vector<std::uint8_t> b_;
};

}  // namespace qv::test
