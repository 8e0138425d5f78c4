#include "layout/columns.hpp"

#include "text/chars.hpp"

#include <algorithm>
#include <cmath>

namespace quillstone::layout::columns {

namespace {

using text::lines::Line;
using text::lines::Placed;

// Fewer glyphs than this are too few for a histogram to say anything about columns.
constexpr std::size_t min_boxes = 200;
constexpr std::size_t max_gutters = 2;
// Counters within this fraction of the peak above the valley floor still belong to the valley.
constexpr double valley_slack = 0.02;
constexpr float spine_tolerance_pt = 12.0f;
constexpr std::size_t min_spine_pages = 3;
constexpr unsigned max_band_depth = 2;
// A line of running prose is cut at a gutter when it has a blank this many sizes wide there.
constexpr std::size_t min_prose_words = 4;
constexpr float prose_blank_ratio = 2.0f;
// Any other line is cut where a blank this many sizes wide reaches into a gutter.
constexpr float formula_blank_ratio = 1.0f;
// A piece cut off a line rejoins a line of its own column like a script joins its host: fewer
// glyphs than this, set clearly smaller, overlapping the host's height by a quarter of its own
// and within one and a half host sizes of it. Its baseline lies within half a host size of the
// host's, as indices and exponents do: the limits of a large operator sit a whole line lower
// and stay lines of their own, as formula layout expects them.
constexpr std::size_t fragment_max_glyphs = 20;
constexpr float fragment_shift = 0.5f;
constexpr float fragment_size_ratio = 0.85f;
constexpr float fragment_overlap = 0.25f;
constexpr float fragment_reach = 1.5f;

// The histogram counter an x coordinate falls to, limited to [0, width]. Like a saturating
// conversion, NaN and negative values give 0.
std::size_t counter_index(float x, std::size_t width) {
    if (!(x > 0)) return 0;
    if (!(x < static_cast<float>(width))) return width;
    return std::min(static_cast<std::size_t>(x), width);
}

// counter_index(std::ceil(x), width) without the rounding call, which every glyph box would
// pay: x falls to the counter of its integer part, and one further when it has a fraction.
// (counter_index(std::floor(x), width) is counter_index(x, width) already: it truncates.)
std::size_t ceil_counter_index(float x, std::size_t width) {
    const std::size_t i = counter_index(x, width);
    return i < width && static_cast<float>(i) < x ? i + 1 : i;
}

float centre(const Gutter& g) { return (g.lo + g.hi) / 2.0f; }

void append_boxes(const ir::PageRaw& page, std::span<const Line* const> lines,
                  std::vector<ir::Rect>& out) {
    for (const Line* line : lines)
        for (const Placed& p : line->placed) out.push_back(page.glyphs[p.glyph].bbox);
}

Band spanning(std::span<const Line* const> lines, std::vector<Gutter> gutters) {
    Band band;
    band.gutters = std::move(gutters);
    band.top = std::numeric_limits<float>::infinity();
    band.bottom = -std::numeric_limits<float>::infinity();
    for (const Line* line : lines) {
        if (ir::total_less(line->bbox.y0, band.top)) band.top = line->bbox.y0;
        if (ir::total_less(band.bottom, line->bbox.y1)) band.bottom = line->bbox.y1;
    }
    return band;
}

// How many gutters lie left of x: lines with the same count share a column.
std::size_t column_of(float x, const std::vector<Gutter>& gutters) {
    return static_cast<std::size_t>(std::count_if(
        gutters.begin(), gutters.end(), [&](const Gutter& g) { return centre(g) < x; }));
}

// A script glyph clusters with whichever baseline lies nearest, and near a formula that may be a
// line of the other column; cutting at the gutter then leaves it as a line of its own, an index
// torn from its symbol. Such small pieces rejoin the larger line they overlap in their own
// column, as script absorption would have placed them had the columns been apart.
void rehost_fragments(const ir::PageRaw& page, std::vector<Line>& lines,
                      const std::vector<std::size_t>& fragments,
                      const std::vector<Gutter>& gutters) {
    // A host's baseline lies within half its size of the piece's, so only lines whose baseline
    // is within half the page's largest size need looking at: a page of many cut lines costs
    // a sort, not a comparison of every piece with every line.
    float largest = 0;
    for (const Line& line : lines)
        if (std::isfinite(line.size)) largest = std::max(largest, line.size);
    std::vector<std::pair<float, std::size_t>> by_baseline;
    by_baseline.reserve(lines.size());
    for (std::size_t j = 0; j < lines.size(); ++j) by_baseline.emplace_back(lines[j].baseline, j);
    std::stable_sort(by_baseline.begin(), by_baseline.end(), [](const auto& a, const auto& b) {
        return ir::total_less(a.first, b.first);
    });

    std::vector<bool> emptied(lines.size(), false);
    for (const std::size_t i : fragments) {
        const Line& s = lines[i];
        if (s.placed.empty() || s.placed.size() >= fragment_max_glyphs) continue;
        const float h = s.bbox.y1 - s.bbox.y0;
        if (!(h > 0) || !std::isfinite(s.baseline)) continue;
        const std::size_t column = column_of((s.bbox.x0 + s.bbox.x1) / 2.0f, gutters);
        const float reach = fragment_shift * largest;
        const auto first = std::lower_bound(
            by_baseline.begin(), by_baseline.end(), s.baseline - reach,
            [](const auto& e, float y) { return ir::total_less(e.first, y); });
        std::optional<std::size_t> host;
        float best = 0;
        for (auto e = first; e != by_baseline.end(); ++e) {
            if (ir::total_less(s.baseline + reach, e->first)) break;
            const std::size_t j = e->second;
            const Line& t = lines[j];
            if (j == i || emptied[j] || t.placed.empty()) continue;
            if (!(s.size <= fragment_size_ratio * t.size)) continue;
            if (column_of((t.bbox.x0 + t.bbox.x1) / 2.0f, gutters) != column) continue;
            const float v = std::min(s.bbox.y1, t.bbox.y1) - std::max(s.bbox.y0, t.bbox.y0);
            if (!(v >= fragment_overlap * h)) continue;
            const float x = std::min(s.bbox.x1, t.bbox.x1) - std::max(s.bbox.x0, t.bbox.x0);
            if (!(x > -fragment_reach * t.size)) continue;
            const float distance = std::abs(t.baseline - s.baseline);
            if (!(distance <= fragment_shift * t.size)) continue;
            // The nearest baseline wins, the earlier line on ties.
            if (!host || ir::total_less(distance, best) || (distance == best && j < *host)) {
                host = j;
                best = distance;
            }
        }
        if (!host) continue;
        Line& t = lines[*host];
        const float baseline = t.baseline;
        for (Placed p : s.placed) {
            p.script = page.glyphs[p.glyph].origin.y < baseline ? text::lines::script::superscript
                                                                : text::lines::script::subscript;
            t.placed.push_back(p);
        }
        std::stable_sort(t.placed.begin(), t.placed.end(), [&](const Placed& a, const Placed& b) {
            return ir::total_less(page.glyphs[a.glyph].origin.x, page.glyphs[b.glyph].origin.x);
        });
        text::lines::recompute(page.glyphs, t);
        text::lines::segment_words(page, t);
        lines[i].placed.clear();
        emptied[i] = true;
    }
    std::vector<Line> kept;
    kept.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!emptied[i]) kept.push_back(std::move(lines[i]));
    lines = std::move(kept);
}

// For each placed glyph of the line, whether it starts a piece because the blank before it is
// the widest one, at least the line's size wide, that reaches into a gutter on the spine. A
// display formula set wider than its column (tall delimiters, a trailing "= 0") overhangs the
// gutter, so no glyph centres straddle it, yet the baseline it shares with the other column's
// text must not join the two. Words are spaced far less than an em, so wide lines of prose
// (titles, captions) keep together; and only the widest blank counts, so a heading number set
// inside the gutter stays with its heading.
template <typename OnSpine>
std::vector<bool> overhang_cuts(const ir::PageRaw& page, const Line& line,
                                const std::vector<Gutter>& gutters, const OnSpine& on_spine) {
    std::vector<bool> cuts(line.placed.size(), false);
    for (const Gutter& gt : gutters) {
        if (!on_spine(gt)) continue;
        std::optional<std::size_t> widest;
        float best = 0;
        for (std::size_t k = 1; k < line.placed.size(); ++k) {
            const ir::Rect& p = page.glyphs[line.placed[k - 1].glyph].bbox;
            const ir::Rect& g = page.glyphs[line.placed[k].glyph].bbox;
            const float blank = g.x0 - p.x1;
            if (!(blank >= formula_blank_ratio * line.size) || !(p.x1 < gt.hi && g.x0 > gt.lo))
                continue;
            if (!widest || ir::total_less(best, blank)) {
                widest = k;
                best = blank;
            }
        }
        if (widest) cuts[*widest] = true;
    }
    return cuts;
}

bool is_ascii_punctuation(char32_t c) {
    return (c >= U'!' && c <= U'/') || (c >= U':' && c <= U'@') || (c >= U'[' && c <= U'`') ||
           (c >= U'{' && c <= U'~');
}

} // namespace

