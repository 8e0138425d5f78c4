#include "pipeline/extract.hpp"

#include "pipeline/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace quillstone::pipeline {

namespace {

// Pages read between two looks at their results: enough to keep every thread busy, few enough
// that a damaged file claiming millions of pages stops soon after its first failing page.
constexpr std::size_t pages_per_round = 64;

// A page read with a font table of its own, so pages can be read side by side.
struct LocalPage {
    std::optional<Result<ir::PageRaw>> page;  // absent: skipped, an earlier page failed
    ir::FontTable fonts;
};

// Moves a page's fonts into the document's table. The page's names are interned in the order
// the page met them, which is the order one shared table would have seen them in, so ids come
// out exactly as reading the pages one after another gives them.
void adopt_fonts(ir::PageRaw& page, const ir::FontTable& local, ir::FontTable& fonts) {
    std::vector<ir::FontId> ids;
    ids.reserve(local.names.size());
    for (const auto& name : local.names) ids.push_back(fonts.intern(name));
    for (auto& glyph : page.glyphs)
        if (glyph.font < ids.size()) glyph.font = ir::glyph_font(ids[glyph.font]);
}

// The order in which to read pages [0, n) of a round: the heaviest first. Page order among equals,
// and throughout when the source has no measure.
std::vector<std::size_t> heaviest_first(std::span<const std::uint64_t> weights, std::size_t n) {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (weights.size() == n)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    return order;
}

// How long a thread that could read pages beside the caller's waits for a core of its own, and
// how often it looks. A program that is only passing through (the previous one finishing its exit
// as this one starts) holds a core for a few milliseconds; a busy machine stays busy.
constexpr auto core_patience = std::chrono::milliseconds(8);
constexpr auto core_look_interval = std::chrono::microseconds(100);

// The pages of a round, handed out one at a time to the threads reading them. Until the pages
// are weighed they go in page order; once weighed, heaviest first. Every page goes out once.
class RoundPages {
  public:
    explicit RoundPages(std::size_t n) : n_(n), taken_(n) {}

    // The next page to read, or n when none is left.
    std::size_t take() {
        for (;;) {
            std::size_t k;
            if (ordered_.load(std::memory_order_acquire)) {
                const std::size_t j = cursor_.fetch_add(1, std::memory_order_relaxed);
                if (j >= n_) return n_;
                k = order_[j];
            } else {
                // Walking the pages in order visits them all: once past the end, every page is
                // taken, whatever the order took meanwhile.
                k = front_.fetch_add(1, std::memory_order_relaxed);
                if (k >= n_) return n_;
            }
            if (!taken_[k].exchange(true, std::memory_order_relaxed)) return k;
        }
    }
    [[nodiscard]] bool all_taken() const {
        return front_.load(std::memory_order_relaxed) >= n_ ||
               cursor_.load(std::memory_order_relaxed) >= n_;
    }
    // True for the one thread that is to weigh the pages.
    bool claim_weighing() { return !weighing_.exchange(true, std::memory_order_relaxed); }
    void weighed(std::vector<std::size_t> order) {
        order_ = std::move(order);
        ordered_.store(true, std::memory_order_release);
    }

