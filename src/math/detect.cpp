#include "math/detect.hpp"

#include "math/latex.hpp"
#include "math/symbols.hpp"
#include "text/chars.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <tuple>

namespace quillstone::math {

namespace {

using text::lines::Line;
using text::lines::Word;

// A displayed formula stands clear of the column's left edge by more than this × size, and
// its two margins differ by at most as much.
constexpr float centred_margin = 2.0f;
// An equation number stands this far (× size) from the formula, or at least the near gap when
// the line ends at the column's right edge (within the edge slack).
constexpr float number_far_gap = 2.0f;
constexpr float number_near_gap = 0.6f;
constexpr float number_edge_slack = 1.5f;
constexpr std::size_t number_max_chars = 5;
constexpr std::uint32_t min_math_glyphs = 2;
constexpr float min_math_ratio = 0.1f;
// An indented, uncentred, unnumbered line is a display only when it is this much mathematics.
constexpr float aligned_math_ratio = 0.5f;
// The widest gap (× size) a limit under an operator name opens inside the name.
constexpr float operator_split_gap = 1.0f;
// Lines of a displayed fraction stand within this many places of its main line in the
// reading order, and touch it (their boxes at most this far apart, × size).
constexpr std::size_t stacked_neighbours = 3;
// The next row of a formula broken over rows follows within this many lines (the limits,
// delimiters, accents and the number hung between the rows come first).
constexpr std::size_t continuation_lines = 6;
constexpr float stacked_touch = 0.2f;
// A displayed formula has at most one prose word in four.
constexpr std::uint32_t words_per_prose_word = 4;
// A numbered formula set in the text's fonts has at most this many words.
constexpr std::size_t text_formula_max_words = 6;
// What a neighbouring line must be to join a displayed formula.
constexpr std::size_t stacked_max_words = 6;
constexpr float stacked_max_gap = 0.6f;   // × size
constexpr float stacked_small_size = 0.92f; // limits and scripts are smaller than this × size
constexpr float tall_factor = 1.1f;
// This many text-font letters in a row inside a math word are a word of prose.
constexpr std::size_t prose_letters = 4;
// A number stands level with its formula line: their middles differ by at most this × size.
constexpr float number_level = 0.5f;
// Or centred between the baselines of two rows at most this far apart (× size), within the
// slack.
constexpr float row_pair_reach = 3.5f;
constexpr float number_between_slack = 0.2f;
// A formula too long to leave room for its number pushes it onto a row of its own below the
// formula's end, its top at most this far (× size) under the formula.
constexpr float dropped_reach = 1.5f;
// What the reader reports for a glyph it cannot read.
constexpr char32_t unknown_char = 0xFFFD;
// A line of tall delimiters may stand this far (× size) beside the formula it belongs to.
constexpr float delimiter_reach = 2.0f;

bool in_math_block(char32_t c) {
    // Text is mostly Latin: one comparison passes it over.
    if (c < 0x0370)
        return false;
    return (c >= 0x0370 && c <= 0x03FF) || (c >= 0x2100 && c <= 0x214F) ||
           (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2200 && c <= 0x23FF) ||
           (c >= 0x27C0 && c <= 0x27EF) || (c >= 0x2900 && c <= 0x297F) ||
           (c >= 0x2A00 && c <= 0x2AFF) || (c >= 0x1D400 && c <= 0x1D7FF);
}

bool is_operator_punctuation(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return true;
    switch (c) {
    case U'!': case U'\'': case U'(': case U')': case U'*': case U'+': case U',': case U'-':
    case U'.': case U'/': case U':': case U';': case U'<': case U'=': case U'>': case U'[':
    case U']': case U'^': case U'_': case U'|':
        return true;
    default:
        return false;
    }
}

// The longest name below ("softmax").
constexpr std::size_t operator_name_max_letters = 7;

// The names of operators that mathematics sets upright, like words (LaTeX's own \log, \max,
// \lim... and the common \operatorname ones). In a displayed formula they are no prose.
bool is_operator_name(std::string_view word) {
    static constexpr std::array<std::string_view, 52> names = {
        "Pr",     "Tr",     "arccos", "arcsin", "arctan", "arg",    "argmax", "argmin", "colim",
        "coker",  "cos",    "cosh",   "cot",    "coth",   "cov",    "csc",    "deg",    "det",
        "diag",   "dim",    "div",    "exp",    "gcd",    "grad",   "hom",    "id",     "im",
        "inf",    "ker",    "lcm",    "lg",     "lim",    "liminf", "limsup", "ln",     "log",
        "max",    "min",    "mod",    "rank",   "sec",    "sgn",    "sign",   "sin",    "sinh",
        "softmax", "span",  "sup",    "supp",   "tan",    "tanh",   "var"};
    // Trailing punctuation and scripts glued to the name ("max,", "log2") do not matter.
    std::size_t n = 0;
    while (n < word.size() && ((word[n] >= 'a' && word[n] <= 'z') || (word[n] >= 'A' && word[n] <= 'Z')))
        ++n;
    // Most words asked about are prose: their first letter or length rules them out before
    // any comparison of the whole name.
    const std::string_view letters = word.substr(0, n);
    return n >= 2 && n <= operator_name_max_letters &&
           std::any_of(names.begin(), names.end(), [&](std::string_view name) {
               return name.size() == n && name.front() == letters.front() && name == letters;
           });
}

// Whether two neighbouring words are the halves of one operator name: a limit set under
// "min" or "max" may open a word gap inside the name ("mi n").
bool splits_operator_name(const Word& first, const Word& second, float size) {
    if (first.text.empty() || second.text.empty() ||
        !(second.bbox.x0 - first.bbox.x1 <= operator_split_gap * size))
        return false;
    for (const char c : first.text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    // The name is read from the joined letters: past the longest name's length, the rest of
    // the second word changes nothing, and the short copy needs no allocation.
    if (first.text.size() > operator_name_max_letters)
        return false;
    std::string joined = first.text;
    joined.append(second.text, 0, operator_name_max_letters + 1);
    return is_operator_name(joined);
}

// The size of the page's typical line: the text a formula stands among.
float median_line_size(std::span<const Line> lines) {
    std::vector<float> sizes;
    sizes.reserve(lines.size());
    for (const Line& l : lines)
        sizes.push_back(l.size);
    return ir::median(std::move(sizes));
}

bool all_operator_punctuation(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const ir::Decoded d = ir::decode_at(text, pos);
        if (!is_operator_punctuation(d.ch))
            return false;
        pos += d.length;
    }
    return true;
}

bool is_delimiter_or_big_operator(char32_t c) {
    switch (c) {
    case U'(': case U')': case U'[': case U']': case U'{': case U'|': case U'}':
    case 0x220F: case 0x2210: case 0x2211: // product, coproduct, sum
    case 0x221A:                           // square root
    case 0x222B: case 0x222C: case 0x222E: // integrals
    case 0x22C2: case 0x22C3:              // n-ary intersection and union
    case 0x2308: case 0x2309: case 0x230A: case 0x230B: // ceiling and floor
    case 0x27E8: case 0x27E9:              // angle brackets
        return true;
    default:
        return false;
    }
}

// A relation written as a word of its own: "=", "<", ":=", "≤", "≈"...
bool is_relation_word(std::string_view text) {
    static constexpr std::array<std::string_view, 12> relations = {"=", "<", ">", ":=", "≤", "≥",
                                                                   "≈", "≡", "∝", "≠",  "≔", "∼"};
    return std::find(relations.begin(), relations.end(), text) != relations.end();
}

bool is_sentence_punctuation(char32_t c) {
    return c == U'.' || c == U',' || c == U';' || c == U':';
}

bool is_char(const ir::Glyph& g) { return g.text.kind == ir::GlyphText::Kind::Char; }

// The test of `is_math_glyph`, inline so that the loops asking it of every glyph need no call.
inline bool math_glyph(const ir::Glyph& glyph, const MathFonts& fonts) {
    return fonts.contains(glyph.font) || (is_char(glyph) && in_math_block(glyph.text.ch));
}

// A line's characters that are not white space, with their places in `placed`.
struct Collected {
    char32_t ch;
    std::uint32_t position;
    ir::Rect box;
};

std::vector<Collected> collect_chars(const ir::PageRaw& page, const Line& line) {
    std::vector<Collected> chars;
    for (std::size_t k = 0; k < line.placed.size(); ++k) {
        const std::uint32_t g = line.placed[k].glyph;
        if (g >= page.glyphs.size())
            continue;
        const ir::Glyph& glyph = page.glyphs[g];
        if (!is_char(glyph) || text::chars::is_white_space(glyph.text.ch))
            continue;
        chars.push_back({glyph.text.ch, static_cast<std::uint32_t>(k), glyph.bbox});
    }
    return chars;
}

// The first character `collect_chars` would give, or with `from_end` the last; 0 when it gives
// none. A number must open or close its line, so most lines are ruled out by this one look
// before they are collected.
char32_t end_char(const ir::PageRaw& page, const Line& line, bool from_end) {
    const std::size_t n = line.placed.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t g = line.placed[from_end ? n - 1 - i : i].glyph;
        if (g >= page.glyphs.size())
            continue;
        const ir::Glyph& glyph = page.glyphs[g];
        if (is_char(glyph) && !text::chars::is_white_space(glyph.text.ch))
            return glyph.text.ch;
    }
    return 0;
}

bool is_ascii_alnum(char32_t c);

// The equation number between the parentheses at `open` and `close`: 1 to 5 periods, ASCII
// digits or letters.
std::optional<std::string> number_between(std::span<const Collected> chars, std::size_t open,
                                          std::size_t close) {
    const std::size_t inner = close - open - 1;
    if (close <= open || inner < 1 || inner > number_max_chars)
        return std::nullopt;
    std::string number;
    for (std::size_t k = open + 1; k < close; ++k) {
        if (chars[k].ch != U'.' && !is_ascii_alnum(chars[k].ch))
            return std::nullopt;
        number += static_cast<char>(chars[k].ch);
    }
    return number;
}

bool is_ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

void unite(ir::Rect& into, const ir::Rect& r) {
    into.x0 = std::min(into.x0, r.x0);
    into.y0 = std::min(into.y0, r.y0);
    into.x1 = std::max(into.x1, r.x1);
    into.y1 = std::max(into.y1, r.y1);
}

float middle_y(const ir::Rect& r) { return (r.y0 + r.y1) / 2.0f; }
float middle_x(const ir::Rect& r) {
    return (r.x0 + r.x1) / 2.0f;
}

// The grown equation: its glyphs, its box and the delimiters tall enough to span other lines.
struct Body {
    std::vector<std::uint32_t> glyphs;
    ir::Rect box;
    std::vector<ir::Rect> tall_delimiters;
};

void add_glyph(const ir::PageRaw& page, Body& body, std::uint32_t k) {
    body.glyphs.push_back(k);
    if (k >= page.glyphs.size())
        return;
    const ir::Glyph& g = page.glyphs[k];
    if (is_char(g) && is_delimiter_or_big_operator(g.text.ch) &&
        g.bbox.height() > tall_factor * g.size)
        body.tall_delimiters.push_back(g.bbox);
}

// A line's equation number, at its right end or else at its left, and the part of `placed`
// that is the formula.
struct NumberedRange {
    std::optional<std::string> number;
    std::uint32_t begin = 0, end = 0;
};

NumberedRange formula_range(const ir::PageRaw& page, const Line& l, const ir::Rect& column) {
    const auto count = static_cast<std::uint32_t>(l.placed.size());
    TrailingNumber right = trailing_number(page, l, column.x1);
    if (right.number)
        return {std::move(right.number), 0, right.start};
    LeadingNumber left = leading_number(page, l, column.x0);
    if (left.number)
        return {std::move(left.number), left.end, count};
    return {std::nullopt, 0, count};
}

// Whether a word has four or more ASCII letters in a row from a text font that do not spell
// an operator name: prose glued to a symbol.
bool holds_prose_word(const ir::PageRaw& page, const MathFonts& fonts, const Line& line,
                      const Word& w) {
    std::string run;
    const auto prose_run = [&] { return run.size() >= prose_letters && !is_operator_name(run); };
    const std::size_t end = std::min<std::size_t>(w.end, line.placed.size());
    for (std::size_t k = w.start; k < end; ++k) {
        const std::uint32_t g = line.placed[k].glyph;
        const bool letter = g < page.glyphs.size() && is_char(page.glyphs[g]) &&
                            !fonts.contains(page.glyphs[g].font) &&
                            ((page.glyphs[g].text.ch >= U'a' && page.glyphs[g].text.ch <= U'z') ||
                             (page.glyphs[g].text.ch >= U'A' && page.glyphs[g].text.ch <= U'Z'));
        if (letter) {
            run += static_cast<char>(page.glyphs[g].text.ch);
            continue;
        }
        if (prose_run())
            return true;
        run.clear();
    }
    return prose_run();
}

bool is_number_in_parentheses(std::string_view text) {
    if (text.size() < 3 || text.front() != '(' || text.back() != ')' ||
        text.size() - 2 > number_max_chars)
        return false;
    for (const char c : text.substr(1, text.size() - 2))
        if (c != '.' && !is_ascii_alnum(static_cast<char32_t>(static_cast<unsigned char>(c))))
            return false;
    return true;
}

// The number of a line that holds nothing but an equation number, "(3)".
std::optional<std::string> lone_number(const ir::PageRaw& page, const Line& l) {
    if (end_char(page, l, false) != U'(' || end_char(page, l, true) != U')')
        return std::nullopt;
    const std::vector<Collected> chars = collect_chars(page, l);
    if (chars.size() < 3 || chars.front().ch != U'(' || chars.back().ch != U')')
        return std::nullopt;
    return number_between(chars, 0, chars.size() - 1);
}

// How a neighbouring line joins a displayed formula, if it does.
enum class Join { No, Stacked, Main };

// Whether a word is variables set in a text italic: Times-based mathematics (newtx, mathptmx)
// takes its letters from the text's italic font, so "y(t)" or "I_bin" arrive in the same font
// as emphasised prose. The word is italic letters, operator punctuation and smaller script
// glyphs, and no two full-size letters stand together, as they do in every English word but
// the article "a".
bool is_italic_variables(const ir::PageRaw& page, const Line& l, const Word& w) {
    const std::size_t end = std::min<std::size_t>(w.end, l.placed.size());
    if (w.start >= end)
        return false;
    bool letters = false;
    bool previous_letter = false;
    for (std::size_t k = w.start; k < end; ++k) {
        const std::uint32_t g = l.placed[k].glyph;
        if (g >= page.glyphs.size() || !is_char(page.glyphs[g]))
            return false;
        const ir::Glyph& glyph = page.glyphs[g];
        const char32_t c = glyph.text.ch;
        const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
        if (!letter) {
            if (!is_operator_punctuation(c))
                return false;
            previous_letter = false;
            continue;
        }
        if ((glyph.flags & ir::glyph_flags::italic) == 0)
            return false;
        letters = true;
        const bool full_size = glyph.size >= stacked_small_size * l.size;
        if (full_size && previous_letter)
            return false;
        previous_letter = full_size;
    }
    return letters;
}

// The accents TeX sets as glyphs of their own over a letter (hat, tilde, bar, dots, check,
// breve, acute, grave, vector arrow): the text font's, so they look like letters of prose.
bool is_accent(char32_t c) {
    switch (c) {
    case 0x005E:
    case 0x0060:
    case 0x007E:
    case 0x00A8:
    case 0x00AF:
    case 0x00B4:
    case 0x02C6:
    case 0x02C7:
    case 0x02C9:
    case 0x02D8:
    case 0x02D9:
    case 0x02DC:
    case 0x20D7:
        return true;
    default:
        return false;
    }
}

// A word of accents and operator punctuation ("=ˆ" where a hat stands over the next letter).
bool is_accents_and_operators(std::string_view text) {
    bool accent = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const ir::Decoded d = ir::decode_at(text, pos);
        if (is_accent(d.ch))
            accent = true;
        else if (!is_operator_punctuation(d.ch))
            return false;
        pos += d.length;
    }
    return accent;
}

