/*
 * Turns the glyphs, paths and images that the reader reports in user space into one ir::PageRaw in
 * page space. Each glyph is mapped through the page matrix and has its font interned, with the
 * last font, angle and colour cached. A lone accent is merged into the letter next to it, and a
 * word space is added wherever space_between finds a gap between one glyph's pen end and the next
 * glyph. State carried from call to call (pen_, accent_, last_letter_) makes the order of glyph
 * calls matter. Paths are classed by their clipped boxes. finish must come last: it pushes an
 * accent still waiting and trims the vectors.
 */
#include "backend/page_builder.hpp"

#include "backend/accents.hpp"
#include "text/chars.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quillstone::backend {

namespace {

// A box no more than 3 pt thick and at least 3 times as long as it is thick counts as a rule: 100
// x 0.5 pt becomes a horizontal rule of thickness 0.5.
constexpr float rule_max_thickness_pt = 3.0f;
constexpr float rule_min_aspect = 3.0f;
// A stroke of width 0 still gets 0.1 pt of thickness, so a hairline keeps a positive area and
// survives clip_to_page.
constexpr float min_line_width_pt = 0.1f;
constexpr float rect_tolerance = 0.01f;
// With no usable size, the size is the box extent divided by this: a box 7 pt tall gives size 10.
constexpr float size_from_box = 0.7f;
// An ASCII ^ ` ~ whose ink ends this far (in font sizes) above the baseline is an accent.
constexpr float raised_accent = 0.3f;

// Rejects C0 controls, DEL and the C1 range 0x80..0x9F.
bool printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

// The offset from U+FB00 indexes the letters table in expand_ligatures, so this range and that
// table must stay the same length.
bool ligature(char32_t c) { return c >= 0xFB00 && c <= 0xFB06; }

bool near(ir::Point a, ir::Point b) {
    return std::fabs(a.x - b.x) <= rect_tolerance && std::fabs(a.y - b.y) <= rect_tolerance;
}

// PageMatrix::rect's fmin and fmax drop a NaN from one corner but not from both, so a box can
// still come out non-finite and must be checked.
bool finite_rect(const ir::Rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) &&
           std::isfinite(r.y1);
}

// Clips to the page; false when nothing of positive area is left.
bool clip_to_page(ir::Rect& r, float width, float height) {
    r.x0 = std::max(r.x0, 0.0f);
    r.y0 = std::max(r.y0, 0.0f);
    r.x1 = std::min(r.x1, width);
    r.y1 = std::min(r.y1, height);
    return r.x1 > r.x0 && r.y1 > r.y0;
}

std::uint16_t flags_of(const ReaderFontStyle& s) {
    std::uint16_t f = 0;
    if (s.italic) f |= ir::glyph_flags::italic;
    if (s.serif) f |= ir::glyph_flags::serif;
    if (s.symbolic) f |= ir::glyph_flags::symbolic;
    if (s.fixed_pitch) f |= ir::glyph_flags::fixed_pitch;
    if (s.bold) f |= ir::glyph_flags::bold;
    return f;
}

// Curve control points are included, so the box can reach past the drawn curve; a piece with no
// points gives a default Rect.
ir::Rect bounds_of(std::span<const PathCommand> piece) {
    float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
    float x1 = -x0, y1 = -x0;
    bool any = false;
    const auto add = [&](ir::Point p) {
        x0 = std::fmin(x0, p.x);
        y0 = std::fmin(y0, p.y);
        x1 = std::fmax(x1, p.x);
        y1 = std::fmax(y1, p.y);
        any = true;
    };
    for (const auto& c : piece) {
        switch (c.op) {
        case PathCommand::Op::MoveTo:
        case PathCommand::Op::LineTo:
            add(c.p[0]);
            break;
        case PathCommand::Op::CurveTo:
            add(c.p[0]);
            add(c.p[1]);
            add(c.p[2]);
            break;
        case PathCommand::Op::Close:
            break;
        }
    }
    if (!any) return {};
    return {x0, y0, x1, y1};
}

} // namespace

