// STRING(n): exactly n bytes, padded on the right with blanks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

template <std::size_t N>
class FixedText {
public:
    FixedText() { bytes_.fill(' '); }
    FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit on purpose

    // Cut to N bytes or fill out with blanks.
    void assign(std::string_view s) {
        std::size_t n = std::min(s.size(), N);
        std::copy_n(s.data(), n, bytes_.begin());
        std::fill(bytes_.begin() + n, bytes_.end(), ' ');
    }
    FixedText& operator=(std::string_view s) { return assign(s), *this; }

    std::string_view view() const { return {bytes_.data(), N}; }
    std::string str() const { return std::string(view()); }
    // The text without its trailing blanks.
    std::string_view trimmed() const {
        std::size_t n = N;
        while (n > 0 && bytes_[n - 1] == ' ') --n;
        return {bytes_.data(), n};
    }
    bool blank() const { return trimmed().empty(); }
    char* data() { return bytes_.data(); }
    const char* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return N; }

    friend bool operator==(const FixedText&, const FixedText&) = default;

private:
    std::array<char, N> bytes_;
};

}  // namespace qv