bool is_display_prose(const ir::PageRaw& page, const MathFonts& fonts, const Line& l,
                      const Word& w) {
    return classify(page.glyphs, fonts, l, w) == WordClass::Prose && !is_operator_name(w.text) &&
           !is_italic_variables(page, l, w) && !is_accents_and_operators(w.text);
}

bool has_prose(const ir::PageRaw& page, const MathFonts& fonts, const Line& l) {
    for (const Word& w : l.words)
        if (is_display_prose(page, fonts, l, w))
            return true;
    return false;
}

// Whether the part of `l` before its number (placed entries before `begin`) is a limit or
// script of the formula in `body`: no prose, set smaller than the formula, within its width.
bool is_limit_beside_number(const ir::PageRaw& page, const MathFonts& fonts, const Line& l,
                            std::uint32_t begin, const ir::Rect& body, float s) {
    if (has_prose(page, fonts, l))
        return false;
    bool any = false;
    for (std::uint32_t j = 0; j < begin && j < l.placed.size(); ++j) {
        const std::uint32_t g = l.placed[j].glyph;
        if (g >= page.glyphs.size())
            continue;
        const ir::Glyph& glyph = page.glyphs[g];
        if (is_char(glyph) && text::chars::is_white_space(glyph.text.ch))
            continue;
        const bool hung = is_char(glyph) && is_delimiter_or_big_operator(glyph.text.ch);
        if (!(glyph.size < stacked_small_size * s || hung) || !(glyph.bbox.x0 >= body.x0 - s) ||
            !(glyph.bbox.x1 <= body.x1 + s))
            return false;
        any = true;
    }
    return any;
}

