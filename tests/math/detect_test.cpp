#include "math/detect.hpp"
#include "math/latex.hpp"
#include "support/synthetic_page.hpp"
#include "text/lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone::math {
namespace {

using test_support::SyntheticPage;
using text::lines::Line;

constexpr ir::FontId roman = 0;
constexpr ir::FontId italic = 1; // a math italic font
constexpr ir::FontId text_italic = 2; // the text's italic, which Times-based mathematics uses
constexpr float size = 10.0f;
const ir::Rect column{72.0f, 0.0f, 540.0f, 792.0f};

// Pieces of a line: text in a font, starting at x (-1 continues after the last piece with a
// word gap, -2 without one).
struct Piece {
    std::string_view text;
    ir::FontId font = roman;
    float x = -1.0f;
};

// Width of a text set by SyntheticPage::text: 0.5 sizes a glyph, 0.3 sizes a space.
float width_of(std::string_view text, float s = size) {
    float w = 0.0f;
    for (const char32_t c : ir::decode_utf8(text))
        w += c == U' ' ? 0.3f * s : 0.5f * s;
    return w;
}

class MathPage {
  public:
    MathPage() {
        fonts.intern("ABCDEF+CMR10");
        fonts.intern("ABCDEF+CMMI10");
        fonts.intern("ABCDEF+NimbusRomNo9L-ReguItal");
    }

    // Sets pieces on a baseline; returns the x after the last one.
    float set(std::vector<Piece> pieces, float baseline, float s = size) {
        float x = column.x0;
        for (const Piece& piece : pieces) {
            if (piece.x >= 0.0f)
                x = piece.x;
            else if (piece.x > -2.0f)
                x += 0.3f * s; // a word gap; -2 glues the piece to the one before
            const std::size_t first = p.page.glyphs.size();
            x = p.text(piece.text, x, baseline, s);
            for (std::size_t k = first; k < p.page.glyphs.size(); ++k) {
                p.page.glyphs[k].font = ir::glyph_font(piece.font);
                if (piece.font == text_italic)
                    p.page.glyphs[k].flags |= ir::glyph_flags::italic;
            }
        }
        return x;
    }

    // Pieces centred in the column as one line.
    void set_centred(std::vector<Piece> pieces, float baseline) {
        MathPage scratch;
        const float w = scratch.set(pieces, baseline) - column.x0;
        pieces.front().x = (column.x0 + column.x1) / 2.0f - w / 2.0f;
        set(std::move(pieces), baseline);
    }

    // A line centred in the column, all of it in one font.
    void centred(std::string_view text, ir::FontId font, float baseline, float s = size) {
        const float mid = (column.x0 + column.x1) / 2.0f;
        set({{text, font, mid - width_of(text, s) / 2.0f}}, baseline, s);
    }

    void rule(float x0, float y, float x1) {
        ir::PathItem r;
        r.kind = ir::PathKind::HorizontalRule;
        r.bbox = {x0, y, x1, y + 0.4f};
        r.thickness = 0.4f;
        p.page.paths.push_back(r);
    }

    std::vector<Line> lines() const { return text::lines::build_lines(p.page); }

