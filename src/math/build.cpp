#include "math/build.hpp"

#include "math/latex.hpp"
#include "math/symbols.hpp"
#include "text/chars.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace quillstone::math::build {

namespace {

// Rules may lie this far above or below a formula's glyphs and still belong to it.
constexpr float rule_reach_pt = 2.0f;
// A bar has material above it when a baseline lies at most this far below its top (and below
// it likewise from its bottom).
constexpr float bar_slack_pt = 1.0f;
constexpr float bar_min_width = 0.9f;     // × the region's dominant size
constexpr float tall_factor = 1.1f;       // a big operator taller than this × size has limits
constexpr float script_max_size = 0.92f;  // scripts are set smaller than this × size
constexpr float script_min_shift = 0.12f; // and raised or lowered by more than this × size
// A glyph set at script size proper (below this × size) needs less shift to be a script: some
// fonts lower a lone subscript by barely a tenth of the size.
constexpr float script_size = 0.8f;
constexpr float small_script_shift = 0.07f;
// The scripts of a tall delimiter start within this × size of it.
constexpr float delimiter_script_gap = 0.6f;
constexpr float word_gap = 0.28f;         // a gap wider than this × size is a space
// Sizes closer than this share a bucket when the dominant size is weighed.
constexpr float size_tolerance = 0.3f;
constexpr float empty_size = 10.0f;
// The two rules of a horizontal brace lie on one level (within this many points), are each at
// least this long (× size) and leave a gap for the middle tip of at most this (× size).
constexpr float brace_level_slack = 0.1f;
constexpr float brace_min_arm = 0.5f;
constexpr float brace_tip_gap = 1.5f;
// Its rules are as thick as the brace's tips, three times a fraction bar (× size).
constexpr float brace_thickness = 0.08f;
// Rows of a matrix lie this far apart (× size) at least; its cells are set wider apart than
// this.
constexpr float row_gap = 0.6f;
constexpr float cell_gap = 0.8f;
// A short fraction bar is at least this long (× size), has its numerator and denominator
// within this reach of it and overhanging it by no more than this; in formulas of more items
// than this it is not looked for, which keeps the search linear.
constexpr float short_bar_min_width = 0.3f;
constexpr float bar_reach = 0.6f;
constexpr float bar_overhang = 0.2f;
constexpr std::size_t short_bar_max_items = 2000;
// The bar over a radicand starts within this × size of the radical sign's top right corner.
constexpr float vinculum_slack = 0.3f;
// Pieces of one tall delimiter line up within this × size.
constexpr float piece_slack = 0.3f;
// The main size of a formula covers at least this share of its width.
constexpr float main_share = 0.15f;

constexpr char32_t radical_sign = 0x221A;

bool is_delimiter(char32_t c) {
    switch (c) {
    case U'(': case U')': case U'[': case U']': case U'{': case U'}': case U'|':
    case 0x2016: // double vertical line
    case 0x2308: case 0x2309: case 0x230A: case 0x230B: // ceiling and floor
    case 0x27E8: case 0x27E9: // angle brackets
        return true;
    default:
        return false;
    }
}

// Some fonts map the pieces of tall delimiters to the private-use code points Adobe's Symbol
// font gives them (U+F8EB-U+F8FE, without the integral's extension U+F8F5). Each piece reads
// as the delimiter it helps draw, so the stacked pieces join into that one delimiter.
char32_t delimiter_of_piece(char32_t c) {
    switch (c) {
    case 0xF8EB: case 0xF8EC: case 0xF8ED: return U'(';
    case 0xF8EE: case 0xF8EF: case 0xF8F0: return U'[';
    case 0xF8F1: case 0xF8F2: case 0xF8F3: case 0xF8F4: return U'{';
    case 0xF8F6: case 0xF8F7: case 0xF8F8: return U')';
    case 0xF8F9: case 0xF8FA: case 0xF8FB: return U']';
    case 0xF8FC: case 0xF8FD: case 0xF8FE: return U'}';
    default: return c;
    }
}

bool is_big_operator(char32_t c) {
    switch (c) {
    case 0x220F: // product
    case 0x2210: // coproduct
    case 0x2211: // sum
    case 0x222B: // integral
    case 0x222C: // double integral
    case 0x222E: // contour integral
    case 0x22C2: // n-ary intersection
    case 0x22C3: // n-ary union
        return true;
    default:
        return false;
    }
}

// The LaTeX command of a mathematical accent, in its spacing or combining form.
std::optional<std::string_view> accent_command(char32_t c) {
    switch (c) {
    case 0x20D7: // combining right arrow above
        return "\\vec";
    case 0x00AF: case 0x02C9: case 0x0304: // macron
        return "\\bar";
    case 0x02C6: case 0x0302: // circumflex
        return "\\hat";
    case 0x02DC: case 0x0303: // tilde
        return "\\tilde";
    case 0x02D9: case 0x0307: // dot above
        return "\\dot";
    case 0x00A8: case 0x0308: // diaeresis
        return "\\ddot";
    case 0x02C7: case 0x030C: // caron
        return "\\check";
    case 0x02D8: case 0x0306: // breve
        return "\\breve";
    default:
        return std::nullopt;
    }
}

bool is_negation_slash(char32_t c) { return c == U'/' || c == 0x0338; }

// A slash overprinted on a symbol: their horizontal middles within a fifth of the symbol's
// width or two points, and overlapping vertically.
bool centred_on(const Item& slash, const Item& symbol) {
    const float a = (slash.rect.x0 + slash.rect.x1) / 2.0f;
    const float b = (symbol.rect.x0 + symbol.rect.x1) / 2.0f;
    return std::abs(a - b) <= std::max(0.2f * symbol.rect.width(), 2.0f) &&
           std::min(slash.rect.y1, symbol.rect.y1) > std::max(slash.rect.y0, symbol.rect.y0);
}

// The LaTeX of a negated relation.
std::string negated(char32_t relation) {
    switch (relation) {
    case U'=':
        return "\\neq ";
    case 0x2208: // element of
        return "\\notin ";
    case 0x2203: // there exists
        return "\\nexists ";
    default:
        break;
    }
    std::string tex = symbol_text(relation);
    return "\\not" + std::string(tex.front() == '\\' ? "" : " ") + tex;
}

// An accent over a letter: overlapping it horizontally and ending above its middle.
bool sits_over(const Item& accent, const Item& letter) {
    return std::min(accent.rect.x1, letter.rect.x1) > std::max(accent.rect.x0, letter.rect.x0) &&
           accent.rect.y1 <= (letter.rect.y0 + letter.rect.y1) / 2.0f;
}

NodePtr boxed(Node node) { return std::make_unique<Node>(std::move(node)); }

bool overlaps_horizontally(const ir::Rect& a, const ir::Rect& b) {
    return std::min(a.x1, b.x1) > std::max(a.x0, b.x0);
}

float middle_y(const ir::Rect& r) { return (r.y0 + r.y1) / 2.0f; }

constexpr std::size_t unowned = std::numeric_limits<std::size_t>::max();
// Limits are looked for among this many items on either side of their operator, which keeps
// the search linear however long the formula.
constexpr std::size_t limit_window = 256;
constexpr float limit_gap = 0.5f;   // × size between the pieces of one limit
constexpr float limit_rows = 2.0f;  // × size: how far stacked rows of one limit spread
// The symbols of one run of a limit follow each other closer than this × size, on one level
// (middles within this × size).
constexpr float run_gap = 0.2f;
// Material stacked over or under a name or symbol starts within this × size of it; further off
// it is the next row of an array or the line above.
constexpr float stack_reach = 0.8f;
// Letters of one name stand closer than this × size; a thin space is wider.
constexpr float name_space = 0.12f;
constexpr float run_rise = 0.4f;
// A symbol of a limit continues one of this many most recent runs.
constexpr std::size_t open_runs = 8;
// A run of a limit is weighed against this many operators on either side of its own.
constexpr std::size_t neighbour_ops = 8;

// The limits of every tall big operator: the material above or below it that overlaps it
// horizontally, together with what continues that material sideways. A limit wider than its
// operator starts left of it, so it cannot be found by reading on from the operator.
struct Limits {
    std::vector<std::size_t> owner; // the operator an item is a limit of, or `unowned`

