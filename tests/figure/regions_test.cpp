#include "figure/regions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quillstone::figure {
namespace {

using ir::PathKind;
using ir::Rect;

ir::PageRaw page_of(float width = 612.0f, float height = 792.0f) {
    ir::PageRaw page;
    page.width = width;
    page.height = height;
    return page;
}

void image(ir::PageRaw& page, Rect box) {
    page.images.push_back({box, 0, 4, 4});
}

void path(ir::PageRaw& page, Rect box, PathKind kind = PathKind::Other) {
    ir::PathItem item;
    item.bbox = box;
    item.kind = kind;
    page.paths.push_back(item);
}

std::vector<Rect> boxes(const std::vector<Region>& regions) {
    std::vector<Rect> out;
    for (const Region& r : regions)
        out.push_back(r.bbox);
    return out;
}

// Merging is a fixed point of repeated passes: seeds within 24 points on both axes join, and a
// union can reach what none of its members did.
TEST(FigureMerge, DistanceOnBothAxesAndAcrossPasses) {
    struct Case {
        const char* what;
        std::vector<Rect> seeds;
        std::vector<Rect> merged;
    };
    const std::vector<Case> cases = {
        {"20 points apart side by side",
         {{100, 100, 200, 200}, {220, 100, 320, 200}},
         {{100, 100, 320, 200}}},
        {"30 points apart side by side",
         {{100, 100, 200, 200}, {230, 100, 330, 200}},
         {{100, 100, 200, 200}, {230, 100, 330, 200}}},
        {"exactly 24 apart", {{100, 100, 200, 200}, {224, 100, 324, 200}}, {{100, 100, 324, 200}}},
        {"30 apart vertically",
         {{100, 100, 200, 200}, {100, 230, 200, 330}},
         {{100, 100, 200, 200}, {100, 230, 200, 330}}},
        {"near on x, far on y",
         {{100, 100, 200, 200}, {150, 300, 250, 400}},
         {{100, 100, 200, 200}, {150, 300, 250, 400}}},
        // The third seed comes last and bridges the first two in the second pass.
        {"bridged in a later pass",
         {{100, 100, 200, 200}, {230, 100, 330, 200}, {195, 150, 235, 160}},
         {{100, 100, 330, 200}}},
        // Each link is 20 points from the next; the ends are 400 points apart. Listed so that
        // the first pass leaves pieces the second must join.
        {"chain in reverse order",
         {{500, 100, 510, 110},
          {100, 100, 110, 110},
          {130, 100, 140, 110},
          {160, 100, 170, 110},
          {190, 100, 200, 110},
          {220, 100, 230, 110},
          {250, 100, 260, 110},
          {280, 100, 290, 110},
          {310, 100, 320, 110},
          {340, 100, 350, 110},
          {370, 100, 380, 110},
          {400, 100, 410, 110},
          {430, 100, 440, 110},
          {460, 100, 470, 110},
          {480, 100, 490, 110}},
         {{100, 100, 510, 110}}},
        // The union of the first two grows towards the third only after they merge.
        {"growth reaches a far seed",
         {{0, 0, 10, 100}, {0, 110, 100, 120}, {110, 0, 120, 10}},
         {{0, 0, 120, 120}}},
    };
    for (const Case& c : cases) {
        std::vector<Region> seeds;
        for (const Rect& r : c.seeds)
            seeds.push_back({r, 0, 1});
        const auto merged = merge(seeds);
        EXPECT_EQ(boxes(merged), c.merged) << c.what;
        std::uint32_t paths = 0;
        for (const Region& r : merged)
            paths += r.paths;
        EXPECT_EQ(paths, c.seeds.size()) << c.what;
    }
}

// The same merging done the plain way, one comparison per earlier result: what the indexed
// version must reproduce exactly, order and counts included.
std::vector<Region> merge_by_scan(std::vector<Region> current) {
    for (;;) {
        std::vector<Region> out;
        bool merged = false;
        for (const Region& r : current) {
            auto hit = std::find_if(out.begin(), out.end(), [&](const Region& o) {
                return std::min(o.bbox.x1, r.bbox.x1) - std::max(o.bbox.x0, r.bbox.x0) >= -24 &&
                       std::min(o.bbox.y1, r.bbox.y1) - std::max(o.bbox.y0, r.bbox.y0) >= -24;
            });
            if (hit == out.end()) {
                out.push_back(r);
                continue;
            }
            hit->bbox = {std::min(hit->bbox.x0, r.bbox.x0), std::min(hit->bbox.y0, r.bbox.y0),
                         std::max(hit->bbox.x1, r.bbox.x1), std::max(hit->bbox.y1, r.bbox.y1)};
            hit->images += r.images;
            hit->paths += r.paths;
            merged = true;
        }
        current = std::move(out);
        if (!merged)
            return current;
    }
}

TEST(FigureMerge, SameResultAsAPlainScan) {
    std::uint32_t state = 12345;
    const auto next = [&](float range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * range;
    };
    // Sparse and dense scatters, small and large items, on pages of ordinary and absurd size.
    struct Scatter {
        std::size_t count;
        float extent, item;
    };
    for (const Scatter s : {Scatter{50, 600, 10}, Scatter{400, 800, 4}, Scatter{2000, 700, 2},
                            Scatter{300, 20000, 300}, Scatter{200, 300, 80}}) {
        for (int round = 0; round < 5; ++round) {
            std::vector<Region> seeds;
            for (std::size_t i = 0; i < s.count; ++i) {
                const float x = next(s.extent), y = next(s.extent);
                seeds.push_back({{x, y, x + 0.5f + next(s.item), y + 0.5f + next(s.item)},
                                 i % 3 == 0 ? 1u : 0u,
                                 i % 3 == 0 ? 0u : 1u});
            }
            EXPECT_EQ(merge(seeds), merge_by_scan(seeds))
                << s.count << " items over " << s.extent << " points, round " << round;
        }
    }
}

TEST(FigureRegions, SeedsAreImagesAndDrawingNotRules) {
    ir::PageRaw page = page_of();
    // A rule and a zero-height path lie between two images and would bridge them.
    image(page, {100, 100, 250, 250});
    image(page, {300, 100, 450, 250});
    path(page, {240, 170, 310, 171}, PathKind::HorizontalRule);
    path(page, {270, 100, 271, 250}, PathKind::VerticalRule);
    path(page, {240, 200, 310, 200}, PathKind::Other);
    const auto regions = figure::regions(page);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0], (Region{{100, 100, 250, 250}, 1, 0}));
    EXPECT_EQ(regions[1], (Region{{300, 100, 450, 250}, 1, 0}));
    EXPECT_TRUE(figure::regions(page_of()).empty());
}