// Returns the input unchanged when it has no ligature; otherwise "ﬁnd" becomes "find", and every
// other character is re-encoded.
std::string expand_ligatures(const std::string& text) {
    const std::u32string chars = ir::decode_utf8(text);
    if (std::none_of(chars.begin(), chars.end(), ligature)) return text;
    // U+FB05 and U+FB06 both expand to "st".
    static constexpr const char* letters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    std::string out;
    for (const char32_t c : chars) {
        if (ligature(c))
            out += letters[c - 0xFB00];
        else
            ir::append_utf8(out, c);
    }
    return out;
}

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return u_isalpha(static_cast<UChar32>(c));
}

// Accepts one sub-path starting with MoveTo, with at most five distinct points once repeats are
// dropped. A closing point equal to the first is removed, and four corners must remain with each
// side horizontal or vertical. M(0,0) L(10,0) L(10,5) L(0,5) L(0,0) keeps 4 points and passes.
bool is_rectangle(std::span<const PathCommand> commands) {
    ir::Point pts[5];
    std::size_t n = 0;
    bool first = true;
    for (const auto& c : commands) {
        switch (c.op) {
        case PathCommand::Op::MoveTo:
            // A second MoveTo after points were taken starts another sub-path, which no rectangle
            // has.
            if (!first && n > 0) return false;
            if (n == 5) return false;
            pts[n++] = c.p[0];
            break;
        case PathCommand::Op::LineTo:
            if (first) return false;
            // A LineTo to the point just taken adds nothing and does not use one of the five
            // slots.
            if (n > 0 && near(c.p[0], pts[n - 1])) break;
            if (n == 5) return false;
            pts[n++] = c.p[0];
            break;
        case PathCommand::Op::CurveTo:
            return false;
        case PathCommand::Op::Close:
            if (first) return false;
            break;
        }
        first = false;
    }
    if (n < 2) return false;
    if (near(pts[n - 1], pts[0])) --n;
    if (n != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const ir::Point p = pts[i], q = pts[(i + 1) % 4];
        if (!(std::fabs(p.x - q.x) <= rect_tolerance || std::fabs(p.y - q.y) <= rect_tolerance))
            return false;
    }
    return true;
}

// upright_ holds only for the exact table page_matrix builds for rotation 0, so to_page takes the
// short path just there.
PageBuilder::PageBuilder(std::uint64_t index, const PageMatrix& matrix, ir::FontTable& fonts)
    : m_(matrix), upright_(matrix.a == 1 && matrix.b == 0 && matrix.c == 0 && matrix.d == -1),
      fonts_(fonts) {
    page_.index = index;
    page_.width = matrix.width;
    page_.height = matrix.height;
    page_.rotation = matrix.rotation;
}

inline ir::Point PageBuilder::to_page(float x, float y) const {
    if (!upright_) return m_.point(x, y);
    // m_.point's arithmetic with the terms of the zero coefficients written as the 0 that
    // matrix_term gives them: the same operations, so the same floats, without the tests.
    return {static_cast<float>(m_.a * double{x} + 0.0 + m_.e),
            static_cast<float>(0.0 + m_.d * double{y} + m_.f)};
}

inline ir::Rect PageBuilder::to_page(const ir::Rect& user) const {
    if (!upright_) return m_.rect(user);
    const ir::Point p = to_page(user.x0, user.y0);
    const ir::Point q = to_page(user.x1, user.y1);
    return {std::fmin(p.x, q.x), std::fmin(p.y, q.y), std::fmax(p.x, q.x), std::fmax(p.y, q.y)};
}