// Whether every glyph of a line is a piece hung over or under a formula's row: set small
// (limits, scripts), a delimiter or big operator, or an accent.
bool is_hung_piece(const ir::PageRaw& page, const Line& l, float s) {
    bool any = false;
    for (const auto& p : l.placed) {
        if (p.glyph >= page.glyphs.size())
            continue;
        const ir::Glyph& g = page.glyphs[p.glyph];
        if (is_char(g) && text::chars::is_white_space(g.text.ch))
            continue;
        if (!(g.size < stacked_small_size * s) &&
            !(is_char(g) && (is_delimiter_or_big_operator(g.text.ch) || is_accent(g.text.ch))))
            return false;
        any = true;
    }
    return any;
}

// Whether a line opens with a relation or an operator, as the later rows of a formula broken
// over several rows do ("= ...", "+ ...", "≤ ...").
bool opens_with_relation(const Line& l) {
    if (l.words.empty())
        return false;
    const std::string& w = l.words.front().text;
    for (const std::string_view op : {"=", "<", ">", "≤", "≥", "≈", "≡", "∝", "≠", "∼", "+", "−",
                                      "-", "×", "·", "⇒", "⟹", "⇔", ":="})
        if (w.starts_with(op))
            return true;
    return false;
}

// Whether a numbered line is a formula set in the text's fonts ("recall_hp = recall_wf * pct."
// with upright names and typewriter subscripts): a few words, one of them a relation on its
// own, centred in the column once the number is set aside.
bool is_numbered_text_formula(const ir::PageRaw& page, const Line& line, const Evidence& e,
                              const ir::Rect& column) {
    if (!e.number)
        return false;
    std::optional<ir::Rect> body;
    for (std::uint32_t k = e.body_start; k < e.number_start && k < line.placed.size(); ++k) {
        const std::uint32_t g = line.placed[k].glyph;
        if (g >= page.glyphs.size() ||
            (is_char(page.glyphs[g]) && text::chars::is_white_space(page.glyphs[g].text.ch)))
            continue;
        if (body)
            unite(*body, page.glyphs[g].bbox);
        else
            body = page.glyphs[g].bbox;
    }
    if (!body)
        return false;
    const float s = line.size;
    const float left = body->x0 - column.x0;
    const float right = column.x1 - body->x1;
    if (!(left > centred_margin * s) || !(std::abs(left - right) <= centred_margin * s))
        return false;
    std::size_t words = 0;
    bool relation = false;
    for (const Word& w : line.words) {
        if (w.start >= e.number_start || w.end <= e.body_start)
            continue;
        ++words;
        relation = relation || is_relation_word(w.text);
    }
    return relation && words <= text_formula_max_words;
}

// Whether a lone equation number belongs to line `index`: level with it, right of it (a
// gutter found between them parted the two), or pushed below its end because the line runs
// up to the column's edge and leaves no room for it. Either way the line is a numbered one.
bool has_number_beside(const ir::PageRaw& page, std::span<const Line> lines, std::size_t index,
                       const ir::Rect& column, const std::vector<bool>& consumed) {
    const Line& line = lines[index];
    const float s = line.size;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& l = lines[k];
        if (k == index || (k < consumed.size() && consumed[k]) || !lone_number(page, l))
            continue;
        const bool level = l.bbox.x0 >= line.bbox.x1 &&
                           std::abs(middle_y(l.bbox) - middle_y(line.bbox)) <= number_level * s;
        const float below = l.bbox.y0 - line.bbox.y1;
        const bool pushed_below = below >= 0.0f && below <= dropped_reach * s &&
                                  column.x1 - line.bbox.x1 < l.bbox.width() + number_far_gap * s &&
                                  l.bbox.x1 >= line.bbox.x1 - s && l.bbox.x0 > middle_x(line.bbox);
        if (level || pushed_below)
            return true;
    }
    return false;
}

// Whether a line is centred together with the short lines of mathematics stacked beside it:
// a displayed fraction puts its numerator and denominator on lines of their own, and the main
// line ("σ(x) =") then sits left of the column's centre by itself.
bool centred_with_stacked(const ir::PageRaw& page, const MathFonts& fonts,
                          std::span<const Line> lines, std::size_t index,
                          const ir::Rect& column, const std::vector<bool>& consumed) {
    const Line& line = lines[index];
    const float s = line.size;
    ir::Rect box = line.bbox;
    bool stacked = false;
    const std::size_t from = index > stacked_neighbours ? index - stacked_neighbours : 0;
    const std::size_t to = std::min(lines.size(), index + stacked_neighbours + 1);
    for (std::size_t k = from; k < to; ++k) {
        const Line& l = lines[k];
        // A line an earlier formula took is no part of this one.
        if (k == index || (k < consumed.size() && consumed[k]) || l.placed.empty() ||
            l.words.size() > stacked_max_words ||
            !(l.bbox.x0 >= column.x0 && l.bbox.x1 <= column.x1))
            continue;
        const float gap = std::max(l.bbox.y0 - line.bbox.y1, line.bbox.y0 - l.bbox.y1);
        if (!(gap <= stacked_touch * s) || has_prose(page, fonts, l))
            continue;
        unite(box, l.bbox);
        stacked = true;
    }
    const float left = box.x0 - column.x0;
    const float right = column.x1 - box.x1;
    return stacked && left > centred_margin * s && std::abs(left - right) <= centred_margin * s;
}

// A tall delimiter or operator of the body reaching over the middle of `l`.
bool spans_vertically(const ir::Rect& d, const Line& l) {
    const float m = middle_y(l.bbox);
    return d.y0 <= m && m <= d.y1;
}

// A fraction bar between the body and `l` that covers `narrower` (the body or `l`). The bar
// must also sit at `l`: inside it when `l` is the main line the bar is drawn in, else within a
// size of its facing edge. A bar deep inside the body belongs to a fraction already taken.
bool bar_between(std::span<const ir::Rect> rules, const ir::Rect& body, const Line& l,
                 const ir::Rect& narrower, float s, bool in_line) {
    const float top = std::min(body.y0, l.bbox.y0);
    const float bottom = std::max(body.y1, l.bbox.y1);
    const bool below = middle_y(l.bbox) > middle_y(body);
    for (const ir::Rect& r : rules) {
        const float m = middle_y(r);
        if (!(r.x0 <= narrower.x0 + s && r.x1 >= narrower.x1 - s && m > top && m < bottom))
            continue;
        const bool at_line = in_line ? (m >= l.bbox.y0 && m <= l.bbox.y1)
                                     : std::abs(m - (below ? l.bbox.y0 : l.bbox.y1)) <= s;
        if (at_line)
            return true;
    }
    return false;
}

// Whether the body is the numerators (or denominators) of several fractions side by side
// whose bars are drawn in line `l`: every full-size glyph of the body stands over (or under)
// a bar at `l`'s height.
bool over_bars_in(const ir::PageRaw& page, const Body& body, std::span<const ir::Rect> rules,
                  const Line& l, float s) {
    bool any = false;
    for (const std::uint32_t k : body.glyphs) {
        if (k >= page.glyphs.size())
            continue;
        const ir::Glyph& g = page.glyphs[k];
        if ((is_char(g) &&
             (text::chars::is_white_space(g.text.ch) || is_delimiter_or_big_operator(g.text.ch))) ||
            g.size < stacked_small_size * s)
            continue; // delimiters stand beside the fractions, not over a bar
        const float m = middle_x(g.bbox);
        bool barred = false;
        for (const ir::Rect& r : rules)
            barred = barred || (r.x0 <= m && m <= r.x1 && middle_y(r) >= l.bbox.y0 &&
                                middle_y(r) <= l.bbox.y1);
        if (!barred)
            return false;
        any = true;
    }
    return any;
}