    SyntheticPage p;
    ir::FontTable fonts;
};

std::optional<DisplayEquation> display_at(const MathPage& m, const std::vector<Line>& lines,
                                          std::size_t index, std::vector<bool> consumed = {}) {
    return display(m.p.page, MathFonts(m.fonts), lines, index, column, consumed);
}

TEST(MathDetect, WordClasses) {
    MathPage m;
    m.set({{"where", roman}, {"x", italic}, {"=", roman}, {"(2.1)", roman}, {"a-b", roman},
           {"x2", italic}},
          100.0f);
    const auto lines = m.lines();
    ASSERT_EQ(lines.size(), 1u);
    const Line& line = lines[0];
    ASSERT_EQ(line.words.size(), 6u);
    const MathFonts fonts(m.fonts);
    const WordClass expected[] = {WordClass::Prose,   WordClass::Math,  WordClass::Neutral,
                                  WordClass::Neutral, WordClass::Prose, WordClass::Math};
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(classify(m.p.page.glyphs, fonts, line, line.words[k]), expected[k]) << k;
    // Greek and operators count as mathematics in any font.
    MathPage greek;
    greek.set({{"α", roman}}, 100.0f);
    const auto g = greek.lines();
    EXPECT_EQ(classify(greek.p.page.glyphs, MathFonts(greek.fonts), g[0], g[0].words[0]),
              WordClass::Math);
}

TEST(MathDetect, TrailingNumberCandidates) {
    struct Case {
        const char* what;
        std::string_view number;
        float gap;          // before "(", in sizes
        float edge_slack;   // column right edge minus line end, in sizes
        std::optional<std::string> found;
        std::string_view body = "x+y";
    };
    const Case cases[] = {
        {"five characters", "(12345)", 3.0f, 10.0f, "12345"},
        {"six characters", "(123456)", 3.0f, 10.0f, std::nullopt},
        {"a hyphen", "(a-b)", 3.0f, 10.0f, std::nullopt},
        {"section style", "(2.1)", 3.0f, 10.0f, "2.1"},
        {"appendix style", "(A4)", 3.0f, 10.0f, "A4"},
        {"nothing inside", "()", 3.0f, 10.0f, std::nullopt},
        {"a near group at the column edge", "(3)", 0.7f, 1.0f, "3"},
        {"a near group away from the edge", "(3)", 0.7f, 2.0f, std::nullopt},
        {"too near even at the edge", "(3)", 0.5f, 1.0f, std::nullopt},
        // A formula that fills the line leaves its closing punctuation a mere space before
        // the number at the column's edge.
        {"a space after the closing period at the edge", "(4)", 0.2f, 1.0f, "4", "x+y."},
        {"a space after the closing comma at the edge", "(4)", 0.2f, 1.0f, "4", "x+y,"},
        {"a space after a period away from the edge", "(4)", 0.2f, 2.0f, std::nullopt, "x+y."},
        {"a space after a letter at the edge", "(4)", 0.2f, 1.0f, std::nullopt, "x+yz"},
    };
    for (const Case& c : cases) {
        MathPage m;
        const float body_end = m.set({{c.body, italic}}, 100.0f);
        const float end = m.set({{c.number, roman, body_end + c.gap * size}}, 100.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        const TrailingNumber n = trailing_number(m.p.page, lines[0], end + c.edge_slack * size);
        EXPECT_EQ(n.number, c.found) << c.what;
        EXPECT_EQ(n.start, c.found ? c.body.size() : lines[0].placed.size()) << c.what;
    }
}

TEST(MathDetect, NumberedFlushLeftLineIsAnEquationWithoutItsNumber) {
    MathPage m;
    m.set({{"E", italic}, {"=", roman}, {"mc2", italic}}, 100.0f);
    m.set({{"(1)", roman, column.x1 - 15.0f}}, 100.0f);
    const auto lines = m.lines();
    ASSERT_EQ(lines.size(), 1u);
    const auto eq = display_at(m, lines, 0);
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->number, "1");
    EXPECT_EQ(latex::render(eq->node), "E = mc2");
    EXPECT_EQ(eq->lines, std::vector<std::size_t>{0});
    EXPECT_LT(eq->bbox.x1, column.x1 - 15.0f); // the number is not part of the body
}

// The letter of a sub-equation's number ("(2a)") makes it no prose word: with one upright
// word in the formula it would otherwise outweigh the mathematics of a short line.
TEST(MathDetect, NumberWithALetterIsNoProse) {
    for (const std::string_view number : {"(2a)", "(2)"}) {
        MathPage m;
        m.set({{"Var", roman}, {"=", roman}, {"xy", italic}}, 100.0f);
        m.set({{number, roman, column.x1 - 20.0f}}, 100.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 1u);
        const auto eq = display_at(m, lines, 0);
        ASSERT_TRUE(eq) << number;
        EXPECT_EQ(eq->number, std::string(number.substr(1, number.size() - 2)));
    }
}

TEST(MathDetect, NumberOnTheLeft) {
    MathPage m;
    m.set({{"(3)", roman, column.x0}, {"x + y = z", italic, column.x0 + 60.0f}}, 100.0f);
    const auto lines = m.lines();
    ASSERT_EQ(lines.size(), 1u);
    const LeadingNumber n = leading_number(m.p.page, lines[0], column.x0);
    EXPECT_EQ(n.number, "3");
    EXPECT_EQ(n.end, 3u);
    const auto eq = display_at(m, lines, 0);
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->number, "3");
    EXPECT_EQ(latex::render(eq->node), "x + y = z");
}

// Column cutting may leave an equation's number as a line of its own beside the formula.
TEST(MathDetect, NumberLeftAsALineOfItsOwn) {
    MathPage m;
    m.centred("x + y = z", italic, 100.0f);
    m.set({{"(4)", roman, column.x1 - 15.0f}}, 100.0f);
    m.set({{"(5)", roman, column.x1 - 15.0f}}, 140.0f); // level with nothing
    auto whole = m.lines();
    ASSERT_EQ(whole.size(), 2u);
    // Cut the first line before its number, as the column stage would.
    Line formula = whole[0];
    Line number = whole[0];
    formula.placed.resize(formula.placed.size() - 3);
    number.placed.erase(number.placed.begin(), number.placed.end() - 3);
    std::vector<Line> lines;
    for (Line* l : {&formula, &number, &whole[1]}) {
        text::lines::recompute(m.p.page.glyphs, *l);
        text::lines::segment_words(m.p.page, *l);
        lines.push_back(*l);
    }
    const auto eq = display_at(m, lines, 0);
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->number, "4");
    EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(latex::render(eq->node), "x + y = z");
}

// A gutter found between a formula and its number parts them; the formula, off the centre of
// the narrowed column and with a word of text in it, is still a numbered line.
TEST(MathDetect, NumberPartedByAGutterStillMarksTheLine) {
    for (const bool numbered : {true, false}) {
        MathPage m;
        m.set({{"x", italic, 150.0f},
               {"=", roman},
               {"y", italic},
               {"+", roman},
               {"z", italic},
               {"+", roman},
               {"const.", roman}},
              100.0f);
        if (numbered)
            m.set({{"(11)", roman, column.x1 - 20.0f}}, 100.0f);
        auto whole = m.lines();
        ASSERT_EQ(whole.size(), 1u);
        std::vector<Line> lines{whole[0]};
        if (numbered) {
            Line number = whole[0];
            lines[0].placed.resize(lines[0].placed.size() - 4);
            number.placed.erase(number.placed.begin(), number.placed.end() - 4);
            lines.push_back(number);
            for (Line& l : lines) {
                text::lines::recompute(m.p.page.glyphs, l);
                text::lines::segment_words(m.p.page, l);
            }
        }
        const auto eq = display_at(m, lines, 0);
        ASSERT_EQ(eq.has_value(), numbered);
        if (eq) {
            EXPECT_EQ(eq->number, "11");
            EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1}));
        }
    }
}

