/*
 * Tests extract_bibliography, which rewrites a vector of blocks in place: it finds where a
 * reference list begins (a heading, heading words in a paragraph, or an unheaded run of labelled
 * entries), cuts the list's text into one Reference block per entry with parsed label, authors,
 * title, year and DOI, and moves figures, tables and stray headings inside the list behind the
 * entries. Numeric citations in paragraphs, captions and list items become Markdown links to
 * "#ref-N", but only for labels the list holds; footnote text is left alone. Each test builds
 * blocks with the shared helpers, runs the extraction and compares a one-line-per-block outline.
 * Further tests check linear time on huge or degenerate input, lists assembled from raw lines, and
 * a whole fixture paper.
 */
#include "doc/assemble.hpp"
#include "emit/markdown.hpp"
#include "pipeline/bibliography.hpp"
#include "pipeline/convert.hpp"
#include "support/documents.hpp"
#include "support/lines_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillstone::pipeline {
namespace {

using doc::Block;
using doc::BlockKind;
using emit::testing::block;
using emit::testing::figure;
using emit::testing::heading;
using emit::testing::item;
using emit::testing::para;
using emit::testing::table;
using Blocks = std::vector<Block>;

// A full entry: bracketed label, two authors joined by "and", title, venue, year and a "doi:"
// tail; the first test checks every field parsed from it.
constexpr const char* entry1 =
    "[1] A. Smith and B. Jones. A study of things. J. Phys. 12, 2019. doi:10.1000/xyz123.";
// No DOI, so only label, authors, title and year can be checked against it.
constexpr const char* entry2 = "[2] C. Doe and E. Roe. Another look at things. Nature, 2020.";

// Each block as "kind: text", the way the tables below spell the expected documents.
std::vector<std::string> outline(const Blocks& blocks) {
    std::vector<std::string> out;
    for (const Block& b : blocks) {
        // Kinds missing from the switch print as "?", so an unexpected kind shows up in a mismatch
        // message instead of looking like a known one.
        const char* kind = "?";
        switch (b.kind) {
        case BlockKind::Heading:
            kind = "H";
            break;
        case BlockKind::Paragraph:
            kind = "P";
            break;
        case BlockKind::Reference:
            kind = "R";
            break;
        case BlockKind::Footnote:
            kind = "N";
            break;
        case BlockKind::ListItem:
            kind = "L";
            break;
        case BlockKind::Figure:
            kind = "F";
            break;
        case BlockKind::Table:
            kind = "T";
            break;
        case BlockKind::Caption:
            kind = "C";
            break;
        default:
            break;
        }
        out.push_back(std::string(kind) + ": " + b.text);
    }
    return out;
}

// Gives a block a page, a box 228 points wide and 20 high at x 72, and a 9-point size, so a test
// can tell which source block an entry took its position from; at(b, 4, 100) yields the box {72,
// 100, 300, 120} checked below.
Block at(Block b, std::size_t page, float y) {
    b.page = page;
    b.bbox = {72.0f, y, 300.0f, y + 20.0f};
    b.size = 9.0f;
    return b;
}

// [3] stays plain because no entry carries that label, and "[1, 2]" links each number on its own.
// The "A Appendix" heading closes the list, so the numbered item after it is a citing list item,
// not an entry, and the footnote keeps its raw "[1]".
TEST(ExtractBibliography, NumberedListUnderAHeading) {
    Blocks blocks = {
        para("As shown in [1] and [1, 2], but not [3]."),
        block(BlockKind::Caption, "Figure 1: From [2]."),
        heading(1, "References"),
        at(para(entry1), 4, 100.0f),
        at(para(entry2), 4, 130.0f),
        heading(1, "A Appendix"),
        item(true, "1. Details as in [2]."),
        block(BlockKind::Footnote, "See [1]."),
    };
    extract_bibliography(blocks);
    EXPECT_EQ(outline(blocks),
              (std::vector<std::string>{
                  "P: As shown in [[1](#ref-1)] and [[1](#ref-1), [2](#ref-2)], but not [3].",
                  "C: Figure 1: From [[2](#ref-2)].", "H: References", std::string("R: ") + entry1,
                  std::string("R: ") + entry2, "H: A Appendix",
                  "L: 1. Details as in [[2](#ref-2)].", "N: See [1]."}));

    // Nothing is inserted or removed ahead of the list here, so the first entry stays at index 3.
    const Block& first = blocks[3];
    ASSERT_TRUE(first.reference.has_value());
    const doc::Reference& r = *first.reference;
    EXPECT_EQ(r.label, "1");
    EXPECT_EQ(r.authors, (std::vector<std::string>{"A. Smith", "B. Jones"}));
    EXPECT_EQ(r.title, "A study of things");
    EXPECT_EQ(r.year, 2019);
    EXPECT_EQ(r.doi, "10.1000/xyz123");
    EXPECT_EQ(first.page, 4u);
    // The entry keeps the page, box and size that at() gave its source paragraph.
    EXPECT_EQ(first.bbox, (ir::Rect{72.0f, 100.0f, 300.0f, 120.0f}));
    EXPECT_EQ(first.size, 9.0f);
    EXPECT_EQ(blocks[4].reference->label, "2");
    EXPECT_EQ(blocks[4].bbox.y0, 130.0f);
}

// Each case probes one way the start of the list is found or refused; the outline shows which
// blocks turned into entries.
TEST(ExtractBibliography, WhereTheListBegins) {
    struct Case {
        const char* name;
        Blocks blocks;
        std::vector<std::string> result;
    };
    const std::string r1 = std::string("R: ") + entry1;
    const std::string r2 = std::string("R: ") + entry2;
    // "References 23" reads as a contents line, so the later bare heading opens the list. Heading
    // words trailing a paragraph open it only after a finished sentence, and are cut from that
    // paragraph even with no-break or em spaces or a non-ASCII letter before them. Words run into
    // the first entry are dropped from it. A heading with no entries under it, or heading words in
    // the last block, open nothing.
    const Case cases[] = {
        {"a contents line is not the heading",
         {heading(1, "References 23"), para("Body text."), heading(1, "References"), para(entry1),
          para(entry2)},
         {"H: References 23", "P: Body text.", "H: References", r1, r2}},
        {"a paragraph holding only the heading",
         {para("Body text."), para("7. REFERENCES"), para(entry1), para(entry2)},
         {"P: Body text.", "P: 7. REFERENCES", r1, r2}},
        {"the heading run into the first entry",
         {para("References Smith, J. (2001). A first title. Venue."),
          para("Brown, K. (2002). A second title. Venue.")},
         {"R: Smith, J. (2001). A first title. Venue.",
          "R: Brown, K. (2002). A second title. Venue."}},
        {"the heading cut off a paragraph",
         {para("As noted above. References"), para(entry1), para(entry2)},
         {"P: As noted above.", r1, r2}},
        {"two heading words cut off a paragraph",
         {para("That is all!  Works Cited "), para(entry1), para(entry2)},
         {"P: That is all!", r1, r2}},
        {"the heading cut off a paragraph, no-break and em spaces around it",
         {para("As noted above.\u00A0References\u2003 "), para(entry1), para(entry2)},
         {"P: As noted above.", r1, r2}},
        {"the heading cut off a paragraph ending in a non-ASCII letter",
         {para("As noted by Erd\u0151s.  Bibliography"), para(entry1), para(entry2)},
         {"P: As noted by Erd\u0151s.", r1, r2}},
        {"heading words without a finished sentence before them",
         {para("These are the References"), para(entry1), para(entry2)},
         {"P: These are the References", "P: " + std::string(entry1), "P: " + std::string(entry2)}},
        {"heading words in the last block open nothing",
         {para(entry1), para("As noted above. References")},
         {"P: " + std::string(entry1), "P: As noted above. References"}},
        {"a heading with nothing under it",
         {para("Body [1]."), heading(1, "References"), heading(1, "Appendix"), para(entry1)},
         {"P: Body [1].", "H: References", "H: Appendix", "P: " + std::string(entry1)}},
        {"a running head taken for a heading inside a numbered list",
         {heading(1, "References"), para(entry1), heading(2, "18 A. Author"), para(entry2),
          heading(1, "Appendix"), para("2. More text.")},
         {"H: References", r1, r2, "H: 18 A. Author", "H: Appendix", "P: 2. More text."}},
        {"a heading followed by a label of another shape ends the list",
         {heading(1, "References"), para(entry1), heading(1, "Appendix"), para("2. Step two.")},
         {"H: References", "R: " + std::string(entry1), "H: Appendix", "P: 2. Step two."}},
        {"no heading at all",
         {para(entry1), para(entry2)},
         {"P: " + std::string(entry1), "P: " + std::string(entry2)}},
    };
    // The cases are const and the extraction rewrites its argument, so each runs on a copy.
    for (const Case& c : cases) {
        Blocks blocks = c.blocks;
        extract_bibliography(blocks);
        EXPECT_EQ(outline(blocks), c.result) << c.name;
    }
}

// A letter-spaced "R EFERENCES" counts only when the block is already a heading. Without any
// heading, a list needs more than two dated, labelled entries, and prose that merely opens with
// citations stays prose with no links.
TEST(ExtractBibliography, ListsWithoutAReadableHeading) {
    struct Case {
        const char* name;
        Blocks blocks;
        std::vector<std::string> result;
    };
    const std::string r1 = std::string("R: ") + entry1;
    const std::string r2 = std::string("R: ") + entry2;
    // A third entry, since two are too few to make an unheaded list.
    const std::string e3 = "[3] F. Poe. Third title here. Venue, 2021.";
    const Case cases[] = {
        // Letter-spaced display type loses nothing but its spacing.
        {"a letter-spaced heading",
         {heading(1, "R EFERENCES"), para(entry1), para(entry2)},
         {"H: R EFERENCES", r1, r2}},
        {"a letter-spaced paragraph is no heading",
         {para("R EFERENCES"), para(entry1), para(entry2)},
         {"P: R EFERENCES", "P: " + std::string(entry1), "P: " + std::string(entry2)}},
        // No heading at all: the last paragraph opening with [1] starts a list of dated,
        // labelled entries.
        {"an unheaded list",
         {para("[1] Body text citing."), para("Body."), para(entry1), para(entry2), para(e3)},
         {"P: [[1](#ref-1)] Body text citing.", "P: Body.", r1, r2, "R: " + e3}},
        {"an unheaded list ends at a heading",
         {para(std::string(entry1) + " " + entry2), para(e3), heading(1, "Appendix"),
          para("More.")},
         {r1, r2, "R: " + e3, "H: Appendix", "P: More."}},
        {"two entries are too few",
         {para(entry1), para(entry2)},
         {"P: " + std::string(entry1), "P: " + std::string(entry2)}},
        {"prose opening with a citation",
         {para("[1] showed this. [2] and [3] showed that, in 2001.")},
         {"P: [1] showed this. [2] and [3] showed that, in 2001."}},
    };
    for (const Case& c : cases) {
        Blocks blocks = c.blocks;
        extract_bibliography(blocks);
        EXPECT_EQ(outline(blocks), c.result) << c.name;
    }
}

// Entry [2] begins in the footnote block and ends in the list item, and [3] shares that item, so
// entries are cut from the joined text rather than block by block.
TEST(ExtractBibliography, EntriesCutAcrossBlocksOfEveryTextKind) {
    // The list's text runs through paragraphs, small type at a page foot (footnotes) and
    // numbered blocks (list items); a figure and a table inside it move behind the entries.
    Blocks blocks = {
        heading(1, "References"),
        at(para("[1] A. Smith and B. Jones. A study"), 3, 600.0f),
        figure("Figure", std::nullopt),
        at(block(BlockKind::Footnote, "of things. 2019. [2] C. Doe and E. Roe."), 3, 700.0f),
        table({{"a"}}, 0),
        at(item(true, "Another look. 2020. [3] F. Poe and G. Low. More. 2021."), 4, 80.0f),
        at(para("[4] H. Ito and K. Ode. Last one. 2022."), 4, 200.0f),
    };
    extract_bibliography(blocks);
    EXPECT_EQ(outline(blocks),
              (std::vector<std::string>{
                  "H: References", "R: [1] A. Smith and B. Jones. A study of things. 2019.",
                  "R: [2] C. Doe and E. Roe. Another look. 2020.",
                  "R: [3] F. Poe and G. Low. More. 2021.",
                  "R: [4] H. Ito and K. Ode. Last one. 2022.", "F: Figure", "T: Table"}));
    // Each entry sits where its text begins.
    EXPECT_EQ(blocks[1].bbox.y0, 600.0f);
    // Entry [2] takes the footnote's place at y 700 on page 3, where its text starts, though its
    // year comes from the page-4 item.
    EXPECT_EQ(blocks[2].bbox.y0, 700.0f);
    EXPECT_EQ(blocks[3].page, 4u);
    EXPECT_EQ(blocks[3].bbox.y0, 80.0f);
    EXPECT_EQ(blocks[4].bbox.y0, 200.0f);
    // The 2020 sits in the list-item part of the entry, so the year is parsed after the pieces are
    // joined.
    EXPECT_EQ(blocks[2].reference->year, 2020);
}

// Labels here are bare numbers followed by a space, found mid-paragraph and across the paragraph
// break; the citations [2] and [3] still link to them.
TEST(ExtractBibliography, BareNumberLabels) {
    Blocks blocks = {
        para("As in [2] and [3]."),
        heading(1, "References"),
        para("1 Jane Doe and Ann Poe. One title here. 2005. 2 John Roe. Two titles"),
        para("here. 2006. 3 Ann Poe. Three titles here. 2007."),
    };
    extract_bibliography(blocks);
    EXPECT_EQ(outline(blocks), (std::vector<std::string>{
                                   "P: As in [[2](#ref-2)] and [[3](#ref-3)].", "H: References",
                                   "R: 1 Jane Doe and Ann Poe. One title here. 2005.",
                                   "R: 2 John Roe. Two titles here. 2006.",
                                   "R: 3 Ann Poe. Three titles here. 2007."}));
    EXPECT_EQ(blocks[2].reference->label, "1");
    EXPECT_EQ(blocks[2].reference->authors, (std::vector<std::string>{"Jane Doe", "Ann Poe"}));
    // raw holds the entry text after its label, while the block text keeps the "2 ".
    EXPECT_EQ(blocks[3].reference->raw, "John Roe. Two titles here. 2006.");
}

// Without labels the paragraphs are cut at each "Surname, Initial." author list; nothing can link,
// so [Adams] and [1] stay as written.
TEST(ExtractBibliography, UnnumberedListsLinkNothing) {
    Blocks blocks = {
        para("As in [Adams] and [1]."),
        heading(1, "Bibliography"),
        para("Adams, K. One title here. 2001. Brown, L. Two titles here. 2002."),
        para("Clark, M. Three titles here. 2003."),
    };
    extract_bibliography(blocks);
    EXPECT_EQ(outline(blocks),
              (std::vector<std::string>{"P: As in [Adams] and [1].", "H: Bibliography",
                                        "R: Adams, K. One title here. 2001.",
                                        "R: Brown, L. Two titles here. 2002.",
                                        "R: Clark, M. Three titles here. 2003."}));
    // An entry cut by author list has no label, hence no anchor to link to.
    EXPECT_EQ(blocks[2].reference->label, std::nullopt);
    EXPECT_EQ(blocks[3].reference->year, 2002);

    // Two such entries are too few to cut by author lists: each paragraph is one entry.
    Blocks two = {heading(1, "Bibliography"),
                  para("Adams, K. One title here. 2001. Brown, L. Two titles here. 2002."),
                  para("Clark M. Three titles here. 2003.")};
    // "Clark M." lacks the comma, leaving only two author-list starts, too few to cut by.
    extract_bibliography(two);
    EXPECT_EQ(outline(two),
              (std::vector<std::string>{
                  "H: Bibliography",
                  "R: Adams, K. One title here. 2001. Brown, L. Two titles here. 2002.",
                  "R: Clark M. Three titles here. 2003."}));
}

// Damaged or hostile lists: each is handled in time linear in its size.
TEST(ExtractBibliography, LargeAndDegenerateLists) {
    {
        // 100,000 one-word paragraphs under the heading: no labels, no author lists, so each
        // paragraph becomes an entry of its own.
        Blocks blocks = {heading(1, "References")};
        // One-word paragraphs give no labels or author lists, so each becomes its own entry and
        // the count of blocks is unchanged.
        for (int i = 0; i < 100000; ++i)
            blocks.push_back(para("word"));
        extract_bibliography(blocks);
        ASSERT_EQ(blocks.size(), 100001u);
        EXPECT_EQ(blocks.back().kind, BlockKind::Reference);
        EXPECT_EQ(blocks.back().reference->raw, "word");
    }
    {
        // One entry of a megabyte, between two ordinary ones.
        std::string huge = "[2] A. Smith and B. Jones. ";
        // The filler repeats fragments resembling DOIs, years, year ranges, arXiv tags and open
        // brackets, so every parser of the entry meets many false starts.
        while (huge.size() < (1u << 20))
            huge += "10.1234/ (1999). J. x- 2001-2 arXiv: 10.5 [a [";
        // And one without a single space, its colons never closing an author list.
        std::string colons = "[4]\n";
        // "[4]" followed by lines "1:" with no space anywhere; checked below to end up with an
        // empty author list.
        while (colons.size() < (1u << 20))
            colons += "1:\n";
        Blocks blocks = {para("Cited [1], [2] and [3]."),
                         heading(1, "References"),
                         para(entry1),
                         para(huge),
                         para("[3] C. Doe and E. Roe. Third title here. 2003."),
                         para(colons)};
        extract_bibliography(blocks);
        // Neither long block is split: six blocks in, six out, and the huge entry's text is kept
        // byte for byte.
        ASSERT_EQ(blocks.size(), 6u);
        EXPECT_EQ(blocks[3].text, huge);
        EXPECT_EQ(blocks[3].reference->label, "2");
        EXPECT_EQ(blocks[4].reference->label, "3");
        EXPECT_EQ(blocks[5].reference->label, "4");
        EXPECT_TRUE(blocks[5].reference->authors.empty());
        // Entries 1 to 4 all exist, so each citation in the prose links.
        EXPECT_EQ(blocks[0].text, "Cited [[1](#ref-1)], [[2](#ref-2)] and [[3](#ref-3)].");
    }
    {
        // A label sequence that keeps restarting: only the first run counts, and its last
        // entry holds the rest.
        std::string text;
        // Each repetition is 30 characters: "[1] A. Ode. x. " and "[2] B. Ode. y. ", 15 each.
        for (int i = 0; i < 50000; ++i)
            text += "[1] A. Ode. x. [2] B. Ode. y. ";
        Blocks blocks = {heading(1, "References"), para(text)};
        extract_bibliography(blocks);
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[1].text, "[1] A. Ode. x.");
        // The first entry is its 14 characters; the separating space and the text's final trailing
        // space go too, so the second block holds the size minus 16.
        EXPECT_EQ(blocks[2].text.size(), text.size() - 16);
    }
}

