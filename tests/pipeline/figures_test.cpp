/*
 * Tests place_figures and rasterise_equations with a RecordingSource that logs each render_region
 * call and answers with the bytes "png N", so every file written can be matched to the call that
 * made it. Figure rectangles come in one list per page, indexed by page. The tests check numbering
 * across pages, where Figure blocks land in document.blocks and how a caption is taken over, asset
 * paths built from the directory's last component, the raster size bound, and how write and render
 * failures end the pass. Each test works in its own directory under the test temp dir, which
 * fresh_dir clears first.
 */
#include "figure/assets.hpp"
#include "pipeline/figures.hpp"
#include "support/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillstone::pipeline {
namespace {

namespace fs = std::filesystem;
using doc::Block;
using doc::BlockKind;

// Records what is rendered and answers with bytes naming the call, or fails on request.
class RecordingSource final : public backend::PageSource {
  public:
    // One render request as the source received it.
    struct Call {
        std::size_t page;
        ir::Rect rect;
        float dpi;
    };
    std::vector<Call> calls;
    // When true, render_region returns its error before recording, so `calls` stays empty.
    bool fail = false;

    // A fixed three pages; page() returns an empty page because only rendering is exercised here.
    std::size_t page_count() const override { return 3; }
    Result<ir::PageRaw> page(std::size_t, ir::FontTable&) override { return ir::PageRaw{}; }
    Result<std::string> render_region(std::size_t page, const ir::Rect& rect, float dpi) override {
        if (fail)
            return Error::pdf_page(static_cast<std::uint32_t>(page), "render error: boom");
        calls.push_back({page, rect, dpi});
        // The count is taken after the push, so the first call answers "png 1", matching
        // figure-001.png.
        return "png " + std::to_string(calls.size());
    }
};

Block block(BlockKind kind, std::size_t page, ir::Rect bbox, std::string text = "text") {
    Block b;
    b.kind = kind;
    b.page = page;
    b.bbox = bbox;
    b.text = std::move(text);
    return b;
}

std::string read(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Removes what an earlier run left but does not create the directory; FailuresEndThePass relies on
// "none" not existing.
fs::path fresh_dir(const std::string& name) {
    const fs::path dir = fs::path(testing::temp_dir()) / name;
    fs::remove_all(dir);
    return dir;
}

TEST(PlaceFigures, NumberedAcrossPagesInOrder) {
    // Three figures on page 0, none on page 1 and two on page 2, numbered 1 to 3 and then 4 and 5.
    const std::vector<std::vector<ir::Rect>> figures{
        {{50, 50, 250, 200}, {300, 50, 550, 200}, {50, 400, 550, 600}},
        {},
        {{50, 50, 250, 200}, {50, 300, 250, 500}}};
    doc::Document document;
    document.blocks = {block(BlockKind::Paragraph, 0, {50, 20, 550, 40}),
                       block(BlockKind::Caption, 0, {50, 610, 550, 630}, "Figure 3: Third."),
                       block(BlockKind::Paragraph, 2, {50, 20, 550, 40})};
    // Asset paths below start with "imgs/", the last component of this directory, not with the
    // full path.
    const fs::path dir = fresh_dir("numbering") / "out" / "imgs";
    fs::create_directories(dir);
    RecordingSource source;
    auto placements = place_figures(document, figures, source, {dir.string(), 200.0f});
    ASSERT_TRUE(placements.ok()) << placements.error().debug();

    // Placements follow page order, and within a page the order the rectangles were given in.
    EXPECT_EQ(*placements, (std::vector<FigurePlacement>{{0, figures[0][0]},
                                                         {0, figures[0][1]},
                                                         {0, figures[0][2]},
                                                         {2, figures[2][0]},
                                                         {2, figures[2][1]}}));
    ASSERT_EQ(source.calls.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // "figure-00" + n only holds for n up to 9; here n runs from 1 to 5.
        const std::string name = "figure-00" + std::to_string(i + 1) + ".png";
        EXPECT_EQ(read(dir / name), "png " + std::to_string(i + 1)) << name;
        EXPECT_EQ(source.calls[i].page, (*placements)[i].page);
        // The image keeps the margin whose labels leave the text.
        const ir::Rect r = (*placements)[i].bbox;
        // For example {50, 50, 250, 200} is rendered as {32, 32, 268, 218}, 18 points wider on
        // each side.
        EXPECT_EQ(source.calls[i].rect, (ir::Rect{r.x0 - 18, r.y0 - 18, r.x1 + 18, r.y1 + 18}));
        EXPECT_EQ(source.calls[i].dpi, 200.0f);
    }

    // The third figure of page 0 took its caption; the others went in after the last block
    // above them that they overlap, so the second lands before the first.
    std::vector<std::pair<BlockKind, std::optional<std::string>>> got;
    for (const Block& b : document.blocks)
        got.emplace_back(b.kind, b.asset);
    using P = std::pair<BlockKind, std::optional<std::string>>;
    EXPECT_EQ(got, (std::vector<P>{{BlockKind::Paragraph, std::nullopt},
                                   {BlockKind::Figure, "imgs/figure-002.png"},
                                   {BlockKind::Figure, "imgs/figure-001.png"},
                                   {BlockKind::Figure, "imgs/figure-003.png"},
                                   {BlockKind::Paragraph, std::nullopt},
                                   {BlockKind::Figure, "imgs/figure-004.png"},
                                   {BlockKind::Figure, "imgs/figure-005.png"}}));
    // The caption block itself became the third Figure block and kept its text, so three blocks
    // plus five figures make seven blocks, not eight.
    EXPECT_EQ(document.blocks[3].text, "Figure 3: Third.");
}

// One figure on page 0, shared by the tests below.
const std::vector<std::vector<ir::Rect>> one_figure{{{50, 50, 250, 200}}};

TEST(PlaceFigures, WithoutAssetsDirectoryNothingIsRendered) {
    doc::Document document;
    document.blocks = {block(BlockKind::Caption, 0, {50, 220, 250, 240}, "Figure 1: A plot.")};
    RecordingSource source;
    // With no directory the placement is still returned and a Figure block still made, but nothing
    // is rendered and no asset is set.
    auto placements = place_figures(document, one_figure, source, {std::nullopt, 150.0f});
    ASSERT_TRUE(placements.ok());
    EXPECT_EQ(placements->size(), 1u);
    EXPECT_TRUE(source.calls.empty());
    ASSERT_EQ(document.blocks.size(), 1u);
    // The lone caption block was turned into the figure rather than joined by a new block.
    EXPECT_EQ(document.blocks[0].kind, BlockKind::Figure);
    EXPECT_FALSE(document.blocks[0].asset.has_value());
}

TEST(PlaceFigures, ParentDirectoryNameFallsBackToAssets) {
    const fs::path dir = fresh_dir("parent") / "a" / "b";
    fs::create_directories(dir);
    doc::Document document;
    RecordingSource source;
    // The directory's last component is "..", which gives no usable name, so the asset path uses
    // "assets" while the file goes to the directory ".." resolves to.
    auto placements = place_figures(document, one_figure, source, {(dir / "..").string(), 150.0f});
    ASSERT_TRUE(placements.ok());
    ASSERT_EQ(document.blocks.size(), 1u);
    EXPECT_EQ(document.blocks[0].asset, "assets/figure-001.png");
    EXPECT_TRUE(fs::exists(dir.parent_path() / "figure-001.png"));
}

TEST(PlaceFigures, FailuresEndThePass) {
    const std::vector<std::vector<ir::Rect>> figures{{{50, 50, 250, 200}, {50, 300, 250, 500}}};
    // The file name is taken by a directory: even a privileged user cannot write it.
    const fs::path dir = fresh_dir("unwritable");
    // A directory holding the name of the second figure makes that write fail after the first file
    // is written.
    fs::create_directories(dir / "figure-002.png");
    doc::Document document;
    RecordingSource source;
    auto written = place_figures(document, figures, source, {dir.string(), 150.0f});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, ErrorKind::Io);
    // The error names the file that could not be written.
    EXPECT_EQ(written.error().path, (dir / "figure-002.png").string());
    EXPECT_TRUE(fs::exists(dir / "figure-001.png")); // written before the failure, left there

    // A directory that is not there fails on the first file.
    RecordingSource missing_source;
    // The directory "none" was never created, so the very first file fails.
    auto missing =
        place_figures(document, figures, missing_source, {(dir / "none").string(), 150.0f});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().path, (dir / "none" / "figure-001.png").string());

