/*
 * Tests PageBuilder, which takes the reader's glyphs, paths and images in user space, maps them
 * through a page matrix into page space, drops or clips what does not fit, and yields a PageRaw
 * from finish(). It also tests the free helpers is_rectangle and is_letter. Each test builds a
 * Fixture whose builder interns font names into the fixture's own FontTable, so the table can be
 * inspected after finish. finish is called on an rvalue, so a builder is finished once and not
 * used after that.
 */
#include "backend/page_builder.hpp"
#include "text/chars.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cmath>
#include <cstring>

namespace quillstone::backend {
namespace {

using Op = PathCommand::Op;

PathCommand mv(float x, float y) { return {Op::MoveTo, {{x, y}, {}, {}}}; }
PathCommand ln(float x, float y) { return {Op::LineTo, {{x, y}, {}, {}}}; }
// All three control points sit on the end point, so the curve is a straight segment in shape but
// still a curve command. The tests at 886 and in the rectangle cases rely on this.
PathCommand cv(float x, float y) { return {Op::CurveTo, {{x, y}, {x, y}, {x, y}}}; }
PathCommand cl() { return {Op::Close, {}}; }

// A letter page, unrotated: user (x, y) lands at (x, 792 - y).
struct Fixture {
    ir::FontTable fonts;
    // Page index 0, and the matrix for an unrotated 612 by 792 box.
    PageBuilder builder{0, page_matrix({0, 0, 612, 792}, 0), fonts};
};

// Every glyph starts at origin (100, 700) with box x 100 to 106, y 698 to 707, and size 10. A test
// overrides only the fields it exercises.
ReaderGlyph glyph(std::string text, std::string font = "F") {
    ReaderGlyph g;
    g.text = std::move(text);
    g.base_name = std::move(font);
    g.origin = {100, 700};
    g.box = {100, 698, 106, 707};
    g.size = 10;
    return g;
}

TEST(PageBuilderGlyphs, TextRules) {
    Fixture f;
    f.builder.glyph(glyph("\x03"));            // control character only: dropped
    f.builder.glyph(glyph(" "));               // a space is printable
    f.builder.glyph(glyph("\xEF\xAC\x81"));    // U+FB01 expands to "fi"
    f.builder.glyph(glyph("\xC3\xA9"));        // é stays one character
    f.builder.glyph(glyph(""));                // no printable character: dropped
    f.builder.glyph(glyph("\xC2\x85"));        // U+0085 is a C1 control: dropped
    f.builder.glyph(glyph("a\x03"));           // a printable character keeps the whole text
    f.builder.glyph(glyph("\xFF"));            // a damaged byte reads as U+FFFD
    f.builder.glyph(glyph("\xEF\xAC"));        // so does each byte of a cut-off sequence
    f.builder.glyph(glyph("\xF0\x9D\x91\x8E")); // a character outside the BMP is one character
    const ir::PageRaw page = std::move(f.builder).finish();
    // Ten glyphs are offered and three are dropped (the control character, the empty text and
    // U+0085), which leaves seven.
    ASSERT_EQ(page.glyphs.size(), 7u);
    EXPECT_EQ(page.glyphs[0].text, ir::GlyphText::character(U' '));
    // Texts that are not a single plain character are stored as indices into page.expansions, in
    // the order first seen: "fi" is 0, "a\x03" is 1 and the cut-off bytes are 2.
    EXPECT_EQ(page.glyphs[1].text, ir::GlyphText::expanded(0));
    EXPECT_EQ(page.glyphs[2].text, ir::GlyphText::character(U'\u00E9'));
    EXPECT_EQ(page.glyphs[3].text, ir::GlyphText::expanded(1));
    EXPECT_EQ(page.glyphs[4].text, ir::GlyphText::character(U'\uFFFD'));
    EXPECT_EQ(page.glyphs[5].text, ir::GlyphText::expanded(2));
    EXPECT_EQ(page.glyphs[6].text, ir::GlyphText::character(U'\U0001D44E'));
    // The expansions keep each glyph's text byte for byte, including the control byte and the
    // unfinished sequence.
    EXPECT_EQ(page.expansions, (std::vector<std::string>{"fi", "a\x03", "\xEF\xAC"}));
}

TEST(PageBuilderGlyphs, GeometryMapsToPageSpace) {
    Fixture f;
    f.builder.glyph(glyph("A"));
    const ir::Glyph g = std::move(f.builder).finish().glyphs.at(0);
    // With the y flip, y 700 maps to 792 - 700 = 92, and the box's y 698 to 707 maps to 85 to 94.
    EXPECT_EQ(g.origin, (ir::Point{100, 92}));
    EXPECT_EQ(g.bbox, (ir::Rect{100, 85, 106, 94}));
    EXPECT_EQ(g.angle, 0.0f);
    EXPECT_EQ(g.size, 10.0f);
}

TEST(PageBuilderGlyphs, SizeFallback) {
    struct Case {
        float size;
        float angle;
        ir::Rect box;
        float expected;
    };
    // The fallback applies whenever the given size is not a positive finite number. It uses the
    // height for horizontal glyphs and the width for vertical ones, so 7 / 0.7 gives 10.
    const Case cases[] = {
        {0, 0, {0, 0, 5, 7}, 10.0f},                  // horizontal: height / 0.7
        {0, 0, {0, 3, 5, 3}, 1.0f},                   // zero height
        {-4, 0, {0, 0, 5, 7}, 10.0f},                 // negative counts as unknown
        {NAN, 0, {0, 0, 5, 7}, 10.0f},                // so does NaN
        {INFINITY, 0, {0, 0, 5, 7}, 10.0f},           // and infinity
        {0, static_cast<float>(M_PI / 2), {0, 0, 7, 5}, 10.0f},  // vertical: width / 0.7
        {12, 0, {0, 0, 5, 7}, 12.0f},                 // a real size is kept
    };
    for (const Case& c : cases) {
        Fixture f;
        ReaderGlyph g = glyph("x");
        g.size = c.size;
        g.angle = c.angle;
        g.box = c.box;
        f.builder.glyph(g);
        // FLOAT_EQ allows for 7 / 0.7 not being exactly 10 in float.
        EXPECT_FLOAT_EQ(std::move(f.builder).finish().glyphs.at(0).size, c.expected)
            << c.size << " " << c.angle;
    }
}

TEST(PageBuilderGlyphs, FontsAreInternedAndFlagsFollowTheFirstGlyphOfARun) {
    Fixture f;
    ReaderGlyph a = glyph("a", "ABCDEF+CMR10");
    a.style.bold = true;
    a.style.italic = true;
    f.builder.glyph(a);
    ReaderGlyph b = glyph("b", "ABCDEF+CMR10");  // same name: flags reused from the run
    // b has no style set, yet it ends up with a's flags.
    f.builder.glyph(b);
    ReaderGlyph c = glyph("c", "");
    c.resource_name = "F7";  // no declared name: the resource name stands in
    c.style.fixed_pitch = true;
    c.style.serif = true;
    c.style.symbolic = true;
    f.builder.glyph(c);
    const ir::PageRaw page = std::move(f.builder).finish();
    // Names are interned in first-seen order, so index 0 is the first font and index 1 is the
    // resource name "F7".
    EXPECT_EQ(f.fonts.names, (std::vector<std::string>{"ABCDEF+CMR10", "F7"}));
    EXPECT_EQ(page.glyphs[0].flags, 0x101);
    EXPECT_EQ(page.glyphs[1].flags, 0x101);
    EXPECT_EQ(page.glyphs[2].font, 1u);
    EXPECT_EQ(page.glyphs[2].flags, 0x01A);
}

TEST(PageBuilderGlyphs, AngleOfTextRunningUp) {
    Fixture f;
    ReaderGlyph g = glyph("x");
    g.angle = static_cast<float>(M_PI / 2);
    f.builder.glyph(g);
    // The y flip of page space turns an upward angle of pi/2 in user space into -pi/2.
    EXPECT_NEAR(std::move(f.builder).finish().glyphs.at(0).angle, -M_PI / 2, 1e-6);
}

TEST(PageBuilderGlyphs, GeometryIsThePageMatrixBitForBit) {
    // The builder maps an upright page's points without the page matrix's zero tests; it must
    // still give exactly PageMatrix::point's floats, down to the sign of a zero and a NaN.
    const float values[] = {0.0f, -0.0f, 1.5f, -7.25f, 1e-40f, 3e38f, -3e38f, INFINITY, NAN};
    for (const int rotation : {0, 90}) {
        // The second box has a negative-zero x0 and an offset origin, so a signed zero feeds the
        // matrix's offsets.
        for (const ir::Rect box : {ir::Rect{0, 0, 612, 792}, ir::Rect{-0.0f, 10, 600, 800}}) {
            const PageMatrix m = page_matrix(box, rotation);
            for (const float x : values) {
                for (const float y : values) {
                    ir::FontTable fonts;
                    PageBuilder builder(0, m, fonts);
                    ReaderGlyph g = glyph("x");
                    g.origin = {x, y};
                    // The box mixes x and y on purpose, so some boxes come out inverted. Either
                    // way they must match m.rect.
                    g.box = {x, y, y, x};
                    builder.glyph(g);
                    const ir::Glyph out = std::move(builder).finish().glyphs.at(0);
                    const ir::Point origin = m.point(x, y);
                    const ir::Rect bbox = m.rect(g.box);
                    // memcmp compares the bits, so NaN, which never equals itself, and the sign of
                    // zero both count.
                    EXPECT_EQ(std::memcmp(&out.origin, &origin, sizeof origin), 0) << x << " " << y;
                    EXPECT_EQ(std::memcmp(&out.bbox, &bbox, sizeof bbox), 0) << x << " " << y;
                }
            }
        }
    }
}

// A path that is stroked only, never filled, with the given line width.
ReaderPath stroked(std::vector<PathCommand> cmds, float width) {
    ReaderPath p;
    p.commands = std::move(cmds);
    p.stroked = true;
    p.line_width = width;
    return p;
}

// Covers every code point below U+0100, plus dotless i, em space, ideographic space, mathematical
// italic small a (outside the BMP) and U+FFFD, each checked against ICU.
TEST(PageBuilderGlyphs, LetterAndWhiteSpaceAgreeWithIcu) {
    std::vector<char32_t> chars;
    for (char32_t c = 0; c < 0x100; ++c) chars.push_back(c);
    for (const char32_t c : {U'\u0131', U'\u2003', U'\u3000', U'\U0001D44E', U'\uFFFD'})
        chars.push_back(c);
    for (const char32_t c : chars) {
        const auto u = static_cast<UChar32>(c);
        EXPECT_EQ(is_letter(c), static_cast<bool>(u_isalpha(u))) << static_cast<unsigned>(c);
        EXPECT_EQ(text::chars::is_white_space(c),
                  static_cast<bool>(u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)))
            << static_cast<unsigned>(c);
    }
}

TEST(PageBuilderPaths, StrokedHorizontalLineIsARule) {
    Fixture f;
    f.builder.path(stroked({mv(100, 400), ln(300, 400)}, 0.4f));
    const auto paths = std::move(f.builder).finish().paths;
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].kind, ir::PathKind::HorizontalRule);
    EXPECT_NEAR(paths[0].thickness, 0.4f, 1e-4);
    // The length of 200 plus the 0.4 line width gives 200.4.
    EXPECT_NEAR(paths[0].bbox.width(), 200.4f, 1e-4);
    EXPECT_TRUE(paths[0].stroked);
    EXPECT_FALSE(paths[0].filled);
}