TEST(FigureRegions, ShareOfThePageAndShortSide) {
    // A 1000 x 1000 page makes shares easy to state: 850 x 1000 is exactly 0.85.
    struct Case {
        const char* what;
        Rect box;
        bool kept;
    };
    for (const Case& c : {Case{"0.85 of the page", {0, 0, 850, 1000}, true},
                          Case{"0.86 of the page", {0, 0, 860, 1000}, false},
                          Case{"the whole page", {0, 0, 1000, 1000}, false},
                          Case{"0.015 of the page", {0, 0, 150, 100}, true},
                          Case{"0.014 of the page", {0, 0, 140, 100}, false},
                          Case{"36 points high", {0, 0, 900, 36}, true},
                          Case{"35 points high, any width", {0, 0, 1000, 35}, false},
                          Case{"35 points wide", {0, 0, 35, 900}, false}}) {
        ir::PageRaw page = page_of(1000, 1000);
        image(page, c.box);
        EXPECT_EQ(figure::regions(page).size(), c.kept ? 1u : 0u) << c.what;
    }
}

TEST(FigureRegions, DrawingWithoutImageNeedsEightPaths) {
    for (const std::size_t count : {7u, 8u}) {
        ir::PageRaw page = page_of();
        // Filled boxes of a bar chart, 10 points apart.
        for (std::size_t i = 0; i < count; ++i) {
            const float x = 100.0f + 30.0f * static_cast<float>(i);
            path(page, {x, 300, x + 20, 400}, PathKind::Box);
        }
        const auto regions = figure::regions(page);
        if (count == 7) {
            EXPECT_TRUE(regions.empty());
        } else {
            ASSERT_EQ(regions.size(), 1u);
            EXPECT_EQ(regions[0], (Region{{100, 300, 330, 400}, 0, 8}));
        }
    }
    // One image is enough, whatever the number of paths.
    ir::PageRaw page = page_of();
    image(page, {100, 100, 200, 200});
    path(page, {190, 190, 260, 260});
    EXPECT_EQ(figure::regions(page), (std::vector<Region>{{{100, 100, 260, 260}, 1, 1}}));
}

TEST(FigureRegions, OrderFollowsTheEarliestMember) {
    ir::PageRaw page = page_of();
    // Paths seed after images: the drawing at the top comes second, behind the image below it.
    for (int i = 0; i < 8; ++i) {
        const float x = 100.0f + 20.0f * static_cast<float>(i);
        path(page, {x, 100, x + 10, 200});
    }
    image(page, {100, 500, 300, 650});
    const auto regions = figure::regions(page);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].images, 1u);
    EXPECT_EQ(regions[1].paths, 8u);
}

TEST(FigureRegions, DamagedGeometryNeverMakesAFigure) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    ir::PageRaw page = page_of();
    image(page, {nan, 100, 200, 200});
    image(page, {100, 100, inf, 200});
    image(page, {-inf, -inf, inf, inf});
    path(page, {0, 0, inf, 10});
    EXPECT_TRUE(figure::regions(page).empty());

    // A page without a size still divides by something finite.
    for (const float side : {0.0f, nan, -5.0f}) {
        ir::PageRaw odd = page_of(side, side);
        image(odd, {0, 0, 100, 100});
        EXPECT_TRUE(figure::regions(odd).empty()) << side;
    }
}

} // namespace
} // namespace quillstone::figure
