#include "refs/trim.hpp"

#include "text/chars.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace quillstone::refs {
namespace {

// Trimming from the back gives what the walk from the front gives, whatever the text ends in.
TEST(Trim, AgreesWithTheWalkFromTheFront) {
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
        EXPECT_EQ(trim_end(text), text::chars::trim_end(text)) << text;
        EXPECT_EQ(trim(text), text::chars::trim(text)) << text;
        // The result is a prefix of the text, not a copy.
        EXPECT_EQ(trim_end(text).data(), text.data()) << text;
    }
}

} // namespace
} // namespace quillstone::refs
