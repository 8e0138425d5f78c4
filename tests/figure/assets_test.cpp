/*
 * Tests for figure asset naming, the relative reference written into Markdown, path joining, and
 * `raster_dpi`, which lowers the resolution so a region's raster stays within `max_raster_pixels`.
 */
#include "figure/assets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillstone::figure {
namespace {

// Numbers below 1000 are padded to three digits; wider ones print in full rather than being cut.
TEST(FigureAssets, NamesAreZeroPaddedToThreeDigits) {
    EXPECT_EQ(asset_name("figure", 1), "figure-001.png");
    EXPECT_EQ(asset_name("equation", 7), "equation-007.png");
    EXPECT_EQ(asset_name("figure", 999), "figure-999.png");
    EXPECT_EQ(asset_name("figure", 1234), "figure-1234.png");
}

// A trailing slash or "." is ignored and the directory's last name is used. When that name is
// "..", the root, empty or not valid UTF-8, the reference falls back to "assets/"; valid multibyte
// names such as "été" are kept.
TEST(FigureAssets, ReferenceUsesTheDirectorysLastName) {
    struct Case {
        std::string dir;
        const char* reference;
    };
    for (const Case& c :
         {Case{"out/imgs", "imgs/figure-001.png"}, Case{"out/imgs/", "imgs/figure-001.png"},
          Case{"out/imgs/.", "imgs/figure-001.png"},
          Case{"out_assets", "out_assets/figure-001.png"},
          Case{"/tmp/x/paper_assets", "paper_assets/figure-001.png"},
          Case{"..", "assets/figure-001.png"}, Case{"out/..", "assets/figure-001.png"},
          Case{"/", "assets/figure-001.png"}, Case{".", "assets/figure-001.png"},
          Case{"", "assets/figure-001.png"}, Case{"out/\xff\xfe", "assets/figure-001.png"},
          Case{"out/\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9/figure-001.png"}})
        EXPECT_EQ(asset_reference(c.dir, "figure-001.png"), c.reference) << c.dir;
}

TEST(FigureAssets, PathJoinsWithOneSeparator) {
    // Exactly one slash joins the two parts, whether or not the directory already ends in one; an
    // empty directory yields the bare file name.
    EXPECT_EQ(asset_path("out/imgs", "figure-001.png"), "out/imgs/figure-001.png");
    EXPECT_EQ(asset_path("out/imgs/", "figure-001.png"), "out/imgs/figure-001.png");
    EXPECT_EQ(asset_path("", "figure-001.png"), "figure-001.png");
}

// Pixel count of a rectangle rasterised at `dpi`: each side in points is scaled by dpi/72. For
// example, the 300 x 200 point figure below at 150 dpi gives 625 x 416.7, about 260,000 pixels.
double pixels(const ir::Rect& r, float dpi) {
    const double scale = double(dpi) / 72.0;
    return double(r.width()) * scale * double(r.height()) * scale;
}

TEST(FigureAssets, RasterResolutionIsBounded) {
    const ir::Rect figure{100, 100, 400, 300};
    EXPECT_EQ(raster_dpi(figure, 150.0f), 150.0f);
    EXPECT_EQ(raster_dpi(figure, 600.0f), 600.0f);

    // A region of 20,000 x 20,000 points at 150 dpi would be 1.7 gigapixels.
    const ir::Rect huge{0, 0, 20000, 20000};
    const float bounded = raster_dpi(huge, 150.0f);
    EXPECT_LT(bounded, 150.0f);
    EXPECT_GT(bounded, 10.0f);
    // The small tolerance allows for float rounding in the lowered dpi.
    EXPECT_LE(pixels(huge, bounded), max_raster_pixels * 1.0001);

    // An absurd resolution gets the largest raster allowed, not an allocation failure.
    for (const float dpi : {100000.0f, std::numeric_limits<float>::infinity()}) {
        const float d = raster_dpi(figure, dpi);
        EXPECT_TRUE(std::isfinite(d)) << dpi;
        // The chosen dpi lands within 0.1% of the pixel ceiling, so the raster is shrunk only as
        // far as needed.
        EXPECT_NEAR(pixels(figure, d), max_raster_pixels, max_raster_pixels * 0.001) << dpi;
    }
    // No resolution at all falls back to the default.
    for (const float dpi : {0.0f, -72.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(raster_dpi(figure, dpi), default_dpi) << dpi;
}

} // namespace
} // namespace quillstone::figure
