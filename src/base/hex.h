// Bytes as lower-case hexadecimal text and back: the web's tokens, digests
// and kept forms, and the lists' cursors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

std::string hex(std::string_view bytes);
// Empty when the text is not pairs of hexadecimal digits (either case).
std::optional<std::string> unhex(std::string_view text);

}  // namespace qv
