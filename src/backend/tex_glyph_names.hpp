#pragma once
// TeX's math fonts (the extension font with its sized delimiters, radicals and display
// operators, the symbol and math italic fonts) name many glyphs outside the standard glyph
// list, so a PDF reader cannot tell what they read as. This table gives them their characters,
// so that mathematics keeps its sums, integrals, radicals and delimiters.

#include <optional>
#include <string>
#include <string_view>

namespace quillstone::backend {

// The UTF-8 text of a glyph of TeX's math fonts, by glyph name; nothing for a name the table
// does not know.
[[nodiscard]] std::optional<std::string> tex_math_glyph_text(std::string_view glyph_name);

} // namespace quillstone::backend
