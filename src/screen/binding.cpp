/*
 * Reads and writes the variable a Binding points at, by its kind. Numbers are widened to 64 bits
 * on read and clamped to the variable's type on write, while texts and memo lines are copied at
 * their fixed width with blank padding. A mismatched kind or an out-of-range line index gives an
 * empty or zero value, or does nothing.
 */
#include "screen/binding.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qv {
namespace {

// Clamps to T's range: held<std::int16_t>(40000) gives 32767, and held<std::uint8_t>(-5) gives 0.
template <typename T>
T held(std::int64_t v) {
    return T(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

void copyPadded(char* dst, int width, std::string_view s) {
    std::size_t n = std::min(s.size(), std::size_t(width));
    std::memcpy(dst, s.data(), n);
    std::memset(dst + n, ' ', std::size_t(width) - n);
}

}  // namespace

std::int64_t Binding::number() const {
    switch (kind_) {
        // Int8 variables are unsigned, so they read as 0-255.
        case Kind::Int8: return *static_cast<std::uint8_t*>(ptr_);
        case Kind::Int16: return *static_cast<std::int16_t*>(ptr_);
        case Kind::Int32: return *static_cast<std::int32_t*>(ptr_);
        default: return 0;
    }
}

void Binding::setNumber(std::int64_t v) {
    switch (kind_) {
        case Kind::Int8: *static_cast<std::uint8_t*>(ptr_) = held<std::uint8_t>(v); break;
        case Kind::Int16: *static_cast<std::int16_t*>(ptr_) = held<std::int16_t>(v); break;
        case Kind::Int32: *static_cast<std::int32_t*>(ptr_) = held<std::int32_t>(v); break;
        default: break;
    }
}

std::string Binding::text() const {
    if (kind_ != Kind::Text) return {};
    return std::string(static_cast<const char*>(ptr_), std::size_t(size_));
}

void Binding::setText(std::string_view s) {
    if (kind_ == Kind::Text) copyPadded(static_cast<char*>(ptr_), size_, s);
}

std::string Binding::line(int i) const {
    if (kind_ != Kind::Lines || i < 0 || i >= count_) return {};
    return std::string(lineData(i), std::size_t(size_));
}

void Binding::setLine(int i, std::string_view s) {
    if (kind_ == Kind::Lines && i >= 0 && i < count_) copyPadded(lineData(i), size_, s);
}

}  // namespace qv