// Whether line `l` joins the body of an equation of size `s` (`number_beside`: whether a lone
// number stands beside `l`, asked only when it matters): as material stacked over or
// under it (limits, numerators and denominators, rows between tall delimiters), or as the
// formula's main line when the body so far is material stacked on something in that line (the
// numerator of a fraction whose bar or a delimiter pair lies in it). A main line may bring the
// equation's number when the body has none.
Join joins(const ir::PageRaw& page, const MathFonts& fonts, const Line& l, const Body& body,
           float s, const ir::Rect& column, std::span<const ir::Rect> rules, bool numbered,
           std::span<const float> main_middles, std::span<const float> main_baselines,
           const std::function<bool()>& number_beside) {
    if (l.placed.empty())
        return Join::No;
    const float gap = middle_y(body.box) > middle_y(l.bbox) ? body.box.y0 - l.bbox.y1
                                                            : l.bbox.y0 - body.box.y1;
    if (!(gap <= stacked_max_gap * s))
        return Join::No;

    const bool own_number = formula_range(page, l, column).number.has_value();

    // A piece of one of the formula's rows that line building left apart (an accent over a
    // letter can part a row): on the row's baseline, overlapping or touching the formula. It
    // may bring the formula's number.
    const float beside = std::max(l.bbox.x0 - body.box.x1, body.box.x0 - l.bbox.x1);
    if ((!own_number || !numbered) && beside <= s && !has_prose(page, fonts, l))
        for (const float b : main_baselines)
            if (std::abs(l.baseline - b) <= number_between_slack * s &&
                evidence(page, fonts, l, column).math_glyphs > 0)
                return Join::Main;

    // A line of tall delimiters and big operators, perhaps with scripts and limits that
    // happen to share their baseline: TeX hangs these tall glyphs from their top, so they form
    // a line of their own above the formula line they belong to. They join when they reach
    // down over one of the formula's own lines, even where they stand left or right of
    // everything taken so far (a sum opening the formula).
    bool any = false, all_delimiters = true, hanging = true, reaches = false;
    for (const auto& p : l.placed) {
        if (p.glyph >= page.glyphs.size())
            continue;
        const ir::Glyph& g = page.glyphs[p.glyph];
        if (is_char(g) && text::chars::is_white_space(g.text.ch))
            continue;
        if (!is_char(g) || !is_delimiter_or_big_operator(g.text.ch)) {
            all_delimiters = false;
            hanging = hanging && g.size < stacked_small_size * s;
            continue;
        }
        any = true;
        for (const float m : main_middles)
            reaches = reaches || (g.bbox.y0 <= m && m <= g.bbox.y1);
    }
    all_delimiters = any && all_delimiters;
    if (any && hanging && reaches && !own_number && !has_prose(page, fonts, l)) {
        const float apart = std::max(l.bbox.x0 - body.box.x1, body.box.x0 - l.bbox.x1);
        if (apart <= delimiter_reach * s)
            return Join::Stacked;
    }

    // The numerator or denominator of a fraction that continues the formula sideways: its bar
    // is drawn across the formula's own lines, right next to this line, and covers it.
    if (!own_number && !has_prose(page, fonts, l)) {
        const bool below = middle_y(l.bbox) > middle_y(body.box);
        for (const ir::Rect& r : rules) {
            const float m = middle_y(r);
            if (r.x0 <= l.bbox.x0 + s && r.x1 >= l.bbox.x1 - s && m >= body.box.y0 &&
                m <= body.box.y1 && std::abs(m - (below ? l.bbox.y0 : l.bbox.y1)) <= s &&
                r.x0 <= body.box.x1 + delimiter_reach * s && r.x1 >= body.box.x0 - delimiter_reach * s)
                return Join::Stacked;
        }
    }

    const bool inside = l.bbox.x0 >= body.box.x0 - s && l.bbox.x1 <= body.box.x1 + s;
    if (!inside || own_number) {
        // The main line of a formula whose body so far is stacked material.
        const bool covers = body.box.x0 >= l.bbox.x0 - s && body.box.x1 <= l.bbox.x1 + s;
        // A big operator of the body hanging down into the line marks it as the formula's row
        // even when the row came apart into pieces that cover the body only together.
        bool hung = false;
        for (const ir::Rect& d : body.tall_delimiters)
            hung = hung || (spans_vertically(d, l) &&
                            std::min(d.x1, l.bbox.x1) > std::max(d.x0, l.bbox.x0));
        if ((!covers && !hung) || (own_number && numbered))
            return Join::No;
        const Evidence e = evidence(page, fonts, l, column);
        if (e.math_glyphs == 0 || e.words < words_per_prose_word * e.prose_words)
            return Join::No;
        for (const ir::Rect& d : body.tall_delimiters)
            if (spans_vertically(d, l))
                return Join::Main;
        // Fractions side by side each have a bar of their own; the row they stand on must
        // then show itself a display (a text line has inline fractions too).
        return bar_between(rules, body.box, l, body.box, s, true) ||
                       ((own_number || e.centred || number_beside()) &&
                        over_bars_in(page, body, rules, l, s))
                   ? Join::Main
                   : Join::No;
    }
    if (has_prose(page, fonts, l))
        return Join::No;
    // A long line joins only across a fraction bar: the numerator or denominator it is.
    const bool short_line = l.words.size() <= stacked_max_words;

    if (short_line && l.size < stacked_small_size * s)
        return Join::Stacked;

    if (short_line && all_delimiters && reaches)
        return Join::Stacked;

    // A tall glyph spanning the line, or a pair of tall delimiters around it (matrix rows,
    // a fraction inside big parentheses).
    bool left = false, right = false;
    for (const ir::Rect& d : short_line ? body.tall_delimiters : std::vector<ir::Rect>{}) {
        if (d.x0 <= l.bbox.x0 + s && d.x1 >= l.bbox.x1 - s)
            return Join::Stacked;
        if (!spans_vertically(d, l))
            continue;
        left = left || d.x1 <= l.bbox.x0 + s;
        right = right || d.x0 >= l.bbox.x1 - s;
    }
    if (left && right)
        return Join::Stacked;

    if (bar_between(rules, body.box, l, l.bbox, s, false))
        return Join::Stacked;

    // Several fractions side by side put their denominators (or numerators) on one line,
    // perhaps with a limit among them: each glyph then lies under (or over) a bar of its own.
    bool covered = false;
    for (const auto& p : l.placed) {
        if (p.glyph >= page.glyphs.size())
            continue;
        const ir::Glyph& g = page.glyphs[p.glyph];
        if ((is_char(g) && text::chars::is_white_space(g.text.ch)) || g.size < stacked_small_size * s)
            continue;
        const Line single{{p}, {}, g.bbox, 0.0f, g.size, false, false};
        if (!bar_between(rules, body.box, single, g.bbox, s, false))
            return Join::No;
        covered = true;
    }
    return covered ? Join::Stacked : Join::No;
}

} // namespace

MathFonts::MathFonts(const ir::FontTable& fonts) {
    math_.reserve(fonts.names.size());
    alphabets_.reserve(fonts.names.size());
    for (const std::string& name : fonts.names) {
        math_.push_back(symbols::is_math_font(name));
        alphabets_.push_back(symbols::alphabet_of_font(name));
    }
}

bool is_math_glyph(const ir::Glyph& glyph, const MathFonts& fonts) {
    return math_glyph(glyph, fonts);
}

WordClass classify(std::span<const ir::Glyph> glyphs, const MathFonts& fonts, const Line& line,
                   const Word& word) {
    const std::size_t end = std::min<std::size_t>(word.end, line.placed.size());
    for (std::size_t k = word.start; k < end; ++k) {
        const std::uint32_t g = line.placed[k].glyph;
        if (g < glyphs.size() && math_glyph(glyphs[g], fonts))
            return WordClass::Math;
    }
    if (word.text.empty() || !all_operator_punctuation(word.text))
        return WordClass::Prose;
    return WordClass::Neutral;
}

