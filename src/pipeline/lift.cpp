/*
 * Takes tables and display equations out of the flow of lines and puts them back as blocks, and
 * ties figures to the assembled blocks. Per page, the caller's detectors return which lines a
 * table or equation uses; those lines are flagged, dropped, and a parallel list of source indices
 * keeps each surviving line's original position. lift_equations takes the source indices the table
 * stage left, and place_lifted merges the lifted blocks into document.blocks by page and original
 * line position. caption_for, insert_figure and drop_text_inside_figures then work on the merged
 * blocks.
 */
#include "pipeline/lift.hpp"

#include "text/chars.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

namespace quillstone::pipeline {

namespace {

namespace chars = quillstone::text::chars;
using doc::Block;
using doc::BlockKind;
using layout::columns::Band;
using text::lines::Line;

// A caption further than this from its figure belongs to something else.
constexpr float caption_reach_pt = 90.0f;
// Labels drawn just outside a figure's drawing (axis titles, tick labels) still belong to it.
constexpr float figure_inside_share = 0.8f;
// A block with more words than this counts as prose and stays in the text, even inside a figure.
constexpr std::size_t figure_label_max_words = 12;
// Keeps the share test defined for blocks without area.
constexpr float min_block_area = 1.1920929e-7f;

// Position of a block with no known anchor line: as the largest value, it lets every lifted item
// of that page sort ahead of the block.
constexpr std::size_t unplaced = std::numeric_limits<std::size_t>::max();

// Strictly positive overlap; boxes that only touch at an edge do not count.
bool overlap_horizontally(const ir::Rect& a, const ir::Rect& b) {
    return std::min(a.x1, b.x1) > std::max(a.x0, b.x0);
}

SourceIndices identity(std::size_t n) {
    SourceIndices indices(n);
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    return indices;
}

// Keeps the entries whose flag is clear, in order; entries past the flags are kept.
template <class T>
void remove_flagged(std::vector<T>& items, const std::vector<bool>& flagged) {
    // Compacts in place by moving kept items forward; e.g. items [a, b, c, d] with flags [0, 1, 0]
    // become [a, c, d].
    std::size_t kept = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k < flagged.size() && flagged[k])
            continue;
        if (kept != k)
            items[kept] = std::move(items[k]);
        ++kept;
    }
    items.resize(kept);
}

// Takes an equation's number off a line the equation leaves in the text. A line left without
// glyphs goes with the equation's own lines.
void cut_number(const ir::PageRaw& page, PageLines& lines, std::vector<bool>& consumed,
                const FoundEquation::NumberCut& cut) {
    // A cut on a line out of range, or one already taken as part of the equation, is ignored.
    if (cut.line >= lines.size() || consumed[cut.line])
        return;
    Line& line = lines[cut.line];
    // The cut is clamped so that begin <= end <= size: a cut of 5 to 9 on a 7-glyph line erases
    // glyphs 5 and 6, and a reversed cut erases nothing.
    const std::size_t begin = std::min<std::size_t>(cut.begin, line.placed.size());
    const std::size_t end = std::clamp<std::size_t>(cut.end, begin, line.placed.size());
    line.placed.erase(line.placed.begin() + static_cast<std::ptrdiff_t>(begin),
                      line.placed.begin() + static_cast<std::ptrdiff_t>(end));
    if (line.placed.empty()) {
        consumed[cut.line] = true;
        return;
    }
    // The erased glyphs changed the line, so its derived data is rebuilt from the glyphs left and
    // its words segmented again.
    text::lines::recompute(page.glyphs, line);
    text::lines::segment_words(page, line);
}

} // namespace

PageTablesLifted lift_page_tables(const ir::PageRaw& page, PageLines lines,
                                  std::span<const std::vector<ir::Rect>> figures, float body_size,
                                  const TableDetector& detect) {
    PageTablesLifted out;
    std::vector<FoundTable> found;
    // Without a detector nothing is lifted, and the lines pass through with identity indices.
    if (detect) {
        // Figures are looked up by the page's own index, not by list position; a page past the
        // list gets none.
        const std::span<const ir::Rect> page_figures =
            page.index < figures.size() ? std::span<const ir::Rect>(figures[page.index])
                                        : std::span<const ir::Rect>();
        found = detect(page, lines, page_figures, body_size);
    }

    std::vector<bool> consumed(lines.size());
    for (FoundTable& table : found) {
        // A table without a member line on this page sorts after all of the page's text.
        std::size_t position = lines.size();
        for (const std::size_t k : table.lines) {
            if (k >= lines.size())
                continue;
            consumed[k] = true;
            position = std::min(position, k);
        }
        out.tables.push_back({static_cast<std::size_t>(page.index), position, table.bbox,
                              doc::TableData{std::move(table.rows), table.header_rows}});
    }

    // Starting from identity and applying the same flags to indices and lines keeps the two lists
    // parallel.
    out.source_indices = identity(lines.size());
    remove_flagged(out.source_indices, consumed);
    remove_flagged(lines, consumed);
    out.lines = std::move(lines);
    return out;
}

