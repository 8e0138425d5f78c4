#include "layout/furniture.hpp"

#include "text/chars.hpp"
#include "text/lines.hpp"


#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

namespace quillstone::layout::furniture {

namespace {

using text::lines::Line;

// Running heads sit in the top 15 % of the page and footers in the bottom 15 %: the classes that
// set their heads lowest (amsart, llncs) put them at 12.5-14.5 %.
constexpr float top_margin = 0.15f;
constexpr float bottom_margin = 0.85f;
// Where the first page keeps its notices besides the margins: the footnote area.
constexpr float footnote_area = 0.68f;
// Pieces of one margin line cut apart at a column gutter share their baseline within this many
// points.
constexpr float same_baseline_pt = 1.0f;
constexpr std::size_t min_pages = 4;
// A margin line set this much larger than the smallest copy of its signature is not furniture.
constexpr float larger_than_furniture = 1.15f;
// A first-page notice continues over lines of its size within this many points...
constexpr float notice_size_tolerance = 0.5f;
// ...whose baselines follow at most this many font sizes apart.
constexpr float notice_line_gap = 1.6f;
constexpr std::uint32_t min_parity_pages = 2;

std::size_t index_of(Edge edge) { return edge == Edge::Top ? 0 : 1; }

// Pages of a parity: position 0, 2, 4... have parity 0.
std::size_t pages_of_parity(std::size_t pages, std::size_t parity) {
    return parity == 0 ? (pages + 1) / 2 : pages / 2;
}

// A signature counts for a parity when it is on half of that parity's pages, and on two at least.
std::uint32_t parity_bar(std::size_t pages) {
    return std::max(static_cast<std::uint32_t>((pages + 1) / 2), min_parity_pages);
}

std::uint32_t count_of(const Counts& counts, const std::string& key) {
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

} // namespace

std::optional<Edge> edge_of(float baseline, float height) {
    const float rel = baseline / height;
    if (rel <= top_margin) return Edge::Top;
    if (rel >= bottom_margin) return Edge::Bottom;
    return std::nullopt;
}

std::string signature(const Line& line) {
    std::string out;
    bool in_digits = false;
    for (const char32_t c : ir::decode_utf8(line.text())) {
        if (c >= U'0' && c <= U'9') {
            if (!in_digits) out += '#';
            in_digits = true;
            continue;
        }
        in_digits = false;
        if (text::lines::is_white_space(c)) continue;
        text::chars::append_lower(out, c);
    }
    return out;
}

std::vector<MarginLine> margin_lines(std::span<const Line> lines, float height) {
    std::vector<MarginLine> out;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto edge = edge_of(lines[i].baseline, height)) {
            out.push_back(MarginLine{i, *edge, signature(lines[i]), {}});
            order.push_back(out.size() - 1);
        }
    }
    // A margin line that a column gutter cut into pieces on some pages is judged whole too: the
    // pieces of one baseline, left to right, give it a signature of its own.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Line& la = lines[out[a].line];
        const Line& lb = lines[out[b].line];
        if (const int c = ir::total_cmp(la.baseline, lb.baseline)) return c < 0;
        return ir::total_less(la.bbox.x0, lb.bbox.x0);
    });
    for (std::size_t k = 0; k < order.size();) {
        std::size_t end = k + 1;
        while (end < order.size() &&
               std::fabs(lines[out[order[end]].line].baseline -
                         lines[out[order[end - 1]].line].baseline) <= same_baseline_pt)
            ++end;
        std::string whole;
        for (std::size_t j = k; j < end; ++j) whole += out[order[j]].signature;
        for (std::size_t j = k; j < end; ++j) out[order[j]].whole = whole;
        k = end;
    }
    return out;
}

