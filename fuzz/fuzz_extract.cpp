// libFuzzer target: arbitrary bytes through the whole page source and every stage after it.
// Any input must end in a document or an Error, never a crash, a leak, a hang or runaway memory;
// the page-primitive JSON, the document JSON and every writer run too, on the plain document and
// on both compression levels, so every value the reader and the stages let through is also
// serialised. Figure regions and doubtful equations are rasterised as a conversion with assets
// would, but the images are dropped instead of written, so a long run leaves no files behind.

#include "backend/pdf.hpp"
#include "compress/caveman.hpp"
#include "doc/json.hpp"
#include "emit/markdown.hpp"
#include "emit/text.hpp"
#include "emit/typst.hpp"
#include "figure/assets.hpp"
#include "figure/regions.hpp"
#include "ir/page_json.hpp"
#include "pipeline/convert.hpp"
#include "pipeline/extract.hpp"
#include "pipeline/figures.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace quillstone;

// Low enough to keep a run fast, high enough that the renderer does real work.
constexpr float fuzz_dpi = 24.0f;

std::string render_all(const doc::Document& document) {
    std::string out = doc::to_json(document, json::Layout::Pretty);
    out += doc::to_json(document, json::Layout::Compact);
    out += emit::markdown::render(document);
    out += emit::typst::render(document);
    out += emit::text::render(document);
    return out;
}

// What the asset passes render: every figure region, and every equation the mathematics stage
// doubts, with the same margin and resolution cap. Only the PNG's size is kept.
std::size_t rasterise(const ir::DocRaw& raw, const doc::Document& document,
                      backend::PageSource& source) {
    std::size_t bytes = 0;
    const auto render = [&](std::size_t page, const ir::Rect& rect) {
        if (auto png = source.render_region(page, rect, figure::raster_dpi(rect, fuzz_dpi)))
            bytes += png->size();
        else
            bytes += png.error().message().size();
    };
    for (std::size_t page = 0; page < raw.pages.size(); ++page)
        for (const figure::Region& region : figure::regions(raw.pages[page]))
            render(page, region.bbox);
    for (const doc::Block& block : document.blocks) {
        if (!block.math || block.math->confidence >= pipeline::equation_image_below) continue;
        const float m = pipeline::equation_margin_pt;
        render(block.page,
               {block.bbox.x0 - m, block.bbox.y0 - m, block.bbox.x1 + m, block.bbox.y1 + m});
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = "fuzz.pdf";
    auto backend =
        backend::PdfBackend::open_bytes(std::string(reinterpret_cast<const char*>(data), size), path);
    if (!backend) {
        (void)backend.error().message();
        return 0;
    }
    auto raw = pipeline::extract_from(**backend, path);
    if (!raw) {
        (void)raw.error().message();
        return 0;
    }
    std::string out = ir::doc_to_json(*raw, json::Layout::Compact);
    auto document = pipeline::convert_extracted(*raw, **backend, pipeline::ConvertOptions{});
    if (!document) {
        out += document.error().message();
    } else {
        out += render_all(*document);
        std::size_t image_bytes = rasterise(*raw, *document, **backend);
        for (const auto level : {compress::Caveman::light, compress::Caveman::hard}) {
            doc::Document compressed = *document;
            compress::compress_document(compressed, level);
            out += render_all(compressed);
        }
        out.push_back(static_cast<char>(image_bytes & 0x7f));
    }
    // Keeps the serialisation from being optimised away.
    volatile char sink = out.empty() ? '\0' : out.back();
    (void)sink;
    return 0;
}