    // An operator's limits, in item order; they all lie within the search window.
    [[nodiscard]] std::vector<std::size_t> of(std::size_t op) const {
        std::vector<std::size_t> out;
        const std::size_t from = op > limit_window ? op - limit_window : 0;
        for (std::size_t k = from; k < owner.size() && k <= op + limit_window; ++k)
            if (owner[k] == op)
                out.push_back(k);
        return out;
    }
};

Limits claim_limits(std::span<const Item> items, float h) {
    Limits limits;
    limits.owner.assign(items.size(), unowned);
    const float tall = tall_factor * h;
    const auto tall_operator = [&](const Item& it) {
        return is_big_operator(it.ch) && it.rect.height() > tall;
    };
    std::vector<std::size_t> ops;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (tall_operator(items[i]))
            ops.push_back(i);
    const auto centre_x = [](const ir::Rect& r) { return (r.x0 + r.x1) / 2.0f; };

    // A limit is one or more runs of symbols, each centred under (or over) its own operator:
    // where operators stand side by side, a run belongs to the one nearest its centre, however
    // far it spreads ("\sum_{k=1} \prod_{j \notin \{k-1,k\}}").
    struct Run {
        float x0, x1, y;
        std::vector<std::size_t> members;
    };
    for (std::size_t p = 0; p < ops.size(); ++p) {
        const std::size_t i = ops[p];
        const Item& op = items[i];
        if (limits.owner[i] != unowned)
            continue;
        const std::size_t from = i > limit_window ? i - limit_window : 0;
        const std::size_t to = std::min(items.size(), i + limit_window + 1);
        const std::size_t near_from = p > neighbour_ops ? p - neighbour_ops : 0;
        const std::size_t near_to = std::min(ops.size(), p + neighbour_ops + 1);
        for (const bool above : {true, false}) {
            const auto beyond = [&](const Item& it) {
                const float m = middle_y(it.rect);
                return above ? m < op.rect.y0 : m > op.rect.y1;
            };
            std::vector<Run> runs;
            for (std::size_t k = from; k < to; ++k) {
                const Item& it = items[k];
                // Limits are set in script style, smaller than the operator's formula.
                if (k == i || limits.owner[k] != unowned || !beyond(it) || tall_operator(it) ||
                    !(it.size <= script_max_size * h))
                    continue;
                // Symbols come left to right, so a run goes on from one of the last few.
                Run* joined = nullptr;
                for (std::size_t r = runs.size(); r-- > 0 && r + open_runs >= runs.size();)
                    if (std::abs(middle_y(it.rect) - runs[r].y) <= run_rise * h &&
                        it.rect.x0 <= runs[r].x1 + run_gap * h && it.rect.x1 >= runs[r].x0) {
                        joined = &runs[r];
                        break;
                    }
                if (joined) {
                    joined->x1 = std::max(joined->x1, it.rect.x1);
                    joined->members.push_back(k);
                } else {
                    runs.push_back({it.rect.x0, it.rect.x1, middle_y(it.rect), {k}});
                }
            }
            // Keep the runs nearer this operator than any other.
            std::vector<Run> mine;
            for (Run& r : runs) {
                const float c = (r.x0 + r.x1) / 2.0f;
                const float own = std::abs(c - centre_x(op.rect));
                bool nearest = true;
                for (std::size_t q = near_from; q < near_to && nearest; ++q)
                    if (q != p && std::abs(c - centre_x(items[ops[q]].rect)) < own)
                        nearest = false;
                if (nearest)
                    mine.push_back(std::move(r));
            }
            std::vector<bool> taken(mine.size());
            float x0 = 0, x1 = 0, y = 0;
            bool seeded = false;
            for (std::size_t c = 0; c < mine.size(); ++c) {
                if (!(std::min(mine[c].x1, op.rect.x1) > std::max(mine[c].x0, op.rect.x0)))
                    continue;
                taken[c] = true;
                x0 = seeded ? std::min(x0, mine[c].x0) : mine[c].x0;
                x1 = seeded ? std::max(x1, mine[c].x1) : mine[c].x1;
                y = seeded ? y : mine[c].y;
                seeded = true;
            }
            if (!seeded)
                continue;
            // Runs close beside or stacked on those taken continue the limit: sweeps right,
            // left and right again each extend it by neighbours.
            const auto sweep = [&](std::size_t c) {
                const Run& r = mine[c];
                if (taken[c] || !(std::abs(r.y - y) <= limit_rows * h) ||
                    !(r.x0 <= x1 + limit_gap * h && r.x1 >= x0 - limit_gap * h))
                    return;
                taken[c] = true;
                x0 = std::min(x0, r.x0);
                x1 = std::max(x1, r.x1);
            };
            for (std::size_t c = 0; c < mine.size(); ++c)
                sweep(c);
            for (std::size_t c = mine.size(); c-- > 0;)
                sweep(c);
            for (std::size_t c = 0; c < mine.size(); ++c)
                sweep(c);
            for (std::size_t c = 0; c < mine.size(); ++c)
                if (taken[c])
                    for (const std::size_t k : mine[c].members)
                        limits.owner[k] = i;
        }
    }
    return limits;
}

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// An operator name set in letters (min, max, arg min, softmax) with a limit centred under it.
struct WordLimit {
    std::size_t first = 0, last = 0; // its first and last letter
    std::vector<std::size_t> limit;  // the items under it, in item order
};

// Operator names with limits under them. Their letters are full size, close together and set
// in one font (an upright name stops at the italic variable after it: "arg min f"); the limit
// is smaller, hangs below the baseline and is centred under the word, where a subscript would
// stand right of the last letter. A limit wider than its name ("lim" over "u > t") starts left
// of it and is followed sideways from the part under the name.
std::vector<WordLimit> claim_word_limits(std::span<const Item> items, float h, float t,
                                         std::vector<std::size_t>& owner) {
    std::vector<WordLimit> out;
    const float script_limit = script_max_size * h;
    const float gap = word_gap * h;
    std::size_t i = 0;
    while (i < items.size()) {
        const auto letter = [&](std::size_t k) {
            return owner[k] == unowned && is_ascii_letter(items[k].ch) &&
                   std::abs(items[k].size - h) <= size_tolerance;
        };
        if (!letter(i)) {
            ++i;
            continue;
        }
        std::vector<std::size_t> letters{i};
        std::size_t k = i + 1;
        for (; k < items.size(); ++k) {
            if (items[k].size <= script_limit)
                continue; // limits and scripts interleave with the letters in x order
            if (!letter(k) || items[k].font != items[i].font ||
                items[k].rect.x0 - items[letters.back()].rect.x1 > gap)
                break;
            letters.push_back(k);
        }
        const std::size_t next = letters.back() + 1;
        if (letters.size() >= 2) {
            const float x0 = items[letters.front()].rect.x0;
            const float x1 = items[letters.back()].rect.x1;
            WordLimit word{letters.front(), letters.back(), {}};
            // Candidates: small items wholly below the baseline, near the word.
            const std::size_t from = letters.front() > limit_window ? letters.front() - limit_window : 0;
            const std::size_t to = std::min(items.size(), next + limit_window);
            std::vector<std::size_t> candidates;
            for (std::size_t c = from; c < to; ++c) {
                const Item& it = items[c];
                if (owner[c] == unowned && it.size <= script_limit && it.rect.y0 >= t &&
                    it.rect.y0 <= t + stack_reach * h)
                    candidates.push_back(c);
            }
            std::vector<bool> taken(candidates.size());
            float lx0 = 0, lx1 = 0;
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                const Item& it = items[candidates[c]];
                const float centre = (it.rect.x0 + it.rect.x1) / 2.0f;
                if (!(centre > x0 + 0.1f * h && centre < x1 - 0.1f * h))
                    continue;
                lx0 = word.limit.empty() ? it.rect.x0 : std::min(lx0, it.rect.x0);
                lx1 = word.limit.empty() ? it.rect.x1 : std::max(lx1, it.rect.x1);
                taken[c] = true;
                word.limit.push_back(candidates[c]);
            }
            if (!word.limit.empty()) {
                // Sweep left and right: each sweep extends the limit by its neighbours.
                const float reach = limit_gap * h;
                const auto sweep = [&](std::size_t c) {
                    const Item& it = items[candidates[c]];
                    if (taken[c] || !(it.rect.x0 <= lx1 + reach && it.rect.x1 >= lx0 - reach))
                        return;
                    taken[c] = true;
                    lx0 = std::min(lx0, it.rect.x0);
                    lx1 = std::max(lx1, it.rect.x1);
                    word.limit.push_back(candidates[c]);
                };
                for (std::size_t c = candidates.size(); c-- > 0;)
                    sweep(c);
                for (std::size_t c = 0; c < candidates.size(); ++c)
                    sweep(c);
                std::sort(word.limit.begin(), word.limit.end());
                // Names set side by side with a thin space ("colim ker") run together; the
                // limit is centred under its own name, which may itself hold a thin space
                // ("arg min"). Of the runs of letters between spaces, the name is the range
                // whose middle is nearest the limit's.
                // Only runs reaching over the limit can be its name.
                std::vector<std::pair<std::size_t, std::size_t>> parts; // first, last letter
                std::size_t from_letter = 0;
                for (std::size_t l = 1; l <= letters.size(); ++l) {
                    if (l < letters.size() && items[letters[l]].rect.x0 -
                                                      items[letters[l - 1]].rect.x1 <=
                                                  name_space * h)
                        continue;
                    const float left = items[letters[from_letter]].rect.x0;
                    const float right = items[letters[l - 1]].rect.x1;
                    if (right >= lx0 - h && left <= lx1 + h)
                        parts.push_back({letters[from_letter], letters[l - 1]});
                    from_letter = l;
                }
                const float centre = (lx0 + lx1) / 2.0f;
                float best = std::numeric_limits<float>::infinity();
                for (std::size_t a = 0; a < parts.size(); ++a)
                    for (std::size_t b = a; b < parts.size(); ++b) {
                        const float left = items[parts[a].first].rect.x0;
                        const float right = items[parts[b].second].rect.x1;
                        const float off = std::abs((left + right) / 2.0f - centre);
                        if (off < best) {
                            best = off;
                            word.first = parts[a].first;
                            word.last = parts[b].second;
                        }
                    }
                for (const std::size_t c : word.limit)
                    owner[c] = word.first;
                out.push_back(std::move(word));
            }
        }
        i = next;
    }
    return out;
}

