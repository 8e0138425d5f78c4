#include "pipeline/convert.hpp"

#include "doc/json.hpp"
#include "support/pdf_builder.hpp"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace quillstone::pipeline {
namespace {

namespace fs = std::filesystem;

std::string fixture(const char* name) { return std::string(QUILLSTONE_FIXTURES) + "/" + name; }

doc::Document convert(const std::string& path, const ConvertOptions& options = {}) {
    auto r = convert_with(path, options);
    if (!r.ok()) {
        ADD_FAILURE() << r.error().debug();
        return {};
    }
    return std::move(r).value();
}

const doc::Block* find_block(const doc::Document& d, doc::BlockKind kind, const std::string& text) {
    for (const auto& b : d.blocks)
        if (b.kind == kind && b.text == text) return &b;
    return nullptr;
}

TEST(ConvertWith, TwoColumnPaperEndToEnd) {
    const doc::Document d = convert(fixture("two-column.pdf"));
    EXPECT_EQ(d.title, "Sparse Lattices for Estuary Tide Forecasting");
    struct Heading {
        const char* text;
        std::uint8_t level;
    };
    for (const Heading h : {Heading{"1 Introduction", 1}, Heading{"2 Model", 1},
                            Heading{"2.1 Harmonic backbone", 2}, Heading{"3 Experiments", 1},
                            Heading{"3.1 Protocol", 2}}) {
        const doc::Block* b = find_block(d, doc::BlockKind::Heading, h.text);
        ASSERT_NE(b, nullptr) << h.text;
        EXPECT_EQ(b->level, h.level) << h.text;
    }
    // Body text comes out whole, in reading order, with the second column after the first.
    std::size_t intro = 0, model = 0;
    for (std::size_t i = 0; i < d.blocks.size(); ++i) {
        if (d.blocks[i].text.find("Tidal prediction is one of the oldest problems") == 0) intro = i;
        if (d.blocks[i].text == "2 Model") model = i;
    }
    EXPECT_GT(intro, 0u);
    EXPECT_GT(model, intro);
    const doc::Block* list =
        find_block(d, doc::BlockKind::ListItem,
                   "\u2022 it trains in seconds on a laptop, even for a decade of hourly data.");
    EXPECT_NE(list, nullptr);
    for (const auto& b : d.blocks) EXPECT_FALSE(b.asset.has_value());
}

TEST(ConvertWith, SameInputSameDocumentWhateverTheThreads) {
    for (const char* name : {"two-column.pdf", "one-column.pdf", "landscape.pdf"}) {
        const std::string first = doc::to_json(convert(fixture(name)), json::Layout::Compact);
        EXPECT_EQ(doc::to_json(convert(fixture(name)), json::Layout::Compact), first) << name;
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_EQ(doc::to_json(convert(fixture(name)), json::Layout::Compact), first) << name;
    }
}

// The Python module runs conversions in several threads at once on the one task pool, and a
// pool wider than the machine interleaves each conversion's pages as well; neither may change a
// document. This is also the test the thread-sanitizer build runs.
TEST(ConvertWith, ConcurrentConversionsOnAWidePoolMatchSerialOnes) {
    const std::vector<std::string> names = {"two-column.pdf", "tables.pdf", "equations.pdf",
                                            "one-column.pdf", "landscape.pdf"};
    std::vector<std::string> expected;
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        for (const auto& name : names)
            expected.push_back(doc::to_json(convert(fixture(name.c_str())), json::Layout::Compact));
    }
    constexpr std::size_t threads = 8;
    tbb::task_arena wide(static_cast<int>(threads));
    std::vector<std::string> got(threads);
    std::vector<std::thread> running;
    for (std::size_t t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            // execute may hand the function to one of the pool's threads, through libtbb, which
            // the thread-sanitizer build cannot see into; this hand-off states the order in
            // both directions in code it sees (the closure itself is in its suppressions).
            std::atomic<int> handoff{0};
            handoff.store(1, std::memory_order_release);
            wide.execute([&] {
                (void)handoff.load(std::memory_order_acquire);
                const std::string& name = names[t % names.size()];
                got[t] = doc::to_json(convert(fixture(name.c_str())), json::Layout::Compact);
                handoff.store(2, std::memory_order_release);
            });
            (void)handoff.load(std::memory_order_acquire);
        });
    }
    for (auto& t : running) t.join();
    for (std::size_t t = 0; t < threads; ++t)
        EXPECT_EQ(got[t], expected[t % names.size()]) << names[t % names.size()];
}

