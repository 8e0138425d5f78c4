#include "support/lines_builder.hpp"
#include "table/detect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace quillstone::table {
namespace {

using text::lines::Line;
using text::lines::testing::line_at;
using text::lines::testing::LineSpec;

constexpr float body = 10.0f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Cell {
    std::string text;
    float x0 = 0.0f;
    float x1 = 0.0f;
};

// A line whose cells are set at the given x ranges, each cell's words spread over its range.
Line row(const std::vector<Cell>& cells, float baseline) {
    Line line = line_at("", baseline);
    line.words.clear();
    bool first = true;
    for (const Cell& c : cells) {
        const Line part = line_at(c.text, baseline, LineSpec{c.x0, c.x1, body});
        line.words.insert(line.words.end(), part.words.begin(), part.words.end());
        line.bbox.x0 = first ? part.bbox.x0 : std::min(line.bbox.x0, part.bbox.x0);
        line.bbox.x1 = first ? part.bbox.x1 : std::max(line.bbox.x1, part.bbox.x1);
        first = false;
    }
    return line;
}

// Three columns at 100-160, 220-280 and 340-400 points.
Line row3(const std::string& a, const std::string& b, const std::string& c, float baseline) {
    return row({{a, 100, 160}, {b, 220, 280}, {c, 340, 400}}, baseline);
}

// A rule drawn from x0 to x1 whose box spans half a point down from y.
ir::PathItem rule(float x0, float x1, float y) {
    ir::PathItem p;
    p.bbox = {x0, y, x1, y + 0.5f};
    p.kind = ir::PathKind::HorizontalRule;
    p.thickness = 0.5f;
    p.filled = true;
    return p;
}

ir::PageRaw page_with(std::vector<ir::PathItem> paths) {
    ir::PageRaw page;
    page.width = 612;
    page.height = 792;
    page.paths = std::move(paths);
    return page;
}

// A booktabs table under rules at 100 (top), 116 (below the header) and 180 (bottom) from
// 100 to 400 points: one header line and five body lines, with prose above and below.
struct Booktabs {
    ir::PageRaw page = page_with({rule(100, 400, 100), rule(100, 400, 116), rule(100, 400, 180)});
    std::vector<Line> lines{
        line_at("Prose above the table runs across the column.", 90, {100, 400, body}),
        row3("Method", "Speed", "Score", 110),
        row3("alpha", "1.0", "0.31", 128),
        row3("beta", "2.0", "0.42", 140),
        row3("gamma ray", "3.5", "0.5", 152),
        row3("delta", "4.0", "", 164),
        row3("epsilon", "5.0", "0.9", 176),
        line_at("Prose below the table runs across the column.", 195, {100, 400, body}),
    };
};

TEST(Detect, BooktabsTableGivesItsGridHeaderAndBox) {
    const Booktabs t;
    const std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    const Table& table = found[0];
    EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{
                              {"Method", "Speed", "Score"},
                              {"alpha", "1.0", "0.31"},
                              {"beta", "2.0", "0.42"},
                              {"gamma ray", "3.5", "0.5"},
                              {"delta", "4.0", ""},
                              {"epsilon", "5.0", "0.9"},
                          }));
    EXPECT_EQ(table.lines, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(table.header_rows, 1u);
    EXPECT_EQ(table.bbox, (ir::Rect{100, 100, 400, 180.5f}));
}

TEST(Detect, RowsFollowBaselinesWhateverTheReadingOrder) {
    Booktabs t;
    std::swap(t.lines[2], t.lines[5]); // reading order put "delta" before "alpha"
    const std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].lines, (std::vector<std::size_t>{1, 5, 3, 4, 2, 6}));
    EXPECT_EQ(found[0].rows[1][0], "alpha");
}

TEST(Detect, HeaderRowsCountEveryLineAboveTheSecondRuleAndNoneWithTwoRules) {
    Booktabs t;
    // A two-line header: the second line still sits above the rule under the header.
    t.page.paths[1] = rule(100, 400, 130);
    std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].header_rows, 2u);

    t.page.paths.erase(t.page.paths.begin() + 1);
    found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows.size(), 6u);
    EXPECT_EQ(found[0].header_rows, 0u);
}

TEST(Detect, DoubledRulesCountOnceForTheHeader) {
    // \hline\hline above and below the table: the outer rules enclose no row.
    Booktabs t;
    t.page.paths.push_back(rule(100, 400, 98));
    t.page.paths.push_back(rule(100, 400, 182));
    const std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].header_rows, 1u);
    EXPECT_EQ(found[0].bbox, (ir::Rect{100, 100, 400, 180.5f}));
}