// A limit under the formula makes it taller than its row; the number is centred on the whole,
// below the level of the row.
TEST(MathDetect, NumberCentredOnAFormulaWithLimits) {
    MathPage m;
    m.centred("x + y = z", italic, 100.0f);
    m.centred("i=1", italic, 110.0f, 7.0f);
    m.set({{"(7)", roman, column.x1 - 15.0f}}, 105.2f);
    const auto lines = m.lines();
    ASSERT_EQ(lines.size(), 3u);
    const auto eq = display_at(m, lines, 0);
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->number, "7");
    EXPECT_EQ(latex::render(eq->node).find('7'), std::string::npos);
}

// A formula that fills the column pushes its number onto a row below; though the formula is
// neither centred nor numbered on its own line, that number makes it a display.
TEST(MathDetect, NumberPushedBelowMarksAFullLine) {
    for (const bool numbered : {true, false}) {
        MathPage m;
        m.set({{"x = a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p + q + r + s + t "
                "+ u + v + w + x + y",
                italic, column.x0 + 10.0f},
               {"s. t.", roman},
               {"z", italic}},
              100.0f);
        if (numbered)
            m.set({{"(4)", roman, column.x1 - 15.0f}}, 113.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), numbered ? 2u : 1u);
        ASSERT_GT(lines[0].bbox.x1, column.x1 - 20.0f); // no room for the number beside it
        const auto eq = display_at(m, lines, 0);
        ASSERT_EQ(eq.has_value(), numbered);
        if (eq) {
            EXPECT_EQ(eq->number, "4");
        }
    }
}

// A formula broken over rows goes on in a row that opens with a relation; with one number
// centred on the rows, that row is part of the formula. Without a number, or with a number of
// its own, the row stays a formula of its own.
TEST(MathDetect, RowOpeningWithARelationContinuesACentredlyNumberedFormula) {
    enum class Number { Centred, None, OnTheRow };
    for (const Number number : {Number::Centred, Number::None, Number::OnTheRow}) {
        MathPage m;
        m.centred("x + y = z", italic, 100.0f);
        m.set({{"= w + v", italic, 290.0f}}, 130.0f);
        if (number == Number::Centred)
            m.set({{"(3)", roman, column.x1 - 15.0f}}, 115.0f);
        if (number == Number::OnTheRow)
            m.set({{"(3)", roman, column.x1 - 15.0f}}, 130.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), number == Number::Centred ? 3u : 2u);
        const auto eq = display_at(m, lines, 0);
        ASSERT_TRUE(eq);
        const std::size_t row = number == Number::Centred ? 2u : 1u;
        const bool joined = std::find(eq->lines.begin(), eq->lines.end(), row) != eq->lines.end();
        EXPECT_EQ(joined, number == Number::Centred) << static_cast<int>(number);
        EXPECT_EQ(eq->number,
                  number == Number::Centred ? std::optional<std::string>("3") : std::nullopt);
    }
}

// A chain of relations over three rows, the first filling the column, pushes its one number
// below the last row: the head row above and the row below join the one found in between.
// Without that number the rows stay formulas of their own.
TEST(MathDetect, ChainOfRelationsWithItsNumberPushedBelow) {
    for (const bool numbered : {true, false}) {
        MathPage m;
        m.set({{"a = b + c + d + e + f + g + h + i + j + k + l + m + n + o + p + q + r + s + t + u "
                "+ v + w + x + y + z + A + B + C",
                italic, column.x0 + 10.0f}},
              100.0f);
        m.set({{"≡ c + d", italic, 150.0f}}, 115.0f);
        m.set({{"= e + f", italic, 150.0f}}, 130.0f);
        if (numbered)
            m.set({{"(13)", roman, column.x1 - 20.0f}}, 143.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), numbered ? 4u : 3u);
        ASSERT_GT(lines[0].bbox.x1, column.x1 - 20.0f);
        const auto eq = display_at(m, lines, 1);
        ASSERT_TRUE(eq) << numbered;
        if (!numbered) {
            EXPECT_EQ(eq->lines, std::vector<std::size_t>{1});
            EXPECT_EQ(eq->number, std::nullopt);
            continue;
        }
        EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1, 2, 3}));
        EXPECT_EQ(eq->number, "13");
        const std::string tex = latex::render(eq->node);
        // Three rows, each laid out on its own.
        EXPECT_NE(tex.find("C \\\\ \\equiv"), std::string::npos) << tex;
        EXPECT_NE(tex.find("d \\\\ = e + f"), std::string::npos) << tex;
    }
}

// A row that leaves a parenthesis open goes on in the next row, which closes it and carries
// the number (multline); a next row that closes nothing is a formula of its own.
TEST(MathDetect, RowLeavingABracketOpenGoesOnInTheNextRow) {
    for (const bool closes : {true, false}) {
        MathPage m;
        m.set({{"Q = 1 - (a + b", italic, 150.0f}}, 100.0f);
        m.set(
            {{closes ? "+ c + d)" : "+ c + d", italic, 250.0f}, {"(7)", roman, column.x1 - 15.0f}},
            115.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 2u);
        const auto eq = display_at(m, lines, 0);
        ASSERT_TRUE(eq) << closes;
        EXPECT_EQ(eq->lines.size(), closes ? 2u : 1u) << closes;
        EXPECT_EQ(eq->number, closes ? std::optional<std::string>("7") : std::nullopt) << closes;
        if (closes) {
            EXPECT_EQ(latex::render(eq->node), "Q = 1 - (a + b \\\\ + c + d)");
        }
    }
}

