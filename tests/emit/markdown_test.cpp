/*
 * Tests for the Markdown emitter, each checking exact output. They cover `escape` of block-start
 * characters, `strip_marker` on list-item text, table `cell` and `write_row` formatting, and
 * `render` of each block kind built with the support document helpers. The last test checks that
 * `render_mapped` spans cut its text back into per-block pieces. Table-driven cases stream their
 * input or name so a failure shows which case broke.
 */
#include "emit/markdown.hpp"
#include "support/documents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillstone::emit::markdown {
namespace {

using namespace quillstone::emit::testing;
using doc::BlockKind;

// Only the first non-blank character is escaped, and only when it is one of `-`, `|`, `=`, `+`,
// `#` or `>`. Leading blanks, including no-break space and tab, are dropped along with it. `*`,
// `1.`, inline markup and characters later in the line pass unchanged, as do empty and all-blank
// strings.
TEST(MarkdownEscape, OnlyTheBlockStart) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"  - not a list", "\\- not a list"}, // the white space goes with the escape
        {"  plain", "  plain"},
        {"| pipe", "\\| pipe"},
        {"=== rule", "\\=== rule"},
        {"+ plus", "\\+ plus"},
        {"# hash", "\\# hash"},
        {"> quote", "\\> quote"},
        {"\u00A0\t#tag", "\\#tag"},
        {"* star", "* star"},
        {"1. First", "1. First"},
        {"_a_ [b] `c` $d$", "_a_ [b] `c` $d$"},
        {"a - b # c", "a - b # c"},
        {"", ""},
        {"   ", "   "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escape(c.in), c.out) << c.in;
}

// A leading bullet such as U+2022 or U+25E6, or `-`, is removed with the whitespace after it, even
// with no space. Forms like `12.`, `(iii)` and `[12]` go the same way. Any first token of at most
// 6 bytes counts as a marker. The limit is in bytes, so "é1234" (2+4 = 6 bytes) is stripped and
// "é12345" (7 bytes) is kept. Text with no whitespace is returned whole.
TEST(MarkdownStripMarker, Cases) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\u2022 first point", "first point"},
        {"\u25E6\u00A0 nested", "nested"},
        {"-tight", "tight"}, // a bullet needs no space after it
        {"\u2022", ""},
        {"12. twelfth", "twelfth"},
        {"(iii) third", "third"},
        {"[12]\tSmith", "Smith"},
        {"abcdef  six", "six"},             // a 6-byte token is a marker
        {"abcdefg seven", "abcdefg seven"}, // a 7-byte one is a word
        {"\xC3\xA9"
         "1234 x",
         "x"}, // bytes, not characters
        {"\xC3\xA9"
         "12345 x",
         "\xC3\xA9"
         "12345 x"},
        {"example text", "example text"},
        {"nowhitespace", "nowhitespace"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip_marker(c.in), c.out) << c.in;
}

// Trimming covers ASCII blanks and no-break space at both ends and runs before escaping, so " | "
// becomes a lone escaped bar.
TEST(MarkdownCell, EscapesBarsAndTrims) {
    EXPECT_EQ(cell("a|b"), "a\\|b");
    EXPECT_EQ(cell(" \u00A0x y\t"), "x y");
    EXPECT_EQ(cell(" | "), "\\|");
    EXPECT_EQ(cell(""), "");
}

TEST(MarkdownRow, Form) {
    // Rows are appended to the same buffer, so the expected text holds both lines in call order.
    std::string out;
    write_row(out, std::vector<std::string>{"a", "", "c"});
    write_row(out, std::vector<std::string>{});
    // Each cell is wrapped as "| x " and the row closes with "|". An empty cell leaves two spaces
    // between bars, and an empty row is just "|" and a line feed.
    EXPECT_EQ(out, "| a |  | c |\n|\n");
}

// One render case: `name` is streamed on failure, `blocks` goes through `document()`, and
// `expected` is the whole rendered text.
struct RenderCase {
    const char* name;
    std::vector<doc::Block> blocks;
    std::string expected;
};