  private:
    std::size_t n_;
    std::vector<std::atomic<bool>> taken_;
    std::atomic<std::size_t> front_{0};
    std::vector<std::size_t> order_;  // written once, before ordered_ is set
    std::atomic<bool> ordered_{false};
    std::atomic<std::size_t> cursor_{0};
    std::atomic<bool> weighing_{false};
};

// Whether the calling helper finds a core of its own while the caller's thread reads pages: it
// looks until no page is left to take or its patience runs out.
bool core_for_helper(const RoundPages& pages) {
    const auto deadline = std::chrono::steady_clock::now() + core_patience;
    for (;;) {
        // The helpers and the caller's thread count themselves among the runnable threads.
        if (runnable_threads() <= static_cast<long>(pool_threads())) return true;
        if (pages.all_taken()) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(core_look_interval);
    }
}

// Every page, a round at a time: the caller's thread starts reading at once, in page order, and
// threads of the task pool join it, each with a reader of its own, when a core is free for them
// (at once with `wait_for_cores` false). The first helper weighs the round's pages, after which
// every thread takes the heaviest left, so that a page with a large figure does not start last
// and leave one thread reading it alone while the others wait; a thread reading alone has no
// need to weigh. The first failing page in page order ends the reading with its error, as it
// would one page after another.
Result<ir::DocRaw> read_concurrently(backend::PageSource& source, bool wait_for_cores) {
    ir::DocRaw doc;
    const std::size_t count = source.page_count();
    doc.pages.reserve(std::min<std::size_t>(count, 4096));
    // Pages past a failed one are not worth reading; pages before it always are.
    std::atomic<std::size_t> first_failure{count};
    for (std::size_t start = 0; start < count; start += pages_per_round) {
        const std::size_t n = std::min(pages_per_round, count - start);
        RoundPages pages(n);
        // Each page has a slot of its own, so results come back in page order.
        std::vector<LocalPage> read(n);
        const bool last_round = start + n == count;
        const auto take_pages = [&] {
            for (std::size_t k; (k = pages.take()) < n;) {
                const std::size_t i = start + k;
                if (i > first_failure.load(std::memory_order_relaxed)) continue;
                LocalPage& local = read[k];
                local.page.emplace(source.page(i, local.fonts));
                if (!local.page->ok()) {
                    std::size_t seen = first_failure.load(std::memory_order_relaxed);
                    while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
                    }
                }
            }
            if (last_round) source.no_pages_left();
        };
        run_with_helpers(
            pool_threads() - 1,
            [&] {
                if (pages.all_taken() || (wait_for_cores && !core_for_helper(pages))) return;
                if (pages.claim_weighing())
                    pages.weighed(heaviest_first(source.page_weights(start, n), n));
                take_pages();
            },
            take_pages);
        for (auto& local : read) {
            if (!local.page) continue;
            if (!local.page->ok()) return std::move(*local.page).error();
            ir::PageRaw page = std::move(*local.page).value();
            adopt_fonts(page, local.fonts, doc.fonts);
            doc.pages.push_back(std::move(page));
        }
    }
    return doc;
}

Result<ir::DocRaw> read_in_order(backend::PageSource& source) {
    ir::DocRaw doc;
    const std::size_t count = source.page_count();
    // A damaged page tree can claim millions of pages; grow as pages really arrive.
    doc.pages.reserve(std::min<std::size_t>(count, 4096));
    for (std::size_t i = 0; i < count; ++i) {
        auto page = source.page(i, doc.fonts);
        if (!page) return std::move(page).error();
        doc.pages.push_back(std::move(page).value());
    }
    return doc;
}

} // namespace

bool is_scanned_page(const ir::PageRaw& page) {
    if (!page.glyphs.empty()) return false;
    const float area = page.width * page.height;
    if (!(area > 0)) return false;
    for (const auto& im : page.images)
        if (im.bbox.width() * im.bbox.height() / area > 0.5f) return true;
    return false;
}

Result<ir::DocRaw> extract_from(backend::PageSource& source, const std::string& path,
                                PageReading reading) {
    const bool side_by_side = reading != PageReading::InOrder && source.concurrent_pages() &&
                              source.page_count() > 1 && pool_threads() > 1;
    auto read = side_by_side
                    ? read_concurrently(source, reading == PageReading::WhenACoreIsIdle)
                    : read_in_order(source);
    if (!read) return std::move(read).error();
    ir::DocRaw doc = std::move(read).value();
    if (doc.pages.empty()) return doc;

    std::uint32_t scanned = 0;
    for (const auto& page : doc.pages)
        if (is_scanned_page(page)) ++scanned;
    const auto total = static_cast<std::uint32_t>(doc.pages.size());
    if (2 * std::uint64_t{scanned} > total) return Error::scanned_document(path, scanned, total);
    return doc;
}

} // namespace quillstone::pipeline