void PageBuilder::glyph(const ReaderGlyph& g) {
    const std::u32string chars = ir::decode_utf8(g.text);

    ir::Glyph out;
    out.angle = page_angle(g.angle);
    out.bbox = to_page(g.box);
    out.origin = to_page(g.origin.x, g.origin.y);
    // The fallback picks the extent along the baseline. The angle folded into 0..180 degrees uses
    // the width when it is within 45 of 90, otherwise the height: at angle 0, |0 - 90| = 90, so
    // the height is used.
    if (g.size > 0 && std::isfinite(g.size)) {
        out.size = g.size;
    } else {
        float degrees = std::fmod(out.angle * 57.29578f, 180.0f);
        if (degrees < 0) degrees += 180.0f;
        const float extent = std::fabs(degrees - 90.0f) < 45.0f ? out.bbox.width()
                                                                 : out.bbox.height();
        out.size = (extent > 0 && std::isfinite(extent)) ? extent / size_from_box : 1.0f;
    }

    // Nothing is recorded, but the pen still advances, so the next glyph's word-space test starts
    // from this glyph's end.
    if (std::none_of(chars.begin(), chars.end(), printable)) {
        // A glyph without text still moved the pen: no word space belongs inside it.
        if (g.has_pen_end) pen_ = pen_mark(g, out, {});
        return;
    }

    // The reported name falls back to the resource name; the font table is asked only when the
    // name changes from the last kept glyph.
    const std::string& name = g.base_name.empty() ? g.resource_name : g.base_name;
    if (!have_last_ || name != last_font_) {
        last_id_ = fonts_.intern(name);
        last_flags_ = flags_of(g.style);
        last_font_ = name;
        have_last_ = true;
    }
    out.font = ir::glyph_font(last_id_);
    out.flags = last_flags_ & ir::glyph_flags::all;
    // One character other than a ligature is its own text, as add_expansion would find.
    out.text = chars.size() == 1 && !ligature(chars[0])
                   ? ir::GlyphText::character(chars[0])
                   : page_.add_expansion(expand_ligatures(g.text));
    out.color = color(g.rgba);
    out.generated = g.synthesised;

    // In page space y grows downward, so bbox.y1 is the bottom of the ink. With size 10, origin.y
    // 100 and ink ending at 95, 95 < 97 and the glyph counts as raised.
    if (chars.size() == 1) {
        const bool raised = out.bbox.y1 < out.origin.y - raised_accent * out.size;
        if (const auto mark = combining_accent(chars[0], raised)) {
            // An accent sits on the letter drawn just before it, or waits for the next one; it
            // never moves the pen as far as word spaces are concerned.
            if (last_letter_ && compose_into(page_.glyphs[*last_letter_], out, *mark)) return;
            flush_accent();
            accent_ = Pending{out, *mark};
            return;
        }
    }

    // A waiting accent goes onto this glyph before it is pushed; if it cannot, the accent is
    // pushed on its own ahead of it.
    if (accent_) {
        if (compose_into(out, accent_->glyph, accent_->mark))
            accent_.reset();
        else
            flush_accent();
    }
    push(out, g.has_pen_end ? std::optional<PenMark>(pen_mark(g, out, chars)) : std::nullopt);
}

// Angles are compared bit for bit, so a NaN angle still reuses the cache while 0.0 and -0.0 are
// treated as different.
float PageBuilder::page_angle(float user_angle) {
    // Runs of text share one angle, so the last one answers most glyphs.
    if (have_angle_ && std::memcmp(&user_angle, &last_user_angle_, sizeof user_angle) == 0)
        return last_page_angle_;
    const ir::Point dir = m_.direction(std::cos(double{user_angle}), std::sin(double{user_angle}));
    last_page_angle_ = (dir.x == 0.0f && dir.y == 0.0f) ? 0.0f : std::atan2(dir.y, dir.x);
    last_user_angle_ = user_angle;
    have_angle_ = true;
    return last_page_angle_;
}

