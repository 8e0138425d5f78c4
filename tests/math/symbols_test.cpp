#include "math/symbols.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillstone::math::symbols {
namespace {

struct LatexCase {
    char32_t ch;
    std::optional<std::string_view> tex;
};

TEST(Symbols, LatexOfTableStyledAndPlainCharacters) {
    const LatexCase cases[] = {
        {U'α', "\\alpha"},
        {0x1D6FC, "\\alpha"}, // mathematical italic small alpha
        {0x1D6A8, "A"},       // mathematical bold capital Alpha
        {0x1D434, "A"},       // mathematical italic capital A
        {0x1D455, "h"},       // reserved: where italic small h would be
        {0x1D53B, "D"},       // double-struck capital D
        {0x1D53C, "\\mathbb{E}"},
        {U'ℝ', "\\mathbb{R}"},
        {0x1D7CE, "0"},       // bold digit zero
        {0x1D7FF, "9"},       // monospace digit nine
        {0x1D7CA, std::nullopt}, // bold digamma: outside every styled alphabet
        {0x1D7CB, std::nullopt},
        {0x1D6A4, "i"},       // dotless i
        {0x1D6A5, "j"},
        {0x1D71B, "\\varpi"}, // italic pi symbol, the last of its alphabet
        {0x1D715, "\\partial"},
        {0x1D6C1, "\\nabla"},
        {U'x', std::nullopt},
        {U'<', std::nullopt},
        {U'#', "\\#"},
        {U'}', "\\}"},
        {0x2212, "-"},
        {0x2013, "-"},
        {U'°', "^\\circ"},
        {U'Α', "A"},
        {U'ο', "o"},
        {0x03AA, std::nullopt}, // Iota with dialytika: no command
        {0x2211, "\\sum"},
        {0x27E8, "\\langle"},
        {0x230B, "\\rfloor"},
        {0x22A4, "\\top"},
        {0x25E6, "\\circ"},
        {0x2273, "\\gtrsim"},
        {0x210E, "h"},        // Planck constant: an italic h
        {0x2A7D, "\\leq"},
        // TeX's \phi is the stroked phi symbol, its \varphi the looped letter, as TeX's own
        // character maps write them into the PDF.
        {0x03D5, "\\phi"},
        {0x03C6, "\\varphi"},
        {0x1D711, "\\varphi"}, // mathematical italic small phi
        {0x1D719, "\\phi"},    // mathematical italic phi symbol
        // The norm's double bar, whichever of its two code points the PDF gives it.
        {0x2016, "\\|"},
        {0x2225, "\\|"},
        {0x266F, "\\sharp"},
        {U'\\', "\\setminus"}, // raw, it would open a command with the letters after it
        {0x2216, "\\setminus"},
    };
    for (const auto& [ch, tex] : cases)
        EXPECT_EQ(latex(ch), tex) << "U+" << std::hex << static_cast<unsigned>(ch);
}

TEST(Symbols, UnstyleWalksEveryAlphabet) {
    // Each of the 13 Latin alphabets starts with A and has z 51 places on.
    for (char32_t base = 0x1D400; base < 0x1D6A4; base += 52) {
        EXPECT_EQ(unstyle(base), U'A');
        EXPECT_EQ(unstyle(base + 25), U'Z');
        EXPECT_EQ(unstyle(base + 26), U'a');
        EXPECT_EQ(unstyle(base + 51), U'z');
    }
    for (char32_t base = 0x1D6A8; base < 0x1D7CA; base += 58) {
        EXPECT_EQ(unstyle(base), U'Α');
        EXPECT_EQ(unstyle(base + 17), U'ϴ');
        EXPECT_EQ(unstyle(base + 57), U'ϖ');
    }
    EXPECT_EQ(unstyle(U'x'), std::nullopt);
    EXPECT_EQ(unstyle(0x1D3FF), std::nullopt);
    EXPECT_EQ(unstyle(0x1D800), std::nullopt);
    EXPECT_EQ(unstyled_latex(U'α'), std::nullopt); // not styled, so nothing to reduce
    EXPECT_EQ(unstyled_latex(0x1D6FC), "\\alpha");
}

TEST(Symbols, MathFontNames) {
    const std::pair<std::string_view, bool> cases[] = {
        {"CMMI10", true},
        {"ABCDEF+cmsy7", true},
        {"UOIFLF+CMEX10", true},
        {"STIXTwoMath-Regular", true},
        {"LatinModernMath-Regular", true},
        {"MSBM10", true},
        {"Mathematica5", false},
        {"Times-Roman", false},
        {"ABCDEF+CMR10", false},
        {"", false},
    };
    for (const auto& [name, math] : cases)
        EXPECT_EQ(is_math_font(name), math) << name;
}

// Calligraphic, double-struck, fraktur and script letters arrive as plain letters; the font
// tells their style.
TEST(Symbols, LetterStylesOfFonts) {
    const std::pair<std::string_view, Alphabet> fonts[] = {
        {"ABCDEF+CMSY10", Alphabet::Calligraphic},
        {"LMMathSymbols10-Regular", Alphabet::Calligraphic},
        {"WBUYZO+txsy", Alphabet::Calligraphic},
        {"ABCDEF+MSBM10", Alphabet::Blackboard},
        {"ABCDEF+BBOLD10", Alphabet::Blackboard},
        {"bbm10", Alphabet::Blackboard},
        {"DSRom12", Alphabet::Blackboard},
        {"EUFM10", Alphabet::Fraktur},
        {"RSFS10", Alphabet::Script},
        {"ABCDEF+CMMI10", Alphabet::Plain},
        {"Times-Italic", Alphabet::Plain},
    };
    for (const auto& [name, alphabet] : fonts)
        EXPECT_EQ(alphabet_of_font(name), alphabet) << name;

    EXPECT_EQ(styled_letter(Alphabet::Calligraphic, U'L'), "\\mathcal{L}");
    EXPECT_EQ(styled_letter(Alphabet::Blackboard, U'R'), "\\mathbb{R}");
    EXPECT_EQ(styled_letter(Alphabet::Fraktur, U'g'), "\\mathfrak{g}");
    EXPECT_EQ(styled_letter(Alphabet::Script, U'F'), "\\mathscr{F}");
    // Lower case and symbols in the symbol fonts are other characters, left alone.
    EXPECT_EQ(styled_letter(Alphabet::Calligraphic, U'x'), std::nullopt);
    EXPECT_EQ(styled_letter(Alphabet::Blackboard, U'k'), std::nullopt);
    EXPECT_EQ(styled_letter(Alphabet::Calligraphic, U'∈'), std::nullopt);
    EXPECT_EQ(styled_letter(Alphabet::Plain, U'L'), std::nullopt);
}

// Letters composed with an accent are the accent command over the plain letter.
TEST(Symbols, AccentedLetters) {
    const std::pair<char32_t, std::optional<std::string>> cases[] = {
        {0x0109, "\\hat{c}"},   // c with circumflex
        {0x0108, "\\hat{C}"},
        {0x1E8A, "\\dot{X}"},   // X with dot above
        {0x00E4, "\\ddot{a}"},
        {0x00F1, "\\tilde{n}"},
        {0x0101, "\\bar{a}"},
        {0x01CE, "\\check{a}"},
        {0x00E9, "\\acute{e}"},
        {0x00C5, std::nullopt},  // a ring: no accent command of this kind
        {0x01D8, std::nullopt},  // two accents
        {0x03AC, std::nullopt},  // accented Greek
        {U'x', std::nullopt},
        {U'α', std::nullopt},
    };
    for (const auto& [ch, tex] : cases)
        EXPECT_EQ(accented_letter(ch), tex) << "U+" << std::hex << static_cast<unsigned>(ch);
    // The letter under the accent keeps its font's style where the style applies to it.
    EXPECT_EQ(accented_letter(0x0108, Alphabet::Calligraphic), "\\hat{\\mathcal{C}}");
    EXPECT_EQ(accented_letter(0x0109, Alphabet::Calligraphic), "\\hat{c}");
}

} // namespace
} // namespace quillstone::math::symbols
