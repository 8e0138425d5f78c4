/*
 * Tests the inspection pipeline: removed_lines, inspect_with against convert_with, the JSON
 * written by inspection_json, and render_page's PNG output. Inspections run on fixture PDFs found
 * under QUILLSTONE_FIXTURES. The removed_lines tests use lines built by page_lines, whose glyph
 * numbers never repeat on a page, so two lines with the same text stay distinct. The PNG checks
 * read the image size straight from the header bytes and compare it with the page size scaled from
 * 72 points per inch to the requested resolution.
 */
#include "pipeline/inspect.hpp"

#include "backend/pdf.hpp"
#include "doc/json.hpp"
#include "emit/markdown.hpp"
#include "support/lines_builder.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quillstone::pipeline {
namespace {

using text::lines::Line;
using text::lines::testing::line_at;

std::string fixture(const char* name) {
    return std::string(QUILLSTONE_FIXTURES) + "/" + name;
}

// On failure this records the test failure and returns an empty inspection, so the calling test
// goes on and its own checks fail.
Inspection inspect(const char* name) {
    auto r = inspect_with(fixture(name), {});
    if (!r.ok()) {
        ADD_FAILURE() << r.error().debug();
        return {};
    }
    return std::move(r).value();
}

// Lines on one page numbered like glyphs of a real page: each line holds glyphs of its own.
std::vector<Line> page_lines(const std::vector<const char*>& texts) {
    std::vector<Line> lines;
    // Runs on across lines, so the glyphs of "Body one" follow those of "Running head" and no
    // number repeats.
    std::uint32_t next = 0;
    float baseline = 60.0f;
    for (const char* text : texts) {
        Line line = line_at(text, baseline);
        for (auto& p : line.placed)
            p.glyph = next++;
        lines.push_back(std::move(line));
        // Baselines start at 60 and step down the page by 14 points.
        baseline += 14.0f;
    }
    return lines;
}

TEST(RemovedLines, TheLinesMissingFromTheStrippedList) {
    const std::vector<Line> before =
        page_lines({"Running head", "Body one", "Body two", "Body two", "12"});
    struct Case {
        std::vector<std::size_t> kept;
        std::vector<std::string> removed;
    };
    // Each case lists the indices kept in the stripped list and the texts expected back, in the
    // order of `before`.
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, {}},
        {{1, 2, 3}, {"Running head", "12"}},
        {{}, {"Running head", "Body one", "Body two", "Body two", "12"}},
        // Two lines with the same text are still told apart by their glyphs.
        {{0, 1, 3, 4}, {"Body two"}},
    };
    for (const Case& c : cases) {
        std::vector<Line> after;
        for (std::size_t i : c.kept)
            after.push_back(before[i]);
        const auto removed = removed_lines(before, after);
        std::vector<std::string> texts;
        for (const auto& r : removed)
            texts.push_back(r.text);
        EXPECT_EQ(texts, c.removed);
    }
    std::vector<Line> after = {before[1], before[2], before[3]};
    const auto removed = removed_lines(before, after);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].bbox, before[0].bbox);
    EXPECT_EQ(removed[1].bbox, before[4].bbox);
}

TEST(RemovedLines, ALineWithoutANumericBoxStillMatchesItself) {
    std::vector<Line> before = page_lines({"head", "body"});
    // NaN compares unequal even to itself, so a box with a NaN edge never matches by value; the
    // kept line must still match itself.
    before[1].bbox.x0 = std::numeric_limits<float>::quiet_NaN();
    const auto removed = removed_lines(before, std::vector<Line>{before[1]});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].text, "head");
}

TEST(RemovedLines, ATrimmedLineIsNoRemovedLine) {
    const std::vector<Line> before = page_lines({"head", "Copyright notice and body", "body"});
    Line trimmed = before[1];
    trimmed.placed.erase(trimmed.placed.begin(), trimmed.placed.begin() + 9);
    const auto removed = removed_lines(before, std::vector<Line>{trimmed, before[2]});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].text, "head");
}

// Looking at a conversion must not change it: the document is the one `convert_with` makes.
TEST(InspectWith, SameDocumentAsConvertingAndOneLayerSetPerPage) {
    for (const char* name : {"two-column.pdf", "one-column.pdf", "landscape.pdf"}) {
        SCOPED_TRACE(name);
        const Inspection inspection = inspect(name);
        auto converted = convert_with(fixture(name), {});
        ASSERT_TRUE(converted.ok());
        // Compact JSON of both documents must be identical, so inspecting alters nothing in the
        // output.
        EXPECT_EQ(doc::to_json(inspection.document, json::Layout::Compact),
                  doc::to_json(*converted, json::Layout::Compact));
        auto backend = backend::PdfBackend::open_with_password(fixture(name));
        ASSERT_TRUE(backend.ok());
        // One set of layers per page of the backend.
        ASSERT_EQ(inspection.pages.size(), (*backend)->page_count());
        for (const PageLayers& page : inspection.pages) {
            EXPECT_GT(page.width, 0.0f);
            EXPECT_GT(page.height, 0.0f);
            EXPECT_FALSE(page.bands.empty()); // bands cover every page top to bottom
        }
    }
}

