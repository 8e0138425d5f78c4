#pragma once
// UTF-8 encoding and decoding shared by every layer. Decoding never fails: damaged bytes read as
// U+FFFD, so a walk over any text always advances; encoding never writes a value UTF-8 cannot
// hold.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillstone::ir {

// One scalar value decoded from UTF-8 and the number of bytes it took.
struct Decoded {
    char32_t ch = 0;
    std::size_t length = 0;
    bool operator==(const Decoded&) const = default;
};

// decode_at for any byte; decode_at answers ASCII bytes itself and leaves the rest to this.
[[nodiscard]] Decoded decode_multibyte_at(std::string_view text, std::size_t pos);

// Decodes the scalar value starting at byte `pos`. An invalid or truncated sequence reads as
// U+FFFD of length 1. `pos` past the end gives {0, 0}.
[[nodiscard]] inline Decoded decode_at(std::string_view text, std::size_t pos) {
    // Most text is ASCII, and every caller walks text one character at a time: the common byte
    // is decoded where it is read.
    if (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80)
        return {static_cast<unsigned char>(text[pos]), 1};
    return decode_multibyte_at(text, pos);
}

// Decodes UTF-8 into scalar values; invalid bytes become U+FFFD.
[[nodiscard]] std::u32string decode_utf8(std::string_view text);

// append_utf8 for any value; append_utf8 writes ASCII itself and leaves the rest to this.
void append_multibyte_utf8(std::string& out, char32_t c);

// Appends the UTF-8 encoding of a scalar value; surrogates and values past U+10FFFF, which have
// none, are written as U+FFFD.
inline void append_utf8(std::string& out, char32_t c) {
    // Words are built a glyph at a time, and nearly all glyphs are ASCII.
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    append_multibyte_utf8(out, c);
}

} // namespace quillstone::ir
