#include "table/detect.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quillstone::table {

namespace {

using text::lines::Line;
using text::lines::Word;

// Rules further apart than this belong to different tables: a page's text between two tables
// is taller than any table row.
constexpr float max_rule_gap_pt = 320.0f;
// The rules of one table span about the same columns and are of about the same width.
constexpr float min_overlap_ratio = 0.6f;
constexpr float min_width_ratio = 0.25f;
// A table has at least one rule this many body sizes wide; shorter rules underline words or
// open footnotes.
constexpr float min_table_width_bodies = 12.0f;
// A one-point slice of the table's width is part of a column when more than this share of the
// rows put ink in it, so a note row spanning the width does not fill the gaps between columns.
constexpr double ink_share = 0.34;
// Blank slices narrower than this are word spaces inside a column, not gaps between columns.
constexpr float min_column_gap_bodies = 0.55f;
constexpr float min_column_gap_pt = 2.0f;
// Lines whose baselines are this close (in body sizes) and that sit side by side are pieces of
// one row, cut apart where the row crosses the page's column gutter.
constexpr float same_row_bodies = 0.25f;
// Word spaces of a sub-table's caption stay below this many font sizes; table cells are set
// further apart.
constexpr float sub_caption_space_sizes = 0.8f;
// A sub-table's caption takes at most this many lines under its first one.
constexpr std::size_t sub_caption_max_lines = 2;
// Vertical rules closer than this (points) to a horizontal rule or to each other touch it.
constexpr float touch_pt = 1.5f;
// A run of vertical rules that reaches at least this many body sizes past the last horizontal
// rule of a table closes the table there.
constexpr float vertical_reach_bodies = 1.0f;
// Beyond this many horizontal or vertical rules a page is a drawing or damaged, and tables are
// closed by their horizontal rules alone.
constexpr std::size_t max_rules_for_vertical = 2000;
constexpr int max_chain_passes = 4;
// A table ruled between its body rows has a top rule, a rule under the header, one between two
// body rows at least, and a bottom rule.
constexpr std::size_t ruled_rows_min_rules = 4;
// Two lines of text stand at least this many font sizes apart; a cell set closer than that to
// the lines above and below it is centred between them.
constexpr float centred_reach_sizes = 0.8f;
// Tables side by side draw their top and bottom rules this close (in body sizes) to the same
// heights; the narrower of them is at least this many body sizes wide.
constexpr float same_level_bodies = 0.25f;
constexpr float min_beside_width_bodies = 4.0f;
// More tables side by side than this, or more sub-table captions, and the page is no paper's.
constexpr std::size_t max_cuts = 64;
constexpr std::size_t max_subcaptions = 64;

bool contains(const ir::Rect& outer, const ir::Rect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 &&
           outer.y1 >= inner.y1;
}

float middle(const ir::Rect& r) {
    return (r.x0 + r.x1) * 0.5f;
}

// ------------------------------------------------------------------------------------------
// Caption anchors

std::string_view trim_end(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos)
        s.remove_suffix(1);
    return s;
}

