/*
 * Tests extract_from against page sources held in memory: rejecting documents that look scanned,
 * an empty document, stopping at the first failing page, and the order pages are read in when read
 * side by side. FakeSource returns prepared pages and can fail on one index. WeighedSource records
 * which thread read which page, and it can hold the caller's first page until a helper has read
 * one, so the helper's weighing path can be observed. Both sources intern one font per page read,
 * so the expected font table shows the order in which reading met the pages.
 */
#include "pipeline/extract.hpp"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillstone::pipeline {
namespace {

// A page source over prepared pages, failing on one page if asked.
class FakeSource final : public backend::PageSource {
  public:
    std::vector<ir::PageRaw> pages;
    // When set, that page returns its error before interning a font, so a failing page adds
    // nothing to the table.
    std::optional<std::size_t> fail_at;
    // Counts every page() call, the failing one included, so a test can tell that no page after
    // the failure was asked for.
    std::size_t calls = 0;

    std::size_t page_count() const override { return pages.size(); }
    Result<ir::PageRaw> page(std::size_t i, ir::FontTable& fonts) override {
        ++calls;
        if (fail_at && *fail_at == i) return Error::pdf_page(static_cast<std::uint32_t>(i), "boom");
        // Even pages intern "F0" and odd pages "F1", so reading from page 0 gives the table {"F0",
        // "F1"}.
        fonts.intern(i % 2 ? "F1" : "F0");
        return pages.at(i);
    }
    Result<std::string> render_region(std::size_t, const ir::Rect&, float) override {
        return std::string();
    }
};

// The single default glyph is what keeps the page from counting as scanned, whatever images it
// has.
ir::PageRaw text_page(std::size_t i) {
    ir::PageRaw p;
    p.index = i;
    p.width = 612;
    p.height = 792;
    p.glyphs.push_back(ir::Glyph{});
    return p;
}

// The image spans the full width and `coverage` of the height, so `coverage` is the fraction of
// the page area it covers.
ir::PageRaw scanned_page(std::size_t i, float coverage = 1.0f) {
    ir::PageRaw p;
    p.index = i;
    p.width = 612;
    p.height = 792;
    p.images.push_back(ir::ImageItem{{0, 0, 612, 792 * coverage}, 0, 2550, 3300});
    return p;
}

// The first `scanned` pages are scanned and the rest hold text, so the count of scanned pages is
// exactly `scanned`.
FakeSource ten_pages(int scanned) {
    FakeSource s;
    for (int i = 0; i < 10; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        s.pages.push_back(i < scanned ? scanned_page(idx) : text_page(idx));
    }
    return s;
}

TEST(ExtractFrom, MoreThanHalfScannedIsRejected) {
    FakeSource six = ten_pages(6);
    auto r = extract_from(six, "scan.pdf");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error::scanned_document("scan.pdf", 6, 10));
    EXPECT_EQ(r.error().message(),
              "scan.pdf looks like a scanned document (6/10 pages have no extractable text); "
              "quillstone handles born-digital PDFs only");

    // Exactly half is not more than half, so five scanned pages of ten pass and all ten pages are
    // kept.
    FakeSource five = ten_pages(5);
    auto ok = extract_from(five, "scan.pdf");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->pages.size(), 10u);
    EXPECT_EQ(ok->fonts.names, (std::vector<std::string>{"F0", "F1"}));
}

TEST(ExtractFrom, ScannedPageNeedsMoreThanHalfCoverageAndNoGlyphs) {
    EXPECT_TRUE(is_scanned_page(scanned_page(0, 0.51f)));
    // 0.51 of the area counts as scanned and 0.5 does not: the covered share must be strictly
    // greater than half.
    EXPECT_FALSE(is_scanned_page(scanned_page(0, 0.5f)));
    ir::PageRaw with_text = scanned_page(0);
    with_text.glyphs.push_back(ir::Glyph{});
    EXPECT_FALSE(is_scanned_page(with_text));
    ir::PageRaw no_area = scanned_page(0);
    // A zero width leaves no page area, and such a page is not scanned even though a full-height
    // image lies on it.
    no_area.width = 0;
    EXPECT_FALSE(is_scanned_page(no_area));
}

TEST(ExtractFrom, ZeroPagesIsAnEmptyDocument) {
    FakeSource none;
    auto r = extract_from(none, "empty.pdf");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->pages.empty());
    EXPECT_TRUE(r->fonts.names.empty());
}

// A source whose pages can be read side by side, weighed as given, recording which thread read
// which page in what order. With `hold_first`, weighing waits until a page is being read, and
// that first page waits until another thread has read a page (each at most five seconds), so
// that the first page is taken before the pages are weighed, whichever thread starts first.
class WeighedSource final : public backend::PageSource {
  public:
    std::vector<std::uint64_t> weights;
    bool hold_first = false;
    // Appended under the mutex, so its order is the order in which reads happened across threads.
    std::vector<std::pair<std::size_t, std::thread::id>> read;