    RecordingSource broken;
    broken.fail = true;
    auto failed = place_figures(document, figures, broken, {dir.string(), 150.0f});
    ASSERT_FALSE(failed.ok());
    // A render failure is passed on unchanged as the page error the source returned.
    EXPECT_EQ(failed.error(), Error::pdf_page(0, "render error: boom"));
}

TEST(PlaceFigures, HugeRegionsAndResolutionsStayWithinTheRasterBound) {
    const fs::path dir = fresh_dir("bounded");
    fs::create_directories(dir);
    // With the 18-point margin the first region is 20036 points square; at 100000 dpi that is
    // about 27.8 million pixels a side, far past the bound.
    const std::vector<std::vector<ir::Rect>> figures{{{0, 0, 20000, 20000}, {50, 50, 250, 200}}};
    doc::Document document;
    RecordingSource source;
    ASSERT_TRUE(place_figures(document, figures, source, {dir.string(), 100000.0f}).ok());
    ASSERT_EQ(source.calls.size(), 2u);
    for (const auto& call : source.calls) {
        // Pixels per side are points × dpi / 72; the 0.0001 slack allows for rounding in the
        // scaled size.
        const double scale = double(call.dpi) / 72.0;
        EXPECT_LE(double(call.rect.width()) * scale * double(call.rect.height()) * scale,
                  figure::max_raster_pixels * 1.0001);
    }
}

