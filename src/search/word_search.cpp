// Finding problems by their words (word_search.h).
#include "search/word_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <span>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "base/clock.h"
#include "base/cp437.h"
#include "base/picture.h"
#include "data/data_store.h"
#include "data/file_map.h"
#include "data/history.h"
#include "data/locked_header.h"
#include "data/os_file.h"
#include "data/record_codec.h"
#include "data/records.h"
#include "data/stored_scan.h"

namespace qv::search {
namespace {

// The signature's seventh byte is the layout's version: a file of another
// version is never read, but built afresh in this one.
constexpr std::uint8_t kVersion = 0x02;
constexpr std::uint8_t kSignature[8] = {'Q', 'V', 'W', 'R', 'D', 0x1A, kVersion, '\n'};
// The head's fields, then the offset table: where the term table, the term
// text, the postings, the check values and the tail begin (8 bytes each).
constexpr std::size_t kHeadFields = 8 + 2 + 2 + 8 + 4 + 4;
constexpr int kSections = 5;
constexpr std::size_t kHead = kHeadFields + 8 * kSections;
constexpr std::size_t kTermEntry = 12;
constexpr std::uint8_t kCheckMark[8] = {'Q', 'V', 'W', 'R', 'D', 'C', 'R', 'C'};
constexpr std::size_t kCheckTail = 4 + sizeof kCheckMark;

std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t checkValue(const void* p, std::size_t n, std::uint32_t from = 0) {
    if (n == 0) return from;  // (zlib answers 0 for no bytes at a null pointer)
    return std::uint32_t(crc32_z(from, static_cast<const Bytef*>(p), n));
}

// A problem number as the lists show it ("1.03").
std::string shownNumber(std::int32_t n) {
    std::string s = formatValue(kProblemNumberPicture, n);
    return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

bool isWordByte(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5) || c == 0xE1;
}

// Each byte folded to its capital, 0 for a byte that is no part of a word.
const std::array<std::uint8_t, 256>& foldTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int c = 1; c < 256; ++c) t[c] = isWordByte(std::uint8_t(c)) ? upperCase(std::uint8_t(c)) : 0;
        return t;
    }();
    return table;
}

// Calls `out` with each folded word of the text.
template <class Out>
void eachWord(std::string_view text, std::string& word, Out&& out) {
    const auto& fold = foldTable();
    word.clear();
    for (char ch : text) {
        const std::uint8_t c = fold[std::uint8_t(ch)];
        if (c) {
            word.push_back(char(c));
        } else if (!word.empty()) {
            out(word);
            word.clear();
        }
    }
    if (!word.empty()) out(word);
    word.clear();
}

// Every word of a problem: its description and each memo line apart.
template <class Out>
void eachProblemWord(const data::QVLRecord& r, Out&& out) {
    std::string word;
    eachWord(r.Description.view(), word, out);
    for (const auto& line : r.ProblemLine) {
        std::string_view v = line.view();
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        eachWord(v, word, out);
    }
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Numbers highest first, without repeats.
void sortNumbers(std::vector<std::int32_t>& v) {
    std::sort(v.begin(), v.end(), std::greater<>());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

SearchPage pageOf(std::vector<std::int32_t> all, std::size_t offset, std::size_t limit, bool usedIndex) {
    SearchPage p;
    p.total = all.size();
    p.usedIndex = usedIndex;
    if (offset < all.size()) {
        std::size_t end = limit == 0 ? all.size() : std::min(all.size(), offset + limit);
        p.numbers.assign(all.begin() + std::ptrdiff_t(offset), all.begin() + std::ptrdiff_t(end));
    }
    return p;
}

using data::get32;

// The log's change counter and the history's length, read together under
// the log's header lock (a station appends its history entry before it
// lets go of that lock). False when the log cannot be read.
bool logState(const std::string& folder, int& counter, std::uint64_t& historyLength) {
    data::DataHeader h;
    historyLength = 0;
    bool ok = data::readHeaderLocked(folder, data::QVLRecord::decl().name, h, [&] {
        struct stat st{};
        if (::stat((folder + "/" + data::kHistoryFileName).c_str(), &st) == 0) historyLength = std::uint64_t(st.st_size);
    });
    if (ok) counter = h.changeCounter();
    return ok;
}

}  // namespace

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    eachWord(text, word, [&](const std::string& w) { out.push_back(w); });
    return out;
}

bool problemMatches(const data::QVLRecord& r, const std::vector<std::string>& words) {
    if (words.empty()) return false;
    std::vector<char> found(words.size(), 0);
    std::size_t left = words.size();
    eachProblemWord(r, [&](const std::string& w) {
        for (std::size_t i = 0; i < words.size(); ++i)
            if (!found[i] && startsWith(w, words[i])) found[i] = 1, --left;
    });
    return left == 0;
}

