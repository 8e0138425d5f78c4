#include "pipeline/convert.hpp"

#include "backend/pdf.hpp"
#include "compress/caveman.hpp"
#include "doc/assemble.hpp"
#include "figure/regions.hpp"
#include "io/file.hpp"
#include "layout/furniture.hpp"
#include "layout/order.hpp"
#include "layout/stats.hpp"
#include "pipeline/bibliography.hpp"
#include "pipeline/extract.hpp"
#include "pipeline/figures.hpp"
#include "pipeline/lift.hpp"
#include "pipeline/math_detectors.hpp"
#include "pipeline/parallel.hpp"
#include "table/detect.hpp"
#include "text/vocab.hpp"

namespace quillstone::pipeline {

using text::lines::Line;

namespace {

std::vector<FoundTable> detect_ruled_tables(const ir::PageRaw& page, std::span<const Line> lines,
                                            std::span<const ir::Rect> figures, float body_size) {
    std::vector<FoundTable> found;
    for (table::Table& t : table::detect(page, lines, figures, body_size))
        found.push_back({std::move(t.rows), std::move(t.lines), t.bbox, t.header_rows});
    return found;
}

} // namespace

BuiltPages build_pages(const ir::DocRaw& doc) {
    const auto& pages = doc.pages;
    const std::size_t n = pages.size();
    BuiltPages built;
    built.lines = parallel_map(pages, [](const ir::PageRaw& page) {
        return text::lines::build_lines(page);
    });

    // Gutters per page in parallel, the spine once for the document, then each page's bands.
    const auto gutters = parallel_map_indices(n, [&](std::size_t i) {
        return layout::columns::page_gutters(pages[i], built.lines[i]);
    });
    const auto spine = layout::columns::document_spine(gutters);
    built.bands = parallel_map_indices(n, [&](std::size_t i) {
        return layout::columns::page_bands(pages[i], built.lines[i], gutters[i], spine);
    });

    // Formulas overhanging a gutter are cut only where the spine divides the text.
    const auto text_spine = layout::columns::text_spine(gutters, spine);
    built.lines = parallel_map_indices(n, [&](std::size_t i) {
        return layout::columns::apply_bands(pages[i], std::move(built.lines[i]), built.bands[i],
                                            text_spine);
    });
    return built;
}

Result<doc::Document> convert_with(const std::string& path, const ConvertOptions& options,
                                   std::vector<PageLayers>* layers) {
    start_pool();
    auto backend = backend::PdfBackend::open_with_password(path);
    if (!backend) return std::move(backend).error();
    auto extracted = extract_from(**backend, path);
    if (!extracted) return std::move(extracted).error();
    // The text stages need none of the reader's cached fonts and images; dropping them lets
    // the stages reuse that memory instead of adding to the peak.
    (*backend)->release_caches();
    return convert_extracted(std::move(extracted).value(), **backend, options, layers);
}

Result<doc::Document> convert_extracted(ir::DocRaw raw, backend::PageSource& source,
                                        const ConvertOptions& options,
                                        std::vector<PageLayers>* layers) {
    const std::size_t n = raw.pages.size();

    std::vector<float> heights;
    heights.reserve(n);
    for (const auto& page : raw.pages) heights.push_back(page.height);

    BuiltPages built = build_pages(raw);
    auto& lines = built.lines;

    // Running heads and page numbers repeat across pages; they go before anything reads the text.
    std::vector<std::vector<Line>> unstripped;
    if (layers) unstripped = lines;
    layout::furniture::strip(lines, heights);

    // Figure regions come from the page primitives alone. Table detection ignores rules inside
    // them, and the figure pass below turns them into blocks.
    const auto figures = parallel_map(raw.pages, [](const ir::PageRaw& page) {
        std::vector<ir::Rect> rects;
        for (const figure::Region& region : figure::regions(page)) rects.push_back(region.bbox);
        return rects;
    });

    // Only for looking at a conversion: what furniture removal took, the bands, the figures.
    if (layers) {
        *layers = page_layers(raw, unstripped, lines, built.bands, figures);
        unstripped.clear();
    }

    const auto stats = layout::stats::Stats::measure(lines);

    lines = parallel_map_indices(n, [&](std::size_t i) {
        return layout::order::reading_order(std::move(lines[i]));
    });

    // Tables and display equations leave the text flow here and return between the blocks once
    // those exist. Each page's detection is independent; results are gathered in page order.
    const TableDetector detect_tables = detect_ruled_tables;
    auto per_page_tables = parallel_map_indices(n, [&](std::size_t i) {
        return lift_page_tables(raw.pages[i], std::move(lines[i]), figures, stats.body_size,
                                detect_tables);
    });
    std::vector<LiftedTable> tables;
    std::vector<SourceIndices> sources(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto& page = per_page_tables[i];
        std::move(page.tables.begin(), page.tables.end(), std::back_inserter(tables));
        lines[i] = std::move(page.lines);
        sources[i] = std::move(page.source_indices);
    }
    const EquationDetectors detect_equations = math_detectors(raw.fonts);
    auto per_page_equations = parallel_map_indices(n, [&](std::size_t i) {
        return lift_page_equations(raw.pages[i], raw.fonts, built.bands[i], lines[i], sources[i],
                                   detect_equations);
    });
    std::vector<LiftedEquation> equations;
    for (auto& page : per_page_equations)
        std::move(page.begin(), page.end(), std::back_inserter(equations));
    // Nothing below reads the pages' glyphs and paths; the blocks and their text are built on a
    // memory that no longer holds them. Handing it back takes a while on a long document, and
    // goes on beside the count of the document's words.
    text::vocab::Vocabulary vocabulary;
    run_with_helpers(
        1, [&] { raw = ir::DocRaw{}; },
        [&] { vocabulary = text::vocab::Vocabulary::build(lines); });
    doc::Assembled assembled =
        doc::assemble_placed(lines, heights, vocabulary, stats.body_size, stats.leading);
    doc::Document document = std::move(assembled.document);
    place_lifted(document, assembled.line_anchors, sources, std::move(tables),
                 std::move(equations));

    if (options.assets) {
        if (auto err = io::create_directories(*options.assets))
            return Error::io(*options.assets, *err);
    }

    // Figures are numbered and written in document order, then become blocks; the axis labels
    // and legends assembled as short paragraphs inside them go.
    const AssetOptions assets{options.assets, options.figure_dpi};
    auto placements = place_figures(document, figures, source, assets);
    if (!placements) return std::move(placements).error();
    drop_text_inside_figures(document.blocks, *placements);

    if (!document.blocks.empty()) {
        if (auto equations_written = rasterise_equations(document, source, assets);
            !equations_written)
            return std::move(equations_written).error();
    }

    // The reference list is read from the finished blocks: its entries run across columns and
    // pages, and citations anywhere in the text link to the labels it defines.
    extract_bibliography(document.blocks);

    // Compression comes last: every stage before it reads the prose as printed.
    if (options.caveman) compress::compress_document(document, *options.caveman);
    return document;
}

} // namespace quillstone::pipeline