Block equation(std::size_t page, ir::Rect bbox, float confidence) {
    Block b = block(BlockKind::Equation, page, bbox, "");
    // The third field is the confidence that decides whether the equation is rendered.
    b.math = doc::MathData{"x^2", std::nullopt, confidence};
    return b;
}

TEST(RasteriseEquations, OnlyLowConfidenceOnesInBlockOrder) {
    doc::Document document;
    // Confidences 0.5 and 0.1 are rendered, 0.55 and 0.9 are not.
    document.blocks = {equation(0, {100, 100, 300, 120}, 0.5f),
                       block(BlockKind::Paragraph, 0, {100, 130, 300, 150}),
                       equation(1, {100, 100, 300, 120}, 0.55f),
                       equation(1, {120, 200, 280, 240}, 0.1f),
                       equation(2, {100, 100, 300, 120}, 0.9f)};
    const fs::path dir = fresh_dir("equations") / "out_assets";
    fs::create_directories(dir);
    RecordingSource source;
    ASSERT_TRUE(rasterise_equations(document, source, {dir.string(), 150.0f}).ok());

    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(source.calls[0].page, 0u);
    // Equations get a 4-point margin: {100, 100, 300, 120} becomes {96, 96, 304, 124}.
    EXPECT_EQ(source.calls[0].rect, (ir::Rect{96, 96, 304, 124}));
    EXPECT_EQ(source.calls[1].page, 1u);
    EXPECT_EQ(source.calls[1].rect, (ir::Rect{116, 196, 284, 244}));
    EXPECT_EQ(document.blocks[0].asset, "out_assets/equation-001.png");
    EXPECT_FALSE(document.blocks[2].asset.has_value());
    // Numbering counts only rendered equations, so the fourth block gets equation-002 although it
    // is the third equation.
    EXPECT_EQ(document.blocks[3].asset, "out_assets/equation-002.png");
    EXPECT_FALSE(document.blocks[4].asset.has_value());
    EXPECT_EQ(read(dir / "equation-002.png"), "png 2");

    // Without a directory nothing is rendered.
    RecordingSource idle;
    ASSERT_TRUE(rasterise_equations(document, idle, {std::nullopt, 150.0f}).ok());
    EXPECT_TRUE(idle.calls.empty());
}

} // namespace
} // namespace quillstone::pipeline