bool ascii_lower_equals(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "3", "12", "IV": arabic numbers or roman ones as caption styles print them; also the numbers
// of appendix and supplement tables ("A1", "S2") and of tables numbered within chapters or
// sections ("2.1", "A.3").
bool caption_number(std::string_view s) {
    if (s.empty())
        return false;
    const bool roman = std::all_of(
        s.begin(), s.end(), [](char c) { return c == 'I' || c == 'L' || c == 'V' || c == 'X'; });
    if (roman)
        return true;
    // One capital letter may stand before the number, with or without a dot.
    if (s.front() >= 'A' && s.front() <= 'Z') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '.')
            s.remove_prefix(1);
    }
    // Then numbers joined by dots: "3", "2.1", "1.2.4".
    for (;;) {
        const std::size_t dot = s.find('.');
        if (!all_digits(s.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        s.remove_prefix(dot + 1);
    }
}

// Whether a line opens with one of the labels and a number: "Table 3:", "TABLE IV.", "Tab. 2".
bool opens_with_label(const Line& line, std::initializer_list<std::string_view> labels) {
    if (line.words.size() < 2)
        return false;
    const std::string_view label = trim_end(line.words[0].text, ":.");
    if (std::none_of(labels.begin(), labels.end(),
                     [&](std::string_view l) { return ascii_lower_equals(label, l); }))
        return false;
    return caption_number(trim_end(line.words[1].text, ").:"));
}

bool is_caption_line(const Line& line) {
    return opens_with_label(line, {"table", "tab"});
}

// An algorithm float set in the ruled style draws a rule, its caption, a rule, the listing and a
// closing rule: the rules of a table with the caption as its first row. As a grid its numbered
// steps and comments would be torn apart, so it is left to the prose.
bool is_algorithm_caption(const Line& line) {
    return opens_with_label(line, {"algorithm"});
}

// A sub-table's caption, "(a) Results on the first set", set as prose: one lower-case letter in
// parentheses, then words no further apart than word spaces (a table row labelled "(a)" has
// column gaps between its cells).
bool is_subcaption_line(const Line& line) {
    if (line.words.size() < 2)
        return false;
    const std::string_view first = line.words[0].text;
    if (first.size() != 3 || first[0] != '(' || first[2] != ')' || first[1] < 'a' ||
        first[1] > 'z')
        return false;
    const float max_space = sub_caption_space_sizes * line.size;
    for (std::size_t i = 1; i < line.words.size(); ++i)
        if (!(line.words[i].bbox.x0 - line.words[i - 1].bbox.x1 < max_space))
            return false;
    return true;
}

bool overlap_horizontally(const Line& a, const Line& b) {
    return std::min(a.bbox.x1, b.bbox.x1) > std::max(a.bbox.x0, b.bbox.x0);
}

// Sub-tables set one under the other, each with its own rules and its caption "(a) ..." between
// them, are separate tables: the caption line parts their rules. It does so only where it is
// the first line under a rule and the rule that follows comes within a few lines (the caption's
// own), so that a row labelled "(a)" at the top of a table's body parts nothing.
struct SubCaption {
    CaptionAnchor anchor;
    float above = 0.0f; // baseline of the nearest line above it, -inf when none
    float below = 0.0f; // baseline of the line that ends its reach below, +inf when none
};

std::vector<SubCaption> subcaption_lines(std::span<const Line> lines) {
    std::vector<SubCaption> found;
    for (const Line& line : lines) {
        if (!is_subcaption_line(line) || std::isnan(line.baseline))
            continue;
        if (found.size() == max_subcaptions)
            return {};
        float above = -std::numeric_limits<float>::infinity();
        std::vector<float> below;
        for (const Line& other : lines) {
            if (&other == &line || !overlap_horizontally(line, other))
                continue;
            if (other.baseline < line.baseline)
                above = std::max(above, other.baseline);
            else if (other.baseline > line.baseline)
                below.push_back(other.baseline);
        }
        std::sort(below.begin(), below.end());
        const float reach = below.size() > sub_caption_max_lines
                                ? below[sub_caption_max_lines]
                                : std::numeric_limits<float>::infinity();
        found.push_back({{line.baseline, middle(line.bbox)}, above, reach});
    }
    return found;
}

// ------------------------------------------------------------------------------------------
// Rule stacks

using Stack = std::vector<ir::Rect>; // top to bottom; back() is the lowest rule

float overlap_ratio(const ir::Rect& t, const ir::Rect& r) {
    return (std::min(t.x1, r.x1) - std::max(t.x0, r.x0)) /
           std::max(std::min(t.width(), r.width()), 1.0f);
}

float width_ratio(const ir::Rect& t, const ir::Rect& r) {
    return std::min(t.width(), r.width()) / std::max(std::max(t.width(), r.width()), 1.0f);
}

// Whether the drawing or the caption of something else stands between two rules.
bool separated(const ir::Rect& t, const ir::Rect& r, std::span<const ir::Rect> figures,
               std::span<const CaptionAnchor> captions, std::span<const SubCaption> subcaptions) {
    for (const ir::Rect& f : figures)
        if (f.y0 >= t.y1 && f.y1 <= r.y0)
            return true;
    const float lo = std::min(t.x0, r.x0), hi = std::max(t.x1, r.x1);
    for (const SubCaption& c : subcaptions)
        if (t.y1 < c.anchor.y && c.anchor.y < r.y0 && lo <= c.anchor.x && c.anchor.x <= hi &&
            c.above <= t.y1 && c.below >= r.y0)
            return true;
    // The anchors are sorted by height: only those between the rules need a look.
    const auto first = std::partition_point(captions.begin(), captions.end(),
                                            [&](const CaptionAnchor& a) { return !(a.y > t.y1); });
    for (auto a = first; a != captions.end() && a->y < r.y0; ++a)
        if (lo <= a->x && a->x <= hi)
            return true;
    return false;
}

// Rules narrower than this overlap any other rule by less than the overlap ratio asks for.
constexpr float min_stackable_width_pt = 0.5f;
// Stacking rules differ in width by a factor of four at most: two width classes either way.
constexpr int width_class_reach = 2;
// Cells of the grid are numbered in this range; coordinates beyond it share its end cells.
constexpr double max_cell = 1e18;

// Ends far enough apart to overflow give an infinite width, which stacks with nothing either.
bool stackable_width(const ir::Rect& r) {
    const float width = r.width();
    return std::isfinite(width) && width >= min_stackable_width_pt;
}

// Whether a stack whose lowest rule is `t` may ever be joined, and a rule `r` join one: both
// ends finite, wide enough to overlap, and a bottom or top that is a number.
bool joinable_below(const ir::Rect& t) {
    return std::isfinite(t.x0) && std::isfinite(t.x1) && stackable_width(t) && !std::isnan(t.y1);
}

bool can_join(const ir::Rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.x1) && stackable_width(r) && !std::isnan(r.y0);
}

// Widths in [2^c, 2^(c+1)) are class c; everything narrower than 2 points is class 0.
int width_class(float width) {
    return width >= 2.0f ? std::ilogb(width) : 0;
}

// The cell of the grid for width class k, 2^k points wide, that holds x.
std::int64_t cell_of(double x, int k) {
    const double cell = std::floor(std::ldexp(x, -k));
    return static_cast<std::int64_t>(std::clamp(cell, -max_cell, max_cell));
}

// The stacks a later rule may still join, found by the position and width of their lowest
// rule. Two rules stack only when their widths are within a factor of four and more than half
// of the shorter lies over the longer, so a rule needs to look at a few grid cells of five
// width classes instead of at every open stack: the work stays near linear in the number of
// rules even on a page of thousands of short rules side by side.
class OpenStacks {
  public:
    void add(std::size_t stack, const ir::Rect& lowest) {
        if (joinable_below(lowest))
            cells_[key(lowest)].push_back(stack);
    }

