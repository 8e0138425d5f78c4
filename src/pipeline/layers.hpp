#pragma once
// What the stages decided about each page that the finished document no longer shows: the lines
// taken out as running heads, page numbers and notices, the column bands the lines were cut at,
// and the figure regions. A conversion gathers them only when asked, for people who want to see
// why a page came out the way it did.

#include "ir/geometry.hpp"
#include "ir/page.hpp"
#include "layout/columns.hpp"
#include "text/lines.hpp"

#include <span>
#include <string>
#include <vector>

namespace quillstone::pipeline {

// A line removed from the text flow, as it stood on the page.
struct RemovedLine {
    ir::Rect bbox;
    std::string text;
    bool operator==(const RemovedLine&) const = default;
};

struct PageLayers {
    float width = 0.0f;
    float height = 0.0f;
    std::vector<RemovedLine> furniture;
    std::vector<layout::columns::Band> bands;
    std::vector<ir::Rect> figures;
};

// The lines of `before` (one page's lines) none of whose glyphs is left in `after` (the same
// page's lines after a stage removed some), in their order. Lines are told apart by the glyphs
// they hold, not by text or box: two equal running heads differ, and a box that is not a number
// still matches itself.
[[nodiscard]] std::vector<RemovedLine> removed_lines(std::span<const text::lines::Line> before,
                                                     std::span<const text::lines::Line> after);

// Every page's layers, pages paired by position: the page's size from `raw`, the furniture as
// the lines of `unstripped` missing from `stripped`, and the bands and figure regions as given.
[[nodiscard]] std::vector<PageLayers>
page_layers(const ir::DocRaw& raw, std::span<const std::vector<text::lines::Line>> unstripped,
            std::span<const std::vector<text::lines::Line>> stripped,
            std::span<const std::vector<layout::columns::Band>> bands,
            std::span<const std::vector<ir::Rect>> figures);

} // namespace quillstone::pipeline
