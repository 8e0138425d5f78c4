// libFuzzer target over the stages alone: the bytes describe page primitives (text runs in a
// handful of fonts, single glyphs with arbitrary geometry, rules, boxes, images, ligatures and
// dangling expansions) and every stage after extraction runs on them, then the compression at
// both levels and every writer. Nothing goes through the PDF reader, so a run is orders of
// magnitude faster than fuzz_extract and its coverage is all in the stages.
//
// The decoding is total: any byte string is a document, and running out of bytes ends it.

#include "backend/page_source.hpp"
#include "compress/caveman.hpp"
#include "doc/json.hpp"
#include "emit/markdown.hpp"
#include "emit/text.hpp"
#include "emit/typst.hpp"
#include "ir/page.hpp"
#include "ir/page_json.hpp"
#include "pipeline/convert.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace quillstone;

class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool empty() const { return pos_ >= size_; }
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() << 8 | u8()); }
    // A value in [lo, hi] in 65536 steps.
    float in(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(u16()) / 65535.0f; }
    // Any float, NaN and infinities included.
    float raw() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | u8();
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    template <class T, std::size_t N> const T& pick(const std::array<T, N>& options) {
        return options[u8() % N];
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Fonts of the kinds the stages tell apart: text, math italic, math symbols and extension, bold,
// fixed pitch.
constexpr std::array<std::string_view, 10> fonts = {
    "CMR10", "CMMI10", "CMSY10", "CMEX10", "CMBX12", "Times-Roman", "Times-Bold", "Times-Italic",
    "NimbusMonL-Regu", "Symbol"};

constexpr std::array<char32_t, 96> alphabet = {
    U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'A', U'B', U'C', U'D',
    U'E', U'F', U'R', U'S', U'T', U'I', U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8',
    U'9', U' ', U' ', U' ', U'.', U',', U';', U':', U'(', U')', U'[', U']', U'{', U'}', U'-',
    U'=', U'+', U'*', U'/', U'<', U'>', U'|', U'^', U'_', U'\'', U'"', U'!', U'?', U'&', U'%',
    U'$', U'\\', U'\u2212', U'\u2211', U'\u222B', U'\u03B1', U'\u03B2', U'\u221A', U'\u2264',
    U'\u221E', U'\u2202', U'\u2022', U'\u2013', U'\u2014', U'\u2019', U'\u201C', U'\uFB01',
    U'\u00E9', U'\u0301', U'\u00A0', U'\u200B'};

// Words that steer the stages: section and reference-list headings, caption and list openers,
// citation and reference fragments, and the function words compression removes.
constexpr std::array<std::string_view, 40> words = {
    "References", "Bibliography", "Introduction", "Abstract", "1", "2.1", "A.", "Table", "Figure",
    "Fig.", "[1]", "[12]", "1.", "(a)", "\u2022", "et", "al.", "2019", "(2020).", "doi:10.1/x",
    "arXiv:2101.00001", "Proc.", "In:", "pp.", "Vol.", "Smith,", "J.,", "and", "the", "of", "is",
    "a", "we", "that", "very", "where", "x", "=", "(1)", "Theorem"};

constexpr std::array<float, 10> sizes = {5, 7, 8, 9, 10, 10, 10, 12, 14.4f, 20.7f};

struct Builder {
    ir::DocRaw doc;
    ir::PageRaw* page = nullptr;

    void new_page(Bytes& in) {
        doc.pages.emplace_back();
        page = &doc.pages.back();
        page->index = doc.pages.size() - 1;
        const bool landscape = in.u8() % 4 == 0;
        page->width = landscape ? 792.0f : 612.0f;
        page->height = landscape ? 612.0f : 792.0f;
    }

    ir::Glyph glyph(ir::GlyphText text, float x, float baseline, float size, ir::FontId font,
                    std::uint16_t flags) const {
        ir::Glyph g;
        g.text = text;
        g.bbox = {x, baseline - 0.7f * size, x + 0.5f * size, baseline + 0.2f * size};
        g.origin = {x, baseline};
        g.font = ir::glyph_font(font);
        g.size = size;
        g.flags = flags & ir::glyph_flags::all;
        return g;
    }

    // Glyphs left to right from x, each half the size wide; a space only advances.
    float run(std::u32string_view text, float x, float baseline, float size, ir::FontId font,
              std::uint16_t flags) {
        for (char32_t c : text) {
            if (c != U' ') page->glyphs.push_back(glyph(ir::GlyphText::character(c), x, baseline,
                                                        size, font, flags));
            x += (c == U' ' ? 0.3f : 0.5f) * size;
        }
        return x;
    }

    void op(Bytes& in) {
        const std::uint8_t kind = in.u8() % 10;
        const float size = in.pick(sizes);
        const ir::FontId font = doc.fonts.intern(in.pick(fonts));
        const std::uint16_t flags = static_cast<std::uint16_t>(in.u16() & 0x11B);
        const float x = in.in(-20.0f, page->width + 20.0f);
        const float y = in.in(-20.0f, page->height + 20.0f);
        switch (kind) {
        case 0: { // a run of characters
            std::u32string text;
            for (std::uint8_t n = in.u8() % 48; n > 0; --n) text.push_back(in.pick(alphabet));
            run(text, x, y, size, font, flags);
            break;
        }
        case 1: { // a run of words, as a line of prose would be set
            float at = x;
            for (std::uint8_t n = in.u8() % 12; n > 0; --n) {
                at = run(ir::decode_utf8(in.pick(words)), at, y, size, font, flags) + 0.3f * size;
            }
            break;
        }
        case 2: { // one glyph with any geometry at all
            ir::Glyph g = glyph(ir::GlyphText::character(in.pick(alphabet)), x, y, size, font,
                                flags);
            g.bbox = {in.raw(), in.raw(), in.raw(), in.raw()};
            g.origin = {in.raw(), in.raw()};
            g.size = in.raw();
            g.angle = in.u8() % 2 ? in.raw() : 0.0f;
            g.generated = in.u8() % 2;
            page->glyphs.push_back(g);
            break;
        }
        case 3: { // a ligature, a multi-character mapping, an empty text, a dangling index
            constexpr std::array<std::string_view, 5> texts = {"fi", "ffi", "", "\u00A8", "Th"};
            ir::GlyphText text = page->add_expansion(in.pick(texts));
            if (in.u8() % 4 == 0) text = ir::GlyphText::expanded(1000u + in.u8());
            page->glyphs.push_back(glyph(text, x, y, size, font, flags));
            break;
        }
        case 4: case 5: case 6: { // rules and boxes, the material of tables and figures
            ir::PathItem p;
            const float w = in.in(0.0f, page->width), h = in.in(0.0f, page->height / 4);
            p.kind = kind == 4 ? ir::PathKind::HorizontalRule
                               : kind == 5 ? ir::PathKind::VerticalRule : ir::PathKind::Box;
            p.bbox = kind == 4 ? ir::Rect{x, y, x + w, y + 0.4f}
                               : kind == 5 ? ir::Rect{x, y, x + 0.4f, y + h * 4}
                                           : ir::Rect{x, y, x + w, y + h};
            p.thickness = 0.4f;
            p.stroked = in.u8() % 4 != 0;
            p.filled = !p.stroked || in.u8() % 2;
            page->paths.push_back(p);
            break;
        }
        case 7: { // a curve or anything else drawn
            ir::PathItem p;
            p.kind = ir::PathKind::Other;
            p.bbox = {x, y, x + in.in(0.0f, 200.0f), y + in.in(0.0f, 200.0f)};
            p.stroked = true;
            page->paths.push_back(p);
            break;
        }
        case 8: {
            ir::ImageItem image;
            image.bbox = {x, y, x + in.in(0.0f, page->width), y + in.in(0.0f, page->height)};
            image.object_index = in.u8();
            image.pixel_width = in.u16();
            image.pixel_height = in.u16();
            page->images.push_back(image);
            break;
        }
        default:
            if (doc.pages.size() < 6) new_page(in);
            break;
        }
    }
};

// Pages come from the bytes, not from a reader: asking for one is an error, and a rendering is
// a few bytes standing for a PNG, so the asset passes run without MuPDF.
class NoReader final : public backend::PageSource {
  public:
    explicit NoReader(std::size_t pages) : pages_(pages) {}
    [[nodiscard]] std::size_t page_count() const override { return pages_; }
    [[nodiscard]] Result<ir::PageRaw> page(std::size_t index, ir::FontTable&) override {
        return Error::page_out_of_range(static_cast<std::uint32_t>(index));
    }
    [[nodiscard]] Result<std::string> render_region(std::size_t, const ir::Rect&, float) override {
        return std::string("\x89PNG");
    }

  private:
    std::size_t pages_;
};

std::string render_all(const doc::Document& document) {
    std::string out = doc::to_json(document, json::Layout::Pretty);
    out += emit::markdown::render(document);
    out += emit::typst::render(document);
    out += emit::text::render(document);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    Builder builder;
    builder.new_page(in);
    while (!in.empty() && builder.page->glyphs.size() < 4000) builder.op(in);

    std::string out = ir::doc_to_json(builder.doc, json::Layout::Compact);
    NoReader source(builder.doc.pages.size());
    auto document = pipeline::convert_extracted(builder.doc, source, pipeline::ConvertOptions{});
    if (document) {
        out += render_all(*document);
        for (const auto level : {compress::Caveman::light, compress::Caveman::hard}) {
            doc::Document compressed = *document;
            compress::compress_document(compressed, level);
            out += render_all(compressed);
        }
    } else {
        out += document.error().message();
    }
    volatile char sink = out.empty() ? '\0' : out.back();
    (void)sink;
    return 0;
}
