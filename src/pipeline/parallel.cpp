#include "pipeline/parallel.hpp"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace quillstone::pipeline {

void start_pool() {
    static std::atomic<bool> started{false};
    if (started.exchange(true, std::memory_order_relaxed)) return;
    tbb::this_task_arena::enqueue([] {});
}

std::size_t pool_threads() {
    const int n = tbb::info::default_concurrency();
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

long runnable_threads() {
    // The fourth field of /proc/loadavg is "running/total": threads running or ready to run at
    // this moment, the caller's own included. Parsed by hand: the numbers must not depend on
    // the locale a Python host may have set.
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return 0;
    char buf[128];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    std::string_view text(buf, n);
    for (int field = 0; field < 3; ++field) {
        const auto space = text.find(' ');
        if (space == std::string_view::npos) return 0;
        text.remove_prefix(space + 1);
    }
    long running = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), running);
    if (err != std::errc() || end == text.data()) return 0;
    return running;
}

} // namespace quillstone::pipeline