TEST(InspectWith, TwoColumnPagesShowTheirGutterAndRemovedFurniture) {
    const Inspection inspection = inspect("two-column.pdf");
    ASSERT_FALSE(inspection.pages.empty());
    const PageLayers& last = inspection.pages.back();
    bool gutter_mid_page = false;
    for (const auto& band : last.bands)
        for (const auto& g : band.gutters)
            gutter_mid_page |= g.lo > 0.3f * last.width && g.hi < 0.7f * last.width;
    EXPECT_TRUE(gutter_mid_page);

    // Whatever was removed as furniture sits in a page margin and is in no block's text.
    std::size_t removed = 0;
    for (std::size_t p = 0; p < inspection.pages.size(); ++p) {
        const PageLayers& page = inspection.pages[p];
        for (const RemovedLine& line : page.furniture) {
            ++removed;
            const float middle = 0.5f * (line.bbox.y0 + line.bbox.y1);
            // A margin here is the top or bottom fifth of the page height.
            EXPECT_TRUE(middle < 0.2f * page.height || middle > 0.8f * page.height) << line.text;
        }
    }
    EXPECT_GT(removed, 0u);
}

TEST(InspectionJson, HoldsTheDocumentEachBlocksMarkdownAndThePages) {
    const Inspection inspection = inspect("two-column.pdf");
    const auto j = nlohmann::json::parse(inspection_json(inspection, json::Layout::Compact));
    std::vector<std::string> keys;
    for (const auto& item : j.items())
        keys.push_back(item.key());
    // nlohmann::json keeps object keys sorted by default, so this order holds however the keys
    // were written.
    EXPECT_EQ(keys, (std::vector<std::string>{"document", "markdown", "pages"}));
    EXPECT_EQ(j["document"],
              nlohmann::json::parse(doc::to_json(inspection.document, json::Layout::Compact)));

    const auto& pieces = j["markdown"];
    ASSERT_EQ(pieces.size(), inspection.document.blocks.size());
    std::string joined;
    for (const auto& piece : pieces) {
        if (!joined.empty())
            joined += "\n\n";
        joined += piece.get<std::string>();
    }
    // Joining the pieces with blank lines and adding one final newline must give the whole
    // document's Markdown.
    EXPECT_EQ(joined + "\n", emit::markdown::render(inspection.document));

    ASSERT_EQ(j["pages"].size(), inspection.pages.size());
    const auto& page = j["pages"][0];
    EXPECT_EQ(page["width"].get<float>(), inspection.pages[0].width);
    // The first band starts above the page: an infinite edge is written as null.
    EXPECT_TRUE(page["bands"][0]["top"].is_null());
    for (const char* key : {"furniture", "bands", "figures"})
        EXPECT_TRUE(page[key].is_array());
}

// Reads four bytes at `at` as one big-endian unsigned number.
std::uint32_t big_endian(const std::string& png, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
}

TEST(RenderPage, TheWholeDisplayedPageAtTheResolution) {
    struct Case {
        const char* name;
        float dpi;
    };
    for (const Case c : {Case{"two-column.pdf", 72.0f}, Case{"landscape.pdf", 36.0f},
                         Case{"one-column.pdf", 100.0f}}) {
        SCOPED_TRACE(c.name);
        auto backend = backend::PdfBackend::open_with_password(fixture(c.name));
        ASSERT_TRUE(backend.ok());
        ir::FontTable fonts;
        auto page = (*backend)->page(0, fonts);
        ASSERT_TRUE(page.ok());
        auto png = render_page(**backend, 0, c.dpi);
        ASSERT_TRUE(png.ok()) << png.error().debug();
        ASSERT_GT(png->size(), 24u);
        // The eight-byte PNG signature, then the IHDR chunk, whose width sits at byte 16 and
        // height at byte 20.
        EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
        // For example, a page 612 points wide rendered at 100 dpi is about 850 pixels; the
        // one-pixel slack allows for rounding.
        const float scale = c.dpi / 72.0f;
        EXPECT_NEAR(big_endian(*png, 16), page->width * scale, 1.0);
        EXPECT_NEAR(big_endian(*png, 20), page->height * scale, 1.0);
    }
    auto backend = backend::PdfBackend::open_with_password(fixture("one-column.pdf"));
    ASSERT_TRUE(backend.ok());
    const std::size_t count = (*backend)->page_count();
    // `count` is one past the last page index.
    auto past = render_page(**backend, count, 72.0f);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().kind, ErrorKind::PageOutOfRange);
}

} // namespace
} // namespace quillstone::pipeline