TrailingNumber trailing_number(const ir::PageRaw& page, const Line& line, float column_right) {
    TrailingNumber none{std::nullopt, static_cast<std::uint32_t>(line.placed.size())};
    if (end_char(page, line, true) != U')')
        return none;
    const std::vector<Collected> chars = collect_chars(page, line);
    if (chars.empty() || chars.back().ch != U')')
        return none;
    std::size_t open = chars.size() - 1;
    while (open > 0 && chars[open - 1].ch != U'(')
        --open;
    if (open == 0)
        return none;
    --open; // the "(" itself
    auto number = number_between(chars, open, chars.size() - 1);
    if (!number || open == 0)
        return none;
    const float gap = chars[open].box.x0 - chars[open - 1].box.x1;
    const float s = line.size;
    const bool far = gap > number_far_gap * s;
    const bool at_edge = column_right - line.bbox.x1 <= number_edge_slack * s;
    const bool near_edge = gap > number_near_gap * s && at_edge;
    // A formula that fills the line (a long one, or one set flush left) keeps only a space
    // between its closing period or comma and the number at the column's edge.
    const bool after_closing = at_edge && gap >= 0.0f &&
                               (chars[open - 1].ch == U'.' || chars[open - 1].ch == U',');
    if (!far && !near_edge && !after_closing)
        return none;
    return {std::move(number), chars[open].position};
}

LeadingNumber leading_number(const ir::PageRaw& page, const Line& line, float column_left) {
    if (end_char(page, line, false) != U'(')
        return {};
    const std::vector<Collected> chars = collect_chars(page, line);
    if (chars.size() < 3 || chars.front().ch != U'(')
        return {};
    std::size_t close = 1;
    while (close < chars.size() && chars[close].ch != U')')
        ++close;
    if (close + 1 >= chars.size())
        return {};
    auto number = number_between(chars, 0, close);
    if (!number)
        return {};
    const float gap = chars[close + 1].box.x0 - chars[close].box.x1;
    const float s = line.size;
    const bool far = gap > number_far_gap * s;
    const bool near_edge =
        gap > number_near_gap * s && line.bbox.x0 - column_left <= number_edge_slack * s;
    if (!far && !near_edge)
        return {};
    return {std::move(number), chars[close].position + 1};
}

namespace {

// All of a line's evidence but its prose words, which take the longest to find.
Evidence evidence_but_prose(const ir::PageRaw& page, const MathFonts& fonts, const Line& line,
                            const ir::Rect& column) {
    Evidence e;
    NumberedRange n = formula_range(page, line, column);
    e.number = std::move(n.number);
    e.body_start = n.begin;
    e.number_start = n.end;
    e.glyph_count = static_cast<std::uint32_t>(line.placed.size());
    for (const auto& p : line.placed)
        if (p.glyph < page.glyphs.size() && math_glyph(page.glyphs[p.glyph], fonts))
            ++e.math_glyphs;
    e.words = static_cast<std::uint32_t>(line.words.size());
    e.math_ratio = e.glyph_count == 0 ? 0.0f
                                      : static_cast<float>(e.math_glyphs) /
                                            static_cast<float>(e.glyph_count);
    e.left_margin = line.bbox.x0 - column.x0;
    e.right_margin = column.x1 - line.bbox.x1;
    e.centred = e.left_margin > centred_margin * line.size &&
                std::abs(e.left_margin - e.right_margin) <= centred_margin * line.size;
    return e;
}

// The prose words of the line's formula, given the rest of its evidence.
std::uint32_t prose_words(const ir::PageRaw& page, const MathFonts& fonts, const Line& line,
                          const Evidence& e) {
    std::uint32_t prose = 0;
    for (std::size_t k = 0; k < line.words.size(); ++k)
        // The equation number is no prose, even with a letter in it: "(28c)", "(A4)".
        if (!(line.words[k].start >= e.number_start || line.words[k].end <= e.body_start) &&
            is_display_prose(page, fonts, line, line.words[k]) &&
            !(k > 0 && splits_operator_name(line.words[k - 1], line.words[k], line.size)) &&
            !(k + 1 < line.words.size() &&
              splits_operator_name(line.words[k], line.words[k + 1], line.size)))
            ++prose;
    return prose;
}

} // namespace

Evidence evidence(const ir::PageRaw& page, const MathFonts& fonts, const Line& line,
                  const ir::Rect& column) {
    Evidence e = evidence_but_prose(page, fonts, line, column);
    e.prose_words = prose_words(page, fonts, line, e);
    return e;
}

