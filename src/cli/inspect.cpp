// `dump` and `probe`: what the page source sees, as JSON or as totals.

#include "backend/pdf.hpp"
#include "cli/commands.hpp"
#include "cli/format.hpp"
#include "figure/regions.hpp"
#include "io/file.hpp"
#include "ir/page_json.hpp"
#include "layout/columns.hpp"
#include "pipeline/extract.hpp"
#include "text/lines.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>

namespace quillstone::cli {

namespace {

// Thrown out of the JSON writer's page callback to stop serialising once output has failed.
struct OutputFailed {
    // The write error that stopped output, handed back by run_dump as its Failure.
    IoError error;
};

// A backend that fails to open returns its error unchanged; otherwise the opened backend and the
// path go to the extraction pipeline.
Result<ir::DocRaw> open_and_extract(const std::string& pdf) {
    auto backend = backend::PdfBackend::open_with_password(pdf);
    if (!backend) return std::move(backend).error();
    return pipeline::extract_from(**backend, pdf);
}

// A gutter edge as a whole number, halves rounded away from zero (and never "-0").
std::string whole(float edge) {
    // std::round takes halves away from zero (290.5 gives 291, -2.5 gives -3), and adding 0.0
    // turns a rounded -0 into +0, so -0.4 prints "0".
    return fixed(std::round(edge) + 0.0, 0);
}

} // namespace

std::string gutter_list(std::span<const layout::columns::Gutter> gutters) {
    std::string list = "[";
    for (const auto& g : gutters) {
        // A size above 1 means a pair already follows the "[", so separators fall only between
        // pairs; an empty span gives "[]".
        if (list.size() > 1) list += ", ";
        list += "(" + whole(g.lo) + ", " + whole(g.hi) + ")";
    }
    list += "]";
    return list;
}

std::string page_listing(const ir::PageRaw& page) {
    // The lines are built once and used both for gutter detection and for the line count.
    const auto lines = text::lines::build_lines(page);
    const std::string gutters = gutter_list(layout::columns::page_gutters(page, lines));

    std::string text = "    " + right(std::to_string(page.index), 3) + ": " +
                       right(std::to_string(page.glyphs.size()), 5) + " glyphs  " +
                       right(std::to_string(page.paths.size()), 3) + " paths  " +
                       right(std::to_string(page.images.size()), 2) + " images  " +
                       fixed(page.width, 0) + "x" + fixed(page.height, 0) +
                       "pt rot=" + std::to_string(page.rotation) + "  " +
                       std::to_string(lines.size()) + " lines  gutters=" + gutters + "\n";
    for (const figure::Region& r : figure::regions(page)) {
        // The figure's area as a percentage of the page's: a 306 by 396 box on a 612 by 792 page
        // gives 25.
        const float share = 100.0f * r.bbox.width() * r.bbox.height() / (page.width * page.height);
        text += "         figure " + fixed(r.bbox.x0, 0) + "," + fixed(r.bbox.y0, 0) + ".." +
                fixed(r.bbox.x1, 0) + "," + fixed(r.bbox.y1, 0) + "  " + fixed(share, 0) +
                "% of page  " + std::to_string(r.images) + " images " + std::to_string(r.paths) +
                " paths\n";
    }
    return text;
}

std::optional<Failure> run_dump(const Dump& cmd, BufferedOutput& out) {
    const json::Layout layout = cmd.pretty ? json::Layout::Pretty : json::Layout::Compact;
    std::string buf;
    json::Writer w(buf, layout);
    // Sends the buffered JSON to the output and empties the buffer. write_doc calls it as its page
    // callback, so the buffer never holds more than what was written since the last drain. A
    // failed write throws OutputFailed to leave the writer at once.
    const auto drain = [&] {
        if (auto err = out.write(buf)) throw OutputFailed{*err};
        buf.clear();
    };

    try {
        // With no page chosen the whole document is extracted. With a page chosen, only that page
        // is read from the file's bytes, into a font table of its own.
        if (!cmd.page) {
            auto doc = open_and_extract(cmd.pdf);
            if (!doc) return Failure(doc.error()).context("extracting " + cmd.pdf);
            ir::write_doc(w, *doc, drain);
        } else {
            auto bytes = io::read_file(cmd.pdf);
            if (auto* err = std::get_if<IoError>(&bytes)) return Failure(Error::io(cmd.pdf, *err));
            auto backend =
                backend::PdfBackend::open_bytes(std::move(std::get<std::string>(bytes)), cmd.pdf);
            if (!backend) return Failure(backend.error());
            ir::FontTable fonts;
            auto page = (*backend)->page(*cmd.page, fonts);
            if (!page) return Failure(page.error());
            ir::write_single_page(w, fonts, *page);
        }
        // The closing line feed and any JSON written after the last callback go out in this final
        // drain.
        buf += '\n';
        drain();
    } catch (const OutputFailed& f) {
        return Failure(f.error);
    }
    return std::nullopt;
}

std::optional<Failure> run_probe(const Probe& cmd, BufferedOutput& out) {
    const auto start = std::chrono::steady_clock::now();
    auto doc = open_and_extract(cmd.pdf);
    if (!doc) return Failure(doc.error()).context("extracting " + cmd.pdf);
    const auto end = std::chrono::steady_clock::now();
    // A negative interval reads as 0 ms.
    const double elapsed_ms =
        end < start ? 0.0 : std::chrono::duration<double>(end - start).count() * 1000.0;

    std::size_t glyphs = 0, images = 0;
    std::array<std::size_t, 4> kinds{};
    std::map<std::string, std::size_t> per_font;
    for (const auto& page : doc->pages) {
        glyphs += page.glyphs.size();
        images += page.images.size();
        // Each path kind indexes kinds directly; the summary reads slots 0 to 3 as h-rules,
        // v-rules, boxes and other.
        for (const auto& p : page.paths) ++kinds[static_cast<std::size_t>(p.kind)];
        for (const auto& g : page.glyphs) {
            const std::string& name =
                g.font < doc->fonts.names.size() ? doc->fonts.names[g.font] : std::string();
            ++per_font[name];
        }
    }
    const std::size_t pages = doc->pages.size();

    std::string text = cmd.pdf + "\n";
    text += "  " + std::to_string(pages) + " pages, " + std::to_string(glyphs) + " glyphs, " +
            std::to_string(images) + " images in " + fixed(elapsed_ms, 0) + " ms (" +
            fixed(elapsed_ms / static_cast<double>(std::max<std::size_t>(pages, 1)), 1) +
            " ms/page)\n";
    text += "  paths: " + std::to_string(kinds[0]) + " h-rules, " + std::to_string(kinds[1]) +
            " v-rules, " + std::to_string(kinds[2]) + " boxes, " + std::to_string(kinds[3]) +
            " other\n";
    text += "  fonts (" + std::to_string(per_font.size()) + " distinct):\n";

    // The map is in ascending byte order already; a stable sort by count keeps it for ties.
    std::vector<std::pair<std::string, std::size_t>> ranked(per_font.begin(), per_font.end());
    // Orders fonts by descending glyph count. For example, A:5, B:9, C:5 becomes B, A, C.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Only the first 12 fonts are listed; with 15 distinct fonts the last line reads "... and 3
    // more".
    constexpr std::size_t shown = 12;
    const double divisor = static_cast<double>(std::max<std::size_t>(glyphs, 1));
    for (std::size_t i = 0; i < ranked.size() && i < shown; ++i) {
        const auto& [name, count] = ranked[i];
        text += "    " + right(std::to_string(count), 7) + "  " +
                right(fixed(static_cast<double>(count) * 100.0 / divisor, 1), 5) + "%  " + name +
                "\n";
    }
    if (ranked.size() > shown)
        text += "    ... and " + std::to_string(ranked.size() - shown) + " more\n";
    // The summary goes out in one write, before the optional per-page part.
    if (auto err = out.write(text)) return Failure(*err);
    if (!cmd.pages) return std::nullopt;

    if (auto err = out.write("  per page:\n")) return Failure(*err);
    for (const auto& page : doc->pages)
        if (auto err = out.write(page_listing(page))) return Failure(*err);
    return std::nullopt;
}

} // namespace quillstone::cli
