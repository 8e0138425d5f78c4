#pragma once
// The character tables of the mathematics stages: how a Unicode character is written in LaTeX,
// how styled mathematical letters and digits reduce to plain ones, and which fonts set
// mathematics. Everything here is constant; results point into static text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillstone::math::symbols {

// The LaTeX for a character: the fixed table first, then the plain form of a styled
// mathematical letter or digit. ASCII letters, digits and punctuation other than TeX's special
// characters have none (they are written as themselves).
[[nodiscard]] std::optional<std::string_view> latex(char32_t c);

// The plain letter, digit or Greek character behind a character of the mathematical
// alphanumeric block (bold, italic, script, fraktur, double-struck, sans-serif, monospace).
[[nodiscard]] std::optional<char32_t> unstyle(char32_t c);

// `unstyle`, then the LaTeX of the plain character (an ASCII letter or digit is itself).
[[nodiscard]] std::optional<std::string_view> unstyled_latex(char32_t c);

// Whether a font name belongs to a font that sets mathematics (TeX's math italic, symbol and
// extension fonts and their successors, OpenType math fonts). Subset prefixes are ignored.
[[nodiscard]] bool is_math_font(std::string_view name);

// The letter style a font gives plain ASCII letters: TeX takes calligraphic capitals from its
// symbol font, double-struck ones from the AMS symbol font, fraktur and script letters from
// fonts of their own, and their characters arrive as the plain letters.
enum class Alphabet : std::uint8_t { Plain, Calligraphic, Blackboard, Fraktur, Script };

// A letter composed with one accent, written as the accent command over the letter in the
// font's style ("ĉ" is "\hat{c}", "Ẋ" is "\dot{X}", a calligraphic "Ĉ" "\hat{\mathcal{C}}");
// nothing for other characters.
[[nodiscard]] std::optional<std::string> accented_letter(char32_t c,
                                                         Alphabet alphabet = Alphabet::Plain);

[[nodiscard]] Alphabet alphabet_of_font(std::string_view name);

// "\mathcal{A}" for a letter the alphabet styles (capitals; fraktur lower case too); nothing
// for other characters and for the plain alphabet.
[[nodiscard]] std::optional<std::string> styled_letter(Alphabet alphabet, char32_t c);

} // namespace quillstone::math::symbols
