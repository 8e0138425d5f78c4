#include "text/lines.hpp"

#include "text/chars.hpp"
#include "text/scripts.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>

namespace quillstone::text::lines {

namespace {

// Glyphs further than this from horizontal (rotated axis labels, vertical margin notes) are not
// text of the page's lines.
constexpr float upright_tolerance_deg = 5.0f;
constexpr float degrees_per_radian = 57.29578f;

// Baseline clustering: a glyph joins a cluster within this fraction of the smaller size, but
// never less than an absolute half point (tiny glyphs would otherwise need exact baselines).
constexpr float cluster_tolerance_ratio = 0.28f;
constexpr float cluster_tolerance_min_pt = 0.5f;
// Text runs left to right, so a glyph belongs to one of the few most recent clusters; looking
// back no further keeps clustering linear.
constexpr std::size_t cluster_lookback = 8;

// Sizes closer than this count as the same size.
constexpr float size_tolerance = 0.25f;
constexpr float min_weight_width_pt = 0.1f;

// Word gaps, in units of the smaller neighbouring font size.
constexpr float default_word_gap = 0.19f;
constexpr float min_word_gap = 0.1f;
constexpr std::size_t min_gaps_for_split = 4;
// The wide gaps must clearly stand out from the narrow ones to be trusted as the word gaps.
constexpr double distinct_gap_ratio = 2.5;

bool upright(float angle) {
    const float d = angle * degrees_per_radian;
    // Nearly every glyph is set horizontally, at an angle of exactly zero.
    if (d == 0.0f) return true;
    if (!std::isfinite(d)) return false;
    float a = std::fmod(d, 360.0f);
    if (a < 0) a += 360.0f;
    return std::min(a, 360.0f - a) <= upright_tolerance_deg;
}

struct Cluster {
    float y = 0;
    float size = 0;
    std::vector<Placed> placed;
};

// Appends a glyph's text; an expansion index out of range contributes nothing.
void append_glyph_text(const ir::PageRaw& page, const ir::Glyph& glyph, std::string& out) {
    if (glyph.text.kind == ir::GlyphText::Kind::Char) {
        ir::append_utf8(out, glyph.text.ch);
    } else if (glyph.text.index < page.expansions.size()) {
        out += page.expansions[glyph.text.index];
    }
}

bool is_space_glyph(const ir::Glyph& glyph) {
    return glyph.text.kind == ir::GlyphText::Kind::Char && is_white_space(glyph.text.ch);
}

// std::fmin and std::fmax are library calls; every glyph of every line passes through them
// here. These answer ordinary numbers inline exactly as the library does (the second argument
// when neither is smaller, so that -0 and +0 come out as before) and leave NaNs to it.
float fmin_inline(float a, float b) {
    if (a < b) return a;
    if (b <= a) return b;
    return std::fmin(a, b);
}

float fmax_inline(float a, float b) {
    if (a > b) return a;
    if (b >= a) return b;
    return std::fmax(a, b);
}

ir::Rect unite(const ir::Rect& a, const ir::Rect& b) {
    // fmin/fmax let a NaN coordinate of one glyph fall away instead of poisoning the union.
    return {fmin_inline(a.x0, b.x0), fmin_inline(a.y0, b.y0), fmax_inline(a.x1, b.x1),
            fmax_inline(a.y1, b.y1)};
}

// Sorts unique keys that mostly come in ascending runs already: a page draws a column's lines
// top to bottom and each line left to right, so its glyphs form a few dozen runs at most. Merging
// neighbouring runs pairwise costs a pass over the keys per halving of the run count, far less
// than sorting from scratch; with unique keys the order is the one any sort gives.
template <class T, class Less>
void sort_runs(std::vector<T>& keys, Less less) {
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (less(keys[i], keys[i - 1])) bounds.push_back(i);
    bounds.push_back(keys.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged{0};
        for (std::size_t k = 0; k + 2 < bounds.size(); k += 2) {
            const auto at = [&](std::size_t b) {
                return keys.begin() + static_cast<std::ptrdiff_t>(bounds[b]);
            };
            std::inplace_merge(at(k), at(k + 1), at(k + 2), less);
            merged.push_back(bounds[k + 2]);
        }
        // An odd run out waits for the next round.
        if (bounds.size() % 2 == 0) merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
}

} // namespace

bool spells_spaces(const ir::PageRaw& page) {
    // Pages with spaces have them within the first words, so this rarely looks far.
    return std::any_of(page.glyphs.begin(), page.glyphs.end(),
                       [](const ir::Glyph& g) { return g.generated && is_space_glyph(g); });
}

// Most lines have two kinds of gap, letter gaps and word gaps; the split that best separates the
// two (Otsu's criterion) places the threshold between them, clamped so that it never leaves the
// plausible range. The statistics are taken in double precision; only the choice of split depends
// on them.
float word_gap_threshold(std::vector<float> gaps) {
    std::erase_if(gaps, [](float g) { return !std::isfinite(g); });
    if (gaps.size() < min_gaps_for_split) return default_word_gap;
    // Equal in the total order means equal bits: a stable sort would give the same list.
    std::sort(gaps.begin(), gaps.end(), [](float a, float b) { return ir::total_less(a, b); });
    const std::size_t n = gaps.size();

    double total = 0;
    for (const float g : gaps) total += g;
    std::optional<std::size_t> best;
    double best_score = -std::numeric_limits<double>::infinity();
    double best_low = 0, best_high = 0;
    double low_sum = 0;
    for (std::size_t k = 1; k < n; ++k) {
        low_sum += gaps[k - 1];
        const double low = low_sum / static_cast<double>(k);
        const double high = (total - low_sum) / static_cast<double>(n - k);
        const double score = static_cast<double>(k) * static_cast<double>(n - k) * (low - high) *
                             (low - high);
        if (score > best_score) {
            best = k;
            best_score = score;
            best_low = low;
            best_high = high;
        }
    }
    if (!best || gaps[*best] < min_word_gap || best_high < distinct_gap_ratio * std::abs(best_low))
        return default_word_gap;
    const float mid = (gaps[*best - 1] + gaps[*best]) / 2.0f;
    return std::clamp(mid, min_word_gap, default_word_gap);
}

std::string Line::text() const {
    std::size_t length = words.empty() ? 0 : words.size() - 1;
    for (const Word& word : words) length += word.text.size();
    std::string out;
    out.reserve(length);
    append_text(out);
    return out;
}

void Line::append_text(std::string& out) const {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i].text;
    }
}

