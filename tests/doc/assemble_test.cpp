/*
 * Exercises assemble_placed, which turns per-page lists of placed lines into a document of blocks
 * plus line_anchors, the index within its page's list of the line each block starts at. The local
 * assemble wrapper fixes the body size. Unless a case overrides them, it also supplies the
 * leading, an empty vocabulary and three 792-point page heights. Each test lays out lines with
 * line_at and a LineSpec (edges, size, bold), runs the wrapper, and compares block texts, kinds,
 * sizes, boxes, anchors, the chosen title or heading levels. Cases run in loops under
 * SCOPED_TRACE, so a failure names its case.
 */
#include "doc/assemble.hpp"
#include "support/lines_builder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillstone::doc {
namespace {

using text::lines::Line;
using text::lines::testing::line_at;
using text::lines::testing::LineSpec;
using text::lines::testing::vocabulary_of;
using text::vocab::Vocabulary;
using Pages = std::vector<std::vector<Line>>;

constexpr float body_size = 10.0f;
// Default line pitch, and the spacing the multi-line cases use so that their lines form one group.
// GroupsConsecutiveLinesOfOneSize passes 10 instead.
constexpr float leading = 12.0f;
// A line ending at this right edge, 300, reaches the text's edge; JoinsLinesMendingBrokenWords
// relies on that to mend words split by a hyphen.
constexpr LineSpec wide{};                       // 72..300, the widest line of every test page
// A line set with this spec is short, which lets a numbered body-size line pass as a heading in
// ClassifiesGroups where the same line set wide stays a paragraph.
constexpr LineSpec narrow{72.0f, 150.0f, 10.0f}; // about a third of it

// The three 792-point heights cover the pages most tests build; FootnotesNeedAPageHeight passes a
// shorter list to see how a page without a height is treated.
Assembled assemble(const Pages& pages, const Vocabulary& vocabulary = {},
                   float leading_pt = leading,
                   std::vector<float> heights = {792.0f, 792.0f, 792.0f}) {
    return assemble_placed(pages, heights, vocabulary, body_size, leading_pt);
}

// Block texts in document order, so a whole assembly can be checked in one expectation.
std::vector<std::string> texts(const Assembled& a) {
    std::vector<std::string> out;
    for (const Block& b : a.document.blocks)
        out.push_back(b.text);
    return out;
}

// The layout is taken by value, so the constexpr specs stay unchanged and each call returns a copy
// with size and bold replaced.
LineSpec sized(LineSpec layout, float size, bool bold = false) {
    layout.size = size;
    layout.bold = bold;
    return layout;
}

// Nothing in, or only empty pages, must equal a default-constructed Assembled.
TEST(AssemblePlaced, DegenerateInput) {
    EXPECT_EQ(assemble({}), Assembled{});
    EXPECT_EQ(assemble({{}, {}}), Assembled{});
    // A line without words makes no block and no anchor; the next group's anchor is its own
    // index in the page's list.
    const Assembled a = assemble({{line_at("", 100.0f), line_at("four words in here", 200.0f)}});
    // The empty line at index 0 is skipped, so the only block's anchor is 1, the index of the line
    // it starts at.
    EXPECT_EQ(texts(a), (std::vector<std::string>{"four words in here"}));
    EXPECT_EQ(a.line_anchors, (std::vector<std::size_t>{1}));
}

// Two lines on one page either merge into one block (anchors {0}) or stay apart (anchors {0, 1});
// the cases probe the baseline gap, its direction and the size difference.
TEST(AssemblePlaced, GroupsConsecutiveLinesOfOneSize) {
    struct Case {
        const char* name;
        float first_size;
        float second_baseline;
        float second_size;
        std::vector<std::size_t> anchors;
    };
    // With a leading of 10 the gap limit is 14.5 points.
    const Case cases[] = {
        {"exactly 1.45 leadings", 10.0f, 114.5f, 10.0f, {0}},
        {"1.46 leadings", 10.0f, 114.6f, 10.0f, {0, 1}},
        {"same baseline", 10.0f, 100.0f, 10.0f, {0, 1}},
        {"above", 10.0f, 90.0f, 10.0f, {0, 1}},
        {"size step of 0.5", 10.5f, 112.0f, 10.0f, {0, 1}},
        {"size step of 0.4", 10.4f, 112.0f, 10.0f, {0}},
        // Larger type spreads its lines further: 17-point title lines 21 points apart are one
        // group (the limit grows to 14.5 x 1.7 = 24.65), 25 points apart they are not.
        {"large type, its own spacing", 17.0f, 121.0f, 17.0f, {0}},
        {"large type, a gap", 17.0f, 125.0f, 17.0f, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leading here is 10, so the limit is 1.45 x 10 = 14.5. Baselines 100 and 114.5 merge,
        // while 100 and 114.6 split. A second line on the same baseline as the first, or above it,
        // never merges.
        const Assembled a = assemble(
            {{line_at("one two three four", 100.0f, sized(wide, c.first_size)),
              line_at("five six seven eight", c.second_baseline, sized(wide, c.second_size))}},
            {}, 10.0f);
        EXPECT_EQ(a.line_anchors, c.anchors);
        // The ASSERT ends the case before blocks[0] is read if the count is wrong.
        ASSERT_EQ(a.document.blocks.size(), c.anchors.size());
        if (c.anchors.size() == 1) {
            const Block& b = a.document.blocks[0];
            EXPECT_EQ(b.text, "one two three four five six seven eight");
            // Sizes 0.4 apart still merge and 0.5 apart split; the merged block takes the first
            // line's size, 10.4 in the 0.4 case.
            EXPECT_EQ(b.size, c.first_size);
            // The box reaches 0.75 of the size above the first baseline and 0.25 below the last:
            // at 10 points with baselines 100 and 114.5, y0 = 92.5 and y1 = 117.
            EXPECT_EQ(b.bbox.y0, 100.0f - 0.75f * c.first_size);
            EXPECT_EQ(b.bbox.y1, c.second_baseline + 0.25f * c.second_size);
        }
    }
}

TEST(AssemblePlaced, JoinsLinesMendingBrokenWords) {
    using Counts = std::vector<std::pair<std::string, int>>;
    struct Case {
        const char* name;
        const char* first;
        float first_x1;
        const char* second;
        Counts vocabulary;
        const char* joined;
    };
    // Counts handed to vocabulary_of: "multicolumn" seen twice is evidence that the join without
    // the hyphen is a word.
    const Counts known{{"multicolumn", 2}};
    // At the 300 edge, a capital, digits or a compound after the hyphen join with the hyphen kept,
    // while a lone hyphen or punctuation after it keeps a space. A first line ending at 250 keeps
    // both hyphen and space. Without a hyphen, "multi" and "column" join with the known word
    // listed, while "a" and "column" stay apart.
    const Case cases[] = {
        {"known word", "we use a multi-", 300.0f, "column layout here", known,
         "we use a multicolumn layout here"},
        // Without evidence either way a break between plain lower-case letters is a broken
        // word, whatever its length.
        {"no evidence", "we use a multi-", 300.0f, "column layout here", {},
         "we use a multicolumn layout here"},
        {"short word", "and us-", 300.0f, "ing it", {}, "and using it"},
        // Punctuation and marks after the continuation follow it.
        {"comma after the continuation", "a linear regres-", 300.0f, "sion, then more", {},
         "a linear regression, then more"},
        {"footnote mark after it", "for con-", 300.0f, "venience1 we write", {},
         "for convenience1 we write"},
        {"bracket before the head", "(see multi-", 300.0f, "column). Then", known,
         "(see multicolumn). Then"},
        // The document writes the compound with its hyphen, or a compound ends that way.
        {"hyphenated form used", "we use a multi-", 300.0f, "column layout here",
         Counts{{"multi-column", 2}}, "we use a multi-column layout here"},
        {"ends a compound", "the right-", 300.0f, "hand side here", Counts{{"left-hand", 1}},
         "the right-hand side here"},
        {"acronym head", "a BERT-", 300.0f, "based model here", {},
         "a BERT-based model here"},
        {"capital after the hyphen", "the multi-", 300.0f, "Column case here", known,
         "the multi-Column case here"},
        {"stopped short", "we use a multi-", 250.0f, "column layout here", known,
         "we use a multi- column layout here"},
        {"lone hyphen", "values run to -", 300.0f, "column layout here", known,
         "values run to - column layout here"},
        {"compound", "the state-", 300.0f, "of-the-art method", {},
         "the state-of-the-art method"},
        {"compound with punctuation", "the state-", 300.0f, "of-the-art, method", {},
         "the state-of-the-art, method"},
        {"digits after the hyphen", "the COVID-", 300.0f, "19 cases rose", {},
         "the COVID-19 cases rose"},
        {"punctuation after the hyphen", "the multi-", 300.0f, "(x) case here", known,
         "the multi- (x) case here"},
        {"unicode hyphen", "we use a multi\u2010", 300.0f, "column layout here", known,
         "we use a multicolumn layout here"},
        {"split without hyphen", "we use a multi", 300.0f, "column layout here", known,
         "we use a multicolumn layout here"},
        {"plain line break", "we use a", 300.0f, "column layout here", known,
         "we use a column layout here"},
        {"page range", "pages 101\u2013", 300.0f, "118, 2019", {}, "pages 101\u2013118, 2019"},
        {"dash after a word", "this \u2013", 300.0f, "118 is it", {}, "this \u2013 118 is it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first line's right edge varies; the second line is always wide.
        LineSpec first = wide;
        first.x1 = c.first_x1;
        const Assembled a =
            assemble({{line_at(c.first, 100.0f, first), line_at(c.second, 112.0f, wide)}},
                     vocabulary_of(c.vocabulary));
        // Every case yields exactly one block; only the join point differs.
        EXPECT_EQ(texts(a), (std::vector<std::string>{c.joined}));
    }
}

TEST(AssemblePlaced, RightEdgeOfLongGroupsIgnoresOneWideLine) {
    // A wide line (a formula) in a paragraph must not make the others look short: the edge
    // is the median of the lines but the last.
    LineSpec wider = wide;
    wider.x1 = 360.0f;
    const Assembled a = assemble({{line_at("one two three", 100.0f, wide),
                                   line_at("a long formula here", 112.0f, wider),
                                   line_at("we use a multi-", 124.0f, wide),
                                   line_at("column layout", 136.0f, narrow)}});
    EXPECT_EQ(texts(a),
              (std::vector<std::string>{
                  "one two three a long formula here we use a multicolumn layout"}));
}

// The wordless line at 112 sits inside the group, and the texts on either side join with a single
// space, not two.
TEST(AssemblePlaced, LineWithoutWordsAddsNoSpace) {
    const Assembled a = assemble({{line_at("alpha beta gamma delta", 100.0f), line_at("", 112.0f),
                                   line_at("epsilon zeta eta theta", 124.0f)}});
    EXPECT_EQ(texts(a),
              (std::vector<std::string>{"alpha beta gamma delta epsilon zeta eta theta"}));
}

// Leading and trailing white space of any kind (em space, tab, no-break space) comes off the block
// text. Inner spaces and other bytes, such as the stray \xFF, stay.
TEST(AssemblePlaced, TrimsWhiteSpaceOfEveryKindOffTheText) {
    struct Case {
        const char* first;
        const char* second;
        const char* text;
    };
    // The last case's second line holds only white space and adds nothing, not even a joining
    // space.
    const Case cases[] = {
        {"alpha beta", "gamma delta\u2003 \t", "alpha beta gamma delta"},
        {"alpha beta", "gamma \u00E9t\u00E9\u00A0", "alpha beta gamma \u00E9t\u00E9"},
        {"\u2003alpha beta", "gamma delta\xFF \u00A0 ", "alpha beta gamma delta\xFF"},
        {"alpha beta", "\u00A0\u2003", "alpha beta"},
    };
    for (const Case& c : cases) {
        const Assembled a = assemble(
            {{line_at(c.first, 100.0f, narrow), line_at(c.second, 112.0f, narrow)}});
        // Streaming the expected text names the failing case, since this loop has no SCOPED_TRACE.
        EXPECT_EQ(texts(a), (std::vector<std::string>{c.text})) << c.text;
    }
}

// Each case's lines sit on page 1 between two bullet items and become the middle of three blocks;
// the cases pin the boundaries of caption, heading, list item and footnote detection.
TEST(AssemblePlaced, ClassifiesGroups) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        LineSpec layout;
        BlockKind kind;
        bool ordered = false;
        float baseline = 200.0f;
    };
    // Short bold body-size lines: bold alone makes a heading for up to two lines and 14 words,
    // while three lines or 15 words are a paragraph.
    const LineSpec narrow_bold = sized(narrow, 10.0f, true);
    // A caption needs its label and a digit within the first 24 characters, and a roman "IV" is
    // not taken. List markers may run to six bytes, "(1234)", and a bullet must be set apart from
    // its word. 9-point type at baseline 562 of a 792-point page is a footnote, but at 400 or at
    // 9.2 points it is not.
    const Case cases[] = {
        {"caption", {"Figure 3: Results"}, wide, BlockKind::Caption},
        {"caption word without number", {"Figure shows that"}, wide, BlockKind::Paragraph},
        {"abbreviated caption", {"Fig. 2"}, wide, BlockKind::Caption},
        {"roman table number", {"TABLE IV"}, wide, BlockKind::Paragraph},
        {"digit past 24 characters", {"Figure shows the following 3"}, wide, BlockKind::Paragraph},
        {"numbered heading in body size", {"1 Introduction"}, narrow, BlockKind::Heading},
        {"numbered heading as wide as the text", {"1 Introduction"}, wide, BlockKind::Paragraph},
        {"numbered heading with full stop", {"2.1 Setup."}, narrow, BlockKind::Heading},
        {"sentence in large type",
         {"Results were good."},
         sized(narrow, 12.0f),
         BlockKind::Paragraph},
        {"larger type", {"Results"}, sized(narrow, 10.7f), BlockKind::Heading},
        {"barely larger type", {"Results"}, sized(narrow, 10.5f), BlockKind::Paragraph},
        {"bold", {"Results"}, narrow_bold, BlockKind::Heading},
        {"two bold lines", {"Related", "Work"}, narrow_bold, BlockKind::Heading},
        {"three bold lines", {"Related", "Prior", "Work"}, narrow_bold, BlockKind::Paragraph},
        {"14 words", {"a b c d e f g", "h i j k l m n"}, narrow_bold, BlockKind::Heading},
        {"15 words", {"a b c d e f g", "h i j k l m n o"}, narrow_bold, BlockKind::Paragraph},
        {"bullet", {"\u2022 Item"}, wide, BlockKind::ListItem, false},
        {"en dash bullet", {"\u2013 an item"}, wide, BlockKind::ListItem, false},
        {"bullet glued to its word", {"\u2022Item"}, wide, BlockKind::Paragraph},
        {"negative number", {"-5 degrees"}, wide, BlockKind::Paragraph},
        {"lettered item", {"(a) first case"}, wide, BlockKind::ListItem, true},
        {"roman item", {"iv. fourth"}, wide, BlockKind::ListItem, true},
        {"numbered item", {"12) twelve"}, wide, BlockKind::ListItem, true},
        {"capital letter item", {"B. second"}, wide, BlockKind::ListItem, true},
        {"six-byte marker", {"(1234) fits"}, wide, BlockKind::ListItem, true},
        {"seven-byte marker", {"(12345) too long"}, wide, BlockKind::Paragraph},
        {"upper-case roman", {"IV. Results"}, wide, BlockKind::Paragraph},
        {"bracketed label", {"[1] Smith"}, wide, BlockKind::Paragraph},
        {"bare number", {"1 apple"}, wide, BlockKind::Paragraph},
        {"marker alone", {"1."}, wide, BlockKind::Paragraph},
        {"footnote",
         {"This work was supported by a grant."},
         sized(wide, 9.0f),
         BlockKind::Footnote,
         false,
         562.0f},
        {"small type mid-page",
         {"This work was supported by a grant."},
         sized(wide, 9.0f),
         BlockKind::Paragraph,
         false,
         400.0f},
        {"at the footnote size limit",
         {"This work was supported by a grant."},
         sized(wide, 9.2f),
         BlockKind::Paragraph,
         false,
         562.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Between two bullet items, so that a list item here is never isolated; on the second
        // page, so that nothing becomes the title.
        std::vector<Line> page{line_at("\u2022 first item here", 100.0f)};
        // The lines start at the case's own baseline, so the footnote cases can sit low on the
        // page.
        float baseline = c.baseline;
        for (const std::string& text : c.lines) {
            page.push_back(line_at(text, baseline, c.layout));
            // One leading apart, so a case's lines always form a single block.
            baseline += leading;
        }
        // The closing item at 760 stays below every case, including the footnote at 562.
        page.push_back(line_at("\u2022 last item here", 760.0f));
        // The lines go on the second page, index 1, where no title is chosen.
        const Assembled a = assemble({{}, page});
        // Three blocks means the case's lines stayed one block, merged with neither bullet item.
        ASSERT_EQ(a.document.blocks.size(), 3u);
        const Block& b = a.document.blocks[1];
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.ordered, c.ordered);
        EXPECT_EQ(b.page, 1u);
        // Anchors index the page's list: the first bullet is 0, the case starts at 1, and the last
        // bullet follows the case's lines.
        EXPECT_EQ(a.line_anchors, (std::vector<std::size_t>{0, 1, 1 + c.lines.size()}));
    }
}

// The same 9-point line at 562 is a footnote only on the page that has a usable height.
TEST(AssemblePlaced, FootnotesNeedAPageHeight) {
    const LineSpec small = sized(wide, 9.0f);
    const std::vector<Line> page{line_at("This work was supported by a grant.", 562.0f, small)};
    // The first page has no height; the second is past the list and counts as 792 points.
    const Assembled a = assemble({page, page}, {}, leading, {0.0f});
    ASSERT_EQ(a.document.blocks.size(), 2u);
    EXPECT_EQ(a.document.blocks[0].kind, BlockKind::Paragraph);
    EXPECT_EQ(a.document.blocks[1].kind, BlockKind::Footnote);
}

TEST(AssemblePlaced, MergesParagraphFragments) {
    struct Case {
        const char* name;
        const char* last_line;
        const char* fragment;
        float fragment_baseline;
        LineSpec fragment_spec;
        bool merged;
    };
    // The paragraph's last baseline is 112; a fragment 28 points lower starts 1.5 leadings
    // below the paragraph's box.
    const LineSpec right_column{320.0f, 400.0f, 10.0f};
    // An 8-point piece right of the last line, on its baseline; it merges even though it lies
    // outside the paragraph's span.
    const LineSpec small_beside{310.0f, 350.0f, 8.0f};
    // The paragraph box ends at 112 + 0.25 x 10 = 114.5, and a fragment at 140 tops at 132.5: 18
    // points, or 1.5 leadings, below. At 142.4 the top is 134.9, 20.4 points or 1.7 leadings,
    // which splits. No-break and em spaces separate words, so the last word case counts four
    // words.
    const Case cases[] = {
        {"fragment below", "and found consistent results", "and more", 140.0f, wide, true},
        {"capital after a full stop", "and found consistent results.", "The end", 140.0f, wide,
         false},
        {"capital without a full stop", "and found consistent results", "The end", 140.0f, wide,
         true},
        {"the reference list's heading", "and found consistent results", "References", 140.0f,
         wide, false},
        {"four words", "and found consistent results", "and a bit more", 140.0f, wide, false},
        {"three words", "and found consistent results", "and a bit", 140.0f, wide, true},
        {"three words, one space no-break", "and found consistent results", "and\u00A0a bit",
         140.0f, wide, true},
        {"four words, two spaces no-break or em", "and found consistent results",
         "and\u00A0a bit\u2003more", 140.0f, wide, false},
        {"1.7 leadings below", "and found consistent results", "and more", 142.4f, wide, false},
        {"another column", "and found consistent results", "and more", 140.0f, right_column, false},
        {"beside the last line", "and found consistent results", "and more", 112.0f, small_beside,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Assembled a = assemble({{},
                                      {line_at("we measured the effect of the method on", 100.0f),
                                       line_at(c.last_line, 112.0f),
                                       line_at(c.fragment, c.fragment_baseline, c.fragment_spec)}});
        const std::string paragraph =
            std::string("we measured the effect of the method on ") + c.last_line;
        if (c.merged) {
            EXPECT_EQ(texts(a), (std::vector<std::string>{paragraph + " " + c.fragment}));
            // A merged fragment adds no anchor; the block keeps the paragraph's anchor 0.
            EXPECT_EQ(a.line_anchors, (std::vector<std::size_t>{0}));
            const Block& b = a.document.blocks[0];
            // Right edge 300, or 350 for small_beside. The bottom is 142.5 for a fragment at 140,
            // and 114.5 for small_beside, since 112 + 2 is less.
            EXPECT_EQ(b.bbox.x1, std::max(300.0f, c.fragment_spec.x1));
            EXPECT_EQ(b.bbox.y1,
                      std::max(114.5f, c.fragment_baseline + 0.25f * c.fragment_spec.size));
            // The block keeps the paragraph's size even when the 8-point fragment joins.
            EXPECT_EQ(b.size, 10.0f);
        } else {
            EXPECT_EQ(texts(a), (std::vector<std::string>{paragraph, c.fragment}));
            // The separate fragment is anchored at 2, its index in the page's list.
            EXPECT_EQ(a.line_anchors, (std::vector<std::size_t>{0, 2}));
        }
    }

    // Never across a page break.
    const Assembled a = assemble({{line_at("we measured the effect of the method on", 700.0f)},
                                  {line_at("and more", 100.0f)}});
    // The line on the next page is never taken as a fragment of the previous page's paragraph, so
    // two blocks remain.
    EXPECT_EQ(a.document.blocks.size(), 2u);
}

// Each pattern letter is a one-line block. By the expected kinds, an item survives next to another
// item on its page or with one paragraph between (LPL). It is demoted when alone, two blocks from
// the nearest item (LPPL), or when its partner is across a page break (L|L).
TEST(AssemblePlaced, DemotesIsolatedListItems) {
    struct Case {
        const char* pattern; // per page, '|' between pages: L a list item, P a paragraph
        const char* kinds;   // the kinds after assembly, pages run together
    };
    const Case cases[] = {
        {"L", "P"},       {"LP", "PP"},       {"LL", "LL"},  {"LPL", "LPL"},
        {"LPPL", "PPPP"}, {"LPPLL", "PPPLL"}, {"L|L", "PP"}, {"PL|LP", "PPPP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The pattern starts on the second page; each '|' opens a new page and resets the baseline
        // to 100.
        Pages pages{{}, {}}; // the first page stays empty, away from the title choice
        float baseline = 100.0f;
        for (const char* p = c.pattern; *p != '\0'; ++p) {
            if (*p == '|') {
                pages.emplace_back();
                baseline = 100.0f;
                continue;
            }
            // Baselines 40 points apart, so each letter becomes its own block.
            pages.back().push_back(
                line_at(*p == 'L' ? "1. a list item" : "a paragraph of some words", baseline));
            baseline += 40.0f;
        }
        const Assembled a = assemble(pages);
        std::string kinds;
        for (const Block& b : a.document.blocks) {
            // '?' marks any other kind, so an unexpected kind fails the comparison.
            kinds += b.kind == BlockKind::ListItem    ? 'L'
                     : b.kind == BlockKind::Paragraph ? 'P'
                                                      : '?';
            // Demoted items must lose the ordered flag their "1." marker gave them.
            if (b.kind == BlockKind::Paragraph) {
                EXPECT_FALSE(b.ordered);
            }
        }
        EXPECT_EQ(kinds, c.kinds);
    }
}

// One block per entry, 60 points apart, mostly on the first page; each case names which block, if
// any, becomes the Title and supplies document.title.
TEST(AssemblePlaced, ChoosesTheTitle) {
    struct Entry {
        const char* text;
        float size;
        std::size_t page = 0;
    };
    struct Case {
        const char* name;
        std::vector<Entry> blocks;
        std::optional<std::size_t> title;
    };
    // Among the first four blocks the largest size wins, so the 12-point fourth beats the 20-point
    // fifth, which is never looked at. A line below body size, 9.5, or one on the second page
    // yields no title at all.
    const Case cases[] = {
        {"largest candidate",
         {{"Preprint under review", 9.0f},
          {"A Study of Things", 17.0f},
          {"Ann Author and Bob Author", 11.0f}},
         1},
        {"only the first four blocks",
         {{"small print one", 9.0f},
          {"small print two", 9.0f},
          {"small print three", 9.0f},
          {"Modest Title Here", 12.0f},
          {"Huge Fifth Block", 20.0f}},
         3},
        // Of equal sizes the topmost wins, unless it is an author or affiliation line.
        {"equal size, the topmost", {{"First Title", 14.0f}, {"Second Longer Title", 14.0f}}, 0},
        {"all-capitals title over its affiliation",
         {{"LOW SIGNAL REGISTRATION FOR SMALL SATELLITES", 12.0f},
          {"Department of Electrical Engineering, University of Somewhere, USA", 12.0f}},
         0},
        {"affiliation above the title",
         {{"Institute of Tides, Harbour University", 14.0f}, {"Tidal Forecasts", 14.0f}},
         1},
        {"an e-mail address is no title",
         {{"ann@example.org bob@example.org", 14.0f}, {"Tidal Forecasts", 14.0f}},
         1},
        {"a byline is kept when nothing else qualifies",
         {{"Institute of Tides, Harbour University", 14.0f}},
         0},
        {"a final stop in large type", {{"Learned Compression With Codes.", 14.0f}}, 0},
        // A full stop rules out type near the body's size (a sentence); a title set well above
        // it may end with one.
        {"not a title",
         {{"Ends with a stop.", 11.0f},
          {"1 Introduction here", 14.0f},
          {"Word", 14.0f},
          {"body size is enough", 10.0f}},
         3},
        {"never below body size", {{"smaller than body text", 9.5f}}, std::nullopt},
        {"never after the first page", {{"A Study of Things", 17.0f, 1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two pages, so an entry marked page 1 lands on the second page.
        Pages pages(2);
        float baseline = 100.0f;
        for (const Entry& e : c.blocks) {
            pages[e.page].push_back(line_at(e.text, baseline, sized(wide, e.size)));
            baseline += 60.0f;
        }
        const Assembled a = assemble(pages);
        ASSERT_EQ(a.document.blocks.size(), c.blocks.size());
        for (std::size_t i = 0; i < c.blocks.size(); ++i)
            EXPECT_EQ(a.document.blocks[i].kind == BlockKind::Title, c.title == i) << i;
        EXPECT_EQ(a.document.title,
                  c.title ? std::optional<std::string>(c.blocks[*c.title].text) : std::nullopt);
    }
}

TEST(AssemblePlaced, LevelsHeadingsAfterTakingOutTheTitle) {
    // The title is set like a heading but is no longer one when levels are assigned, so the
    // largest remaining heading size is level 1.
    const Assembled a = assemble({{line_at("Big Title Words", 100.0f, sized(narrow, 20.0f, true)),
                                   line_at("Methods", 200.0f, sized(narrow, 14.0f)),
                                   line_at("Results", 300.0f, sized(narrow, 12.0f)),
                                   line_at("Discussion", 400.0f, sized(narrow, 14.0f)),
                                   line_at("what we did and why it matters", 500.0f)}});
    const auto& blocks = a.document.blocks;
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0].kind, BlockKind::Title);
    EXPECT_EQ(a.document.title, "Big Title Words");
    for (std::size_t i = 1; i <= 3; ++i)
        EXPECT_EQ(blocks[i].kind, BlockKind::Heading) << i;
    // The 20-point title is left out of the ranking, so 14 points ranks first and 12 second, and
    // both 14-point headings share level 1.
    EXPECT_EQ(blocks[1].level, 1);
    EXPECT_EQ(blocks[2].level, 2);
    EXPECT_EQ(blocks[3].level, 1);
    EXPECT_EQ(blocks[4].kind, BlockKind::Paragraph);
}

} // namespace
} // namespace quillstone::doc
