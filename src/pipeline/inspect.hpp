#pragma once
// A conversion laid open for looking at: the document, its Markdown block by block, and what the
// stages decided on each page, as one JSON value; and whole pages rendered to PNG through the
// page source, to draw all of it over. The HTML inspection page of the Python package is built
// from these two.

#include "backend/page_source.hpp"
#include "doc/model.hpp"
#include "error/error.hpp"
#include "json/writer.hpp"
#include "pipeline/convert.hpp"
#include "pipeline/layers.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace quillstone::pipeline {

struct Inspection {
    doc::Document document;
    std::vector<PageLayers> pages; // one per page of the PDF, by position
};

// Converts like `convert_with` and keeps every page's layers.
[[nodiscard]] Result<Inspection> inspect_with(const std::string& path,
                                              const ConvertOptions& options);

// {"document": the document JSON, "markdown": [each block's Markdown, in block order],
//  "pages": [{"width", "height", "furniture": [{"bbox", "text"}], "bands": [{"top", "bottom",
//  "gutters": [{"lo", "hi"}]}], "figures": [rect]}]}. Band edges that reach past the page are
// infinite and so written as null.
[[nodiscard]] std::string inspection_json(const Inspection& inspection, json::Layout layout);

// The whole page `index` as PNG at `dpi`: the page's own box, whatever its rotation.
[[nodiscard]] Result<std::string> render_page(backend::PageSource& source, std::size_t index,
                                              float dpi);

} // namespace quillstone::pipeline