// The index file, mapped.
struct WordSearch::Index {
    const std::uint8_t* base = nullptr;
    std::size_t size = 0;
    int counter = 0;
    std::uint64_t historyLength = 0;
    std::uint32_t terms = 0, textLength = 0;
    const std::uint8_t* table = nullptr;
    const std::uint8_t* text = nullptr;
    const std::uint8_t* postings = nullptr;
    const std::uint8_t* checks = nullptr;  // per term
    const std::uint8_t* tail = nullptr;    // the check value of the head, table and text; the mark
    ino_t inode = 0;

    ~Index() {
        if (base) ::munmap(const_cast<std::uint8_t*>(base), size);
    }
    std::string_view term(std::uint32_t i) const {
        const std::uint8_t* e = table + kTermEntry * std::size_t(i);
        std::uint32_t at = get32(e), end = i + 1 < terms ? get32(e + kTermEntry) : textLength;
        return {reinterpret_cast<const char*>(text + at), end - at};
    }
    // The problems with a word that begins with `prefix`: the postings of
    // the one term that does, in place, or those of several merged.
    struct Set {
        const std::uint8_t* p = nullptr;  // postings in the file, highest first
        std::size_t n = 0;
        std::vector<std::int32_t> merged;
        std::string damage;  // a term whose numbers fail their check value
        std::size_t size() const { return p ? n : merged.size(); }
        std::int32_t at(std::size_t i) const { return p ? std::int32_t(get32(p + 4 * i)) : merged[i]; }
        bool has(std::int32_t v) const {
            std::size_t lo = 0, hi = size();
            while (lo < hi) {
                std::size_t mid = lo + (hi - lo) / 2;
                if (at(mid) > v) lo = mid + 1;
                else hi = mid;
            }
            return lo < size() && at(lo) == v;
        }
    };
    // Whether term i's numbers match their check value.
    bool termSound(std::uint32_t i) const {
        const std::uint8_t* e = table + kTermEntry * std::size_t(i);
        return checkValue(postings + 4 * std::size_t(get32(e + 4)), 4 * std::size_t(get32(e + 8))) ==
               get32(checks + 4 * std::size_t(i));
    }
    std::string termDamage(std::uint32_t i) const {
        return "the numbers of the word " + cp437ToUtf8(term(i)) + " do not match their check value";
    }
    Set numbersFor(std::string_view prefix) const {
        std::uint32_t lo = 0, hi = terms;
        while (lo < hi) {
            std::uint32_t mid = lo + (hi - lo) / 2;
            if (term(mid) < prefix) lo = mid + 1;
            else hi = mid;
        }
        Set s;
        std::uint32_t end = lo;
        while (end < terms && startsWith(term(end), prefix)) ++end;
        for (std::uint32_t i = lo; i < end; ++i)
            if (!termSound(i)) {
                s.damage = termDamage(i);
                return s;
            }
        if (end == lo + 1) {
            const std::uint8_t* e = table + kTermEntry * std::size_t(lo);
            s.p = postings + 4 * std::size_t(get32(e + 4));
            s.n = get32(e + 8);
            return s;
        }
        // Merged two at a time while they are few; a short prefix with
        // many terms is sorted whole.
        std::vector<std::int32_t> one, both;
        for (std::uint32_t i = lo; i < end; ++i) {
            const std::uint8_t* e = table + kTermEntry * std::size_t(i);
            const std::uint8_t* p = postings + 4 * std::size_t(get32(e + 4));
            one.resize(get32(e + 8));
            for (std::size_t k = 0; k < one.size(); ++k) one[k] = std::int32_t(get32(p + 4 * k));
            if (end - lo > 8) {
                s.merged.insert(s.merged.end(), one.begin(), one.end());
                continue;
            }
            both.resize(s.merged.size() + one.size());
            both.erase(std::set_union(s.merged.begin(), s.merged.end(), one.begin(), one.end(), both.begin(),
                                      std::greater<>()),
                       both.end());
            s.merged.swap(both);
        }
        if (end - lo > 8) sortNumbers(s.merged);
        return s;
    }
};

