#include "backend/mupdf_context.hpp"

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <cstring>

namespace quillstone::backend {

namespace {

// The clock of the page this thread is interpreting, if any.
thread_local PageClock* running_clock = nullptr;

bool page_time_out() { return running_clock && running_clock->expired(); }

void note_memory_hit() {
    if (running_clock) running_clock->hit = Bound::Memory;
}

// Blocks are accounted at their usable size, which glibc reports for any block it handed out, so
// no header per allocation is needed: MuPDF makes millions of small ones on a large document.
std::size_t block_size(void* p) { return ::malloc_usable_size(p); }

// Credit is drawn from the budget in slices of this size, and handed back once an account holds
// two, so the shared count moves once in many allocations. The budget may look fuller than it
// is by that much per context.
constexpr std::size_t credit_slice = std::size_t{256} << 10;

// Draws `n` bytes for the account; false when the budget cannot cover them. A slice is drawn
// when it fits, else exactly what is missing.
bool draw(Account& a, std::size_t n) {
    if (n <= a.credit) {
        a.credit -= n;
        return true;
    }
    Budget& b = *a.budget;
    const std::size_t missing = n - a.credit;
    std::size_t used = b.used.load(std::memory_order_relaxed);
    for (;;) {
        const std::size_t room = used <= b.limit ? b.limit - used : 0;
        if (missing > room) return false;
        const std::size_t take = std::min(room, std::max(missing, credit_slice));
        if (b.used.compare_exchange_weak(used, used + take, std::memory_order_relaxed)) {
            a.credit += take;
            a.credit -= n;
            return true;
        }
    }
}

// Counts `n` bytes the account holds already, past what the budget allows if it must (the
// usable size of a block can exceed what was asked).
void draw_anyway(Account& a, std::size_t n) {
    if (n <= a.credit) {
        a.credit -= n;
        return;
    }
    a.budget->used.fetch_add(n - a.credit, std::memory_order_relaxed);
    a.credit = 0;
}

void repay(Account& a, std::size_t n) {
    a.credit += n;
    if (a.credit > 2 * credit_slice) {
        a.budget->used.fetch_sub(a.credit - credit_slice, std::memory_order_relaxed);
        a.credit = credit_slice;
    }
}

void* budget_malloc(void* user, std::size_t size) {
    auto& a = *static_cast<Account*>(user);
    if (page_time_out()) return nullptr;
    if (!draw(a, size)) {
        // Not latched: MuPDF evicts its caches and retries, and only fails if that is not enough.
        note_memory_hit();
        return nullptr;
    }
    void* p = std::malloc(size);
    if (!p) {
        repay(a, size);
        return nullptr;
    }
    const std::size_t real = block_size(p);
    if (real > size) draw_anyway(a, real - size);
    return p;
}

void budget_free(void* user, void* ptr) {
    if (!ptr) return;
    repay(*static_cast<Account*>(user), block_size(ptr));
    std::free(ptr);
}

void* budget_realloc(void* user, void* old, std::size_t size) {
    if (!old) return budget_malloc(user, size);
    if (size == 0) {
        budget_free(user, old);
        return nullptr;
    }
    auto& a = *static_cast<Account*>(user);
    const std::size_t old_size = block_size(old);
    if (page_time_out()) return nullptr;
    const std::size_t growth = size > old_size ? size - old_size : 0;
    if (growth > 0 && !draw(a, growth)) {
        note_memory_hit();
        return nullptr;
    }
    void* q = std::realloc(old, size);
    if (!q) {
        repay(a, growth);
        return nullptr;
    }
    const std::size_t counted = old_size + growth;
    const std::size_t real = block_size(q);
    if (real > counted)
        draw_anyway(a, real - counted);
    else
        repay(a, counted - real);
    return q;
}

void silent(void*, const char*) {}

// What MuPDF may keep cached (fonts, parsed images and objects it can load again). Its default,
// 256 MiB, is sized for viewers going back and forth; reading pages once in order keeps needing
// only the current paper's fonts, and on a long document a full default store was most of the
// peak memory.
constexpr std::size_t store_bytes = std::size_t{8} << 20;

} // namespace

PageClock::PageClock(std::chrono::milliseconds page_time, fz_cookie* c)
    : deadline(std::chrono::steady_clock::now() + page_time), cookie(c), outer_(running_clock) {
    running_clock = this;
}

PageClock::~PageClock() { running_clock = outer_; }

bool PageClock::past_deadline() {
    if (std::chrono::steady_clock::now() <= deadline) return false;
    hit = Bound::Time;
    if (cookie) cookie->abort = 1;
    return true;
}

Account::~Account() {
    if (budget && credit > 0) budget->used.fetch_sub(credit, std::memory_order_relaxed);
}

ContextPtr new_context(Account& account) {
    fz_alloc_context alloc{&account, budget_malloc, budget_realloc, budget_free};
    // fz_new_context copies the allocator description, so a local is fine.
    ContextPtr ctx(fz_new_context(&alloc, nullptr, store_bytes));
    if (!ctx) return ctx;
    fz_set_error_callback(ctx.get(), silent, nullptr);
    fz_set_warning_callback(ctx.get(), silent, nullptr);
    return ctx;
}

std::string bound_message(Bound bound, const Budget& budget) {
    switch (bound) {
    case Bound::Memory:
        return "resource limit: the page needs more than " + std::to_string(budget.limit >> 20) +
               " MiB of memory";
    case Bound::Time: {
        const auto ms = budget.page_time.count();
        const std::string span =
            ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
        return "resource limit: the page took longer than " + span + " to interpret";
    }
    case Bound::None:
        break;
    }
    return {};
}

} // namespace quillstone::backend