// A relation or operator symbol with material centred over or under it (\overset{def}{=},
// \underset{i}{\odot}).
struct SymbolLimits {
    std::size_t symbol = 0;
    std::vector<std::size_t> over, under; // in item order
};

// Symbols that may carry material over or under them: not letters, digits, punctuation,
// delimiters, big operators, radicals or accents, which have their own readings.
bool stacks_on(char32_t c) {
    if (c < 0x80)
        return c == U'=' || c == U'+' || c == U'-' || c == U'<' || c == U'>' || c == U'*' ||
               c == U'~';
    return !text::chars::is_alphabetic(c) && !text::chars::is_numeric(c) && !is_delimiter(c) &&
           !is_big_operator(c) && c != 0x221A && !accent_command(c) && c != 0x2032 &&
           c != 0x2033;
}

// Full-size symbols with smaller material centred right over them (wholly above their top)
// or under them (wholly below the baseline), followed sideways from there. Scripts stand
// beside their base, so they are neither.
std::vector<SymbolLimits> claim_symbol_limits(std::span<const Item> items, float h, float t,
                                              std::vector<std::size_t>& owner) {
    std::vector<SymbolLimits> out;
    const float script_limit = script_max_size * h;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& sym = items[i];
        if (owner[i] != unowned || !stacks_on(sym.ch) || !(std::abs(sym.size - h) <= size_tolerance))
            continue;
        const std::size_t from = i > limit_window ? i - limit_window : 0;
        const std::size_t to = std::min(items.size(), i + limit_window + 1);
        SymbolLimits found{i, {}, {}};
        for (const bool above : {true, false}) {
            const auto beyond = [&](const Item& it) {
                return above ? it.rect.y1 <= sym.rect.y0 + 0.05f * h &&
                                   it.rect.y1 >= sym.rect.y0 - stack_reach * h
                             : it.rect.y0 >= t && it.rect.y0 <= t + stack_reach * h;
            };
            std::vector<std::size_t> candidates;
            for (std::size_t k = from; k < to; ++k)
                if (k != i && owner[k] == unowned && items[k].size <= script_limit &&
                    beyond(items[k]))
                    candidates.push_back(k);
            std::vector<bool> taken(candidates.size());
            std::vector<std::size_t>& part = above ? found.over : found.under;
            float x0 = 0, x1 = 0;
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                const Item& it = items[candidates[c]];
                const float centre = (it.rect.x0 + it.rect.x1) / 2.0f;
                if (!(centre >= sym.rect.x0 && centre <= sym.rect.x1))
                    continue;
                x0 = part.empty() ? it.rect.x0 : std::min(x0, it.rect.x0);
                x1 = part.empty() ? it.rect.x1 : std::max(x1, it.rect.x1);
                taken[c] = true;
                part.push_back(candidates[c]);
            }
            if (part.empty())
                continue;
            const float reach = limit_gap * h;
            const auto sweep = [&](std::size_t c) {
                const Item& it = items[candidates[c]];
                if (taken[c] || !(it.rect.x0 <= x1 + reach && it.rect.x1 >= x0 - reach))
                    return;
                taken[c] = true;
                x0 = std::min(x0, it.rect.x0);
                x1 = std::max(x1, it.rect.x1);
                part.push_back(candidates[c]);
            };
            for (std::size_t c = candidates.size(); c-- > 0;)
                sweep(c);
            for (std::size_t c = 0; c < candidates.size(); ++c)
                sweep(c);
            std::sort(part.begin(), part.end());
            for (const std::size_t k : part)
                owner[k] = i;
        }
        if (!found.over.empty() || !found.under.empty())
            out.push_back(std::move(found));
    }
    return out;
}

