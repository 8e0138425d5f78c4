/*
 * Tests for the raw page layer: the JSON number and string writers, font interning, glyph text and
 * its expansions, the packed glyph fields, RGBA packing, whole-document output in compact and
 * pretty layouts, `Writer` nesting, and `median`.
 */
#include "ir/page_json.hpp"

#include "ir/geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillstone::ir {
namespace {

// Returns what `append_float` appends for a single value.
std::string floats(float v) {
    std::string out;
    json::append_float(out, v);
    return out;
}

TEST(JsonNumbers, ShortestRoundTripWithWholeNumbersKeepingPointZero) {
    // Whole numbers keep ".0" and others use the shortest digits that read back, e.g. 595.276f.
    // The sign of zero survives, and NaN and infinity become JSON null.
    EXPECT_EQ(floats(612.0f), "612.0");
    EXPECT_EQ(floats(0.1f), "0.1");
    EXPECT_EQ(floats(-0.0f), "-0.0");
    EXPECT_EQ(floats(595.276f), "595.276");
    EXPECT_EQ(floats(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(floats(std::numeric_limits<float>::infinity()), "null");
    // Exponent forms must still read back as the same float.
    for (float v : {1e20f, 3.5e-12f, std::numeric_limits<float>::max()}) {
        const std::string s = floats(v);
        EXPECT_EQ(std::stof(s), v) << s;
    }
}

TEST(JsonStrings, Escaping) {
    std::string out;
    json::append_escaped(out, "q\"b\\\b\t\n\f\r\x01\x1f\x7f\xC3\xA9/");
    EXPECT_EQ(out, "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xC3\xA9/\"");
}

TEST(FontTable, InternReturnsExistingIds) {
    // Ids follow first-seen order, and interning a known name returns its id without adding it
    // again.
    FontTable t;
    EXPECT_EQ(t.intern("A"), 0u);
    EXPECT_EQ(t.intern("B"), 1u);
    EXPECT_EQ(t.intern("A"), 0u);
    EXPECT_EQ(t.names, (std::vector<std::string>{"A", "B"}));
}

TEST(PageRaw, AddExpansion) {
    PageRaw page;
    // Text of exactly one code point is stored inline and adds no expansion. Empty or longer text
    // is appended to `expansions` and referenced by index, starting at 0.
    EXPECT_EQ(page.add_expansion("x"), GlyphText::character(U'x'));
    EXPECT_EQ(page.add_expansion("\xF0\x9D\x91\x8E"), GlyphText::character(U'\U0001D44E'));
    EXPECT_TRUE(page.expansions.empty());
    EXPECT_EQ(page.add_expansion(""), GlyphText::expanded(0));
    EXPECT_EQ(page.add_expansion("fi"), GlyphText::expanded(1));
    EXPECT_EQ(page.expansions, (std::vector<std::string>{"", "fi"}));
    // Damaged bytes count as the U+FFFD each of them reads as.
    EXPECT_EQ(page.add_expansion("\xC3"), GlyphText::character(U'\uFFFD'));
    // Two damaged bytes are two code points, so the text is expanded rather than inline; "é" plus
    // a stray continuation byte counts the same way.
    EXPECT_EQ(page.add_expansion("\xE2\x82"), GlyphText::expanded(2));
    EXPECT_EQ(page.add_expansion("\xC3\xA9\x80"), GlyphText::expanded(3));
    Glyph g;
    g.text = GlyphText::expanded(7);
    // An expansion index past the page's list yields no text instead of reading out of range.
    EXPECT_FALSE(glyph_text(page, g).has_value());
}

TEST(GlyphText, HoldsEveryScalarValueAndNothingBeyond) {
    for (const char32_t c : {U'\0', U'a', U'\uFFFD', U'\U0001D44E', U'\U0010FFFF'})
        EXPECT_EQ(GlyphText::character(c).ch, c);
    // Past U+10FFFF nothing is a character; such a value must not wrap into a real one.
    EXPECT_EQ(GlyphText::character(char32_t{0x110000}).ch, U'\uFFFD');
    // 0x1000041 has 0x41 in its low 21 bits; the test makes sure it still becomes U+FFFD and not
    // 'A'.
    EXPECT_EQ(GlyphText::character(char32_t{0x1000041}).ch, U'\uFFFD');
}

TEST(Glyph, FontFlagsAndGeneratedShareAWordWithoutTouchingEachOther) {
    Glyph g;
    // Fields are set to their largest values first, so any overlap would show up in the
    // neighbouring field.
    g.font = glyph_font(last_glyph_font);
    g.flags = glyph_flags::all;
    EXPECT_FALSE(g.generated);
    g.generated = true;
    EXPECT_EQ(g.font, last_glyph_font);
    EXPECT_EQ(g.flags, glyph_flags::all);
    g.font = glyph_font(3);
    g.flags = glyph_flags::bold;
    EXPECT_TRUE(g.generated);
    EXPECT_EQ(g.flags, glyph_flags::bold);
    // A document with more fonts than a glyph can name gives the rest the last id.
    EXPECT_EQ(glyph_font(last_glyph_font + 1), last_glyph_font);
    EXPECT_EQ(glyph_font(0xFFFFFFFFu), last_glyph_font);
}

TEST(Rgba, Packing) {
    // Alpha is the top byte and red sits at bits 16 to 23, so opaque black is 0xFF000000 and pure
    // red with no alpha is 0x00FF0000.
    EXPECT_EQ(pack_rgba(0, 0, 0, 1), 4278190080u);
    EXPECT_EQ(pack_rgba(1, 0, 0, 0), 16711680u);
    EXPECT_EQ(pack_rgba(2, -1, NAN, 0.5f), 0x80FF0000u);  // clamped; NaN is 0; 127.5 rounds up
    // Every channel value rounds as std::round would: a sweep over the floats of [0, 1] and the
    // neighbours of every halfway point.
    const auto expected = [](float c) {
        return std::min(static_cast<std::uint32_t>(std::round(c * 255.0f)), 255u);
    };
    // The loop steps through float bit patterns from 0 up to 1.0f by 997, covering denormals and
    // every exponent in range.
    for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(1.0f); bits += 997) {
        const float c = std::bit_cast<float>(bits);
        // With the other channels at 0, shifting right by 16 leaves only red.
        EXPECT_EQ(pack_rgba(c, 0, 0, 0) >> 16, expected(c)) << bits;
    }
    for (int k = 0; k < 255; ++k) {
        // For each k, the midpoint (k + 0.5)/255 and the floats on either side probe where
        // rounding flips.
        const float half = (static_cast<float>(k) + 0.5f) / 255.0f;
        for (const float c : {std::nextafter(half, 0.0f), half, std::nextafter(half, 1.0f)})
            EXPECT_EQ(pack_rgba(0, 0, c, 0), expected(c)) << k;
    }
}

// One glyph uses expansion 0 ("fi") with a NaN angle and flags 0x102. The other is a copy with an
// inline "é", angle 0 and `generated` set. The default colour writes as 4278190080 (0xFF000000).
PageRaw sample_page() {
    PageRaw page;
    page.index = 3;
    page.width = 612;
    page.height = 792.5f;
    page.rotation = 90;
    Glyph fi;
    fi.text = page.add_expansion("fi");
    fi.bbox = {1, 2, 3, 4};
    fi.origin = {1, 4};
    fi.size = 10;
    fi.angle = NAN;
    fi.flags = 0x102;
    page.glyphs.push_back(fi);
    Glyph e = fi;
    e.text = GlyphText::character(U'\u00E9');
    e.angle = 0;
    e.generated = true;
    page.glyphs.push_back(e);
    page.paths.push_back(PathItem{{0, 1, 100, 1.5f}, PathKind::HorizontalRule, 0.5f, 0xFF000000u,
                                  false, true});
    page.images.push_back(ImageItem{{0, 0, 10, 10}, 2, 640, 480});
    return page;
}

TEST(PageJson, CompactKeyOrderAndValues) {
    FontTable fonts;
    fonts.intern("ABC+CMR10");
    DocRaw doc{fonts, {sample_page()}};
    // Compact output has no whitespace, and keys appear in a fixed order. Glyph text is tagged
    // "Expanded" with an index or "Char" with the character, and the NaN angle prints as null.
    EXPECT_EQ(
        doc_to_json(doc, json::Layout::Compact),
        R"({"fonts":{"names":["ABC+CMR10"]},"pages":[{"index":3,"width":612.0,"height":792.5,)"
        R"("rotation":90,"glyphs":[{"text":{"Expanded":0},"bbox":{"x0":1.0,"y0":2.0,"x1":3.0,)"
        R"("y1":4.0},"origin":{"x":1.0,"y":4.0},"font":0,"size":10.0,"angle":null,"flags":258,)"
        R"("color":4278190080,"generated":false},{"text":{"Char":"é"},"bbox":{"x0":1.0,"y0":2.0,)"
        R"("x1":3.0,"y1":4.0},"origin":{"x":1.0,"y":4.0},"font":0,"size":10.0,"angle":0.0,)"
        R"("flags":258,"color":4278190080,"generated":true}],"paths":[{"bbox":{"x0":0.0,"y0":1.0,)"
        R"("x1":100.0,"y1":1.5},"kind":"HorizontalRule","thickness":0.5,"color":4278190080,)"
        R"("filled":false,"stroked":true}],"images":[{"bbox":{"x0":0.0,"y0":0.0,"x1":10.0,)"
        R"("y1":10.0},"object_index":2,"pixel_width":640,"pixel_height":480}],)"
        R"("expansions":["fi"]}]})");
}

TEST(PageJson, PrettyEmptyPageSinglePageForm) {
    FontTable fonts;
    PageRaw page;
    page.width = 612;
    page.height = 792;
    // `page_to_json` writes a two-element array: the font table, then the page. Empty lists stay
    // on one line as [].
    EXPECT_EQ(page_to_json(fonts, page, json::Layout::Pretty),
              "[\n"
              "  {\n"
              "    \"names\": []\n"
              "  },\n"
              "  {\n"
              "    \"index\": 0,\n"
              "    \"width\": 612.0,\n"
              "    \"height\": 792.0,\n"
              "    \"rotation\": 0,\n"
              "    \"glyphs\": [],\n"
              "    \"paths\": [],\n"
              "    \"images\": [],\n"
              "    \"expansions\": []\n"
              "  }\n"
              "]");
}

TEST(PageJson, PrettyNesting) {
    std::string out;
    json::Writer w(out, json::Layout::Pretty);
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.number(std::uint64_t{1});
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("b");
    w.boolean(true);
    w.end_object();
    // Each level indents two spaces, keys take ": ", and an empty object prints as {} on one line.
    EXPECT_EQ(out, "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": true\n}");
}

// Cases expect the element at index n/2 after sorting by a total order. In that order -0 comes
// before +0, a negative NaN is lowest and a positive NaN is highest. For example, {0, -0} sorts to
// {-0, 0} and yields 0. An empty list returns the fallback.
TEST(Geometry, MedianIsTheUpperMiddleOfTheTotalOrder) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> values;
        float median;
    };
    const std::vector<Case> cases{
        {{}, 7.0f},  // the fallback
        {{3.0f}, 3.0f},
        {{2.0f, 1.0f}, 2.0f},
        {{5.0f, 1.0f, 4.0f, 1.0f, 3.0f}, 3.0f},
        {{0.0f, -0.0f}, 0.0f},
        {{0.0f, -0.0f, -0.0f}, -0.0f},
        {{-0.0f, -0.0f}, -0.0f},
        {{4.0f, 4.0f, 4.0f, 4.0f}, 4.0f},
        {{nan, 1.0f, 2.0f}, 2.0f},
        {{nan, nan, -inf, 1.0f}, nan},
        {{-nan, inf, -inf}, -inf},
    };
    for (const Case& c : cases) {
        const float m = median(c.values, 7.0f);
        // Bit patterns are compared so that the sign of zero and NaN results are checked, which ==
        // cannot do.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(m), std::bit_cast<std::uint32_t>(c.median))
            << c.values.size() << " values, got " << m;
    }
}

} // namespace
} // namespace quillstone::ir
