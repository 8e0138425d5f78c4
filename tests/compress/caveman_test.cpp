#include "compress/caveman.hpp"
#include "doc/json.hpp"
#include "pipeline/convert.hpp"
#include "support/documents.hpp"
#include "text/chars.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillstone::compress {
namespace {

struct Case {
    const char* input;
    const char* light;
    const char* hard;
};

// Each case gives the expected text at both levels, so a rule that leaks from one level into the
// other shows up as well.
const Case cases[] = {
    // A phrase, then "that", "the" and "is" dropped; the period stays on "fast".
    {"In this paper we show that the method is fast.", "We show method fast.",
     "We show method fast."},
    // The opener goes with its comma; the hard level also drops prepositions.
    {"Moreover, the results of the model are shown in Table 2.",
     "Results of model shown in Table 2.", "Results model shown Table 2."},
    // An opener also matches without a comma.
    {"Overall performance improves.", "Performance improves.", "Performance improves."},
    // Only one opener goes; the second one is a filler word at the hard level only.
    {"Moreover, indeed the result holds.", "Indeed result holds.", "Result holds."},
    {"Finally,   the end", "End", "End"},
    // Words are compared whole: "Thereby" is not "there", "thatch" is not "that".
    {"Thereby the method converges.", "Thereby method converges.", "Thereby method converges."},
    {"Note thatch roofs", "Note thatch roofs", "Note thatch roofs"},
    // "in terms of" starts inside "within", so the phrase is left alone.
    {"within terms of use", "Within terms of use", "Terms use"},
    // A replacement is lower case; only the first word of the result is capitalised.
    {"Due to the fact that x grows", "Because x grows", "Because x grows"},
    {"It fails due to the fact that x grows", "It fails because x grows", "Fails because x grows"},
    {"IN ORDER TO win", "To win", "Win"},
    {"It is important to note that the model is fast.", "Model fast.", "Model fast."},
    // Phrases apply in table order, each over the whole text.
    {"We note that a large number of samples as well as the majority of tests in order to win",
     "Many samples and most tests to win", "Many samples most tests win"},
    // Formulas are kept byte for byte and never dropped, whatever they contain.
    {"Let $x = a$ be given.", "Let $x = a$ given.", "Let $x = a$ given."},
    {"the $x$", "$x$", "$x$"},
    {"$a is the b$ in order to $c$", "$a is the b$ to $c$", "$a is the b$ $c$"},
    // Nothing is added around a formula: its punctuation stays attached.
    {"where $x$, is $y$.", "Where $x$, $y$.", "Where $x$, $y$."},
    // Dollar amounts pair up like formulas and come back unchanged; a lone "$" is plain text.
    {"US$5 and US$10 each", "US$5 and US$10 each", "US$5 and US$10 each"},
    {"costs $5 in the end", "Costs $5 in end", "Costs $5 end"},
    // Citation links are kept whole, even when their label holds listed words.
    {"as shown in [[3](#ref-3), [7](#ref-7)].", "As shown in [[3](#ref-3), [7](#ref-7)].",
     "Shown [[3](#ref-3), [7](#ref-7)]."},
    {"see [[An and Li](#ref-An and Li)] for the proof",
     "See [[An and Li](#ref-An and Li)] for proof", "See [[An and Li](#ref-An and Li)] proof"},
    // A stray U+0001 in the input is not taken for a placeholder.
    // (\x30 is "0": the input holds what would be the placeholder of the formula.)
    {"\x01\x30\x01 and $y$", "\x01\x30\x01 and $y$", "\x01\x30\x01 $y$"},
    // A dropped word hands its closing punctuation to the last word kept, in order; "(" is lost.
    {"use (the data)", "Use data)", "Use data)"},
    {"It is.", "It.", ""},
    {"x is?!", "X?!", "X?!"},
    {"it grows (which is),", "It grows),", "Grows),"},
    // With no word kept yet, the punctuation is lost.
    {"The, of. x", "Of. x", "X"},
    // A bracketed word labels a panel or an item, and "a" before punctuation is an initial, a
    // label or a name: none of them is the article.
    {"Edwardo A. Garcia and a friend", "Edwardo A. Garcia and friend", "Edwardo A. Garcia friend"},
    {"points a, b and c lie on a line", "Points a, b and c lie on line", "Points a, b c lie line"},
    {"switch (on) the a) item", "Switch (on) a) item", "Switch (on) a) item"},
    {"panel (a) shows a peak, [a] does not", "Panel (a) shows peak, [a] does not",
     "Panel (a) shows peak, [a] not"},
    // White space of any kind collapses to single spaces.
    {"  a\t\tquick \n fox\u00A0\u00A0jumps  ", "Quick fox jumps", "Quick fox jumps"},
    // Texts that end up empty.
    {"", "", ""},
    {" \t ", "", ""},
    {"The.", "", ""},
    {"It is the.", "It.", ""},
    // Non-ASCII letters: compared after full lower-casing, capitalised with full upper-casing.
    {"THE \u00C9TAT, WHICH IS.", "\u00C9TAT,.", "\u00C9TAT,."},
    {"\u00E9lan is the key", "\u00C9lan key", "\u00C9lan key"},
    {"\u00DFx is it", "SSx it", "SSx"},
};

TEST(Caveman, CompressesAtBothLevels) {
    for (const Case& c : cases) {
        EXPECT_EQ(compress_text_at(c.input, false), c.light) << "light: " << c.input;
        EXPECT_EQ(compress_text_at(c.input, true), c.hard) << "hard: " << c.input;
    }
}

TEST(Caveman, FormulasAndLinksSurviveAnyMixOfWords) {
    // Random texts of listed words, phrases, formulas, links, stray marks, non-ASCII and damaged
    // bytes, joined by assorted white space or glued together: every formula and link comes back
    // whole and in order, and no level adds a word.
    const std::vector<std::string> protected_items = {
        "$x = a$", "$\\alpha_{the}$", "$$", "[[3](#ref-3)]", "[An and Li](#ref-An and Li)"};
    // clang-format off
    const std::vector<std::string> words = {
        "the", "The", "a", "is.", "(the", "it,", "in", "of", "Moreover,", "note", "that",
        "in order to", "due to the fact that", "Thereby", "(a)", "x", "model", "\u00C9TAT",
        "\u00DF", "\u0130n", "\x01", "\x01\x30\x01", "\xFF", "\xE2\x82", "[", "](#ref-", ")", ";",
        "?!"};
    // clang-format on
    const std::vector<std::string> gaps = {" ", " ", " ", "  ", "\t", "\n", "\u00A0", ""};
    std::mt19937 random(20241);
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        std::vector<std::string> expected;
        const int count = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += pick(gaps);
            if (random() % 4 == 0) {
                expected.push_back(pick(protected_items));
                text += expected.back();
            } else {
                text += pick(words);
            }
        }
        const std::size_t input_words = text::chars::word_count(text);
        std::size_t previous = input_words;
        for (const bool hard : {false, true}) {
            const std::string out = compress_text_at(text, hard);
            std::size_t from = 0;
            for (const std::string& item : expected) {
                const std::size_t at = out.find(item, from);
                ASSERT_NE(at, std::string::npos) << item << " lost from: " << text;
                from = at + item.size();
            }
            const std::size_t out_words = text::chars::word_count(out);
            EXPECT_LE(out_words, previous) << text;
            previous = out_words;
        }
    }
}

