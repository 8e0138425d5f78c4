#pragma once
// MuPDF plumbing shared by the backend's sources: a context per document with an accounting
// allocator, silenced diagnostics, the locks that let cloned contexts work in several threads,
// and the bounds (memory and time) a hostile file can hit. Included only by backend/*.cpp.

#include <mupdf/fitz.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

static_assert(FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR >= 21,
              "the backend is written against MuPDF 1.21");

namespace quillstone::backend {

enum class Bound { None, Memory, Time };

// The allocator's state for one document, shared by every context cloned from its root, so the
// memory ceiling holds for the document as a whole however many threads read it. MuPDF calls the
// allocator under its allocation lock except when it makes or frees a context itself, so the
// counts are atomic. It outlives the contexts.
struct Budget {
    std::atomic<std::size_t> used{0};
    std::atomic<std::size_t> peak{0};
    std::size_t limit = 0;
    std::chrono::milliseconds page_time{0};
};

// The time limit of the one page a thread is interpreting. It lives on that thread's stack while
// the page runs and is reached from the allocator through a thread-local pointer, so pages read
// side by side each have their own deadline.
struct PageClock {
    // Once started, an allocation after the deadline fails and keeps failing, so a run that
    // never ends unwinds through MuPDF's own out-of-memory path.
    std::chrono::steady_clock::time_point deadline{};
    unsigned tick = 0;
    Bound hit = Bound::None;
    fz_cookie* cookie = nullptr;

    // Starts the clock for this thread; the destructor stops it.
    PageClock(std::chrono::milliseconds page_time, fz_cookie* c);
    ~PageClock();
    PageClock(const PageClock&) = delete;
    PageClock& operator=(const PageClock&) = delete;

    // Called from device callbacks as well, so a page that draws without allocating still stops.
    bool expired();

  private:
    PageClock* outer_;
};

// MuPDF's lock slots for one document's contexts, and the callbacks that take them. MuPDF keeps a
// pointer to the callbacks, so they live here, beside the mutexes, for as long as the contexts.
struct Locks {
    std::mutex slots[FZ_LOCK_MAX];
    fz_locks_context calls{};
};

struct ContextDeleter {
    void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};
using ContextPtr = std::unique_ptr<fz_context, ContextDeleter>;

// A fresh root context drawing on `budget` and locked through `locks` (both must outlive every
// context made from it), with MuPDF's error and warning printing switched off. Null when MuPDF
// could not even allocate the context.
[[nodiscard]] ContextPtr new_context(Budget& budget, Locks& locks);

// A context for another thread, sharing the root's allocator, locks and caches. Null on failure.
[[nodiscard]] ContextPtr clone_context(fz_context* root);

// The message describing a bound that was hit, for the page failure it causes.
[[nodiscard]] std::string bound_message(Bound bound, const Budget& budget);

// Runs `fn` under fz_try. `fn` may touch only MuPDF and plain locals (a longjmp skips
// destructors). Returns MuPDF's message on failure.
template <class Fn>
std::optional<std::string> guarded(fz_context* ctx, Fn&& fn) {
    int failed = 0;
    fz_var(failed);
    fz_try(ctx) { fn(); }
    fz_catch(ctx) { failed = 1; }
    if (failed) return std::string(fz_caught_message(ctx));
    return std::nullopt;
}

} // namespace quillstone::backend