std::vector<Gutter> gutters(std::span<const ir::Rect> rects, float page_width) {
    // A non-finite width says nothing about columns.
    if (!(page_width > 0) || !std::isfinite(page_width) || rects.size() < min_boxes) return {};
    const auto width = static_cast<std::size_t>(
        std::min(std::ceil(static_cast<double>(page_width)),
                 static_cast<double>(max_histogram_width_pt)));
    if (width == 0) return {};

    // Every box covers the unit intervals [floor(x0), ceil(x1)); a difference array keeps the
    // cost independent of how wide the boxes are.
    std::vector<std::int64_t> delta(width + 1, 0);
    for (const ir::Rect& r : rects) {
        const std::size_t a = counter_index(r.x0, width);
        const std::size_t b = ceil_counter_index(r.x1, width);
        if (a >= b) continue;
        ++delta[a];
        --delta[b];
    }
    std::vector<std::uint32_t> histogram(width);
    std::int64_t running = 0;
    for (std::size_t i = 0; i < width; ++i) {
        running += delta[i];
        histogram[i] = static_cast<std::uint32_t>(running);
    }

    const std::uint32_t max_count = *std::max_element(histogram.begin(), histogram.end());
    if (max_count == 0) return {};
    const std::uint32_t threshold = max_count / 4;
    const auto above = [&](std::uint32_t c) { return c > threshold; };
    const auto first = std::find_if(histogram.begin(), histogram.end(), above);
    if (first == histogram.end()) return {};
    const auto left = static_cast<std::size_t>(first - histogram.begin());
    const auto right = static_cast<std::size_t>(
        std::find_if(histogram.rbegin(), histogram.rend(), above).base() - histogram.begin() - 1);

    std::vector<std::uint32_t> filled;
    filled.reserve(right - left + 1);
    for (std::size_t i = left; i <= right; ++i)
        if (histogram[i] > threshold) filled.push_back(histogram[i]);
    const auto middle = filled.begin() + static_cast<std::ptrdiff_t>(filled.size() / 2);
    std::nth_element(filled.begin(), middle, filled.end());
    const std::uint32_t median_count = *middle;

    std::vector<Gutter> out;
    std::optional<std::size_t> run_start;
    for (std::size_t i = left; i <= right; ++i) {
        if (histogram[i] <= threshold) {
            if (!run_start) run_start = i;
        } else if (run_start) {
            push_gutter(out, histogram, max_count, median_count, *run_start, i);
            run_start.reset();
        }
    }
    // Three or more valleys are a table, a figure or a list, not columns.
    if (out.size() > max_gutters) return {};
    return out;
}