namespace {

std::unique_ptr<WordSearch::Index> mapIndex(const std::string& path, std::string& damage, bool& otherVersion);

// What the bytes of a file are to the search.
enum class Parsed { Index, OtherVersion, Damaged };

// Reads the head, the offset table and the term table of an index file's
// bytes into `ix` (which keeps pointing into them), checking that they
// describe the bytes: the sections in order, each of the length the head
// gives it and all within the file; the terms in byte order, each one's
// text within the term text and its numbers within the postings, in order
// and apart. Damaged (with the reason) for anything else. The check values
// are found, not checked (headSound, Index::termSound).
Parsed readIndex(std::span<const std::uint8_t> bytes, WordSearch::Index& ix, std::string& damage) {
    const std::uint8_t* b = bytes.data();
    const std::uint64_t size = bytes.size();
    if (size >= 8 && std::memcmp(b, kSignature, 6) == 0 && b[7] == '\n' && b[6] != kVersion) {
        damage = "it was made by another version";
        return Parsed::OtherVersion;
    }
    if (size < kHead || std::memcmp(b, kSignature, 8) != 0) {
        damage = size < kHead ? "it is too short to be a word index" : "it is no word index: its head is wrong";
        return Parsed::Damaged;
    }
    ix.counter = data::get16(b + 8);
    ix.historyLength = get64(b + 12);
    ix.terms = get32(b + 20);
    ix.textLength = get32(b + 24);
    std::uint64_t at[kSections];
    for (int i = 0; i < kSections; ++i) at[i] = get64(b + kHeadFields + 8 * std::size_t(i));
    // Each section where the one before ends, of the length the head says
    // (the postings: whole numbers), the tail at the end of the file.
    const bool sections = at[0] == kHead && at[1] >= at[0] && at[1] - at[0] == kTermEntry * std::uint64_t(ix.terms) &&
                          at[2] >= at[1] && at[2] - at[1] == ix.textLength && at[3] >= at[2] &&
                          (at[3] - at[2]) % 4 == 0 && at[4] >= at[3] && at[4] - at[3] == 4 * std::uint64_t(ix.terms) &&
                          at[4] <= size && size - at[4] == kCheckTail;
    if (!sections) {
        damage = "its offset table does not fit the file";
        return Parsed::Damaged;
    }
    if (std::memcmp(b + at[4] + 4, kCheckMark, sizeof kCheckMark) != 0) {
        damage = "its end mark is missing";
        return Parsed::Damaged;
    }
    ix.table = b + at[0];
    ix.text = b + at[1];
    ix.postings = b + at[2];
    ix.checks = b + at[3];
    ix.tail = b + at[4];
    const std::uint64_t posted = (at[3] - at[2]) / 4;
    // A term's text runs from its offset to the next term's, its numbers
    // from its own offset for its count.
    std::uint64_t textAt = 0, postedTo = 0;
    for (std::uint32_t i = 0; i < ix.terms; ++i) {
        const std::uint8_t* e = ix.table + kTermEntry * std::size_t(i);
        const std::uint64_t t = get32(e), p = get32(e + 4), n = get32(e + 8);
        if ((i == 0 && t != 0) || t < textAt || t > ix.textLength || p < postedTo || p + n > posted) {
            damage = "its table of words leads outside its words or numbers, or back";
            return Parsed::Damaged;
        }
        textAt = t;
        postedTo = p + n;
    }
    // The search looks words up by halves.
    for (std::uint32_t i = 1; i < ix.terms; ++i)
        if (!(ix.term(i - 1) < ix.term(i))) {
            damage = "its words are out of order";
            return Parsed::Damaged;
        }
    return Parsed::Index;
}

// Whether the head, the offset table, the term table and the term text
// match their check value.
bool headSound(const WordSearch::Index& ix) {
    return checkValue(ix.base, std::size_t(ix.postings - ix.base)) == get32(ix.tail);
}

}  // namespace

bool lookUpIndexBytes(std::span<const std::uint8_t> bytes, const std::vector<std::string>& prefixes,
                      std::vector<std::vector<std::int32_t>>& numbers) {
    // The index points into the bytes, and maps nothing: its base is set
    // back before it ends, so that it unmaps nothing either.
    WordSearch::Index ix;
    ix.base = bytes.data();
    ix.size = bytes.size();
    struct Unset {
        WordSearch::Index& ix;
        ~Unset() { ix.base = nullptr; }
    } unset{ix};
    std::string damage;
    if (readIndex(bytes, ix, damage) != Parsed::Index) return false;
    // The check values are checked word by word (a word whose numbers fail
    // finds none); the head's is not, so that the table and the numbers are
    // read whatever it holds.
    numbers.clear();
    for (const std::string& prefix : prefixes) {
        WordSearch::Index::Set s = ix.numbersFor(prefix);
        std::vector<std::int32_t>& out = numbers.emplace_back();
        for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s.at(i));
    }
    return true;
}

WordSearch::WordSearch(std::string folder) : folder_(std::move(folder)) {}
WordSearch::~WordSearch() = default;

namespace {

// Every active problem of the log, decoded, under the terms of
// scanStoredRecords.
template <class Each>
bool eachProblem(const std::string& folder, Each&& each) {
    const data::FileDecl& d = data::QVLRecord::decl();
    data::QVLRecord r;
    std::uint8_t* memoText = data::memoBytes(d, &r);
    return data::scanStoredRecords(folder, d, [&](const std::uint8_t* rec, const std::uint8_t* text) {
        data::decodeRecord(d, rec, &r);
        std::memcpy(memoText, text, d.memoLength);
        each(static_cast<const data::QVLRecord&>(r));
    });
}

}  // namespace