struct SizeBucket {
    float size;
    float weight;
};

// Items grouped by size, each weighing its width: an item joins the first bucket within the
// tolerance of its size.
std::vector<SizeBucket> size_buckets(std::span<const Item> items) {
    std::vector<SizeBucket> buckets;
    // Finite bucket sizes lie at least the tolerance apart, so at most two of them are within
    // the tolerance of any size; the map finds them without walking every bucket. A non-finite
    // size is never within the tolerance of anything and keeps a bucket of its own.
    std::map<float, std::size_t> by_size;
    for (const Item& it : items) {
        const float w = std::max(it.rect.width(), 0.1f);
        std::optional<std::size_t> join;
        if (std::isfinite(it.size)) {
            for (auto at = by_size.upper_bound(it.size - size_tolerance);
                 at != by_size.end() && at->first < it.size + size_tolerance; ++at)
                if (std::abs(it.size - at->first) < size_tolerance && (!join || at->second < *join))
                    join = at->second;
        }
        // A box without a finite width counts as the narrowest.
        const float weight = std::isfinite(w) ? w : 0.1f;
        if (join) {
            buckets[*join].weight += weight;
        } else {
            if (std::isfinite(it.size))
                by_size.emplace(it.size, buckets.size());
            buckets.push_back({it.size, weight});
        }
    }
    return buckets;
}

// The heaviest bucket, the last of equal weights. There is one whenever there are items.
const SizeBucket& dominant_bucket(const std::vector<SizeBucket>& buckets) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < buckets.size(); ++k)
        if (buckets[k].weight >= buckets[best].weight)
            best = k;
    return buckets[best];
}

// The size of a formula's main line. Scripts and limits can outweigh the symbols they hang
// on ("∑_{i=1}^{n} H_i^{e+1}"), so the largest size that still covers a good share of the
// width is the one the scripts are measured against.
float main_size(std::span<const Item> items) {
    if (items.empty())
        return empty_size;
    const std::vector<SizeBucket> buckets = size_buckets(items);
    float total = 0.0f;
    for (const SizeBucket& b : buckets)
        total += b.weight;
    float best = dominant_bucket(buckets).size;
    for (const SizeBucket& b : buckets)
        if (b.weight >= main_share * total && b.size > best)
            best = b.size;
    return best;
}

// The bar of a radical: a rule starting at a radical sign's top right corner. It has the
// radicand below it and the sign's top at its level, which must not make it a fraction bar.
bool is_vinculum(std::span<const ir::Rect> radicals, const ir::Rect& r, float h) {
    for (const ir::Rect& sign : radicals)
        if (std::abs(r.x0 - sign.x1) <= vinculum_slack * h &&
            std::abs(r.y0 - sign.y0) <= vinculum_slack * h)
            return true;
    return false;
}

// A bar narrower than the usual minimum is still a fraction's when a symbol sits right over
// it and another right under it, both within its length: "1/2" has a bar no wider than a digit.
bool short_bar(std::span<const Item> items, const ir::Rect& r, float h) {
    if (!(r.width() >= short_bar_min_width * h) || items.size() > short_bar_max_items)
        return false;
    bool over = false, under = false;
    const float slack = bar_overhang * h;
    for (const Item& it : items) {
        if (!(it.rect.x0 >= r.x0 - slack && it.rect.x1 <= r.x1 + slack))
            continue;
        over = over || (it.rect.y1 <= r.y0 + slack && it.rect.y1 >= r.y0 - bar_reach * h);
        under = under || (it.rect.y0 >= r.y1 - slack && it.rect.y0 <= r.y1 + bar_reach * h);
    }
    return over && under;
}

// Whether a rule has material of its own over and under it: a rule beside the region (the
// bar of a fraction or radical next to it) divides nothing here.
bool spans_material(std::span<const Item> items, const ir::Rect& r) {
    const float mid = (r.y0 + r.y1) / 2.0f;
    bool over = false, under = false;
    for (const Item& it : items) {
        if (!overlaps_horizontally(it.rect, r))
            continue;
        (it.baseline < mid ? over : under) = true;
        if (over && under)
            return true;
    }
    return false;
}

// A horizontal brace (\underbrace, \overbrace): TeX draws it as two thick rules on one level
// with the brace's middle tip in the short gap between them, the material it spans on one side
// and its smaller label, centred on the tip, on the other.
struct Brace {
    std::size_t left = 0, right = 0; // the two rules
    bool under = true;               // material above, label below
};

