#pragma once
// TeX's Cork (T1) text encoding. TeX fonts that reach a PDF as Type 3 bitmaps (the T1-encoded
// Computer Modern fonts when no outline version is installed) name their glyphs /a0 ... /a255,
// which say nothing, so the reader falls back on the raw code: ligatures, quotes and dashes then
// arrive as control characters and accented capitals as Latin-1 look-alikes.

#include <optional>
#include <string_view>

namespace quillstone::backend {

// The text of a code of a T1-encoded font, where the encoding differs from reading the code as
// a Latin-1 character; nothing where the two agree.
[[nodiscard]] std::optional<std::string_view> t1_text(unsigned code);

} // namespace quillstone::backend