SearchPage WordSearch::scan(const std::vector<std::string>& words, std::size_t offset, std::size_t limit) {
    std::vector<std::int32_t> all;
    bool read = words.empty() || eachProblem(folder_, [&](const data::QVLRecord& r) {
                    if (problemMatches(r, words)) all.push_back(r.Number);
                });
    sortNumbers(all);
    SearchPage page = pageOf(std::move(all), offset, limit, false);
    page.failed = !read;
    return page;
}

namespace {

// Every active problem of the log as the index needs it: its number, its
// description and its memo (16 lines of 76), from the stored bytes without
// decoding the rest, under the terms of scanStoredRecords.
template <class Each>
bool eachStoredProblem(const std::string& folder, Each&& each) {
    const data::FileDecl& d = data::QVLRecord::decl();
    const data::FieldDecl& number = d.fields[std::size_t(data::findField(d, "Number"))];
    const data::FieldDecl& description = d.fields[std::size_t(data::findField(d, "Description"))];
    return data::scanStoredRecords(folder, d, [&](const std::uint8_t* rec, const std::uint8_t* text) {
        each(std::int32_t(data::storedNumber(number, rec)), data::storedText(description, rec), text,
             d.memoLineLength, d.memoLines);
    });
}

// The index as it is built: each distinct word once, its text in one arena,
// found through an open-addressing hash table, with the problems that have
// it, appended in the order the log is read.
class TermTable {
public:
    TermTable() : slots_(1u << 16, kEmpty) { starts_.push_back(0); }

    std::uint32_t id(std::string_view w) {
        const std::uint32_t h = hash(w);
        for (std::size_t mask = slots_.size() - 1, i = h & mask;; i = (i + 1) & mask) {
            const std::uint32_t t = slots_[i];
            if (t == kEmpty) {
                const std::uint32_t added = std::uint32_t(hashes_.size());
                slots_[i] = added;
                hashes_.push_back(h);
                text_.append(w);
                starts_.push_back(std::uint32_t(text_.size()));
                postings_.emplace_back();
                lastRound_.push_back(0);
                if (2 * hashes_.size() > slots_.size()) grow();
                return added;
            }
            if (hashes_[t] == h && term(t) == w) return t;
        }
    }
    std::string_view term(std::uint32_t t) const {
        return std::string_view(text_).substr(starts_[t], starts_[t + 1] - starts_[t]);
    }
    std::vector<std::int32_t>& postings(std::uint32_t t) { return postings_[t]; }
    // Adds problem `number` to the term's postings, once for each `round`
    // (one round per problem read).
    void post(std::uint32_t t, std::int32_t number, std::uint32_t round) {
        if (lastRound_[t] == round) return;
        lastRound_[t] = round;
        postings_[t].push_back(number);
    }
    std::uint32_t size() const { return std::uint32_t(hashes_.size()); }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    static std::uint32_t hash(std::string_view w) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (char c : w) h = (h ^ std::uint8_t(c)) * 0x100000001b3ull;
        return std::uint32_t(h ^ (h >> 32));
    }
    void grow() {
        std::vector<std::uint32_t> bigger(2 * slots_.size(), kEmpty);
        const std::size_t mask = bigger.size() - 1;
        for (std::uint32_t t = 0; t < hashes_.size(); ++t) {
            std::size_t i = hashes_[t] & mask;
            while (bigger[i] != kEmpty) i = (i + 1) & mask;
            bigger[i] = t;
        }
        slots_.swap(bigger);
    }

    std::vector<std::uint32_t> slots_, hashes_, starts_, lastRound_;
    std::string text_;
    std::vector<std::vector<std::int32_t>> postings_;
};

// Calls `out` with each folded word of the bytes, as eachWord does, without
// building strings.
template <class Out>
void eachWordIn(const std::array<std::uint8_t, 256>& fold, const char* p, std::size_t n, Out&& out) {
    char word[256];
    std::size_t len = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = fold[std::uint8_t(p[i])];
        if (c) {
            if (len < sizeof word) word[len++] = char(c);
        } else if (len) {
            out(std::string_view(word, len));
            len = 0;
        }
    }
    if (len) out(std::string_view(word, len));
}

}  // namespace

