#include "figure/regions.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace quillstone::figure {

namespace {

using ir::Rect;

bool near(const Rect& a, const Rect& b) {
    return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) >= -merge_distance_pt &&
           std::min(a.y1, b.y1) - std::max(a.y0, b.y0) >= -merge_distance_pt;
}

Rect unite(const Rect& a, const Rect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

struct CellRange {
    std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // inclusive
    [[nodiscard]] std::size_t count() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
    [[nodiscard]] bool contains(std::size_t x, std::size_t y) const {
        return x >= x0 && x <= x1 && y >= y0 && y <= y1;
    }
};

// A uniform grid over the regions of one merging pass, so that finding the first earlier
// region near a new one looks at its neighbourhood instead of every region so far. A plot of
// thousands of markers would otherwise cost a quadratic number of comparisons. Cells only narrow
// the candidates: the exact test decides, so the result is the same as a plain scan.
class Grid {
  public:
    explicit Grid(const std::vector<Region>& regions) {
        double lo_x = std::numeric_limits<double>::infinity(), lo_y = lo_x;
        double hi_x = -lo_x, hi_y = -lo_x;
        for (const Region& r : regions) {
            for (const double x :
                 {static_cast<double>(r.bbox.x0), static_cast<double>(r.bbox.x1)}) {
                if (!std::isfinite(x))
                    continue;
                lo_x = std::min(lo_x, x);
                hi_x = std::max(hi_x, x);
            }
            for (const double y :
                 {static_cast<double>(r.bbox.y0), static_cast<double>(r.bbox.y1)}) {
                if (!std::isfinite(y))
                    continue;
                lo_y = std::min(lo_y, y);
                hi_y = std::max(hi_y, y);
            }
        }
        x_ = Axis::over(lo_x, hi_x);
        y_ = Axis::over(lo_y, hi_y);
        cells_.resize(x_.count * y_.count);
        ranges_.reserve(regions.size());
    }

    // The index of the first region of `placed` near `rect`, if any.
    [[nodiscard]] std::optional<std::size_t> first_near(const Rect& rect,
                                                        const std::vector<Region>& placed) const {
        const CellRange range = cells_of(rect);
        if (range.count() >= placed.size()) {
            for (std::size_t i = 0; i < placed.size(); ++i)
                if (near(placed[i].bbox, rect))
                    return i;
            return std::nullopt;
        }
        std::optional<std::size_t> first;
        for (std::size_t y = range.y0; y <= range.y1; ++y)
            for (std::size_t x = range.x0; x <= range.x1; ++x)
                for (const std::size_t i : cells_[y * x_.count + x])
                    if ((!first || i < *first) && near(placed[i].bbox, rect))
                        first = i;
        return first;
    }

    // Records that region `id` now covers `rect` (it only ever grows).
    void place(std::size_t id, const Rect& rect) {
        const CellRange range = cells_of(rect);
        if (id == ranges_.size()) {
            ranges_.push_back(range);
            for (std::size_t y = range.y0; y <= range.y1; ++y)
                for (std::size_t x = range.x0; x <= range.x1; ++x)
                    cells_[y * x_.count + x].push_back(id);
            return;
        }
        const CellRange old = ranges_[id];
        if (old.x0 == range.x0 && old.y0 == range.y0 && old.x1 == range.x1 && old.y1 == range.y1)
            return;
        for (std::size_t y = range.y0; y <= range.y1; ++y)
            for (std::size_t x = range.x0; x <= range.x1; ++x)
                if (!old.contains(x, y))
                    cells_[y * x_.count + x].push_back(id);
        ranges_[id] = range;
    }

  private:
    // Cells are at least twice the merging distance wide, and a damaged page with absurd
    // coordinates still gets no more than `max_cells` of them per axis.
    static constexpr double min_cell_pt = 2.0 * merge_distance_pt;
    static constexpr std::size_t max_cells = 256;
    // Each rectangle is widened by a little over half the merging distance, so two near
    // rectangles always share a cell whatever the rounding.
    static constexpr double reach_pt = merge_distance_pt / 2.0 + 1.0;

    struct Axis {
        double origin = 0.0;
        double cell = min_cell_pt;
        std::size_t count = 1;

        static Axis over(double lo, double hi) {
            Axis a;
            if (!(lo <= hi))
                return a;
            const double extent = hi - lo + 2.0 * reach_pt;
            a.origin = lo - reach_pt;
            a.cell = std::max(min_cell_pt, extent / static_cast<double>(max_cells));
            a.count =
                std::clamp<std::size_t>(static_cast<std::size_t>(std::min(
                                            extent / a.cell, static_cast<double>(max_cells))) +
                                            1,
                                        1, max_cells);
            return a;
        }
        // Monotone in `v`, clamped to the grid: rectangles beyond it share the border cells.
        [[nodiscard]] std::size_t index(double v) const {
            const double i = std::floor((v - origin) / cell);
            if (!(i > 0.0))
                return 0;
            if (i >= static_cast<double>(count - 1))
                return count - 1;
            return static_cast<std::size_t>(i);
        }
    };

    [[nodiscard]] CellRange cells_of(const Rect& r) const {
        return {x_.index(static_cast<double>(r.x0) - reach_pt),
                y_.index(static_cast<double>(r.y0) - reach_pt),
                x_.index(static_cast<double>(r.x1) + reach_pt),
                y_.index(static_cast<double>(r.y1) + reach_pt)};
    }

    Axis x_, y_;
    std::vector<std::vector<std::size_t>> cells_;
    std::vector<CellRange> ranges_;
};

bool has_area(const Rect& r) {
    return r.width() > 0.0f && r.height() > 0.0f;
}

} // namespace