// Rows gathered in one equation (x = ..., y = ..., z = ...) carry one number, on the middle
// row; they are one formula. Rows spaced unevenly, or a numbered last row, stay apart.
TEST(MathDetect, GatheredRowsWithTheNumberOnTheMiddleOne) {
    struct Case {
        const char* what;
        float third_baseline;
        bool third_numbered;
        bool gathered;
    };
    const Case cases[] = {
        {"evenly spaced", 130.0f, false, true},
        {"unevenly spaced", 136.0f, false, false},
        {"the last row numbered too", 130.0f, true, false},
    };
    for (const Case& c : cases) {
        MathPage m;
        m.set({{"x = a + b,", italic, 200.0f}}, 100.0f);
        m.set({{"y = c + d,", italic, 200.0f}, {"(16)", roman, column.x1 - 20.0f}}, 115.0f);
        m.set({{"z = e + f.", italic, 200.0f}}, c.third_baseline);
        if (c.third_numbered)
            m.set({{"(17)", roman, column.x1 - 20.0f}}, c.third_baseline);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 3u) << c.what;
        const auto eq = display_at(m, lines, 0);
        ASSERT_TRUE(eq) << c.what;
        EXPECT_EQ(eq->lines.size(), c.gathered ? 3u : 1u) << c.what;
        EXPECT_EQ(eq->number, c.gathered ? std::optional<std::string>("16") : std::nullopt)
            << c.what;
        if (c.gathered) {
            EXPECT_EQ(latex::render(eq->node), "x = a + b, \\\\ y = c + d, \\\\ z = e + f.");
        }
    }
}

// A formula broken over two rows (split, multline) centres its number between them; the
// second row joins it.
// Limits and fractions in the rows (argmax_phi, 1/n sum_j) can push them over three sizes apart.
TEST(MathDetect, NumberBetweenTwoRows) {
    for (const float apart : {12.0f, 33.0f})
        for (const bool second_row : {true, false}) {
            MathPage m;
            m.centred("x + y = z", italic, 100.0f);
            if (second_row)
                m.centred("= w + v", italic, 100.0f + apart);
            m.set({{"(7)", roman, column.x1 - 15.0f}}, 100.0f + apart / 2.0f);
            const auto lines = m.lines();
            ASSERT_EQ(lines.size(), second_row ? 3u : 2u);
            const auto eq = display_at(m, lines, 0);
            ASSERT_TRUE(eq) << second_row << apart;
            EXPECT_EQ(eq->number, second_row ? std::optional<std::string>("7") : std::nullopt)
                << apart;
            // The second row opens with a relation: it continues the formula, set under it.
            EXPECT_EQ(latex::render(eq->node), second_row ? "x + y = z \\\\ = w + v" : "x + y = z");
        }
}

