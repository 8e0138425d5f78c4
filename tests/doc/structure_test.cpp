// Document structure on the patterns real papers set: front matter, numbered lists, captions,
// headings in the body's size, run-in headings, footnotes and numbering schemes.
#include "doc/assemble.hpp"
#include "support/lines_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstone::doc {
namespace {

using text::lines::Line;
using text::lines::testing::line_at;
using text::lines::testing::LineSpec;
using Pages = std::vector<std::vector<Line>>;

constexpr float body = 10.0f;
constexpr float leading = 12.0f;
constexpr LineSpec wide{};                        // 72..300, the widest line
constexpr LineSpec short_line{72.0f, 160.0f, 10.0f};

LineSpec with(LineSpec layout, float size, bool bold = false) {
    layout.size = size;
    layout.bold = bold;
    return layout;
}

Assembled assemble(const Pages& pages) {
    return assemble_placed(pages, std::vector<float>(pages.size(), 792.0f), {}, body, leading);
}

// The page as the document's second page, where no title is looked for.
Assembled assemble_inner(const std::vector<Line>& page) { return assemble({{}, page}); }

// "kind text" per block, with the level of headings: "h2 A. Data".
std::vector<std::string> outline(const Assembled& a) {
    std::vector<std::string> out;
    for (const Block& b : a.document.blocks) {
        std::string kind;
        switch (b.kind) {
        case BlockKind::Title: kind = "title"; break;
        case BlockKind::Heading: kind = "h" + std::to_string(b.level); break;
        case BlockKind::Paragraph: kind = "p"; break;
        case BlockKind::Caption: kind = "caption"; break;
        case BlockKind::ListItem: kind = b.ordered ? "ol" : "ul"; break;
        case BlockKind::Footnote: kind = "note"; break;
        default: kind = "other"; break;
        }
        out.push_back(kind + " " + b.text);
    }
    return out;
}

using Outline = std::vector<std::string>;

// Paragraph lines from `y`, one leading apart, full width.
void prose(std::vector<Line>& page, float& y, int lines) {
    for (int i = 0; i < lines; ++i, y += leading)
        page.push_back(line_at("running text of a paragraph goes on", y, wide));
}

TEST(Structure, FrontMatterIsNoHeading) {
    // Authors in 12-point type over a 10-point body: large enough for a heading by size.
    std::vector<Line> page{
        line_at("Sparse Lattices for Tides", 80, with(wide, 17)),
        line_at("Ann Author and Bob Author", 120, with(short_line, 12)),
        line_at("Harbour University", 150, with(short_line, 12)),
        line_at("Abstract", 190, with(short_line, 10, true)),
    };
    float y = 210;
    prose(page, y, 2);
    page.push_back(line_at("1 Introduction", y + 20, with(short_line, 12)));
    EXPECT_EQ(outline(assemble({page})),
              (Outline{"title Sparse Lattices for Tides", "p Ann Author and Bob Author",
                       "p Harbour University", "p Abstract",
                       "p running text of a paragraph goes on running text of a paragraph goes on",
                       "h1 1 Introduction"}));

    // Without an abstract or a numbered section on the first page, nothing says where the front
    // matter ends: its headings stay.
    std::vector<Line> bare{line_at("Sparse Lattices for Tides", 80, with(wide, 17)),
                           line_at("Background", 120, with(short_line, 12))};
    EXPECT_EQ(outline(assemble({bare})),
              (Outline{"title Sparse Lattices for Tides", "h1 Background"}));
}

TEST(Structure, NumberedListsBeforeHeadings) {
    std::vector<Line> page;
    float y = 100;
    prose(page, y, 2);
    y += 10;
    // Lower case after the number, or an item's closing ";".
    page.push_back(line_at("1. split the records by year;", y, short_line));
    page.push_back(line_at("2. fit the correction lattice;", y + 20, short_line));
    page.push_back(line_at("3. Issue a forecast;", y + 40, short_line));
    y += 80;
    // Capitals throughout, but each continues the numbering of the one before.
    page.push_back(line_at("1. Precompute the transforms:", y, short_line));
    page.push_back(line_at("2. Sum the correlations:", y + 20, short_line));
    y += 60;
    page.push_back(line_at("4 Results", y, with(short_line, 12)));
    const Outline got = outline(assemble_inner(page));
    EXPECT_EQ(got, (Outline{"p running text of a paragraph goes on running text of a paragraph goes on",
                            "ol 1. split the records by year;", "ol 2. fit the correction lattice;",
                            "ol 3. Issue a forecast;", "ol 1. Precompute the transforms:",
                            "ol 2. Sum the correlations:", "h1 4 Results"}));
}

TEST(Structure, CaptionsNeedALabel) {
    struct Case {
        const char* first;
        const char* second;  // a second line of the same block, or ""
        bool caption;
    };
    const Case cases[] = {
        {"Table 1: Errors of the forecast", "", true},
        {"Fig. 2. The estuary", "", true},
        {"Table 1 | Counts per year", "", true},
        {"Figure 3 \u2014 Maps of the gauges", "", true},
        {"Figure 12a: the first panel", "", true},
        {"Figure S1: supplementary data", "", true},
        {"Figure 3", "Tidal levels at the mouth of the estuary", true},
        {"Table 1 summarises the errors of every model", "", false},
        {"Figure 3 shows the levels at the mouth", "", false},
        {"Figure shows that", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        std::vector<Line> page{line_at(c.first, 300, wide)};
        if (*c.second) page.push_back(line_at(c.second, 312, wide));
        const Assembled a = assemble_inner(page);
        ASSERT_EQ(a.document.blocks.size(), 1u);
        EXPECT_EQ(a.document.blocks[0].kind == BlockKind::Caption, c.caption);
    }
}

TEST(Structure, HeadingsInTheBodySizeStandApart) {
    std::vector<Line> page;
    float y = 100;
    prose(page, y, 2);
    // Set apart by the space below it: a wider gap than the paragraph's own line pitch.
    y += 8;
    page.push_back(line_at("1 Introduction", y, short_line));
    y += 18;
    prose(page, y, 2);
    // Bold, directly followed by another bold numbered heading and then by prose at the same
    // pitch as the paragraph's.
    page.push_back(line_at("2 Method", y, with(short_line, body, true)));
    page.push_back(line_at("2.1 Prologue", y + leading, with(short_line, body, true)));
    y += 2 * leading;
    prose(page, y, 1);
    // Capitals, and a heading that runs over two bold lines, the first one full.
    page.push_back(line_at("3 RESULTS", y, short_line));
    y += leading;
    prose(page, y, 1);
    page.push_back(line_at("3.1 A heading long enough to fill its whole first", y, with(wide, body, true)));
    page.push_back(line_at("line of text", y + leading, with(short_line, body, true)));
    y += 2 * leading;
    prose(page, y, 1);
    // A numbered line in lower case, or one in the paragraph's own set, is text.
    page.push_back(line_at("5 more items follow", y, short_line));
    y += leading;
    prose(page, y, 1);
    const std::string para = "running text of a paragraph goes on";
    EXPECT_EQ(outline(assemble_inner(page)),
              (Outline{"p " + para + " " + para, "h1 1 Introduction", "p " + para + " " + para,
                       "h1 2 Method", "h2 2.1 Prologue", "p " + para, "h1 3 RESULTS", "p " + para,
                       "h2 3.1 A heading long enough to fill its whole first line of text",
                       "p " + para + " 5 more items follow " + para}));
}

TEST(Structure, RunInHeadingsSplitFromTheirParagraph) {
    // "2.1. Setup." in bold, then the paragraph in regular type.
    Line first = line_at("2.1. Setup. We measure the tide at four gauges", 100, wide);
    first.words[1].bold = true;
    first.words[0].bold = true;
    Line italic = line_at("1) Attack model: We assume that an adversary watches", 200, wide);
    for (std::size_t k = 1; k <= 2; ++k) italic.words[k].italic = true;
    Line caps = line_at("3 INTRODUCTION. The interplay between things is old", 300, wide);
    // Initials are no run-in title, bold or not.
    Line initials = line_at("N. V. Smith and others wrote about tides at length", 400, wide);
    initials.words[1].bold = true;
    const Assembled a = assemble_inner({first, line_at("and the river gauge.", 112, short_line),
                                        italic, caps, initials});
    EXPECT_EQ(outline(a), (Outline{"h2 2.1. Setup", "p We measure the tide at four gauges and the river gauge.",
                                   "h2 1) Attack model", "p We assume that an adversary watches",
                                   "h1 3 INTRODUCTION", "p The interplay between things is old",
                                   "p N. V. Smith and others wrote about tides at length"}));
    // Both parts keep the paragraph's place among the blocks.
    EXPECT_EQ(a.line_anchors[0], a.line_anchors[1]);
}

TEST(Structure, FootnotesThatStartWithTheirMarkAreNoHeadings) {
    std::vector<Line> page;
    float y = 100;
    prose(page, y, 3);
    page.push_back(line_at("1 Department of Physics", 700, with(short_line, 8)));
    page.push_back(line_at("\u2020 Equal contribution", 720, with(short_line, 8)));
    const Outline got = outline(assemble_inner(page));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "note 1 Department of Physics");
    EXPECT_EQ(got[2], "note \u2020 Equal contribution");
}

TEST(Structure, FormulasLeftBesideADisplayAreNoHeadings) {
    // Bold mathematics cut off a displayed equation looks like a short bold line.
    std::vector<Line> page;
    float y = 100;
    prose(page, y, 2);
    for (const char* text : {"$c,\\mu$", "$x$ $y_2$", "$x$ Results", "Results"}) {
        y += 20;
        page.push_back(line_at(text, y, with(short_line, body, true)));
        y += 20;
        prose(page, y, 1);
    }
    const Outline got = outline(assemble_inner(page));
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[1], "p $c,\\mu$");
    EXPECT_EQ(got[3], "p $x$ $y_2$");
    EXPECT_EQ(got[5], "h1 $x$ Results");
    EXPECT_EQ(got[7], "h1 Results");
}

