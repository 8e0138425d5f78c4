#pragma once
// The interface every later stage reads pages through. It knows nothing of the PDF reader, so
// the reader can be replaced (or faked in tests) behind it.

#include "error/error.hpp"
#include "ir/page.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillstone::backend {

class PageSource {
  public:
    virtual ~PageSource() = default;

    [[nodiscard]] virtual std::size_t page_count() const = 0;
    // Converts one page, interning its fonts into `fonts`.
    [[nodiscard]] virtual Result<ir::PageRaw> page(std::size_t index, ir::FontTable& fonts) = 0;
    // Whether `page` may be called from several threads at once, each with its own font table.
    [[nodiscard]] virtual bool concurrent_pages() const { return false; }
    // Said by each thread reading pages side by side once no page is left for it to take in the
    // document, while the others may still be reading theirs: what only reading needed can go
    // now, in time that thread would spend waiting.
    virtual void no_pages_left() {}
    // A rough measure of what reading each of pages [first, first + count) costs, for reading
    // the dearest first when pages are read side by side; no value for a page that cannot be
    // judged cheaply. Empty: no measure, pages are read in order.
    [[nodiscard]] virtual std::vector<std::uint64_t> page_weights(std::size_t /*first*/,
                                                                  std::size_t /*count*/) {
        return {};
    }
    // Rasterises `rect` (page space, points) at `dpi` and returns PNG bytes.
    [[nodiscard]] virtual Result<std::string> render_region(std::size_t index, const ir::Rect& rect,
                                                            float dpi) = 0;
};

} // namespace quillstone::backend
