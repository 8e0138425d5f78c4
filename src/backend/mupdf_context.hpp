#pragma once
// MuPDF plumbing shared by the backend's sources: contexts with an accounting allocator that
// several contexts of one document share, silenced diagnostics, and the bounds (memory per
// document, time per page) a hostile file can hit. Included only by backend/*.cpp.

#include <mupdf/fitz.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

static_assert(FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR >= 21,
              "the backend is written against MuPDF 1.21");

namespace quillstone::backend {

enum class Bound { None, Memory, Time };

// The memory one document may hold, shared by every context that reads it, so the ceiling holds
// for the document as a whole however many threads read it. It outlives the contexts.
struct Budget {
    std::atomic<std::size_t> used{0};
    std::size_t limit = 0;
    std::chrono::milliseconds page_time{0};
};

// One context's share of its document's Budget: the allocator's state. A context serves one
// thread at a time, so only the credit it draws from the Budget in slices touches shared state,
// rarely, instead of every allocation. It outlives its context and returns its credit when it
// goes.
struct Account {
    Budget* budget = nullptr;
    std::size_t credit = 0;  // drawn from the budget, not yet handed out

    explicit Account(Budget& b) : budget(&b) {}
    ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;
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
    // Reading the clock on every allocation would cost more than the allocation, so only one
    // call in 64 does; the others are answered inline.
    bool expired() {
        if (hit == Bound::Time) return true;
        if ((++tick & 63u) != 0) return false;
        return past_deadline();
    }

  private:
    bool past_deadline();
    PageClock* outer_;
};

struct ContextDeleter {
    void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};
using ContextPtr = std::unique_ptr<fz_context, ContextDeleter>;

// A fresh context drawing on `account` (which must outlive it), with MuPDF's error and warning
// printing switched off. Null when MuPDF could not even allocate the context. It has no lock
// callbacks: it and everything opened in it serve one thread at a time.
[[nodiscard]] ContextPtr new_context(Account& account);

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