TEST(Structure, InitialsAreNoSectionLetters) {
    // Reference entries and bylines open with initials, which read like "A." section letters.
    std::vector<Line> page;
    float y = 100;
    prose(page, y, 2);
    y += 20;
    page.push_back(line_at("A. Einstein. Die Grundlage der allgemeinen Relativit\u00E4tstheorie.", y, wide));
    page.push_back(line_at("Annalen der Physik, 1916.", y + leading, short_line));
    page.push_back(line_at("Y. Y. Wong, 2014, JCAP, 5, 021", y + 40, short_line));
    page.push_back(line_at("B. Results", y + 80, with(short_line, 12)));
    const Outline got = outline(assemble_inner(page));
    ASSERT_EQ(got.size(), 4u);
    // Lettered like list items, as the list rules read them, but no headings.
    EXPECT_EQ(got[1], "ol A. Einstein. Die Grundlage der allgemeinen Relativit\u00E4tstheorie. Annalen der Physik, 1916.");
    EXPECT_EQ(got[2], "ol Y. Y. Wong, 2014, JCAP, 5, 021");
    EXPECT_EQ(got[3], "h1 B. Results");
}

TEST(Structure, LetteredSubsectionsUnderRomanSections) {
    std::vector<Line> page;
    float y = 100;
    for (const char* h : {"I. INTRODUCTION", "II. METHOD", "A. Data", "B. Model", "1) Detail", "III. RESULTS"}) {
        page.push_back(line_at(h, y, with(short_line, 12)));
        y += 30;
        prose(page, y, 1);
        y += 20;
    }
    std::vector<std::string> headings;
    for (const std::string& b : outline(assemble_inner(page)))
        if (b[0] == 'h') headings.push_back(b);
    EXPECT_EQ(headings, (Outline{"h1 I. INTRODUCTION", "h1 II. METHOD", "h2 A. Data", "h2 B. Model",
                                 "h3 1) Detail", "h1 III. RESULTS"}));
}

} // namespace
} // namespace quillstone::doc
