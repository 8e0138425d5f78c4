#include "backend/pdf.hpp"

#include "backend/file_stream.hpp"
#include "backend/mupdf_context.hpp"
#include "backend/page_builder.hpp"
#include "backend/pdf_device.hpp"
#include "io/file.hpp"

#include <mupdf/pdf.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <variant>
#include <vector>

namespace quillstone::backend {

namespace {

// One open document and the context it is read through. Both serve one thread at a time: MuPDF's
// documents are not safe to share between threads, so a thread reading pages beside another gets
// a reader of its own, over the same file or the same bytes in memory. Readers share nothing
// but the document's memory budget, so their contexts are independent and take no locks: cloned
// contexts would share MuPDF's caches, which separate documents never have in common, at the
// price of a process-wide lock around every allocation.
struct Reader {
    // Declaration order is destruction order reversed: the account outlives the context.
    Account account;
    ContextPtr ctx;
    fz_document* doc = nullptr;
    std::size_t pages_read = 0;

    explicit Reader(Budget& budget) : account(budget), ctx(new_context(account)) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        if (doc) fz_drop_document(ctx.get(), doc);
    }
};

} // namespace

struct PdfBackend::Impl {
    // Declaration order is destruction order reversed: the readers go before the budget they
    // draw on and the bytes they read.
    Budget budget;
    std::string bytes;  // the document, unless it is read from `path`
    bool from_file = false;
    std::string path;
    std::size_t pages = 0;

    std::mutex readers_mutex;
    std::condition_variable reader_returned;
    std::vector<std::unique_ptr<Reader>> readers;  // readers.front() is the first one opened
    std::vector<Reader*> idle;
    bool no_more_readers = false;

    // A reader no other thread is using, opened when all are busy; waits for one to come back
    // when no further one can be opened.
    Reader& acquire();
    // The document opened once more, or nothing when it no longer opens as it did.
    std::unique_ptr<Reader> open_reader();
    void give_back(Reader& reader);
    Reader& first() { return *readers.front(); }
};

namespace {

// Words MuPDF's text the way the system reports reader failures.
std::string reader_text(const std::string& message) {
    std::string lower = message;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("crypt") != std::string::npos || lower.find("security handler") != std::string::npos)
        return "unsupported encryption: " + message;
    return "malformed pdf: " + message;
}

// The page failure for a run that failed, naming the bound when one was hit.
Error page_failure(std::size_t index, Bound hit, const Budget& budget, const std::string& message) {
    const auto page = static_cast<std::uint32_t>(index);
    if (hit != Bound::None) return Error::pdf_page(page, bound_message(hit, budget));
    return Error::pdf_page(page, reader_text(message));
}

// Opens the bytes as a document in `ctx`, without a password. Sets `doc` even on failure, when
// MuPDF got that far, so the caller can drop it.
struct Opened {
    std::optional<std::string> failure;
    bool needs_password = false;
    int pages = 0;
};

Opened open_document(fz_context* ctx, const PdfBackend::Impl& source, fz_document*& doc) {
    Opened out;
    pdf_document* pdoc = nullptr;
    int needs_password = 0;
    int pages = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(source.bytes.data());
    const std::size_t size = source.bytes.size();
    fz_var(pdoc);
    out.failure = guarded(ctx, [&] {
        fz_buffer* buf = nullptr;
        fz_stream* stm = nullptr;
        fz_var(buf);
        fz_var(stm);
        fz_try(ctx) {
            if (source.from_file) {
                stm = open_cached_file(ctx, source.path.c_str());
            } else {
                buf = fz_new_buffer_from_shared_data(ctx, data, size);
                stm = fz_open_buffer(ctx, buf);
            }
            pdoc = pdf_open_document_with_stream(ctx, stm);
        }
        fz_always(ctx) {
            fz_drop_stream(ctx, stm);
            fz_drop_buffer(ctx, buf);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
        needs_password = pdf_needs_password(ctx, pdoc);
        if (needs_password) needs_password = !pdf_authenticate_password(ctx, pdoc, "");
        if (!needs_password) pages = pdf_count_pages(ctx, pdoc);
    });
    if (pdoc) doc = &pdoc->super;
    out.needs_password = needs_password != 0;
    out.pages = pages;
    return out;
}

} // namespace

std::unique_ptr<Reader> PdfBackend::Impl::open_reader() {
    auto fresh = std::make_unique<Reader>(budget);
    if (!fresh->ctx) return nullptr;
    const Opened opened = open_document(fresh->ctx.get(), *this, fresh->doc);
    if (opened.failure || opened.needs_password ||
        static_cast<std::size_t>(std::max(opened.pages, 0)) != pages)
        return nullptr;
    return fresh;
}

