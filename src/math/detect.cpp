#include "math/detect.hpp"

#include "math/latex.hpp"
#include "math/symbols.hpp"
#include "text/chars.hpp"

#include <algorithm>
#include <cmath>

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
// A displayed formula has at most one prose word in four.
constexpr std::uint32_t words_per_prose_word = 4;
// What a neighbouring line must be to join a displayed formula.
constexpr std::size_t stacked_max_words = 6;
constexpr float stacked_max_gap = 0.6f;   // × size
constexpr float stacked_small_size = 0.92f; // limits and scripts are smaller than this × size
constexpr float tall_factor = 1.1f;

bool in_math_block(char32_t c) {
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

bool is_char(const ir::Glyph& g) { return g.text.kind == ir::GlyphText::Kind::Char; }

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

// Whether line `l` may join the body of an equation of size `s`.
bool joins(const ir::PageRaw& page, const MathFonts& fonts, const Line& l, const Body& body,
           float s, float column_right, std::span<const ir::Rect> rules) {
    if (l.placed.empty() || l.words.size() > stacked_max_words)
        return false;
    if (trailing_number(page, l, column_right).number)
        return false;
    for (const Word& w : l.words)
        if (classify(page.glyphs, fonts, l, w) == WordClass::Prose)
            return false;

    const float gap = middle_y(body.box) > middle_y(l.bbox) ? body.box.y0 - l.bbox.y1
                                                            : l.bbox.y0 - body.box.y1;
    if (!(gap <= stacked_max_gap * s))
        return false;
    if (l.bbox.x0 < body.box.x0 - s || l.bbox.x1 > body.box.x1 + s)
        return false;

    if (l.size < stacked_small_size * s)
        return true;

    bool any = false, all_delimiters = true;
    for (const auto& p : l.placed) {
        if (p.glyph >= page.glyphs.size())
            continue;
        const ir::Glyph& g = page.glyphs[p.glyph];
        if (is_char(g) && text::chars::is_white_space(g.text.ch))
            continue;
        any = true;
        if (!is_char(g) || !is_delimiter_or_big_operator(g.text.ch)) {
            all_delimiters = false;
            break;
        }
    }
    if (any && all_delimiters)
        return true;

    for (const ir::Rect& d : body.tall_delimiters)
        if (d.x0 <= l.bbox.x0 + s && d.x1 >= l.bbox.x1 - s)
            return true;

    const float top = std::min(body.box.y0, l.bbox.y0);
    const float bottom = std::max(body.box.y1, l.bbox.y1);
    for (const ir::Rect& r : rules) {
        const float m = middle_y(r);
        if (r.x0 <= l.bbox.x0 + s && r.x1 >= l.bbox.x1 - s && m > top && m < bottom)
            return true;
    }
    return false;
}

} // namespace

MathFonts::MathFonts(const ir::FontTable& fonts) {
    math_.reserve(fonts.names.size());
    for (const std::string& name : fonts.names)
        math_.push_back(symbols::is_math_font(name));
}

bool is_math_glyph(const ir::Glyph& glyph, const MathFonts& fonts) {
    if (fonts.contains(glyph.font))
        return true;
    return is_char(glyph) && in_math_block(glyph.text.ch);
}

WordClass classify(std::span<const ir::Glyph> glyphs, const MathFonts& fonts, const Line& line,
                   const Word& word) {
    const std::size_t end = std::min<std::size_t>(word.end, line.placed.size());
    for (std::size_t k = word.start; k < end; ++k) {
        const std::uint32_t g = line.placed[k].glyph;
        if (g < glyphs.size() && is_math_glyph(glyphs[g], fonts))
            return WordClass::Math;
    }
    if (word.text.empty())
        return WordClass::Prose;
    for (const char32_t c : ir::decode_utf8(word.text))
        if (!is_operator_punctuation(c))
            return WordClass::Prose;
    return WordClass::Neutral;
}

