#include "pipeline/figures.hpp"

#include "figure/assets.hpp"
#include "io/file.hpp"

#include <string_view>

namespace quillstone::pipeline {

namespace {

// Renders `rect` of page `page` and writes it as `name` into the assets directory; returns the
// reference the writers link to.
Result<std::string> write_asset(backend::PageSource& source, std::size_t page, const ir::Rect& rect,
                                const std::string& dir, float dpi, std::string_view name) {
    auto png = source.render_region(page, rect, figure::raster_dpi(rect, dpi));
    if (!png)
        return std::move(png).error();
    const std::string path = figure::asset_path(dir, name);
    if (auto err = io::write_file(path, *png))
        return Error::io(path, *err);
    return figure::asset_reference(dir, name);
}

} // namespace

Result<std::vector<FigurePlacement>> place_figures(doc::Document& document,
                                                   std::span<const std::vector<ir::Rect>> figures,
                                                   backend::PageSource& source,
                                                   const AssetOptions& options) {
    std::vector<FigurePlacement> placements;
    std::size_t counter = 0;
    for (std::size_t page = 0; page < figures.size(); ++page) {
        for (const ir::Rect& rect : figures[page]) {
            ++counter;
            placements.push_back({page, rect});
            std::optional<std::string> reference;
            if (options.dir) {
                // Axis labels, tick marks and legends are text, not drawing, so they lie just
                // outside the region; they are dropped from the text when they sit within the
                // margin, so the image must show that margin or they would be lost.
                const ir::Rect shown{rect.x0 - figure_margin_pt, rect.y0 - figure_margin_pt,
                                     rect.x1 + figure_margin_pt, rect.y1 + figure_margin_pt};
                auto written = write_asset(source, page, shown, *options.dir, options.dpi,
                                           figure::asset_name("figure", counter));
                if (!written)
                    return std::move(written).error();
                reference = std::move(written).value();
            }
            // A caption claimed here becomes a Figure block, so no later figure can take it.
            if (const auto caption = caption_for(document.blocks, page, rect)) {
                doc::Block& block = document.blocks[*caption];
                block.kind = doc::BlockKind::Figure;
                block.asset = std::move(reference);
            } else {
                (void)insert_figure(document.blocks, page, rect, std::move(reference));
            }
        }
    }
    return placements;
}

Status rasterise_equations(doc::Document& document, backend::PageSource& source,
                           const AssetOptions& options) {
    if (!options.dir)
        return Unit{};
    std::size_t counter = 0;
    for (doc::Block& block : document.blocks) {
        if (!block.math || !(block.math->confidence < equation_image_below))
            continue;
        ++counter;
        const ir::Rect rect{block.bbox.x0 - equation_margin_pt, block.bbox.y0 - equation_margin_pt,
                            block.bbox.x1 + equation_margin_pt, block.bbox.y1 + equation_margin_pt};
        auto written = write_asset(source, block.page, rect, *options.dir, options.dpi,
                                   figure::asset_name("equation", counter));
        if (!written)
            return std::move(written).error();
        block.asset = std::move(written).value();
    }
    return Unit{};
}

} // namespace quillstone::pipeline