TEST(Detect, PiecesOfARowCutAtAGutterAreOneRow) {
    Booktabs t;
    // Line building cut the "beta" row where the page's column gutter crosses it.
    t.lines[3] = row({{"2.0", 220, 280}, {"0.42", 340, 400}}, 140);
    t.lines.push_back(row({{"beta", 100, 160}}, 140.2f));
    const std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].rows.size(), 6u);
    EXPECT_EQ(found[0].rows[2], (std::vector<std::string>{"beta", "2.0", "0.42"}));
    EXPECT_EQ(found[0].lines, (std::vector<std::size_t>{1, 2, 8, 3, 4, 5, 6}));
}

TEST(Detect, OverlappingLinesOnOneBaselineStayRowsOfTheirOwn) {
    Booktabs t;
    t.lines.push_back(row3("again", "6.0", "1.0", 176.1f)); // drawn over "epsilon"
    const std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows.size(), 7u);
}

TEST(Detect, ProseBesideAColumnTableUnderAWideRuleStaysProse) {
    // A running-head rule across the page stacks with the rules of a table in the left column;
    // the right column's lines beside the table are under neither of the table's own rules.
    ir::PageRaw page =
        page_with({rule(50, 560, 60), rule(100, 300, 80), rule(100, 300, 96), rule(100, 300, 150)});
    std::vector<Line> lines{
        row({{"Name", 100, 160}, {"Value", 220, 280}}, 90),
        row({{"one", 100, 160}, {"1", 220, 280}}, 110),
        row({{"two", 100, 160}, {"2", 220, 280}}, 125),
        row({{"three", 100, 160}, {"3", 220, 280}}, 140),
    };
    for (int i = 0; i < 7; ++i)
        lines.push_back(line_at("prose of the right column goes on",
                                90.0f + 12.0f * static_cast<float>(i), {320, 540, body}));
    const std::vector<Table> found = detect(page, lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].lines, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(found[0].rows[0], (std::vector<std::string>{"Name", "Value"}));
    // The running-head rule is none of the table's rules: not in its box, and not the rule
    // under its header.
    EXPECT_EQ(found[0].bbox, (ir::Rect{100, 80, 300, 150.5f}));
    EXPECT_EQ(found[0].header_rows, 1u);
}

// Two rules (the top one fixed) and two table rows between them; whether they stack into a table.
struct StackCase {
    const char* name;
    ir::PathItem lower;
    bool table;
};

void PrintTo(const StackCase& c, std::ostream* os) {
    *os << c.name;
}

class TwoRules : public ::testing::TestWithParam<StackCase> {};

TEST_P(TwoRules, StackOnlyWhenCloseAlignedAndOfComparableWidth) {
    const StackCase& c = GetParam();
    const ir::PageRaw page = page_with({rule(100, 400, 100), c.lower});
    const std::vector<Line> lines{row({{"a", 110, 130}, {"b", 250, 270}}, 112),
                                  row({{"c", 110, 130}, {"d", 250, 270}}, 124)};
    EXPECT_EQ(detect(page, lines, {}, body).size(), c.table ? 1u : 0u);
}

// The top rule's box ends at 100.5, so a rule at 420.5 is 320 points below it.
INSTANTIATE_TEST_SUITE_P(
    Detect, TwoRules,
    ::testing::Values(StackCase{"gap_320", rule(100, 400, 420.5f), true},
                      StackCase{"gap_321", rule(100, 400, 421.5f), false},
                      // 75 of 300 points is a quarter; 74 is less.
                      StackCase{"width_quarter", rule(100, 175, 140), true},
                      StackCase{"width_below_quarter", rule(100, 174, 140), false},
                      // Overlap over the shorter (200-point) rule: 120 is 60 %, 119 is less.
                      StackCase{"overlap_60", rule(280, 480, 140), true},
                      StackCase{"overlap_below_60", rule(281, 481, 140), false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Detect, ARuleJoinsTheStackItOverlapsMostTheLaterOneOnTies) {
    // Two open stacks, from 100 to 400 and (started later) from 300 to 600, and a 200-point
    // rule below both: the stack it joins decides the table's box.
    struct Case {
        float x0;
        ir::Rect bbox;
    };
    const Case cases[] = {
        {240, {100, 100, 440, 160.5f}}, // overlaps the first by 80 %, the second by 70 %
        {250, {250, 105, 600, 160.5f}}, // 75 % each: the later stack wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        const ir::PageRaw page =
            page_with({rule(100, 400, 100), rule(300, 600, 105), rule(c.x0, c.x0 + 200, 160)});
        std::vector<Line> lines;
        for (const float baseline : {120.0f, 135.0f, 150.0f})
            lines.push_back(row({{"a", 300, 340}, {"b", 380, 420}}, baseline));
        const std::vector<Table> found = detect(page, lines, {}, body);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].bbox, c.bbox);
        EXPECT_EQ(found[0].rows.size(), 3u);
    }
}

