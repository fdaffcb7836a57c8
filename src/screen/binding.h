// Where a field keeps its value: a variable of the application's record
// buffers or of the procedure. A Binding refers to a whole number (8-, 16- or
// 32-bit), a blank-padded text, or a memo seen as lines of a fixed width; it
// does not own the variable, which must outlive the screen it is bound on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.h"

namespace qv {

class Binding {
public:
    enum class Kind : std::uint8_t { None, Int8, Int16, Int32, Text, Lines };

    Binding() = default;

    static Binding of(std::uint8_t& v) { return Binding(Kind::Int8, &v, 1); }
    static Binding of(std::int16_t& v) { return Binding(Kind::Int16, &v, 2); }
    static Binding of(std::int32_t& v) { return Binding(Kind::Int32, &v, 4); }
    template <std::size_t N>
    static Binding of(FixedText<N>& t) {
        return Binding(Kind::Text, t.data(), int(N));
    }
    // A memo held as one text of lines × width bytes.
    template <std::size_t N>
    static Binding lines(FixedText<N>& memo, int width) {
        Binding b(Kind::Lines, memo.data(), width);
        b.count_ = int(N) / width;
        b.stride_ = std::size_t(width);
        return b;
    }
    // A memo held as an array of line texts.
    template <std::size_t W, std::size_t L>
    static Binding of(std::array<FixedText<W>, L>& memo) {
        static_assert(sizeof(FixedText<W>) == W, "memo lines must lie back to back");
        Binding b(Kind::Lines, reinterpret_cast<char*>(memo.data()), int(W));
        b.count_ = int(L);
        b.stride_ = sizeof(FixedText<W>);
        return b;
    }

    Kind kind() const { return kind_; }
    bool bound() const { return kind_ != Kind::None; }
    bool isNumber() const { return kind_ == Kind::Int8 || kind_ == Kind::Int16 || kind_ == Kind::Int32; }
    bool isText() const { return kind_ == Kind::Text; }
    bool isLines() const { return kind_ == Kind::Lines; }

    // A number variable's value; 0 for the other kinds.
    std::int64_t number() const;
    // Stores into a number variable, held to the range of its type.
    void setNumber(std::int64_t v);
    // A text variable's bytes (all of them, blanks included).
    std::string text() const;
    // Stores into a text variable, cut or blank-filled to its width.
    void setText(std::string_view s);

    // A memo's lines.
    int lineCount() const { return kind_ == Kind::Lines ? count_ : 0; }
    int lineWidth() const { return kind_ == Kind::Lines ? size_ : 0; }
    std::string line(int i) const;
    void setLine(int i, std::string_view s);

    // Whether two bindings refer to the same variable.
    friend bool operator==(const Binding& a, const Binding& b) { return a.kind_ == b.kind_ && a.ptr_ == b.ptr_; }

private:
    Binding(Kind k, void* p, int size) : kind_(k), ptr_(p), size_(size) {}
    char* lineData(int i) const { return static_cast<char*>(ptr_) + std::size_t(i) * stride_; }

    Kind kind_ = Kind::None;
    void* ptr_ = nullptr;
    int size_ = 0;  // text width, line width
    int count_ = 0;  // memo lines
    std::size_t stride_ = 0;
};

}  // namespace qv
