#include "backend/mupdf_context.hpp"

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

// Counts a block in (positive) or out; relaxed suffices, the counts order nothing else.
void account(Budget& b, std::size_t added, std::size_t removed) {
    const std::size_t now = b.used.fetch_add(added - removed, std::memory_order_relaxed) + added -
                            removed;
    std::size_t peak = b.peak.load(std::memory_order_relaxed);
    while (now > peak && !b.peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Whether `more` bytes fit under the ceiling.
bool fits(const Budget& b, std::size_t more) {
    const std::size_t used = b.used.load(std::memory_order_relaxed);
    return used <= b.limit && more <= b.limit - used;
}

void* budget_malloc(void* user, std::size_t size) {
    auto* b = static_cast<Budget*>(user);
    if (page_time_out()) return nullptr;
    if (!fits(*b, size)) {
        // Not latched: MuPDF evicts its caches and retries, and only fails if that is not enough.
        note_memory_hit();
        return nullptr;
    }
    void* p = std::malloc(size);
    if (!p) return nullptr;
    account(*b, block_size(p), 0);
    return p;
}

void budget_free(void* user, void* ptr) {
    if (!ptr) return;
    auto* b = static_cast<Budget*>(user);
    account(*b, 0, block_size(ptr));
    std::free(ptr);
}

void* budget_realloc(void* user, void* old, std::size_t size) {
    if (!old) return budget_malloc(user, size);
    if (size == 0) {
        budget_free(user, old);
        return nullptr;
    }
    auto* b = static_cast<Budget*>(user);
    const std::size_t old_size = block_size(old);
    if (page_time_out()) return nullptr;
    if (size > old_size && !fits(*b, size - old_size)) {
        note_memory_hit();
        return nullptr;
    }
    void* q = std::realloc(old, size);
    if (!q) return nullptr;
    account(*b, block_size(q), old_size);
    return q;
}

void silent(void*, const char*) {}

void lock_slot(void* user, int slot) { static_cast<Locks*>(user)->slots[slot].lock(); }
void unlock_slot(void* user, int slot) { static_cast<Locks*>(user)->slots[slot].unlock(); }

} // namespace

PageClock::PageClock(std::chrono::milliseconds page_time, fz_cookie* c)
    : deadline(std::chrono::steady_clock::now() + page_time), cookie(c), outer_(running_clock) {
    running_clock = this;
}

PageClock::~PageClock() { running_clock = outer_; }

bool PageClock::expired() {
    if (hit == Bound::Time) return true;
    // Reading the clock on every allocation would cost more than the allocation.
    if ((++tick & 63u) != 0) return false;
    if (std::chrono::steady_clock::now() <= deadline) return false;
    hit = Bound::Time;
    if (cookie) cookie->abort = 1;
    return true;
}

ContextPtr new_context(Budget& budget, Locks& locks) {
    fz_alloc_context alloc{&budget, budget_malloc, budget_realloc, budget_free};
    locks.calls = fz_locks_context{&locks, lock_slot, unlock_slot};
    // fz_new_context copies the allocator description, so a local is fine.
    ContextPtr ctx(fz_new_context(&alloc, &locks.calls, FZ_STORE_DEFAULT));
    if (!ctx) return ctx;
    fz_set_error_callback(ctx.get(), silent, nullptr);
    fz_set_warning_callback(ctx.get(), silent, nullptr);
    return ctx;
}

ContextPtr clone_context(fz_context* root) {
    // The clone inherits the silenced error and warning callbacks.
    return ContextPtr(fz_clone_context(root));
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