// Two booktabs tables 60 points apart, and what stands between them.
struct Pair {
    ir::PageRaw page = page_with({rule(100, 400, 100), rule(100, 400, 116), rule(100, 400, 160),
                                  rule(100, 400, 220), rule(100, 400, 236), rule(100, 400, 280)});
    std::vector<Line> lines{
        row3("A", "B", "C", 110), row3("a1", "b1", "c1", 130), row3("a2", "b2", "c2", 145),
        row3("D", "E", "F", 230), row3("d1", "e1", "e1", 250), row3("d2", "e2", "f2", 265),
    };
};

TEST(Detect, CaptionBetweenStacksKeepsTablesApartOnlyWithinTheirSpan) {
    Pair p;
    const float caption_at = 190;
    p.lines.insert(p.lines.begin() + 3,
                   line_at("Table 2: Second results.", caption_at, {180, 320, body}));
    std::vector<Table> found = detect(p.page, p.lines, {}, body);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].bbox, (ir::Rect{100, 100, 400, 160.5f}));
    EXPECT_EQ(found[1].bbox, (ir::Rect{100, 220, 400, 280.5f}));
    EXPECT_EQ(found[1].rows[0], (std::vector<std::string>{"D", "E", "F"}));
    EXPECT_EQ(found[1].lines, (std::vector<std::size_t>{4, 5, 6}));

    // In the next column of the page the caption belongs to something else: one stack, and the
    // caption line is no row of it because it lies outside the table's width.
    p.lines[3] = line_at("Table 2: Second results.", caption_at, {430, 560, body});
    found = detect(p.page, p.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows.size(), 6u);
    EXPECT_EQ(found[0].header_rows, 1u);
}

TEST(Detect, FigureBetweenStacksKeepsTablesApart) {
    const Pair p;
    // Anywhere across the page, as long as it lies in the gap between the rules.
    const std::vector<ir::Rect> figures{{450, 170, 560, 210}};
    EXPECT_EQ(detect(p.page, p.lines, figures, body).size(), 2u);
    // Reaching over a rule it is not between them.
    const std::vector<ir::Rect> over{{450, 150, 560, 210}};
    EXPECT_EQ(detect(p.page, p.lines, over, body).size(), 1u);
}

TEST(Detect, RulesInsideAFigureAreNotTableRules) {
    const Booktabs t;
    const std::vector<ir::Rect> whole{{90, 90, 410, 190}};
    EXPECT_TRUE(detect(t.page, t.lines, whole, body).empty());
    // A figure that merely overlaps the rules leaves them alone.
    const std::vector<ir::Rect> partial{{90, 90, 300, 190}};
    EXPECT_EQ(detect(t.page, t.lines, partial, body).size(), 1u);
}

TEST(Detect, NeedsOneRuleTwelveBodySizesWide) {
    for (const float width : {119.0f, 120.0f}) {
        SCOPED_TRACE(width);
        const ir::PageRaw page = page_with({rule(100, 100 + width, 100), rule(100, 200, 140)});
        const std::vector<Line> lines{row({{"a", 105, 120}, {"b", 150, 170}}, 115),
                                      row({{"c", 105, 120}, {"d", 150, 170}}, 130)};
        EXPECT_EQ(detect(page, lines, {}, body).size(), width >= 120.0f ? 1u : 0u);
    }
}

TEST(Detect, ColumnsCloserThanTheMinimumGapMerge) {
    // Blank bins 60..65 (6 of them) separate the columns; with 5 they are a word space.
    struct Case {
        float second_x0;
        std::size_t tables;
    };
    for (const Case c : {Case{166, 1}, Case{165, 0}}) {
        SCOPED_TRACE(c.second_x0);
        const ir::PageRaw page = page_with({rule(100, 400, 100), rule(100, 400, 180)});
        std::vector<Line> lines;
        for (int i = 0; i < 4; ++i)
            lines.push_back(row({{"left", 100, 160}, {"right", c.second_x0, 220}},
                                115.0f + 15.0f * static_cast<float>(i)));
        const std::vector<Table> found = detect(page, lines, {}, body);
        ASSERT_EQ(found.size(), c.tables);
        if (c.tables == 1) {
            EXPECT_EQ(found[0].rows[0], (std::vector<std::string>{"left", "right"}));
        }
    }
}

