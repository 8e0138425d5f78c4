/*
 * Builds the JSON view of a conversion and single page renders. inspect_with runs the ordinary
 * conversion but hands it a layers vector, so each page's PageLayers is filled alongside the
 * document. inspection_json then streams the document, the Markdown sliced per block, and those
 * layers into one object through a single Writer. render_page reads a page only to learn its size,
 * then renders its whole box through the same source.
 */
#include "pipeline/inspect.hpp"

#include "doc/json.hpp"
#include "emit/markdown.hpp"
#include "ir/page_json.hpp"

#include <cstdint>
#include <string_view>

namespace quillstone::pipeline {

namespace {

// Writes one page's entry; every rectangle goes through ir::write_rect, so furniture and figure
// boxes take ir's own rect form.
void write_layers(json::Writer& w, const PageLayers& page) {
    w.begin_object();
    w.key("width");
    w.number(page.width);
    w.key("height");
    w.number(page.height);
    w.key("furniture");
    w.begin_array();
    for (const RemovedLine& line : page.furniture) {
        w.begin_object();
        w.key("bbox");
        ir::write_rect(w, line.bbox);
        w.key("text");
        w.string(line.text);
        w.end_object();
    }
    w.end_array();
    w.key("bands");
    w.begin_array();
    for (const layout::columns::Band& band : page.bands) {
        w.begin_object();
        w.key("top");
        w.number(band.top);
        w.key("bottom");
        w.number(band.bottom);
        w.key("gutters");
        w.begin_array();
        for (const layout::columns::Gutter& gutter : band.gutters) {
            w.begin_object();
            w.key("lo");
            w.number(gutter.lo);
            w.key("hi");
            w.number(gutter.hi);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.key("figures");
    w.begin_array();
    for (const ir::Rect& rect : page.figures)
        ir::write_rect(w, rect);
    w.end_array();
    w.end_object();
}

} // namespace

Result<Inspection> inspect_with(const std::string& path, const ConvertOptions& options) {
    Inspection inspection;
    // The pointer lets the conversion fill inspection.pages as it runs; on failure the whole
    // inspection, pages included, is dropped and only the error returns.
    auto document = convert_with(path, options, &inspection.pages);
    if (!document)
        return std::move(document).error();
    inspection.document = std::move(document).value();
    return inspection;
}

std::string inspection_json(const Inspection& inspection, json::Layout layout) {
    std::string out;
    json::Writer w(out, layout);
    w.begin_object();
    w.key("document");
    doc::write_document(w, inspection.document);
    w.key("markdown");
    w.begin_array();
    // The document is rendered once; each span is a [begin, end) offset pair into that text, so a
    // span of 10 to 25 yields that block's 15 characters without rendering it alone.
    const emit::markdown::Mapped markdown = emit::markdown::render_mapped(inspection.document);
    const std::string_view text = markdown.text;
    for (const emit::markdown::Span& span : markdown.spans)
        w.string(text.substr(span.begin, span.end - span.begin));
    w.end_array();
    w.key("pages");
    w.begin_array();
    for (const PageLayers& page : inspection.pages)
        write_layers(w, page);
    w.end_array();
    w.end_object();
    // Only pretty output ends in a newline; compact output is the bare value.
    if (layout == json::Layout::Pretty)
        out += '\n';
    return out;
}

Result<std::string> render_page(backend::PageSource& source, std::size_t index, float dpi) {
    // Checked first so the source is never asked for a page past its count.
    if (index >= source.page_count())
        return Error::page_out_of_range(static_cast<std::uint32_t>(index));
    // A throwaway table: the page is read only for its width and height, and the fonts it interns
    // are discarded with it.
    ir::FontTable fonts;
    auto page = source.page(index, fonts);
    if (!page)
        return std::move(page).error();
    return source.render_region(index, ir::Rect{0.0f, 0.0f, page->width, page->height}, dpi);
}

} // namespace quillstone::pipeline
