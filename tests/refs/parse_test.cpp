/*
 * Checks the reference parser on single bibliography entries. parse splits a leading label off
 * into label, keeps the rest of the entry as raw, and fills authors, title, year, arXiv id and DOI
 * from that text; parse_bare_numbered does the same for entries that start with a plain number.
 * Most tests are tables of cases: each case is parsed, only the fields that table names are
 * compared, and the input or style name goes into the failure message. Two lower-level helpers are
 * also checked on their own: author_boundary returns a byte offset into UTF-8 text, while
 * arxiv_span works on decoded code points and returns a character range.
 */
#include "ir/utf8.hpp"
#include "refs/parse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillstone::refs {
namespace {

using Strings = std::vector<std::string>;

// One entry fills every field at once. The bracketed label leaves raw, the names split on "and",
// the title is the segment after the author boundary, and the DOI loses its "doi:" prefix and
// trailing period. arxiv must stay empty.
TEST(Parse, NumberedEntryWithEveryField) {
    const doc::Reference r = parse("[1] A. Smith and B. Jones. A study of things. J. Phys. 12, "
                                   "2019. doi:10.1000/xyz123.");
    // The label is stored without its brackets.
    EXPECT_EQ(r.label, "1");
    // raw starts right after the label and the space that follows it.
    EXPECT_EQ(r.raw, "A. Smith and B. Jones. A study of things. J. Phys. 12, 2019. "
                     "doi:10.1000/xyz123.");
    EXPECT_EQ(r.authors, (Strings{"A. Smith", "B. Jones"}));
    EXPECT_EQ(r.title, "A study of things");
    EXPECT_EQ(r.year, 2019);
    EXPECT_EQ(r.doi, "10.1000/xyz123");
    EXPECT_EQ(r.arxiv, std::nullopt);
}

// Label detection decides what is left in raw, so each case states both fields.
TEST(Parse, Labels) {
    struct Case {
        const char* entry;
        std::optional<std::string> label;
        const char* raw;
    };
    // Bracketed labels may hold up to 12 bytes and must not be empty. Bare numbers need a ")" or
    // "." followed by text and are kept to three digits, so "1234." and "3.5 units" are not
    // labels. Leading spaces before a bracket are skipped. When no label is found, raw is the
    // whole entry unchanged.
    const Case cases[] = {
        {"[12] Doe, A. Title here.", "12", "Doe, A. Title here."},
        {"  [Smith19] Smith, J. Notes.", "Smith19", "Smith, J. Notes."},
        {"[abcdefghijkl] x", "abcdefghijkl", "x"},                // 12 bytes
        {"[abcdefghijklm] x", std::nullopt, "[abcdefghijklm] x"}, // 13
        {"[] x", std::nullopt, "[] x"},
        {"12) Doe, A. Title here.", "12", "Doe, A. Title here."},
        {"7. Doe, A.", "7", "Doe, A."},
        {"1234. Doe, A.", std::nullopt, "1234. Doe, A."},
        {"3.5 units", std::nullopt, "3.5 units"},
        {"3.", std::nullopt, "3."},
        {"", std::nullopt, ""},
    };
    // A rejected label must leave raw untouched, so both fields are checked together for every
    // case.
    for (const Case& c : cases) {
        const doc::Reference r = parse(c.entry);
        EXPECT_EQ(r.label, c.label) << c.entry;
        EXPECT_EQ(r.raw, c.raw) << c.entry;
    }
}

// Each optional field is compared with an explicit nullopt, so finding a value where none belongs
// fails as surely as missing one.
TEST(Parse, YearsArxivAndDois) {
    struct Case {
        const char* raw;
        std::optional<std::uint16_t> year;
        std::optional<std::string> arxiv;
        std::optional<std::string> doi;
    };
    // A year is a four-digit number with an optional letter suffix such as "2019a"; 1799, 2101 and
    // 12345 are not years. Numbers joined by a hyphen or en dash read as page ranges. Among the
    // rest the last year wins, unless a year follows the names directly. An arXiv id needs the
    // prefix, in any case, with the id right after the colon. A DOI needs at least two registrant
    // digits after "10." and a non-empty suffix once the trailing period is dropped, so
    // "10.1000/." gives none. A DOI inside a doi.org address is found there and stays a DOI even
    // when its suffix mentions arXiv.
    const Case cases[] = {
        {"Proc. 3, pp. 1999-2005, 2007.", 2007, {}, {}},
        {"Pages 1998\u20132004 and 12\u20131776.", {}, {}, {}}, // ranges with en dashes
        {"Smith, J. (2019a). Notes.", 2019, {}, {}},
        {"Seen 2001, printed 2003.", 2003, {}, {}}, // the last year wins
        {"Volume 12345, year 1799 or 2101.", {}, {}, {}},
        {"Preprint arXiv:1901.02345.", {}, "1901.02345", {}},
        {"ARXIV:hep-th/9901001v2, 2018", 2018, "hep-th/9901001v2", {}},
        // No identifier right after the colon; the number is still no year.
        {"arXiv: 1901.02345", {}, {}, {}},
        {"CoRR, abs/1810.04805, 2018.", 2018, {}, {}},
        // The year printed right after the names wins over later numbers.
        {"Taft, R. L. (1970). Name search techniques. Report, 2007.", 1970, {}, {}},
        {"Jacob Devlin and Kenton Lee. 2018. BERT: pre-training. Accessed 2020.", 2018, {}, {}},
        {"Doe, J. and Roe, R. 2019b. A title here. Accessed 2020.", 2019, {}, {}},
        {"Banerjee A., Abel T., 2018a, preprint, (arXiv : 1801 . 03906)", 2018, {}, {}},
        {"Brown DL and Minion ML (2001) Methods. J Comp Phys 168, 2005.", 2001, {}, {}},
        {"doi:10.1000/xyz123; 2019", 2019, {}, "10.1000/xyz123"},
        {"https://doi.org/10.48550/arXiv.1712.09913, 2018", 2018, {}, "10.48550/arXiv.1712.09913"},
        {"see 10.1/x then 10.12/ab", {}, {}, "10.12/ab"}, // "10.1/" is too short
        {"10.1000/.", {}, {}, {}},                        // nothing after the slash
        {"v. 10.5 and 10.2a/bc", {}, {}, {}},
    };
    // Year, arXiv id and DOI are found independently, so one entry can yield any mix of them.
    for (const Case& c : cases) {
        const doc::Reference r = parse(c.raw);
        EXPECT_EQ(r.year, c.year) << c.raw;
        EXPECT_EQ(r.arxiv, c.arxiv) << c.raw;
        EXPECT_EQ(r.doi, c.doi) << c.raw;
    }
}

// Authors come from the text before the author boundary and the title from a later segment. The
// two are checked together because a wrong boundary moves both.
TEST(Parse, AuthorsAndTitles) {
    struct Case {
        const char* raw;
        Strings authors;
        std::optional<std::string> title;
    };
    // In "Surname, I." lists every comma splits, so surname and initials become separate entries.
    // "&" counts as "and", and semicolons separate names. The title is the first segment after the
    // boundary of at least 8 bytes that is not an address, numbers or a venue abbreviation:
    // "Sevenss" (7) is skipped and "Eightsss" (8) is taken. A boundary far into the text is
    // rejected unless the list has the "Surname, I." form. There the final initial loses the
    // period that ends the list, as in "Lmnopqrs", "L".
    const Case cases[] = {
        {"Smith, J., Jones, K. and Brown, L. (2019). Learning to parse. J. Stuff.",
         {"Smith", "J.", "Jones", "K.", "Brown", "L."},
         "Learning to parse"},
        {"Andreas, J., & Klein, D. (2016). Reasoning about pragmatics. In EMNLP 2016.",
         {"Andreas", "J.", "Klein", "D."},
         "Reasoning about pragmatics"}, // "&" reads as "and"
        {"J. Doe; R. Roe. Semicolons between names. Venue.",
         {"J. Doe", "R. Roe"},
         "Semicolons between names"},
        // A single author without separators gives no list; the period after "separators" ends
        // what is taken for the authors, and "Venue" is too short for a title.
        {"Smith J. A lone author without separators. Venue.", {}, {}},
        // One name that reads as a name is an author list.
        {"Roger Dingledine. 2011. Research problems: ten ways. Blog.",
         {"Roger Dingledine"},
         "Research problems: ten ways"},
        {"E. F. Codd. A relational model of data. CACM, 1970.",
         {"E. F. Codd"},
         "A relational model of data"},
        {"JAX authors. Named axes and parallelism, 2021.", {}, {}},
        // A 7-byte segment is no title; the next one is.
        {"Doe, J. and Roe, R. (2001). Sevenss. The actual title. Venue.",
         {"Doe", "J.", "Roe", "R."},
         "The actual title"},
        {"Doe, J. and Roe, R. (2001). Eightsss. The actual title. Venue.",
         {"Doe", "J.", "Roe", "R."},
         "Eightsss"},
        // An address is no title; the segment after it is.
        {"Alexa Internet, Inc. 2019. https://www.alexa.com/topsites. Alexa Top Global Sites.",
         {"Alexa Internet", "Inc"},
         "Alexa Top Global Sites"},
        // Three segments that are not titles: numbers, a short word, a venue abbreviation.
        {"Doe, J. and Roe, R. (2001). 12, 345-678. Vol. 3 (4), 5-6. Next seg is here.",
         {"Doe", "J.", "Roe", "R."},
         {}},
        // A boundary too far in is no author list.
        {"A. B. C. D. E. F. G. H. I. J. K. L. M. N. O. P. Q. R. S. T. U. V. W. X. Y. Z. A. B. C. "
         "D. E. F. G. H. I. J. K. L. M. N. O. P. Q. R. S. T. U. V. W. X. Y. Z. A. B. C. D. E. F. "
         "G. H. I. J. K. L. M. N. O. P. Q, R. Late. A title after them.",
         {},
         "A title after them"},
        // A list of "Surname, I." names may run far past that.
        {"Abcdefgh, A., Bcdefghi, B., Cdefghij, C., Defghijk, D., Efghijkl, E., Fghijklm, F., "
         "Ghijklmn, G., Hijklmno, H., Ijklmnop, I., Jklmnopq, J., Klmnopqr, K., and Lmnopqrs, L. "
         "A long collaboration. Venue, 2020.",
         {"Abcdefgh", "A.", "Bcdefghi", "B.", "Cdefghij", "C.", "Defghijk", "D.",
          "Efghijkl", "E.", "Fghijklm", "F.", "Ghijklmn", "G.", "Hijklmno", "H.",
          "Ijklmnop", "I.", "Jklmnopq", "J.", "Klmnopqr", "K.", "Lmnopqrs", "L"},
         "A long collaboration"},
        {"No boundary anywhere", {}, {}},
    };
    // An empty authors vector and a nullopt title are both expected outcomes here, not just
    // defaults.
    for (const Case& c : cases) {
        const doc::Reference r = parse(c.raw);
        EXPECT_EQ(r.authors, c.authors) << c.raw;
        EXPECT_EQ(r.title, c.title) << c.raw;
    }
}

// The same two fields are tested across citation house styles. Each case carries a style name so
// that failures are easy to read.
TEST(Parse, HouseStyles) {
    struct Case {
        const char* style;
        const char* raw;
        Strings authors;
        std::optional<std::string> title;
    };
    // Quotes, straight or curly, mark the title and make a single name enough. A quote left
    // unclosed still starts the title, which then ends at the next period. Quotes inside an
    // unquoted title are kept. In comma-separated initials-first lists the title follows the last
    // comma, and "et al." stays on the last name. In "Surname, I." lists a following "et al." is
    // dropped. Springer's colon ends the names. The astronomy case has no title, because every
    // segment after the year is a venue or numbers.
    const Case cases[] = {
        // Quoted titles (IEEE, ACM, biblatex): the quotes delimit the title, everything before
        // them is the author list, and one name is enough.
        {"IEEE",
         "V. Liu, A. Parks, and J. R. Smith, \u201CAmbient backscatter: wireless "
         "communication "
         "out of thin air,\u201D in ACM SIGCOMM, vol. 43. ACM, 2013.",
         {"V. Liu", "A. Parks", "J. R. Smith"},
         "Ambient backscatter: wireless communication out of thin air"},
        {"IEEE, one author",
         "V. Rao, \u201CAmbient-energy powered things,\u201D 2017.",
         {"V. Rao"},
         "Ambient-energy powered things"},
        {"straight quotes",
         "K. Ali and M. Scarr, \"Robust methods.\" Tech. rep., 2015.",
         {"K. Ali", "M. Scarr"},
         "Robust methods"},
        {"biblatex",
         "Debbie Collins. \u201CPretesting Survey Instruments\u201D. In: Quality 12 (2003).",
         {"Debbie Collins"},
         "Pretesting Survey Instruments"},
        {"quotes inside a title",
         "A. Smith and B. Jones. A study of \u201Ccurious things\u201D here. Venue.",
         {"A. Smith", "B. Jones"},
         "A study of \u201Ccurious things\u201D here"},
        {"unclosed quote",
         "A. Smith and B. Jones, \u201CA study of things. Venue.",
         {"A. Smith", "B. Jones"},
         "A study of things"},
        // Initials-first names separated by commas: the title follows the list's last comma.
        {"APS",
         "J. Preskill, Quantum computing in the NISQ era and beyond, Quantum 2, 79 (2018).",
         {"J. Preskill"},
         "Quantum computing in the NISQ era and beyond"},
        {"APS, many names",
         "S. Endo, Z. Cai, S. C. Benjamin, and X. Yuan, Hybrid quantum-classical algorithms, J. "
         "Phys. Soc. Jpn. 90, 032001 (2021).",
         {"S. Endo", "Z. Cai", "S. C. Benjamin", "X. Yuan"},
         "Hybrid quantum-classical algorithms"},
        {"APS, a book",
         "M. A. Nielsen and I. L. Chuang, Quantum Computation and Quantum Information (Cambridge "
         "University Press, 2011).",
         {"M. A. Nielsen", "I. L. Chuang"},
         "Quantum Computation and Quantum Information"},
        {"et al. closing the names",
         "A. Amini et al., Deep Evidential Regression, arXiv:1910.02600 (2020).",
         {"A. Amini et al."},
         "Deep Evidential Regression"},
        {"compound surnames",
         "J. Van Der Woude & W.-K. Mok, Intermittent computation, 2016.",
         {"J. Van Der Woude", "W.-K. Mok"},
         "Intermittent computation"},
        // "Surname, I." lists end at the period of their last initial.
        {"natbib, initials last",
         "Kingma, D. P. and Welling, M. Auto-encoding variational bayes. arXiv preprint, 2013.",
         {"Kingma", "D. P.", "Welling", "M"},
         "Auto-encoding variational bayes"},
        {"natbib, Oxford comma",
         "Friedman, J., Hastie, T., and Tibshirani, R. The elements of statistical learning. "
         "Springer, 2001.",
         {"Friedman", "J.", "Hastie", "T.", "Tibshirani", "R"},
         "The elements of statistical learning"},
        {"hyphenated and run-together initials",
         "Anand, A., C\u00F4t\u00E9, M.-A., and Hjelm, R.D. Unsupervised state learning. 2019.",
         {"Anand", "A.", "C\u00F4t\u00E9", "M.-A.", "Hjelm", "R.D"},
         "Unsupervised state learning"},
        {"a colon inside the title",
         "Hunter, J. D. Matplotlib: A 2d graphics environment. 2007.",
         {"Hunter", "J. D"},
         "Matplotlib: A 2d graphics environment"},
        {"et al.",
         "Smith, J., et al. Big collaboration results. Venue, 2020.",
         {"Smith", "J."},
         "Big collaboration results"},
        // Surname first, initials without a comma, then the year.
        {"astronomy",
         "Abbott T. M. C., Bel J., et al., 2018a, Phys. Rev. D, 98, 043526",
         {"Abbott T. M. C.", "Bel J."},
         {}},
        {"Vancouver author-year",
         "Brown DL, Cortez R and Minion ML (2001) Accurate Projection Methods. J Comp Phys.",
         {"Brown DL", "Cortez R", "Minion ML"},
         "Accurate Projection Methods"},
        {"one such name",
         "Smith J. (2001). A study of things. Venue.",
         {"Smith J."},
         "A study of things"},
        {"Vancouver",
         "Coiras E, Groen J. Simulation of sonar images. In: Silva S, editor. 2009.",
         {"Coiras E", "Groen J"},
         "Simulation of sonar images"},
        {"Vancouver, hyphenated initials",
         "Xia J.-Q., Yu SC. Sonar mosaics here. J Ocean 2014;1.",
         {"Xia J.-Q.", "Yu SC"},
         "Sonar mosaics here"},
        // Springer closes the author list with a colon.
        {"Springer",
         "Allman, M.: Putting DNS in Context. In: Proc. IMC (2020)",
         {"Allman", "M."},
         "Putting DNS in Context"},
        {"Springer, a web page",
         "Amazon: Amazon EC2 Instance Types (2021), https://aws.amazon.com",
         {"Amazon"},
         "Amazon EC2 Instance Types"},
        {"Springer, a web page without year",
         "Baheux, K.: A safer browsing experience, https://x.org/a",
         {"Baheux", "K."},
         "A safer browsing experience"},
        {"Springer, one name",
         "Brave: Private browsing without trackers. Online (2021)",
         {"Brave"},
         "Private browsing without trackers"},
    };
    // The failure message names the style rather than the long input.
    for (const Case& c : cases) {
        const doc::Reference r = parse(c.raw);
        EXPECT_EQ(r.authors, c.authors) << c.style;
        EXPECT_EQ(r.title, c.title) << c.style;
    }
}

// A leading number followed only by a space counts as a label only through parse_bare_numbered.
// Elsewhere the number needs ")" or "." after it.
TEST(Parse, BareNumberedEntries) {
    const doc::Reference r =
        parse_bare_numbered("12 John Regehr and Yang Chen. Test-case reduction. PLDI, 2012.");
    // The label is the number itself, and raw starts after its following space.
    EXPECT_EQ(r.label, "12");
    EXPECT_EQ(r.raw, "John Regehr and Yang Chen. Test-case reduction. PLDI, 2012.");
    EXPECT_EQ(r.authors, (Strings{"John Regehr", "Yang Chen"}));
    EXPECT_EQ(r.title, "Test-case reduction");
    // Whole References are compared for the unnumbered case, so every field must match what plain
    // parse gives.
    EXPECT_EQ(r.year, 2012);
    // Without a leading number it is an ordinary parse.
    EXPECT_EQ(parse_bare_numbered("John Roe. A title here."), parse("John Roe. A title here."));
}

// The boundary is the byte offset of the period that ends the names. For "A. Smith. Title", "A.
// Smith" is 8 bytes, so the period sits at 8.
TEST(AuthorBoundary, FirstPeriodAfterAWordOrAYear) {
    struct Case {
        const char* text;
        std::optional<std::size_t> boundary;
    };
    // A period after a single letter is an initial, not a boundary, so "A. B. C." has none. A year
    // in parentheses may carry one letter, giving 10 for "(2019)" and 11 for "(2019a)". The offset
    // counts bytes: the non-ASCII name's two-byte letters put its period at 12, not at the
    // character index. A period must be followed by white space.
    const Case cases[] = {
        {"A. Smith. Title", 8},
        {"J. K. Rowling and B. Jones. Title", 26},
        {"Doe (2019). Title", 10},
        {"Doe (2019a). Title", 11},
        {"Doe (2019ab). Title", std::nullopt}, // six characters inside the parentheses
        {"Doe (a). Title", std::nullopt},
        {"\xC3\x89mile \xC3\x89t\xC3\xA9. Title", 12}, // letters beyond ASCII
        {"Smith.Title", std::nullopt},                 // no white space after the period
        {"A. B. C.", std::nullopt},
        {"", std::nullopt},
    };
    // nullopt cases check that no boundary is guessed at all.
    for (const Case& c : cases)
        EXPECT_EQ(author_boundary(c.text), c.boundary) << c.text;
}

// arxiv_span counts code points. Here the first word and the space take 4 characters but 6 bytes.
TEST(ArxivSpan, IsACharacterRange) {
    const std::u32string text = ir::decode_utf8("\xC3\xA9t\xC3\xA9 arXiv:2101.00001v1.");
    const auto span = arxiv_span(text);
    ASSERT_TRUE(span.has_value());
    // The span covers only the identifier: it starts after the 6-character "arXiv:" at 10 and
    // ends, exclusive, at 22, past the 12-character id "2101.00001v1". The trailing period is left
    // out.
    EXPECT_EQ(*span, (std::pair<std::size_t, std::size_t>{10, 22}));
    // A prefix with no identifier after it, or no colon at all, yields no span.
    EXPECT_EQ(arxiv_span(U"arxiv:..."), std::nullopt);
    EXPECT_EQ(arxiv_span(U"arxiv"), std::nullopt);
}

} // namespace
} // namespace quillstone::refs
