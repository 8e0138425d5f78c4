#pragma once
// Ruled tables: text lines enclosed between horizontal rules drawn on the page (the top rule,
// the rule under the header and the bottom rule of a typeset paper), turned into grids of cell
// strings. Columns come from where the enclosed lines put their ink, and the enclosed lines on
// one baseline make one row. A table ruled with vertical lines may draw a single horizontal rule;
// its vertical rules then mark where it begins and ends. Tables drawn without rules are not
// recognised.

#include "ir/geometry.hpp"
#include "ir/page.hpp"
#include "text/lines.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quillstone::table {

struct Table {
    // One row per baseline of the member lines, one string per column; "" for an empty cell.
    std::vector<std::vector<std::string>> rows;
    // The member lines, as indices into the page's line list, row by row and left to right.
    std::vector<std::size_t> lines;
    // From the leftmost to the rightmost end of the table's rules, top rule to bottom rule.
    ir::Rect bbox;
    // Leading rows above the second rule; 0 for a table with only two rules.
    std::size_t header_rows = 0;
    bool operator==(const Table&) const = default;
};

// Where a table caption line stands: its baseline and the middle of its box. Rules on either
// side of one belong to different tables.
struct CaptionAnchor {
    float y = 0.0f;
    float x = 0.0f;
    bool operator==(const CaptionAnchor&) const = default;
};

// The lines that open a table caption ("Table 3:", "TABLE IV.", "Tab. 2"), in line order.
[[nodiscard]] std::vector<CaptionAnchor> caption_lines(std::span<const text::lines::Line> lines);

// The ruled tables of one page, in the order of their top rules. Reads only the page's paths,
// its lines in reading order, the figure regions (rules inside a figure are part of the
// drawing) and the document's body size. A line belongs to at most one table, except a line
// that runs across tables standing side by side: it is cut between them, each table takes its
// part, and such tables come left to right. A line is cut only when every part of it lands in
// a table, so lifting the tables' lines loses no word.
[[nodiscard]] std::vector<Table> detect(const ir::PageRaw& page,
                                        std::span<const text::lines::Line> lines,
                                        std::span<const ir::Rect> figures, float body_size);

} // namespace quillstone::table
