/*
 * Rebuilds what the stages removed or decided on each page, for inspection only. removed_lines
 * compares one page's lines before and after furniture stripping by the glyph indices they hold.
 * page_layers pairs that result with each page's size, bands and figure rectangles by position.
 * Nothing is kept between calls.
 */
#include "pipeline/layers.hpp"

#include <algorithm>
#include <cstdint>

namespace quillstone::pipeline {

std::vector<RemovedLine> removed_lines(std::span<const text::lines::Line> before,
                                       std::span<const text::lines::Line> after) {
    // A glyph belongs to one line of its page, so the glyphs still placed tell which lines went,
    // even where a stage trimmed a line instead of removing it.
    std::vector<std::uint32_t> kept;
    // Every glyph index still placed after the stage, sorted so each earlier line's glyphs are
    // found by binary search instead of a scan over all later lines.
    for (const auto& line : after)
        for (const auto& p : line.placed)
            kept.push_back(p.glyph);
    std::sort(kept.begin(), kept.end());
    std::vector<RemovedLine> removed;
    for (const auto& line : before) {
        // A line with no placed glyphs is never reported, since none_of over an empty range would
        // call it gone; a line keeping even one glyph counts as kept.
        const bool gone = !line.placed.empty() &&
                          std::none_of(line.placed.begin(), line.placed.end(), [&](const auto& p) {
                              return std::binary_search(kept.begin(), kept.end(), p.glyph);
                          });
        if (gone)
            removed.push_back({line.bbox, line.text()});
    }
    return removed;
}

std::vector<PageLayers> page_layers(const ir::DocRaw& raw,
                                    std::span<const std::vector<text::lines::Line>> unstripped,
                                    std::span<const std::vector<text::lines::Line>> stripped,
                                    std::span<const std::vector<layout::columns::Band>> bands,
                                    std::span<const std::vector<ir::Rect>> figures) {
    // Always one entry per raw page; a shorter input list only leaves the later pages empty, e.g.
    // 10 pages and 8 band lists give pages 8 and 9 no bands.
    std::vector<PageLayers> layers(raw.pages.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        PageLayers& page = layers[i];
        page.width = raw.pages[i].width;
        page.height = raw.pages[i].height;
        // Furniture needs both line lists for the page; with either missing it stays empty.
        if (i < unstripped.size() && i < stripped.size())
            page.furniture = removed_lines(unstripped[i], stripped[i]);
        if (i < bands.size())
            page.bands = bands[i];
        if (i < figures.size())
            page.figures = figures[i];
    }
    return layers;
}

} // namespace quillstone::pipeline