std::vector<Region> merge(std::vector<Region> current) {
    // One pass folds every region into the first earlier result near it. A union can reach
    // regions that none of its members reached, so passes repeat until one merges nothing.
    for (;;) {
        Grid grid(current);
        std::vector<Region> out;
        out.reserve(current.size());
        bool merged = false;
        for (const Region& r : current) {
            if (const auto hit = grid.first_near(r.bbox, out)) {
                Region& into = out[*hit];
                into.bbox = unite(into.bbox, r.bbox);
                into.images += r.images;
                into.paths += r.paths;
                grid.place(*hit, into.bbox);
                merged = true;
            } else {
                out.push_back(r);
                grid.place(out.size() - 1, r.bbox);
            }
        }
        current = std::move(out);
        if (!merged)
            return current;
    }
}

bool is_figure(const Region& region, float page_width, float page_height) {
    float page_area = page_width * page_height;
    // A page without a usable size still gets a finite divisor.
    if (!(page_area >= 1.0f))
        page_area = 1.0f;
    const float w = region.bbox.width(), h = region.bbox.height();
    const float share = w * h / page_area;
    if (!(share >= min_page_share && share <= max_page_share))
        return false;
    if (!(std::min(w, h) >= min_side_pt))
        return false;
    return region.images >= 1 || region.paths >= min_paths;
}

std::vector<Region> regions(const ir::PageRaw& page) {
    std::vector<Region> seeds;
    for (const ir::ImageItem& image : page.images)
        if (has_area(image.bbox))
            seeds.push_back({image.bbox, 1, 0});
    for (const ir::PathItem& path : page.paths) {
        // Rules are separators and table borders, not drawing.
        if (path.kind == ir::PathKind::HorizontalRule || path.kind == ir::PathKind::VerticalRule)
            continue;
        if (has_area(path.bbox))
            seeds.push_back({path.bbox, 0, 1});
    }
    if (seeds.empty())
        return {};
    std::vector<Region> merged = merge(std::move(seeds));
    std::erase_if(merged, [&](const Region& r) { return !is_figure(r, page.width, page.height); });
    return merged;
}

} // namespace quillstone::figure
