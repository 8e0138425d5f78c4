#pragma once
// The character tables of the mathematics stages: how a Unicode character is written in LaTeX,
// how styled mathematical letters and digits reduce to plain ones, and which fonts set
// mathematics. Everything here is constant; results point into static text.

#include <optional>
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

} // namespace quillstone::math::symbols
