#include "pipeline/layers.hpp"

#include <algorithm>

namespace quillstone::pipeline {

namespace {

bool same_glyphs(const text::lines::Line& a, const text::lines::Line& b) {
    return std::equal(a.placed.begin(), a.placed.end(), b.placed.begin(), b.placed.end(),
                      [](const auto& p, const auto& q) { return p.glyph == q.glyph; });
}

} // namespace

std::vector<RemovedLine> removed_lines(std::span<const text::lines::Line> before,
                                       std::span<const text::lines::Line> after) {
    std::vector<RemovedLine> removed;
    std::size_t kept = 0;
    for (const auto& line : before) {
        if (kept < after.size() && same_glyphs(line, after[kept])) {
            ++kept;
            continue;
        }
        removed.push_back({line.bbox, line.text()});
    }
    return removed;
}

std::vector<PageLayers> page_layers(const ir::DocRaw& raw,
                                    std::span<const std::vector<text::lines::Line>> unstripped,
                                    std::span<const std::vector<text::lines::Line>> stripped,
                                    std::span<const std::vector<layout::columns::Band>> bands,
                                    std::span<const std::vector<ir::Rect>> figures) {
    std::vector<PageLayers> layers(raw.pages.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        PageLayers& page = layers[i];
        page.width = raw.pages[i].width;
        page.height = raw.pages[i].height;
        if (i < unstripped.size() && i < stripped.size())
            page.furniture = removed_lines(unstripped[i], stripped[i]);
        if (i < bands.size()) page.bands = bands[i];
        if (i < figures.size()) page.figures = figures[i];
    }
    return layers;
}

} // namespace quillstone::pipeline