bool WordSearch::rebuildIndex(std::string* why) {
    int counter = 0;
    std::uint64_t historyLength = 0;
    if (!logState(folder_, counter, historyLength)) {
        if (why) *why = "the problem log cannot be read";
        return false;
    }
    // Changes made while the log is read are in the history after
    // `historyLength`; a search applies them over the index.
    TermTable terms;
    const auto& fold = foldTable();
    const std::string blankLine(data::QVLRecord::decl().memoLineLength, ' ');
    std::uint32_t round = 0;
    bool read = eachStoredProblem(folder_, [&](std::int32_t number, std::string_view description,
                                               const std::uint8_t* memo, std::size_t lineLength, int lines) {
        ++round;
        auto add = [&](std::string_view w) { terms.post(terms.id(w), number, round); };
        eachWordIn(fold, description.data(), description.size(), add);
        // The memo's lines up to the last one that is not blank (most are).
        const char* text = reinterpret_cast<const char*>(memo);
        std::size_t used = std::size_t(lines);
        while (used > 0 && std::memcmp(text + (used - 1) * lineLength, blankLine.data(), lineLength) == 0) --used;
        for (std::size_t l = 0; l < used; ++l) eachWordIn(fold, text + l * lineLength, lineLength, add);
    });
    if (!read) {
        if (why) *why = "the problem log cannot be read";
        return false;
    }
    // The terms in byte order; each one's numbers highest first (the log is
    // mostly in number order, so mostly a reversal).
    std::vector<std::uint32_t> order(terms.size());
    for (std::uint32_t t = 0; t < order.size(); ++t) order[t] = t;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return terms.term(a) < terms.term(b); });
    std::uint64_t textLength = 0, numbers = 0;
    for (std::uint32_t t : order) {
        std::vector<std::int32_t>& nums = terms.postings(t);
        if (std::is_sorted(nums.begin(), nums.end(), std::less_equal<>())) std::reverse(nums.begin(), nums.end());
        else sortNumbers(nums);
        textLength += terms.term(t).size();
        numbers += nums.size();
    }
    std::vector<std::uint8_t> head(kHead, 0);
    std::memcpy(head.data(), kSignature, 8);
    data::put16(head.data() + 8, std::uint16_t(counter));
    put64(head.data() + 12, historyLength);
    data::put32(head.data() + 20, std::uint32_t(order.size()));
    data::put32(head.data() + 24, std::uint32_t(textLength));
    // The offset table: the term table, the term text, the postings, the
    // check values, the tail.
    const std::uint64_t sections[kSections] = {
        kHead, kHead + kTermEntry * order.size(), kHead + kTermEntry * order.size() + textLength,
        kHead + kTermEntry * order.size() + textLength + 4 * numbers,
        kHead + kTermEntry * order.size() + textLength + 4 * numbers + 4 * order.size()};
    for (int i = 0; i < kSections; ++i) put64(head.data() + kHeadFields + 8 * std::size_t(i), sections[i]);

    const std::string path = folder_ + "/" + kIndexFileName, work = path + ".new";
    FILE* f = std::fopen(work.c_str(), "wb");
    bool ok = f != nullptr;
    std::vector<std::uint8_t> out;
    // The check value of everything before the postings, taken as it goes out.
    std::uint32_t headCheck = 0;
    bool inHead = true;
    auto flush = [&] {
        if (inHead && !out.empty()) headCheck = checkValue(out.data(), out.size(), headCheck);
        if (ok && !out.empty() && std::fwrite(out.data(), 1, out.size(), f) != out.size()) ok = false;
        out.clear();
    };
    auto put = [&](std::uint32_t v) {
        const std::size_t at = out.size();
        out.resize(at + 4);
        data::put32(out.data() + at, v);
        if (out.size() >= (1u << 20)) flush();
    };
    out = head;
    std::uint32_t at = 0, posted = 0;
    for (std::uint32_t t : order) {  // the table
        const std::uint32_t n = std::uint32_t(terms.postings(t).size());
        put(at);
        put(posted);
        put(n);
        at += std::uint32_t(terms.term(t).size());
        posted += n;
    }
    for (std::uint32_t t : order) {  // the term text
        const std::string_view w = terms.term(t);
        out.insert(out.end(), w.begin(), w.end());
        if (out.size() >= (1u << 20)) flush();
    }
    flush();
    inHead = false;
    std::vector<std::uint32_t> checks;
    checks.reserve(order.size());
    for (std::uint32_t t : order) {  // the postings
        std::vector<std::int32_t>& nums = terms.postings(t);
        if constexpr (std::endian::native == std::endian::little) {
            checks.push_back(checkValue(nums.data(), 4 * nums.size()));
            if (ok && !nums.empty() && std::fwrite(nums.data(), 4, nums.size(), f) != nums.size()) ok = false;
        } else {
            std::vector<std::uint8_t> bytes(4 * nums.size());
            for (std::size_t k = 0; k < nums.size(); ++k) data::put32(bytes.data() + 4 * k, std::uint32_t(nums[k]));
            checks.push_back(checkValue(bytes.data(), bytes.size()));
            if (ok && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ok = false;
        }
        std::vector<std::int32_t>().swap(nums);
    }
    for (std::uint32_t c : checks) put(c);  // the check values
    put(headCheck);
    out.insert(out.end(), std::begin(kCheckMark), std::end(kCheckMark));
    flush();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(work.c_str(), path.c_str()) != 0) {
        std::remove(work.c_str());
        if (why) *why = std::string("cannot write ") + kIndexFileName + ": " + std::strerror(errno);
        return false;
    }
    index_.reset();
    return true;
}