    void remove(std::size_t stack, const ir::Rect& lowest) {
        if (!joinable_below(lowest))
            return;
        const auto it = cells_.find(key(lowest));
        if (it == cells_.end())
            return;
        std::vector<std::size_t>& cell = it->second;
        const auto at = std::find(cell.begin(), cell.end(), stack);
        if (at != cell.end()) {
            *at = cell.back();
            cell.pop_back();
        }
    }

    // Calls `visit` with every open stack whose lowest rule may reach `r`, dropping those that
    // `r` already lies too far below: rules come in ascending order of their tops, so no later
    // rule can reach them either.
    template <class Visit>
    void candidates(const ir::Rect& r, const std::vector<Stack>& stacks, Visit&& visit) {
        const int c = width_class(r.width());
        for (int k = std::max(0, c - width_class_reach); k <= c + width_class_reach; ++k) {
            // A lowest rule of class k that overlaps r starts less than 2^(k+1) left of it.
            const std::int64_t first = cell_of(r.x0 - std::ldexp(1.0, k + 1), k);
            const std::int64_t last = cell_of(r.x1, k);
            for (std::int64_t x = first; x <= last; ++x) {
                const auto it = cells_.find({k, x});
                if (it == cells_.end())
                    continue;
                std::vector<std::size_t>& cell = it->second;
                for (std::size_t i = 0; i < cell.size();) {
                    if (!(r.y0 - stacks[cell[i]].back().y1 <= max_rule_gap_pt)) {
                        cell[i] = cell.back();
                        cell.pop_back();
                        continue;
                    }
                    visit(cell[i++]);
                }
            }
        }
    }

  private:
    using Key = std::pair<int, std::int64_t>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::int64_t>()(k.second * 131 + k.first);
        }
    };
    static Key key(const ir::Rect& t) {
        const int c = width_class(t.width());
        return {c, cell_of(t.x0, c)};
    }
    std::unordered_map<Key, std::vector<std::size_t>, KeyHash> cells_;
};

// Groups the rules (sorted by top) into stacks: each rule joins the stack whose lowest rule it
// continues best, or starts one.
std::vector<Stack> stack_rules(std::span<const ir::Rect> rules, std::span<const ir::Rect> figures,
                               std::span<const CaptionAnchor> captions,
                               std::span<const SubCaption> subcaptions) {
    std::vector<Stack> stacks;
    OpenStacks open;
    for (const ir::Rect& r : rules) {
        std::optional<std::size_t> best;
        float best_ratio = 0.0f;
        if (can_join(r)) {
            open.candidates(r, stacks, [&](std::size_t s) {
                const ir::Rect& t = stacks[s].back();
                const float ratio = overlap_ratio(t, r);
                if (!(ratio >= min_overlap_ratio) || !(width_ratio(t, r) >= min_width_ratio))
                    return;
                if (separated(t, r, figures, captions, subcaptions))
                    return;
                // Stacks are numbered in creation order; the later one wins equal ratios.
                if (!best || ratio > best_ratio || (ratio == best_ratio && s > *best)) {
                    best = s;
                    best_ratio = ratio;
                }
            });
        }
        if (best) {
            open.remove(*best, stacks[*best].back());
            stacks[*best].push_back(r);
        } else {
            stacks.push_back({r});
        }
        const std::size_t s = best.value_or(stacks.size() - 1);
        open.add(s, stacks[s].back());
    }
    return stacks;
}

bool plausible(const Stack& stack, float body_size) {
    if (stack.size() < 2)
        return false;
    return std::any_of(stack.begin(), stack.end(), [&](const ir::Rect& r) {
        return r.width() >= min_table_width_bodies * body_size;
    });
}

// The stacks that may hold a table, in order. A narrow table set beside a wide one in the same
// float (two tables side by side, each with its own rules) draws its top and bottom rules at
// the heights of its neighbour's: it is a table too, though no rule of it is wide.
std::vector<Stack> plausible_stacks(std::span<const Stack> stacks, float body_size) {
    std::vector<bool> wide(stacks.size());
    for (std::size_t i = 0; i < stacks.size(); ++i)
        wide[i] = plausible(stacks[i], body_size);
    const float level = same_level_bodies * body_size;
    const auto beside_a_wide_one = [&](const Stack& s) {
        if (s.size() < 2 || stacks.size() > max_rules_for_vertical ||
            !(s.front().width() >= min_beside_width_bodies * body_size))
            return false;
        for (std::size_t j = 0; j < stacks.size(); ++j) {
            if (!wide[j])
                continue;
            const Stack& w = stacks[j];
            const bool apart = s.back().x1 < w.front().x0 || w.back().x1 < s.front().x0;
            if (apart && std::fabs(s.front().y0 - w.front().y0) <= level &&
                std::fabs(s.back().y1 - w.back().y1) <= level)
                return true;
        }
        return false;
    };
    std::vector<Stack> kept;
    for (std::size_t i = 0; i < stacks.size(); ++i)
        if (wide[i] || beside_a_wide_one(stacks[i]))
            kept.push_back(stacks[i]);
    return kept;
}

// ------------------------------------------------------------------------------------------
// Member lines and rows

// The index of the stack's last rule whose top is above a baseline; the first rule when none is.
std::size_t rule_above(const Stack& stack, float baseline) {
    // Rules join stacks in order of their tops, so each stack is sorted by top.
    const auto first_below = std::partition_point(
        stack.begin() + 1, stack.end(), [&](const ir::Rect& r) { return r.y0 < baseline; });
    return static_cast<std::size_t>(first_below - stack.begin()) - 1;
}