Reader& PdfBackend::Impl::acquire() {
    std::unique_lock lock(readers_mutex);
    for (;;) {
        if (!idle.empty()) {
            Reader* r = idle.back();
            idle.pop_back();
            return *r;
        }
        if (!no_more_readers) {
            // Opening takes a millisecond or more; the other threads may give back and borrow
            // readers meanwhile.
            lock.unlock();
            auto fresh = open_reader();
            lock.lock();
            if (fresh) {
                readers.push_back(std::move(fresh));
                return *readers.back();
            }
            // Only a shortage of memory (or a file changed meanwhile) stops a second opening of
            // a document that opened once; the readers there are will do.
            no_more_readers = true;
            continue;
        }
        reader_returned.wait(lock, [&] { return !idle.empty(); });
    }
}

void PdfBackend::Impl::give_back(Reader& reader) {
    {
        std::lock_guard lock(readers_mutex);
        idle.push_back(&reader);
    }
    reader_returned.notify_one();
}

namespace {
// Documents open in this process, for release_caches.
std::atomic<int> open_backends{0};
} // namespace

PdfBackend::PdfBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    open_backends.fetch_add(1, std::memory_order_relaxed);
}
PdfBackend::~PdfBackend() { open_backends.fetch_sub(1, std::memory_order_relaxed); }

Result<std::unique_ptr<PdfBackend>> PdfBackend::open_with_password(const std::string& path) {
    const auto regular = io::is_regular_file(path);
    if (auto* err = std::get_if<IoError>(&regular))
        return Error::pdf_open(path + ": io error: " + err->text);
    if (std::get<bool>(regular)) return open_impl(std::nullopt, path, {});
    auto read = io::read_file(path);
    if (auto* err = std::get_if<IoError>(&read))
        return Error::pdf_open(path + ": io error: " + err->text);
    return open_bytes(std::move(std::get<std::string>(read)), path);
}

Result<std::unique_ptr<PdfBackend>> PdfBackend::open_bytes(std::string bytes,
                                                           const std::string& path,
                                                           const ReaderLimits& limits) {
    return open_impl(std::move(bytes), path, limits);
}

Result<std::unique_ptr<PdfBackend>> PdfBackend::open_impl(std::optional<std::string> bytes,
                                                           const std::string& path,
                                                           const ReaderLimits& limits) {
    auto impl = std::make_unique<Impl>();
    impl->budget.limit = limits.memory_bytes;
    impl->budget.page_time = limits.page_time;
    impl->from_file = !bytes;
    if (bytes) impl->bytes = std::move(*bytes);
    impl->path = path;
    auto reader = std::make_unique<Reader>(impl->budget);
    if (!reader->ctx) return Error::pdf_open(path + ": io error: out of memory");
    const Opened opened = open_document(reader->ctx.get(), *impl, reader->doc);
    if (opened.failure) return Error::pdf_open(path + ": " + reader_text(*opened.failure));
    if (opened.needs_password) return Error::pdf_open(path + ": invalid password");
    impl->pages = opened.pages > 0 ? static_cast<std::size_t>(opened.pages) : 0;
    impl->idle.push_back(reader.get());
    impl->readers.push_back(std::move(reader));
    return std::unique_ptr<PdfBackend>(new PdfBackend(std::move(impl)));
}

std::size_t PdfBackend::page_count() const { return impl_->pages; }

const std::string& PdfBackend::path() const { return impl_->path; }

bool PdfBackend::concurrent_pages() const { return true; }

void PdfBackend::no_pages_left() {
    std::vector<std::unique_ptr<Reader>> closing;
    Reader* emptying = nullptr;
    {
        std::lock_guard lock(impl_->readers_mutex);
        Reader* first = impl_->readers.front().get();
        for (auto it = impl_->readers.begin() + 1; it != impl_->readers.end();) {
            const auto idle = std::find(impl_->idle.begin(), impl_->idle.end(), it->get());
            if (idle == impl_->idle.end()) {
                ++it;
                continue;
            }
            impl_->idle.erase(idle);
            closing.push_back(std::move(*it));
            it = impl_->readers.erase(it);
        }
        // Taken out of the idle list while its caches go, as a page read would take it. A
        // store already emptied empties at no cost.
        const auto idle = std::find(impl_->idle.begin(), impl_->idle.end(), first);
        if (idle != impl_->idle.end()) {
            impl_->idle.erase(idle);
            emptying = first;
        }
    }
    // Outside the lock: closing a reader frees everything its document loaded.
    closing.clear();
    if (emptying) {
        fz_empty_store(emptying->ctx.get());
        impl_->give_back(*emptying);
    }
}