TEST(Caveman, UnclosedBracketsAndLinksAreReadOnce) {
    // Each "[" that opens no link must not send a search to the end of the text: a long run of
    // them would make compression quadratic in the block's length.
    const std::string brackets(200000, '[');
    EXPECT_EQ(compress_text_at(brackets, true), brackets);
    std::string links;
    for (int i = 0; i < 20000; ++i)
        links += "[x](#ref-";
    EXPECT_EQ(compress_text_at(links, true), links);
}

TEST(Caveman, LowercasePrefixMatchesWholeCharacters) {
    EXPECT_EQ(lowercase_prefix_len("Furthermore, x", "furthermore, "), 13u);
    EXPECT_EQ(lowercase_prefix_len("x", ""), 0u);
    EXPECT_EQ(lowercase_prefix_len("\u00C9T\u00C9 x", "\u00E9t\u00E9"), 5u);
    // The Kelvin sign lower-cases to an ASCII "k" and matches as its three bytes.
    EXPECT_EQ(lowercase_prefix_len("\u212Aelvin", "kelvin"), 8u);
    // A dotted capital I lower-cases to "i" and a combining dot: not the start of "in".
    EXPECT_EQ(lowercase_prefix_len("\u0130n order", "in"), std::nullopt);
    EXPECT_EQ(lowercase_prefix_len("ab", "abc"), std::nullopt);
    EXPECT_EQ(lowercase_prefix_len("Note", "note that"), std::nullopt);
}

