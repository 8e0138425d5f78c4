#include "backend/accents.hpp"
#include "backend/page_builder.hpp"
#include "backend/tex_encoding.hpp"
#include "text/lines.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace quillstone::backend {
namespace {

// One glyph as the reader would report it, in page-like coordinates (y down) for readability:
// the builder below maps nothing but flips y.
struct Draw {
    const char* text;
    double x;           // pen origin
    double advance;     // pen end = x + advance
    double ink0, ink1;  // ink extent in x
    double size = 10;
    double y = 100;     // baseline
    double ink_top = 7; // ink height above the baseline
};

float f(double v) { return static_cast<float>(v); }

// Runs the glyphs through the page builder and the line builder and returns the lines' texts.
std::vector<std::string> lines_of(const std::vector<Draw>& draws, ir::PageRaw* page_out = nullptr) {
    ir::FontTable fonts;
    // An identity page matrix up to the flip of y: user y = 792 - page y.
    PageBuilder builder(0, page_matrix({0, 0, 612, 792}, 0), fonts);
    for (const Draw& d : draws) {
        ReaderGlyph g;
        g.text = d.text;
        g.base_name = "F";
        g.size = f(d.size);
        g.origin = {f(d.x), f(792 - d.y)};
        g.pen_end = {f(d.x + d.advance), f(792 - d.y)};
        g.has_pen_end = true;
        g.box = {f(d.ink0), f(792 - d.y - 0.2 * d.size), f(d.ink1), f(792 - d.y + d.ink_top)};
        builder.glyph(g);
    }
    // A second line far below: a page whose pens gave it word spaces somewhere, as every page
    // of running text has.
    for (const auto& [text, x] : {std::pair{"z", 0.0f}, std::pair{"z", 20.0f}}) {
        ReaderGlyph g;
        g.text = text;
        g.base_name = "F";
        g.size = 10;
        g.origin = {x, 100};
        g.pen_end = {x + 5, 100};
        g.has_pen_end = true;
        g.box = {x, 98, x + 5, 107};
        builder.glyph(g);
    }
    const ir::PageRaw page = std::move(builder).finish();
    std::vector<std::string> out;
    for (const auto& line : text::lines::build_lines(page))
        if (line.text() != "z z") out.push_back(line.text());
    if (page_out) *page_out = page;
    return out;
}

using Lines = std::vector<std::string>;

TEST(WordSpaces, PenGapsDecideWordsWhereInkGapsMislead) {
    struct Case {
        const char* name;
        std::vector<Draw> draws;
        Lines expected;
    };
    const Case cases[] = {
        // Digits with wide side bearings: ink gaps of 0.3 sizes, pens touching.
        {"digits",
         {{"2", 0, 5, 1, 4}, {"0", 5, 5, 8, 9}, {"1", 10, 5, 13, 14}, {"6", 15, 5, 18, 19}},
         {"2016"}},
        // No space before closing punctuation even after a loose kern.
        {"citation then period",
         {{"[", 0, 3, 0.5, 2.5}, {"1", 3, 5, 3.5, 7.5}, {"0", 8, 5, 8.5, 12.5},
          {"]", 13, 3, 13.5, 15.5}, {".", 18, 3, 18.5, 19.5}},
         {"[10]."}},
        // An italic f overhangs its pen end into the word gap: ink touches, pens do not.
        {"overhanging f",
         {{"o", 0, 5, 0.3, 4.7}, {"f", 5, 3, 4, 12.5}, {"b", 11.5, 5, 11.8, 16}},
         {"of b"}},
        // Small capitals: a size change with touching pens is still one word.
        {"small capitals",
         {{"I", 0, 4, 0.5, 3.5, 10}, {"N", 4, 6.5, 4.5, 10.5, 8}, {"T", 10.5, 6, 11, 16, 8}},
         {"INT"}},
        // A gap of 0.12 sizes is a kern or italic correction, one of 0.2 a word space.
        {"kern", {{"P", 0, 6, 0.5, 6.5}, {"(", 7.2, 4, 7.5, 10}, {"k", 11.2, 5, 11.5, 16}}, {"P(k"}},
        {"word gap", {{"a", 0, 5, 0.3, 4.7}, {"b", 7, 5, 7.3, 11.7}}, {"a b"}},
        // No space after an opening bracket.
        {"opening bracket", {{"(", 0, 4, 0.5, 3.5}, {"x", 7, 5, 7.3, 11.7}}, {"(x"}},
        // A glyph the reader could not map still moved the pen: no space inside the word.
        {"unmapped glyph",
         {{"d", 0, 5, 0.3, 4.7}, {"e", 5, 5, 5.3, 9.7}, {"\x1c", 10, 5.5, 10.3, 15.2},
          {"n", 15.5, 5, 15.8, 20.2}}, {"den"}},
        // The pen jumping back along the line starts a new run: a space.
        {"jump back",
         {{"x", 100, 5, 100.3, 104.7}, {"y", 105, 5, 105.3, 109.7}, {"a", 40, 5, 40.3, 44.7},
          {"b", 45, 5, 45.3, 49.7}}, {"ab xy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_of(c.draws), c.expected);
    }
}

TEST(WordSpaces, ScriptsAfterItalicCorrection) {
    // A superscript after an italic f: TeX adds the f's italic correction, which is ink, not a
    // gap. A script after a real gap is still a word of its own.
    EXPECT_EQ(lines_of({{"f", 0, 3, 0, 5.5}, {"2", 5.6, 3.5, 5.8, 8.8, 7, 96}}), Lines{"f2"});
    EXPECT_EQ(lines_of({{"a", 0, 5, 0.3, 4.7}, {"2", 8, 3.5, 8.2, 11.2, 7, 96}}), Lines{"a 2"});
}

TEST(WordSpaces, AccentsComposeOntoTheirLetters) {
    // TeX draws the accent first, then steps back to the letter under it.
    EXPECT_EQ(lines_of({{"M", 0, 9, 0.4, 8.6}, {"\u00A8", 10.3, 5, 11.1, 13.9, 10, 100, 9},
                        {"u", 10, 5.5, 10.3, 15.2}, {"n", 15.5, 5.5, 15.8, 20.7}}),
              Lines{"M\u00FCn"});
    // An accent drawn after its letter composes too.
    EXPECT_EQ(lines_of({{"e", 0, 4.5, 0.3, 4.2}, {"\u00B4", 0.4, 5, 1.1, 3.9, 10, 100, 9},
                        {"t", 4.5, 3.5, 4.7, 7.8}}),
              Lines{"\u00E9t"});
    // A dotless i takes the dot-carrying letter's place under the accent.
    EXPECT_EQ(lines_of({{"\u00B4", 0.2, 5, 0.2, 2.5, 10, 100, 9}, {"\u0131", 0, 2.8, 0.2, 2.5}}),
              Lines{"\u00ED"});
    // No precomposed letter (a hat over x in a formula): both glyphs stay.
    ir::PageRaw page;
    lines_of({{"x", 0, 5, 0.3, 4.7}, {"\u02C6", 0.8, 5, 1.2, 4, 10, 100, 9}}, &page);
    EXPECT_EQ(ir::glyph_text(page, page.glyphs[1]), "\u02C6");
    // An ASCII tilde on the baseline is a character, not an accent.
    EXPECT_EQ(lines_of({{"a", 0, 5, 0.3, 4.7}, {"~", 5, 5, 5.3, 9.7}, {"b", 10, 5, 10.3, 14.7}}),
              Lines{"a~b"});
}

TEST(Accents, MarksAndCompositions) {
    EXPECT_EQ(combining_accent(U'\u00A8', false), U'\u0308');
    EXPECT_EQ(combining_accent(U'\u02C7', false), U'\u030C');
    EXPECT_EQ(combining_accent(U'\u0301', false), U'\u0301');
    EXPECT_EQ(combining_accent(U'^', true), U'\u0302');
    EXPECT_EQ(combining_accent(U'^', false), std::nullopt);
    EXPECT_EQ(combining_accent(U'a', true), std::nullopt);
    EXPECT_EQ(compose_accent(U'u', U'\u0308'), U'\u00FC');
    EXPECT_EQ(compose_accent(U'\u0131', U'\u0301'), U'\u00ED');
    EXPECT_EQ(compose_accent(U'x', U'\u0302'), std::nullopt);
    EXPECT_EQ(compose_accent(U'1', U'\u0308'), std::nullopt);
}

TEST(Accents, AsciiAccentsAreOnlyTheRaisedLookAlikes) {
    // combining_accent answers ASCII without asking ICU, which decomposes no ASCII character.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (char32_t c = 0; c < 0x80; ++c) {
        icu::UnicodeString decomposition;
        EXPECT_FALSE(nfkd->getDecomposition(static_cast<UChar32>(c), decomposition)) << static_cast<unsigned>(c);
        const bool look_alike = c == U'^' || c == U'`' || c == U'~';
        EXPECT_EQ(combining_accent(c, true).has_value(), look_alike) << static_cast<unsigned>(c);
        EXPECT_EQ(combining_accent(c, false), std::nullopt) << static_cast<unsigned>(c);
    }
}

TEST(TexEncoding, CorkCodesThatLatin1ReadsWrongly) {
    EXPECT_EQ(t1_text(0x1C), "fi");
    EXPECT_EQ(t1_text(0x1E), "ffi");
    EXPECT_EQ(t1_text(0x15), "\u2013");
    EXPECT_EQ(t1_text(0x10), "\u201C");
    EXPECT_EQ(t1_text(0x7F), "-");
    EXPECT_EQ(t1_text(0x8A), "\u0141");
    EXPECT_EQ(t1_text(0xDF), "SS");
    EXPECT_EQ(t1_text(0xFF), "\u00DF");
    EXPECT_EQ(t1_text('A'), std::nullopt);
    EXPECT_EQ(t1_text(0xFC), std::nullopt);  // ü in both
}

} // namespace
} // namespace quillstone::backend