TEST(MarkdownRender, Blocks) {
    // Blocks are joined by one blank line and the text ends with a single line feed, so an empty
    // document is "\n". Heading levels 0 and 1 both give "##", and level n otherwise gives n+1
    // hashes capped at six (5 and 7 both give "######"). Ordered items always print "1.". Figure
    // captions lose brackets and outer blanks. Equations prefer an image, then `$$` LaTeX with
    // `\tag`, then escaped text. Header rows merge per column with a space, short rows are padded,
    // and tables with no cells render empty but still take a separator.
    const RenderCase cases[] = {
        {"empty", {}, "\n"},
        {"title and heading clamps",
         {block(BlockKind::Title, "- Title"), heading(0, "Zero"), heading(1, "One"),
          heading(2, "Two"), heading(5, "Five"), heading(7, "Seven")},
         "# \\- Title\n\n## Zero\n\n## One\n\n### Two\n\n###### Five\n\n###### Seven\n"},
        {"caption and footnote",
         {block(BlockKind::Caption, "Figure 1: x"), block(BlockKind::Caption, "> y"),
          block(BlockKind::Footnote, "1 See")},
         "*Figure 1: x*\n\n*\\> y*\n\n> 1 See\n"},
        {"list items",
         {item(false, "\u2022 first point"), item(true, "12. twelfth"), item(false, "(iii) third"),
          item(true, "(iii) third"), item(false, "example text"), item(false, "- # raw")},
         "- first point\n\n1. twelfth\n\n- third\n\n1. third\n\n- example text\n\n- # raw\n"},
        {"figures",
         {figure("Figure 2: [a] model", "assets/figure-2.png"), figure("", std::nullopt),
          figure("Figure 3: plot", std::nullopt), figure(" [x] ", "a/f.png")},
         "![Figure 2: a model](assets/figure-2.png)\n\n*[figure]*\n\n*Figure 3: plot*\n\n"
         "![x](a/f.png)\n"},
        {"equations",
         {equation("x2", "x^{2}", "3", "assets/equation-001.png"), equation("x2", "x^{2}", "3"),
          equation("y", "y = 1"), equation("- z", std::nullopt)},
         "![equation](assets/equation-001.png)\n\n$$\nx^{2} \\tag{3}\n$$\n\n$$\ny = 1\n$$\n\n"
         "\\- z\n"},
        {"short row padded",
         {table({{"A", "B"}, {"1"}}, 1)},
         "| A | B |\n| --- | --- |\n| 1 |  |\n"},
        {"header rows merged",
         {table({{"", "Mean"}, {"Model", "a|b"}, {" x ", "y"}}, 2)},
         "| Model | Mean a\\|b |\n| --- | --- |\n| x | y |\n"},
        {"no header rows", {table({{"a", "b"}}, 0)}, "|  |  |\n| --- | --- |\n| a | b |\n"},
        {"more header rows than rows", {table({{"A"}, {"B"}}, 5)}, "| A B |\n| --- |\n"},
        {"table without data", {block(BlockKind::Table, "Table 1")}, "*[table]*\n"},
        {"table without cells leaves an extra blank line",
         {para("a"), table({}, 0), table({{}, {}}, 1), para("b")},
         "a\n\n\n\n\n\nb\n"},
        {"references",
         {reference("Smith J. ...", "12"), reference("# Odd", "1"),
          reference("- Anon", std::nullopt)},
         "<a id=\"ref-12\"></a>Smith J. ...\n\n<a id=\"ref-1\"></a>\\# Odd\n\n\\- Anon\n"},
        {"inline content passes through",
         {para("*a* $x_1$ [[1](#ref-1)] `c`")},
         "*a* $x_1$ [[1](#ref-1)] `c`\n"},
        {"trailing line feeds trimmed", {para("a\n\n\n")}, "a\n"},
    };
    // Each document is built fresh from the case's blocks and compared in full.
    for (const RenderCase& c : cases)
        EXPECT_EQ(render(document(c.blocks)), c.expected) << c.name;
}

TEST(MarkdownRender, IgnoresTitleFieldAndOutline) {
    // The title field is set after `document()` builds the blocks; only the paragraph reaches the
    // output.
    doc::Document d = document({para("body")});
    d.title = "Not written";
    EXPECT_EQ(render(d), "body\n");
}

// The spans cut `render`'s output into each block's own Markdown: joined again with blank lines
// they give the whole text back, whatever kind ends the document.
TEST(MarkdownRenderMapped, SpansSliceTheRenderedText) {
    // The documents cover the empty case, every main block kind, an empty last block, only empty
    // blocks, and a bare figure placeholder.
    const std::vector<std::vector<doc::Block>> documents = {
        {},
        {heading(1, "1 Intro"), para("Body."), table({{"a", "b"}, {"1", "2"}}, 1),
         equation("x", "x^2", "3"), item(true, "1. First"), reference("[1] A. B.", "1")},
        {para("Last block is empty"), para("")},
        {para(""), para("")},
        {figure("", std::nullopt)},
    };
    for (const auto& blocks : documents) {
        const doc::Document d = document(blocks);
        const Mapped mapped = render_mapped(d);
        EXPECT_EQ(mapped.text, render(d));
        // There is exactly one span per block, including blocks that render to nothing.
        ASSERT_EQ(mapped.spans.size(), blocks.size());
        std::string rejoined;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Span s = mapped.spans[i];
            ASSERT_LE(s.begin, s.end);
            ASSERT_LE(s.end, mapped.text.size());
            if (i > 0) {
                // Spans come in block order and never overlap; the gap between them holds the
                // blank-line separator.
                EXPECT_GE(s.begin, mapped.spans[i - 1].end);
                rejoined += "\n\n";
            }
            rejoined += mapped.text.substr(s.begin, s.end - s.begin);
        }
        while (!rejoined.empty() && rejoined.back() == '\n') rejoined.pop_back();
        EXPECT_EQ(rejoined + "\n", mapped.text);
    }
    const Mapped mapped = render_mapped(document({heading(2, "2.1 Setup"), para("Text.")}));
    const std::string_view text = mapped.text;
    // The first span starts at 0, so its `end` doubles as the substring length; a level-2 heading
    // renders with three hashes.
    EXPECT_EQ(text.substr(mapped.spans[0].begin, mapped.spans[0].end), "### 2.1 Setup");
    EXPECT_EQ(text.substr(mapped.spans[1].begin, mapped.spans[1].end - mapped.spans[1].begin),
              "Text.");
}

} // namespace
} // namespace quillstone::emit::markdown
