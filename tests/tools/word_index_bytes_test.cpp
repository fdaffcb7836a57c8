// The word index's bytes as a search reads them: a sound index gives the
// numbers posted for each word; bytes whose offset table or term table does
// not describe them are no index (the search then makes it anew).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/history.h"
#include "data/os_file.h"
#include "search/word_search.h"

namespace qv::search {
namespace {

struct Term {
    std::uint32_t textAt, postingAt, postings;
};

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    data::put32(b.data() + b.size() - 4, v);
}

void put64At(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// An index of the terms (their table entries as given), text and postings,
// with its offset table and check values as a search writes them.
std::vector<std::uint8_t> indexBytes(const std::vector<Term>& terms, const std::string& text,
                                     const std::vector<std::uint32_t>& postings) {
    std::vector<std::uint8_t> b{'Q', 'V', 'W', 'R', 'D', 0x1A, 0x02, '\n'};
    b.resize(68, 0);
    data::put32(b.data() + 20, std::uint32_t(terms.size()));
    data::put32(b.data() + 24, std::uint32_t(text.size()));
    const std::uint64_t table = 68, words = table + 12 * terms.size(), numbers = words + text.size(),
                        checks = numbers + 4 * postings.size(), tail = checks + 4 * terms.size();
    std::uint64_t at[] = {table, words, numbers, checks, tail};
    for (int i = 0; i < 5; ++i) put64At(b, 28 + 8 * std::size_t(i), at[i]);
    for (const Term& t : terms) put32(b, t.textAt), put32(b, t.postingAt), put32(b, t.postings);
    b.insert(b.end(), text.begin(), text.end());
    for (std::uint32_t p : postings) put32(b, p);
    for (const Term& t : terms) {
        const bool within = std::uint64_t(t.postingAt) + t.postings <= postings.size();
        put32(b, within ? data::crc32(b.data() + numbers + 4 * t.postingAt, 4 * std::size_t(t.postings)) : 0);
    }
    put32(b, data::crc32(b.data(), numbers));
    b.insert(b.end(), {'Q', 'V', 'W', 'R', 'D', 'C', 'R', 'C'});
    return b;
}

const std::vector<std::string> kWords{"PRINTER", "PRINT", "P", "Z"};

TEST(WordIndexBytes, ATableLeadingOutsideItsTextOrPostingsIsNoIndex) {
    const std::string text = "PRINTPRINTER";
    const std::vector<std::uint32_t> postings{7, 3, 7};
    struct Case {
        const char* what;
        std::vector<Term> terms;
        bool index;
    } cases[] = {
        {"sound", {{0, 0, 2}, {5, 2, 1}}, true},
        {"the second term's text before the first's", {{5, 0, 2}, {0, 2, 1}}, false},
        {"a term's text past the text", {{0, 0, 2}, {13, 2, 1}}, false},
        {"postings past the end", {{0, 0, 2}, {5, 2, 2}}, false},
        {"the second term's postings inside the first's", {{0, 0, 2}, {5, 1, 1}}, false},
        {"the first term's text not at the start", {{1, 0, 2}, {5, 2, 1}}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::int32_t>> found;
        EXPECT_EQ(lookUpIndexBytes(indexBytes(c.terms, text, postings), kWords, found), c.index) << c.what;
        if (c.index) {
            EXPECT_EQ(found, (std::vector<std::vector<std::int32_t>>{{7}, {7, 3}, {7, 3}, {}})) << c.what;
        }
    }
    // Terms out of byte order would be looked up by halves wrongly.
    std::vector<std::vector<std::int32_t>> found;
    EXPECT_FALSE(lookUpIndexBytes(indexBytes({{0, 0, 1}, {7, 1, 2}}, "PRINTERPRINT", {7, 7, 3}), kWords, found));
}

// The offset table at the top says where each part begins: parts out of
// order, of another length than the head gives, or past the end of the
// file are no index; nor is a file of another version.
TEST(WordIndexBytes, AnOffsetTableThatDoesNotDescribeTheFileIsNoIndex) {
    const std::vector<std::uint8_t> sound = indexBytes({{0, 0, 2}, {5, 2, 1}}, "PRINTPRINTER", {7, 3, 7});
    auto offset = [&](int i) {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v |= std::uint64_t(sound[28 + 8 * std::size_t(i) + std::size_t(k)]) << (8 * k);
        return v;
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
    } cases[] = {
        {"the text before the table", [&](auto& b) { put64At(b, 36, offset(0) - 4); }},
        {"the postings and the check values swapped",
         [&](auto& b) { put64At(b, 44, offset(3)), put64At(b, 52, offset(2)); }},
        {"the postings a number longer", [&](auto& b) { put64At(b, 52, offset(3) + 4); }},
        {"the postings not whole numbers", [&](auto& b) { put64At(b, 52, offset(3) + 2); }},
        {"the tail past the end of the file", [&](auto& b) { put64At(b, 60, b.size()); }},
        {"the term text longer than the head says", [&](auto& b) { data::put32(b.data() + 24, 13); }},
        {"cut short by a byte", [](auto& b) { b.pop_back(); }},
        {"one byte more", [](auto& b) { b.push_back(0); }},
        {"no end mark", [](auto& b) { b.back() = 'X'; }},
        {"an offset past four gigabytes", [&](auto& b) { b[36 + 4] = 1; }},
        {"made by an earlier version", [](auto& b) { b[6] = 0x01; }},
        {"cut to its signature", [](auto& b) { b.resize(20); }},
    };
    std::vector<std::vector<std::int32_t>> found;
    ASSERT_TRUE(lookUpIndexBytes(sound, kWords, found));
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = sound;
        c.change(b);
        EXPECT_FALSE(lookUpIndexBytes(b, kWords, found)) << c.what;
    }
}

}  // namespace
}  // namespace qv::search