std::optional<Brace> horizontal_brace(std::span<const Item> items, std::span<const ir::Rect> rules,
                                      float h) {
    std::vector<std::size_t> order(rules.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (const int c = ir::total_cmp(rules[a].y0, rules[b].y0))
            return c < 0;
        return ir::total_less(rules[a].x0, rules[b].x0);
    });
    const float script_limit = script_max_size * h;
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const ir::Rect& a = rules[order[k]];
        const ir::Rect& b = rules[order[k + 1]];
        const float gap = b.x0 - a.x1;
        if (!(std::abs(a.y0 - b.y0) <= brace_level_slack && std::abs(a.y1 - b.y1) <= brace_level_slack &&
              gap >= 0.0f && gap <= brace_tip_gap * h && a.width() >= brace_min_arm * h &&
              b.width() >= brace_min_arm * h && a.height() >= brace_thickness * h &&
              b.height() >= brace_thickness * h))
            continue;
        const ir::Rect span{a.x0, std::min(a.y0, b.y0), b.x1, std::max(a.y1, b.y1)};
        const float mid = middle_y(span);
        const float tip = (a.x1 + b.x0) / 2.0f;
        bool big_above = false, big_below = false, small_above = true, small_below = true;
        float above_x0 = 0, above_x1 = 0, below_x0 = 0, below_x1 = 0;
        bool any_above = false, any_below = false;
        for (const Item& it : items) {
            if (!overlaps_horizontally(it.rect, span))
                continue;
            const bool above = middle_y(it.rect) < mid;
            const bool small = it.size <= script_limit;
            bool& any = above ? any_above : any_below;
            float& x0 = above ? above_x0 : below_x0;
            float& x1 = above ? above_x1 : below_x1;
            x0 = any ? std::min(x0, it.rect.x0) : it.rect.x0;
            x1 = any ? std::max(x1, it.rect.x1) : it.rect.x1;
            any = true;
            (above ? big_above : big_below) |= !small;
            (above ? small_above : small_below) &= small;
        }
        if (!any_above || !any_below)
            continue;
        if (big_above && small_below && std::abs((below_x0 + below_x1) / 2.0f - tip) <= h)
            return Brace{order[k], order[k + 1], true};
        if (big_below && small_above && std::abs((above_x0 + above_x1) / 2.0f - tip) <= h)
            return Brace{order[k], order[k + 1], false};
    }
    return std::nullopt;
}

// Material on two or more baselines split into rows, top to bottom: the rows of a matrix or
// of a stacked limit. Row baselines come from the ordinary full-size symbols; everything else
// joins the row whose baseline is nearest its own. One row when there are no two baselines.
std::vector<std::vector<Item>> split_rows(std::span<const Item> inner, float h) {
    // Tall glyphs (operators hanging from their top, inner delimiters) say nothing about rows.
    std::vector<float> baselines;
    for (const Item& it : inner)
        if (std::abs(it.size - h) <= size_tolerance && std::isfinite(it.baseline) &&
            !(it.rect.height() > tall_factor * h) && !is_big_operator(it.ch) &&
            !is_delimiter(it.ch))
            baselines.push_back(it.baseline);
    std::sort(baselines.begin(), baselines.end());
    std::vector<float> rows;
    for (const float b : baselines)
        if (rows.empty() || b - rows.back() > row_gap * h)
            rows.push_back(b);
        else
            rows.back() = b; // a row's baseline is its lowest one so far
    if (rows.size() < 2)
        return {std::vector<Item>(inner.begin(), inner.end())};
    std::vector<std::vector<Item>> row_items(rows.size());
    for (const Item& it : inner) {
        std::size_t best = 0;
        for (std::size_t r = 1; r < rows.size(); ++r)
            if (std::abs(it.baseline - rows[r]) < std::abs(it.baseline - rows[best]))
                best = r;
        row_items[best].push_back(it);
    }
    return row_items;
}

// Rows of material between tall delimiters: a matrix, or the cases after a lone brace.
struct Grid {
    std::string_view environment;
    std::vector<std::vector<std::vector<Item>>> rows; // rows of cells of items
    std::size_t next = 0;                             // the item after the grid
};

std::optional<std::string_view> environment_of(char32_t open, char32_t close) {
    if (open == U'(' && close == U')')
        return "pmatrix";
    if (open == U'[' && close == U']')
        return "bmatrix";
    if (open == U'{' && close == U'}')
        return "Bmatrix";
    if (open == U'|' && close == U'|')
        return "vmatrix";
    if (open == 0x2016 && close == 0x2016)
        return "Vmatrix";
    return std::nullopt;
}

// A grid opening at item `i`: a tall delimiter with a matching one after it (or a brace alone,
// for cases) enclosing at least two rows of full-size material. Rows are told apart by their
// baselines, cells within a row by gaps wider than a word space.
std::optional<Grid> array_at(std::span<const Item> items, std::size_t i, float h,
                             const std::vector<std::size_t>& owner) {
    const Item& open = items[i];
    if (!(open.rect.height() > tall_factor * h) ||
        (open.ch != U'(' && open.ch != U'[' && open.ch != U'{' && open.ch != U'|' &&
         open.ch != 0x2016))
        return std::nullopt;
    const auto level = [&](const Item& it) {
        const float shorter = std::min(it.rect.height(), open.rect.height());
        return std::min(it.rect.y1, open.rect.y1) - std::max(it.rect.y0, open.rect.y0) >=
               0.5f * shorter;
    };
    Grid grid;
    std::size_t end = items.size();
    for (std::size_t k = i + 1; k < items.size() && k <= i + limit_window * 4; ++k) {
        const Item& it = items[k];
        if (it.rect.height() > tall_factor * h && is_delimiter(it.ch) && level(it) &&
            it.rect.x0 >= open.rect.x1) {
            if (auto env = environment_of(open.ch, it.ch)) {
                grid.environment = *env;
                end = k;
                break;
            }
        }
    }
    if (grid.environment.empty()) {
        if (open.ch != U'{')
            return std::nullopt;
        grid.environment = "cases";
    }
    grid.next = end == items.size() ? items.size() : end + 1;

    std::vector<Item> inner;
    for (std::size_t k = i + 1; k < end; ++k) {
        const float m = middle_y(items[k].rect);
        if (end == items.size() && !(m >= open.rect.y0 && m <= open.rect.y1)) {
            grid.next = k; // cases end where material leaves the brace
            break;
        }
        if (owner[k] == unowned)
            inner.push_back(items[k]);
    }

    std::vector<std::vector<Item>> row_items = split_rows(inner, h);
    if (row_items.size() < 2)
        return std::nullopt;
    for (std::vector<Item>& row : row_items) {
        std::vector<std::vector<Item>> cells;
        float right = 0.0f;
        for (const Item& it : row) {
            if (cells.empty() || it.rect.x0 - right > cell_gap * h)
                cells.emplace_back();
            right = cells.back().empty() ? it.rect.x1 : std::max(right, it.rect.x1);
            cells.back().push_back(it);
        }
        grid.rows.push_back(std::move(cells));
    }
    return grid;
}

// A symbol TeX draws from several glyphs, starting at item `i`: its LaTeX and the item after
// it. Hooked arrows are a hook touching an arrow; \cdots is three centred dots of one size
// closer together than a space.
std::optional<std::pair<std::string, std::size_t>> joined_symbol(std::span<const Item> items,
                                                                  std::size_t i, float h) {
    const auto touching = [&](std::size_t a, std::size_t b) {
        return b < items.size() && items[b].rect.x0 - items[a].rect.x1 <= word_gap * h &&
               std::abs(items[b].baseline - items[a].baseline) <= 0.1f * h;
    };
    const char32_t c = items[i].ch;
    if ((c == 0x21A9 || c == 0x21AA) && touching(i, i + 1)) {
        const char32_t arrow = items[i + 1].ch;
        if (c == 0x21A9 && arrow == 0x2192)
            return std::pair{std::string("\\hookrightarrow "), i + 2};
        if (c == 0x21AA && arrow == 0x2190)
            return std::pair{std::string("\\hookleftarrow "), i + 2};
    }
    if ((c == 0x22C5 || c == 0x00B7) && touching(i, i + 1) && touching(i + 1, i + 2) &&
        items[i + 1].ch == c && items[i + 2].ch == c)
        return std::pair{std::string("\\cdots "), i + 3};
    return std::nullopt;
}