// Whether a line stands under the stack's last rule above it and over the next one: its middle
// lies within one body size of the span of that pair. A running-head rule or a wide table's rule
// may stack with the rules of a table in one column; the lines of the other column beside that
// table are not under the table's own rules and stay prose.
bool between_rules(const Stack& stack, const Line& line, float body_size) {
    const std::size_t above = rule_above(stack, line.baseline);
    const ir::Rect& a = stack[above];
    const ir::Rect& b = stack[std::min(above + 1, stack.size() - 1)];
    const float m = middle(line.bbox);
    return std::min(a.x0, b.x0) - body_size <= m && m <= std::max(a.x1, b.x1) + body_size;
}

// One table row: the member lines on one baseline, left to right.
struct Row {
    float baseline = 0.0f;
    std::vector<std::size_t> lines;
};

bool side_by_side(const Line& a, const Line& b) {
    return !(std::min(a.bbox.x1, b.bbox.x1) > std::max(a.bbox.x0, b.bbox.x0));
}

// The rows of member lines sorted by baseline. Line building cuts a row that crosses the page's
// column gutter into pieces on one baseline; they are one row of the table again.
std::vector<Row> rows_of(std::span<const Line> lines, std::span<const std::size_t> members,
                         float body_size) {
    std::vector<Row> rows;
    for (const std::size_t k : members) {
        const Line& line = lines[k];
        if (!rows.empty()) {
            Row& row = rows.back();
            const bool level =
                std::fabs(line.baseline - row.baseline) <= same_row_bodies * body_size;
            if (level && std::all_of(row.lines.begin(), row.lines.end(),
                                     [&](std::size_t j) { return side_by_side(lines[j], line); })) {
                row.lines.push_back(k);
                continue;
            }
        }
        rows.push_back({line.baseline, {k}});
    }
    for (Row& row : rows)
        std::stable_sort(row.lines.begin(), row.lines.end(), [&](std::size_t a, std::size_t b) {
            return ir::total_less(lines[a].bbox.x0, lines[b].bbox.x0);
        });
    return rows;
}

// The rules that enclose the rows: from the one right above the first row to the one right
// below the last. A running-head rule, or the last rule of a table or figure above, may have
// joined the stack without a row between it and the table; it is none of the table's rules and
// must not widen its box or be taken for the rule under its header. Neither is the outer rule
// of a doubled top or bottom rule.
std::span<const ir::Rect> own_rules(const Stack& stack, std::span<const Row> rows) {
    const std::size_t first = rule_above(stack, rows.front().baseline);
    const std::size_t last =
        std::min(rule_above(stack, rows.back().baseline) + 1, stack.size() - 1);
    if (last <= first)
        return stack;
    return std::span<const ir::Rect>(stack).subspan(first, last - first + 1);
}

// ------------------------------------------------------------------------------------------
// Grid

// A stretch of one-point bins [start, end) that is all ink or all gap. Bin positions are whole
// numbers kept as doubles, which hold them exactly at any page size a table can have.
struct Run {
    double start = 0.0;
    double end = 0.0;
    bool ink = false;
};

// The bins of the table's width, by how many rows put ink in each: more than `threshold` rows
// make ink. Each row counts once per bin however many of its words touch it. Computed from the
// words' spans rather than a bin array so that the work follows the number of words, not the
// width, which a damaged page may make enormous.
std::vector<Run> ink_runs(std::span<const Row> rows, std::span<const Line> lines, float left,
                          double last_bin, double bin_count, std::size_t threshold) {
    std::vector<std::pair<double, int>> edges;
    std::vector<std::pair<double, double>> spans;
    for (const Row& row : rows) {
        spans.clear();
        for (const std::size_t k : row.lines) {
            for (const Word& w : lines[k].words) {
                if (!(w.bbox.x1 >= w.bbox.x0))
                    continue; // malformed or NaN box: no ink
                const double lo =
                    std::clamp(static_cast<double>(std::floor(w.bbox.x0 - left)), 0.0, last_bin);
                const double hi =
                    std::clamp(static_cast<double>(std::ceil(w.bbox.x1 - left)), 0.0, bin_count);
                if (hi > lo)
                    spans.emplace_back(lo, hi);
            }
        }
        std::sort(spans.begin(), spans.end());
        // One count per row and bin: overlapping words of a row merge first.
        for (std::size_t i = 0; i < spans.size();) {
            const double lo = spans[i].first;
            double hi = spans[i].second;
            for (++i; i < spans.size() && spans[i].first <= hi; ++i)
                hi = std::max(hi, spans[i].second);
            edges.emplace_back(lo, 1);
            edges.emplace_back(hi, -1);
        }
    }
    std::sort(edges.begin(), edges.end());

    std::vector<Run> runs;
    const auto push = [&](double start, double end, long count) {
        const bool ink = count > static_cast<long>(threshold);
        if (!runs.empty() && runs.back().ink == ink)
            runs.back().end = end;
        else
            runs.push_back({start, end, ink});
    };
    double at = 0.0;
    long count = 0;
    for (std::size_t i = 0; i < edges.size();) {
        const double x = edges[i].first;
        if (x > at)
            push(at, x, count);
        for (; i < edges.size() && edges[i].first == x; ++i)
            count += edges[i].second;
        at = x;
    }
    if (at < bin_count)
        push(at, bin_count, count);
    return runs;
}

struct Column {
    float x0 = 0.0f;
    float x1 = 0.0f;
};