TEST(PageBuilderPaths, StrokeOnlyPathSplitsIntoSubPathsButFilledDoesNot) {
    const std::vector<PathCommand> three = {mv(100, 400), ln(300, 400), mv(100, 300),
                                            ln(300, 300), mv(100, 200), ln(300, 200)};
    {
        Fixture f;
        // With stroke only, each of the three move-to sub-paths becomes a rule of its own.
        f.builder.path(stroked(three, 0.5f));
        const auto paths = std::move(f.builder).finish().paths;
        ASSERT_EQ(paths.size(), 3u);
        for (const auto& p : paths) EXPECT_EQ(p.kind, ir::PathKind::HorizontalRule);
    }
    {
        Fixture f;
        ReaderPath p = stroked(three, 0.5f);
        p.filled = true;
        // Once the path is also filled, it stays a single item.
        f.builder.path(p);
        EXPECT_EQ(std::move(f.builder).finish().paths.size(), 1u);
    }
    {
        // Commands before the first move-to are a piece of their own.
        Fixture f;
        f.builder.path(stroked({ln(100, 100), ln(200, 100), mv(100, 50), ln(200, 50)}, 0.5f));
        EXPECT_EQ(std::move(f.builder).finish().paths.size(), 2u);
    }
}

TEST(PageBuilderPaths, StrokedRectangleIsABoxAndACurveMakesItOther) {
    Fixture f;
    f.builder.path(stroked({mv(100, 100), ln(200, 100), ln(200, 150), ln(100, 150), cl()}, 1));
    f.builder.path(stroked({mv(100, 100), ln(200, 100), cv(200, 150), ln(100, 150), cl()}, 1));
    const auto paths = std::move(f.builder).finish().paths;
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].kind, ir::PathKind::Box);
    // 51 equals the rectangle's 50-point height plus the 1-point line width.
    EXPECT_FLOAT_EQ(paths[0].thickness, 51.0f);
    // The only difference from the box above is the curve command.
    EXPECT_EQ(paths[1].kind, ir::PathKind::Other);
}

