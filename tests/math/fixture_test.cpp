#include "emit/markdown.hpp"
#include "emit/typst.hpp"
#include "pipeline/convert.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstone::math {
namespace {

doc::Document convert_fixture(const char* name) {
    auto r = pipeline::convert_with(std::string(QUILLSTONE_FIXTURES) + "/" + name, {});
    if (!r.ok()) {
        ADD_FAILURE() << r.error().debug();
        return {};
    }
    return std::move(r).value();
}

// equations.tex: a numbered sum with limits, an unnumbered fraction on three lines beside a
// barred letter, a numbered power and inline formulas in the prose.
TEST(MathFixture, DisplayEquationsAndInlineFormulas) {
    const doc::Document d = convert_fixture("equations.pdf");
    std::vector<const doc::Block*> equations;
    std::string prose;
    for (const doc::Block& b : d.blocks) {
        if (b.kind == doc::BlockKind::Equation && b.math)
            equations.push_back(&b);
        else
            prose += b.text + "\n";
    }
    ASSERT_GE(equations.size(), 3u);
    struct Expected {
        const char* latex;
        std::optional<std::string> number;
    };
    const Expected expected[] = {
        {"H =\\sum_{i=1}^n x_i,", "1"},
        {"\\bar{x} =\\frac{a + b}{c + d}.", std::nullopt},
        {"E = mc^2,", "2"},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(equations[k]->math->latex, expected[k].latex) << k;
        EXPECT_EQ(equations[k]->math->number, expected[k].number) << k;
        EXPECT_EQ(equations[k]->math->confidence, 1.0f) << k;
        EXPECT_GT(equations[k]->bbox.width(), 0.0f) << k;
    }
    // Inline formulas became single words; the prose around them is intact.
    EXPECT_NE(prose.find("We write $x_i$ for the height of loaf"), std::string::npos) << prose;
    EXPECT_NE(prose.find("grows as $h(t) =h_0e^{\\alpha t}$ until the crust sets."),
              std::string::npos)
        << prose;
    EXPECT_NE(prose.find("the ratio $y/z$ of its"), std::string::npos) << prose;
    // No formula is left behind in the text flow as loose symbols.
    EXPECT_EQ(prose.find("c + d"), std::string::npos) << prose;

    const std::string typst = emit::typst::render(d);
    EXPECT_NE(typst.find("#import \"@preview/mitex:0.2.4\""), std::string::npos);
    const std::string markdown = emit::markdown::render(d);
    EXPECT_NE(markdown.find("H =\\sum_{i=1}^n x_i, \\tag{1}"), std::string::npos) << markdown;
}

} // namespace
} // namespace quillstone::math