// Where a number stands when the formula's own line does not end in it, and what happens to
// the line it stands on.
TEST(MathDetect, NumberOnALineBesideTheFormula) {
    // A formula this long leaves no room for its number beside it.
    const std::string_view long_formula = "a + b + c + d + e + f + g + h + i + j + k + l + m + n + "
                                          "o + p + q + r + s + t + u + v + w + x + y + z";
    // Set from x = 250, it ends near the column's edge.
    const std::string_view right_formula =
        "a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p + q";
    struct Case {
        const char* what;
        std::string_view formula;
        float formula_x;         // < 0: centred
        std::string_view before; // text on the number's line, left of it
        float before_x;
        float before_size;
        float number_baseline;
        std::optional<std::string> number;
        bool takes_number_line; // the number's line joins the equation
        bool cuts_number;       // the number is taken off a line left in the text
    };
    const Case cases[] = {
        {"pushed below a long formula", long_formula, -1.0f, "", 0.0f, size, 113.0f, "3", true,
         false},
        {"below a short formula there was room: not its number", "x + y = z", -1.0f, "", 0.0f, size,
         113.0f, std::nullopt, false, false},
        {"too far below", long_formula, -1.0f, "", 0.0f, size, 130.0f, std::nullopt, false, false},
        // The column cut failed to part the number from a caption of the other column.
        {"pushed below, beside text of the other column", right_formula, 250.0f, "Fig. 1. A view.",
         column.x0, size, 113.0f, "3", false, true},
        {"level, after text of the other column", "x + y = z", 300.0f, "Fig. 1. A view.", column.x0,
         size, 100.0f, "3", false, true},
        // A limit set on the number's baseline under the formula joins it.
        {"beside a limit of the formula", "x + y = z", -1.0f, "i", 300.0f, 7.0f, 100.0f, "3", true,
         false},
        // A full-size row under the formula is another formula with a number of its own.
        {"beside another formula's row", "x + y = z", -1.0f, "u + v", 290.0f, size, 106.0f,
         std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        MathPage m;
        if (c.formula_x < 0.0f)
            m.centred(c.formula, italic, 100.0f);
        else
            m.set({{c.formula, italic, c.formula_x}}, 100.0f);
        // Lines of the formula and of the number are built apart, as they come from the page.
        const std::size_t formula_glyphs = m.p.page.glyphs.size();
        if (!c.before.empty())
            m.set({{c.before, c.before_size < size ? italic : roman, c.before_x}},
                  c.number_baseline, c.before_size);
        const bool level = c.number_baseline == 100.0f;
        m.set({{"(3)", roman, column.x1 - 15.0f}}, c.number_baseline);
        auto built = m.lines();
        std::vector<Line> lines;
        if (level) {
            // One line on the page; the formula's part is a line of its own.
            ASSERT_EQ(built.size(), 1u) << c.what;
            Line formula = built[0];
            Line rest = built[0];
            std::erase_if(formula.placed, [&](const auto& p) { return p.glyph >= formula_glyphs; });
            std::erase_if(rest.placed, [&](const auto& p) { return p.glyph < formula_glyphs; });
            for (Line* l : {&formula, &rest}) {
                text::lines::recompute(m.p.page.glyphs, *l);
                text::lines::segment_words(m.p.page, *l);
                lines.push_back(*l);
            }
        } else {
            lines = std::move(built);
        }
        ASSERT_EQ(lines.size(), 2u) << c.what;
        const auto eq = display_at(m, lines, 0);
        ASSERT_TRUE(eq) << c.what;
        EXPECT_EQ(eq->number, c.number) << c.what;
        EXPECT_EQ(eq->lines, c.takes_number_line ? (std::vector<std::size_t>{0, 1})
                                                 : std::vector<std::size_t>{0})
            << c.what;
        ASSERT_EQ(eq->number_cut.has_value(), c.cuts_number) << c.what;
        if (c.cuts_number) {
            EXPECT_EQ(eq->number_cut->line, 1u) << c.what;
            EXPECT_EQ(eq->number_cut->begin, lines[1].placed.size() - 3) << c.what;
            EXPECT_EQ(eq->number_cut->end, lines[1].placed.size()) << c.what;
        }
        EXPECT_EQ(latex::render(eq->node).find('3'), std::string::npos) << c.what;
    }
}

// A formula set in the text's fonts has almost no math glyphs; a number, a relation of its
// own and a centred body of a few words still make it one.
TEST(MathDetect, NumberedFormulaInTheTextFonts) {
    struct Case {
        const char* what;
        std::string_view body;
        bool numbered;
        bool centred;
        bool found;
    };
    const Case cases[] = {
        {"numbered, centred, a relation", "recall = precision * pct.", true, true, true},
        {"the relation inside a word", "recall=precision * pct.", true, true, false},
        {"without a number", "recall = precision * pct.", false, true, false},
        {"flush left", "recall = precision * pct.", true, false, false},
        {"a sentence", "we see that recall = precision in this case", true, true, false},
    };
    for (const Case& c : cases) {
        MathPage m;
        if (c.centred)
            m.centred(c.body, roman, 100.0f);
        else
            m.set({{c.body, roman}}, 100.0f);
        if (c.numbered)
            m.set({{"(2)", roman, column.x1 - 15.0f}}, 100.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        const auto eq = display_at(m, lines, 0);
        ASSERT_EQ(eq.has_value(), c.found) << c.what;
        if (eq) {
            EXPECT_EQ(eq->number, "2") << c.what;
            EXPECT_EQ(latex::render(eq->node).find("(2)"), std::string::npos) << c.what;
        }
    }
}

TEST(MathDetect, UprightOperatorNamesAreNoProseInADisplay) {
    MathPage m;
    m.set_centred({{"α(t)", italic}, {"=", roman}, {"dim ker lim", roman}, {"M", italic}},
                  100.0f);
    const auto lines = m.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(display_at(m, lines, 0));
}

// A limit set under "min" can open a word gap inside the name; its halves are no prose.
TEST(MathDetect, OperatorNamesSplitByALimit) {
    struct Case {
        const char* first;
        const char* second;
        bool equation;
    };
    const Case cases[] = {{"mi", "n", true},         {"ma", "x", true},
                          {"mi", "d", false},        {"soft", "max", true},
                          {"soft", "maxima", false}, {"mi", "nimisation", false},
                          {"lim", "sup2", true},     {"softmaxi", "n", false}};
    for (const Case& c : cases) {
        MathPage m;
        m.set({{"x", italic}, {":=", roman}, {"arg", roman}, {c.first, roman},
               {c.second, roman}, {"f(x),", italic}},
              100.0f);
        m.set({{"(1)", roman, column.x1 - 15.0f}}, 100.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 1u) << c.first;
        ASSERT_EQ(lines[0].words.size(), 7u) << c.first;
        EXPECT_EQ(display_at(m, lines, 0).has_value(), c.equation) << c.first << c.second;
    }
}

TEST(MathDetect, LinesThatAreNoEquations) {
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        bool equation;
    };
    const Case cases[] = {
        {"centred, all in a text font", {{"a + b = c", roman}}, false},
        {"a single math glyph", {{"x", italic}, {"+ 1 = 2", roman}}, false},
        {"five words, two of them prose",
         {{"x", italic}, {"=", roman}, {"y", italic}, {"for all", roman}},
         false},
        {"eight words, two of them prose",
         {{"x", italic}, {"=", roman}, {"y", italic}, {"+", roman}, {"z", italic},
          {"- for all", roman}},
         true},
    };
    for (const Case& c : cases) {
        MathPage m;
        m.set_centred(c.pieces, 100.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(display_at(m, lines, 0).has_value(), c.equation) << c.what;
    }
    MathPage flush; // mathematics, but neither centred nor numbered
    flush.set({{"x + y = z", italic}}, 100.0f);
    EXPECT_FALSE(display_at(flush, flush.lines(), 0));
}

// newtx and mathptmx set a formula's letters in the text's italic font; only its operators
// come from math fonts. Variables stay mathematics there, italic words of prose stay prose.
TEST(MathDetect, VariablesInTheTextItalic) {
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        bool equation;
    };
    const Case cases[] = {
        {"function values",
         {{"y(t)", text_italic}, {"=", roman}, {"x(t)", text_italic}, {"∗", italic},
          {"n(t)", text_italic}, {",", italic, -2.0f}},
         true},
        {"one-letter variables",
         {{"I", text_italic}, {"=", roman}, {"N", text_italic}, {"∗", italic}, {"S", text_italic},
          {"+", italic}, {"a", text_italic}},
         true},
        {"italic prose around a formula",
         {{"we show that", text_italic}, {"x", italic}, {"=", roman}, {"y", italic},
          {"holds", text_italic}},
         false},
        {"italic words of two letters",
         {{"so", text_italic}, {"x", italic}, {"is", text_italic}, {"+", italic},
          {"as", text_italic}},
         false},
    };
    for (const Case& c : cases) {
        MathPage m;
        m.set_centred(c.pieces, 100.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(display_at(m, lines, 0).has_value(), c.equation) << c.what;
    }
    // The same words in an upright text font are prose.
    MathPage upright;
    upright.set_centred({{"y(t)", roman}, {"=", roman}, {"x(t)", roman}, {"∗", italic},
                         {"n(t)", roman}, {",", italic, -2.0f}},
                        100.0f);
    EXPECT_FALSE(display_at(upright, upright.lines(), 0));
}

// Numerator, bar, denominator: three lines of one formula.
MathPage fraction_page() {
    MathPage m;
    m.centred("a + b", italic, 100.0f);
    const float w = width_of("a + b");
    const float mid = (column.x0 + column.x1) / 2.0f;
    m.rule(mid - w / 2.0f - 2.0f, 102.5f, mid + w / 2.0f + 2.0f);
    m.centred("c + d", italic, 111.0f);
    return m;
}

// "σ(x) = 1/(1 + exp(−x))" displayed: the main line sits left of the centre, the fraction's
// lines right of it; together they are centred.
TEST(MathDetect, MainLineOfACentredFractionSitsLeftOfTheCentre) {
    for (const bool fraction : {true, false}) {
        MathPage m;
        m.set({{"σ", italic, 262.0f}, {"(", roman, -2.0f}, {"x", italic, -2.0f},
               {")", roman, -2.0f}, {"=", roman}},
              100.0f);
        if (fraction) {
            m.set({{"1", roman, 319.0f}}, 93.0f);
            m.rule(296.0f, 95.0f, 349.0f);
            m.set({{"1", roman, 297.0f}, {"+", roman}, {"exp(−x)", roman}}, 107.0f);
        }
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), fraction ? 3u : 1u);
        const std::size_t main = fraction ? 1 : 0;
        const auto eq = display_at(m, lines, main);
        EXPECT_EQ(eq.has_value(), fraction);
        if (eq) {
            EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1, 2}));
        }
    }
}