Tally tally(std::span<const std::vector<Line>> pages_lines, std::span<const float> page_heights) {
    Tally t;
    t.pages = pages_lines.size();
    const std::size_t n = std::min(pages_lines.size(), page_heights.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float h = page_heights[i];
        if (!(h > 0)) continue;
        std::vector<std::pair<Edge, std::string>> pairs;
        for (MarginLine& m : margin_lines(pages_lines[i], h)) {
            const float size = pages_lines[i][m.line].size;
            for (const std::string* sig : {&m.signature, &m.whole}) {
                auto [it, fresh] = t.smallest.try_emplace(*sig, size);
                if (!fresh && ir::total_less(size, it->second)) it->second = size;
            }
            if (m.whole != m.signature) pairs.emplace_back(m.edge, std::move(m.whole));
            pairs.emplace_back(m.edge, std::move(m.signature));
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (const auto& [edge, sig] : pairs) ++t.by_parity[index_of(edge)][i % 2][sig];

        std::vector<std::string> sigs;
        for (auto& pair : pairs) sigs.push_back(std::move(pair.second));
        std::sort(sigs.begin(), sigs.end());
        sigs.erase(std::unique(sigs.begin(), sigs.end()), sigs.end());
        for (const auto& sig : sigs) ++t.any_edge[sig];
    }
    return t;
}

std::optional<std::vector<std::string>> alternates(const Tally& tally, Edge edge,
                                                   std::size_t parity) {
    const std::size_t pages = pages_of_parity(tally.pages, parity % 2);
    const Counts& counts = tally.by_parity[index_of(edge)][parity % 2];
    if (pages <= min_parity_pages || counts.empty()) return std::nullopt;
    const std::uint32_t bar = parity_bar(pages);
    std::vector<std::string> out;
    for (const auto& [sig, count] : counts)
        if (count >= bar) out.push_back(sig);
    std::sort(out.begin(), out.end());
    return out;
}

bool is_notice(std::string_view text) {
    const std::string lower = text::chars::to_lower(text);
    // Phrases that open a notice line, and phrases that mark one wherever they stand.
    constexpr std::array<std::string_view, 12> openers{
        "proceedings of",  "preprint submitted to", "manuscript submitted to",
        "manuscript received", "permission to make digital", "permission to freely reproduce",
        "to appear in",    "arxiv:",                "\u00a9",
        "copyright ",      "(c) ",                  "published in"};
    constexpr std::array<std::string_view, 7> anywhere{
        "licensed under", "creative commons",   "all rights reserved", "compiled using",
        "prepared using", "preprint submitted", " copyright "};
    for (const std::string_view o : openers)
        if (lower.starts_with(o)) return true;
    for (const std::string_view a : anywhere)
        if (lower.find(a) != std::string::npos) return true;
    return false;
}

std::size_t strip_notices(std::vector<Line>& lines, float height) {
    if (!(height > 0)) return 0;
    std::vector<bool> notice(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const float rel = line.baseline / height;
        if (!(rel <= top_margin || rel >= footnote_area) || !is_notice(line.text())) continue;
        notice[i] = true;
        // A notice runs on over the lines set below it in the same type (lines of the other
        // column may stand between them in the list).
        const Line* last = &line;
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const Line& next = lines[j];
            const float step = next.baseline - last->baseline;
            if (step > notice_line_gap * line.size) break;
            const bool continues = std::fabs(next.size - line.size) <= notice_size_tolerance &&
                                   step > 0 &&
                                   std::min(next.bbox.x1, last->bbox.x1) >
                                       std::max(next.bbox.x0, last->bbox.x0);
            if (!continues) continue;
            notice[j] = true;
            last = &next;
        }
    }
    std::size_t removed = 0;
    std::size_t k = 0;
    std::erase_if(lines, [&](const Line&) {
        const bool gone = notice[k++];
        removed += gone ? 1 : 0;
        return gone;
    });
    return removed;
}