void push_gutter(std::vector<Gutter>& out, std::span<const std::uint32_t> histogram,
                 std::uint32_t max_count, std::uint32_t median_count, std::size_t start,
                 std::size_t end) {
    const std::size_t width = histogram.size();
    end = std::min(end, width);
    if (start >= end) return;

    const std::uint32_t floor_count =
        *std::min_element(histogram.begin() + static_cast<std::ptrdiff_t>(start),
                          histogram.begin() + static_cast<std::ptrdiff_t>(end));
    const auto slack =
        static_cast<std::uint64_t>(std::round(valley_slack * static_cast<double>(max_count)));
    const std::uint64_t level = floor_count + slack;

    // The valley's deepest stretch is the gutter proper; a stray glyph in the run (a wide
    // equation, a footnote mark) must not hide it.
    std::size_t best_start = start, best_length = 0;
    for (std::size_t i = start; i < end;) {
        if (histogram[i] > level) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < end && histogram[j] <= level) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::size_t lo = start, hi = end;
    if (best_length >= gutter_width_pt) {
        lo = best_start;
        hi = best_start + best_length;
    }
    if (hi - lo < gutter_width_pt) return;

    const auto max_in = [&](std::size_t a, std::size_t b) -> std::uint32_t {
        std::uint32_t m = 0;
        for (std::size_t i = a; i < b; ++i) m = std::max(m, histogram[i]);
        return m;
    };
    const std::uint32_t left_flank = max_in(lo >= gutter_flank_pt ? lo - gutter_flank_pt : 0, lo);
    const std::uint32_t right_flank =
        max_in(std::min(hi, width), std::min(hi + gutter_flank_pt, width));
    const std::uint32_t flank = std::min(left_flank, right_flank);
    // Both sides must carry at least half the typical text density near the gutter.
    if (flank < median_count / 2) return;
    std::uint32_t inner = histogram[lo];
    for (std::size_t i = lo; i < hi; ++i) inner = std::min(inner, histogram[i]);
    if (2 * std::uint64_t{inner} > flank) return;
    out.push_back(Gutter{static_cast<float>(lo), static_cast<float>(hi)});
}