// The colour is cached the same way; pack_rgba is called only when the four floats change.
ir::Rgba PageBuilder::color(const float (&rgba)[4]) {
    // Runs of text share one colour, so the last one answers most glyphs.
    if (have_color_ && std::memcmp(rgba, last_rgba_, sizeof last_rgba_) == 0) return last_color_;
    last_color_ = ir::pack_rgba(rgba[0], rgba[1], rgba[2], rgba[3]);
    std::memcpy(last_rgba_, rgba, sizeof last_rgba_);
    have_color_ = true;
    return last_color_;
}

PenMark PageBuilder::pen_mark(const ReaderGlyph& g, const ir::Glyph& glyph,
                              const std::u32string& chars) const {
    PenMark mark;
    mark.origin = glyph.origin;
    mark.end = to_page(g.pen_end.x, g.pen_end.y);
    mark.ink = glyph.bbox;
    mark.size = glyph.size;
    mark.angle = glyph.angle;
    if (!chars.empty()) {
        mark.first = chars.front();
        mark.last = chars.back();
        // Only a glyph made of one white-space character is marked as a space.
        mark.space = chars.size() == 1 && text::chars::is_white_space(chars[0]);
    }
    return mark;
}

// Without a pen mark on either side no word space is judged, so a glyph with an unknown advance
// never gets a space before it.
void PageBuilder::push(const ir::Glyph& glyph, const std::optional<PenMark>& mark) {
    if (pen_ && mark) {
        if (const auto space = space_between(*pen_, *mark)) {
            // A new run of text ends the old one too: text drawn later may continue the old
            // run's line to its right, or stand before it.
            if (space->new_run) push_space(glyph, pen_->end);
            // For a new run, the first space ends the old line at its pen end and the second marks
            // the new run's start.
            push_space(glyph, space->origin);
        }
    }
    page_.glyphs.push_back(glyph);
    // Only a pushed glyph that is one letter can take a following accent; anything else clears
    // last_letter_.
    const bool letter = glyph.text.kind == ir::GlyphText::Kind::Char && is_letter(glyph.text.ch);
    last_letter_ = letter ? std::optional<std::size_t>(page_.glyphs.size() - 1) : std::nullopt;
    pen_ = mark;
}

// The space copies font, colour, size and angle from the glyph it precedes, and has a zero-area
// box at its position.
void PageBuilder::push_space(const ir::Glyph& like, ir::Point at) {
    ir::Glyph sp = like;
    sp.text = ir::GlyphText::character(U' ');
    sp.origin = at;
    sp.bbox = {at.x, at.y, at.x, at.y};
    sp.generated = true;
    page_.glyphs.push_back(sp);
}

// Accent box x 10..14 has middle 12, which lies inside the base's 9..15. Origins 2 apart in y are
// within size 10, so the base takes the composed character and the union of both boxes, and the
// accent glyph is dropped.
bool PageBuilder::compose_into(ir::Glyph& base, const ir::Glyph& accent, char32_t mark) {
    if (base.text.kind != ir::GlyphText::Kind::Char) return false;
    // The accent must stand over (or under) the letter: its middle within the letter's width,
    // on the same line.
    const float middle = (accent.bbox.x0 + accent.bbox.x1) / 2;
    if (!(middle >= base.bbox.x0 && middle <= base.bbox.x1)) return false;
    if (!(std::fabs(accent.origin.y - base.origin.y) <= base.size)) return false;
    const auto composed = compose_accent(base.text.ch, mark);
    if (!composed) return false;
    base.text = ir::GlyphText::character(*composed);
    base.bbox = {std::fmin(base.bbox.x0, accent.bbox.x0), std::fmin(base.bbox.y0, accent.bbox.y0),
                 std::fmax(base.bbox.x1, accent.bbox.x1), std::fmax(base.bbox.y1, accent.bbox.y1)};
    return true;
}

// last_letter_ is cleared because the accent now stands between that letter and whatever follows.
void PageBuilder::flush_accent() {
    if (!accent_) return;
    page_.glyphs.push_back(accent_->glyph);
    accent_.reset();
    last_letter_.reset();
}