TEST(ConvertWith, AssetsDirectory) {
    const fs::path base = fs::path(testing::temp_dir()) / "assets-test";
    fs::remove_all(base);
    ConvertOptions options;
    options.assets = (base / "a" / "b").string();
    (void)convert(fixture("one-column.pdf"), options);
    EXPECT_TRUE(fs::is_directory(base / "a" / "b"));

    // Below a regular file the directory cannot exist: the conversion fails naming it.
    const std::string file = testing::write_temp("x", "plain-file");
    options.assets = file + "/assets";
    auto r = convert_with(fixture("one-column.pdf"), options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Io);
    EXPECT_EQ(r.error().path, file + "/assets");
}

TEST(ConvertWith, ErrorsComeBeforeAnyTextStage) {
    testing::PageSpec scan;
    scan.images = {testing::ImageSpec{}};
    scan.content = "q 612 0 0 792 0 0 cm /Im1 Do Q";
    const std::string path =
        testing::write_temp(testing::make_pdf(testing::PdfSpec{{scan}, "", ""}), "scan-conv.pdf");
    auto r = convert_with(path, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error::scanned_document(path, 1, 1));

    auto missing = convert_with(testing::temp_dir() + "/none.pdf", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::PdfOpen);

    // No pages at all is no error: an empty document.
    testing::PdfSpec empty;
    auto blank = convert_with(testing::write_temp(testing::make_pdf(empty), "no-pages.pdf"), {});
    ASSERT_TRUE(blank.ok()) << blank.error().debug();
    EXPECT_TRUE(blank->blocks.empty());
    EXPECT_FALSE(blank->title.has_value());
}

} // namespace
} // namespace quillstone::pipeline

namespace quillstone::pipeline {
namespace {

// The pixel size a PNG declares in its header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
    const auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(png.at(at + i));
        return v;
    };
    EXPECT_EQ(png.substr(1, 3), "PNG");
    return {be32(16), be32(20)};
}

// A page with a paragraph, a 300 x 200 point image under it with a label drawn inside, and a
// caption below the image.
std::string figure_paper() {
    testing::PageSpec page;
    page.images = {testing::ImageSpec{"Im1", 4, 4}};
    page.content = "BT /F1 10 Tf 100 720 Td (A paragraph of text above the figure that we keep.) "
                   "Tj ET "
                   "q 300 0 0 200 100 400 cm /Im1 Do Q "
                   "BT /F1 8 Tf 200 500 Td (axis label) Tj ET "
                   "BT /F1 10 Tf 100 380 Td (Figure 1: A small test image.) Tj ET";
    return testing::make_pdf(testing::PdfSpec{{page}, "", ""});
}

TEST(ConvertWith, FigureBecomesABlockWithItsImage) {
    const std::string pdf = testing::write_temp(figure_paper(), "figure-paper.pdf");
    const fs::path dir = fs::path(testing::temp_dir()) / "figure-paper" / "imgs";
    fs::remove_all(dir.parent_path());

    ConvertOptions options;
    options.assets = dir.string();
    options.figure_dpi = 144.0f;
    const doc::Document d = convert(pdf, options);
    const doc::Block* figure =
        find_block(d, doc::BlockKind::Figure, "Figure 1: A small test image.");
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->asset, "imgs/figure-001.png");
    // The label inside the image is gone; the paragraph above stays.
    for (const auto& b : d.blocks) EXPECT_EQ(b.text.find("axis label"), std::string::npos);
    EXPECT_NE(find_block(d, doc::BlockKind::Paragraph,
                         "A paragraph of text above the figure that we keep."),
              nullptr);

    // 300 x 200 points and an 18-point margin at 144 dpi.
    std::ifstream f(dir / "figure-001.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(png_size(png), (std::pair<std::uint32_t, std::uint32_t>{672, 472}));

    // Without an assets directory the figure is still a block, with nothing written.
    fs::remove_all(dir.parent_path());
    const doc::Document plain = convert(pdf);
    figure = find_block(plain, doc::BlockKind::Figure, "Figure 1: A small test image.");
    ASSERT_NE(figure, nullptr);
    EXPECT_FALSE(figure->asset.has_value());
    EXPECT_FALSE(fs::exists(dir.parent_path()));
}

} // namespace
} // namespace quillstone::pipeline