// Whether `next` carries on the script that `previous` belongs to: it starts right after it
// and shares its height.
bool continues(const Item& previous, const Item& next, float h) {
    const float shared = std::min(previous.rect.y1, next.rect.y1) -
                         std::max(previous.rect.y0, next.rect.y0);
    return next.rect.x0 - previous.rect.x1 <= word_gap * h &&
           shared >= 0.5f * std::min(previous.rect.height(), next.rect.height());
}

// Builds one formula; `depth` counts the nesting of regions reached so far.
class Builder {
  public:
    explicit Builder(float& confidence) : confidence_(confidence) {}

    Node region(std::span<const Item> items, std::span<const ir::Rect> rules, int depth);
    Node horizontal(std::span<const Item> items, std::span<const ir::Rect> rules, int depth);

  private:
    Node flat(std::span<const Item> items);
    void guess() { confidence_ *= guess_factor; }

    float& confidence_;
};

// Plain symbols, left to right, for material nested past the depth bound.
Node Builder::flat(std::span<const Item> items) {
    guess();
    const float h = dominant_size(items);
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0 && items[i].rect.x0 - items[i - 1].rect.x1 > word_gap * h)
            text += ' ';
        text += item_text(items[i]);
    }
    return Node{Text{std::move(text)}};
}

Node Builder::region(std::span<const Item> items, std::span<const ir::Rect> rules, int depth) {
    if (items.empty())
        return Node{};
    if (depth > max_depth)
        return flat(items);
    const float h = dominant_size(items);

    if (const auto brace = horizontal_brace(items, rules, h)) {
        const ir::Rect& a = rules[brace->left];
        const ir::Rect& b = rules[brace->right];
        const ir::Rect span{a.x0, std::min(a.y0, b.y0), b.x1, std::max(a.y1, b.y1)};
        std::vector<ir::Rect> others;
        for (std::size_t k = 0; k < rules.size(); ++k)
            if (k != brace->left && k != brace->right)
                others.push_back(rules[k]);
        std::vector<Item> left, over, under, right;
        for (const Item& it : items) {
            if (overlaps_horizontally(it.rect, span))
                (middle_y(it.rect) < middle_y(span) ? over : under).push_back(it);
            else
                (it.rect.x1 <= span.x0 ? left : right).push_back(it);
        }
        const std::string body = latex::render(region(brace->under ? over : under, others, depth + 1));
        const std::string label = latex::render(region(brace->under ? under : over, others, depth + 1));
        std::string tex = brace->under ? "\\underbrace{" : "\\overbrace{";
        tex += body;
        tex += brace->under ? "}_{" : "}^{";
        tex += label;
        tex += "}";
        Row row;
        if (!left.empty())
            row.children.push_back(region(left, others, depth + 1));
        row.children.push_back(Node{Text{std::move(tex)}});
        if (!right.empty())
            row.children.push_back(region(right, others, depth + 1));
        return Node{std::move(row)};
    }

    // Material above a bar: some baseline at most `bar_slack_pt` below its top; the extreme
    // baselines decide that for every rule at once.
    float top_baseline = std::numeric_limits<float>::infinity();
    float bottom_baseline = -std::numeric_limits<float>::infinity();
    for (const Item& it : items) {
        top_baseline = std::min(top_baseline, it.baseline);
        bottom_baseline = std::max(bottom_baseline, it.baseline);
    }
    std::vector<ir::Rect> radicals;
    for (const Item& it : items)
        if (it.ch == radical_sign)
            radicals.push_back(it.rect);
    const ir::Rect* bar = nullptr;
    for (const ir::Rect& r : rules) {
        if (is_vinculum(radicals, r, h))
            continue;
        if (!(top_baseline <= r.y0 + bar_slack_pt && bottom_baseline >= r.y1 - bar_slack_pt &&
              (r.width() >= bar_min_width * h || short_bar(items, r, h)) &&
              (bar && !(r.width() >= bar->width()) ? false : spans_material(items, r))))
            continue;
        if (!bar || r.width() >= bar->width())
            bar = &r;
    }
    if (!bar)
        return horizontal(items, rules, depth + 1);

    const float mid = middle_y(*bar);
    std::vector<Item> numerator, denominator, outside;
    for (const Item& it : items) {
        if (!overlaps_horizontally(it.rect, *bar))
            outside.push_back(it);
        else if (it.baseline < mid)
            numerator.push_back(it);
        else
            denominator.push_back(it);
    }
    if (numerator.empty() || denominator.empty())
        return horizontal(items, rules, depth + 1);

    // The bar is used up; a rule at its height beside it is the bar of a neighbouring
    // fraction ("1/n ∑ a/b" sets both on the math axis) and stays.
    std::vector<ir::Rect> inner;
    for (const ir::Rect& r : rules)
        if (middle_y(r) != mid || !overlaps_horizontally(r, *bar))
            inner.push_back(r);
    const ir::Rect bar_rect = *bar;

    Node fraction{Frac{boxed(region(numerator, inner, depth + 1)),
                       boxed(region(denominator, inner, depth + 1))}};
    if (outside.empty())
        return fraction;
    std::vector<Item> left, right;
    for (const Item& it : outside)
        (it.rect.x1 <= bar_rect.x0 ? left : right).push_back(it);
    Row row;
    // Material beside the fraction may hold fractions of its own ("1/n ∑ a/b"), so it is a
    // region again rather than plain horizontal material.
    if (!left.empty())
        row.children.push_back(region(left, inner, depth + 1));
    row.children.push_back(std::move(fraction));
    if (!right.empty())
        row.children.push_back(region(right, inner, depth + 1));
    return Node{std::move(row)};
}