void sort_by_baseline(std::vector<Line>& lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        if (const int c = ir::total_cmp(a.baseline, b.baseline)) return c < 0;
        return ir::total_less(a.bbox.x0, b.bbox.x0);
    });
}

void recompute(std::span<const ir::Glyph> glyphs, Line& line) {
    if (line.placed.empty()) return;
    for ([[maybe_unused]] const Placed& p : line.placed) assert(p.glyph < glyphs.size());

    // The dominant size weighs each glyph by its width, so a few wide capitals or symbols of
    // another size do not outvote the running text. A line rarely mixes more than a few sizes.
    struct Bucket {
        float size;
        float weight;
    };
    std::vector<Bucket> buckets;
    buckets.reserve(4);
    ir::Rect box = glyphs[line.placed.front().glyph].bbox;
    std::size_t bold = 0, italic = 0;
    for (const Placed& p : line.placed) {
        const ir::Glyph& g = glyphs[p.glyph];
        box = unite(box, g.bbox);
        if (g.flags & ir::glyph_flags::bold) ++bold;
        if (g.flags & ir::glyph_flags::italic) ++italic;
        if (!std::isfinite(g.size)) continue;
        const float width = g.bbox.x1 - g.bbox.x0;
        if (std::isnan(width)) continue;
        const float weight = std::max(width, min_weight_width_pt);
        if (!std::isfinite(weight)) continue;
        Bucket* same = nullptr;
        for (Bucket& b : buckets) {
            if (std::abs(b.size - g.size) < size_tolerance) {
                same = &b;
                break;
            }
        }
        if (same) {
            same->weight += weight;
        } else {
            buckets.push_back({g.size, weight});
        }
    }
    float size = 0.0f;
    float best = -std::numeric_limits<float>::infinity();
    for (const Bucket& b : buckets) {
        if (ir::total_cmp(b.weight, best) >= 0) {
            best = b.weight;
            size = b.size;
        }
    }
    line.bbox = box;
    line.size = size;

    // Sub- and superscripts and symbols of other sizes sit off the baseline; only glyphs of the
    // dominant size decide it.
    std::vector<float> ys;
    ys.reserve(line.placed.size());
    for (const Placed& p : line.placed) {
        const ir::Glyph& g = glyphs[p.glyph];
        if (std::abs(g.size - size) < size_tolerance) ys.push_back(g.origin.y);
    }
    if (ys.empty())
        for (const Placed& p : line.placed) ys.push_back(glyphs[p.glyph].origin.y);
    line.baseline = ir::median(std::move(ys));

    const std::size_t n = std::max<std::size_t>(line.placed.size(), 1);
    line.bold = 2 * bold > n;
    line.italic = 2 * italic > n;
}

