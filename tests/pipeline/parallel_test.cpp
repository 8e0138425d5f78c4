/*
 * Checks that parallel_map and parallel_map_indices return results in input order, equal to serial
 * calls, whatever parallelism TBB allows, including for empty input. run_with_helpers is tested
 * with a shared atomic counter: each helper runs exactly once and each item is taken once, at 1, 2
 * and 4 threads.
 */
#include "pipeline/parallel.hpp"

#include "layout/columns.hpp"
#include "support/synthetic_page.hpp"
#include "text/lines.hpp"

#include <oneapi/tbb/global_control.h>

#include <gtest/gtest.h>

#include <atomic>

namespace quillstone::pipeline {
namespace {

// 24 pages of growing length, with a second prose column on even pages, so items differ in work.
std::vector<ir::PageRaw> pages() {
    std::vector<ir::PageRaw> out;
    for (int i = 0; i < 24; ++i) {
        test_support::SyntheticPage page;
        page.page.index = static_cast<std::uint64_t>(i);
        const auto n = static_cast<std::size_t>(10 + i);
        test_support::prose_column(page, 72, 80, 228, n);
        if (i % 2 == 0) test_support::prose_column(page, 312, 80, 228, n);
        page.glyph(U'1', 100, 75.0f, 6);  // a raised mark over the first line
        out.push_back(page.page);
    }
    return out;
}

TEST(ParallelMap, ResultsDoNotDependOnTheNumberOfThreads) {
    const auto input = pages();
    const auto build = [](const ir::PageRaw& page) { return text::lines::build_lines(page); };

    std::vector<std::vector<text::lines::Line>> serial;
    {
        // The limit holds only inside this scope; the pooled run below uses the default
        // parallelism.
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        serial = parallel_map(input, build);
    }
    const auto pooled = parallel_map(input, build);
    ASSERT_EQ(serial.size(), input.size());
    EXPECT_EQ(serial, pooled);
    for (std::size_t i = 0; i < input.size(); ++i) EXPECT_EQ(pooled[i], build(input[i])) << i;

    // Bands are computed once over the whole document, then applied per page in parallel.
    const auto bands = layout::columns::document_bands(input, pooled);
    const auto cut = parallel_map_indices(input.size(), [&](std::size_t i) {
        return layout::columns::apply_bands(input[i], pooled[i], bands[i]);
    });
    for (std::size_t i = 0; i < input.size(); ++i)
        EXPECT_EQ(cut[i], layout::columns::apply_bands(input[i], pooled[i], bands[i])) << i;
}

TEST(ParallelMap, EmptyInputGivesEmptyOutput) {
    EXPECT_TRUE(parallel_map(std::vector<int>{}, [](int x) { return x; }).empty());
    const auto squares = parallel_map_indices(1000, [](std::size_t i) { return i * i; });
    ASSERT_EQ(squares.size(), 1000u);
    for (std::size_t i = 0; i < squares.size(); ++i) EXPECT_EQ(squares[i], i * i);
}

// Work shared from one counter: each item is done once, whoever takes it, and a helper the pool
// has no thread for runs after the caller's part, when nothing is left.
TEST(RunWithHelpers, EveryItemOnceWhateverTheThreads) {
    for (const int threads : {1, 2, 4}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
        constexpr std::size_t n = 2000;
        std::vector<int> done(n, 0);
        std::atomic<std::size_t> next{0};
        std::atomic<int> helpers_ran{0};
        const auto take = [&] {
            // fetch_add hands each index to one taker, so every slot of done is touched once.
            for (std::size_t i; (i = next.fetch_add(1)) < n;) ++done[i];
        };
        run_with_helpers(
            3,
            [&] {
                ++helpers_ran;
                take();
            },
            take);
        // Even with one thread all three helpers run, after the caller's loop has drained the
        // counter.
        EXPECT_EQ(helpers_ran.load(), 3) << threads;
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(done[i], 1) << threads << " item " << i;
    }
}

} // namespace
} // namespace quillstone::pipeline