TablesLifted lift_tables(std::span<const ir::PageRaw> pages, std::vector<PageLines> lines,
                         std::span<const std::vector<ir::Rect>> figures, float body_size,
                         const TableDetector& detect) {
    TablesLifted out;
    out.lines.reserve(lines.size());
    out.source_indices.reserve(lines.size());
    // Pages are independent; the driver may run `lift_page_tables` on the task pool instead, as
    // long as it gathers the results in page order.
    for (std::size_t p = 0; p < lines.size(); ++p) {
        // Pages past the raw page list keep their lines untouched with identity indices, so
        // out.lines and out.source_indices always match `lines` in length.
        if (p >= pages.size()) {
            out.source_indices.push_back(identity(lines[p].size()));
            out.lines.push_back(std::move(lines[p]));
            continue;
        }
        PageTablesLifted page =
            lift_page_tables(pages[p], std::move(lines[p]), figures, body_size, detect);
        // Tables are appended page by page, so the result is in page order, then detection order.
        std::move(page.tables.begin(), page.tables.end(), std::back_inserter(out.tables));
        out.lines.push_back(std::move(page.lines));
        out.source_indices.push_back(std::move(page.source_indices));
    }
    return out;
}

// The horizontal span of the column holding a line, at the full height of page_union. The band is
// chosen by the line's vertical middle, top inclusive and bottom exclusive.
ir::Rect column_rect(const Line& line, std::span<const Band> bands, const ir::Rect& page_union) {
    const float middle_y = (line.bbox.y0 + line.bbox.y1) / 2.0f;
    const auto band = std::find_if(bands.begin(), bands.end(), [&](const Band& b) {
        return b.top <= middle_y && middle_y < b.bottom;
    });
    if (band == bands.end() || band->gutters.empty())
        return page_union;
    // A line reaching across a gutter is full width, so it gets the whole union.
    for (const auto& [lo, hi] : band->gutters)
        if (line.bbox.x0 < lo && line.bbox.x1 > hi)
            return page_union;

    const float middle_x = (line.bbox.x0 + line.bbox.x1) / 2.0f;
    float left = page_union.x0;
    float right = page_union.x1;
    for (const auto& [lo, hi] : band->gutters) {
        if (middle_x >= hi) {
            left = std::max(left, hi);
        } else if (middle_x <= lo) {
            right = std::min(page_union.x1, lo);
            break;
        }
    }
    // A gutter outside the union can leave no width; the union is the fallback.
    if (!(left < right))
        return page_union;
    return {left, page_union.y0, right, page_union.y1};
}

// The display detector sees every line and the consumed flags, so it can skip lines taken by an
// earlier equation. A found equation's position is its first line's source index, which compares
// with table positions and block anchors in the page's original numbering.
std::vector<LiftedEquation> lift_page_equations(const ir::PageRaw& page, const ir::FontTable& fonts,
                                                std::span<const Band> bands, PageLines& lines,
                                                SourceIndices& source_indices,
                                                const EquationDetectors& detectors) {
    std::vector<LiftedEquation> out;
    if (lines.empty())
        return out;
    // The union of all the page's lines, used as the fallback column when no band or gutter
    // narrows it.
    ir::Rect page_union = lines.front().bbox;
    for (const Line& line : lines) {
        page_union.x0 = std::min(page_union.x0, line.bbox.x0);
        page_union.y0 = std::min(page_union.y0, line.bbox.y0);
        page_union.x1 = std::max(page_union.x1, line.bbox.x1);
        page_union.y1 = std::max(page_union.y1, line.bbox.y1);
    }

    std::vector<bool> consumed(lines.size());
    for (std::size_t i = 0; detectors.display && i < lines.size(); ++i) {
        if (consumed[i])
            continue;
        const ir::Rect column = column_rect(lines[i], bands, page_union);
        std::optional<FoundEquation> found =
            detectors.display(page, fonts, lines, i, column, consumed);
        if (!found)
            continue;
        // Trimmed LaTeX that comes out empty discards the find, and its lines stay in the text.
        std::string latex(chars::trim(found->latex));
        if (latex.empty())
            continue;
        // The equation sorts at its smallest member line, or at the line the search started from
        // when it lists none.
        std::size_t first = i;
        if (!found->lines.empty())
            first = *std::min_element(found->lines.begin(), found->lines.end());
        for (const std::size_t k : found->lines)
            if (k < consumed.size())
                consumed[k] = true;
        // The cut comes after marking the member lines, so a cut that falls on a member line is
        // skipped. A line the cut empties is consumed as well.
        if (found->number_cut)
            cut_number(page, lines, consumed, *found->number_cut);
        const std::size_t position = first < source_indices.size() ? source_indices[first] : first;
        out.push_back(
            {static_cast<std::size_t>(page.index), position, found->bbox,
             doc::MathData{std::move(latex), std::move(found->number), found->confidence}});
    }

    // Inline detection runs only on lines still in the text, after every display equation on the
    // page is decided.
    if (detectors.inline_math)
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (!consumed[i])
                detectors.inline_math(page, fonts, lines, i);

    // The same flags on both lists keep lines and source indices parallel.
    remove_flagged(lines, consumed);
    remove_flagged(source_indices, consumed);
    return out;
}