void push_word(std::span<const ir::Glyph> glyphs, Line& line, std::uint32_t start,
               std::uint32_t end, std::string text) {
    if (end <= start || text.empty() || end > line.placed.size()) return;
    ir::Rect box = glyphs[line.placed[start].glyph].bbox;
    std::uint32_t bold = 0, italic = 0;
    for (std::uint32_t i = start; i < end; ++i) {
        const ir::Glyph& g = glyphs[line.placed[i].glyph];
        box = unite(box, g.bbox);
        if (g.flags & ir::glyph_flags::bold) ++bold;
        if (g.flags & ir::glyph_flags::italic) ++italic;
    }
    line.words.push_back(
        Word{std::move(text), box, start, end, 2 * bold > end - start, 2 * italic > end - start});
}

void segment_words(const ir::PageRaw& page, Line& line) {
    line.words.clear();
    if (line.placed.empty()) return;
    const std::span<const ir::Glyph> glyphs = page.glyphs;
    const std::size_t n = line.placed.size();

    // The gap before placed[i], for i > 0.
    const auto gap = [&](std::size_t i) {
        const ir::Glyph& a = glyphs[line.placed[i - 1].glyph];
        const ir::Glyph& b = glyphs[line.placed[i].glyph];
        return (b.bbox.x0 - a.bbox.x1) / std::max(1.0f, std::min(a.size, b.size));
    };
    // The PDF spelled its word spaces out; they are more reliable than any gap measure.
    const bool by_spaces = std::any_of(line.placed.begin(), line.placed.end(),
                                       [](const Placed& p) { return p.space_before; }) ||
                           spells_spaces(page);
    float threshold = 0.0f;
    if (!by_spaces) {
        std::vector<float> gaps;
        gaps.reserve(n);
        for (std::size_t i = 1; i < n; ++i) gaps.push_back(gap(i));
        threshold = word_gap_threshold(std::move(gaps));
    }
    // Whether a new word starts at placed[i].
    const auto boundary = [&](std::size_t i) {
        return by_spaces ? line.placed[i].space_before : i > 0 && gap(i) > threshold;
    };

    // Counting the words first costs a second look at each gap, less than growing the list.
    std::size_t starts = 1;
    for (std::size_t i = 1; i < n; ++i)
        if (boundary(i)) ++starts;
    line.words.reserve(starts);

    std::string text;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (boundary(i)) {
            push_word(glyphs, line, start, i, std::move(text));
            text.clear();
            start = i;
        }
        append_glyph_text(page, glyphs[line.placed[i].glyph], text);
    }
    push_word(glyphs, line, start, static_cast<std::uint32_t>(n), std::move(text));
}

