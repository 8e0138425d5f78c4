#include "text/chars.hpp"

#include "ir/utf8.hpp"

#include <cstdint>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace quillstone::text::chars {

namespace {

enum class Case { lower, upper };

// Full case mapping of one character, which may give several characters (upper-case "ß" is
// "SS"). Locale-independent, so a Python host's locale cannot change the output.
void append_case(std::string& out, char32_t c, Case to) {
    if (c < 0x80) {
        char b = static_cast<char>(c);
        if (to == Case::lower && b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (to == Case::upper && b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        out += b;
        return;
    }
    UChar src[2];
    std::int32_t len = 0;
    if (c < 0x10000) {
        src[len++] = static_cast<UChar>(c);
    } else {
        src[len++] = static_cast<UChar>(0xD7C0 + (c >> 10));
        src[len++] = static_cast<UChar>(0xDC00 | (c & 0x3FF));
    }
    UChar mapped[8];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t n = to == Case::lower ? u_strToLower(mapped, 8, src, len, "", &status)
                                             : u_strToUpper(mapped, 8, src, len, "", &status);
    char utf8[32];
    std::int32_t bytes = 0;
    if (U_SUCCESS(status))
        u_strToUTF8(utf8, 32, &bytes, mapped, n, &status);
    if (U_FAILURE(status)) {
        ir::append_utf8(out, c);
        return;
    }
    out.append(utf8, static_cast<std::size_t>(bytes));
}

} // namespace

void append_lower(std::string& out, char32_t c) { append_case(out, c, Case::lower); }
void append_upper(std::string& out, char32_t c) { append_case(out, c, Case::upper); }


bool icu_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}
bool icu_alphabetic(char32_t c) {
    return u_isUAlphabetic(static_cast<UChar32>(c)) != 0;
}
bool is_uppercase(char32_t c) {
    return u_isUUppercase(static_cast<UChar32>(c)) != 0;
}
bool is_numeric(char32_t c) {
    const auto category = static_cast<std::int32_t>(u_charType(static_cast<UChar32>(c)));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (const char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // Most words are ASCII; lower-casing them needs no round trip through UTF-16.
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += decode_at(text, pos).length)
        ++n;
    return n;
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded d = decode_at(text, pos);
        if (!is_white_space(d.ch))
            break;
        pos += d.length;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    // Walks back from the end, so that trimming a long text costs its trailing blanks only. An
    // ASCII byte is always a character of its own (decoding never takes one into a sequence),
    // so a run of other bytes is decoded forwards from the ASCII byte before it, as it would be
    // from the start of the text.
    std::size_t stop = text.size();  // text[stop, size) is all White_Space
    while (stop > 0) {
        const auto last = static_cast<unsigned char>(text[stop - 1]);
        if (last < 0x80) {
            if (!is_white_space(last))
                return text.substr(0, stop);
            --stop;
            continue;
        }
        std::size_t start = stop - 1;
        while (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0x80)
            --start;
        std::size_t end = start;
        for (std::size_t pos = start; pos < stop;) {
            const Decoded d = decode_at(text, pos);
            pos += d.length;
            if (!is_white_space(d.ch))
                end = pos;
        }
        if (end > start)
            return text.substr(0, end);
        stop = start;
    }
    return text.substr(0, 0);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

std::size_t word_count(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_at(text, pos);
        const bool space = is_white_space(d.ch);
        if (!space && !in_word && ++count > limit)
            return count;
        in_word = !space;
        pos += d.length;
    }
    return count;
}

} // namespace quillstone::text::chars
