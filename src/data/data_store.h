// The data file's header, descriptors and record slots (format in
// data_store.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "data/declarations.h"
#include "data/os_file.h"

namespace qv::data {

inline constexpr std::size_t kHeaderSize = 85;
inline constexpr std::size_t kFieldDescSize = 27;
inline constexpr std::size_t kKeyDescSize = 19;
inline constexpr std::size_t kComponentSize = 6;
inline constexpr std::size_t kSlotHeader = 5;
inline constexpr std::uint16_t kDataSignature = 0x3351;

// Slot status bits.
inline constexpr std::uint8_t kSlotAdded = 0x01;
inline constexpr std::uint8_t kSlotRewritten = 0x04;
inline constexpr std::uint8_t kSlotDeleted = 0x10;
inline constexpr std::uint8_t kSlotHeld = 0x40;

inline bool slotActive(std::uint8_t status) {
    return !(status & kSlotDeleted) && (status & (kSlotAdded | kSlotRewritten));
}
inline bool slotDeleted(std::uint8_t status) { return status & kSlotDeleted; }

// Header bytes 69-70, which the format leaves to the implementation: a
// change counter (bits 0-14) and the "changing" mark (bit 15), set while a
// station changes the file and cleared when it is done.
inline constexpr std::uint16_t kChanging = 0x8000;

struct DataHeader {
    std::uint8_t raw[kHeaderSize] = {};

    std::uint16_t signature() const { return get16(raw); }
    std::uint16_t attributes() const { return get16(raw + 2); }
    std::uint8_t keyCount() const { return raw[4]; }
    std::uint32_t slots() const { return get32(raw + 5); }
    std::uint32_t deleted() const { return get32(raw + 9); }
    std::uint16_t fieldCount() const { return get16(raw + 13); }
    std::uint16_t slotLength() const { return get16(raw + 19); }
    std::uint32_t dataOffset() const { return get32(raw + 21); }
    std::uint32_t lastActive() const { return get32(raw + 25); }
    std::uint32_t firstActive() const { return get32(raw + 29); }
    std::uint32_t firstDeleted() const { return get32(raw + 33); }
    std::uint16_t memoLength() const { return get16(raw + 67); }
    std::uint16_t counterWord() const { return get16(raw + 69); }
    bool changing() const { return counterWord() & kChanging; }
    // The change counter without the mark.
    std::uint16_t changeCounter() const { return std::uint16_t(counterWord() & ~kChanging); }
    std::int32_t stampTime() const { return std::int32_t(get32(raw + 75)); }
    std::int32_t stampDate() const { return std::int32_t(get32(raw + 79)); }

    void setSlots(std::uint32_t v) { put32(raw + 5, v); }
    void setDeleted(std::uint32_t v) { put32(raw + 9, v); }
    void setLastActive(std::uint32_t v) { put32(raw + 25, v); }
    void setFirstActive(std::uint32_t v) { put32(raw + 29, v); }
    void setFirstDeleted(std::uint32_t v) { put32(raw + 33, v); }
    void setCounterWord(std::uint16_t v) { put16(raw + 69, v); }
    void setStamp(std::int32_t date, std::int32_t time) {
        put32(raw + 75, std::uint32_t(time));
        put32(raw + 79, std::uint32_t(date));
    }
    std::uint64_t slotOffset(std::uint32_t n) const {
        return dataOffset() + std::uint64_t(n - 1) * slotLength();
    }
    bool operator==(const DataHeader& o) const;
};

// The next change stamp after `h`'s for the clock reading (date, time): the
// reading itself, or one hundredth after the stored stamp when the reading is
// not later than it (rolling 23:59:59.99 over into the next day).
void nextStamp(const DataHeader& h, std::int32_t today, std::int32_t now, std::int32_t& date,
               std::int32_t& time);

// Header and descriptors of a new, empty data file for the declaration.
std::vector<std::uint8_t> newDataFileHead(const FileDecl& decl);

// Checks a header (and the key descriptors that follow it, `head` holding at
// least the bytes up to the data offset) against the declaration. Returns 0,
// kInvalidDataFile (36), kDataFileMismatch (27), kInvalidRecordDeclaration
// (47) or kInvalidKeyDeclaration (42); `detail` says what differs.
int checkDataHead(const FileDecl& decl, const std::vector<std::uint8_t>& head, std::string* detail);
// Reads the header and descriptors from a file (short: what is there).
std::vector<std::uint8_t> readDataHead(const OsFile& f);

}  // namespace qv::data