void PageBuilder::path(const ReaderPath& p) {
    // A stroke-only path is cut into its sub-paths, so several rules drawn as one path stay
    // several rules; a filled path is one shape whatever its sub-paths.
    std::vector<std::span<const PathCommand>> pieces;
    const std::span<const PathCommand> all(p.commands);
    // A path neither filled nor stroked is also kept whole.
    if (p.filled || !p.stroked) {
        pieces.push_back(all);
    } else {
        std::size_t start = 0;
        // The path is cut before each MoveTo after the first command and at the end: M L M L gives
        // pieces [0,2) and [2,4).
        for (std::size_t i = 0; i <= all.size(); ++i) {
            const bool cut = i == all.size() || (all[i].op == PathCommand::Op::MoveTo && i > 0);
            if (!cut) continue;
            if (i > start) pieces.push_back(all.subspan(start, i - start));
            start = i;
        }
    }

    for (const auto piece : pieces) {
        ir::Rect user = bounds_of(piece);
        if (p.stroked) {
            // Half the line width is added on every side, so a stroked horizontal line gets a box
            // as thick as the stroke.
            const float width = std::isnan(p.line_width) ? min_line_width_pt
                                                         : std::max(p.line_width, min_line_width_pt);
            const float half = width / 2;
            user = {user.x0 - half, user.y0 - half, user.x1 + half, user.y1 + half};
        }
        ir::Rect box = to_page(user);
        if (!finite_rect(box)) continue;
        if (!clip_to_page(box, page_.width, page_.height)) continue;

        ir::PathItem item;
        item.bbox = box;
        const float w = box.width(), h = box.height();
        // Rules are judged on the clipped page-space box, so clipping can turn a long bar into
        // something shorter.
        if (h <= rule_max_thickness_pt && w >= rule_min_aspect * h) {
            item.kind = ir::PathKind::HorizontalRule;
            item.thickness = h;
        } else if (w <= rule_max_thickness_pt && h >= rule_min_aspect * w) {
            item.kind = ir::PathKind::VerticalRule;
            item.thickness = w;
        } else {
            item.thickness = std::min(w, h);
            // Only a piece that is painted and is a rectangle in user space becomes a Box.
            item.kind = (p.filled || p.stroked) && is_rectangle(piece) ? ir::PathKind::Box
                                                                       : ir::PathKind::Other;
        }
        // Fill colour takes precedence over stroke colour; with neither, the colour is black with
        // the stroke alpha.
        const float* rgb = p.filled ? p.fill_rgb : (p.stroked ? p.stroke_rgb : nullptr);
        const float alpha = p.filled ? p.fill_alpha : p.stroke_alpha;
        item.color = rgb ? ir::pack_rgba(rgb[0], rgb[1], rgb[2], alpha)
                         : ir::pack_rgba(0, 0, 0, alpha);
        item.filled = p.filled;
        item.stroked = p.stroked;
        page_.paths.push_back(item);
    }
}

void PageBuilder::image(const ReaderImage& im) {
    // The index is counted before the box is checked, so it numbers images in the order they were
    // drawn, including those dropped.
    const std::uint64_t index = images_seen_++;
    ir::Rect box = to_page(im.box);
    if (!finite_rect(box)) return;
    if (!clip_to_page(box, page_.width, page_.height)) return;
    page_.images.push_back(ir::ImageItem{box, index, im.pixel_width, im.pixel_height});
}

ir::PageRaw PageBuilder::finish() && {
    // An accent drawn last on the page would otherwise be lost.
    flush_accent();
    // A document keeps every page until its conversion ends; the room the vectors grew into
    // beyond their contents would stay with it (8 MB over a 900-page document).
    page_.glyphs.shrink_to_fit();
    page_.paths.shrink_to_fit();
    page_.images.shrink_to_fit();
    page_.expansions.shrink_to_fit();
    return std::move(page_);
}

} // namespace quillstone::backend