TEST(PageBuilderPaths, RectangleTest) {
    struct Case {
        const char* name;
        std::vector<PathCommand> cmds;
        bool rect;
    };
    // By these cases the corner tolerance lies between 0.01, which is accepted, and 1, which is
    // not. Collinear middle points are not folded away, so six points fail. A later move-to also
    // rules out a rectangle.
    const Case cases[] = {
        {"closed by close", {mv(0, 0), ln(10, 0), ln(10, 5), ln(0, 5), cl()}, true},
        {"closed by returning", {mv(0, 0), ln(10, 0), ln(10, 5), ln(0, 5), ln(0, 0)}, true},
        {"duplicate points folded", {mv(0, 0), ln(10, 0), ln(10.005f, 0), ln(10, 5), ln(0, 5)}, true},
        {"within tolerance", {mv(0, 0), ln(10, 0.01f), ln(10, 5), ln(0, 5)}, true},
        {"slanted edge", {mv(0, 0), ln(10, 1), ln(10, 5), ln(0, 5)}, false},
        {"triangle", {mv(0, 0), ln(10, 0), ln(10, 5), cl()}, false},
        {"no move-to first", {ln(0, 0), ln(10, 0), ln(10, 5), ln(0, 5)}, false},
        {"second sub-path", {mv(0, 0), ln(10, 0), ln(10, 5), ln(0, 5), mv(1, 1)}, false},
        {"curve", {mv(0, 0), cv(10, 0), ln(10, 5), ln(0, 5)}, false},
        {"six points", {mv(0, 0), ln(5, 0), ln(10, 0), ln(10, 5), ln(5, 5), ln(0, 5)}, false},
        {"one point", {mv(0, 0), cl()}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_rectangle(c.cmds), c.rect) << c.name;
}

TEST(PageBuilderPaths, ClippingAndDropping) {
    Fixture f;
    ReaderPath off;
    off.filled = true;
    off.commands = {mv(700, 100), ln(800, 100), ln(800, 200), ln(700, 200), cl()};
    f.builder.path(off);  // wholly off the page: dropped
    ReaderPath half = off;
    half.commands = {mv(500, 100), ln(800, 100), ln(800, 200), ln(500, 200), cl()};
    // Its right edge runs from x 800 to 612, the page width.
    f.builder.path(half);  // clipped at the right edge
    ReaderPath nan = off;
    nan.commands = {mv(NAN, NAN)};
    f.builder.path(nan);   // no finite box: dropped
    ReaderPath empty;
    empty.filled = true;
    f.builder.path(empty);  // no points: a zero box, dropped by the area test
    const auto paths = std::move(f.builder).finish().paths;
    ASSERT_EQ(paths.size(), 1u);
    // User y 100 to 200 maps to 692 to 592, and x 800 is clipped to 612.
    EXPECT_EQ(paths[0].bbox, (ir::Rect{500, 592, 612, 692}));
    // The clipped rectangle still counts as a box.
    EXPECT_EQ(paths[0].kind, ir::PathKind::Box);
}

TEST(PageBuilderPaths, ColourComesFromFillThenStroke) {
    Fixture f;
    ReaderPath p;
    p.commands = {mv(10, 10), ln(100, 10), ln(100, 100), ln(10, 100), cl()};
    p.filled = true;
    p.fill_rgb[0] = 1;
    p.fill_alpha = 0;
    p.stroked = true;
    p.stroke_rgb[2] = 1;
    p.line_width = 2;
    // This path is both filled and stroked, so its colour comes from the fill.
    f.builder.path(p);
    p.filled = false;
    p.stroke_alpha = 1;
    // With filled cleared, the stroke gives the colour, now with stroke_alpha 1.
    f.builder.path(p);
    const auto paths = std::move(f.builder).finish().paths;
    EXPECT_EQ(paths[0].color, 0x00FF0000u);  // transparent red fill
    EXPECT_EQ(paths[1].color, 0xFF0000FFu);  // opaque blue stroke
}

// The object index counts every image offered, so the one that survives, the third, gets index 2
// even though the two before it were dropped.
TEST(PageBuilderImages, ObjectIndexCountsDroppedImages) {
    Fixture f;
    f.builder.image({{-100, -100, -50, -50}, 10, 10});  // off the page
    f.builder.image({{NAN, 0, 10, 10}, 10, 10});       // not finite
    f.builder.image({{0, 0, 612, 396}, 640, 480});
    const auto images = std::move(f.builder).finish().images;
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].object_index, 2u);
    // User y 0 to 396 maps to page y 396 to 792, the top half of the page turned the other way up.
    EXPECT_EQ(images[0].bbox, (ir::Rect{0, 396, 612, 792}));
    EXPECT_EQ(images[0].pixel_width, 640u);
}

} // namespace
} // namespace quillstone::backend
