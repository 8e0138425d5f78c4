#pragma once
// Character-level helpers over UTF-8 text: stepping through scalar values and the few Unicode
// properties the text stages test (White_Space, Alphabetic, Uppercase, Numeric, full
// lower-casing). The properties come from ICU so that no stage carries a hand-made table.

#include "ir/utf8.hpp"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace quillstone::text::chars {

using ir::Decoded;
using ir::decode_at;

// White_Space as ICU has it, for any character; is_white_space answers ASCII itself.
[[nodiscard]] bool icu_white_space(char32_t c);

// Inline because the text stages test nearly every character they read, nearly all of them
// ASCII: tab, line feed, vertical tab, form feed, carriage return and space are its White_Space.
[[nodiscard]] inline bool is_white_space(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
    return icu_white_space(c);
}
// Alphabetic as ICU has it, for any character; is_alphabetic answers ASCII itself.
[[nodiscard]] bool icu_alphabetic(char32_t c);

// In ASCII only the Latin letters are Alphabetic.
[[nodiscard]] inline bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    return icu_alphabetic(c);
}
[[nodiscard]] bool is_uppercase(char32_t c);
// Any number character (general category Nd, Nl or No): "7", "Ⅻ", "½", "²".
[[nodiscard]] bool is_numeric(char32_t c);

// Full Unicode lower-case mapping (one character may become several), independent of locale.
[[nodiscard]] std::string to_lower(std::string_view text);

// Appends the full, locale-independent lower- or upper-case mapping of one character, which may
// be several characters (upper-case "ß" is "SS", lower-case "İ" is "i" and a combining dot).
void append_lower(std::string& out, char32_t c);
void append_upper(std::string& out, char32_t c);

// Number of words: maximal runs of characters that are not White_Space. Counting stops at
// `limit` + 1, so that asking whether a long text has more than `limit` words costs only as
// many words.
[[nodiscard]] std::size_t word_count(std::string_view text,
                                     std::size_t limit = std::numeric_limits<std::size_t>::max());

// Number of scalar values in the text.
[[nodiscard]] std::size_t char_count(std::string_view text);

// Slices with leading and/or trailing White_Space characters removed.
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);
[[nodiscard]] std::string_view trim(std::string_view text);

} // namespace quillstone::text::chars