std::optional<long> page_number_value(std::string_view text) {
    std::string_view t = text;
    if (t.starts_with("Page ") || t.starts_with("page ")) t.remove_prefix(5);
    if (t.empty() || t.size() > 5) return std::nullopt;
    long value = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::size_t strip_page_numbers(std::span<std::vector<Line>> pages_lines,
                               std::span<const float> page_heights) {
    // (page, line) of every bare number in a margin, keyed by its value less the page position:
    // page numbers share one such offset.
    std::map<long, std::vector<std::pair<std::size_t, std::size_t>>> by_offset;
    const std::size_t n = std::min(pages_lines.size(), page_heights.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float h = page_heights[i];
        if (!(h > 0)) continue;
        for (std::size_t j = 0; j < pages_lines[i].size(); ++j) {
            const Line& line = pages_lines[i][j];
            if (!edge_of(line.baseline, h)) continue;
            if (const auto value = page_number_value(line.text()))
                by_offset[*value - static_cast<long>(i)].emplace_back(i, j);
        }
    }
    const std::vector<std::pair<std::size_t, std::size_t>>* best = nullptr;
    for (const auto& [offset, found] : by_offset) {
        std::vector<std::size_t> pages;
        for (const auto& [page, line] : found) pages.push_back(page);
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        // Numbered pages in sequence, or the one page of a one-page document numbered 1.
        const bool sequence = pages.size() >= 2 || (n == 1 && offset == 1);
        if (sequence && (!best || found.size() > best->size())) best = &found;
    }
    if (!best) return 0;
    std::vector<std::pair<std::size_t, std::size_t>> doomed = *best;
    std::sort(doomed.begin(), doomed.end());
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        pages_lines[it->first].erase(pages_lines[it->first].begin() +
                                     static_cast<std::ptrdiff_t>(it->second));
    return doomed.size();
}

std::size_t strip(std::span<std::vector<Line>> pages_lines, std::span<const float> page_heights) {
    const std::size_t pages = pages_lines.size();
    std::size_t removed = 0;
    if (!pages_lines.empty() && !page_heights.empty())
        removed += strip_notices(pages_lines[0], page_heights[0]);
    if (pages < min_pages) return removed + strip_page_numbers(pages_lines, page_heights);
    const Tally t = tally(pages_lines, page_heights);
    const std::uint32_t half = static_cast<std::uint32_t>((pages + 1) / 2);

    // A margin alternates when odd and even pages each have recurring lines of their own (the
    // authors on one side, the title on the other); then each parity is judged by itself.
    std::array<bool, 2> alternating{};
    for (const Edge edge : {Edge::Top, Edge::Bottom}) {
        const auto even = alternates(t, edge, 0);
        const auto odd = alternates(t, edge, 1);
        if (!even || !odd || even->empty() || odd->empty()) continue;
        const bool even_extra = !std::includes(odd->begin(), odd->end(), even->begin(), even->end());
        const bool odd_extra = !std::includes(even->begin(), even->end(), odd->begin(), odd->end());
        alternating[index_of(edge)] = even_extra && odd_extra;
    }

    const std::size_t n = std::min(pages, page_heights.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float h = page_heights[i];
        if (!(h > 0)) continue;
        const std::size_t parity = i % 2;
        const std::uint32_t bar = parity_bar(pages_of_parity(pages, parity));
        const auto recurs = [&](Edge edge, const std::string& sig, float size) {
            // The title on the first page repeats as the running head of the others, in
            // larger type: only the small copies are furniture.
            if (const auto it = t.smallest.find(sig);
                it != t.smallest.end() && size > larger_than_furniture * it->second)
                return false;
            if (count_of(t.any_edge, sig) >= half) return true;
            return alternating[index_of(edge)] &&
                   count_of(t.by_parity[index_of(edge)][parity], sig) >= bar;
        };
        std::vector<bool> doomed(pages_lines[i].size(), false);
        for (const MarginLine& m : margin_lines(pages_lines[i], h))
            doomed[m.line] = recurs(m.edge, m.signature, pages_lines[i][m.line].size) ||
                             recurs(m.edge, m.whole, pages_lines[i][m.line].size);
        std::size_t k = 0;
        removed += static_cast<std::size_t>(
            std::erase_if(pages_lines[i], [&](const Line&) { return doomed[k++]; }));
    }
    return removed + strip_page_numbers(pages_lines, page_heights);
}

} // namespace quillstone::layout::furniture