void PdfBackend::release_caches() {
    // The readers opened for other threads hold fonts and parsed objects of their own; only the
    // first one is needed again, to rasterise.
    std::lock_guard lock(impl_->readers_mutex);
    Reader* first = impl_->readers.front().get();
    impl_->readers.resize(1);
    impl_->idle.assign(1, first);
    impl_->no_more_readers = false;
    fz_empty_store(first->ctx.get());
#ifdef __GLIBC__
    // What the other readers held was freed into the arenas of the threads that allocated it,
    // where the stages that follow on other threads may never reuse it; handing it back keeps
    // it off the conversion's peak (3 % over the evaluation papers). Not while other documents
    // are open in this process: their conversions are about to reuse that memory, and taking it
    // from them cost two Python threads a tenth of their speed.
    if (open_backends.load(std::memory_order_relaxed) == 1) malloc_trim(0);
#endif
}

namespace {

// Stream lengths are what the dictionaries say; a damaged one may say anything.
std::uint64_t stream_length(fz_context* ctx, pdf_obj* stream) {
    const std::int64_t length = pdf_to_int64(ctx, pdf_dict_get(ctx, stream, PDF_NAME(Length)));
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// XObjects looked at per page: a page naming more is heavy whatever the rest say.
constexpr int max_weighed_xobjects = 256;

std::uint64_t page_weight(fz_context* ctx, pdf_document* doc, int number) {
    pdf_obj* page = pdf_lookup_page_obj(ctx, doc, number);
    std::uint64_t weight = 0;
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    if (pdf_is_array(ctx, contents)) {
        const int n = std::min(pdf_array_len(ctx, contents), max_weighed_xobjects);
        for (int i = 0; i < n; ++i) weight += stream_length(ctx, pdf_array_get(ctx, contents, i));
    } else {
        weight += stream_length(ctx, contents);
    }
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    const int n = std::min(pdf_dict_len(ctx, xobjects), max_weighed_xobjects);
    for (int i = 0; i < n; ++i) weight += stream_length(ctx, pdf_dict_get_val(ctx, xobjects, i));
    return weight;
}

} // namespace

std::vector<std::uint64_t> PdfBackend::page_weights(std::size_t first, std::size_t count) {
    if (first >= impl_->pages) return {};
    count = std::min(count, impl_->pages - first);
    Reader& reader = impl_->acquire();
    fz_context* ctx = reader.ctx.get();
    pdf_document* doc = pdf_document_from_fz_document(ctx, reader.doc);
    std::vector<std::uint64_t> weights(count, 0);
    for (std::size_t k = 0; k < count && doc; ++k) {
        // A page that cannot be weighed weighs nothing; reading it reports what is wrong.
        (void)guarded(ctx, [&] {
            weights[k] = page_weight(ctx, doc, static_cast<int>(first + k));
        });
    }
    impl_->give_back(reader);
    return weights;
}

namespace {

// Interprets one page through `ctx` and `doc`, which no other thread uses meanwhile.
Result<ir::PageRaw> read_page(fz_context* ctx, fz_document* doc, const Budget& budget,
                              std::size_t index, ir::FontTable& fonts) {
    const int number = static_cast<int>(index);

    // Page geometry first: it decides the matrix the collector maps everything through.
    fz_page* page = nullptr;
    fz_rect box{};
    fz_matrix page_ctm = fz_identity;
    int rotate = 0;
    fz_var(page);
    fz_cookie cookie{};
    PageClock clock(budget.page_time, &cookie);
    auto failure = guarded(ctx, [&] {
        page = fz_load_page(ctx, doc, number);
        pdf_page* ppage = pdf_page_from_fz_page(ctx, page);
        if (!ppage) fz_throw(ctx, FZ_ERROR_GENERIC, "not a PDF page");
        pdf_page_transform(ctx, ppage, &box, &page_ctm);
        rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, ppage->obj, PDF_NAME(Rotate)));
    });
    if (failure) {
        fz_drop_page(ctx, page);
        return page_failure(index, clock.hit, budget, *failure);
    }

    const PageMatrix matrix = page_matrix(ir::Rect{box.x0, box.y0, box.x1, box.y1}, rotate);
    PageBuilder builder(index, matrix, fonts);
    Collector collector(ctx, builder, clock);
    collector.learn_fonts(pdf_page_from_fz_page(ctx, page));