// Columns are stretches of ink; a blank narrower than `min_gap` bins is bridged as a word space
// inside a column. Blank bins before the first ink and after the last are margin.
std::vector<Column> columns_of(std::span<const Run> runs, float left, double bin_count,
                               float min_gap) {
    std::vector<Column> columns;
    const auto close = [&](double start, double end) {
        if (end > start)
            columns.push_back({static_cast<float>(left + start), static_cast<float>(left + end)});
    };
    bool open = false, pending = false;
    double start = 0.0; // of the column being read
    double blank = 0.0; // start of the blank that follows it so far, when pending
    for (const Run& run : runs) {
        if (!run.ink) {
            if (open && !pending) {
                pending = true;
                blank = run.start;
            }
            continue;
        }
        if (!open) {
            open = true;
            start = run.start;
        } else if (pending && !(run.start - blank < min_gap)) {
            close(start, blank);
            start = run.start;
        }
        pending = false;
    }
    if (open)
        close(start, pending ? blank : bin_count);
    return columns;
}

// The first column that holds a word's middle.
std::optional<std::size_t> column_holding(const Word& word, std::span<const Column> columns) {
    const float m = middle(word.bbox);
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].x0 <= m && m <= columns[c].x1)
            return c;
    return std::nullopt;
}

// The column nearest a word's middle, the first on ties.
std::size_t nearest_column(const Word& word, std::span<const Column> columns) {
    const float m = middle(word.bbox);
    std::size_t best = 0;
    float best_distance = 0.0f;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const float distance = m < columns[c].x0 ? columns[c].x0 - m : m - columns[c].x1;
        if (c == 0 || distance < best_distance) {
            best = c;
            best_distance = distance;
        }
    }
    return best;
}

// The column of each word of a row (words left to right). A word whose middle lies in no column
// usually belongs to a cell wider than its column, such as a header over a column of short
// numbers: when the words set closer to it than a column gap fall in one column, it joins them.
// Otherwise it goes to the nearest column.
std::vector<std::size_t> assign_columns(std::span<const Word* const> words,
                                        std::span<const Column> columns, float min_gap) {
    std::vector<std::size_t> out(words.size());
    std::vector<std::optional<std::size_t>> held(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        held[i] = column_holding(*words[i], columns);
    for (std::size_t start = 0; start < words.size();) {
        std::size_t end = start + 1;
        while (end < words.size() && words[end]->bbox.x0 - words[end - 1]->bbox.x1 < min_gap)
            ++end;
        std::optional<std::size_t> phrase_column;
        bool agree = true;
        for (std::size_t i = start; i < end; ++i) {
            if (!held[i])
                continue;
            if (phrase_column && *phrase_column != *held[i])
                agree = false;
            phrase_column = held[i];
        }
        for (std::size_t i = start; i < end; ++i) {
            if (held[i])
                out[i] = *held[i];
            else
                out[i] =
                    phrase_column && agree ? *phrase_column : nearest_column(*words[i], columns);
        }
        start = end;
    }
    return out;
}

std::size_t filled_cells(const std::vector<std::string>& row) {
    return static_cast<std::size_t>(
        std::count_if(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); }));
}

bool share_a_column(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t c = 0; c < a.size() && c < b.size(); ++c)
        if (!a[c].empty() && !b[c].empty())
            return true;
    return false;
}

// Appends the cells of `from` to those of `into`, column by column.
void append_cells(std::vector<std::string>& into, const std::vector<std::string>& from) {
    for (std::size_t c = 0; c < into.size() && c < from.size(); ++c) {
        if (from[c].empty())
            continue;
        if (!into[c].empty())
            into[c] += ' ';
        into[c] += from[c];
    }
}

// A cell that spans two lines of its neighbours is set on its own baseline halfway between
// theirs, closer to each than two lines of text can stand: "Device" beside a header of two-line
// column titles ("# of / beams"), or a value beside the two rows it holds for. In the header
// such a cell makes its neighbours and itself one header row (the titles' lines are one cell
// each); in the body it belongs to the row it starts in, the one above.
void join_centred_cells(std::vector<std::vector<std::string>>& rows, std::vector<float>& baselines,
                        std::vector<float>& sizes, float header_bottom) {
    for (std::size_t k = 1; k + 1 < rows.size();) {
        const float reach =
            centred_reach_sizes * std::max({sizes[k - 1], sizes[k], sizes[k + 1]});
        const bool centred = baselines[k] - baselines[k - 1] < reach &&
                             baselines[k + 1] - baselines[k] < reach &&
                             filled_cells(rows[k]) >= 1 && !share_a_column(rows[k], rows[k - 1]) &&
                             !share_a_column(rows[k], rows[k + 1]);
        if (!centred) {
            ++k;
            continue;
        }
        const bool header = baselines[k + 1] < header_bottom;
        append_cells(rows[k - 1], rows[k]);
        std::size_t erase_to = k + 1;
        if (header) {
            append_cells(rows[k - 1], rows[k + 1]);
            erase_to = k + 2;
        }
        const auto first = static_cast<std::ptrdiff_t>(k);
        const auto last = static_cast<std::ptrdiff_t>(erase_to);
        rows.erase(rows.begin() + first, rows.begin() + last);
        baselines.erase(baselines.begin() + first, baselines.begin() + last);
        sizes.erase(sizes.begin() + first, sizes.begin() + last);
    }
}

