#include "refs/citations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstone::refs {
namespace {

TEST(LinkCitations, Cases) {
    const std::vector<std::string> labels = {"1", "2", "3", "4", "5",
                                             "6", "7", "8", "9", "Smith19"};
    struct Case {
        const char* text;
        const char* linked;
    };
    const Case cases[] = {
        {"see [3]", "see [[3](#ref-3)]"},
        {"[2, 7] and [2,7].", "[[2](#ref-2), [7](#ref-7)] and [[2](#ref-2), [7](#ref-7)]."},
        {"by [Smith19]", "by [[Smith19](#ref-Smith19)]"},
        {"[ 4 ,5 ]", "[[4](#ref-4), [5](#ref-5)]"},
        // Every key must be a label: ranges, unknown keys and empty keys leave the group alone.
        {"[1-3] [1\u20133] [2, 12] [smith19]", "[1-3] [1\u20133] [2, 12] [smith19]"},
        {"[] [1,] [,1] [ ]", "[] [1,] [,1] [ ]"},
        // A group runs from a "[" to the first "]" after it.
        {"[a [1]] x", "[a [1]] x"},
        {"[[1]]", "[[1]]"},
        {"x [1] y [unclosed", "x [[1](#ref-1)] y [unclosed"},
        {"] [1] ]", "] [[1](#ref-1)] ]"},
        {"no brackets", "no brackets"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(link_citations(c.text, labels), c.linked) << c.text;
    // Without labels (an unnumbered list) nothing is linked.
    EXPECT_EQ(link_citations("see [3]", {}), "see [3]");
}

TEST(LinkCitations, ManyGroupsAndATrailingOpenBracket) {
    std::string text;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        text += "[1] x ";
        expected += "[[1](#ref-1)] x ";
    }
    EXPECT_EQ(link_citations(text + "[1", {"1"}), expected + "[1");
}

} // namespace
} // namespace quillstone::refs