TEST(MathDetect, FractionGrowsOverItsBar) {
    const MathPage m = fraction_page();
    const auto lines = m.lines();
    ASSERT_EQ(lines.size(), 2u);
    const auto eq = display_at(m, lines, 0);
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(latex::render(eq->node), "\\frac{a + b}{c + d}");
    EXPECT_EQ(eq->number, std::nullopt);

    // Without the bar, a line of the same size is no part of the formula.
    MathPage bare;
    bare.centred("a + b", italic, 100.0f);
    bare.centred("c + d", italic, 111.0f);
    const auto bare_lines = bare.lines();
    ASSERT_EQ(display_at(bare, bare_lines, 0)->lines, std::vector<std::size_t>{0});

    // A consumed line is never an anchor and never joins.
    EXPECT_FALSE(display_at(m, lines, 0, {true, false}));
    EXPECT_EQ(display_at(m, lines, 0, {false, true})->lines, std::vector<std::size_t>{0});
}

// A lone number whose baseline lies between a fraction's lines comes between them in the
// reading order; the fraction still grows over its bar, and the number is its own.
TEST(MathDetect, LoneNumberBetweenTheLinesOfAFraction) {
    MathPage m = fraction_page();
    m.set({{"(5)", roman, column.x1 - 15.0f}}, 105.0f);
    const auto lines = m.lines();
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(lines[1].text(), "(5)");
    const auto eq = display_at(m, lines, 0);
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(latex::render(eq->node), "\\frac{a + b}{c + d}");
    EXPECT_EQ(eq->number, "5");
}

