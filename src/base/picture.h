// Display pictures: the fixed-width text of every value shown or printed, and
// reading that text back into a value.
//
// A picture has a length, a kind and, except for text pictures, a template of
// positions: 'd' a digit position, 'b' a digit position shown blank when it
// would hold a leading zero, anything else a literal that always shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum class PictureKind : std::uint8_t { Number, Date, Time, Pattern, Text };

struct Picture {
    PictureKind kind;
    int length;
    std::string_view tmpl;  // empty for text pictures

    bool isText() const { return kind == PictureKind::Text; }
    // Whether the operator types into position pos (0-based); literal
    // positions are passed over. Every position of a text picture takes input.
    bool takesDigit(int pos) const;
    bool isLiteral(int pos) const { return !isText() && !takesDigit(pos); }
};

inline constexpr Picture kDatePicture{PictureKind::Date, 8, "bd/dd/dd"};
inline constexpr Picture kTimePicture{PictureKind::Time, 8, "bd:dd:dd"};
inline constexpr Picture kProblemNumberPicture{PictureKind::Pattern, 7, "bbbb.dd"};
inline constexpr Picture kTwoDigitPicture{PictureKind::Number, 2, "bd"};
inline constexpr Picture kThreeDigitPicture{PictureKind::Number, 3, "bbd"};
inline constexpr Picture kText1Picture{PictureKind::Text, 1, ""};
inline constexpr Picture kText15Picture{PictureKind::Text, 15, ""};
inline constexpr Picture kText25Picture{PictureKind::Text, 25, ""};
inline constexpr Picture kText30Picture{PictureKind::Text, 30, ""};

// Formats a number, day number or time number through a non-text picture.
std::string formatValue(const Picture& pic, std::int64_t value);

// Formats a text through a text picture: cut to the length or blank-filled.
std::string formatText(const Picture& pic, std::string_view text);

// Reads the text of a non-text picture back into its value. A two-digit year
// means the year in the hundred years from currentYear - 80 to
// currentYear + 19. Invalid dates and times read back as 0.
std::int64_t readValue(const Picture& pic, std::string_view text, int currentYear);

}  // namespace qv
