// The LaTeX fixtures read through the real MuPDF page source: page geometry, rotation and the
// content each source is known to carry. Guards both the fixtures and the reader's mapping.

#include "backend/pdf.hpp"
#include "pipeline/extract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quillstone::backend {
namespace {

// Opens a fixture from the QUILLSTONE_FIXTURES directory and extracts it. On failure it records a
// non-fatal failure and returns an empty document, so the caller's page-count assertion fails
// instead of the test crashing.
ir::DocRaw extract(const std::string& name) {
    const std::string path = std::string(QUILLSTONE_FIXTURES) + "/" + name;
    auto backend = PdfBackend::open_with_password(path);
    if (!backend) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    auto doc = pipeline::extract_from(**backend, path);
    if (!doc) {
        ADD_FAILURE() << "cannot extract " << path;
        return {};
    }
    // Moving from the rvalue result hands over the document without copying its pages.
    return std::move(doc).value();
}

// Joins the glyph texts in page.glyphs order. Glyphs without text add nothing, so a substring
// search depends on the order in which the reader stored the glyphs.
std::string page_text(const ir::PageRaw& page) {
    std::string out;
    for (const auto& g : page.glyphs) out += ir::glyph_text(page, g).value_or("");
    return out;
}

struct Geometry {
    const char* file;
    // The vector's length also fixes the expected page count.
    std::vector<int> rotations;  // one per page
};

class FixtureGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(FixtureGeometry, PagesAreLetterSizedAndUprightAfterRotation) {
    const Geometry& want = GetParam();
    const ir::DocRaw doc = extract(want.file);
    ASSERT_EQ(doc.pages.size(), want.rotations.size());
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        const ir::PageRaw& page = doc.pages[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(page.rotation, want.rotations[i]);
        // A rotation of 90 or 270 swaps the letter page's 612 by 792 points to 792 by 612.
        const bool landscape = want.rotations[i] % 180 != 0;
        EXPECT_EQ(page.width, landscape ? 792.0f : 612.0f);
        EXPECT_EQ(page.height, landscape ? 612.0f : 792.0f);
        // Body text reads left to right on the displayed page, rotated or not.
        const auto level = std::count_if(page.glyphs.begin(), page.glyphs.end(),
                                         [](const ir::Glyph& g) { return std::fabs(g.angle) < 1e-3f; });
        // Integer division sets the bar: with 1000 glyphs, more than 900 must have an angle below
        // 1e-3.
        EXPECT_GT(level, static_cast<std::ptrdiff_t>(page.glyphs.size() * 9 / 10));
        for (const auto& g : page.glyphs) {
            // Every glyph box must lie inside the displayed page.
            EXPECT_GE(g.bbox.x0, 0.0f);
            EXPECT_GE(g.bbox.y0, 0.0f);
            EXPECT_LE(g.bbox.x1, page.width);
            EXPECT_LE(g.bbox.y1, page.height);
        }
    }
}

// Only the middle page of landscape.pdf is rotated.
INSTANTIATE_TEST_SUITE_P(Latex, FixtureGeometry,
                         ::testing::Values(Geometry{"two-column.pdf", {0, 0}},
                                           Geometry{"one-column.pdf", {0, 0}},
                                           Geometry{"landscape.pdf", {0, 90, 0}}));

TEST(Fixtures, LigaturesExpandToTheirLetters) {
    const ir::DocRaw doc = extract("one-column.pdf");
    ASSERT_FALSE(doc.pages.empty());
    const ir::PageRaw& page = doc.pages[0];
    // The page's expansions table must hold each ligature's letters.
    for (const char* lig : {"fi", "fl", "ffi"})
        EXPECT_NE(std::find(page.expansions.begin(), page.expansions.end(), lig),
                  page.expansions.end())
            << lig;
    // The text read back has the letters where the ligatures were.
    EXPECT_NE(page_text(page).find("official affiliation"), std::string::npos);
}

TEST(Fixtures, LandscapeTableRulesSpanTheWidePage) {
    const ir::DocRaw doc = extract("landscape.pdf");
    ASSERT_EQ(doc.pages.size(), 3u);
    // Index 1 is the page rotated by 90.
    const ir::PageRaw& page = doc.pages[1];
    std::size_t rules = 0;
    for (const auto& p : page.paths)
        if (p.kind == ir::PathKind::HorizontalRule && p.bbox.width() > 400.0f) ++rules;
    EXPECT_EQ(rules, 3u);
    EXPECT_NE(page_text(page).find("Monthly counts"), std::string::npos);
    EXPECT_NE(page_text(page).find("Table 1 gives"), std::string::npos);
}

TEST(Fixtures, TwoColumnCarriesTableRulesAndFigureMarks) {
    const ir::DocRaw doc = extract("two-column.pdf");
    ASSERT_EQ(doc.pages.size(), 2u);
    const ir::PageRaw& page = doc.pages[1];
    const auto count = [&](ir::PathKind kind) {
        return std::count_if(page.paths.begin(), page.paths.end(),
                             [&](const ir::PathItem& p) { return p.kind == kind; });
    };
    EXPECT_GE(count(ir::PathKind::HorizontalRule), 3);  // the table's three rules
    EXPECT_EQ(count(ir::PathKind::Box), 13);            // the lattice nodes in the figure
    // The title is on the first page.
    EXPECT_NE(page_text(doc.pages[0]).find("Sparse Lattices for Estuary Tide Forecasting"),
              std::string::npos);
}

// Conversion drops the reader's caches after extraction; the document must read and render the
// same afterwards, with fonts and images reloaded rather than left dangling.
TEST(Fixtures, PagesReadAndRenderTheSameAfterReleasingCaches) {
    const std::string path = std::string(QUILLSTONE_FIXTURES) + "/two-column.pdf";
    // One backend is used for both passes, so release_caches acts on the same reader that produced
    // the first extraction.
    auto backend = PdfBackend::open_with_password(path);
    ASSERT_TRUE(backend.ok());
    auto before = pipeline::extract_from(**backend, path);
    ASSERT_TRUE(before.ok());
    const auto& glyph = before->pages[0].glyphs.at(0);
    // Renders the box of page 0's first glyph, as a reference image for after the release.
    auto render_before = (*backend)->render_region(0, glyph.bbox, 150);
    ASSERT_TRUE(render_before.ok());

    (*backend)->release_caches();
    // A copy of the extracted font table is handed to page(). Comparing it afterwards shows that
    // rereading left the table as extraction built it.
    ir::FontTable fonts = before->fonts;
    for (std::size_t i = 0; i < before->pages.size(); ++i) {
        auto again = (*backend)->page(i, fonts);
        ASSERT_TRUE(again.ok());
        // Each page reread after the release must equal its first extraction exactly.
        EXPECT_EQ(*again, before->pages[i]) << "page " << i;
    }
    EXPECT_EQ(fonts, before->fonts);
    auto render_after = (*backend)->render_region(0, glyph.bbox, 150);
    ASSERT_TRUE(render_after.ok());
    // The rendered bytes must be identical before and after the release.
    EXPECT_EQ(*render_after, *render_before);
}

} // namespace
} // namespace quillstone::backend