    fz_device* dev = nullptr;
    fz_var(dev);
    failure = guarded(ctx, [&] {
        fz_try(ctx) {
            dev = new_collecting_device(ctx, collector);
            // fz_run_page prepends the page's own transform; undoing it hands the device PDF
            // user space, which the collector maps with the system's page matrix.
            fz_run_page(ctx, page, dev, fz_invert_matrix(page_ctm), &cookie);
            fz_close_device(ctx, dev);
        }
        fz_always(ctx) { fz_drop_device(ctx, dev); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    fz_drop_page(ctx, page);
    collector.finish();
    if (clock.hit == Bound::Time || cookie.abort)
        return page_failure(index, Bound::Time, budget, "aborted");
    if (failure) return page_failure(index, clock.hit, budget, *failure);
    // Our own side ran out of memory while collecting.
    if (collector.failed()) return page_failure(index, Bound::Memory, budget, "out of memory");
    return std::move(builder).finish();
}


} // namespace

namespace {
// A document keeps every object it parsed for as long as it is open, whether anything still uses
// it or not: on a 900-page document 12 MiB at the peak, in each reader. Every this many pages a
// reader drops those no font or page holds any more; they are parsed again if needed.
constexpr std::size_t clear_objects_every = 16;
} // namespace

Result<ir::PageRaw> PdfBackend::page(std::size_t index, ir::FontTable& fonts) {
    if (index >= impl_->pages) return Error::page_out_of_range(static_cast<std::uint32_t>(index));
    Reader& reader = impl_->acquire();
    auto result = read_page(reader.ctx.get(), reader.doc, impl_->budget, index, fonts);
    if (++reader.pages_read % clear_objects_every == 0) {
        fz_context* ctx = reader.ctx.get();
        (void)guarded(ctx, [&] {
            if (pdf_document* doc = pdf_document_from_fz_document(ctx, reader.doc))
                pdf_clear_xref(ctx, doc);
        });
    }
    impl_->give_back(reader);
    return result;
}

Result<std::string> PdfBackend::render_region(std::size_t index, const ir::Rect& rect, float dpi) {
    if (index >= impl_->pages) return Error::page_out_of_range(static_cast<std::uint32_t>(index));
    // Rasterising runs once extraction is over, on the first reader.
    Reader& reader = impl_->first();
    fz_context* ctx = reader.ctx.get();
    fz_document* doc = reader.doc;
    const int number = static_cast<int>(index);
    const Budget& budget = impl_->budget;
    fz_cookie cookie{};
    PageClock clock(budget.page_time, &cookie);

    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    fz_buffer* png = nullptr;
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_var(png);
    const float scale = dpi / 72.0f;
    const auto failure = guarded(ctx, [&] {
        fz_try(ctx) {
            page = fz_load_page(ctx, doc, number);
            pdf_page* ppage = pdf_page_from_fz_page(ctx, page);
            if (!ppage) fz_throw(ctx, FZ_ERROR_GENERIC, "not a PDF page");
            fz_rect box;
            fz_matrix page_ctm;
            pdf_page_transform(ctx, ppage, &box, &page_ctm);
            const int rotate =
                pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, ppage->obj, PDF_NAME(Rotate)));
            const PageMatrix m = page_matrix(ir::Rect{box.x0, box.y0, box.x1, box.y1}, rotate);
            // Device space is the system's page space scaled to pixels, so `rect` can be used
            // as it is whatever the page's rotation and box offset.
            const fz_matrix ours{static_cast<float>(m.a), static_cast<float>(m.b),
                                 static_cast<float>(m.c), static_cast<float>(m.d),
                                 static_cast<float>(m.e), static_cast<float>(m.f)};
            const fz_matrix to_pixels = fz_scale(scale, scale);
            const fz_matrix transform =
                fz_concat(fz_concat(fz_invert_matrix(page_ctm), ours), to_pixels);
            const fz_irect bbox = fz_round_rect(fz_transform_rect(
                fz_make_rect(rect.x0, rect.y0, rect.x1, rect.y1), to_pixels));
            pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), bbox, nullptr, 0);
            fz_clear_pixmap_with_value(ctx, pix, 0xFF);
            dev = fz_new_draw_device(ctx, fz_identity, pix);
            fz_run_page(ctx, page, dev, transform, &cookie);
            fz_close_device(ctx, dev);
            png = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
        }
        fz_always(ctx) {
            fz_drop_device(ctx, dev);
            fz_drop_pixmap(ctx, pix);
            fz_drop_page(ctx, page);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    if (failure || cookie.abort) {
        fz_drop_buffer(ctx, png);
        const auto p = static_cast<std::uint32_t>(index);
        if (clock.hit != Bound::None) return Error::pdf_page(p, bound_message(clock.hit, budget));
        return Error::pdf_page(p, "render error: " + failure.value_or("aborted"));
    }
    unsigned char* data = nullptr;
    const std::size_t len = fz_buffer_storage(ctx, png, &data);
    std::string bytes(reinterpret_cast<const char*>(data), len);
    fz_drop_buffer(ctx, png);
    return bytes;
}

} // namespace quillstone::backend