TEST(Detect, GapsStayWhenNoMoreThanAThirdOfTheRowsInkThem) {
    // Set densely enough that its word spaces stay narrower than a column gap.
    const std::string note = "a note that spans the whole table from its left edge to its right "
                             "edge and says a good deal more than that";
    // Ten rows make the threshold 3: three note rows across the whole width leave the gaps
    // between columns alone, a fourth fills them and the table collapses into one column.
    for (const int notes : {3, 4}) {
        SCOPED_TRACE(notes);
        const ir::PageRaw page = page_with({rule(100, 400, 100), rule(100, 400, 250)});
        std::vector<Line> lines;
        for (int i = 0; i < 10; ++i) {
            const float baseline = 112.0f + 13.0f * static_cast<float>(i);
            lines.push_back(i < notes ? line_at(note, baseline, {100, 400, body})
                                      : row3("x", "y", "z", baseline));
        }
        const std::vector<Table> found = detect(page, lines, {}, body);
        if (notes == 4) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found[0].rows.size(), 10u);
        EXPECT_EQ(found[0].rows[9], (std::vector<std::string>{"x", "y", "z"}));
        // The note's words go to the column nearest each of them; none is lost.
        std::string joined;
        for (const std::string& cell : found[0].rows[0])
            joined += (joined.empty() ? "" : " ") + cell;
        EXPECT_EQ(joined, note);
    }
}

TEST(Detect, WordsBetweenColumnsGoToTheNearestFirstOnTies) {
    Booktabs t;
    // "near" is centred at 170, 10 points right of the first column and 50 left of the second;
    // "tie" at 190 is 30 points from both.
    t.lines[3] = row({{"beta", 100, 130},
                      {"near", 165, 175},
                      {"tie", 185, 195},
                      {"2.0", 220, 280},
                      {"0.42", 340, 400}},
                     140);
    const std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows[2], (std::vector<std::string>{"beta near tie", "2.0", "0.42"}));
}

TEST(Detect, AHeaderWiderThanItsColumnStaysOneCell) {
    // The header of a column of short numbers reaches into the blank left of it, nearer to the
    // first column than to its own; its words are set too close to be split between columns.
    const ir::PageRaw page =
        page_with({rule(100, 400, 100), rule(100, 400, 116), rule(100, 400, 190)});
    std::vector<Line> lines{
        row({{"Name", 100, 150}, {"Mean of all the scores we saw", 300, 400}}, 110)};
    for (int i = 0; i < 5; ++i)
        lines.push_back(
            row({{"alpha", 100, 290}, {"1.5", 370, 400}}, 128.0f + 12.0f * static_cast<float>(i)));
    const std::vector<Table> found = detect(page, lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows[0],
              (std::vector<std::string>{"Name", "Mean of all the scores we saw"}));
    EXPECT_EQ(found[0].rows[1], (std::vector<std::string>{"alpha", "1.5"}));
}

TEST(Detect, LinesBesideTheTableAreNotRows) {
    Booktabs t;
    // Middles at 409 and 411: the table reaches one body size past its rules, to 410.
    t.lines.push_back(line_at("inside", 150, {398, 420, body}));
    t.lines.push_back(line_at("margin note", 170, {402, 420, body}));
    const std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].lines, (std::vector<std::size_t>{1, 2, 3, 8, 4, 5, 6}));
    EXPECT_EQ(found[0].rows[3], (std::vector<std::string>{"", "", "inside"}));
}

TEST(Detect, BoxesThatHoldNoGridAreNoTables) {
    const ir::PageRaw page = page_with({rule(100, 400, 100), rule(100, 400, 140)});
    struct Case {
        const char* name;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"one line", {row3("a", "b", "c", 120)}},
        {"never two cells in a row",
         {row({{"alpha", 100, 160}}, 112), row({{"beta", 220, 280}}, 124),
          row({{"gamma", 100, 160}}, 136)}},
        {"no words", {row({}, 112), row({}, 124)}},
        {"pieces of one line", {row({{"alpha", 100, 160}}, 120), row({{"beta", 220, 280}}, 120)}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(detect(page, c.lines, {}, body).empty());
    }
}

TEST(Detect, AlgorithmsInRuledFloatsAreNoTables) {
    // Rule, caption, rule, numbered steps with comments set apart, closing rule.
    const ir::PageRaw page =
        page_with({rule(100, 400, 100), rule(100, 400, 114), rule(100, 400, 170)});
    for (const std::string caption : {"Algorithm 2 Serial spread", "Table 2 Serial spread"}) {
        SCOPED_TRACE(caption);
        const std::vector<Line> lines{
            line_at(caption, 110, {100, 230, body}),
            row({{"1:", 100, 110}, {"procedure SPREAD(h)", 115, 230}, {"> the grid", 330, 400}},
                126),
            row({{"2:", 100, 110}, {"for i = 1 do", 125, 200}, {"> each point", 330, 400}}, 138),
            row({{"3:", 100, 110}, {"end for", 125, 170}}, 150),
            row({{"4:", 100, 110}, {"end procedure", 115, 190}}, 162),
        };
        // The same box under a table's caption is a table.
        EXPECT_EQ(detect(page, lines, {}, body).size(), caption[0] == 'T' ? 1u : 0u);
    }
}

