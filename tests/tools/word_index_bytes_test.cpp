// The word index's bytes as a search reads them: a sound index gives the
// numbers posted for each word; bytes whose table leads outside the term
// text or the postings are no index (the search then makes it anew).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/os_file.h"
#include "search/word_search.h"

namespace qv::search {
namespace {

struct Term {
    std::uint32_t textAt, postingAt, postings;
};

// An index of the terms (their table entries as given), text and postings.
std::vector<std::uint8_t> indexBytes(const std::vector<Term>& terms, const std::string& text,
                                     const std::vector<std::uint32_t>& postings) {
    std::vector<std::uint8_t> b{'Q', 'V', 'W', 'R', 'D', 0x1A, 0x01, '\n'};
    b.resize(28, 0);
    data::put32(b.data() + 20, std::uint32_t(terms.size()));
    data::put32(b.data() + 24, std::uint32_t(text.size()));
    auto put = [&](std::uint32_t v) {
        b.resize(b.size() + 4);
        data::put32(b.data() + b.size() - 4, v);
    };
    for (const Term& t : terms) put(t.textAt), put(t.postingAt), put(t.postings);
    b.insert(b.end(), text.begin(), text.end());
    for (std::uint32_t p : postings) put(p);
    return b;
}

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
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::int32_t>> found;
        EXPECT_EQ(lookUpIndexBytes(indexBytes(c.terms, text, postings), {"PRINTER", "PRINT", "P", "Z"}, found),
                  c.index)
            << c.what;
        if (c.index) {
            EXPECT_EQ(found, (std::vector<std::vector<std::int32_t>>{{7}, {7, 3}, {7, 3}, {}})) << c.what;
        }
    }
}

}  // namespace
}  // namespace qv::search