TrailingNumber trailing_number(const ir::PageRaw& page, const Line& line, float column_right) {
    TrailingNumber none{std::nullopt, static_cast<std::uint32_t>(line.placed.size())};
    struct Collected {
        char32_t ch;
        std::uint32_t position;
        ir::Rect box;
    };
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
    if (chars.empty() || chars.back().ch != U')')
        return none;
    std::size_t open = chars.size() - 1;
    while (open > 0 && chars[open - 1].ch != U'(')
        --open;
    if (open == 0)
        return none;
    --open; // the "(" itself
    const std::size_t inner = chars.size() - 2 - open;
    if (inner < 1 || inner > number_max_chars)
        return none;
    std::string number;
    for (std::size_t k = open + 1; k + 1 < chars.size(); ++k) {
        if (chars[k].ch != U'.' && !is_ascii_alnum(chars[k].ch))
            return none;
        number += static_cast<char>(chars[k].ch);
    }
    if (open == 0)
        return none;
    const float gap = chars[open].box.x0 - chars[open - 1].box.x1;
    const float s = line.size;
    const bool far = gap > number_far_gap * s;
    const bool near_edge =
        gap > number_near_gap * s && column_right - line.bbox.x1 <= number_edge_slack * s;
    if (!far && !near_edge)
        return none;
    return {std::move(number), chars[open].position};
}

Evidence evidence(const ir::PageRaw& page, const MathFonts& fonts, const Line& line,
                  const ir::Rect& column) {
    Evidence e;
    TrailingNumber n = trailing_number(page, line, column.x1);
    e.number = std::move(n.number);
    e.number_start = n.start;
    e.glyph_count = static_cast<std::uint32_t>(line.placed.size());
    for (const auto& p : line.placed)
        if (p.glyph < page.glyphs.size() && is_math_glyph(page.glyphs[p.glyph], fonts))
            ++e.math_glyphs;
    e.words = static_cast<std::uint32_t>(line.words.size());
    for (const Word& w : line.words)
        if (classify(page.glyphs, fonts, line, w) == WordClass::Prose)
            ++e.prose_words;
    e.math_ratio = e.glyph_count == 0 ? 0.0f
                                      : static_cast<float>(e.math_glyphs) /
                                            static_cast<float>(e.glyph_count);
    e.left_margin = line.bbox.x0 - column.x0;
    e.right_margin = column.x1 - line.bbox.x1;
    e.centred = e.left_margin > centred_margin * line.size &&
                std::abs(e.left_margin - e.right_margin) <= centred_margin * line.size;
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

    Evidence e = evidence(page, fonts, line, column);
    if (e.math_glyphs < min_math_glyphs || e.math_ratio < min_math_ratio ||
        e.words < words_per_prose_word * e.prose_words)
        return std::nullopt;
    if (!e.centred && !e.number)
        return std::nullopt;

    Body body;
    bool boxed = false;
    for (std::uint32_t k = 0; k < e.number_start && k < line.placed.size(); ++k) {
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
    const auto grow = [&](std::size_t k) {
        const Line& l = lines[k];
        if (is_consumed(k) || !joins(page, fonts, l, body, s, column.x1, rules))
            return false;
        for (const auto& p : l.placed)
            add_glyph(page, body, p.glyph);
        unite(body.box, l.bbox);
        taken.push_back(k);
        return true;
    };
    for (std::size_t k = index; k-- > 0;)
        if (!grow(k))
            break;
    for (std::size_t k = index + 1; k < lines.size(); ++k)
        if (!grow(k))
            break;
    std::sort(taken.begin(), taken.end());

    std::vector<std::uint32_t> glyphs;
    glyphs.reserve(body.glyphs.size());
    for (const std::size_t k : taken) {
        const Line& l = lines[k];
        const std::size_t end = k == index ? std::min<std::size_t>(e.number_start, l.placed.size())
                                           : l.placed.size();
        for (std::size_t j = 0; j < end; ++j)
            glyphs.push_back(l.placed[j].glyph);
    }
    build::Built built = build::build(page, glyphs);
    DisplayEquation out;
    out.lines = std::move(taken);
    out.number = std::move(e.number);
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
    for (const Word& w : line.words)
        classes.push_back(classify(page.glyphs, fonts, line, w));

    std::size_t i = 0;
    while (i < n) {
        if (classes[i] == WordClass::Prose) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool has_math = false;
        while (end < n && classes[end] != WordClass::Prose) {
            has_math = has_math || classes[end] == WordClass::Math;
            ++end;
        }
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
            build::Built built = build::build(page, glyphs);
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
        formula.text = "$" + tex + "$";
        formula.bbox = w.bbox;
        formula.start = found[s].start;
        formula.end = found[s].end;
        words.push_back(std::move(formula));
    }
    line.words = std::move(words);
}

} // namespace quillstone::math