// TeX hangs a display sum from its top, so it forms a line of its own above the formula line,
// here left of everything else in the formula.
TEST(MathDetect, HangingSumJoinsTheLineItReachesOver) {
    MathPage m;
    m.centred("x = y", italic, 103.0f);
    const float left = (column.x0 + column.x1) / 2.0f - width_of("x = y") / 2.0f;
    m.p.add(ir::GlyphText::character(U'∑'), {left - 16.0f, 92.0f, left - 4.0f, 110.0f}, 92.0f,
            size);
    const auto lines = m.lines();
    ASSERT_EQ(lines.size(), 2u);
    const auto eq = display_at(m, lines, 1);
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(latex::render(eq->node), "\\sum  x = y");
    EXPECT_LE(eq->bbox.x0, left - 16.0f);

    // The same sum ending above the formula reaches over none of its lines.
    MathPage apart;
    apart.centred("x = y", italic, 103.0f);
    apart.p.add(ir::GlyphText::character(U'∑'), {left - 16.0f, 80.0f, left - 4.0f, 94.0f}, 80.0f,
                size);
    const auto apart_lines = apart.lines();
    ASSERT_EQ(apart_lines.size(), 2u);
    EXPECT_EQ(display_at(apart, apart_lines, 1)->lines, std::vector<std::size_t>{1});
}

// Line building can part a formula's row in two where an accent stands over a letter; the
// sums hanging over the row still take both pieces, hat and all.
TEST(MathDetect, HangingSumsTakeARowLeftInPieces) {
    for (const bool numbered : {false, true}) {
        MathPage m;
        const float x0 = 200.0f;
        m.set({{"x", italic, x0}, {"=ˆ", roman}, {"y + z = w", italic}}, 103.0f);
        if (numbered) // the second piece brings the number
            m.set({{"(7)", roman, column.x1 - 15.0f}}, 103.0f);
        for (const float x : {x0 + 10.0f, x0 + 60.0f})
            m.p.add(ir::GlyphText::character(U'∑'), {x, 92.0f, x + 12.0f, 110.0f}, 92.0f, size);
        auto built = m.lines();
        ASSERT_EQ(built.size(), 2u);
        ASSERT_EQ(built[1].placed.size(), numbered ? 11u : 8u);
        Line first = built[1];
        Line second = built[1];
        first.placed.resize(3); // "x =ˆ"
        second.placed.erase(second.placed.begin(), second.placed.begin() + 3);
        std::vector<Line> lines{built[0]};
        for (Line* l : {&first, &second}) {
            text::lines::recompute(m.p.page.glyphs, *l);
            text::lines::segment_words(m.p.page, *l);
            lines.push_back(*l);
        }
        const auto eq = display_at(m, lines, 0);
        ASSERT_TRUE(eq) << numbered;
        EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1, 2}));
        EXPECT_EQ(eq->number, numbered ? std::optional<std::string>("7") : std::nullopt);
        const std::string tex = latex::render(eq->node);
        EXPECT_NE(tex.find('x'), std::string::npos) << tex;
        EXPECT_NE(tex.find('w'), std::string::npos) << tex;
        EXPECT_EQ(tex.find('7'), std::string::npos) << tex;
    }
}

// Two fractions side by side put their numerators on one line above the main row, each over
// a bar of its own: the main row joins them when it shows itself a display (numbered here);
// the same fractions inline in a line of text stay out.
TEST(MathDetect, NumeratorsOverBarsOfTheirOwnTakeTheNumberedRow) {
    for (const bool numbered : {true, false}) {
        MathPage m;
        // The bar between the fractions is a delimiter beside them, over no fraction bar.
        m.set({{"a", italic, 200.0f}, {"|", roman, 240.0f}, {"b", italic, 260.0f}}, 92.0f);
        m.set({{"k", italic, 170.0f},
               {"=", roman, 182.0f},
               {"+", roman, 230.0f},
               {"c", italic, 290.0f}},
              100.0f);
        if (numbered)
            m.set({{"(14)", roman, column.x1 - 20.0f}}, 100.0f);
        else
            m.set({{"then we see that", roman, 300.0f}}, 100.0f);
        m.set({{"u", italic, 200.0f}, {"v", italic, 260.0f}}, 108.0f);
        m.rule(196.0f, 97.0f, 210.0f);
        m.rule(256.0f, 97.0f, 270.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 3u);
        const auto eq = display_at(m, lines, 0);
        if (!numbered) {
            EXPECT_TRUE(!eq || eq->lines.size() < 3u);
            continue;
        }
        ASSERT_TRUE(eq);
        EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1, 2}));
        EXPECT_EQ(eq->number, "14");
    }
}

// "F = (numerator) / (denominator)" with the fraction right of everything else of the main
// line and a long denominator: both join across the bar drawn through the main line.
TEST(MathDetect, FractionBesideTheMainLineJoinsAcrossItsBar) {
    MathPage m;
    const float x = m.set({{"F(x)", italic, 200.0f}, {"=", roman}}, 110.0f) + 4.0f;
    m.set({{"a b", italic, x}}, 103.0f);
    m.set({{"c + d + e + f", italic, x}}, 118.0f);
    m.rule(x - 1.0f, 107.5f, x + width_of("c + d + e + f") + 1.0f);
    m.set({{"(7)", roman, column.x1 - 15.0f}}, 110.0f);
    const auto lines = m.lines();
    ASSERT_EQ(lines.size(), 3u);
    const auto eq = display_at(m, lines, 1);
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->lines, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(eq->number, "7");
    EXPECT_EQ(latex::render(eq->node), "F(x) =\\frac{a b}{c + d + e + f}");
}