namespace {

std::unique_ptr<WordSearch::Index> mapIndex(const std::string& path, std::string& damage, bool& otherVersion) {
    otherVersion = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    damage = "it is too short to be a word index";
    struct stat st{};
    if (::fstat(fd, &st) != 0 || std::size_t(st.st_size) < sizeof kSignature) {
        ::close(fd);
        return nullptr;
    }
    void* m = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) {
        damage = std::string("it cannot be mapped: ") + std::strerror(errno);
        return nullptr;
    }
    auto ix = std::make_unique<WordSearch::Index>();
    ix->base = static_cast<const std::uint8_t*>(m);
    ix->size = std::size_t(st.st_size);
    ix->inode = st.st_ino;
    data::MappedReads reads(ix->base, ix->size);
    const Parsed parsed = readIndex({ix->base, ix->size}, *ix, damage);
    if (reads.faulted()) {
        damage = "it was cut short while it was read";
        return nullptr;
    }
    if (parsed == Parsed::OtherVersion) {
        // Not damage: a file this version does not read, made anew.
        otherVersion = true;
        damage.clear();
        return nullptr;
    }
    if (parsed == Parsed::Damaged) return nullptr;
    if (!headSound(*ix) || reads.faulted()) {
        damage = reads.faulted() ? "it was cut short while it was read" : "its words do not match their check value";
        return nullptr;
    }
    damage.clear();
    return ix;
}

// The problems the history says changed since the index was built: each
// number with its record now (nullopt: no problem has it any more). False
// when the history does not reach from the index's counter to `counter`.
bool changesSince(const std::string& folder, const WordSearch::Index& ix, int counter,
                  std::map<std::int32_t, std::optional<data::QVLRecord>>& changed) {
    data::HistoryFile h = data::readHistoryFile(folder);
    if (!h.signatureOk) return false;
    const data::FileDecl& d = data::QVLRecord::decl();
    int at = ix.counter;
    for (const data::HistoryEntry& e : h.entries) {
        if (e.offset < ix.historyLength) continue;
        if (e.kind == data::HistoryEntry::Start) {
            for (const auto& [name, c] : e.counters)
                if (name == d.name && c != at) return false;
            continue;
        }
        if (e.file != d.name) continue;
        // Records loaded without their images: only the log can say.
        if (e.counterBefore != at || e.op == data::HistoryOp::Load) return false;
        at = e.counterAfter;
        data::QVLRecord r;
        if (!e.before.empty()) {
            data::decodeRecord(d, e.before.data(), &r);
            changed[r.Number] = std::nullopt;
        }
        if (!e.after.empty()) {
            data::decodeRecord(d, e.after.data(), &r);
            std::copy_n(e.after.data() + d.recordLength, d.memoLength, data::memoBytes(d, &r));
            changed[r.Number] = r;
        }
    }
    return at == counter;
}

// The answer of a search that could not read the log.
SearchPage failedPage() {
    SearchPage p;
    p.failed = true;
    return p;
}

}  // namespace

SearchPage WordSearch::find(const std::vector<std::string>& words, std::size_t offset, std::size_t limit) {
    return find(words, offset, limit, true);
}

void WordSearch::mapCurrentFile(std::string& damage, bool* otherVersion) {
    const std::string path = folder_ + "/" + kIndexFileName;
    struct stat st{};
    // Another file in its place, or this one cut short or lengthened: mapped afresh.
    if (index_ && (::stat(path.c_str(), &st) != 0 || st.st_ino != index_->inode ||
                   std::uint64_t(st.st_size) != index_->size))
        index_.reset();
    bool other = false;
    if (!index_) index_ = mapIndex(path, damage, other);
    if (otherVersion) *otherVersion = other;
}