// In a table ruled between its body rows, the lines between two rules are one row: a cell that
// takes several lines ("Tank / (Figs. 9(d), / 9(f))") sets its other lines alone, above and below
// the line that holds the rest of the row. Lines between two rules are joined into one row, cell
// by cell, when only one of them fills more than one cell; a group of full rows under one rule
// stays as it is. Needs a rule between two body rows, which tables with one rule under the
// header and one at the bottom lack.
void join_ruled_rows(std::span<const ir::Rect> rules, std::vector<std::vector<std::string>>& rows,
                     std::vector<float>& baselines) {
    if (rules.size() < ruled_rows_min_rules)
        return;
    std::vector<std::vector<std::string>> joined_rows;
    std::vector<float> joined_baselines;
    for (std::size_t i = 0; i < rows.size();) {
        // Rules are sorted by top; the rows between the same two of them form a group.
        const auto interval = [&](float baseline) {
            return std::partition_point(rules.begin(), rules.end(),
                                        [&](const ir::Rect& r) { return r.y0 < baseline; }) -
                   rules.begin();
        };
        const auto group = interval(baselines[i]);
        std::size_t end = i + 1;
        while (end < rows.size() && interval(baselines[end]) == group)
            ++end;
        std::size_t full = 0;
        for (std::size_t k = i; k < end; ++k)
            if (filled_cells(rows[k]) >= 2)
                ++full;
        if (end - i < 2 || full != 1) {
            for (std::size_t k = i; k < end; ++k) {
                joined_rows.push_back(std::move(rows[k]));
                joined_baselines.push_back(baselines[k]);
            }
        } else {
            std::vector<std::string> row = std::move(rows[i]);
            for (std::size_t k = i + 1; k < end; ++k)
                for (std::size_t c = 0; c < row.size() && c < rows[k].size(); ++c) {
                    if (rows[k][c].empty())
                        continue;
                    if (!row[c].empty())
                        row[c] += ' ';
                    row[c] += rows[k][c];
                }
            joined_rows.push_back(std::move(row));
            joined_baselines.push_back(baselines[i]);
        }
        i = end;
    }
    rows = std::move(joined_rows);
    baselines = std::move(joined_baselines);
}

// The grid of the rows (top to bottom) between the table's rules, or nothing when they do not
// make at least two columns with a row that fills two of them.
std::optional<Table> build(std::span<const ir::Rect> rules, std::span<const Line> lines,
                           std::span<const Row> rows, float body_size) {
    float left = rules.front().x0, right = rules.front().x1;
    for (const ir::Rect& r : rules) {
        left = std::min(left, r.x0);
        right = std::max(right, r.x1);
    }
    const float width = right - left;
    if (!(width > 0.0f))
        return std::nullopt;
    const double last_bin = std::ceil(static_cast<double>(width));
    const double bin_count = last_bin + 1.0;

    const auto threshold =
        static_cast<std::size_t>(std::floor(ink_share * static_cast<double>(rows.size())));
    const float min_gap = std::max(min_column_gap_bodies * body_size, min_column_gap_pt);
    const std::vector<Run> runs = ink_runs(rows, lines, left, last_bin, bin_count, threshold);
    const std::vector<Column> columns = columns_of(runs, left, bin_count, min_gap);
    if (columns.size() < 2)
        return std::nullopt;

    Table table;
    bool filled = false;
    std::vector<const Word*> words;
    for (const Row& row : rows) {
        words.clear();
        for (const std::size_t k : row.lines) {
            for (const Word& w : lines[k].words)
                words.push_back(&w);
            table.lines.push_back(k);
        }
        const std::vector<std::size_t> assigned = assign_columns(words, columns, min_gap);
        std::vector<std::string> cells(columns.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::string& cell = cells[assigned[i]];
            if (!cell.empty())
                cell += ' ';
            cell += words[i]->text;
        }
        const auto used = std::count_if(cells.begin(), cells.end(),
                                        [](const std::string& c) { return !c.empty(); });
        filled = filled || used >= 2;
        table.rows.push_back(std::move(cells));
    }
    if (!filled)
        return std::nullopt;

    std::vector<float> baselines, sizes;
    for (const Row& row : rows) {
        baselines.push_back(row.baseline);
        float size = 0.0f;
        for (const std::size_t k : row.lines)
            size = std::max(size, lines[k].size);
        sizes.push_back(size);
    }
    const float header_bottom =
        rules.size() >= 3 ? rules[1].y1 : -std::numeric_limits<float>::infinity();
    join_centred_cells(table.rows, baselines, sizes, header_bottom);
    join_ruled_rows(rules, table.rows, baselines);

    table.bbox = {left, rules.front().y0, right, rules.back().y1};
    // Rows above the rule under the header; rules further down play no part in the grid.
    if (rules.size() >= 3) {
        const float header_rule_bottom = rules[1].y1;
        while (table.header_rows < baselines.size() &&
               baselines[table.header_rows] < header_rule_bottom)
            ++table.header_rows;
    }
    return table;
}

} // namespace

std::vector<CaptionAnchor> caption_lines(std::span<const Line> lines) {
    std::vector<CaptionAnchor> anchors;
    for (const Line& line : lines)
        if (is_caption_line(line))
            anchors.push_back({line.baseline, middle(line.bbox)});
    return anchors;
}

