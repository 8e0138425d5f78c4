#pragma once
// Page-parallel map on the process-wide task pool. Each task reads shared data and writes only
// its own result slot, so results come back in page order whatever the scheduling. This is the
// only file that includes oneTBB. Float reductions never run here: summing in task order would
// make results depend on scheduling, so callers reduce afterwards, in page order.

#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace quillstone::pipeline {

// fn(i) for every i in [0, count), results in index order.
template <class Fn>
[[nodiscard]] auto parallel_map_indices(std::size_t count, Fn&& fn) {
    using Out = std::decay_t<std::invoke_result_t<Fn&, std::size_t>>;
    // std::vector<bool> packs slots into shared words, which concurrent tasks cannot write.
    static_assert(!std::is_same_v<Out, bool>, "map to a type other than bool");
    std::vector<Out> out(count);  // slot i belongs to task i only
    // oneTBB already orders the caller's writes before the tasks and the tasks before its
    // return, but it does so inside libtbb, which is not built with ThreadSanitizer; this
    // hand-off states the same order in our own code, so a thread-sanitizer build sees it and
    // reports only real races. One atomic operation per task costs nothing beside a page.
    std::atomic<std::size_t> handoff{0};
    handoff.store(0, std::memory_order_release);
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
        (void)handoff.load(std::memory_order_acquire);
        out[i] = fn(i);
        handoff.fetch_add(1, std::memory_order_release);
    });
    (void)handoff.load(std::memory_order_acquire);
    return out;
}

// Whether a core is idle besides the caller's, going by the kernel's count of threads ready to
// run right now. Work that costs more processor time in total to finish sooner side by side
// (reading pages with a reader per thread) only pays off then; on a busy machine it is slower.
// True where the count cannot be read.
[[nodiscard]] bool spare_core();

// fn(page) for every page, results in page order.
template <class In, class Fn>
[[nodiscard]] auto parallel_map(const std::vector<In>& pages, Fn&& fn) {
    return parallel_map_indices(pages.size(), [&](std::size_t i) { return fn(pages[i]); });
}

} // namespace quillstone::pipeline
