#pragma once
// Accents drawn as glyphs of their own. TeX's \accent and many other typesetters set a spacing
// accent (¨, ´, ˇ, ...) over a base letter as two glyphs; readers expect the one precomposed
// character ("Mündler", not "Mu ̈ndler").

#include <optional>

namespace quillstone::backend {

// The combining mark an accent glyph stands for: a combining mark itself, or the mark of a
// spacing accent or modifier letter. Nothing for any other character. The ASCII look-alikes
// (^ ` ~) are accents only when `raised` says the glyph floats above the baseline, since they are
// ordinary characters otherwise.
[[nodiscard]] std::optional<char32_t> combining_accent(char32_t c, bool raised);

// The precomposed character for a base letter under a combining mark, when Unicode has one. The
// dotless i and j that TeX puts under accents take the dot-carrying letter's place.
[[nodiscard]] std::optional<char32_t> compose_accent(char32_t base, char32_t mark);

} // namespace quillstone::backend