namespace {

bool in_a_figure(const ir::Rect& r, std::span<const ir::Rect> figures) {
    return std::any_of(figures.begin(), figures.end(),
                       [&](const ir::Rect& f) { return contains(f, r); });
}

// Tables ruled with vertical lines between their columns often draw a single horizontal rule,
// under the header; the vertical rules then run from the top of the table to its bottom. Where
// such a run reaches past a horizontal rule it crosses, the table's missing rule is taken at the
// run's end, so that the table is closed there as if the rule were drawn.
std::vector<ir::Rect> closing_rules(std::span<const ir::Rect> rules,
                                    std::span<const ir::Rect> verticals, float body_size) {
    std::vector<ir::Rect> added;
    if (verticals.empty() || rules.size() > max_rules_for_vertical ||
        verticals.size() > max_rules_for_vertical)
        return added;
    const float reach = vertical_reach_bodies * body_size;
    // Whether a horizontal rule over [x0, x1] already lies at y.
    const auto drawn_at = [&](float x0, float x1, float y) {
        const auto near = [&](const ir::Rect& r) {
            return std::fabs(r.y0 - y) <= touch_pt && r.x0 <= x1 && r.x1 >= x0;
        };
        return std::any_of(rules.begin(), rules.end(), near) ||
               std::any_of(added.begin(), added.end(), near);
    };
    for (const ir::Rect& h : rules) {
        if (!(h.width() >= min_table_width_bodies * body_size) || !std::isfinite(h.width()))
            continue;
        // The vertical rules inside the rule's span that touch it, and those that touch them.
        float top = h.y0, bottom = h.y1;
        bool crossed = false;
        // Verticals given in page order join in a pass or two; a few passes bound the work on
        // damaged pages.
        bool grew = true;
        for (int pass = 0; grew && pass < max_chain_passes; ++pass) {
            grew = false;
            for (const ir::Rect& v : verticals) {
                if (!(v.x0 >= h.x0 - touch_pt && v.x1 <= h.x1 + touch_pt))
                    continue;
                if (!(v.y0 <= bottom + touch_pt && v.y1 >= top - touch_pt))
                    continue;
                crossed = true;
                if (v.y0 < top) {
                    top = v.y0;
                    grew = true;
                }
                if (v.y1 > bottom) {
                    bottom = v.y1;
                    grew = true;
                }
            }
        }
        if (!crossed || !std::isfinite(top) || !std::isfinite(bottom))
            continue;
        if (h.y0 - top >= reach && !drawn_at(h.x0, h.x1, top))
            added.push_back({h.x0, top, h.x1, top});
        if (bottom - h.y1 >= reach && !drawn_at(h.x0, h.x1, bottom))
            added.push_back({h.x0, bottom, h.x1, bottom});
    }
    return added;
}

struct Found {
    std::vector<Table> tables;
    std::vector<bool> consumed;
};

// The tables of the stacks, in stack order, from lines in any order.
Found tables_of(std::span<const Stack> stacks, std::span<const Line> lines, float body_size) {
    // Rows come top to bottom, lines on one baseline in their reading order. A line without a
    // baseline lies between no rules.
    std::vector<std::size_t> by_baseline;
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (!std::isnan(lines[k].baseline))
            by_baseline.push_back(k);
    std::stable_sort(by_baseline.begin(), by_baseline.end(), [&](std::size_t a, std::size_t b) {
        return ir::total_less(lines[a].baseline, lines[b].baseline);
    });

    Found found;
    found.consumed.assign(lines.size(), false);
    std::vector<std::size_t> members;
    for (const Stack& stack : stacks) {
        float left = stack.front().x0, right = stack.front().x1;
        for (const ir::Rect& r : stack) {
            left = std::min(left, r.x0);
            right = std::max(right, r.x1);
        }
        const float top = stack.front().y0, bottom = stack.back().y1;

        // The lines with a baseline strictly between the top and the bottom rule, already in
        // the order of their baselines.
        const auto first =
            std::partition_point(by_baseline.begin(), by_baseline.end(),
                                 [&](std::size_t k) { return !(lines[k].baseline > top); });
        const auto last = std::partition_point(
            first, by_baseline.end(), [&](std::size_t k) { return lines[k].baseline < bottom; });
        members.clear();
        for (auto it = first; it != last; ++it) {
            const Line& line = lines[*it];
            const float m = middle(line.bbox);
            if (!found.consumed[*it] && left - body_size <= m && m <= right + body_size &&
                between_rules(stack, line, body_size))
                members.push_back(*it);
        }
        if (members.size() < 2)
            continue;

        if (is_algorithm_caption(lines[members.front()]))
            continue;
        // Pieces of one line on one baseline are a single row: still a ruled box, not a table.
        const std::vector<Row> rows = rows_of(lines, members, body_size);
        if (rows.size() < 2)
            continue;
        std::optional<Table> table = build(own_rules(stack, rows), lines, rows, body_size);
        if (!table)
            continue;
        for (const std::size_t k : members)
            found.consumed[k] = true;
        found.tables.push_back(std::move(*table));
    }
    return found;
}

// Where two tables stand side by side, an x between them and the heights they share.
struct Cut {
    float x = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

std::vector<Cut> side_by_side(std::span<const Stack> stacks) {
    struct Extent {
        float left, right, top, bottom;
    };
    std::vector<Extent> extents;
    for (const Stack& stack : stacks) {
        Extent e{stack.front().x0, stack.front().x1, stack.front().y0, stack.back().y1};
        for (const ir::Rect& r : stack) {
            e.left = std::min(e.left, r.x0);
            e.right = std::max(e.right, r.x1);
        }
        if (std::isfinite(e.left) && std::isfinite(e.right))
            extents.push_back(e);
    }
    std::vector<Cut> cuts;
    if (extents.size() > max_rules_for_vertical)
        return cuts;
    for (const Extent& a : extents)
        for (const Extent& b : extents)
            if (a.right < b.left && a.top < b.bottom && b.top < a.bottom) {
                if (cuts.size() == max_cuts)
                    return {};
                cuts.push_back({(a.right + b.left) * 0.5f, std::max(a.top, b.top),
                                std::min(a.bottom, b.bottom)});
            }
    return cuts;
}

// Lines cut where they cross the space between two tables side by side: line building joins the
// rows of both tables on one baseline into one line.
struct Pieces {
    std::vector<Line> lines;
    std::vector<std::size_t> source; // the input line of each piece
    bool cut = false;
};

Pieces cut_lines(std::span<const Line> lines, std::span<const Cut> cuts) {
    Pieces out;
    std::vector<float> xs;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& line = lines[k];
        xs.clear();
        for (const Cut& c : cuts)
            if (c.top < line.baseline && line.baseline < c.bottom && line.bbox.x0 < c.x &&
                c.x < line.bbox.x1)
                xs.push_back(c.x);
        std::sort(xs.begin(), xs.end());
        // Words go to the stretch between cuts that holds their middle.
        std::vector<Line> parts;
        std::size_t part = 0;
        for (const Word& w : line.words) {
            const float m = middle(w.bbox);
            const auto at = static_cast<std::size_t>(
                std::upper_bound(xs.begin(), xs.end(), m, [](float v, float x) { return v < x; }) -
                xs.begin());
            if (parts.empty() || at != part) {
                Line piece;
                piece.baseline = line.baseline;
                piece.size = line.size;
                piece.bold = line.bold;
                piece.italic = line.italic;
                piece.bbox = {w.bbox.x0, line.bbox.y0, w.bbox.x1, line.bbox.y1};
                parts.push_back(std::move(piece));
                part = at;
            }
            Line& piece = parts.back();
            piece.bbox.x0 = std::min(piece.bbox.x0, w.bbox.x0);
            piece.bbox.x1 = std::max(piece.bbox.x1, w.bbox.x1);
            piece.words.push_back(w);
        }
        if (parts.size() < 2) {
            out.lines.push_back(line);
            out.source.push_back(k);
            continue;
        }
        out.cut = true;
        for (Line& piece : parts) {
            out.lines.push_back(std::move(piece));
            out.source.push_back(k);
        }
    }
    return out;
}

// The tables found among the pieces, with their member lines given as input lines again; none
// when a line was cut and only some of its pieces became rows, since lifting the line would lose
// the words of the others.
std::optional<std::vector<Table>> tables_of_pieces(std::span<const Stack> stacks,
                                                   const Pieces& pieces, std::size_t line_count,
                                                   float body_size) {
    Found found = tables_of(stacks, pieces.lines, body_size);
    std::vector<int> state(line_count, -1); // -1 unseen, 0 some piece free, 1 all taken
    for (std::size_t i = 0; i < pieces.lines.size(); ++i) {
        int& s = state[pieces.source[i]];
        const int taken = found.consumed[i] ? 1 : 0;
        s = s < 0 ? taken : std::min(s, taken);
    }
    for (std::size_t i = 0; i < pieces.lines.size(); ++i)
        if (found.consumed[i] && state[pieces.source[i]] == 0)
            return std::nullopt;
    for (Table& t : found.tables) {
        for (std::size_t& k : t.lines)
            k = pieces.source[k];
        t.lines.erase(std::unique(t.lines.begin(), t.lines.end()), t.lines.end());
    }
    // Tables side by side share their lines, so they are placed at the same point of the text:
    // there they read from left to right, whichever was drawn first.
    std::stable_sort(found.tables.begin(), found.tables.end(), [](const Table& a, const Table& b) {
        const std::size_t la = a.lines.empty() ? 0 : a.lines.front();
        const std::size_t lb = b.lines.empty() ? 0 : b.lines.front();
        if (la != lb)
            return la < lb;
        return ir::total_less(a.bbox.x0, b.bbox.x0);
    });
    return std::move(found.tables);
}

} // namespace

