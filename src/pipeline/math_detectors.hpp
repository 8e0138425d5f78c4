#pragma once
// The mathematics stages as equation lifting plugs them in: display equations written as
// LaTeX, and inline formulas rewritten into "$...$" words.

#include "ir/page.hpp"
#include "pipeline/lift.hpp"

namespace quillstone::pipeline {

// Detectors for a document whose fonts are `fonts`; which of them set mathematics is decided
// once here rather than for every glyph.
[[nodiscard]] EquationDetectors math_detectors(const ir::FontTable& fonts);

} // namespace quillstone::pipeline