Node Builder::horizontal(std::span<const Item> items, std::span<const ir::Rect> rules,
                         int depth) {
    if (items.empty())
        return Node{};
    if (depth > max_depth)
        return flat(items);
    const float h = main_size(items);
    std::vector<float> main_baselines;
    for (const Item& it : items)
        if (std::abs(it.size - h) <= size_tolerance)
            main_baselines.push_back(it.baseline);
    if (main_baselines.empty())
        for (const Item& it : items)
            main_baselines.push_back(it.baseline);
    const float t = ir::median(std::move(main_baselines));

    const float tall = tall_factor * h;
    const float script_limit = script_max_size * h;
    const float shift = script_min_shift * h;

    std::vector<Node> nodes;
    std::string buffer;
    const auto flush = [&] {
        if (buffer.empty())
            return;
        nodes.push_back(Node{Text{std::move(buffer)}});
        buffer.clear();
    };
    const auto sub_region = [&](std::vector<Item> part) {
        return boxed(region(part, rules, depth + 1));
    };
    // A limit set on several rows (\substack) is written row by row.
    const auto limit = [&](std::vector<Item> part) {
        std::vector<std::vector<Item>> rows = split_rows(part, main_size(part));
        if (rows.size() < 2)
            return sub_region(std::move(part));
        std::string tex = "\\substack{";
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (r > 0)
                tex += " \\\\ ";
            tex += latex::render(region(rows[r], rules, depth + 1));
        }
        tex += "}";
        return boxed(Node{Text{std::move(tex)}});
    };

    Limits limits = claim_limits(items, h);
    const std::vector<WordLimit> word_limits = claim_word_limits(items, h, t, limits.owner);
    std::size_t next_word = 0;
    const std::vector<SymbolLimits> symbol_limits = claim_symbol_limits(items, h, t, limits.owner);
    std::size_t next_symbol = 0;

    std::size_t i = 0;
    while (i < items.size()) {
        const Item& it = items[i];
        const char32_t c = it.ch;
        if (limits.owner[i] != unowned) {
            ++i; // written with its operator
            continue;
        }
        if (next_word < word_limits.size() && word_limits[next_word].first == i) {
            const WordLimit& word = word_limits[next_word++];
            flush();
            std::string name;
            std::vector<Item> under;
            for (std::size_t k = word.first; k <= word.last; ++k)
                if (limits.owner[k] == unowned)
                    name += item_text(items[k]);
            for (const std::size_t k : word.limit)
                under.push_back(items[k]);
            nodes.push_back(Node{Script{boxed(Node{Text{std::move(name)}}), nullptr,
                                        sub_region(std::move(under))}});
            i = word.last + 1;
            continue;
        }

        if (next_symbol < symbol_limits.size() && symbol_limits[next_symbol].symbol == i) {
            const SymbolLimits& stack = symbol_limits[next_symbol++];
            flush();
            const auto part = [&](const std::vector<std::size_t>& indices) {
                std::vector<Item> chosen;
                for (const std::size_t k : indices)
                    chosen.push_back(items[k]);
                return latex::render(region(chosen, rules, depth + 1));
            };
            std::string tex(text::chars::trim(item_text(it)));
            if (!stack.over.empty())
                tex = "\\overset{" + part(stack.over) + "}{" + tex + "}";
            if (!stack.under.empty())
                tex = "\\underset{" + part(stack.under) + "}{" + tex + "}";
            if (i > 0 && it.rect.x0 - items[i - 1].rect.x1 > word_gap * h)
                tex.insert(0, " ");
            nodes.push_back(Node{Text{std::move(tex)}});
            ++i;
            continue;
        }

        if (auto grid = array_at(items, i, h, limits.owner)) {
            flush();
            std::string tex = "\\begin{" + std::string(grid->environment) + "}";
            for (std::size_t r = 0; r < grid->rows.size(); ++r) {
                tex += r == 0 ? " " : " \\\\ ";
                for (std::size_t k = 0; k < grid->rows[r].size(); ++k) {
                    if (k > 0)
                        tex += " & ";
                    tex += latex::render(region(grid->rows[r][k], rules, depth + 1));
                }
            }
            tex += " \\end{" + std::string(grid->environment) + "}";
            nodes.push_back(Node{Text{std::move(tex)}});
            i = grid->next;
            continue;
        }

        if (c == radical_sign) {
            flush();
            // TeX draws the bar over the radicand as a rule from the sign's top right corner;
            // the sign's own box ends where that rule starts, so the rule says how far the
            // radicand reaches.
            float reach = it.rect.x1;
            for (const ir::Rect& r : rules)
                if (std::abs(r.x0 - it.rect.x1) <= vinculum_slack * h &&
                    std::abs(r.y0 - it.rect.y0) <= vinculum_slack * h && r.x1 > reach)
                    reach = r.x1;
            std::size_t end = i + 1;
            while (end < items.size() && items[end].rect.x0 < reach &&
                   limits.owner[end] == unowned)
                ++end;
            if (end == i + 1) {
                // Nothing under the sign: the next symbol alone is the likeliest radicand.
                guess();
                if (i + 1 >= items.size()) {
                    buffer += symbol_text(c);
                    ++i;
                    continue;
                }
                end = i + 2;
            }
            nodes.push_back(Node{Sqrt{sub_region({items.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                                  items.begin() + static_cast<std::ptrdiff_t>(end)})}});
            i = end;
            continue;
        }

        if (is_big_operator(c) && it.rect.height() > tall) {
            flush();
            std::vector<Item> lower, upper;
            for (const std::size_t k : limits.of(i))
                (middle_y(items[k].rect) < it.rect.y0 ? upper : lower).push_back(items[k]);
            // Where it has no limit over or under it, a tall operator (an integral in
            // display, a sum set \nolimits) carries scripts beside it: smaller material
            // starting at its right edge, in its lower half for the subscript and its upper
            // half for the superscript, however far that is from the main baseline.
            std::size_t after = i + 1;
            const bool had_lower = !lower.empty(), had_upper = !upper.empty();
            float right = it.rect.x1 + word_gap * h;
            const float mid = middle_y(it.rect);
            for (; after < items.size() && items[after].size <= script_limit &&
                   (limits.owner[after] == unowned || limits.owner[after] == i) &&
                   items[after].rect.x0 <= right;
                 ++after) {
                if (limits.owner[after] == i)
                    continue; // a limit of its own, already taken
                const bool above = middle_y(items[after].rect) < mid;
                if (above ? had_upper : had_lower)
                    break;
                (above ? upper : lower).push_back(items[after]);
                right = std::max(right, items[after].rect.x1 + word_gap * h);
            }
            BigOp op{symbol_text(c), nullptr, nullptr};
            if (!lower.empty())
                op.lower = limit(std::move(lower));
            if (!upper.empty())
                op.upper = limit(std::move(upper));
            nodes.push_back(Node{std::move(op)});
            i = after;
            continue;
        }

        // An accent set over its letter (a bar, hat, tilde, vector arrow) wraps that letter;
        // the accent may start left or right of it.
        std::string base = item_text(it);
        std::size_t next = i + 1;
        bool accented = false;
        // TeX negates a relation by overprinting a slash on it ("∉" is "∈" under "/").
        if (next < items.size() && (is_negation_slash(c) || is_negation_slash(items[next].ch))) {
            const Item& relation = is_negation_slash(c) ? items[next] : it;
            const Item& slash = is_negation_slash(c) ? it : items[next];
            if (!is_negation_slash(relation.ch) && centred_on(slash, relation)) {
                base = negated(relation.ch);
                accented = true;
                ++next;
            }
        }
        if (!accented && next < items.size()) {
            const Item& other = items[next];
            if (const auto command = accent_command(other.ch); command && sits_over(other, it)) {
                base = std::string(*command) + "{" + std::string(text::chars::trim(base)) + "}";
                accented = true;
                ++next;
            } else if (const auto own = accent_command(c); own && sits_over(it, other)) {
                base = std::string(*own) + "{" +
                       std::string(text::chars::trim(item_text(other))) + "}";
                accented = true;
                ++next;
            }
        }

        std::vector<Item> sup, sub;
        std::vector<Item>* last = nullptr; // the script the previous item went to
        const bool tall_base = !accented && is_delimiter(c) && it.rect.height() > tall;
        float reach = it.rect.x1 + delimiter_script_gap * h;
        std::size_t end = next;
        for (; end < items.size() && items[end].size <= script_limit &&
               limits.owner[end] == unowned;
             ++end) {
            const Item& at = items[end];
            const float raise = t - at.baseline;
            const float need = at.size <= script_size * h ? small_script_shift * h : shift;
            if (tall_base) {
                // TeX sets the scripts of a tall delimiter by its top and bottom, far from
                // the main baseline: the half of the delimiter a script stands by tells.
                if (!(at.rect.x0 <= reach))
                    break;
                last = middle_y(at.rect) < middle_y(it.rect) ? &sup : &sub;
                reach = std::max(reach, at.rect.x1 + word_gap * h);
            } else if (raise > need) {
                last = &sup;
            } else if (-raise > need) {
                last = &sub;
            } else if (!last || !continues(last->back(), at, h)) {
                break;
            }
            // Otherwise it is level with the main baseline only because it is a script of
            // the script before it (the "-1" of "_{W^{-1}}"), and stays in that script.
            last->push_back(at);
        }
        if (end > next) {
            flush();
            Script s{boxed(Node{Text{std::move(base)}}), nullptr, nullptr};
            if (!sup.empty())
                s.sup = sub_region(std::move(sup));
            if (!sub.empty())
                s.sub = sub_region(std::move(sub));
            nodes.push_back(Node{std::move(s)});
            i = end;
            continue;
        }

        // TeX draws some symbols from two or three glyphs: a hooked arrow from the hook and
        // the arrow, and \cdots from three centred dots.
        if (!accented) {
            if (auto joined = joined_symbol(items, i, h)) {
                base = joined->first;
                next = joined->second;
                accented = true;
            }
        }
        if (!accented && c >= 0x80 && !symbols::latex(c) && !symbols::accented_letter(c))
            guess();
        if (i > 0 && it.rect.x0 - items[i - 1].rect.x1 > word_gap * h)
            buffer += ' ';
        buffer += base;
        i = next;
    }
    flush();
    if (nodes.empty())
        return Node{};
    if (nodes.size() == 1)
        return std::move(nodes.front());
    return Node{Row{std::move(nodes)}};
}

