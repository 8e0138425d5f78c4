#include "ir/utf8.hpp"
#include "refs/bibliography.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillstone::refs {
namespace {

using Strings = std::vector<std::string>;
using Positions = std::vector<std::size_t>;

TEST(BibliographyHeading, Cases) {
    struct Case {
        const char* text;
        bool heading;
    };
    const Case cases[] = {
        {"References", true},
        {"REFERENCES", true},
        {"7. References:", true},
        {"  Bibliography  ", true},
        {"Works Cited", true},
        {"Literature Cited", true},
        {"3. LITERATURE CITED", true},
        {"Works  Cited", false}, // inner words must be one space apart
        {"Reference", false},
        {"References and Notes", false},
        {"R EFERENCES", false},
        {"See the references", false},
        {"", false},
        // Digits, punctuation and damaged bytes do not count, however many there are.
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17. References", true},
        {"\xFF\xC3References\xE2\x80", true},
        {"Literature Citedx", false},
        {"R\xC3\xA9" "f\xC3\xA9rences", false},
        {"\xE2\x80\x83References\xC2\xA0", true}, // em and no-break spaces
        {"References to the literature are listed in the order of citation.", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_bibliography_heading(c.text), c.heading) << c.text;
}

TEST(OpensBibliography, HeadingRunIntoTheFirstEntry) {
    struct Case {
        const char* text;
        std::optional<std::size_t> entry;
    };
    const Case cases[] = {
        {"References Smith, J. (2001) A study.", 11},
        {"REFERENCES [1] A. Smith. A study.", 11},
        {"References\xC2\xA0"
         "Smith, J.",
         12}, // a no-break space is white space too
        {"Bibliography  Adams, K. Notes.", 14},
        {"Works cited Adams, K. Notes.", 12},
        {"Literature cited \xC3\x89mile, Z. Notes.", 17}, // an accented capital
        {"References are listed by first author.", std::nullopt},
        {"Bibliography [1] A. Smith.", std::nullopt}, // only "References" takes a bracket
        {"References", std::nullopt},
        {"References ", std::nullopt},
        {"Reference A", std::nullopt},
        {"In the References A", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opens_bibliography(c.text), c.entry) << c.text;
}

TEST(LabelPositions, SequencesBracketedAndPlain) {
    struct Case {
        const char* text;
        Positions bracketed;
        Positions plain;
    };
    const Case cases[] = {
        {"[1] A. [2] B. [3] C.", {0, 7, 14}, {}},
        {"1. A. 2. B. 3. C.", {}, {0, 6, 12}},
        // Out of sequence: [3] is missing, so [4] is no label and the list ends at [2]...
        {"[1] A. [2] B. [4] C.", {0, 7}, {}},
        // ... unless [5] follows it with no [3] in between: one lost label does not end the
        // list.
        {"[1] A. [2] B. [4] C. [5] D.", {0, 7, 14, 21}, {}},
        {"[2] B. [3] C.", {0, 7}, {}},
        // A citation of a later entry inside an entry is no label: [3] comes before [5] does.
        {"[1] A. [2] B, see [4]. [3] C. [4] D.", {0, 7, 23, 30}, {}},
        // Two lost labels in a row do end it.
        {"[1] A. [2] B. [5] C. [6] D.", {0, 7}, {}},
        // A restart is text inside the entry it stands in.
        {"[1] A. [2] B. [1] C. [3] D.", {0, 7, 21}, {}},
        // Labels stand after white space, hold 1 to 3 digits, and plain ones need a space after.
        {"x[1] [1] y", {5}, {}},
        {"[0001] [1]", {7}, {}},
        {"1.5 is 1. not 2.x but 2. y", {}, {7, 22}},
        {"1.", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        const std::u32string text = ir::decode_utf8(c.text);
        EXPECT_EQ(label_positions(text, true), c.bracketed) << c.text;
        EXPECT_EQ(label_positions(text, false), c.plain) << c.text;
    }

    // Labels of three digits, and character (not byte) positions after non-ASCII text.
    std::string long_list;
    for (int n = 1; n <= 120; ++n)
        long_list += "[" + std::to_string(n) + "] \xC3\xA9t\xC3\xA9. ";
    const auto positions = label_positions(ir::decode_utf8(long_list), true);
    ASSERT_EQ(positions.size(), 120u);
    EXPECT_EQ(positions[1], 9u); // "[1] été. " is 9 characters (11 bytes)
    EXPECT_EQ(label_positions(ir::decode_utf8("[1] a [1000] b"), true), Positions{0});
}

TEST(NumberedPositions, BareNumbersAfterAPeriod) {
    struct Case {
        const char* text;
        Positions bare;
    };
    const Case cases[] = {
        {"1 Jane Doe. One. 2005. 2 John Roe. Two. 3 Ann Poe. Three.", {0, 23, 40}},
        // Inside an entry a number does not follow a period, or is not followed by a capital.
        {"1 Jane Doe in 2 Cases. 3 Ann.", {0}},
        {"1 Jane. 2 apples. 3 Ann.", {0}},
        {"1 Jane. 2  John.", {0}}, // exactly one space before the name
        {"x. 1 Jane. 2 John.", {3, 11}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numbered_positions(ir::decode_utf8(c.text), LabelShape::Bare), c.bare) << c.text;
    EXPECT_EQ(numbered_positions(ir::decode_utf8("[1] a [2] b"), LabelShape::Bracketed),
              (Positions{0, 6}));
}

TEST(OpensAnAuthorList, SurnameCommaInitial) {
    struct Case {
        const char* text;
        bool opens;
    };
    const Case cases[] = {
        {"Smith, J. A study", true},
        {"O'Neil-Brown, K. Notes", true},
        {"van Dijk, J. Notes", true},
        {"De la Cruz, M. Notes", false}, // one particle only
        {"der Berg, A. Notes", true},
        {"van  Dijk, J. Notes", false}, // the particle is followed by exactly one space
        {"\xC3\x89mile, Z. Notes", true},
        {"smith, J. A study", false},
        {"Smith J. A study", false},
        {"Smith, j. A study", false},
        {"Smith, J A study", false},
        {"Smith,J. A study", false},
        {"Abcdefghijklmnopqrstuvwxyzabcd, J. ok", true},   // 30 characters
        {"Abcdefghijklmnopqrstuvwxyzabcde, J. no", false}, // 31
    };
    for (const Case& c : cases)
        EXPECT_EQ(opens_an_author_list(ir::decode_utf8(c.text), 0), c.opens) << c.text;
}

TEST(SplitEntries, Cases) {
    struct Case {
        const char* name;
        const char* text;
        Strings entries;
    };
    const Case cases[] = {
        {"bracketed labels",
         "[1] A. Smith. One. [2] B. Jones. Two.",
         {"[1] A. Smith. One.", "[2] B. Jones. Two."}},
        {"a gap ends the sequence",
         "[1] A. One. [2] B. Two. [4] C. Four.",
         {"[1] A. One.", "[2] B. Two. [4] C. Four."}},
        {"text before the first label is dropped",
         "Sorted by name. [1] A. One. [2] B. Two.",
         {"[1] A. One.", "[2] B. Two."}},
        {"bracketed labels win a tie", "[1] A. 1. x [2] B. 2. y", {"[1] A. 1. x", "[2] B. 2. y"}},
        {"more plain labels than bracketed",
         "1. A [1] x. 2. B. 3. C.",
         {"1. A [1] x.", "2. B.", "3. C."}},
        {"three author starts",
         "Adams, K. One. 2001. Brown, L. Two. 2002. Clark, M. Three.",
         {"Adams, K. One. 2001.", "Brown, L. Two. 2002.", "Clark, M. Three."}},
        {"an initial is not the end of an entry",
         "Adams, K. One, J. Brown, L. Two. Clark, M. Three. Dunn, P. Four.",
         {"Adams, K. One, J. Brown, L. Two.", "Clark, M. Three.", "Dunn, P. Four."}},
        {"a space before the period",
         "Adams, K. One. 20 1 9 . Brown, L. Two, J . Dunn, P. 2002 . Clark, M. Three.",
         {"Adams, K. One. 20 1 9 .", "Brown, L. Two, J . Dunn, P. 2002 .", "Clark, M. Three."}},
        {"an acronym is",
         "Adams, K. By NASA. Brown, L. Two. Clark, M. Three.",
         {"Adams, K. By NASA.", "Brown, L. Two.", "Clark, M. Three."}},
        {"two author starts are not enough",
         "Adams, K. One. Brown, L. Two.",
         {"Adams, K. One. Brown, L. Two."}},
        {"one label is not enough", "  [1] A. Smith. One.  ", {"[1] A. Smith. One."}},
        {"three bare numbers",
         "1 Jane Doe. One. 2005. 2 John Roe. Two. 3 Ann Poe. Three.",
         {"1 Jane Doe. One. 2005.", "2 John Roe. Two.", "3 Ann Poe. Three."}},
        {"two bare numbers are not enough",
         "1 Jane Doe. One. 2 John Roe. Two.",
         {"1 Jane Doe. One. 2 John Roe. Two."}},
        // Surname-initials names without a comma: an entry starts where such a list starts
        // and does not continue one after a comma or "and".
        {"astronomy",
         "Abazajian K. N., et al., 2016, preprint Abbott T. M. C., Bel J., 2018, Phys. Rev. D, 98, "
         "043526 Ade P. A. R., 2015, A&A, 594, A13",
         {"Abazajian K. N., et al., 2016, preprint",
          "Abbott T. M. C., Bel J., 2018, Phys. Rev. D, 98, 043526",
          "Ade P. A. R., 2015, A&A, 594, A13"}},
        {"astronomy, hyphenated initials",
         "Ma C.-P., Bertschinger E., 1994, ApJ, 429, 22 Ma C.-P., Bertschinger E., 1995, ApJ, 455, "
         "7 Xia J.-Q., 2000, A&A, 1, 2",
         {"Ma C.-P., Bertschinger E., 1994, ApJ, 429, 22",
          "Ma C.-P., Bertschinger E., 1995, ApJ, 455, 7", "Xia J.-Q., 2000, A&A, 1, 2"}},
        {"Vancouver author-year",
         "Brown DL, Cortez R and Minion ML (2001) Accurate methods. J Comp Phys 168. Chuang PY "
         "and Barba LA (2018) PetIBM toolbox. JOSS 3. Fai TG (2013) Immersed boundaries. SIAM J.",
         {"Brown DL, Cortez R and Minion ML (2001) Accurate methods. J Comp Phys 168.",
          "Chuang PY and Barba LA (2018) PetIBM toolbox. JOSS 3.",
          "Fai TG (2013) Immersed boundaries. SIAM J."}},
        {"white space only", " \n ", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_entries(c.text), c.entries) << c.name;
}

TEST(SplitEntries, AuthorStartsNeedEntriesOfAReferencesLength) {
    // Three "Surname, I." starts 401 characters apart are not a reference list; 400 apart they
    // are.
    for (const std::size_t gap : {std::size_t{400}, std::size_t{401}}) {
        std::string text;
        for (const char* name : {"Adams, K. ", "Brown, L. ", "Clark, M. "}) {
            std::string entry = name;
            entry += std::string(gap - entry.size() - 2, 'x');
            text += entry + ". ";
        }
        text.pop_back();
        EXPECT_EQ(split_entries(text).size(), gap == 400 ? 3u : 1u) << gap;
    }
}

TEST(EntrySpans, AreByteRangesOfTheText) {
    const std::string text = " \xC3\xA9 [1] \xC3\xA9t\xC3\xA9.  [2] B. ";
    const auto spans = entry_spans(text);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(text.substr(spans[0].begin, spans[0].end - spans[0].begin), "[1] \xC3\xA9t\xC3\xA9.");
    EXPECT_EQ(text.substr(spans[1].begin, spans[1].end - spans[1].begin), "[2] B.");
}

} // namespace
} // namespace quillstone::refs