std::optional<DisplayEquation> display(const ir::PageRaw& page, const MathFonts& fonts,
                                       std::span<const Line> lines, std::size_t index,
                                       const ir::Rect& column,
                                       const std::vector<bool>& consumed) {
    const auto is_consumed = [&](std::size_t k) { return k < consumed.size() && consumed[k]; };
    if (index >= lines.size() || is_consumed(index))
        return std::nullopt;
    const Line& line = lines[index];
    if (line.placed.empty())
        return std::nullopt;

    // Most lines hold too little mathematics to be a display, whatever their prose words.
    Evidence e = evidence_but_prose(page, fonts, line, column);
    const bool text_formula = is_numbered_text_formula(page, line, e, column);
    if (!text_formula && (e.math_glyphs < min_math_glyphs || e.math_ratio < min_math_ratio))
        return std::nullopt;
    e.prose_words = prose_words(page, fonts, line, e);
    if (!text_formula && e.words < words_per_prose_word * e.prose_words)
        return std::nullopt;
    // Aligned displays (the rows of an align) start at a common indent instead of being
    // centred, and most rows carry no number; a row that is mathematics through and through
    // and stands indented from the column's edge is one too.
    const bool aligned_row = e.left_margin > centred_margin * line.size && e.prose_words == 0 &&
                             e.words >= 2 && e.math_ratio >= aligned_math_ratio;
    if (!e.centred && !e.number && !aligned_row &&
        !centred_with_stacked(page, fonts, lines, index, column, consumed) &&
        !has_number_beside(page, lines, index, column, consumed))
        return std::nullopt;
    Body body;
    bool boxed = false;
    for (std::uint32_t k = e.body_start; k < e.number_start && k < line.placed.size(); ++k) {
        const std::uint32_t g = line.placed[k].glyph;
        add_glyph(page, body, g);
        if (g >= page.glyphs.size())
            continue;
        if (!boxed)
            body.box = page.glyphs[g].bbox;
        else
            unite(body.box, page.glyphs[g].bbox);
        boxed = true;
    }
    if (!boxed)
        body.box = line.bbox;
    const float s = line.size;

    std::vector<ir::Rect> rules;
    for (const ir::PathItem& p : page.paths)
        if (p.kind == ir::PathKind::HorizontalRule)
            rules.push_back(p.bbox);

    std::vector<std::size_t> taken{index};
    // Where each taken line's formula ends in its `placed` list (its number excluded).
    struct Range {
        std::size_t line;
        std::uint32_t begin, end;
        bool operator<(const Range& o) const { return line < o.line; }
    };
    std::vector<Range> ranges{{index, e.body_start, e.number_start}};
    std::optional<std::string> number = std::move(e.number);
    // The vertical middles of the formula's own lines (not its limits or delimiter lines).
    std::vector<float> main_middles{middle_y(line.bbox)};
    std::vector<float> main_baselines{line.baseline};
    // Puts placed[begin, end) of line k into the formula.
    const auto take_range = [&](std::size_t k, std::uint32_t begin, std::uint32_t end) {
        const Line& l = lines[k];
        for (std::uint32_t j = begin; j < end && j < l.placed.size(); ++j) {
            const std::uint32_t g = l.placed[j].glyph;
            add_glyph(page, body, g);
            if (g < page.glyphs.size())
                unite(body.box, page.glyphs[g].bbox);
        }
        taken.push_back(k);
        ranges.push_back({k, begin, end});
    };
    const auto grow = [&](std::size_t k) {
        const Line& l = lines[k];
        if (is_consumed(k))
            return false;
        const Join how = joins(page, fonts, l, body, s, column, rules, number.has_value(),
                               main_middles, main_baselines,
                               [&] { return has_number_beside(page, lines, k, column, consumed); });
        if (how == Join::No)
            return false;
        if (how == Join::Main) {
            main_middles.push_back(middle_y(l.bbox));
            main_baselines.push_back(l.baseline);
        }
        std::uint32_t begin = 0;
        auto end = static_cast<std::uint32_t>(l.placed.size());
        if (how == Join::Main) {
            NumberedRange n = formula_range(page, l, column);
            if (n.number) {
                number = std::move(n.number);
                begin = n.begin;
                end = n.end;
            }
        }
        take_range(k, begin, end);
        return true;
    };
    // A lone number may come between the formula's lines in the reading order (its baseline
    // a little above its row's): it does not end the formula, and is looked at last.
    const auto skips = [&](std::size_t k) {
        return !is_consumed(k) && lone_number(page, lines[k]);
    };
    for (std::size_t k = index; k-- > 0;)
        if (!skips(k) && !grow(k))
            break;
    for (std::size_t k = index + 1; k < lines.size(); ++k)
        if (!skips(k) && !grow(k))
            break;
    // A formula broken over rows (split, a chain of relations) goes on in a row that opens with
    // a relation or an operator, and its one number is centred on all the rows. Such a row (with
    // the limits and delimiters hung above it) joins when a number stands beside the middle of
    // the rows taken together; its own limits below then join as the formula's do.
    // Where rows taken below start: the first line of each, in line order.
    std::vector<std::size_t> row_starts;
    if (!number) {
        const std::size_t first = *std::min_element(taken.begin(), taken.end());
        const std::size_t last = *std::max_element(taken.begin(), taken.end());
        // The box of the number a line holds, alone or beside hung pieces of the formula.
        const auto number_line = [&](const Line& l,
                                     const ir::Rect& block) -> std::optional<ir::Rect> {
            if (lone_number(page, l))
                return l.bbox;
            const TrailingNumber t = trailing_number(page, l, column.x1);
            if (!t.number || !is_limit_beside_number(page, fonts, l, t.start, block, s))
                return std::nullopt;
            std::optional<ir::Rect> box;
            for (std::size_t j = t.start; j < l.placed.size(); ++j) {
                const std::uint32_t g = l.placed[j].glyph;
                if (g >= page.glyphs.size())
                    continue;
                if (box)
                    unite(*box, page.glyphs[g].bbox);
                else
                    box = page.glyphs[g].bbox;
            }
            return box;
        };
        // The next row below, opening with a relation, and the pieces hung above it.
        std::optional<std::size_t> row;
        std::vector<std::size_t> hung;
        for (std::size_t k = last + 1; k < lines.size() && k <= last + continuation_lines; ++k) {
            const Line& l = lines[k];
            if (is_consumed(k) || l.placed.empty() || has_prose(page, fonts, l))
                break;
            if (number_line(l, body.box))
                continue;
            // A full-size row: exponents such as "-1" hung over the next row open with a sign.
            if (opens_with_relation(l) && !(l.size < stacked_small_size * s) &&
                !formula_range(page, l, column).number) {
                row = k;
                break;
            }
            if (!is_hung_piece(page, l, s))
                break;
            hung.push_back(k);
        }
        if (row && !(lines[*row].bbox.y0 - body.box.y1 <= row_pair_reach * s &&
                     lines[*row].bbox.x0 >= body.box.x0 - s &&
                     lines[*row].bbox.x0 <= body.box.x1))
            row.reset();
        // When the formula's own row opens with a relation, the row above is its head, with
        // the pieces hung between them.
        std::optional<std::size_t> head;
        std::vector<std::size_t> head_hung;
        for (std::size_t k = first; opens_with_relation(line) && k-- > 0 &&
                                    k + continuation_lines >= first;) {
            const Line& l = lines[k];
            if (is_consumed(k) || l.placed.empty() || has_prose(page, fonts, l))
                break;
            if (number_line(l, body.box))
                continue;
            if (!is_hung_piece(page, l, s)) {
                if (!formula_range(page, l, column).number &&
                    evidence(page, fonts, l, column).math_glyphs > 0 &&
                    body.box.y0 - l.bbox.y1 <= row_pair_reach * s &&
                    std::min(l.bbox.x1, body.box.x1) > std::max(l.bbox.x0, body.box.x0))
                    head = k;
                break;
            }
            head_hung.push_back(k);
        }
        if (row || head) {
            ir::Rect block = body.box;
            std::vector<std::size_t> joining;
            if (row) {
                joining = hung;
                joining.push_back(*row);
            }
            if (head) {
                joining.insert(joining.end(), head_hung.begin(), head_hung.end());
                joining.push_back(*head);
            }
            for (const std::size_t k : joining)
                unite(block, lines[k].bbox);
            // One number for all the rows: beside their middle, or pushed below them when the
            // widest leaves no room beside it.
            bool one_number = false;
            for (std::size_t k = 0; k < lines.size() && !one_number; ++k) {
                const Line& l = lines[k];
                if (is_consumed(k) || std::find(taken.begin(), taken.end(), k) != taken.end() ||
                    std::find(joining.begin(), joining.end(), k) != joining.end() ||
                    l.placed.empty())
                    continue;
                const std::optional<ir::Rect> n = number_line(l, block);
                if (!n)
                    continue;
                const bool centred = n->x0 >= block.x1 &&
                                     std::abs(middle_y(*n) - middle_y(block)) <= number_level * s;
                const float below = n->y0 - block.y1;
                const bool pushed = below >= -number_between_slack * s &&
                                    below <= dropped_reach * s && n->x0 > middle_x(block) &&
                                    n->x1 >= block.x1 - s &&
                                    column.x1 - block.x1 < n->width() + number_far_gap * s;
                one_number = centred || pushed;
            }
            if (one_number) {
                const auto take = [&](std::size_t k, bool row_line) {
                    const Line& l = lines[k];
                    take_range(k, 0, static_cast<std::uint32_t>(l.placed.size()));
                    if (row_line) {
                        main_middles.push_back(middle_y(l.bbox));
                        main_baselines.push_back(l.baseline);
                    }
                };
                if (head) {
                    row_starts.push_back(*head + 1);
                    for (const std::size_t k : head_hung)
                        take(k, false);
                    take(*head, true);
                    // Limits and scripts above the head row come with it.
                    for (std::size_t k = *head; k-- > 0;)
                        if (!skips(k) && !grow(k))
                            break;
                }
                if (row) {
                    row_starts.push_back(hung.empty() ? *row : hung.front());
                    for (const std::size_t k : hung)
                        take(k, false);
                    take(*row, true);
                    for (std::size_t k = *row + 1; k < lines.size(); ++k)
                        if (std::find(taken.begin(), taken.end(), k) == taken.end() &&
                            !skips(k) && !grow(k))
                            break;
                }
            }
        }
    }
    // A row that leaves a bracket open goes on in the next full-size row, which closes more
    // than it opens (a product broken inside its parentheses, multline); that row may carry
    // the number.
    if (!number && row_starts.empty()) {
        const auto balance = [&](const Line& l, std::uint32_t begin, std::uint32_t end) {
            int open = 0;
            for (std::uint32_t j = begin; j < end && j < l.placed.size(); ++j) {
                const std::uint32_t g = l.placed[j].glyph;
                if (g >= page.glyphs.size() || !is_char(page.glyphs[g]))
                    continue;
                const char32_t c = page.glyphs[g].text.ch;
                open += (c == U'(' || c == U'[' || c == U'{' || c == 0x27E8) ? 1 : 0;
                open -= (c == U')' || c == U']' || c == U'}' || c == 0x27E9) ? 1 : 0;
            }
            return open;
        };
        int open = 0;
        for (const Range& r : ranges)
            open += balance(lines[r.line], r.begin, r.end);
        const std::size_t last = *std::max_element(taken.begin(), taken.end());
        std::vector<std::size_t> hung;
        std::optional<std::size_t> row;
        for (std::size_t k = last + 1;
             open > 0 && k < lines.size() && k <= last + continuation_lines; ++k) {
            const Line& l = lines[k];
            if (is_consumed(k) || l.placed.empty() || has_prose(page, fonts, l) || skips(k))
                break;
            if (is_hung_piece(page, l, s)) {
                hung.push_back(k);
                continue;
            }
            // Set anywhere in the column: multline sets its last row flush right.
            if (l.bbox.y0 - body.box.y1 <= row_pair_reach * s && l.bbox.x0 >= column.x0 - s &&
                l.bbox.x1 <= column.x1 + s)
                row = k;
            break;
        }
        if (row) {
            NumberedRange own = formula_range(page, lines[*row], column);
            int closing = balance(lines[*row], own.begin, own.end);
            for (const std::size_t k : hung)
                closing += balance(lines[k], 0, static_cast<std::uint32_t>(lines[k].placed.size()));
            if (closing < 0) {
                row_starts.push_back(hung.empty() ? *row : hung.front());
                number = std::move(own.number);
                hung.push_back(*row);
                for (const std::size_t k : hung) {
                    const Line& l = lines[k];
                    const std::uint32_t begin = k == *row ? own.begin : 0;
                    const std::uint32_t end =
                        k == *row ? own.end : static_cast<std::uint32_t>(l.placed.size());
                    take_range(k, begin, end);
                }
                main_middles.push_back(middle_y(lines[*row].bbox));
                main_baselines.push_back(lines[*row].baseline);
                for (std::size_t k = *row + 1; k < lines.size(); ++k)
                    if (!skips(k) && !grow(k))
                        break;
            }
        }
    }
    // Rows gathered in one display (an aligned block inside one equation): three rows set at
    // one left edge and evenly spaced, the number on the middle one only. They are one formula.
    if (!number && row_starts.empty()) {
        const auto next_row = [&](std::size_t from) -> std::optional<std::size_t> {
            for (std::size_t k = from; k < lines.size() && k < from + continuation_lines; ++k) {
                const Line& l = lines[k];
                if (is_consumed(k) || l.placed.empty() || has_prose(page, fonts, l))
                    return std::nullopt;
                if (!is_hung_piece(page, l, s))
                    return k;
            }
            return std::nullopt;
        };
        const std::size_t last = *std::max_element(taken.begin(), taken.end());
        const std::optional<std::size_t> middle = next_row(last + 1);
        const std::optional<std::size_t> after = middle ? next_row(*middle + 1) : std::nullopt;
        if (middle && after) {
            const Line& m = lines[*middle];
            const Line& a = lines[*after];
            NumberedRange own = formula_range(page, m, column);
            const float d1 = m.baseline - line.baseline;
            const float d2 = a.baseline - m.baseline;
            const bool gathered =
                own.number && !formula_range(page, a, column).number &&
                std::abs(m.bbox.x0 - line.bbox.x0) <= s &&
                std::abs(a.bbox.x0 - line.bbox.x0) <= s && d1 > 0.0f && d1 <= row_pair_reach * s &&
                std::abs(d1 - d2) <= number_between_slack * s &&
                !(m.size < stacked_small_size * s) && !(a.size < stacked_small_size * s) &&
                evidence(page, fonts, m, column).math_glyphs > 0 &&
                evidence(page, fonts, a, column).math_glyphs > 0;
            if (gathered) {
                number = std::move(own.number);
                for (const auto& [k, begin, end] :
                     {std::tuple{*middle, own.begin, own.end},
                      std::tuple{*after, std::uint32_t{0},
                                 static_cast<std::uint32_t>(a.placed.size())}}) {
                    const Line& l = lines[k];
                    take_range(k, begin, end);
                    main_middles.push_back(middle_y(l.bbox));
                    main_baselines.push_back(l.baseline);
                }
                row_starts = {*middle, *after};
                for (std::size_t k = *after + 1; k < lines.size(); ++k)
                    if (!skips(k) && !grow(k))
                        break;
            }
        }
    }
    // A number on a line of its own: the column cut parted it from the formula's line, a
    // formula broken over two rows (split, multline) centres it between the rows' baselines,
    // and a formula too long to leave room for it pushes it below its end. Its line may also
    // hold a limit of the formula or text of the other column that was never parted from it.
    // Midway between the baselines of two rows, or between their middles when scripts and
    // delimiters make the rows of unequal height.
    const auto between_rows = [&](std::size_t number_line, float number_baseline,
                                  float number_middle) {
        const auto midway = [&](float a, float b, float at) {
            const float rows_apart = std::abs(a - b);
            return rows_apart > 0.0f && rows_apart <= row_pair_reach * s &&
                   std::abs((a + b) / 2.0f - at) <= number_between_slack * s;
        };
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const Line& l = lines[k];
            if (k == number_line || l.placed.empty() ||
                !(std::min(l.bbox.x1, body.box.x1) > std::max(l.bbox.x0, body.box.x0)))
                continue;
            for (const float b : main_baselines)
                if (midway(l.baseline, b, number_baseline))
                    return true;
            for (const float m : main_middles)
                if (midway(middle_y(l.bbox), m, number_middle))
                    return true;
        }
        return false;
    };
    // Another line level with the number and under the formula: the number is that line's.
    const auto claimed_by_other = [&](std::size_t number_line, const ir::Rect& number_box) {
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const Line& l = lines[k];
            if (k == number_line || std::find(taken.begin(), taken.end(), k) != taken.end() ||
                l.placed.empty() ||
                !(std::min(l.bbox.x1, body.box.x1) > std::max(l.bbox.x0, body.box.x0)))
                continue;
            if (std::abs(middle_y(l.bbox) - middle_y(number_box)) <= number_level * s)
                return true;
        }
        return false;
    };
    std::optional<NumberCut> number_cut;
    if (!number) {
        struct Candidate {
            std::size_t line;
            std::uint32_t begin;
            bool rest;     // the line holds more than the number
            int placement; // level with a row, between two rows, below the formula's end
            float distance;
        };
        std::optional<Candidate> best;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const Line& l = lines[k];
            if (is_consumed(k) || std::find(taken.begin(), taken.end(), k) != taken.end() ||
                l.placed.empty())
                continue;
            std::uint32_t begin = 0;
            if (!lone_number(page, l)) {
                const TrailingNumber t = trailing_number(page, l, column.x1);
                if (!t.number)
                    continue;
                begin = t.start;
            }
            std::optional<ir::Rect> number_box, rest_box;
            for (std::size_t j = 0; j < l.placed.size(); ++j) {
                const std::uint32_t g = l.placed[j].glyph;
                if (g >= page.glyphs.size())
                    continue;
                std::optional<ir::Rect>& box = j < begin ? rest_box : number_box;
                if (box)
                    unite(*box, page.glyphs[g].bbox);
                else
                    box = page.glyphs[g].bbox;
            }
            // A number that shares its line with other text must lie in the formula's
            // column; a lone one may stand beyond a gutter found between it and the formula.
            if (!number_box || (rest_box && (!(number_box->x0 >= column.x0 - s) ||
                                             !(number_box->x1 <= column.x1 + s))))
                continue;
            // Beside the number may stand text left of the formula (the other column) or a
            // limit of the formula, set small; a row of full-size mathematics under the formula
            // is another formula's line with its own number.
            if (rest_box && !(rest_box->x1 < body.box.x0) &&
                !is_limit_beside_number(page, fonts, l, begin, body.box, s))
                continue;
            const ir::Rect& n = *number_box;
            const bool right_of = n.x0 >= body.box.x1;
            const bool left_of = !rest_box && n.x1 <= body.box.x0;
            bool level = false;
            for (const float m : main_middles)
                level = level || std::abs(middle_y(n) - m) <= number_level * s;
            int placement = 0;
            float distance = right_of ? n.x0 - body.box.x1 : body.box.x0 - n.x1;
            if ((right_of || left_of) && level) {
                placement = 0;
            } else if ((right_of || left_of) &&
                       (between_rows(k, l.baseline, middle_y(n)) ||
                        (body.box.y0 <= middle_y(n) && middle_y(n) <= body.box.y1 &&
                         !claimed_by_other(k, n)))) {
                // Between two rows, or centred on a formula its limits make taller than a row.
                placement = 1;
            } else {
                // Pushed below: under the formula's right end, with nothing under the formula
                // beside it on its line, and no other line there to claim it.
                const float below = n.y0 - body.box.y1;
                const bool no_room = column.x1 - body.box.x1 < n.width() + number_far_gap * s;
                const bool under_end = no_room && n.x1 >= body.box.x1 - s &&
                                       n.x0 > middle_x(body.box) &&
                                       (!rest_box || rest_box->x1 < body.box.x0);
                if (!(below >= -number_between_slack * s && below <= dropped_reach * s) ||
                    !under_end || claimed_by_other(k, n))
                    continue;
                placement = 2;
                distance = below;
            }
            if (!(distance >= 0.0f) && placement != 2)
                continue;
            if (best && (placement > best->placement ||
                         (placement == best->placement && !(distance < best->distance))))
                continue;
            best = Candidate{k, begin, rest_box.has_value(), placement, distance};
        }
        if (best) {
            const Line& l = lines[best->line];
            if (!best->rest) {
                number = lone_number(page, l);
                taken.push_back(best->line);
            } else {
                number = trailing_number(page, l, column.x1).number;
                // A limit or script of the formula set on the number's baseline joins it;
                // anything else keeps its line and only gives up the number.
                ir::Rect rest = l.bbox;
                bool first = true;
                for (std::uint32_t j = 0; j < best->begin; ++j) {
                    const std::uint32_t g = l.placed[j].glyph;
                    if (g >= page.glyphs.size())
                        continue;
                    if (first)
                        rest = page.glyphs[g].bbox;
                    else
                        unite(rest, page.glyphs[g].bbox);
                    first = false;
                }
                const bool limit = best->placement != 2 &&
                                   is_limit_beside_number(page, fonts, l, best->begin, body.box, s);
                if (limit) {
                    for (std::uint32_t j = 0; j < best->begin; ++j) {
                        const std::uint32_t g = l.placed[j].glyph;
                        add_glyph(page, body, g);
                        if (g < page.glyphs.size())
                            unite(body.box, page.glyphs[g].bbox);
                    }
                    taken.push_back(best->line);
                    ranges.push_back({best->line, 0, best->begin});
                } else {
                    number_cut = NumberCut{best->line, best->begin,
                                           static_cast<std::uint32_t>(l.placed.size())};
                }
            }
        }
    }
    std::sort(taken.begin(), taken.end());
    std::sort(ranges.begin(), ranges.end());

    // Bare delimiters, or limits and scripts set smaller than the text around them, are
    // pieces of a formula whose main line was not found, not a formula of their own. A line
    // whose long scripts outweigh its symbols ("A ∈ R^{height×width}") still sets those
    // symbols in the text's size; big operators and delimiters are full size beside limits.
    const float text_size = stacked_small_size * median_line_size(lines);
    bool full_size = false;
    std::uint32_t full_size_glyphs = 0;
    std::uint32_t substantive = 0;
    std::vector<std::uint32_t> glyphs;
    glyphs.reserve(body.glyphs.size());
    for (const Range& r : ranges) {
        const Line& l = lines[r.line];
        full_size = full_size || !(l.size < text_size);
        for (std::size_t j = r.begin; j < r.end && j < l.placed.size(); ++j) {
            const std::uint32_t g = l.placed[j].glyph;
            glyphs.push_back(g);
            if (g < page.glyphs.size() && !(page.glyphs[g].size < text_size) &&
                !(is_char(page.glyphs[g]) &&
                  (is_delimiter_or_big_operator(page.glyphs[g].text.ch) ||
                   page.glyphs[g].text.ch == unknown_char ||
                   text::chars::is_white_space(page.glyphs[g].text.ch))))
                ++full_size_glyphs;
            if (g < page.glyphs.size() && is_math_glyph(page.glyphs[g], fonts) &&
                !(is_char(page.glyphs[g]) &&
                  (is_delimiter_or_big_operator(page.glyphs[g].text.ch) ||
                   page.glyphs[g].text.ch == unknown_char)))
                ++substantive;
        }
    }
    if ((!full_size && full_size_glyphs < min_math_glyphs) ||
        (substantive < min_math_glyphs && !text_formula))
        return std::nullopt;
    // Rows are laid out one at a time and set one under the other.
    build::Built built;
    if (!row_starts.empty()) {
        std::sort(row_starts.begin(), row_starts.end());
        std::vector<std::vector<std::uint32_t>> groups(row_starts.size() + 1);
        for (const Range& r : ranges) {
            const Line& l = lines[r.line];
            const auto group = static_cast<std::size_t>(
                std::upper_bound(row_starts.begin(), row_starts.end(), r.line) -
                row_starts.begin());
            for (std::size_t j = r.begin; j < r.end && j < l.placed.size(); ++j)
                groups[group].push_back(l.placed[j].glyph);
        }
        build::Row rows;
        built.confidence = 1.0f;
        for (const auto& group : groups) {
            if (group.empty())
                continue;
            build::Built part = build::build(page, group, fonts.alphabets());
            if (!rows.children.empty())
                rows.children.push_back(build::Node{build::Text{" \\\\ "}});
            rows.children.push_back(std::move(part.node));
            built.confidence = std::min(built.confidence, part.confidence);
        }
        built.node.value = std::move(rows);
    } else {
        built = build::build(page, glyphs, fonts.alphabets());
    }
    DisplayEquation out;
    out.lines = std::move(taken);
    out.number = std::move(number);
    out.number_cut = number_cut;
    out.node = std::move(built.node);
    out.confidence = built.confidence;
    out.anchor = index;
    out.bbox = body.box;
    return out;
}

