// Pages read side by side through the real page source must give exactly the document that
// reading them one after another gives: the same pages, the same font ids, the same first error.

#include "backend/pdf.hpp"
#include "io/file.hpp"
#include "pipeline/extract.hpp"
#include "support/pdf_builder.hpp"

#include <oneapi/tbb/task_arena.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

namespace quillstone::pipeline {
namespace {

using backend::PdfBackend;
using backend::ReaderLimits;
using testing::FontSpec;
using testing::make_pdf;
using testing::PageSpec;
using testing::PdfSpec;

// More threads than this machine may have cores, so readers really run side by side.
constexpr int threads = 4;

std::unique_ptr<PdfBackend> open(const std::string& bytes, const ReaderLimits& limits = {}) {
    auto r = PdfBackend::open_bytes(bytes, "mem.pdf", limits);
    if (!r.ok()) ADD_FAILURE() << r.error().debug();
    return r.ok() ? std::move(r).value() : nullptr;
}

// The reference: every page in order on the calling thread, one shared font table.
Result<ir::DocRaw> one_after_another(backend::PageSource& source) {
    ir::DocRaw doc;
    for (std::size_t i = 0; i < source.page_count(); ++i) {
        auto page = source.page(i, doc.fonts);
        if (!page) return std::move(page).error();
        doc.pages.push_back(std::move(page).value());
    }
    return doc;
}

Result<ir::DocRaw> side_by_side(backend::PageSource& source) {
    tbb::task_arena arena(threads);
    return arena.execute(
        [&] { return extract_from(source, "mem.pdf", PageReading::SideBySide); });
}

// Pages that each draw with a different selection of fonts, in a different order, so that a
// font's id depends on the page that met it first.
std::string many_fonts_pdf(int pages) {
    const std::vector<std::string> names = {"Helvetica", "Times-Roman", "Courier", "Times-Bold",
                                            "Helvetica-Oblique"};
    PdfSpec document;
    for (int p = 0; p < pages; ++p) {
        PageSpec page;
        page.fonts.clear();
        page.content = "BT ";
        for (int k = 0; k < 3; ++k) {
            const auto pick = static_cast<std::size_t>((p * 7 + k * 3) % 5);
            const std::string resource = "F" + std::to_string(k + 1);
            page.fonts.push_back(FontSpec{resource, names[pick], {}, -1, {}});
            page.content += "/" + resource + " 10 Tf 72 " + std::to_string(700 - 20 * k) +
                            " Td (Page " + std::to_string(p) + " line " + std::to_string(k) +
                            ") Tj 0 0 Td ";
        }
        page.content += "ET 72 100 m 540 100 l S";
        document.pages.push_back(page);
    }
    return make_pdf(document);
}

// Side by side from the start, and as the pipeline reads by default (the caller's thread at once,
// another joining when it finds a core), each against one page after another.
void expect_same_document(const std::string& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    auto reference_source = open(bytes);
    ASSERT_TRUE(reference_source);
    auto reference = one_after_another(*reference_source);
    for (const bool forced : {true, false}) {
        SCOPED_TRACE(forced ? "side by side" : "when a core is idle");
        auto parallel_source = open(bytes);
        ASSERT_TRUE(parallel_source);
        auto parallel = forced ? side_by_side(*parallel_source)
                               : extract_from(*parallel_source, "mem.pdf");
        ASSERT_EQ(reference.ok(), parallel.ok());
        if (!reference.ok()) {
            EXPECT_EQ(parallel.error(), reference.error());
            continue;
        }
        EXPECT_EQ(parallel->fonts.names, reference->fonts.names);
        ASSERT_EQ(parallel->pages.size(), reference->pages.size());
        for (std::size_t i = 0; i < reference->pages.size(); ++i)
            EXPECT_TRUE(parallel->pages[i] == reference->pages[i]) << "page " << i;
    }
}

TEST(ExtractSideBySide, FixturesReadAsOneAfterAnother) {
    for (const char* name : {"one-column.pdf", "two-column.pdf", "landscape.pdf", "tables.pdf",
                             "equations.pdf"}) {
        const std::string path = std::string(QUILLSTONE_FIXTURES) + "/" + name;
        auto bytes = io::read_file(path);
        ASSERT_TRUE(std::holds_alternative<std::string>(bytes)) << path;
        expect_same_document(std::get<std::string>(bytes), name);
    }
}

TEST(ExtractSideBySide, FontIdsFollowPageOrderAcrossRounds) {
    // Enough pages for several rounds of reading, each page meeting fonts in its own order.
    const std::string bytes = many_fonts_pdf(150);
    expect_same_document(bytes, "150 pages");
    auto source = open(bytes);
    ASSERT_TRUE(source);
    auto doc = side_by_side(*source);
    ASSERT_TRUE(doc.ok()) << doc.error().debug();
    EXPECT_EQ(doc->pages.size(), 150u);
    EXPECT_EQ(doc->fonts.names.size(), 5u);
}

TEST(ExtractSideBySide, TheFirstFailingPageInPageOrderWins) {
    std::string bytes = many_fonts_pdf(100);
    // The tree holds 100 pages but claims 140 (same length keeps the xref valid): pages 100 and
    // on fail, in the second round, while later pages of that round fail too.
    const auto at = bytes.find("/Count 100");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 10, "/Count 140");
    expect_same_document(bytes, "damaged tree");
    auto source = open(bytes);
    ASSERT_TRUE(source);
    auto doc = side_by_side(*source);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().message().rfind("failed while reading page 100: malformed pdf: ", 0), 0u)
        << doc.error().message();
}

