/*
 * Checks that math::build turns glyph layouts into formula trees by rendering each tree with
 * latex::render and comparing the LaTeX text and the confidence. A test describes a formula as
 * plain glyphs, horizontal rules and glyphs with explicit boxes. page_of places these on a
 * SyntheticPage, and build_all hands every glyph index of the page to build. The table-driven test
 * covers scripts, fractions, radicals, big operators, limits, delimiters, matrices and accents.
 * Separate tests probe dominant_size and latex::script directly. Stress tests feed deep nesting,
 * very long lines and NaN or infinite boxes; these only require that building returns and renders.
 */
#include "math/build.hpp"
#include "math/latex.hpp"
#include "support/synthetic_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace quillstone::math::build {
namespace {

using test_support::SyntheticPage;

// One glyph of a formula: its box runs from x to x + width and 0.7 × size up from the
// baseline (a width of 0 means half the size).
struct G {
    char32_t c;
    float x;
    float baseline;
    // Font size; it also scales the box height (0.7 × size) and the default width (half the size).
    float size = 10.0f;
    float width = 0.0f;
    // Font index, converted by ir::glyph_font when the page is built; glyphs set in a different
    // font can end an operator name.
    std::uint32_t font = 0;
};

// A custom box, for tall operators and delimiters.
struct Tall {
    char32_t c;
    // The box is given as is and is not derived from the size, so a glyph can be made taller than
    // its font size.
    ir::Rect box;
    float baseline;
    float size = 10.0f;
};

// The defaults of rules and tall let a case give only its glyphs in aggregate initialisation.
struct Formula {
    std::vector<G> glyphs;
    std::vector<ir::Rect> rules = {};
    std::vector<Tall> tall = {};
};

// Plain glyphs are added first and tall glyphs after them, so page.glyphs[k] is the k-th entry of
// glyphs; later tests that patch page.glyphs by index rely on this order.
ir::PageRaw page_of(const Formula& f) {
    SyntheticPage p;
    for (const G& g : f.glyphs)
        p.page.glyphs[p.glyph(g.c, g.x, g.baseline, g.size, g.width)].font = ir::glyph_font(g.font);
    for (const Tall& t : f.tall)
        p.add(ir::GlyphText::character(t.c), t.box, t.baseline, t.size);
    // Each rule becomes a path of kind HorizontalRule, which the builder can take as a fraction
    // bar, a radical's top or a brace piece.
    for (const ir::Rect& r : f.rules) {
        ir::PathItem rule;
        rule.bbox = r;
        rule.kind = ir::PathKind::HorizontalRule;
        p.page.paths.push_back(rule);
    }
    return p.page;
}

// Passes indices 0 to n − 1, so every glyph on the page belongs to the formula; an empty page
// gives an empty index list.
Built build_all(const ir::PageRaw& page) {
    // The vector is sized to the glyph count, and std::iota fills it with ascending indices
    // starting at 0u.
    std::vector<std::uint32_t> indices(page.glyphs.size());
    std::iota(indices.begin(), indices.end(), 0u);
    return build(page, indices);
}

struct Case {
    const char* what;
    Formula formula;
    std::string latex;
    // 1.0 means the builder made no guesses; each guess in the cases below multiplies this by
    // 0.75, and two guesses give 0.75 × 0.75 = 0.5625.
    float confidence = 1.0f;
};

// Glyphs 5 wide at size 10 touch when set 5 apart; the baseline is 100.
std::vector<Case> layout_cases() {
    // Worked example: "x" sits on baseline 100 at size 10, and "2" at size 7 on baseline 97 is
    // raised 3, which is 0.3 sizes, so it becomes a superscript. The same "2" on 99.5 is raised
    // only 0.5, a twentieth of the size, and stays inline. Gaps between letters also count in
    // sizes: "b" at x = 8 after a 5-wide "a" leaves 3 = 0.3 sizes, which gives a space, while at x
    // = 7 the gap of 0.2 gives none.
    return {
    {"white space only", {{{U' ', 0, 100}, {U'\u00A0', 5, 100}}}, ""},
    {"raised smaller glyph is a superscript", {{{U'x', 0, 100}, {U'2', 5, 97, 7}}}, "x^2"},
    {"lowered smaller glyph is a subscript", {{{U'x', 0, 100}, {U'2', 5, 103, 7}}}, "x_2"},
    {"a shift of a twentieth of the size is no script", {{{U'x', 0, 100}, {U'2', 5, 99.5f, 7}}}, "x2"},
    {"a glyph at script size lowered by a tenth of the size is a subscript",
     {{{U'x', 0, 100}, {U'2', 5, 101, 7}}}, "x_2"},
    {"a glyph barely smaller needs a shift of more than a tenth of the size",
     {{{U'x', 0, 100}, {U'2', 5, 101, 9}}, {}}, "x2"},
    {"a glyph of the full size is never a script", {{{U'x', 0, 100}, {U'2', 5, 94}}}, "x2"},
    {"both scripts, subscript written first",
     {{{U'x', 0, 100, 10, 8}, {U'i', 8, 103, 7}, {U'2', 8.5f, 96, 7}}},
     "x_i^2"},
    {"scripts wider than their base are still scripts",
     {{{U'x', 0, 100}, {U'i', 5, 103, 7}, {U'j', 8.5f, 103, 7}, {U'k', 12, 103, 7}}},
     "x_{ijk}"},
    {"several raised glyphs are braced", {{{U'e', 0, 100, 10, 8}, {U'i', 8, 96, 7}, {U'π', 11.5f, 96, 7}}},
     "e^{i\\pi}"},
    {"a command as a script is braced", {{{U'x', 0, 100}, {U'α', 5, 96, 7}}}, "x^{\\alpha}"},
    {"a gap of 0.3 sizes is a space", {{{U'a', 0, 100}, {U'b', 8, 100}}}, "a b"},
    {"a gap of 0.2 sizes is none", {{{U'a', 0, 100}, {U'b', 7, 100}}}, "ab"},
    {"a command never merges with the next letter", {{{U'α', 0, 100}, {U'x', 5, 100}}},
     "\\alpha x"},
    {"a bar with material above and below is a fraction",
     {{{U'a', 10, 95}, {U'b', 10, 110}}, {{8, 101, 18, 101.5f}}},
     "\\frac{a}{b}"},
    {"a bar narrower than 0.9 sizes with nothing right at it is no fraction",
     {{{U'a', 10, 92}, {U'b', 10, 110}}, {{9.75f, 101, 18.25f, 101.5f}}},
     "ab"},
    {"a bar no wider than a digit with digits right over and under it is a fraction",
     {{{U'1', 10, 99}, {U'2', 10, 110}}, {{10, 101, 15, 101.5f}}},
     "\\frac{1}{2}"},
    {"a bar with nothing below is no fraction",
     {{{U'a', 10, 95}, {U'b', 15, 95}}, {{8, 101, 22, 101.5f}}},
     "ab"},
    {"material beside a fraction stays beside it",
     {{{U'y', 0, 103}, {U'=', 6, 103}, {U'a', 14, 98}, {U'b', 14, 110}, {U'+', 26, 103},
       {U'c', 33, 103}},
      {{12, 101, 22, 101.5f}}},
     "y=\\frac{a}{b}+c"},
    {"fractions side by side with bars at one height",
     {{{U'1', 2, 95}, {U'n', 2, 110}, {U'a', 14, 95}, {U'b', 14, 110}},
      {{1, 101, 10, 101.5f}, {13, 101, 23, 101.5f}}},
     "\\frac{1}{n}\\frac{a}{b}"},
    {"a short bar inside a numerator nests",
     {{{U'a', 14, 86}, {U'b', 14, 98}, {U'c', 6, 98}, {U'd', 14, 112}},
      {{12, 89, 21, 89.5f}, {4, 101, 24, 101.5f}}},
     "\\frac{c\\frac{a}{b}}{d}"},
    {"a radical covering nothing takes the next symbol and guesses",
     {{{U'√', 0, 100}, {U'x', 5, 100}, {U'+', 10, 100}, {U'y', 15, 100}}},
     "\\sqrt{x}+y",
     0.75f},
    {"a radical covering its radicand", {{{U'√', 0, 100, 10, 20}, {U'x', 5, 100}, {U'y', 10, 100}}},
     "\\sqrt{xy}"},
    {"the bar from a radical's top covers its radicand",
     {{{U'x', 6, 100}, {U'+', 11, 100}, {U'y', 16, 100}, {U'=', 26, 100}},
      {{5, 90, 21, 90.4f}},
      {{U'√', {0, 90, 5, 102}, 90}}},
     "\\sqrt{x+y} ="},
    {"a lone radical guesses and stays a symbol", {{{U'√', 0, 100}}}, "\\sqrt", 0.75f},
    {"two unknown symbols are two guesses", {{{U'☃', 0, 100}, {U'x', 5, 100}, {U'☂', 10, 100}}},
     "☃x☂", 0.5625f},
    {"a sum no taller than 1.1 sizes is a symbol that takes scripts",
     {{{U'∑', 0, 100}, {U'i', 6, 103, 7}}},
     "\\sum _i"},
    {"a tall sum takes its limits",
     {{{U'n', 3, 84, 7}, {U'i', 1, 117, 7}, {U'=', 3, 117, 7}, {U'1', 8, 117, 7}, {U'x', 16, 103}},
      {},
      {{U'∑', {0, 88, 14, 110}, 88}}},
     "\\sum_{i=1}^n  x"},
    {"a limit wider than its operator starts left of it",
     {{{U'i', 7, 117, 7}, {U'∈', 10.5f, 117, 7}, {U'I', 14, 117, 7}, {U'x', 26, 103}},
      {},
      {{U'∑', {10, 88, 24, 110}, 88}}},
     "\\sum_{i\\in I}  x"},
    {"a limit on two rows is a substack",
     {{{U'i', 2, 117, 7}, {U'<', 5.5f, 117, 7}, {U'j', 9, 117, 7}, {U'j', 3, 125, 7},
       {U'>', 6.5f, 125, 7}, {U'0', 10, 125, 7}, {U'x', 26, 103}},
      {},
      {{U'∑', {0, 88, 14, 110}, 88}}},
     "\\sum_{\\substack{i<j \\\\ j>0}}  x"},
    {"a limit under an operator name is its subscript",
     {{{U'm', 0, 100}, {U'a', 5, 100}, {U'x', 10, 100}, {U'w', 5.75f, 106, 7}, {U'f', 18, 100}}},
     "max_w f"},
    {"an operator name ends where the font changes, even without a space",
     {{{U'm', 0, 100}, {U'i', 5, 100}, {U'n', 10, 100}, {U'x', 5.75f, 106, 7, 0, 1},
       {U'f', 16, 100, 10, 0, 1}, {U'θ', 21, 102, 7, 0, 1}}},
     "min_xf_{\\theta}"},
    {"of names side by side only the one over the limit takes it; a thin space inside a name "
     "stays",
     {{{U'a', 0, 100}, {U'r', 5, 100}, {U'g', 10, 100}, {U'm', 16.5f, 100}, {U'a', 21.5f, 100},
       {U'x', 26.5f, 100}, {U'k', 33.5f, 100}, {U'e', 38.5f, 100}, {U'r', 43.5f, 100},
       {U'i', 14.25f, 107, 7}, {U'X', 52, 100, 10, 0, 1}}},
     "argmax_iker X"},
    {"a limit wider than its operator name starts left of it",
     {{{U'u', 0, 107, 7}, {U'>', 3.5f, 107, 7}, {U't', 7, 107, 7}, {U'l', 2, 100},
       {U'i', 4.5f, 100}, {U'm', 7, 100}, {U'M', 15, 100, 10, 0, 1}}},
     "lim_{u>t} M"},
    {"a tall integral without limits carries its scripts beside it",
     {{{U's', 8, 109, 7}, {U'i', 11.5f, 110.5f, 5}, {U'T', 10, 90, 7}, {U'f', 18, 100}},
      {},
      {{U'∫', {0, 84, 9, 106}, 84}}},
     "\\int_{s_i}^T  f"},
    {"limits of tall operators side by side stay with their own operator",
     {{{U'j', 0, 118, 7}, {U'=', 3.5f, 118, 7}, {U'0', 7, 118, 7}, {U'k', 15, 118, 7},
       {U'=', 18.5f, 118, 7}, {U'0', 22, 118, 7}, {U'x', 30, 100}},
      {},
      {{U'∑', {0, 88, 12, 110}, 88}, {U'∑', {14, 88, 26, 110}, 88}}},
     "\\sum_{j=0} \\sum_{k=0}  x"},
    {"material centred under an operator symbol is set under it",
     {{{U'X', 0, 100}, {U'⊙', 8, 100, 10, 7}, {U'i', 9, 107, 7}, {U'∈', 11.5f, 107, 7},
       {U'I', 15, 107, 7}, {U'Y', 18, 100}}},
     "X \\underset{i\\in I}{\\odot}Y"},
    {"material centred over a relation is set over it, a superscript beside it is not",
     {{{U'a', 0, 100}, {U'2', 5, 96, 7}, {U'=', 12, 100, 10, 6}, {U'(', 12, 91, 5},
       {U'1', 14.5f, 91, 5}, {U')', 17, 91, 5}, {U'b', 21, 100}}},
     "a^2 \\overset{(1)}{=}b"},
    {"a wide limit reaching under the operator beside it stays with the one it is centred on",
     {{{U'k', 2, 118, 7}, {U'=', 5.5f, 118, 7}, {U'1', 9, 118, 7}, {U'j', 20, 118, 7},
       {U'=', 23.5f, 118, 7}, {U'1', 27, 118, 7}, {U'j', 10, 126, 7}, {U'∉', 13.5f, 126, 7},
       {U'J', 17, 126, 7}, {U',', 20.5f, 126, 7}, {U'k', 24, 126, 7}, {U'-', 27.5f, 126, 7},
       {U'1', 31, 126, 7}, {U'x', 44, 100}},
      {},
      {{U'∑', {0, 88, 12, 110}, 88}, {U'∏', {16, 88, 28, 110}, 88}}},
     "\\sum_{k=1} \\prod_{\\substack{j=1 \\\\ j\\notin J,k-1}}  x"},
    {"full-size material over a tall operator is no limit of it",
     {{{U'a', 2, 84}, {U'=', 8, 84}, {U'b', 14, 84}, {U'x', 30, 100}},
      {},
      {{U'∑', {0, 88, 12, 110}, 88}}},
     "\\sum a=b x"},
    {"a wider rule beside a short bar divides nothing there",
     {{{U'a', 5, 95}, {U'e', 30, 100}, {U'1', 40, 95}, {U'2', 40, 107}},
      {{0, 99, 25, 99.4f}, {39.5f, 99, 45.5f, 99.4f}}},
     "a e\\frac{1}{2}"},
    {"a hook touching an arrow is a hooked arrow, three centred dots are \\cdots",
     {{{U'A', 0, 100}, {0x21A9, 6, 100, 10, 2}, {0x2192, 7.5f, 100, 10, 8}, {U'B', 17, 100},
       {0x22C5, 24, 100, 10, 2}, {0x22C5, 27, 100, 10, 2}, {0x22C5, 30, 100, 10, 2}}},
     "A\\hookrightarrow B\\cdots"},
    {"scripts of a tall delimiter go by the half of it they stand by",
     {{{U'x', 6, 100}, {U'2', 17, 86, 7}, {U'i', 17, 100.5f, 7}},
      {},
      {{U'(', {0, 76, 4, 106}, 76}, {U')', {12, 76, 16, 106}, 76}}},
     "(x)_i^2"},
    {"two thick rules with a gap for the tip under material are an underbrace with its label",
     {{{U'a', 2, 100}, {U'+', 9, 100}, {U'b', 16, 100}, {U'n', 10, 111, 7}, {U'=', 28, 100},
       {U'c', 36, 100}},
      {{1, 104, 10, 105.2f}, {12, 104, 21, 105.2f}}},
     "\\underbrace{a+b}_{n}= c"},
    {"thin rules side by side are fraction bars, not a brace",
     {{{U'a', 3, 97}, {U'b', 3, 110}, {U'c', 14, 97}, {U'd', 14, 110}},
      {{1, 101, 10, 101.4f}, {12, 101, 21, 101.4f}}},
     "\\frac{a}{b}\\frac{c}{d}"},
    {"an accent over its letter", {{{U'x', 0, 100}, {U'\u00AF', 0.5f, 91, 10, 4}}}, "\\bar{x}"},
    {"the stacked pieces of a tall bar are one bar, bars side by side are two",
     {{{U'x', 3, 100}, {U'|', 10, 100, 10, 1}, {U'|', 12, 100, 10, 1}},
      {},
      {{U'|', {0, 86, 1, 96}, 86}, {U'|', {0, 95.5f, 1, 105}, 95.5f}}},
     "|x||"},
    {"rows between tall parentheses are a matrix",
     {{{U'a', 8, 97}, {U'b', 22, 97}, {U'c', 8, 109}, {U'd', 22, 109}},
      {},
      {{U'(', {0, 88, 5, 112}, 88}, {U')', {30, 88, 35, 112}, 88}}},
     "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}"},
    {"rows after a lone tall brace are cases",
     {{{U'1', 8, 97}, {U'x', 22, 97}, {U'0', 8, 109}, {U'y', 22, 109}},
      {},
      {{U'{', {0, 88, 5, 112}, 88}}},
     "\\begin{cases} 1 & x \\\\ 0 & y \\end{cases}"},
    {"parentheses stacked from Symbol-font pieces are one pair and make a matrix",
     {{{U'a', 8, 97}, {U'b', 22, 97}, {U'c', 8, 109}, {U'd', 22, 109}},
      {},
      {{U'\uF8EB', {0, 88, 5, 100}, 88}, {U'\uF8ED', {0, 100, 5, 112}, 100},
       {U'\uF8F6', {30, 88, 35, 100}, 88}, {U'\uF8F8', {30, 100, 35, 112}, 100}}},
     "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}"},
    {"a brace stacked from Symbol-font pieces opens cases",
     {{{U'1', 8, 97}, {U'x', 22, 97}, {U'0', 8, 109}, {U'y', 22, 109}},
      {},
      {{U'\uF8F1', {0, 88, 5, 96}, 88}, {U'\uF8F2', {0, 96, 5, 104}, 96},
       {U'\uF8F3', {0, 104, 5, 112}, 104}}},
     "\\begin{cases} 1 & x \\\\ 0 & y \\end{cases}"},
    {"a sum hanging inside tall parentheses makes no rows",
     {{{U'x', 20, 103}},
      {},
      {{U'(', {0, 88, 5, 112}, 88}, {U'∑', {6, 90, 18, 108}, 90}, {U')', {30, 88, 35, 112}, 88}}},
     "(\\sum x )"},
    {"a slash overprinted on a relation negates it",
     {{{U'j', 0, 100}, {U'∈', 6, 100, 10, 6}, {U'/', 7, 100, 10, 4}, {U'J', 13, 100}}},
     "j\\notin J"},
    {"a slash between symbols is a slash", {{{U'a', 0, 100}, {U'/', 5, 100}, {U'b', 10, 100}}},
     "a/b"},
    {"a script level with the main baseline stays in the script it continues",
     {{{U'x', 0, 100}, {U'W', 5, 102, 7}, {U'-', 9, 99.5f, 5}, {U'1', 11.5f, 99.5f, 5}}},
     "x_{W^{-1}}"},
    {"a raised prime is written bare", {{{U'x', 0, 100, 10, 8}, {U'′', 8, 96, 7}}}, "x'"},
    {"a prime comes before the subscript and the rest of the superscript",
     {{{U'x', 0, 100, 10, 8}, {U'′', 8, 96, 7}, {U'i', 8, 103, 7}, {U'2', 11, 96, 7}}},
     "x'_i^2"},
    };
}


// Every case is rebuilt from its own page; streaming c.what labels any failure with its
// description.
TEST(MathBuild, LayoutBecomesLatex) {
    for (const Case& c : layout_cases()) {
        const ir::PageRaw page = page_of(c.formula);
        const Built built = build_all(page);
        EXPECT_EQ(latex::render(built.node), c.latex) << c.what;
        // EXPECT_FLOAT_EQ tolerates a few ULPs, so products such as 0.5625 compare reliably.
        EXPECT_FLOAT_EQ(built.confidence, c.confidence) << c.what;
    }
}

TEST(MathBuild, EmptyFormulaIsAnEmptyRow) {
    const ir::PageRaw page;
    // The page has no glyphs, so both indices are out of range; the builder must skip them rather
    // than read past the vector.
    const std::vector<std::uint32_t> none{0, 7}; // indices outside the page are skipped
    const Built built = build(page, none);
    // ASSERT rather than EXPECT, so std::get below is never reached for a node that is not a Row.
    ASSERT_TRUE(std::holds_alternative<Row>(built.node.value));
    EXPECT_TRUE(std::get<Row>(built.node.value).children.empty());
    EXPECT_EQ(built.confidence, 1.0f);
}

// Sizes are bucketed, and each bucket is weighted by the summed width of its glyphs.
TEST(MathBuild, DominantSizeWeighsWidthAndLetsTheLaterBucketWinTies) {
    // With no items, the result falls back to 10.
    EXPECT_EQ(dominant_size({}), 10.0f);
    const std::vector<Item> items{
        {U'a', {0, 0, 4, 1}, 0, 10.0f},
        {U'b', {0, 0, 2, 1}, 0, 7.0f},
        {U'c', {0, 0, 2, 1}, 0, 7.2f}, // within 0.3 of 7: joins its bucket
    };
    // Size 10 has width 4; sizes 7 and 7.2 share a bucket with widths 2 + 2 = 4. The tie goes to
    // the later bucket, reported as 7.
    EXPECT_EQ(dominant_size(items), 7.0f); // 4 against 4: the later bucket wins
    const std::vector<Item> nan_sizes{{U'a', {0, 0, 1, 1}, 0, std::nanf("")},
                                      {U'b', {0, 0, 3, 1}, 0, 9.0f}};
    // The NaN-sized glyph must not win or poison the result; only the 9.0 glyph counts.
    EXPECT_EQ(dominant_size(nan_sizes), 9.0f);
}

// latex::script braces a command such as "\\" and an empty node, but leaves a single character
// such as "π" bare, even though it is several bytes in UTF-8.
TEST(MathBuild, ScriptsAndBracesAsWritten) {
    std::string out;
    latex::script(out, Node{Text{"\\"}});
    latex::script(out, Node{Text{"π"}});
    latex::script(out, Node{});
    EXPECT_EQ(out, "{\\}π{}");
    // A BigOp with only a lower limit; the expected output keeps no space between the name "\\int
    // " and "_0".
    Node op{BigOp{"\\int ", std::make_unique<Node>(Node{Text{"0"}}), nullptr}};
    EXPECT_EQ(latex::render(op), "\\int_0");
}

// Fractions nested far deeper than any formula: the builder must neither overflow the stack
// nor lose the glyphs, only give up on structure past its depth bound.
TEST(MathBuild, DeeplyNestedFractionsStayBounded) {
    // Each level k sits 12 units lower than the one before, so the last "v" lands on baseline 100
    // + 12 × 1000 = 12100.
    constexpr int depth = 1000;
    SyntheticPage p;
    // Level k: numerator "u" above a bar, everything deeper below it, each bar narrower.
    for (int k = 0; k < depth; ++k) {
        const float y = 100.0f + 12.0f * static_cast<float>(k);
        const float x = 0.01f * static_cast<float>(k);
        p.glyph(U'u', x + 1.0f, y, 10.0f);
        ir::PathItem bar;
        bar.kind = ir::PathKind::HorizontalRule;
        // The bar of level k runs from 0.01k to 30, so each bar is 0.01 narrower than the one
        // above; for example, k = 1 gives 0.01 to 30.
        bar.bbox = {x, y + 2.0f, x + 30.0f - 0.01f * static_cast<float>(k), y + 2.5f};
        p.page.paths.push_back(bar);
    }
    p.glyph(U'v', 1.0f, 100.0f + 12.0f * depth, 10.0f);
    const Built built = build_all(p.page);
    const std::string tex = latex::render(built.node);
    // The outermost fraction's numerator is "u", and its denominator opens with a command, the
    // next fraction.
    EXPECT_EQ(tex.substr(0, 10), "\\frac{u}{\\");
    // Counting the letters proves that no glyph was dropped once the nesting passed the depth
    // bound.
    EXPECT_EQ(std::count(tex.begin(), tex.end(), 'u'), depth);
    EXPECT_EQ(std::count(tex.begin(), tex.end(), 'v'), 1);
    EXPECT_LT(built.confidence, 1.0f); // structure was given up somewhere
}

TEST(MathBuild, LongLineAndBrokenBoxesStayTotal) {
    SyntheticPage p;
    // Of 50000 glyphs 5 apart, every seventh is a radical; the others are "x" for odd k and "∑"
    // for even k. Sizes cycle from 10 up to 10 + 12 × 0.37 = 14.44.
    for (int k = 0; k < 50000; ++k)
        p.glyph(k % 7 == 0 ? U'√' : (k % 2 ? U'x' : U'∑'), 5.0f * static_cast<float>(k), 100.0f,
                10.0f + static_cast<float>(k % 13) * 0.37f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One glyph with an entirely NaN box, baseline and size, and one with infinite extents.
    p.add(ir::GlyphText::character(U'y'), {nan, nan, nan, nan}, nan, nan);
    p.add(ir::GlyphText::character(U'∑'), {0, -inf, inf, inf}, 0.0f, inf);
    ir::PathItem bar;
    bar.kind = ir::PathKind::HorizontalRule;
    bar.bbox = {nan, 99.0f, nan, 99.5f};
    p.page.paths.push_back(bar);
    const Built built = build_all(p.page);
    // Only requires that building returns and yields some output despite the broken boxes and the
    // long line.
    EXPECT_FALSE(latex::render(built.node).empty());
}

// Tall operators side by side, each with a limit and a relation with material over it: the
// searches for limits stay within their windows.
TEST(MathBuild, ManyStackedOperatorsStayTotal) {
    SyntheticPage p;
    for (int k = 0; k < 20000; ++k) {
        // Operators 14 apart and 12 wide leave a gap of 2 between neighbours. Odd k gives "∑" and
        // even k gives "=". Each operator has a small "i" below it at 118 and a "j" above it at
        // 84.
        const float x = 14.0f * static_cast<float>(k);
        p.add(ir::GlyphText::character(k % 2 ? U'∑' : U'='), {x, 88, x + 12, 110}, 88, 10.0f);
        p.glyph(U'i', x + 2, 118, 7.0f);
        p.glyph(U'j', x + 6, 84, 7.0f);
    }
    const Built built = build_all(p.page);
    EXPECT_FALSE(latex::render(built.node).empty());
}

// Small material a row further off (the next row of an array, the line above) is neither the
// limit of an operator name nor stacked on a relation.
TEST(MathBuild, StackedMaterialStaysCloseToItsBase) {
    // Builds and renders a formula from glyphs only, with no rules and no tall boxes.
    const auto tex = [](std::vector<G> glyphs) {
        return latex::render(build_all(page_of({std::move(glyphs)})).node);
    };
    // The "w" on baseline 106, 6 below the name's baseline, is taken as the limit of "max".
    EXPECT_EQ(tex({{U'm', 0, 100}, {U'a', 5, 100}, {U'x', 10, 100}, {U'w', 5.75f, 106, 7}}), "max_w");
    // The same "w" moved to 115 is too far below to be a limit, so no "max_" appears.
    EXPECT_EQ(tex({{U'm', 0, 100}, {U'a', 5, 100}, {U'x', 10, 100}, {U'w', 5.75f, 115, 7}})
                  .find("max_"),
              std::string::npos);
    // The "k" on 93, 7 above the "=", is set over the relation.
    EXPECT_EQ(tex({{U'a', 0, 100}, {U'=', 8, 100, 10, 6}, {U'k', 9.25f, 93, 7}, {U'b', 16, 100}}),
              "a \\overset{k}{=} b");
    // At 84 the "k" is 16 above the relation and is no longer stacked on it.
    EXPECT_EQ(tex({{U'a', 0, 100}, {U'=', 8, 100, 10, 6}, {U'k', 9.25f, 84, 7}, {U'b', 16, 100}})
                  .find("overset"),
              std::string::npos);
}

// A letter of a calligraphic font keeps its style, also as the base of a script.
TEST(MathBuild, LettersOfStyledFontsKeepTheirStyle) {
    // Glyph indices are 0 "L", 1 "k", 2 "=" and 3 "x", in the order page_of adds them.
    ir::PageRaw page = page_of({{{U'L', 0, 100}, {U'k', 5.5f, 103, 7}, {U'=', 12, 100}, {U'x', 20, 100}}});
    page.glyphs[0].font = 1;
    page.glyphs[3].font = 1; // a lower-case letter of the symbol font is no calligraphic one
    // The alphabets are indexed by font: font 0 is plain and font 1 is calligraphic.
    const std::vector<symbols::Alphabet> alphabets{symbols::Alphabet::Plain,
                                                   symbols::Alphabet::Calligraphic};
    const std::vector<std::uint32_t> indices{0, 1, 2, 3};
    // Only the upper-case "L" in font 1 becomes \mathcal, and it still takes the subscript "k".
    EXPECT_EQ(latex::render(build(page, indices, alphabets).node), "\\mathcal{L}_k = x");
    // Without the fonts' styles, or with a font past the list, the letters are plain.
    EXPECT_EQ(latex::render(build(page, indices).node), "L_k = x");
    // Font 7 lies past the two-entry alphabet list, so the letter falls back to plain.
    page.glyphs[0].font = 7;
    EXPECT_EQ(latex::render(build(page, indices, alphabets).node), "L_k = x");
}

TEST(MathBuild, AccentedLettersAreKnownSymbols) {
    // Per the expected output, the two precomposed code points render as hatted letters; a
    // confidence of 1 shows they were known symbols, not guesses.
    const Built built = build_all(page_of({{{0x1E91, 0, 100}, {U'=', 8, 100}, {0x0177, 16, 100}}}));
    EXPECT_EQ(latex::render(built.node), "\\hat{z} = \\hat{y}");
    EXPECT_FLOAT_EQ(built.confidence, 1.0f);
}

} // namespace
} // namespace quillstone::math::build
