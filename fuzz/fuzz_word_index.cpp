// The word index from bytes, in memory: the input is read as the index
// file's contents, as a search reads the file it maps, and looked up for
// words made of its own bytes (folded as a query's words are) and for a few
// common ones. The bytes are the file but for byte 0, which says where in
// them the words are taken from. No crash, whatever the table, term text or
// postings say.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/word_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t where = data[0];
    std::span<const std::uint8_t> file(data + 1, size - 1);
    std::vector<std::string> words{"PRINTER", "P", "NETWORK", "Z", "\x99", "0"};
    for (int i = 0; i < 4 && !file.empty(); ++i) {
        std::size_t at = (std::size_t(where) * 131 + std::size_t(i) * 977) % file.size();
        std::size_t n = std::min<std::size_t>(1 + (where + i) % 8, file.size() - at);
        for (const std::string& w : qv::search::wordsOf(std::string_view(reinterpret_cast<const char*>(file.data() + at), n)))
            words.push_back(w);
    }
    std::vector<std::vector<std::int32_t>> numbers;
    qv::search::lookUpIndexBytes(file, words, numbers);
    return 0;
}
