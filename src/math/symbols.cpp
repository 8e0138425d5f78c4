#include "math/symbols.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <string>

namespace quillstone::math::symbols {

namespace {

struct Entry {
    char32_t ch;
    std::string_view tex;
};

// Sorted by code point for binary search. Greek capitals without a command of their own are
// written as the Latin letter of the same shape, as LaTeX itself does.
constexpr std::array table = std::to_array<Entry>({
    // TeX's special characters
    {U'#', "\\#"},
    {U'$', "\\$"},
    {U'%', "\\%"},
    {U'&', "\\&"},
    // A backslash would open a command with the letters after it; in mathematics it is the
    // set difference, drawn by the same glyph as \backslash.
    {U'\\', "\\setminus"},
    {U'_', "\\_"},
    {U'{', "\\{"},
    {U'}', "\\}"},
    // Latin-1 signs
    {U'\u00AC', "\\neg"},
    {U'\u00B0', "^\\circ"},
    {U'\u00B1', "\\pm"},
    {U'\u00B5', "\\mu"},
    {U'\u00B7', "\\cdot"},
    {U'\u00D7', "\\times"},
    {U'\u00F7', "\\div"},
    // Greek capitals
    {U'\u0391', "A"},
    {U'\u0392', "B"},
    {U'\u0393', "\\Gamma"},
    {U'\u0394', "\\Delta"},
    {U'\u0395', "E"},
    {U'\u0396', "Z"},
    {U'\u0397', "H"},
    {U'\u0398', "\\Theta"},
    {U'\u0399', "I"},
    {U'\u039A', "K"},
    {U'\u039B', "\\Lambda"},
    {U'\u039C', "M"},
    {U'\u039D', "N"},
    {U'\u039E', "\\Xi"},
    {U'\u039F', "O"},
    {U'\u03A0', "\\Pi"},
    {U'\u03A1', "P"},
    {U'\u03A3', "\\Sigma"},
    {U'\u03A4', "T"},
    {U'\u03A5', "\\Upsilon"},
    {U'\u03A6', "\\Phi"},
    {U'\u03A7', "X"},
    {U'\u03A8', "\\Psi"},
    {U'\u03A9', "\\Omega"},
    // Greek small letters
    {U'\u03B1', "\\alpha"},
    {U'\u03B2', "\\beta"},
    {U'\u03B3', "\\gamma"},
    {U'\u03B4', "\\delta"},
    {U'\u03B5', "\\epsilon"},
    {U'\u03B6', "\\zeta"},
    {U'\u03B7', "\\eta"},
    {U'\u03B8', "\\theta"},
    {U'\u03B9', "\\iota"},
    {U'\u03BA', "\\kappa"},
    {U'\u03BB', "\\lambda"},
    {U'\u03BC', "\\mu"},
    {U'\u03BD', "\\nu"},
    {U'\u03BE', "\\xi"},
    {U'\u03BF', "o"},
    {U'\u03C0', "\\pi"},
    {U'\u03C1', "\\rho"},
    {U'\u03C2', "\\varsigma"},
    {U'\u03C3', "\\sigma"},
    {U'\u03C4', "\\tau"},
    {U'\u03C5', "\\upsilon"},
    {U'\u03C6', "\\varphi"},
    {U'\u03C7', "\\chi"},
    {U'\u03C8', "\\psi"},
    {U'\u03C9', "\\omega"},
    // Greek variants
    {U'\u03D1', "\\vartheta"},
    {U'\u03D5', "\\phi"},
    {U'\u03D6', "\\varpi"},
    {U'\u03F0', "\\varkappa"},
    {U'\u03F1', "\\varrho"},
    {U'\u03F4', "\\Theta"},
    {U'\u03F5', "\\epsilon"},
    // Punctuation
    {U'\u2013', "-"},
    // The double bar of norms; TeX's character maps also write \| as the parallel sign below,
    // which draws the same glyph.
    {U'\u2016', "\\|"},
    {U'\u2020', "\\dagger"},
    {U'\u2021', "\\ddagger"},
    {U'\u2022', "\\bullet"},
    {U'\u2026', "\\dots"},
    {U'\u2032', "'"},
    {U'\u2033', "''"},
    // Letterlike symbols
    {U'\u2102', "\\mathbb{C}"},
    {U'\u210E', "h"},
    {U'\u210F', "\\hbar"},
    {U'\u2111', "\\Im"},
    {U'\u2113', "\\ell"},
    {U'\u2115', "\\mathbb{N}"},
    {U'\u2119', "\\mathbb{P}"},
    {U'\u211A', "\\mathbb{Q}"},
    {U'\u211C', "\\Re"},
    {U'\u211D', "\\mathbb{R}"},
    {U'\u2124', "\\mathbb{Z}"},
    // The ohm sign is a capital omega in TeX's text fonts.
    {U'\u2126', "\\Omega"},
    {U'\u2135', "\\aleph"},
    // Arrows
    {U'\u2190', "\\leftarrow"},
    {U'\u2191', "\\uparrow"},
    {U'\u2192', "\\to"},
    {U'\u2193', "\\downarrow"},
    {U'\u2194', "\\leftrightarrow"},
    {U'\u21A6', "\\mapsto"},
    {U'\u21D0', "\\Leftarrow"},
    {U'\u21D2', "\\Rightarrow"},
    {U'\u21D4', "\\Leftrightarrow"},
    // Mathematical operators
    {U'\u2200', "\\forall"},
    {U'\u2202', "\\partial"},
    {U'\u2203', "\\exists"},
    {U'\u2205', "\\emptyset"},
    {U'\u2206', "\\Delta"},
    {U'\u2207', "\\nabla"},
    {U'\u2208', "\\in"},
    {U'\u2209', "\\notin"},
    {U'\u220B', "\\ni"},
    {U'\u220F', "\\prod"},
    {U'\u2210', "\\coprod"},
    {U'\u2211', "\\sum"},
    {U'\u2212', "-"},
    {U'\u2213', "\\mp"},
    {U'\u2216', "\\setminus"},
    {U'\u2217', "\\ast"},
    {U'\u2218', "\\circ"},
    {U'\u221A', "\\sqrt"},
    {U'\u221D', "\\propto"},
    {U'\u221E', "\\infty"},
    {U'\u2220', "\\angle"},
    {U'\u2225', "\\|"},
    {U'\u2227', "\\wedge"},
    {U'\u2228', "\\vee"},
    {U'\u2229', "\\cap"},
    {U'\u222A', "\\cup"},
    {U'\u222B', "\\int"},
    {U'\u222C', "\\iint"},
    {U'\u222E', "\\oint"},
    {U'\u2234', "\\therefore"},
    {U'\u2235', "\\because"},
    {U'\u223C', "\\sim"},
    {U'\u223D', "\\sim"},
    {U'\u2243', "\\simeq"},
    {U'\u2245', "\\cong"},
    {U'\u2248', "\\approx"},
    {U'\u2250', "\\doteq"},
    {U'\u225C', "\\triangleq"},
    {U'\u2260', "\\neq"},
    {U'\u2261', "\\equiv"},
    {U'\u2264', "\\leq"},
    {U'\u2265', "\\geq"},
    {U'\u226A', "\\ll"},
    {U'\u226B', "\\gg"},
    {U'\u2272', "\\lesssim"},
    {U'\u2273', "\\gtrsim"},
    {U'\u2282', "\\subset"},
    {U'\u2283', "\\supset"},
    {U'\u2286', "\\subseteq"},
    {U'\u2287', "\\supseteq"},
    {U'\u2294', "\\sqcup"},
    {U'\u2295', "\\oplus"},
    {U'\u2297', "\\otimes"},
    {U'\u2299', "\\odot"},
    {U'\u22A2', "\\vdash"},
    {U'\u22A4', "\\top"},
    {U'\u22A5', "\\perp"},
    {U'\u22A8', "\\models"},
    {U'\u22B2', "\\lhd"},
    {U'\u22B3', "\\rhd"},
    {U'\u22C2', "\\bigcap"},
    {U'\u22C3', "\\bigcup"},
    {U'\u22C5', "\\cdot"},
    {U'\u22C6', "\\star"},
    {U'\u22EE', "\\vdots"},
    {U'\u22EF', "\\cdots"},
    {U'\u22F1', "\\ddots"},
    // Other
    {U'\u2300', "\\emptyset"},
    // Ceilings and floors
    {U'\u2308', "\\lceil"},
    {U'\u2309', "\\rceil"},
    {U'\u230A', "\\lfloor"},
    {U'\u230B', "\\rfloor"},
    // Geometric shapes: triangles, the square (an end-of-proof mark in a formula), a small
    // circle (the composition sign of some fonts)
    {U'\u25A1', "\\square"},
    {U'\u25B3', "\\triangle"},
    {U'\u25B7', "\\triangleright"},
    {U'\u25C1', "\\triangleleft"},
    {U'\u25E6', "\\circ"},
    // Music signs
    {U'\u266D', "\\flat"},
    {U'\u266E', "\\natural"},
    {U'\u266F', "\\sharp"},
    // Angle brackets and an n-ary operator
    {U'\u27E8', "\\langle"},
    {U'\u27E9', "\\rangle"},
    {U'\u2A02', "\\bigotimes"},
    // Slanted inequalities and the double-struck E
    {U'\u2A7D', "\\leq"},
    {U'\u2A7E', "\\geq"},
    {U'\U0001D53C', "\\mathbb{E}"},
});

static_assert(std::is_sorted(table.begin(), table.end(),
                             [](const Entry& a, const Entry& b) { return a.ch < b.ch; }));

// One styled Greek alphabet of the mathematical alphanumeric block, in its own order: the
// capitals with the theta symbol among them, nabla, the small letters, then partial and the
// variant forms.
constexpr std::u32string_view styled_greek =
    U"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡϴΣΤΥΦΧΨΩ∇αβγδεζηθικλμνξοπρςστυφχψω∂ϵϑϰϕϱϖ";
static_assert(styled_greek.size() == 58);

constexpr char32_t latin_first = 0x1D400, latin_last = 0x1D6A3;
constexpr char32_t dotless_i = 0x1D6A4, dotless_j = 0x1D6A5;
constexpr char32_t greek_first = 0x1D6A8, greek_last = 0x1D7C9;
constexpr char32_t digit_first = 0x1D7CE, digit_last = 0x1D7FF;

std::optional<std::string_view> table_latex(char32_t c) {
    const auto it = std::lower_bound(table.begin(), table.end(), c,
                                     [](const Entry& e, char32_t key) { return e.ch < key; });
    if (it == table.end() || it->ch != c)
        return std::nullopt;
    return it->tex;
}

// One-character texts for the ASCII letters and digits, so results can point at them.
constexpr std::string_view ascii_alnum =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

std::string ascii_upper(std::string_view name) {
    std::string upper(name);
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return upper;
}

} // namespace

std::optional<std::string_view> latex(char32_t c) {
    if (auto tex = table_latex(c))
        return tex;
    return unstyled_latex(c);
}

std::optional<char32_t> unstyle(char32_t c) {
    if (c >= latin_first && c <= latin_last) {
        const char32_t k = (c - latin_first) % 52;
        return k < 26 ? U'A' + k : U'a' + (k - 26);
    }
    if (c == dotless_i)
        return U'i';
    if (c == dotless_j)
        return U'j';
    if (c >= greek_first && c <= greek_last)
        return styled_greek[(c - greek_first) % 58];
    if (c >= digit_first && c <= digit_last)
        return U'0' + (c - digit_first) % 10;
    return std::nullopt;
}

std::optional<std::string_view> unstyled_latex(char32_t c) {
    const std::optional<char32_t> plain = unstyle(c);
    if (!plain)
        return std::nullopt;
    const std::size_t at = ascii_alnum.find(static_cast<char>(*plain < 0x80 ? *plain : 0));
    if (*plain < 0x80 && at != std::string_view::npos)
        return ascii_alnum.substr(at, 1);
    // The plain character of a styled one is never styled itself, so this ends.
    return table_latex(*plain);
}

bool is_math_font(std::string_view name) {
    const std::string upper = ascii_upper(name);
    static constexpr std::array<std::string_view, 20> families = {
        "CMMI",     "CMSY",     "CMEX",   "CMBSY",   "MSAM",       "MSBM", "EUFM",
        "EUSM",     "RSFS",     "STIXMATH", "XITSMATH", "LMMATH", "MATHJAX", "MATHITALIC",
        "TXMI",     "TXSY",     "TXEX",   "PXMI",    "PXSY",       "PXEX"};
    for (const std::string_view family : families)
        if (contains(upper, family))
            return true;
    return contains(upper, "MATH") && !contains(upper, "MATHEMATICA");
}

Alphabet alphabet_of_font(std::string_view name) {
    const std::string upper = ascii_upper(name);
    // Computer Modern's symbol fonts and the Latin Modern, newtx and newpx successors.
    static constexpr std::array<std::string_view, 6> calligraphic = {
        "CMSY", "CMBSY", "LMMATHSYMBOLS", "TXSY", "PXSY", "EUSM"};
    for (const std::string_view family : calligraphic)
        if (contains(upper, family))
            return Alphabet::Calligraphic;
    // The AMS symbol font and the double-struck fonts of the bbold, bbm and dsfont packages.
    static constexpr std::array<std::string_view, 4> blackboard = {"MSBM", "BBOLD", "BBM", "DSROM"};
    for (const std::string_view family : blackboard)
        if (contains(upper, family))
            return Alphabet::Blackboard;
    if (contains(upper, "EUFM") || contains(upper, "EUFB"))
        return Alphabet::Fraktur;
    if (contains(upper, "RSFS"))
        return Alphabet::Script;
    return Alphabet::Plain;
}

std::optional<std::string> styled_letter(Alphabet alphabet, char32_t c) {
    const bool capital = c >= U'A' && c <= U'Z';
    const bool small = c >= U'a' && c <= U'z';
    std::string_view command;
    switch (alphabet) {
    case Alphabet::Plain:
        return std::nullopt;
    case Alphabet::Calligraphic:
        command = "\\mathcal";
        break;
    case Alphabet::Blackboard:
        command = "\\mathbb";
        break;
    case Alphabet::Fraktur:
        command = "\\mathfrak";
        break;
    case Alphabet::Script:
        command = "\\mathscr";
        break;
    }
    if (!capital && !(small && alphabet == Alphabet::Fraktur))
        return std::nullopt;
    std::string out(command);
    out += '{';
    out += static_cast<char>(c);
    out += '}';
    return out;
}

std::optional<std::string> accented_letter(char32_t c, Alphabet alphabet) {
    if (c < 0x80)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString parts;
    if (U_FAILURE(status) || nfd == nullptr ||
        !nfd->getDecomposition(static_cast<UChar32>(c), parts) || parts.countChar32() != 2)
        return std::nullopt;
    const UChar32 base = parts.char32At(0);
    const UChar32 mark = parts.char32At(parts.moveIndex32(0, 1));
    if (!((base >= 'a' && base <= 'z') || (base >= 'A' && base <= 'Z')))
        return std::nullopt;
    std::string_view command;
    switch (mark) {
    case 0x0300: command = "\\grave"; break;
    case 0x0301: command = "\\acute"; break;
    case 0x0302: command = "\\hat"; break;
    case 0x0303: command = "\\tilde"; break;
    case 0x0304: command = "\\bar"; break;
    case 0x0306: command = "\\breve"; break;
    case 0x0307: command = "\\dot"; break;
    case 0x0308: command = "\\ddot"; break;
    case 0x030C: command = "\\check"; break;
    default: return std::nullopt;
    }
    std::string out(command);
    out += '{';
    if (auto styled = styled_letter(alphabet, static_cast<char32_t>(base)))
        out += *styled;
    else
        out += static_cast<char>(base);
    out += '}';
    return out;
}

} // namespace quillstone::math::symbols