std::vector<Line> build_lines(const ir::PageRaw& page) {
    const std::vector<ir::Glyph>& glyphs = page.glyphs;

    // Upright glyphs by origin (y, then x, then position on the page): one integer comparison
    // per step instead of two lookups into the glyphs, and with the position as the last key
    // the order is the one a stable sort by origin gives.
    struct Keyed {
        std::uint64_t origin;
        std::uint32_t glyph;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (!upright(glyphs[i].angle)) continue;
        const std::uint64_t y = ir::total_order_bits(glyphs[i].origin.y);
        keyed.push_back({y << 32 | ir::total_order_bits(glyphs[i].origin.x),
                         static_cast<std::uint32_t>(i)});
    }
    sort_runs(keyed, [](const Keyed& a, const Keyed& b) {
        return a.origin != b.origin ? a.origin < b.origin : a.glyph < b.glyph;
    });

    // Anchors are never updated, so a slowly drifting baseline cannot drag a cluster along.
    std::vector<Cluster> clusters;
    for (const Keyed& k : keyed) {
        const std::uint32_t gi = k.glyph;
        const float y = glyphs[gi].origin.y;
        const float s = glyphs[gi].size;
        std::optional<std::size_t> best;
        float best_distance = 0;
        // Newest first, so that on equal distance the more recent cluster wins.
        const std::size_t oldest =
            clusters.size() > cluster_lookback ? clusters.size() - cluster_lookback : 0;
        // No tolerance for this glyph exceeds `reach`. Anchors ascend as the glyphs do, so once
        // a finite anchor lies further than that from a finite glyph, all older ones do too.
        const bool finite = std::isfinite(y) && std::isfinite(s);
        const float reach = std::max(cluster_tolerance_min_pt, cluster_tolerance_ratio * s);
        for (std::size_t c = clusters.size(); c-- > oldest;) {
            const float distance = std::abs(clusters[c].y - y);
            if (finite && std::isfinite(clusters[c].y) && distance > reach) break;
            const float tolerance = std::max(
                cluster_tolerance_min_pt, cluster_tolerance_ratio * std::min(clusters[c].size, s));
            if (!(distance <= tolerance)) continue;
            if (!best || ir::total_less(distance, best_distance)) {
                best = c;
                best_distance = distance;
            }
        }
        if (!best) {
            clusters.push_back(Cluster{y, s, {}});
            best = clusters.size() - 1;
        }
        clusters[*best].placed.push_back(Placed{gi, script::none, false});
    }

    std::vector<Line> lines;
    lines.reserve(clusters.size());
    for (Cluster& c : clusters) {
        Line line;
        line.placed = std::move(c.placed);
        recompute(glyphs, line);
        lines.push_back(std::move(line));
    }

    scripts::absorb_scripts(page, lines);

    std::vector<std::uint64_t> by_x;
    for (Line& line : lines) {
        // Left to right by origin, equal origins in their present order: each key packs the
        // origin above the glyph's position in the line.
        by_x.clear();
        for (std::size_t k = 0; k < line.placed.size(); ++k) {
            const std::uint64_t x = ir::total_order_bits(glyphs[line.placed[k].glyph].origin.x);
            by_x.push_back(x << 32 | k);
        }
        sort_runs(by_x, std::less<>{});
        // Whitespace glyphs become word boundaries and leave the line; leading whitespace marks
        // nothing.
        std::vector<Placed> kept;
        kept.reserve(line.placed.size());
        bool pending_space = false;
        for (const std::uint64_t key : by_x) {
            const Placed& p = line.placed[key & 0xFFFFFFFFu];
            if (is_space_glyph(glyphs[p.glyph])) {
                if (!kept.empty()) pending_space = true;
                continue;
            }
            kept.push_back(Placed{p.glyph, p.script, pending_space});
            pending_space = false;
        }
        line.placed = std::move(kept);
        recompute(glyphs, line);
        segment_words(page, line);
    }

    for (const scripts::Move move : scripts::reunite_drop_capitals(page, lines))
        scripts::apply_drop_capital(page, lines, move);

    sort_by_baseline(lines);
    return lines;
}

} // namespace quillstone::text::lines
