// Finding problems by the words in them: every word asked for must begin a
// word of the problem's description or of its problem text (letter case
// folded as the keys fold it, so "münchen" finds "MÜNCHEN"). A word is a run
// of letters and digits of code page 437; the end of a memo line ends a word,
// even where the line is full.
//
// The words of every problem are kept in a derived index file, QVLOG.WRD,
// built from the log like the key files and rebuilt by `qvtool rebuild`. It
// records the log's change counter when it was built; changes made since are
// taken from the history, so the index never needs the stations to keep it
// current. When the history cannot say what changed (a gap), the search
// reads the whole log instead, and rebuilds the index where it may write.
//
// The index is derived data and is never trusted blindly. Each hit that is
// shown is read from the log and checked against the words first: one
// without them (a wrong number in the index) is never shown, and makes the
// search build the index afresh and answer again. A number missing from the
// index cannot be seen that way, so the file carries check values: one over
// its head, term table and term text, checked when it is mapped, and one
// for each term's numbers, checked when a search uses them. A file whose
// values do not match is damaged: the search builds it afresh (and says so).
// `checkIndex` compares the whole index with the log.
//
// Index file (all numbers little-endian): the signature "QVWRD\x1a\x02\n"
// (its seventh byte the layout's version), the log's change counter (2
// bytes), 2 zero bytes, the history file's length when built (8), the
// number of terms (4), the length of the term text (4); the offset table:
// where the term table, the term text, the postings, the check values and
// the tail begin (8 each). Then the sections in that order: per term, in
// byte order, its text offset, postings offset and postings count (4
// each); the term text; the postings: problem numbers, highest first (4
// each); the check values: per term, in the table's order, the CRC-32 of
// its postings (4 each); the tail: the CRC-32 of everything before the
// postings (4) and the mark "QVWRDCRC". The parser takes nothing on trust:
// sections out of order, of another length than the head gives or past the
// end of the file, a term's text or numbers outside their section or going
// back, terms out of order: each is damage (the search builds the index
// afresh and says so). A file of another version is not read: the next
// search that may write the folder builds it afresh, without calling that
// damage.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/record_file.h"

namespace qv::search {

inline constexpr const char* kIndexFileName = "QVLOG.WRD";

// The words of a text (code page 437), folded to capitals, in order.
std::vector<std::string> wordsOf(std::string_view text);
// Whether every query word begins some word of the problem's description or
// one of its memo lines.
bool problemMatches(const data::QVLRecord& r, const std::vector<std::string>& words);

// One page of results: problem numbers, highest first.
struct SearchPage {
    std::vector<std::int32_t> numbers;
    std::size_t total = 0;  // how many problems match in all
    bool usedIndex = false;
    // The log could not be read (whole): the numbers are not the answer. In
    // a checked search (find with a ReadProblem) also a read of a hit that
    // failed: the page is cut there.
    bool failed = false;
    // A checked search: each number's record as read and checked.
    std::vector<data::QVLRecord> records;
    // What was wrong with the index when this search found it damaged and
    // built it afresh (or read the log instead); empty when nothing was.
    std::string repaired;
};

// How a checked search reads a hit: Found with the record, None when no
// problem has that number, Failed when the log cannot be read (the reader
// knows why). The record need only live until the next call.
enum class Lookup { Found, None, Failed };
using ReadProblem = std::function<Lookup(std::int32_t number, const data::QVLRecord*& record)>;

// The word index compared with the log (qvtool check): faults are
// differences and damage, which rebuildIndex mends; notes are no fault (no
// index yet, or one the next search builds afresh).
struct IndexCheck {
    std::vector<std::string> faults, notes;
};

// What a search finds in the bytes of an index file (its mapping, or a copy
// of them), read as the search reads them: for each prefix, the numbers of
// the problems with a word that begins with it, highest first. False when
// the bytes are no index (a search then rebuilds it or reads the log).
bool lookUpIndexBytes(std::span<const std::uint8_t> bytes, const std::vector<std::string>& prefixes,
                      std::vector<std::vector<std::int32_t>>& numbers);

class WordSearch {
public:
    explicit WordSearch(std::string folder);
    ~WordSearch();
    // The numbers of the problems that have every word, highest first,
    // `limit` of them (0: all) after skipping `offset`. An empty word list
    // finds nothing.
    SearchPage find(const std::vector<std::string>& words, std::size_t offset, std::size_t limit);
    // The same, each hit of the page read with `read` and checked against
    // the words before it is given. One the log holds without the words
    // while the log has not changed since the search began means the index
    // is wrong: it is built afresh (the log read instead where it cannot
    // be) and the search answered again. A hit changed meanwhile by another
    // station is left out.
    SearchPage find(const std::vector<std::string>& words, std::size_t offset, std::size_t limit,
                    const ReadProblem& read);
    // Reads the whole log for the words, without the index.
    SearchPage scan(const std::vector<std::string>& words, std::size_t offset, std::size_t limit);
    // Writes the index afresh from the log (to a new file put in place of the
    // old one). False with a reason when it cannot.
    bool rebuildIndex(std::string* why = nullptr);
    // Compares the index, brought up to date by the history, with the log.
    IndexCheck checkIndex();

    struct Index;

private:
    SearchPage find(const std::vector<std::string>& words, std::size_t offset, std::size_t limit, bool mayRebuild);
    // The index file mapped afresh when it changed; `damage` says what is
    // wrong with one that exists but cannot be used (a file made by another
    // version of the program is no damage: none is mapped).
    void mapCurrentFile(std::string& damage, bool* otherVersion = nullptr);
    // The page from the index, with the problems changed since it was built;
    // `damage` says why none is given when the index proved damaged.
    SearchPage answer(const std::vector<std::string>& words, std::size_t offset, std::size_t limit,
                      const std::map<std::int32_t, std::optional<data::QVLRecord>>& changed, std::string& damage);
    std::string folder_;
    std::unique_ptr<Index> index_;
};

}  // namespace qv::search