SearchPage WordSearch::find(const std::vector<std::string>& words, std::size_t offset, std::size_t limit,
                            bool mayRebuild) {
    if (words.empty()) return {};
    int counter = 0;
    std::uint64_t historyLength = 0;
    if (!logState(folder_, counter, historyLength)) return failedPage();
    std::string damage;
    mapCurrentFile(damage);
    // The index is built afresh where the folder may be written, else the
    // log is read; a damaged one is reported in the answer.
    auto instead = [&](const std::string& wrong) {
        SearchPage p;
        const bool rebuilt = mayRebuild && rebuildIndex();
        p = rebuilt ? find(words, offset, limit, false) : scan(words, offset, limit);
        if (!wrong.empty())
            p.repaired = std::string(kIndexFileName) + ": " + wrong +
                         (rebuilt ? "; built afresh" : "; the log was read instead");
        return p;
    };
    // (One made by another version is met as a missing one: made anew.)
    if (!damage.empty()) return instead(damage);
    std::map<std::int32_t, std::optional<data::QVLRecord>> changed;
    // The same counter and history as when it was built: current. Otherwise
    // the history tells what changed (also when the counter came round to
    // the same value after 32,768 changes).
    bool current = index_ && ((index_->counter == counter && index_->historyLength == historyLength) ||
                              changesSince(folder_, *index_, counter, changed));
    if (current) {
        // An index cut short while it is read is met as a missing one.
        data::MappedReads reads(index_->base, index_->size);
        std::string wrong;
        SearchPage page = answer(words, offset, limit, changed, wrong);
        if (!reads.faulted()) return wrong.empty() ? page : instead(wrong);
        index_.reset();
    }
    // Missing, or the history cannot bring it up to date.
    return instead("");
}

SearchPage WordSearch::answer(const std::vector<std::string>& words, std::size_t offset, std::size_t limit,
                              const std::map<std::int32_t, std::optional<data::QVLRecord>>& changed,
                              std::string& damage) {
    // The index's numbers for each word, the smallest set first.
    std::vector<Index::Set> sets;
    for (const std::string& w : words) {
        sets.push_back(index_->numbersFor(w));
        if (!sets.back().damage.empty()) {
            damage = sets.back().damage;
            return {};
        }
    }
    std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    if (sets.size() == 1 && changed.empty()) {
        // One word: its set is the answer; only the page is copied out.
        SearchPage p;
        p.usedIndex = true;
        p.total = sets[0].size();
        std::size_t end = limit == 0 ? p.total : std::min(p.total, offset + limit);
        for (std::size_t i = offset; i < end; ++i) p.numbers.push_back(sets[0].at(i));
        return p;
    }
    std::vector<std::int32_t> all;
    for (std::size_t k = 0, n0 = sets[0].size(); k < n0; ++k) {
        const std::int32_t n = sets[0].at(k);
        bool inAll = true;
        for (std::size_t i = 1; i < sets.size() && inAll; ++i) inAll = sets[i].has(n);
        if (inAll && !changed.count(n)) all.push_back(n);
    }
    for (auto& [n, r] : changed)
        if (r && problemMatches(*r, words)) all.push_back(n);
    if (!changed.empty()) sortNumbers(all);
    return pageOf(std::move(all), offset, limit, true);
}

SearchPage WordSearch::find(const std::vector<std::string>& words, std::size_t offset, std::size_t limit,
                            const ReadProblem& read) {
    std::string repaired;
    bool fromLog = false;  // the index proved wrong and could not be built afresh
    for (int round = 0;; ++round) {
        int counter = 0;
        std::uint64_t historyLength = 0;
        if (!logState(folder_, counter, historyLength)) return failedPage();
        SearchPage found = fromLog ? scan(words, offset, limit) : find(words, offset, limit, round == 0);
        if (repaired.empty()) repaired = found.repaired;
        SearchPage out;
        if (found.failed) return failedPage();
        out.total = found.total;
        out.usedIndex = found.usedIndex;
        out.repaired = repaired;
        std::string wrong;
        for (std::int32_t n : found.numbers) {
            const data::QVLRecord* r = nullptr;
            const Lookup l = read(n, r);
            if (l == Lookup::Failed) {
                out.failed = true;
                return out;
            }
            if (l == Lookup::Found && r && problemMatches(*r, words)) {
                out.numbers.push_back(n);
                out.records.push_back(*r);
                continue;
            }
            if (out.total > 0) --out.total;
            // Deleted or changed by another station since the search began:
            // rightly left out. Otherwise the index is wrong.
            int counterNow = 0;
            std::uint64_t historyLengthNow = 0;
            if (!logState(folder_, counterNow, historyLengthNow) || counterNow != counter ||
                historyLengthNow != historyLength)
                continue;
            wrong = "it lists problem " + shownNumber(n);
            if (l != Lookup::Found || !r) {
                wrong += ", which the log does not hold";
            } else {
                for (const std::string& w : words)
                    if (!problemMatches(*r, {w})) {
                        wrong += " for the word " + cp437ToUtf8(w) + ", which it does not have";
                        break;
                    }
            }
            break;
        }
        if (wrong.empty() || round > 0) return out;
        fromLog = !rebuildIndex();
        if (repaired.empty())
            repaired = std::string(kIndexFileName) + ": " + wrong +
                       (fromLog ? "; the log was read instead" : "; built afresh");
    }
}

namespace {

// The problems whose words the index gives other than the log.
constexpr std::size_t kDifferencesShown = 20;

}  // namespace