// A line whose scripts outweigh its symbols has the scripts' size; its symbols still stand in
// the text's size, which tells it from a line of limits under big operators.
TEST(MathDetect, LongScriptsDoNotMakeALineOfLimits) {
    struct Case {
        const char* what;
        std::vector<Piece> symbols;
        bool equation;
    };
    const Case cases[] = {
        {"symbols with long exponents", {{"A", italic}, {"∈", roman}, {"ℝ", roman}}, true},
        {"big operators with limits", {{"∑", roman}, {"∑", roman}}, false},
    };
    for (const Case& c : cases) {
        MathPage m;
        for (const float y : {300.0f, 312.0f, 324.0f})
            m.set({{"some words of prose", roman}}, y);
        const float start = (column.x0 + column.x1) / 2.0f - 40.0f;
        std::vector<Piece> symbols = c.symbols;
        symbols.front().x = start;
        const float end = m.set(symbols, 100.0f);
        m.set({{"height,width,depth", italic, end}}, 97.0f, 7.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 4u) << c.what;
        ASSERT_LT(lines[0].size, 8.0f) << c.what; // the scripts decide the line's size
        EXPECT_EQ(display_at(m, lines, 0).has_value(), c.equation) << c.what;
    }
}

TEST(MathDetect, GrowthStopsAtProseAndLongLines) {
    struct Case {
        const char* what;
        std::string_view below; // set smaller, right under the formula
        ir::FontId font;
        std::size_t lines;
    };
    const Case cases[] = {
        {"small limits join", "i = 1", italic, 2},
        {"seven words", "x x x x x x x", italic, 1},
        {"a prose word", "where x", roman, 1},
    };
    for (const Case& c : cases) {
        MathPage m;
        m.centred("x + y = z", italic, 100.0f);
        m.centred(c.below, c.font, 106.0f, 7.0f);
        const auto lines = m.lines();
        ASSERT_EQ(lines.size(), 2u) << c.what;
        const auto eq = display_at(m, lines, 0);
        ASSERT_TRUE(eq) << c.what;
        EXPECT_EQ(eq->lines.size(), c.lines) << c.what;
    }
}

std::string rewritten(MathPage& m) {
    auto lines = m.lines();
    EXPECT_EQ(lines.size(), 1u);
    rewrite_inline(m.p.page, MathFonts(m.fonts), lines, 0);
    return lines[0].text();
}

TEST(MathDetect, InlineRunsBecomeOneWord) {
    MathPage single;
    single.set({{"where", roman}, {"α", italic}, {"and", roman}, {"xy", italic},
                {"denote", roman}},
               100.0f);
    EXPECT_EQ(rewritten(single), "where α and $xy$ denote");

    MathPage run;
    run.set({{"let", roman}, {"x", italic}, {"=", roman}, {"y", italic}, {"hold", roman}},
            100.0f);
    EXPECT_EQ(rewritten(run), "let $x = y$ hold");

    MathPage punctuated; // sentence punctuation stays with the prose
    punctuated.set({{"values", roman}, {"xi", italic}, {",", roman, -2.0f}, {"and", roman}},
                   100.0f);
    EXPECT_EQ(rewritten(punctuated), "values $xi$, and");

    MathPage number; // a math-font comma before an equation number makes no formula
    number.set({{"see", roman}, {",", italic}, {"(2)", roman}}, 100.0f);
    EXPECT_EQ(rewritten(number), "see , (2)");

    MathPage hyphenated; // a symbol hyphenated to a word of prose is prose
    hyphenated.set({{"small", roman}, {"δ", italic}, {"-balls", roman, -2.0f}, {"and", roman}},
                   100.0f);
    EXPECT_EQ(rewritten(hyphenated), "small δ-balls and");

    MathPage numbered; // an equation number ends a formula run without joining it
    numbered.set({{"so", roman}, {"x", italic}, {"=", roman}, {"y", italic}, {"(3)", roman}},
                 100.0f);
    EXPECT_EQ(rewritten(numbered), "so $x = y$ (3)");

    MathPage neutral; // numbers and punctuation alone are no formula
    neutral.set({{"in", roman}, {"1 + 2 = 3", roman}, {"cases", roman}}, 100.0f);
    EXPECT_EQ(rewritten(neutral), "in 1 + 2 = 3 cases");
}

TEST(MathDetect, BrokenBoxesStayTotal) {
    MathPage m;
    m.centred("x + y = z", italic, 100.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (ir::Glyph& g : m.p.page.glyphs)
        if (g.text.ch == U'y')
            g.bbox = {nan, nan, nan, nan};
    m.p.add(ir::GlyphText::character(U'∑'), {0, -inf, inf, inf}, 0.0f, inf);
    m.p.add(ir::GlyphText::character(U'('), {nan, 0, nan, 5}, nan, 10.0f);
    m.rule(nan, 103.0f, nan);
    auto lines = m.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto eq = display_at(m, lines, i);
        if (eq)
            (void)latex::render(eq->node);
        rewrite_inline(m.p.page, MathFonts(m.fonts), lines, i);
    }
    SUCCEED();
}

TEST(MathDetect, AHugeMathLineStaysTotal) {
    MathPage m;
    std::string long_word(50000, 'x');
    m.set({{long_word, italic, 0.0f}}, 100.0f);
    auto lines = m.lines();
    ASSERT_EQ(lines.size(), 1u);
    rewrite_inline(m.p.page, MathFonts(m.fonts), lines, 0);
    ASSERT_EQ(lines[0].words.size(), 1u);
    EXPECT_EQ(lines[0].words[0].text.size(), 50002u);
    // Flush with the page's edge and unnumbered: no display equation, and no hang finding out.
    EXPECT_FALSE(display_at(m, lines, 0));
}

} // namespace
} // namespace quillstone::math