std::vector<Table> detect(const ir::PageRaw& page, std::span<const Line> lines,
                          std::span<const ir::Rect> figures, float body_size) {
    std::vector<ir::Rect> rules, verticals;
    for (const ir::PathItem& path : page.paths) {
        if (path.kind == ir::PathKind::HorizontalRule && !in_a_figure(path.bbox, figures))
            rules.push_back(path.bbox);
        else if (path.kind == ir::PathKind::VerticalRule && !in_a_figure(path.bbox, figures))
            verticals.push_back(path.bbox);
    }
    if (rules.empty())
        return {};
    const std::vector<ir::Rect> closing = closing_rules(rules, verticals, body_size);
    rules.insert(rules.end(), closing.begin(), closing.end());
    if (rules.size() < 2)
        return {};
    std::stable_sort(rules.begin(), rules.end(), [](const ir::Rect& a, const ir::Rect& b) {
        return ir::total_less(a.y0, b.y0);
    });

    // By height, for the look between two rules; an anchor without a height is between none.
    std::vector<CaptionAnchor> captions = caption_lines(lines);
    std::erase_if(captions, [](const CaptionAnchor& a) { return std::isnan(a.y); });
    std::stable_sort(
        captions.begin(), captions.end(),
        [](const CaptionAnchor& a, const CaptionAnchor& b) { return ir::total_less(a.y, b.y); });
    const std::vector<SubCaption> subcaptions = subcaption_lines(lines);
    const std::vector<Stack> stacks =
        plausible_stacks(stack_rules(rules, figures, captions, subcaptions), body_size);

    const std::vector<Cut> cuts = side_by_side(stacks);
    if (!cuts.empty()) {
        const Pieces pieces = cut_lines(lines, cuts);
        if (pieces.cut) {
            if (auto tables = tables_of_pieces(stacks, pieces, lines.size(), body_size))
                return std::move(*tables);
        }
    }
    return tables_of(stacks, lines, body_size).tables;
}

} // namespace quillstone::table