std::vector<Gutter> page_gutters(const ir::PageRaw& page, const std::vector<Line>& lines) {
    std::size_t glyphs = 0;
    for (const Line& line : lines) glyphs += line.placed.size();
    std::vector<ir::Rect> rects;
    rects.reserve(glyphs);
    for (const Line& line : lines)
        for (const Placed& p : line.placed) rects.push_back(page.glyphs[p.glyph].bbox);
    return gutters(rects, page.width);
}

std::optional<Gutter> document_spine(std::span<const std::vector<Gutter>> pages_gutters) {
    std::vector<Gutter> singles;
    for (const auto& g : pages_gutters)
        if (g.size() == 1) singles.push_back(g.front());
    // Two pages agreeing could be a coincidence of figures; three make a layout.
    if (singles.size() < min_spine_pages) return std::nullopt;
    std::stable_sort(singles.begin(), singles.end(), [](const Gutter& a, const Gutter& b) {
        return ir::total_less(centre(a), centre(b));
    });
    const Gutter median = singles[singles.size() / 2];
    const float c = centre(median);
    const auto agreeing = std::count_if(singles.begin(), singles.end(), [&](const Gutter& g) {
        return std::abs(centre(g) - c) <= spine_tolerance_pt;
    });
    if (2 * static_cast<std::size_t>(agreeing) < singles.size()) return std::nullopt;
    return median;
}

std::optional<Gutter> text_spine(std::span<const std::vector<Gutter>> pages_gutters,
                                 const std::optional<Gutter>& spine) {
    if (!spine) return std::nullopt;
    const auto agreeing = std::count_if(
        pages_gutters.begin(), pages_gutters.end(), [&](const std::vector<Gutter>& page) {
            return std::any_of(page.begin(), page.end(), [&](const Gutter& g) {
                return std::abs(centre(g) - centre(*spine)) <= spine_tolerance_pt;
            });
        });
    if (2 * static_cast<std::size_t>(agreeing) < pages_gutters.size()) return std::nullopt;
    return spine;
}