// Pages and line lists are paired by list position, bands by the page's own index. The loop stops
// at the shorter of the two lists, so lines past the raw pages are left as they are.
std::vector<LiftedEquation>
lift_equations(std::span<const ir::PageRaw> pages, const ir::FontTable& fonts,
               std::span<const std::vector<Band>> bands, std::vector<PageLines>& lines,
               std::vector<SourceIndices>& source_indices, const EquationDetectors& detectors) {
    // Positions are only comparable through the source indices, so every line list needs one.
    for (std::size_t p = source_indices.size(); p < lines.size(); ++p)
        source_indices.push_back(identity(lines[p].size()));

    std::vector<LiftedEquation> out;
    // As for tables, `lift_page_equations` may run per page on the task pool, gathered in order.
    for (std::size_t p = 0; p < lines.size() && p < pages.size(); ++p) {
        const ir::PageRaw& page = pages[p];
        const std::span<const Band> page_bands = page.index < bands.size()
                                                     ? std::span<const Band>(bands[page.index])
                                                     : std::span<const Band>();
        std::vector<LiftedEquation> found =
            lift_page_equations(page, fonts, page_bands, lines[p], source_indices[p], detectors);
        std::move(found.begin(), found.end(), std::back_inserter(out));
    }
    return out;
}

// A single merge: each lifted block is keyed by (page, position), and each document block by its
// page and the source index of its anchor line. Every lifted item with a key at or below a block's
// key goes in before that block. E.g. a table at (3, 4) lands between page 3 blocks anchored at 2
// and 5. Both lists are walked once, so blocks are expected in page and reading order.
void place_lifted(doc::Document& document, std::span<const std::size_t> line_anchors,
                  std::span<const SourceIndices> source_indices, std::vector<LiftedTable> tables,
                  std::vector<LiftedEquation> equations) {
    using Key = std::pair<std::size_t, std::size_t>; // (page, reading-order position)
    struct Lifted {
        Key key;
        Block block;
    };
    std::vector<Lifted> lifted;
    lifted.reserve(tables.size() + equations.size());
    for (LiftedTable& t : tables) {
        Block b;
        b.kind = BlockKind::Table;
        b.page = t.page;
        b.bbox = t.bbox;
        b.table = std::move(t.data);
        lifted.push_back({{t.page, t.position}, std::move(b)});
    }
    for (LiftedEquation& e : equations) {
        Block b;
        b.kind = BlockKind::Equation;
        b.page = e.page;
        b.bbox = e.bbox;
        b.math = std::move(e.data);
        lifted.push_back({{e.page, e.position}, std::move(b)});
    }
    // Stable: on equal keys tables stay ahead of equations, each in detection order.
    std::stable_sort(lifted.begin(), lifted.end(),
                     [](const Lifted& a, const Lifted& b) { return a.key < b.key; });

    std::vector<Block>& blocks = document.blocks;
    std::vector<Block> placed;
    placed.reserve(blocks.size() + lifted.size());
    auto next = lifted.begin();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // No anchor, a page without indices, or an anchor past them leaves the block unplaced,
        // after all of its page's lifted items.
        std::size_t position = unplaced;
        if (i < line_anchors.size() && blocks[i].page < source_indices.size()) {
            const SourceIndices& indices = source_indices[blocks[i].page];
            if (line_anchors[i] < indices.size())
                position = indices[line_anchors[i]];
        }
        const Key key{blocks[i].page, position};
        // `<=`, so a lifted item whose key ties with a block's goes before the block.
        for (; next != lifted.end() && next->key <= key; ++next)
            placed.push_back(std::move(next->block));
        placed.push_back(std::move(blocks[i]));
    }
    // Items past every block, e.g. on trailing pages with no text, go at the end in key order.
    for (; next != lifted.end(); ++next)
        placed.push_back(std::move(next->block));
    blocks = std::move(placed);
}

