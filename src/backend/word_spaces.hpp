#pragma once
// Word spaces from pen positions. TeX and most typesetters never draw a space: they move the pen.
// Where the previous glyph's pen ended and the next one starts tells a word gap from a kern far
// better than the ink gap does (side bearings, italic overhangs and accents all disturb ink).

#include "ir/page.hpp"

#include <optional>

namespace quillstone::backend {

// One drawn glyph as the pen saw it, in page space.
struct PenMark {
    ir::Point origin;       // where the glyph's pen started (its baseline origin)
    ir::Point end;          // origin plus the glyph's advance
    ir::Rect ink;           // the glyph's box
    float size = 0;         // font size, positive
    float angle = 0;        // baseline direction, radians
    char32_t first = 0;     // first and last character of its text (0 when it has none)
    char32_t last = 0;
    bool space = false;     // the glyph is itself a white-space character
};

// Where a synthesised space goes: on the next glyph's baseline, between the two pens (or at the
// next glyph's origin when the pen started a new run).
struct SpacePlacement {
    ir::Point origin;
    bool new_run = false;  // the pen left the previous run (another line, direction or place)
};

// Decides whether a word space stands between `prev` and `next`; nothing when it does not.
// Gaps are measured along the previous glyph's baseline in units of the larger font size.
[[nodiscard]] std::optional<SpacePlacement> space_between(const PenMark& prev,
                                                          const PenMark& next);

} // namespace quillstone::backend