void search_bands(const ir::PageRaw& page, Gutter spine, std::span<const Line* const> lines,
                  unsigned depth, std::vector<Band>& out) {
    std::vector<ir::Rect> rects;
    append_boxes(page, lines, rects);
    std::vector<Gutter> kept;
    for (const Gutter& g : gutters(rects, page.width))
        if (std::abs(centre(g) - centre(spine)) <= spine_tolerance_pt) kept.push_back(g);

    if (depth >= max_band_depth || !kept.empty()) {
        out.push_back(spanning(lines, std::move(kept)));
        return;
    }
    if (lines.size() >= 2) {
        // The widest horizontal blank: between a line and everything above it.
        std::optional<std::size_t> split;
        float widest = 0;
        float reach = lines[0]->bbox.y1;
        for (std::size_t k = 1; k < lines.size(); ++k) {
            const float gap = lines[k]->bbox.y0 - reach;
            if (gap > 0 && (!split || ir::total_less(widest, gap))) {
                split = k;
                widest = gap;
            }
            reach = std::fmax(reach, lines[k]->bbox.y1);
        }
        if (split) {
            search_bands(page, spine, lines.first(*split), depth + 1, out);
            search_bands(page, spine, lines.subspan(*split), depth + 1, out);
            return;
        }
    }
    out.push_back(spanning(lines, {}));
}

std::vector<Band> page_bands(const ir::PageRaw& page, const std::vector<Line>& lines,
                             const std::vector<Gutter>& own, const std::optional<Gutter>& spine) {
    if (!spine || !own.empty()) return {Band{own}};

    std::vector<const Line*> sorted;
    sorted.reserve(lines.size());
    for (const Line& line : lines) sorted.push_back(&line);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Line* a, const Line* b) {
        return ir::total_less(a->bbox.y0, b->bbox.y0);
    });
    std::vector<Band> found;
    search_bands(page, *spine, sorted, 0, found);

    std::vector<Band> bands;
    for (Band& band : found) {
        if (!bands.empty() && bands.back().gutters == band.gutters) {
            if (ir::total_less(bands.back().bottom, band.bottom)) bands.back().bottom = band.bottom;
            continue;
        }
        bands.push_back(std::move(band));
    }
    if (bands.empty()) return {Band{}};
    for (std::size_t i = 1; i < bands.size(); ++i) {
        const float boundary = (bands[i - 1].bottom + bands[i].top) / 2.0f;
        bands[i - 1].bottom = boundary;
        bands[i].top = boundary;
    }
    bands.front().top = -std::numeric_limits<float>::infinity();
    bands.back().bottom = std::numeric_limits<float>::infinity();
    return bands;
}

std::vector<std::vector<Band>> document_bands(std::span<const ir::PageRaw> pages,
                                              std::span<const std::vector<Line>> pages_lines) {
    const std::size_t n = std::min(pages.size(), pages_lines.size());
    std::vector<std::vector<Gutter>> own(n);
    for (std::size_t i = 0; i < n; ++i) own[i] = page_gutters(pages[i], pages_lines[i]);
    const std::optional<Gutter> spine = document_spine(own);
    std::vector<std::vector<Band>> bands(n);
    for (std::size_t i = 0; i < n; ++i) bands[i] = page_bands(pages[i], pages_lines[i], own[i], spine);
    return bands;
}

std::vector<Line> apply_bands(const ir::PageRaw& page, std::vector<Line> lines,
                              const std::vector<Band>& bands, const std::optional<Gutter>& spine) {
    if (bands.size() == 1)
        return split_at_gutters(page, std::move(lines), bands.front().gutters, spine);
    std::vector<Line> out;
    std::vector<bool> taken(lines.size(), false);
    for (const Band& band : bands) {
        std::vector<Line> inside;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (taken[i]) continue;
            const float mid = (lines[i].bbox.y0 + lines[i].bbox.y1) / 2.0f;
            if (band.top <= mid && mid < band.bottom) {
                taken[i] = true;
                inside.push_back(std::move(lines[i]));
            }
        }
        for (Line& line : split_at_gutters(page, std::move(inside), band.gutters, spine))
            out.push_back(std::move(line));
    }
    return out;
}