std::vector<Span> spans(const ir::PageRaw& page, const MathFonts& fonts,
                        std::span<const Line> lines, std::size_t index) {
    std::vector<Span> out;
    if (index >= lines.size())
        return out;
    const Line& line = lines[index];
    const std::size_t n = line.words.size();
    std::vector<WordClass> classes;
    classes.reserve(n);
    for (const Word& w : line.words) {
        WordClass c = classify(page.glyphs, fonts, line, w);
        // "δ-balls", "t-distributions": a math symbol hyphenated to a word of prose.
        if (c == WordClass::Math && holds_prose_word(page, fonts, line, w))
            c = WordClass::Prose;
        classes.push_back(c);
    }

    std::size_t i = 0;
    while (i < n) {
        if (classes[i] == WordClass::Prose) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool has_math = false;
        while (end < n && classes[end] != WordClass::Prose) {
            // A comma or parenthesis from a math font makes no formula on its own: next to an
            // equation number it would swallow the number.
            has_math = has_math || (classes[end] == WordClass::Math &&
                                    !all_operator_punctuation(line.words[end].text));
            ++end;
        }
        // An equation number closing the run belongs to a display that was not recognised,
        // not to the formula.
        while (end - i >= 2 && classes[end - 1] == WordClass::Neutral &&
               is_number_in_parentheses(line.words[end - 1].text))
            --end;
        const bool long_enough =
            end - i >= 2 || text::chars::char_count(line.words[i].text) >= 2;
        if (has_math && long_enough) {
            Span span;
            span.line = index;
            span.start = line.words[i].start;
            span.end = line.words[end - 1].end;
            std::vector<std::uint32_t> glyphs;
            for (std::uint32_t k = span.start; k < span.end && k < line.placed.size(); ++k)
                glyphs.push_back(line.placed[k].glyph);
            std::string trailing;
            while (!glyphs.empty() && glyphs.back() < page.glyphs.size()) {
                const ir::Glyph& g = page.glyphs[glyphs.back()];
                if (!is_char(g) || !is_sentence_punctuation(g.text.ch) || is_math_glyph(g, fonts))
                    break;
                ir::append_utf8(trailing, g.text.ch);
                glyphs.pop_back();
            }
            span.trailing.assign(trailing.rbegin(), trailing.rend()); // ASCII only
            build::Built built = build::build(page, glyphs, fonts.alphabets());
            span.node = std::move(built.node);
            span.confidence = built.confidence;
            out.push_back(std::move(span));
        }
        i = end;
    }
    return out;
}

void rewrite_inline(const ir::PageRaw& page, const MathFonts& fonts, std::span<Line> lines,
                    std::size_t index) {
    if (index >= lines.size())
        return;
    std::vector<Span> found = spans(page, fonts, lines, index);
    if (found.empty())
        return;
    Line& line = lines[index];
    std::vector<Word> words;
    words.reserve(line.words.size());
    std::size_t s = 0;
    for (Word& w : line.words) {
        // Spans are in word order and never overlap: skip those that end before this word.
        while (s < found.size() && found[s].end <= w.start)
            ++s;
        const bool covered = s < found.size() && found[s].start <= w.start && w.end <= found[s].end;
        if (!covered) {
            words.push_back(std::move(w));
            continue;
        }
        if (w.start != found[s].start)
            continue; // a later word of the same formula
        const std::string tex = latex::render(found[s].node);
        if (tex.empty()) {
            words.push_back(std::move(w));
            continue;
        }
        Word formula;
        formula.text = "$" + tex + "$" + found[s].trailing;
        formula.bbox = w.bbox;
        formula.start = found[s].start;
        formula.end = found[s].end;
        words.push_back(std::move(formula));
    }
    line.words = std::move(words);
}

} // namespace quillstone::math