// Nearest Caption block on the figure's page that overlaps it horizontally, within
// caption_reach_pt. E.g. figure y 100 to 300: a caption at 310 to 330 is 10 away, one at 40 to 90
// is also 10 away, and an overlapping one is negative, so it wins. On equal distances the earlier
// block is kept.
std::optional<std::size_t> caption_for(std::span<const Block> blocks, std::size_t page,
                                       const ir::Rect& rect) {
    std::optional<std::size_t> best;
    float best_distance = 0.0f;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (b.kind != BlockKind::Caption || b.page != page || !overlap_horizontally(b.bbox, rect))
            continue;
        // Negative when the caption overlaps the figure vertically.
        const float distance = b.bbox.y0 >= rect.y1 ? b.bbox.y0 - rect.y1 : rect.y0 - b.bbox.y1;
        // Written negated so a NaN distance is rejected too.
        if (!(distance <= caption_reach_pt))
            continue;
        if (!best || ir::total_less(distance, best_distance)) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// Scanning back from the end, the figure goes right after the last block on its page that ends at
// or before the figure's top and overlaps it horizontally. Otherwise it goes before the first
// block of this or a later page, or at the end. Returns the index it was given.
std::size_t insert_figure(std::vector<Block>& blocks, std::size_t page, const ir::Rect& rect,
                          std::optional<std::string> asset) {
    std::size_t at = blocks.size();
    bool found = false;
    for (std::size_t i = blocks.size(); i-- > 0;) {
        const Block& b = blocks[i];
        if (b.page == page && b.bbox.y1 <= rect.y0 && overlap_horizontally(b.bbox, rect)) {
            at = i + 1;
            found = true;
            break;
        }
    }
    if (!found) {
        const auto later = std::find_if(blocks.begin(), blocks.end(),
                                        [&](const Block& b) { return b.page >= page; });
        at = static_cast<std::size_t>(later - blocks.begin());
    }
    Block figure;
    figure.kind = BlockKind::Figure;
    figure.page = page;
    figure.bbox = rect;
    figure.asset = std::move(asset);
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), std::move(figure));
    return at;
}

// Drops text blocks that are labels inside a figure. A block counts when its centre lies in the
// figure grown by figure_margin_pt, or when at least figure_inside_share of its area lies inside.
// It must also have at most figure_label_max_words words. E.g. a 10 by 10 block sharing 85 of its
// 100 square points is dropped if it has 12 words or fewer. The first figure that holds a block
// decides it.
void drop_text_inside_figures(std::vector<Block>& blocks,
                              std::span<const FigurePlacement> figures) {
    if (figures.empty())
        return;
    const auto inside_a_figure = [&](const Block& b) {
        if (b.kind == BlockKind::Caption || b.kind == BlockKind::Figure ||
            b.kind == BlockKind::Table || b.kind == BlockKind::Equation)
            return false;
        const float cx = (b.bbox.x0 + b.bbox.x1) / 2.0f;
        const float cy = (b.bbox.y0 + b.bbox.y1) / 2.0f;
        // The floor keeps a zero-area block from passing the share test with no overlap at all (0
        // >= 0.8 * 0).
        const float area = std::max(b.bbox.width() * b.bbox.height(), min_block_area);
        for (const FigurePlacement& f : figures) {
            if (f.page != b.page)
                continue;
            const ir::Rect grown{f.bbox.x0 - figure_margin_pt, f.bbox.y0 - figure_margin_pt,
                                 f.bbox.x1 + figure_margin_pt, f.bbox.y1 + figure_margin_pt};
            const float w = std::min(b.bbox.x1, grown.x1) - std::max(b.bbox.x0, grown.x0);
            const float h = std::min(b.bbox.y1, grown.y1) - std::max(b.bbox.y0, grown.y0);
            const float shared = std::max(w, 0.0f) * std::max(h, 0.0f);
            // The words are counted only for a block in place: most blocks lie outside every
            // figure, and a paragraph's words are many.
            if ((cx >= grown.x0 && cx <= grown.x1 && cy >= grown.y0 && cy <= grown.y1) ||
                shared >= figure_inside_share * area)
                return chars::word_count(b.text, figure_label_max_words) <=
                       figure_label_max_words;
        }
        return false;
    };
    // erase_if keeps the remaining blocks in order.
    std::erase_if(blocks, inside_a_figure);
}

} // namespace quillstone::pipeline
