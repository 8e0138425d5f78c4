/*
 * Checks tex_math_glyph_text, which maps glyph names from TeX math fonts, sized variants included,
 * to the character they show. It yields an empty string for pieces that draw no character and
 * nullopt for names outside its set, standard ones included.
 */
#include "backend/tex_glyph_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillstone::backend {
namespace {

TEST(TexGlyphNames, SizedDelimitersAndOperatorsReadAsTheirCharacter) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"summationdisplay", "∑"},
        {"summationtext", "∑"},
        {"integraltext", "∫"},
        {"integraldisplay", "∫"},
        {"productdisplay", "∏"},
        {"uniondisplay", "⋃"},
        {"radicalbig", "√"},
        {"radicalBigg", "√"},
        {"parenleftbigg", "("},
        {"parenrightBig", ")"},
        {"bracketleftbig", "["},
        {"braceleftbig", "{"},
        {"angbracketrightbigg", "⟩"},
        {"vextendsingle", "|"},
        {"lscript", "ℓ"},
        {"epsilon1", "ε"},
        {"bracehtipdownleft", ""}, // the tips of a horizontal brace draw no character
        {"bracehtipupright", ""},
        {"summation", std::nullopt}, // a standard name: the reader knows it already
        {"Summationdisplay", std::nullopt},
        {"", std::nullopt},
    };
    // Names are matched exactly and by case, so "Summationdisplay" gives nullopt, and so does the
    // empty name.
    for (const auto& [name, text] : cases)
        EXPECT_EQ(tex_math_glyph_text(name), text) << name;
}

} // namespace
} // namespace quillstone::backend