TEST(Detect, ALineBelongsToOneTable) {
    // A second pair of rules around the same lines, too far off to the right to stack with the
    // table's own, finds them taken.
    Booktabs t;
    t.page.paths.push_back(rule(245, 600, 105));
    t.page.paths.push_back(rule(245, 600, 185));
    const std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows.size(), 6u);
}

TEST(CaptionLines, NumberedTableLabelsInAnyCase) {
    struct Case {
        const char* text;
        bool caption;
    };
    const Case cases[] = {
        {"Table 1: Results", true},   {"TABLE IV. Results", true},
        {"Tab. 2 Results", true},     {"table 3) results", true},
        {"Table XL", true},           {"Table 12.", true},
        {"Tables 1 and 2", false},    {"Table", false},
        {"Table A1: Results", true},  {"Table iv", false},
        {"Table 2.1 Results", true},  {"See Table 1", false},
        {"Table :", false},           {"Table S2. Results", true},
        {"Table A.3 Results", true},  {"Table A Results", false},
        {"Table 2.", true},           {"Table 1a Results", false},
        {"Table 2..1 Results", false}, {"Table AB1 Results", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Line line = line_at(c.text, 50, {100, 300, body});
        const std::vector<CaptionAnchor> anchors = caption_lines(std::vector<Line>{line});
        if (c.caption)
            EXPECT_EQ(anchors, (std::vector<CaptionAnchor>{{50, 200}}));
        else
            EXPECT_TRUE(anchors.empty());
    }
}

// A vertical rule from x0 to x0 + 0.4 between y0 and y1.
ir::PathItem vertical(float x, float y0, float y1) {
    ir::PathItem p;
    p.bbox = {x, y0, x + 0.4f, y1};
    p.kind = ir::PathKind::VerticalRule;
    p.thickness = 0.4f;
    p.stroked = true;
    return p;
}

TEST(Detect, TablesSideBySideOnOneLineAreCutApart) {
    // Two tables with their own rules at the same heights, 100-260 and 300-460: line building
    // joined each row of the left table with the row of the right one on its baseline.
    const ir::PageRaw page = page_with({rule(100, 260, 100), rule(300, 460, 100),
                                        rule(100, 260, 116), rule(300, 460, 116),
                                        rule(100, 260, 160), rule(300, 460, 160)});
    const auto joined = [](const std::string& a, const std::string& b, const std::string& c,
                           const std::string& d, float baseline) {
        return row({{a, 100, 150}, {b, 200, 260}, {c, 300, 350}, {d, 400, 460}}, baseline);
    };
    std::vector<Line> lines{
        joined("On", "Off", "State", "Time", 110),  joined("stop", "clear", "Sleep", "12", 128),
        joined("load", "go", "Record", "285", 140), joined("edit", "quit", "Process", "600", 152),
    };
    std::vector<Table> found = detect(page, lines, {}, body);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].rows, (std::vector<std::vector<std::string>>{
                                 {"On", "Off"}, {"stop", "clear"}, {"load", "go"}, {"edit", "quit"}}));
    EXPECT_EQ(found[1].rows[3], (std::vector<std::string>{"Process", "600"}));
    EXPECT_EQ(found[0].lines, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(found[1].lines, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(found[0].header_rows, 1u);
    EXPECT_EQ(found[1].bbox, (ir::Rect{300, 100, 460, 160.5f}));

    // When the left box holds no grid, lifting the right table's pieces would take the left
    // words with them and lose them: the lines stay whole, and being as wide as both tables
    // they are rows of neither, so they stay prose.
    for (Line& line : lines)
        line.words.erase(line.words.begin() + 1);
    EXPECT_TRUE(detect(page, lines, {}, body).empty());
}

TEST(Detect, ANarrowTableBesideAWideOneAtTheSameHeightsIsATable) {
    // The left table's rules are 60 points wide, less than 12 body sizes; the right table's
    // rules are wide. `drop` moves the narrow table's rules down.
    struct Case {
        const char* name;
        float drop;
        bool wide_alone;
        std::size_t tables;
    };
    const Case cases[] = {
        {"same heights", 0.0f, false, 2},
        {"rules a little lower", 2.0f, false, 2},
        {"rules lower than a quarter body", 3.0f, false, 1},
        // Without a wide table beside it a narrow box stays prose.
        {"alone", 0.0f, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ir::PathItem> paths{rule(100, 160, 100 + c.drop), rule(100, 160, 160 + c.drop)};
        if (!c.wide_alone) {
            paths.push_back(rule(200, 400, 100));
            paths.push_back(rule(200, 400, 116));
            paths.push_back(rule(200, 400, 160));
        }
        std::vector<Line> lines;
        for (int i = 0; i < 4; ++i) {
            const float baseline = 110.0f + 14.0f * static_cast<float>(i);
            lines.push_back(row({{"on", 100, 120}, {"off", 140, 160}}, baseline));
            if (!c.wide_alone)
                lines.push_back(row({{"State", 200, 260}, {"Time", 340, 400}}, baseline));
        }
        const std::vector<Table> found = detect(page_with(paths), lines, {}, body);
        ASSERT_EQ(found.size(), c.tables);
        if (c.tables == 2) {
            // In the order of their top rules.
            const Table& narrow = c.drop > 0.0f ? found[1] : found[0];
            EXPECT_EQ(narrow.rows[3], (std::vector<std::string>{"on", "off"}));
            EXPECT_EQ(narrow.bbox.x1, 160.0f);
        }
    }
}

TEST(Detect, SubTableCaptionsPartTheirRules) {
    // Sub-table (a) under rules 100/116/160, its caption, sub-table (b) under rules 190/206/250.
    const ir::PageRaw page =
        page_with({rule(100, 400, 100), rule(100, 400, 116), rule(100, 400, 160),
                   rule(100, 400, 190), rule(100, 400, 206), rule(100, 400, 250)});
    struct Case {
        const char* name;
        Line caption;
        std::size_t tables;
    };
    const Case cases[] = {
        {"prose caption", line_at("(a) Results on the first set", 175, {150, 350, body}), 2},
        {"longer label", line_at("(ab) Results on the first set", 175, {150, 350, body}), 1},
        {"upper case", line_at("(A) Results on the first set", 175, {150, 350, body}), 1},
        // A row labelled "(a)" with its value in a column of its own.
        {"table row", row({{"(a) first", 100, 160}, {"0.5", 340, 400}}, 175), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Line> lines{
            row3("A", "B", "C", 110),  row3("a1", "b1", "c1", 130), row3("a2", "b2", "c2", 145),
            c.caption,                 row3("D", "E", "F", 200),    row3("d1", "e1", "f1", 220),
            row3("d2", "e2", "f2", 235),
        };
        const std::vector<Table> found = detect(page, lines, {}, body);
        ASSERT_EQ(found.size(), c.tables);
        if (c.tables == 2) {
            EXPECT_EQ(found[0].rows.size(), 3u);
            EXPECT_EQ(found[1].rows[0], (std::vector<std::string>{"D", "E", "F"}));
            EXPECT_EQ(found[1].header_rows, 1u);
        }
    }
}

TEST(Detect, ARowLabelledLikeASubCaptionAtTheTopOfTheBodyPartsNothing) {
    // "(a) synthetic data" is set as prose right under the rule below the header, but rows
    // follow it down to the bottom rule: it opens a group of rows, not a sub-table.
    const ir::PageRaw page =
        page_with({rule(100, 400, 100), rule(100, 400, 116), rule(100, 400, 190)});
    std::vector<Line> lines{row3("A", "B", "C", 110),
                            line_at("(a) synthetic data", 128, {100, 200, body})};
    for (int i = 0; i < 4; ++i)
        lines.push_back(row3("x", "y", "z", 142.0f + 12.0f * static_cast<float>(i)));
    const std::vector<Table> found = detect(page, lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows.size(), 6u);
}

TEST(Detect, VerticalRulesCloseATableWithOneHorizontalRule) {
    // A rule under the header only; the vertical rule after the first column runs from the
    // top of the header to the bottom of the last row.
    struct Case {
        const char* name;
        std::vector<ir::PathItem> paths;
        std::size_t tables;
        std::size_t header_rows;
    };
    const Case cases[] = {
        {"one run", {rule(100, 400, 116), vertical(170, 100, 166)}, 1, 1},
        {"run in pieces, one per row",
         {rule(100, 400, 116), vertical(170, 100, 116.2f), vertical(170, 116, 130.4f),
          vertical(170, 130, 142.4f), vertical(170, 142, 154.4f), vertical(170, 154, 166)},
         1,
         1},
        // The bottom rule is drawn: only the top is taken from the vertical rule.
        {"bottom drawn", {rule(100, 400, 116), rule(100, 400, 166), vertical(170, 100, 166)}, 1, 1},
        {"no vertical rule", {rule(100, 400, 116)}, 0, 0},
        // A vertical rule off the rule's span closes nothing.
        {"vertical beside", {rule(100, 400, 116), vertical(450, 100, 166)}, 0, 0},
        // Shorter than a body size past the rule: a tick, not a table's side.
        {"tick", {rule(100, 400, 116), vertical(170, 110, 122)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Line> lines{
            row3("Name", "Speed", "Score", 110), row3("alpha", "1.0", "0.3", 128),
            row3("beta", "2.0", "0.4", 140),     row3("gamma", "3.0", "0.5", 152),
            row3("delta", "4.0", "0.6", 164),
        };
        const std::vector<Table> found = detect(page_with(c.paths), lines, {}, body);
        ASSERT_EQ(found.size(), c.tables);
        if (c.tables == 1) {
            EXPECT_EQ(found[0].rows.size(), 5u);
            EXPECT_EQ(found[0].header_rows, c.header_rows);
            EXPECT_EQ(found[0].rows[4], (std::vector<std::string>{"delta", "4.0", "0.6"}));
        }
    }
}

TEST(Detect, LinesBetweenTwoRulesOfARuledBodyAreOneRow) {
    // Rules under the header and between the body rows; the first column's cells take three
    // lines, centred on the line with the numbers.
    struct Case {
        const char* name;
        std::vector<ir::PathItem> rules;
        std::vector<Line> second_group;
        std::vector<std::vector<std::string>> rows;
    };
    const std::vector<ir::PathItem> ruled{rule(100, 400, 100), rule(100, 400, 116),
                                          rule(100, 400, 155), rule(100, 400, 194)};
    const Case cases[] = {
        {"multi-line cells",
         ruled,
         {row({{"Tank", 100, 130}}, 165), row3("(Figs. 9(d),", "0.004", "0.48", 177),
          row({{"9(f))", 100, 130}}, 189)},
         {{"Scene", "MSE", "SSIM"},
          {"SSIV Figs. 9(c), 9(e))", "0.010", "0.46"},
          {"Tank (Figs. 9(d), 9(f))", "0.004", "0.48"}}},
        // Two full rows under one rule are a group of rows, not one row.
        {"full rows",
         ruled,
         {row({{"Tank", 100, 130}}, 165), row3("d1", "0.004", "0.48", 177),
          row3("d2", "0.005", "0.49", 189)},
         {{"Scene", "MSE", "SSIM"},
          {"SSIV Figs. 9(c), 9(e))", "0.010", "0.46"},
          {"Tank", "", ""},
          {"d1", "0.004", "0.48"},
          {"d2", "0.005", "0.49"}}},
        // Without a rule between body rows every line is a row of its own.
        {"booktabs",
         {rule(100, 400, 100), rule(100, 400, 116), rule(100, 400, 194)},
         {row({{"Tank", 100, 130}}, 165), row3("(Figs. 9(d),", "0.004", "0.48", 177),
          row({{"9(f))", 100, 130}}, 189)},
         {{"Scene", "MSE", "SSIM"},
          {"SSIV", "", ""},
          {"Figs. 9(c),", "0.010", "0.46"},
          {"9(e))", "", ""},
          {"Tank", "", ""},
          {"(Figs. 9(d),", "0.004", "0.48"},
          {"9(f))", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Line> lines{row3("Scene", "MSE", "SSIM", 110), row({{"SSIV", 100, 130}}, 126),
                                row3("Figs. 9(c),", "0.010", "0.46", 138),
                                row({{"9(e))", 100, 130}}, 150)};
        lines.insert(lines.end(), c.second_group.begin(), c.second_group.end());
        const std::vector<Table> found = detect(page_with(c.rules), lines, {}, body);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].rows, c.rows);
        EXPECT_EQ(found[0].header_rows, 1u);
        EXPECT_EQ(found[0].lines.size(), 7u);
    }
}

TEST(Detect, CellsCentredBetweenTwoLinesJoinTheirRow) {
    // A top rule, a rule under the header and a bottom rule. `step` is how far the lines
    // of the two-line header titles and of the rows sharing one value stand apart; the centred
    // cells sit halfway.
    struct Case {
        const char* name;
        float step;
        std::vector<std::vector<std::string>> rows;
        std::size_t header_rows;
    };
    const Case cases[] = {
        {"centred",
         11,
         {{"Device", "# of beams", "Motor step"},
          {"Raw", "255", "9.7"},
          {"Tor", "", "7.5"},
          {"Unique", "900", "13.0"}},
         1},
        // A line further than 0.8 font sizes from its neighbours is a row of its own.
        {"spread",
         17,
         {{"", "# of", "Motor"},
          {"Device", "", ""},
          {"", "beams", "step"},
          {"Raw", "", "9.7"},
          {"", "255", ""},
          {"Tor", "", "7.5"},
          {"Unique", "900", "13.0"}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float half = c.step / 2.0f;
        const float head = 104.0f + half;
        const float body_top = 124.0f + half + 2.0f;
        const std::vector<Line> lines{
            row({{"# of", 220, 280}, {"Motor", 340, 400}}, head),
            row({{"Device", 100, 160}}, head + half),
            row({{"beams", 220, 280}, {"step", 340, 400}}, head + c.step),
            row({{"Raw", 100, 160}, {"9.7", 340, 400}}, body_top),
            row({{"255", 220, 280}}, body_top + half),
            row({{"Tor", 100, 160}, {"7.5", 340, 400}}, body_top + c.step),
            row3("Unique", "900", "13.0", body_top + c.step + 12.0f),
        };
        const ir::PageRaw page = page_with({rule(100, 400, 100),
                                            rule(100, 400, head + c.step + 3.0f),
                                            rule(100, 400, body_top + c.step + 20.0f)});
        const std::vector<Table> found = detect(page, lines, {}, body);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].rows, c.rows);
        EXPECT_EQ(found[0].header_rows, c.header_rows);
        EXPECT_EQ(found[0].lines.size(), 7u);
    }
}

TEST(DetectBadInput, ManyVerticalRulesAndSideBySideBoxesStayTotal) {
    const Booktabs t;
    std::vector<ir::PathItem> paths;
    for (int i = 0; i < 3000; ++i) {
        paths.push_back(rule(100, 400, 100.0f + 0.2f * static_cast<float>(i)));
        paths.push_back(vertical(100.0f + 0.1f * static_cast<float>(i), 90, 700));
    }
    (void)detect(page_with(paths), t.lines, {}, body);
    // Many small tables side by side, each two rules and a word, and verticals with NaN ends.
    paths.clear();
    for (int i = 0; i < 200; ++i) {
        const float x = 130.0f * static_cast<float>(i);
        paths.push_back(rule(x, x + 125, 100));
        paths.push_back(rule(x, x + 125, 180));
        paths.push_back(vertical(x + 60, nan, 180));
        paths.push_back(vertical(x + 60, 90, nan));
    }
    (void)detect(page_with(paths), t.lines, {}, body);
    // A vertical rule without end closes nothing: the rule under the header stays alone.
    for (const float end : {inf, nan}) {
        const std::vector<ir::PathItem> open{rule(100, 400, 116), vertical(170, -end, 166),
                                             vertical(200, 100, end)};
        EXPECT_TRUE(detect(page_with(open), t.lines, {}, body).empty());
    }
}

TEST(DetectBadInput, TenThousandRulesStayCheapAndTotal) {
    // Rules that all stack into one table, and short rules side by side on one height that never
    // stack, so that each stays open while all the others come.
    std::vector<ir::PathItem> stacked, scattered;
    for (int i = 0; i < 10000; ++i) {
        stacked.push_back(rule(100, 400, 100.0f + 0.06f * static_cast<float>(i)));
        scattered.push_back(
            rule(5.0f * static_cast<float>(i), 5.0f * static_cast<float>(i) + 3.0f, 300));
    }
    const Booktabs t;
    const std::vector<Table> found = detect(page_with(stacked), t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    // Down to y = 700, so the prose under the table is a row too.
    EXPECT_EQ(found[0].rows.size(), 7u);
    (void)detect(page_with(scattered), t.lines, {}, body);
}

TEST(DetectBadInput, NonFiniteAndHugeCoordinatesYieldNoTableAndNoFailure) {
    Booktabs t;
    struct Case {
        const char* name;
        std::vector<ir::PathItem> rules;
    };
    const Case cases[] = {
        {"nan top", {rule(100, 400, nan), rule(100, 400, 180)}},
        {"nan ends", {rule(nan, 400, 100), rule(100, nan, 180)}},
        // Only the header lies between the two sound rules; the third closes nothing.
        {"nan end under a table", {rule(100, 400, 100), rule(100, 400, 116), rule(100, nan, 180)}},
        {"infinite", {rule(-inf, inf, 100), rule(-inf, inf, 180)}},
        {"huge", {rule(-3e38f, 3e38f, 100), rule(-3e38f, 3e38f, 180)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(detect(page_with(c.rules), t.lines, {}, body).empty());
    }
    // Words with broken boxes put no ink anywhere but still land in a cell.
    t.lines[2].words[0].bbox = {nan, 120, nan, 130};
    t.lines[3].words[0].bbox = {150, 130, 110, 140};
    const std::vector<Table> found = detect(t.page, t.lines, {}, body);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows[1][0], "alpha");
    EXPECT_EQ(found[0].rows[2][0], "beta");
    // A NaN body size makes no rule wide enough.
    EXPECT_TRUE(detect(t.page, t.lines, {}, nan).empty());
}

} // namespace
} // namespace quillstone::table
