#pragma once
// Trimming for the long texts the reference and block stages cut and compare: paragraphs and
// reference entries. chars::trim_end walks a text from its start to find its last character;
// these find it from the back.

#include "text/chars.hpp"

#include <cstddef>
#include <string_view>

namespace quillstone::refs {

// chars::trim_end, found from the back. An ASCII byte is always a character of its own in
// UTF-8, so trailing ASCII needs no walk; only what precedes a trailing non-ASCII character is
// handed to chars::trim_end.
[[nodiscard]] inline std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) < 0x80) {
        if (!text::chars::is_white_space(static_cast<unsigned char>(text[end - 1])))
            return text.substr(0, end);
        --end;
    }
    return text::chars::trim_end(text.substr(0, end));
}

// chars::trim, its end found as above.
[[nodiscard]] inline std::string_view trim(std::string_view text) {
    return trim_end(text::chars::trim_start(text));
}

} // namespace quillstone::refs
