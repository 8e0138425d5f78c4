#pragma once
// Page-parallel map on the process-wide task pool. Each task reads shared data and writes only
// its own result slot, so results come back in page order whatever the scheduling. This is the
// only file that includes oneTBB. Float reductions never run here: summing in task order would
// make results depend on scheduling, so callers reduce afterwards, in page order.

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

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

// Runs `main()` on the caller's thread and `helper()` on up to `helpers` threads of the task pool
// beside it, and returns once all have returned. A helper the pool finds no thread for runs on
// the caller's thread after `main`, so a helper must return at once when nothing is left to help
// with.
template <class Helper, class Main>
void run_with_helpers(std::size_t helpers, Helper&& helper, Main&& main) {
    tbb::task_group group;
    // The same hand-off as in parallel_map_indices, for the same reason.
    std::atomic<std::size_t> handoff{0};
    handoff.store(0, std::memory_order_release);
    for (std::size_t i = 0; i < helpers; ++i) {
        group.run([&] {
            (void)handoff.load(std::memory_order_acquire);
            helper();
            handoff.fetch_add(1, std::memory_order_release);
        });
    }
    try {
        main();
    } catch (...) {
        group.wait();
        throw;
    }
    group.wait();
    (void)handoff.load(std::memory_order_acquire);
}

// Asks the task pool to bring its threads up and returns without waiting for them. A thread of
// the pool takes milliseconds to start the first time; a conversion asks before it opens its
// document, so that the thread is there when pages are to be read side by side.
void start_pool();

// Threads the task pool runs tasks on, the caller's included.
[[nodiscard]] std::size_t pool_threads();

// Threads on the whole machine that are running or ready to run at this moment, the caller's
// included; 0 when the kernel does not say.
[[nodiscard]] long runnable_threads();

// fn(page) for every page, results in page order.
template <class In, class Fn>
[[nodiscard]] auto parallel_map(const std::vector<In>& pages, Fn&& fn) {
    return parallel_map_indices(pages.size(), [&](std::size_t i) { return fn(pages[i]); });
}

} // namespace quillstone::pipeline