// A reader drops the objects it parsed every few pages; a page read again afterwards, with its
// fonts and resources parsed anew, is the page it was.
TEST(PdfBackendPages, APageReadAgainAfterManyOthersIsTheSame) {
    auto source = open(many_fonts_pdf(60));
    ASSERT_TRUE(source);
    ir::FontTable fonts;
    auto first = source->page(7, fonts);
    ASSERT_TRUE(first.ok());
    for (std::size_t i = 0; i < 60; ++i) ASSERT_TRUE(source->page(i, fonts).ok()) << i;
    auto again = source->page(7, fonts);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(*again == *first);
}

TEST(PdfBackendWeights, AreTheBytesAPageDraws) {
    PdfSpec document;
    for (const int strokes : {10, 1000, 100}) {
        PageSpec page;
        for (int k = 0; k < strokes; ++k) page.content += "10 10 m 20 20 l S ";
        document.pages.push_back(page);
    }
    PageSpec with_image;
    with_image.content = "q 100 0 0 100 0 0 cm /Im1 Do Q ";
    with_image.images.push_back(testing::ImageSpec{"Im1", 64, 64});
    document.pages.push_back(with_image);
    auto source = open(make_pdf(document));
    ASSERT_TRUE(source);
    const auto weights = source->page_weights(0, 4);
    ASSERT_EQ(weights.size(), 4u);
    EXPECT_LT(weights[0], weights[2]);
    EXPECT_LT(weights[2], weights[1]);
    // The image's stream counts beside the few bytes of content that draw it.
    EXPECT_GT(weights[3], with_image.content.size());
    EXPECT_EQ(source->page_weights(2, 10).size(), 2u);
    EXPECT_TRUE(source->page_weights(4, 1).empty());
}

TEST(PdfBackendWeights, AMissingPageWeighsNothing) {
    std::string bytes = many_fonts_pdf(3);
    const auto at = bytes.find("/Count 3");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 8, "/Count 5");
    auto source = open(bytes);
    ASSERT_TRUE(source);
    const auto weights = source->page_weights(0, 5);
    ASSERT_EQ(weights.size(), 5u);
    EXPECT_GT(weights[2], 0u);
    EXPECT_EQ(weights[3], 0u);
    EXPECT_EQ(weights[4], 0u);
}

// Enough drawing on every page that interpreting one takes many allocations.
std::string busy_pdf(int pages) {
    PageSpec layout;
    layout.content = "BT /F1 10 Tf 72 760 Td ";
    for (int line = 0; line < 60; ++line)
        layout.content += "(" + std::string(80, 'm') + ") Tj 0 -12 Td ";
    layout.content += "ET ";
    for (int k = 0; k < 2000; ++k)
        layout.content +=
            std::to_string(k % 500) + " 100 m " + std::to_string(k % 500 + 3) + " 200 l S ";
    return make_pdf(PdfSpec{std::vector<PageSpec>(static_cast<std::size_t>(pages), layout), "", ""});
}

TEST(ExtractSideBySide, EveryPageKeepsItsOwnTimeLimit) {
    ReaderLimits limits;
    limits.page_time = std::chrono::milliseconds(0);
    auto source = open(busy_pdf(6), limits);
    ASSERT_TRUE(source);
    auto doc = side_by_side(*source);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().message(),
              "failed while reading page 0: resource limit: the page took longer than 0 s to "
              "interpret");
}

TEST(ExtractSideBySide, TheMemoryCeilingHoldsForTheWholeDocument) {
    // The smallest ceiling under which one page cannot be read alone fails the document read
    // side by side too: the readers of other threads draw on the same ceiling, not one each.
    const std::string bytes = busy_pdf(6);
    bool checked = false;
    for (std::size_t kib = 256; kib <= 64 * 1024 && !checked; kib *= 2) {
        ReaderLimits limits;
        limits.memory_bytes = kib * 1024;
        auto alone = PdfBackend::open_bytes(bytes, "mem.pdf", limits);
        if (!alone.ok()) continue;
        ir::FontTable fonts;
        if ((*alone)->page(0, fonts).ok()) break;
        auto source = open(bytes, limits);
        ASSERT_TRUE(source);
        auto doc = side_by_side(*source);
        ASSERT_FALSE(doc.ok());
        EXPECT_EQ(doc.error().message(),
                  "failed while reading page 0: resource limit: the page needs more than " +
                      std::to_string(kib / 1024) + " MiB of memory");
        checked = true;
    }
    EXPECT_TRUE(checked) << "no ceiling between opening and reading a page was found";

    // With the real ceiling the same pages read, and as they do one after another.
    expect_same_document(bytes, "busy pages");
}

} // namespace
} // namespace quillstone::pipeline