    std::size_t page_count() const override { return weights.size(); }
    // Reporting true lets extract_from read this source on several threads.
    bool concurrent_pages() const override { return true; }
    std::vector<std::uint64_t> page_weights(std::size_t first, std::size_t count) override {
        if (hold_first) {
            std::unique_lock lock(mutex_);
            // Waits until the first page is being held; the five-second limit lets the test go on
            // rather than hang if no page is ever read.
            another_read_.wait_for(lock, std::chrono::seconds(5), [&] { return holding_; });
        }
        // No range check: first + count must lie within `weights`.
        const auto begin = weights.begin() + static_cast<std::ptrdiff_t>(first);
        return {begin, begin + static_cast<std::ptrdiff_t>(count)};
    }
    Result<ir::PageRaw> page(std::size_t i, ir::FontTable& fonts) override {
        std::unique_lock lock(mutex_);
        // True only for the first call: nothing has been recorded yet and no page is being held.
        const bool first = read.empty() && !holding_;
        if (first && hold_first) {
            holding_ = true;
            another_read_.notify_all();
            // The holder records its own read only after another thread has recorded one, so
            // read[0] belongs to the helper.
            another_read_.wait_for(lock, std::chrono::seconds(5), [&] { return !read.empty(); });
        }
        read.emplace_back(i, std::this_thread::get_id());
        // Wakes the holder waiting for another read, and the weigher once a page is held.
        another_read_.notify_all();
        lock.unlock();
        fonts.intern("F" + std::to_string(i % 3));
        return text_page(i);
    }
    Result<std::string> render_region(std::size_t, const ir::Rect&, float) override {
        return std::string();
    }

  private:
    std::mutex mutex_;
    std::condition_variable another_read_;
    bool holding_ = false;
};

// With one thread the heavy pages 1 and 4 (weight 500) are still read in their place, 0 through 6.
TEST(ExtractFrom, OneThreadReadsInPageOrderWithoutWeighing) {
    WeighedSource source;
    source.weights = {10, 500, 10, 90, 500, 0, 7};
    tbb::task_arena one(1);
    auto doc = one.execute([&] { return extract_from(source, "x.pdf", PageReading::SideBySide); });
    ASSERT_TRUE(doc.ok());
    std::vector<std::size_t> order;
    for (const auto& [page, thread] : source.read) order.push_back(page);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(doc->pages.size(), 7u);
    for (std::size_t i = 0; i < doc->pages.size(); ++i) EXPECT_EQ(doc->pages[i].index, i);
    EXPECT_EQ(doc->fonts.names, (std::vector<std::string>{"F0", "F1", "F2"}));
}

TEST(ExtractFrom, AHelperWeighsThePagesAndTakesTheHeaviestFirst) {
    // The helper needs a second thread; with one, the caller reads everything and the test has
    // nothing to observe.
    if (tbb::info::default_concurrency() < 2) GTEST_SKIP() << "needs a second thread";
    WeighedSource source;
    // Pages 3 and 5 share the heaviest weight, 500; the helper is expected to take page 3, the
    // earlier of the two.
    source.weights = {10, 90, 10, 500, 7, 500, 0};
    source.hold_first = true;  // the caller's thread waits in page 0 for the helper
    const auto caller = std::this_thread::get_id();
    auto doc = extract_from(source, "x.pdf", PageReading::SideBySide);
    ASSERT_TRUE(doc.ok());
    ASSERT_EQ(source.read.size(), 7u);
    EXPECT_EQ(source.read[0].first, 3u) << "the helper starts on the first of the heaviest";
    EXPECT_NE(source.read[0].second, caller);
    const auto callers_first = std::find_if(source.read.begin(), source.read.end(),
                                            [&](const auto& r) { return r.second == caller; });
    ASSERT_NE(callers_first, source.read.end());
    EXPECT_EQ(callers_first->first, 0u) << "the caller's thread starts in page order";
    // Fonts are numbered as reading in page order meets them, whoever read what.
    for (std::size_t i = 0; i < doc->pages.size(); ++i) EXPECT_EQ(doc->pages[i].index, i);
    // Page i interns "F" + i % 3, so page order gives F0, F1, F2 even though the helper read page
    // 3 first.
    EXPECT_EQ(doc->fonts.names, (std::vector<std::string>{"F0", "F1", "F2"}));
}

TEST(ExtractFrom, FirstPageErrorEndsExtraction) {
    FakeSource s = ten_pages(0);
    s.fail_at = 3;
    auto r = extract_from(s, "x.pdf");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "failed while reading page 3: boom");
    // Pages 0 to 3 were asked for and none after the failing page 3.
    EXPECT_EQ(s.calls, 4u);
}

} // namespace
} // namespace quillstone::pipeline
