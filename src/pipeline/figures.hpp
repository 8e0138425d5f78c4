#pragma once
// The two asset passes that run after blocks are assembled and lifted items placed. Figures
// are numbered in document order, rasterised into the assets directory when there is one, and
// become Figure blocks (their caption, or a new block above); low-confidence equations are
// rasterised too, so a reader has the picture when the LaTeX is doubtful. Both run on the
// calling thread, so file numbers never depend on scheduling.

#include "backend/page_source.hpp"
#include "doc/model.hpp"
#include "error/error.hpp"
#include "ir/geometry.hpp"
#include "pipeline/lift.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillstone::pipeline {

// Where images go and at what resolution. Without a directory nothing is rendered or written.
struct AssetOptions {
    std::optional<std::string> dir;
    float dpi = 150.0f;
};

// Equations the mathematics stage is less sure of than this also get an image.
inline constexpr float equation_image_below = 0.55f;
// Rendered equations keep this margin around their box, so no stroke is cut off.
inline constexpr float equation_margin_pt = 4.0f;

// Every page's figure rectangles (one list per page, by position), page by page: numbered from
// 1, rendered with `figure_margin_pt` around them to "figure-{:03}.png", then attached to their
// caption or inserted as an empty Figure block. Returns the placements in that order, or the first
// render or write error.
[[nodiscard]] Result<std::vector<FigurePlacement>>
place_figures(doc::Document& document, std::span<const std::vector<ir::Rect>> figures,
              backend::PageSource& source, const AssetOptions& options);

// Renders every block whose math confidence is below `equation_image_below` to
// "equation-{:03}.png", numbered in block order, and sets its asset. Does nothing without an
// assets directory.
[[nodiscard]] Status rasterise_equations(doc::Document& document, backend::PageSource& source,
                                         const AssetOptions& options);

} // namespace quillstone::pipeline