TEST(Caveman, CapitaliseUsesFullUpperCase) {
    EXPECT_EQ(capitalise(""), "");
    EXPECT_EQ(capitalise("word"), "Word");
    EXPECT_EQ(capitalise("1st"), "1st");
    EXPECT_EQ(capitalise("\u00DF"
                         "a"),
              "SSa");
    EXPECT_EQ(capitalise("\u01C6x"), "\u01C4x");         // upper case, not title case
    EXPECT_EQ(capitalise("\U00010428x"), "\U00010400x"); // outside the first plane
    // A damaged first byte is kept as it is.
    EXPECT_EQ(capitalise("\xFF"
                         "abc"),
              "\xFF"
              "abc");
}

TEST(Caveman, OnlyProseBlocksAreCompressed) {
    using doc::BlockKind;
    using emit::testing::block;
    const std::string prose = "the model is fast";
    doc::Document d;
    d.title = prose;
    d.blocks = {block(BlockKind::Title, prose),
                emit::testing::heading(1, prose),
                emit::testing::para(prose),
                block(BlockKind::Caption, prose),
                emit::testing::figure(prose, "assets/figure-001.png"),
                block(BlockKind::Footnote, prose),
                emit::testing::table({{prose}}, 0),
                emit::testing::equation(prose, "x"),
                emit::testing::reference(prose, "1")};
    const doc::Document before = d;
    compress_document(d, Caveman::light);
    ASSERT_EQ(d.blocks.size(), before.blocks.size());
    EXPECT_EQ(d.title, before.title);
    for (std::size_t i = 0; i < d.blocks.size(); ++i) {
        const BlockKind kind = d.blocks[i].kind;
        const bool prose_kind = kind == BlockKind::Paragraph || kind == BlockKind::Caption ||
                                kind == BlockKind::Figure || kind == BlockKind::Footnote;
        doc::Block expected = before.blocks[i];
        if (prose_kind)
            expected.text = "Model fast";
        EXPECT_EQ(d.blocks[i], expected) << i;
    }
}

TEST(Caveman, ListItemsKeepTheirMarker) {
    struct ItemCase {
        bool ordered;
        const char* input;
        const char* light;
    };
    // The writers strip the first word of an item as its marker, so "a)" must not be dropped as
    // an article: the item's first real word would go in its place.
    const ItemCase items[] = {
        {true, "a) the first point is here", "a) First point here"},
        {true, "(a) the first point", "(a) First point"},
        {true, "1. a model", "1. Model"},
        {false, "\u2022 it is fast", "\u2022 It fast"},
        {true, "a) the", "a)"},
        {false, "", ""},
    };
    for (const ItemCase& c : items) {
        doc::Document d;
        d.blocks.push_back(emit::testing::item(c.ordered, c.input));
        compress_document(d, Caveman::light);
        EXPECT_EQ(d.blocks[0].text, c.light) << c.input;
        EXPECT_EQ(d.blocks[0].ordered, c.ordered) << c.input;
    }
}

TEST(Caveman, ConversionCompressesTheSameBlocksAsTheDocumentPass) {
    const std::string path = std::string(QUILLSTONE_FIXTURES) + "/two-column.pdf";
    const auto off = pipeline::convert_with(path, {});
    ASSERT_TRUE(off.ok());
    std::size_t off_words = 0;
    for (const auto& b : off.value().blocks)
        off_words += text::chars::word_count(b.text);

    std::size_t previous_words = off_words;
    for (const Caveman level : {Caveman::light, Caveman::hard}) {
        pipeline::ConvertOptions options;
        options.caveman = level;
        const auto compressed = pipeline::convert_with(path, options);
        ASSERT_TRUE(compressed.ok());
        doc::Document expected = off.value();
        compress_document(expected, level);
        EXPECT_EQ(doc::to_json(compressed.value(), json::Layout::Compact),
                  doc::to_json(expected, json::Layout::Compact));

        // Each level drops words from the prose the one before left.
        std::size_t words = 0;
        for (const auto& b : compressed.value().blocks)
            words += text::chars::word_count(b.text);
        EXPECT_LT(words, previous_words);
        previous_words = words;
    }
}

} // namespace
} // namespace quillstone::compress
