#pragma once
// Where the figures of a page are. A PDF has no notion of a figure: one is an embedded image, a
// cluster of vector drawing, or both. Images and drawn shapes that lie close together are
// gathered into one region; what is left after dropping slivers, specks, full-page backgrounds
// and the few boxes of a table frame is taken for a figure.

#include "ir/geometry.hpp"
#include "ir/page.hpp"

#include <cstdint>
#include <vector>

namespace quillstone::figure {

struct Region {
    ir::Rect bbox;            // page space, points
    std::uint32_t images = 0; // image items merged into the region
    std::uint32_t paths = 0;  // vector paths merged into the region
    bool operator==(const Region&) const = default;
};

// Seeds closer than this on both axes belong to the same drawing.
inline constexpr float merge_distance_pt = 24.0f;
// A figure covers at least this share of the page, and at most `max_page_share` (more is a
// background or a frame around the whole page).
inline constexpr float min_page_share = 0.015f;
inline constexpr float max_page_share = 0.85f;
// Narrower than this either way is a rule, a bar or a strip of decoration.
inline constexpr float min_side_pt = 36.0f;
// Without an image, a drawing needs this many paths; fewer are a table frame or an icon.
inline constexpr std::uint32_t min_paths = 8;

// The page's figure regions, in order of their earliest image or path (images first, then
// paths, each in page order).
[[nodiscard]] std::vector<Region> regions(const ir::PageRaw& page);

// Gathers regions until no two lie within `merge_distance_pt` of each other on both axes. Each
// result covers its members' union and sums their counts; results keep the order of their
// earliest member.
[[nodiscard]] std::vector<Region> merge(std::vector<Region> seeds);

// Whether a merged region is kept as a figure on a page of the given size.
[[nodiscard]] bool is_figure(const Region& region, float page_width, float page_height);

} // namespace quillstone::figure