// TeX builds delimiters taller than its largest glyph from pieces (top, extension, bottom),
// stacked one over the other; the pieces of one delimiter are one symbol.
std::vector<Item> join_delimiter_pieces(std::vector<Item> items) {
    std::vector<Item> out;
    out.reserve(items.size());
    for (Item& it : items) {
        if (!out.empty() && is_delimiter(it.ch) && out.back().ch == it.ch) {
            Item& last = out.back();
            const float slack = piece_slack * std::max(last.size, it.size);
            // Stacked, not side by side: "||" and "|a||b|" keep both bars.
            const float shift = std::abs(middle_y(it.rect) - middle_y(last.rect));
            const float shorter = std::min(it.rect.height(), last.rect.height());
            if (std::abs(it.rect.x0 - last.rect.x0) <= slack && shift >= 0.5f * shorter &&
                it.rect.y0 <= last.rect.y1 + slack && it.rect.y1 >= last.rect.y0 - slack) {
                last.rect.x0 = std::min(last.rect.x0, it.rect.x0);
                last.rect.y0 = std::min(last.rect.y0, it.rect.y0);
                last.rect.x1 = std::max(last.rect.x1, it.rect.x1);
                last.rect.y1 = std::max(last.rect.y1, it.rect.y1);
                continue;
            }
        }
        out.push_back(it);
    }
    return out;
}

} // namespace

Built build(const ir::PageRaw& page, std::span<const std::uint32_t> indices,
            std::span<const symbols::Alphabet> font_alphabets) {
    std::vector<Item> items;
    items.reserve(indices.size());
    for (const std::uint32_t k : indices) {
        if (k >= page.glyphs.size())
            continue;
        const ir::Glyph& g = page.glyphs[k];
        char32_t c = g.text.ch;
        if (g.text.kind == ir::GlyphText::Kind::Expanded) {
            if (g.text.index >= page.expansions.size() || page.expansions[g.text.index].empty())
                continue;
            c = ir::decode_at(page.expansions[g.text.index], 0).ch;
        }
        if (text::chars::is_white_space(c))
            continue;
        c = delimiter_of_piece(c);
        const symbols::Alphabet alphabet =
            g.font < font_alphabets.size() ? font_alphabets[g.font] : symbols::Alphabet::Plain;
        items.push_back({c, g.bbox, g.origin.y, g.size, alphabet, g.font});
    }
    Built out;
    if (items.empty())
        return out;
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return ir::total_less(a.rect.x0, b.rect.x0); });
    items = join_delimiter_pieces(std::move(items));

    ir::Rect all = items.front().rect;
    for (const Item& it : items) {
        all.x0 = std::min(all.x0, it.rect.x0);
        all.y0 = std::min(all.y0, it.rect.y0);
        all.x1 = std::max(all.x1, it.rect.x1);
        all.y1 = std::max(all.y1, it.rect.y1);
    }
    std::vector<ir::Rect> rules;
    for (const ir::PathItem& p : page.paths) {
        if (p.kind != ir::PathKind::HorizontalRule)
            continue;
        const ir::Rect& r = p.bbox;
        if (std::min(r.x1, all.x1) - std::max(r.x0, all.x0) > 0.0f &&
            std::min(r.y1, all.y1) - std::max(r.y0, all.y0) > -rule_reach_pt)
            rules.push_back(r);
    }
    out.node = region(items, rules, out.confidence);
    return out;
}

Node region(std::span<const Item> items, std::span<const ir::Rect> rules, float& confidence) {
    return Builder(confidence).region(items, rules, 0);
}

Node horizontal(std::span<const Item> items, std::span<const ir::Rect> rules, float& confidence) {
    return Builder(confidence).horizontal(items, rules, 0);
}

float dominant_size(std::span<const Item> items) {
    if (items.empty())
        return empty_size;
    return dominant_bucket(size_buckets(items)).size;
}

std::string item_text(const Item& item) {
    if (auto styled = symbols::styled_letter(item.alphabet, item.ch))
        return std::move(*styled);
    if (item.alphabet != symbols::Alphabet::Plain && !symbols::latex(item.ch))
        if (auto accented = symbols::accented_letter(item.ch, item.alphabet))
            return std::move(*accented);
    return symbol_text(item.ch);
}

std::string symbol_text(char32_t c) {
    if (const auto tex = symbols::latex(c)) {
        std::string out(*tex);
        if (!out.empty() && out.front() == '\\')
            out += ' ';
        return out;
    }
    if (auto accented = symbols::accented_letter(c))
        return std::move(*accented);
    std::string out;
    ir::append_utf8(out, c);
    return out;
}

} // namespace quillstone::math::build