IndexCheck WordSearch::checkIndex() {
    IndexCheck out;
    // Stations may work meanwhile: a check during which the log changed is
    // made again, so that a change is not taken for a difference.
    for (int attempt = 0;; ++attempt) {
        int counter = 0, counterAfter = 0;
        std::uint64_t historyLength = 0, historyLengthAfter = 0;
        out = {};
        if (!logState(folder_, counter, historyLength)) {
            out.notes.push_back("not compared with the log, which cannot be read");
            return out;
        }
        index_.reset();
        std::string damage;
        bool otherVersion = false;
        mapCurrentFile(damage, &otherVersion);
        if (!index_) {
            if (otherVersion)
                out.notes.push_back("made by another version of the program: the next search builds it afresh");
            else if (damage.empty())
                out.notes.push_back("there is no word index yet: the first search builds it");
            else
                out.faults.push_back("damaged: " + damage);
            return out;
        }
        // The index cut short while it is compared: compared again.
        data::MappedReads reads(index_->base, index_->size);
        for (std::uint32_t i = 0; i < index_->terms; ++i)
            if (!index_->termSound(i)) out.faults.push_back("damaged: " + index_->termDamage(i));
        std::map<std::int32_t, std::optional<data::QVLRecord>> changed;
        if (!(index_->counter == counter && index_->historyLength == historyLength) &&
            !changesSince(folder_, *index_, counter, changed)) {
            out.notes.push_back("behind the log by changes the history does not hold: the next search builds it afresh");
            return out;
        }
        // The words of every problem the history has not changed since the
        // index was built, as the index should give them.
        TermTable terms;
        const auto& fold = foldTable();
        std::uint32_t round = 0;
        bool read = eachStoredProblem(folder_, [&](std::int32_t number, std::string_view description,
                                                   const std::uint8_t* memo, std::size_t lineLength, int lines) {
            if (changed.count(number)) return;
            ++round;
            auto add = [&](std::string_view w) { terms.post(terms.id(w), number, round); };
            eachWordIn(fold, description.data(), description.size(), add);
            for (int l = 0; l < lines; ++l)
                eachWordIn(fold, reinterpret_cast<const char*>(memo) + std::size_t(l) * lineLength, lineLength, add);
        });
        if (!read) {
            out.notes.push_back("not compared with the log, which cannot be read");
            return out;
        }
        std::vector<std::uint32_t> order(terms.size());
        for (std::uint32_t t = 0; t < order.size(); ++t) order[t] = t;
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return terms.term(a) < terms.term(b); });
        std::size_t differences = 0;
        auto differ = [&](std::string_view term, std::int32_t n, bool listed) {
            if (++differences > kDifferencesShown) return;
            const std::string w = cp437ToUtf8(term), shown = shownNumber(n);
            out.faults.push_back(listed ? "the word " + w + " lists problem " + shown + ", which does not have it"
                                        : "the word " + w + " does not list problem " + shown + ", which has it");
        };
        std::vector<std::int32_t> listed, due, only;
        std::uint32_t i = 0;
        std::size_t k = 0;
        while (i < index_->terms || k < order.size()) {
            const int cmp = i == index_->terms ? 1
                            : k == order.size() ? -1
                                                : index_->term(i).compare(terms.term(order[k]));
            listed.clear();
            due.clear();
            const std::string_view term = cmp <= 0 ? index_->term(i) : terms.term(order[k]);
            if (cmp <= 0) {
                const std::uint8_t* e = index_->table + kTermEntry * std::size_t(i);
                const std::uint8_t* p = index_->postings + 4 * std::size_t(get32(e + 4));
                for (std::size_t j = 0, n = get32(e + 8); j < n; ++j) {
                    const std::int32_t v = std::int32_t(get32(p + 4 * j));
                    if (!changed.count(v)) listed.push_back(v);
                }
                sortNumbers(listed);
                ++i;
            }
            if (cmp >= 0) {
                due = terms.postings(order[k]);
                sortNumbers(due);
                ++k;
            }
            only.clear();
            std::set_difference(listed.begin(), listed.end(), due.begin(), due.end(), std::back_inserter(only),
                                std::greater<>());
            for (std::int32_t n : only) differ(term, n, true);
            only.clear();
            std::set_difference(due.begin(), due.end(), listed.begin(), listed.end(), std::back_inserter(only),
                                std::greater<>());
            for (std::int32_t n : only) differ(term, n, false);
        }
        if (differences > kDifferencesShown)
            out.faults.push_back("and " + std::to_string(differences - kDifferencesShown) + " more differences");
        if (!reads.faulted() && logState(folder_, counterAfter, historyLengthAfter) && counterAfter == counter &&
            historyLengthAfter == historyLength)
            return out;
        if (attempt == 4) {
            out.faults.clear();
            out.notes.push_back("the log kept changing while the word index was compared with it; check again later");
            return out;
        }
    }
}

}  // namespace qv::search
