#pragma once
// The page source over MuPDF. MuPDF's types never leave backend/: callers see only PageSource.
// Each backend owns its own MuPDF contexts, with a memory ceiling for the document and a time limit
// per page, so a hostile file fails as a reader error instead of taking the process down.

#include "backend/page_source.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace quillstone::backend {

// What MuPDF may spend on one document: memory for everything it holds, and time to interpret
// one page. No real paper comes near either; a page that hits one fails as a reader error.
struct ReaderLimits {
    std::size_t memory_bytes = std::size_t{1} << 30;
    std::chrono::milliseconds page_time{8000};
};

class PdfBackend final : public PageSource {
  public:
    // Opens the file without a password. A regular file is read where it lies, as MuPDF's own
    // tools do, so the document is never held in memory whole; anything else (a pipe, a
    // device) is read in first.
    [[nodiscard]] static Result<std::unique_ptr<PdfBackend>> open_with_password(
        const std::string& path);
    // Opens bytes already in memory; `path` only names the document in messages.
    // `limits` exist so tests can trip them; callers keep the defaults.
    [[nodiscard]] static Result<std::unique_ptr<PdfBackend>> open_bytes(
        std::string bytes, const std::string& path, const ReaderLimits& limits = {});

    ~PdfBackend() override;
    PdfBackend(const PdfBackend&) = delete;
    PdfBackend& operator=(const PdfBackend&) = delete;

    [[nodiscard]] std::size_t page_count() const override;
    // Safe from several threads at once: each borrows a reader (a MuPDF context of its own and
    // the document opened in it) that no other thread uses meanwhile.
    [[nodiscard]] Result<ir::PageRaw> page(std::size_t index, ir::FontTable& fonts) override;
    [[nodiscard]] bool concurrent_pages() const override;
    // Closes the readers no thread is using but the first, and empties the first one's caches
    // when no thread is using it: the larger part of release_caches, done while the last pages
    // are still being read.
    void no_pages_left() override;
    // The bytes of content the page draws: its content streams and the XObjects (forms and
    // images) its resources name. A page with a large vector figure takes many times as long
    // to read as a page of prose.
    [[nodiscard]] std::vector<std::uint64_t> page_weights(std::size_t first,
                                                          std::size_t count) override;
    [[nodiscard]] Result<std::string> render_region(std::size_t index, const ir::Rect& rect,
                                                    float dpi) override;
    [[nodiscard]] const std::string& path() const;
    // Drops what MuPDF keeps cached between pages (decoded fonts, image streams), and the
    // readers opened for other threads. Once every page is extracted only rasterising reads the
    // document again, on one thread, and it reloads what it needs; until then the cache is most
    // of the reader's memory. Not to be called while pages are being read.
    void release_caches();

    struct Impl;

  private:
    explicit PdfBackend(std::unique_ptr<Impl> impl);
    // Opens the bytes, or the file at `path` when there are none.
    static Result<std::unique_ptr<PdfBackend>> open_impl(std::optional<std::string> bytes,
                                                         const std::string& path,
                                                         const ReaderLimits& limits);
    std::unique_ptr<Impl> impl_;
};

} // namespace quillstone::backend
