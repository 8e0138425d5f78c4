// What a process pays once, before and after its first conversion, beside the conversion itself:
// each one-time set-up is timed on its first use and again on its second, in one process, so
// the difference is the set-up. Run by bench/startup.sh; the parts measured are
//   icu       first Unicode property, lower-casing and accent composition (ICU's data)
//   pool      first parallel map on the task pool (its threads start)
//   open      opening the PDF: a MuPDF context with its colour management, the file parsed
//   page      reading the first page: MuPDF's font machinery set up, then its fonts loaded
//   convert   the whole conversion of the file, after all of the above
//   teardown  releasing the document, the page primitives and the reader
// One line per part: "<part>\t<first wall ms>\t<second wall ms>\t<first cpu ms>\t<second cpu ms>".

#include "backend/accents.hpp"
#include "backend/pdf.hpp"
#include "doc/json.hpp"
#include "pipeline/convert.hpp"
#include "pipeline/extract.hpp"
#include "pipeline/parallel.hpp"
#include "text/chars.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace quillstone;

std::string fixed3(double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, res.ptr);
}

// Wall and processor time (all threads) of one call, in milliseconds. On a busy machine wall
// time mostly measures waiting for a core; processor time is what the work itself costs.
struct Time {
    double wall = 0, cpu = 0;
};

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <class Fn>
Time timed(Fn&& fn) {
    const auto start = Clock::now();
    const double cpu = cpu_ms();
    fn();
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
            cpu_ms() - cpu};
}

void report(const char* part, Time first, Time second) {
    std::printf("%s\t%s\t%s\t%s\t%s\n", part, fixed3(first.wall).c_str(),
                fixed3(second.wall).c_str(), fixed3(first.cpu).c_str(),
                fixed3(second.cpu).c_str());
}

// Keeps results alive so the compiler cannot drop the work.
volatile std::size_t sink = 0;

void icu_once() {
    sink = sink + text::chars::to_lower("\xc3\x9c" "BER").size();
    sink = sink + (text::chars::is_alphabetic(U'\u00e9') ? 1 : 0);
    sink = sink + backend::compose_accent(U'e', U'\u0301').value_or(0);
    sink = sink + backend::combining_accent(U'\u00a8', true).value_or(0);
}

void pool_once() {
    const auto out = pipeline::parallel_map_indices(64, [](std::size_t i) { return i * i; });
    sink = sink + out.back();
}

// Opens, reads page 0, converts and releases `path`; returns the times of each step.
struct Steps {
    Time open, page, convert, teardown;
    bool ok = false;
};

Steps convert_once(const std::string& path) {
    Steps s;
    std::unique_ptr<backend::PdfBackend> source;
    s.open = timed([&] {
        auto r = backend::PdfBackend::open_with_password(path);
        if (r) source = std::move(r).value();
    });
    if (!source || source->page_count() == 0) return s;
    s.page = timed([&] {
        ir::FontTable fonts;
        auto page = source->page(0, fonts);
        sink = sink + (page ? page->glyphs.size() : 0);
    });
    std::optional<ir::DocRaw> raw;
    std::optional<doc::Document> document;
    s.convert = timed([&] {
        auto r = pipeline::extract_from(*source, path);
        if (!r) return;
        raw = std::move(r).value();
        source->release_caches();
        auto d = pipeline::convert_extracted(std::move(*raw), *source, pipeline::ConvertOptions{});
        if (!d) return;
        document = std::move(d).value();
        sink = sink + doc::to_json(*document, json::Layout::Pretty).size();
    });
    s.ok = document.has_value();
    s.teardown = timed([&] {
        document.reset();
        raw.reset();
        source.reset();
    });
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: quillstone_startup_bench PDF\n", stderr);
        return 2;
    }
    const Time icu1 = timed(icu_once), icu2 = timed(icu_once);
    const Time pool1 = timed(pool_once), pool2 = timed(pool_once);
    const Steps first = convert_once(argv[1]);
    const Steps second = convert_once(argv[1]);
    if (!first.ok || !second.ok) {
        std::fputs("quillstone_startup_bench: the file did not convert\n", stderr);
        return 1;
    }
    report("icu", icu1, icu2);
    report("pool", pool1, pool2);
    report("open", first.open, second.open);
    report("page", first.page, second.page);
    report("convert", first.convert, second.convert);
    report("teardown", first.teardown, second.teardown);
    return 0;
}