std::size_t prose_words(const Line& line) {
    std::size_t count = 0;
    for (const auto& word : line.words) {
        // An ASCII byte is always a character of its own, and any other byte starts or
        // continues a character that is not ASCII punctuation: the punctuation is trimmed
        // bytewise, and only the rest is decoded.
        const std::string_view text = word.text;
        std::size_t a = 0, b = text.size();
        while (a < b && is_ascii_punctuation(static_cast<unsigned char>(text[a]))) ++a;
        while (b > a && is_ascii_punctuation(static_cast<unsigned char>(text[b - 1]))) --b;
        std::size_t chars = 0;
        bool letters = true;
        for (std::size_t pos = a; pos < b; ++chars) {
            const ir::Decoded d = ir::decode_at(text, pos);
            letters = letters && text::chars::is_alphabetic(d.ch);
            pos += d.length;
        }
        if (chars >= 3 && letters) ++count;
    }
    return count;
}

std::vector<Line> split_at_gutters(const ir::PageRaw& page, std::vector<Line> lines,
                                   const std::vector<Gutter>& gutters,
                                   const std::optional<Gutter>& spine) {
    if (gutters.empty()) return lines;
    // Only the spine is known to separate columns of text: on a figure or a table of a
    // one-column paper a valley may be any blank, and formulas there keep their spacing.
    const auto on_spine = [&](const Gutter& g) {
        return spine && std::abs(centre(g) - centre(*spine)) <= spine_tolerance_pt;
    };
    const bool spined = std::any_of(gutters.begin(), gutters.end(), on_spine);
    std::vector<Line> out;
    std::vector<std::size_t> fragments;
    for (Line& line : lines) {
        if (line.placed.empty()) continue;
        // Running prose may be cut where a wide blank holds the gutter's centre even if the
        // glyphs beside it reach into the gutter. Anything is cut where glyph centres straddle
        // the whole gutter, and, at the spine, at the widest em-wide blank reaching into it.
        const bool prose = prose_words(line) >= min_prose_words;
        const std::vector<bool> overhang =
            spined ? overhang_cuts(page, line, gutters, on_spine) : std::vector<bool>{};
        // Where each piece starts.
        std::vector<std::size_t> starts{0};
        for (std::size_t k = 1; k < line.placed.size(); ++k) {
            const ir::Rect& p = page.glyphs[line.placed[k - 1].glyph].bbox;
            const ir::Rect& g = page.glyphs[line.placed[k].glyph].bbox;
            const float pm = (p.x0 + p.x1) / 2.0f;
            const float gm = (g.x0 + g.x1) / 2.0f;
            const bool wide = prose && g.x0 - p.x1 >= prose_blank_ratio * line.size;
            const bool cut =
                (spined && overhang[k]) ||
                std::any_of(gutters.begin(), gutters.end(), [&](const Gutter& gt) {
                    const float c = centre(gt);
                    return (pm < gt.lo && gm > gt.hi) || (wide && p.x1 <= c && c <= g.x0);
                });
            if (cut) starts.push_back(k);
        }
        if (starts.size() == 1) {
            // Its geometry and words were made from these very glyphs.
            out.push_back(std::move(line));
            continue;
        }
        starts.push_back(line.placed.size());
        for (std::size_t j = 0; j + 1 < starts.size(); ++j) {
            Line cut;
            cut.placed.assign(line.placed.begin() + static_cast<std::ptrdiff_t>(starts[j]),
                              line.placed.begin() + static_cast<std::ptrdiff_t>(starts[j + 1]));
            text::lines::recompute(page.glyphs, cut);
            text::lines::segment_words(page, cut);
            fragments.push_back(out.size());
            out.push_back(std::move(cut));
        }
    }
    if (spined) rehost_fragments(page, out, fragments, gutters);
    text::lines::sort_by_baseline(out);
    return out;
}

} // namespace quillstone::layout::columns
