#pragma once
// Reads a whole document through a page source and rejects scanned (image-only) documents. A
// source that can read pages side by side may be read on the task pool; the result is the same
// as reading its pages one after another.

#include "backend/page_source.hpp"
#include "error/error.hpp"
#include "ir/page.hpp"

#include <string>

namespace quillstone::pipeline {

// How pages are read. Side by side, each thread reads through a reader of its own, which costs
// about a tenth more processor time in all (every reader loads the fonts it meets), so it
// finishes sooner only when a core is idle. `WhenACoreIsIdle` starts reading on the caller's
// thread at once; another thread joins in as soon as it finds a core of its own.
enum class PageReading { WhenACoreIsIdle, SideBySide, InOrder };

[[nodiscard]] Result<ir::DocRaw> extract_from(backend::PageSource& source, const std::string& path,
                                              PageReading reading = PageReading::WhenACoreIsIdle);

// A page with no glyphs, a positive area and one image covering more than half of it.
[[nodiscard]] bool is_scanned_page(const ir::PageRaw& page);

} // namespace quillstone::pipeline
