#include "text/chars.hpp"

#include "ir/utf8.hpp"
#include "text/lines.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <string_view>
#include <utility>

namespace quillstone::text::chars {
namespace {

TEST(Chars, DecodeAdvancesOverDamagedText) {
    EXPECT_EQ(decode_at("\xC3\xA9x", 0), (Decoded{U'\u00E9', 2}));
    EXPECT_EQ(decode_at("\xF0\x9F\x98\x80", 0), (Decoded{U'\U0001F600', 4}));
    // Truncated, overlong, surrogate and stray continuation bytes each read as one U+FFFD byte.
    for (const char* bad : {"\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\x80", "\xFF"})
        EXPECT_EQ(decode_at(bad, 0), (Decoded{U'\uFFFD', 1})) << bad;
    EXPECT_EQ(decode_at("ab", 2), (Decoded{}));
    EXPECT_EQ(char_count("a\xC3\xA9\xE2\x82"), 4u);
}

TEST(Chars, AsciiIsCodedAndClassifiedAsTheGeneralPathsWould) {
    // ASCII is answered without the general decoder and encoder and without ICU: every byte,
    // alone and before or after other text, must give what they give.
    for (unsigned b = 0; b < 0x100; ++b) {
        const std::string byte(1, static_cast<char>(b));
        for (const std::string& text : {byte, byte + "x", "\xC3" + byte, "\xC3\xA9" + byte}) {
            for (std::size_t pos = 0; pos <= text.size(); ++pos)
                EXPECT_EQ(decode_at(text, pos), ir::decode_multibyte_at(text, pos)) << b << pos;
        }
    }
    const std::pair<std::string_view, std::u32string_view> decoded[] = {
        {"", U""},
        {"x", U"x"},
        {"a b\x7F", U"a b\x7F"},
        {"a\u00E9", U"a\u00E9"},
        {"\xC3x\x80", U"\uFFFDx\uFFFD"},
    };
    for (const auto& [text, values] : decoded) EXPECT_EQ(ir::decode_utf8(text), values) << text;
    const char32_t surrogate = 0xD800, too_large = 0x110000;
    for (const char32_t c : {U'\0', U'A', U'\x7F', U'\x80', U'\u00E9', surrogate, U'\U0001F600',
                             too_large}) {
        std::string inline_path = "x", general_path = "x";
        ir::append_utf8(inline_path, c);
        ir::append_multibyte_utf8(general_path, c);
        EXPECT_EQ(inline_path, general_path) << static_cast<unsigned>(c);
    }
    for (char32_t c = 0; c < 0x100; ++c) {
        const auto u = static_cast<UChar32>(c);
        EXPECT_EQ(is_white_space(c), u_isUWhiteSpace(u) != 0) << static_cast<unsigned>(c);
        EXPECT_EQ(lines::is_white_space(c), u_isUWhiteSpace(u) != 0) << static_cast<unsigned>(c);
        EXPECT_EQ(is_alphabetic(c), u_isUAlphabetic(u) != 0) << static_cast<unsigned>(c);
    }
}

TEST(Chars, WordCountStopsPastItsLimit) {
    const std::string_view text = "one two\u00A0three\u2003four  five";
    EXPECT_EQ(word_count(text), 5u);
    EXPECT_EQ(word_count(text, 5), 5u);
    EXPECT_EQ(word_count(text, 2), 3u);  // past the limit by one: more words than that
    EXPECT_EQ(word_count(text, 0), 1u);
    EXPECT_EQ(word_count(" \u3000 ", 0), 0u);
}

TEST(Chars, TrimUsesUnicodeWhiteSpace) {
    EXPECT_EQ(trim("\u00A0 \t x y \u3000\n"), "x y");
    EXPECT_EQ(trim_start("\u2003x "), "x ");
    EXPECT_EQ(trim_end(" x\u202F"), " x");
    EXPECT_EQ(trim(" \u00A0 "), "");
    // A zero-width space is not White_Space.
    EXPECT_EQ(trim("\u200Bx"), "\u200Bx");
    // Trailing characters past ASCII, and damaged bytes, which are no White_Space.
    const std::pair<std::string_view, std::string_view> ends[] = {
        {"x\u00A0\u00A0", "x"},
        {"\u00E9\u2003 \u00A0", "\u00E9"},
        {"\u3000\u00A0 \u2003", ""},
        {"a\xC2\xA0 ", "a"},
        {"a\xE2\x80 ", "a\xE2\x80"},
        {"a\x80\xA0", "a\x80\xA0"},
        {"\u00E9\xC2", "\u00E9\xC2"},
        {"\xC2\xA0\u00E9\xE3\x80\x80", "\xC2\xA0\u00E9"},
        {"", ""},
    };
    for (const auto& [text, trimmed] : ends)
        EXPECT_EQ(trim_end(text), trimmed) << text;
}

// trim_end walks back from the end; a walk from the front, remembering where the last
// character that is no White_Space ended, must find the same end whatever the text ends in.
TEST(Chars, TrimEndAgreesWithTheWalkFromTheFront) {
    const auto walk_from_front = [](std::string_view text) {
        std::size_t end = 0;
        for (std::size_t pos = 0; pos < text.size();) {
            const ir::Decoded d = ir::decode_at(text, pos);
            pos += d.length;
            if (!is_white_space(d.ch)) end = pos;
        }
        return text.substr(0, end);
    };
    const std::string_view cases[] = {
        "",
        " ",
        " \t\r\n\v\f",
        "plain text",
        "  both ends  ",
        "ends in a no-break space\u00A0",
        "ends in an em space\u2003 \t",
        "\u2003\u00A0",
        "caf\u00E9",
        "caf\u00E9 ",
        "Erd\u0151s.\u00A0 ",
        "damaged \xFF",
        "damaged \xFF ",
        "cut short \xE2\x80",
        "cut short \xE2\x80 ",
        "lone continuation \x80  ",
        "overlong \xC0\xA0 ",
        "\xE2\x80\x83",
        "x\xE2\x80\x83\xE2\x80\x83  \xC2\xA0 ",
    };
    for (const std::string_view text : cases) {
        EXPECT_EQ(trim_end(text), walk_from_front(text)) << text;
        // The result is a prefix of the text, not a copy.
        EXPECT_EQ(trim_end(text).data(), text.data()) << text;
    }
}

TEST(Chars, FullLowerCasing) {
    EXPECT_EQ(to_lower("Hello-World"), "hello-world");
    EXPECT_EQ(to_lower("\xC3\x89"
                       "COLE"),
              "\xC3\xA9"
              "cole");
    EXPECT_EQ(to_lower("\u0130"), "i\u0307"); // one character becomes two
    EXPECT_EQ(to_lower("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
}

TEST(Chars, Properties) {
    EXPECT_TRUE(is_alphabetic(U'\u00AA'));
    EXPECT_FALSE(is_alphabetic(U'\u00A9'));
    EXPECT_TRUE(is_uppercase(U'\u00C9'));
    EXPECT_FALSE(is_uppercase(U'\u00E9'));
    EXPECT_TRUE(is_white_space(U'\u0085'));
    for (const char32_t c : {U'7', U'\u0663', U'\u216B', U'\u00BD', U'\u00B2'})
        EXPECT_TRUE(is_numeric(c)) << static_cast<unsigned>(c);
    for (const char32_t c : {U'x', U'-', U'.', U'\u00A9'})
        EXPECT_FALSE(is_numeric(c)) << static_cast<unsigned>(c);
}

} // namespace
} // namespace quillstone::text::chars