TEST(ExtractBibliography, HundredThousandOneWordLinesUnderTheHeading) {
    // From lines: a bold heading, then one word per line, twelve points apart. They assemble
    // into one paragraph with neither labels nor author lists, which stays one entry.
    using text::lines::testing::line_at;
    std::vector<std::vector<text::lines::Line>> pages(1);
    pages[0].push_back(line_at("References", 100.0f, {72.0f, 150.0f, 12.0f, true}));
    for (int i = 0; i < 100000; ++i)
        pages[0].push_back(line_at("word", 130.0f + 12.0f * static_cast<float>(i)));
    // One page tall enough that all 100,000 lines, the last near y 1,200,130, fall on it.
    const std::vector<float> heights = {1.0e7f};
    doc::Assembled assembled = doc::assemble_placed(pages, heights, {}, 10.0f, 12.0f);
    Blocks& blocks = assembled.document.blocks;
    extract_bibliography(blocks);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].kind, BlockKind::Heading);
    EXPECT_EQ(blocks[1].kind, BlockKind::Reference);
    // 100,000 four-letter words joined by single spaces: 100000 * 5 - 1 = 499,999 characters.
    EXPECT_EQ(blocks[1].text.size(), 100000u * 5 - 1);
}

TEST(ExtractBibliography, FixturePaperEndToEnd) {
    auto converted =
        convert_with(std::string(QUILLSTONE_FIXTURES) + "/one-column.pdf", ConvertOptions{});
    ASSERT_TRUE(converted.ok());
    const doc::Document& d = converted.value();
    std::vector<std::string> labels;
    for (const Block& b : d.blocks)
        if (b.kind == BlockKind::Reference)
            labels.push_back(b.reference->label.value_or("-"));
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3", "4"}));
    const auto second = std::find_if(d.blocks.begin(), d.blocks.end(), [](const Block& b) {
        return b.kind == BlockKind::Reference && b.reference->label == "2";
    });
    ASSERT_NE(second, d.blocks.end());
    EXPECT_EQ(second->reference->authors, (std::vector<std::string>{"L. Moreno", "P. Quist"}));
    EXPECT_EQ(second->reference->title, "Airborne flour in small bakeries");
    EXPECT_EQ(second->reference->year, 2009);

    // Citations in the text link to the anchors written before each entry.
    const std::string md = emit::markdown::render(d);
    EXPECT_NE(md.find("with a smoke wire [[3](#ref-3)]"), std::string::npos);
    // The Markdown writer puts an HTML anchor named after the label before each entry, which the
    // citation links point at.
    EXPECT_NE(md.find("<a id=\"ref-3\"></a>[3] R. Tanaka."), std::string::npos);
}

} // namespace
} // namespace quillstone::pipeline
