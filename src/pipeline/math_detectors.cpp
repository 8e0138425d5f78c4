/*
 * Adapts the mathematics stages to the pipeline's detector interfaces. math_detectors builds one
 * MathFonts from the font table and copies it into two lambdas, which ignore the font table passed
 * on each call. The display lambda turns a math::DisplayEquation into a FoundEquation, rendering
 * its node to LaTeX. The inline lambda forwards to math::rewrite_inline.
 */
#include "pipeline/math_detectors.hpp"

#include "math/detect.hpp"
#include "math/latex.hpp"

namespace quillstone::pipeline {

EquationDetectors math_detectors(const ir::FontTable& fonts) {
    const math::MathFonts math_fonts(fonts);
    EquationDetectors detectors;
    detectors.display = [math_fonts](const ir::PageRaw& page, const ir::FontTable&,
                                     std::span<const text::lines::Line> lines, std::size_t index,
                                     const ir::Rect& column,
                                     const std::vector<bool>& consumed)
        -> std::optional<FoundEquation> {
        std::optional<math::DisplayEquation> found =
            math::display(page, math_fonts, lines, index, column, consumed);
        if (!found)
            return std::nullopt;
        // number_cut starts empty here and is filled below only when the detector reported a cut;
        // other fields move or copy across in declaration order.
        FoundEquation out{std::move(found->lines),
                          math::latex::render(found->node),
                          std::move(found->number),
                          found->confidence,
                          found->bbox,
                          {}};
        if (found->number_cut)
            out.number_cut = FoundEquation::NumberCut{
                found->number_cut->line, found->number_cut->begin, found->number_cut->end};
        return out;
    };
    detectors.inline_math = [math_fonts](const ir::PageRaw& page, const ir::FontTable&,
                                         std::span<text::lines::Line> lines, std::size_t index) {
        math::rewrite_inline(page, math_fonts, lines, index);
    };
    return detectors;
}

} // namespace quillstone::pipeline
