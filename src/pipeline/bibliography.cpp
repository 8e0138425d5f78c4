#include "pipeline/bibliography.hpp"

#include "refs/bibliography.hpp"
#include "refs/citations.hpp"
#include "refs/parse.hpp"
#include "text/chars.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillstone::pipeline {

namespace {

namespace chars = quillstone::text::chars;
using doc::Block;
using doc::BlockKind;

constexpr std::size_t unheaded_min_entries = 3;

// Where the list begins: at block `first`, from byte `offset` of its text. `cut_at` is set when
// the heading words were the last words of the paragraph before, to be removed from it.
struct ListStart {
    std::size_t first = 0;
    std::size_t offset = 0;
    std::optional<std::size_t> cut_at; // new length of block first - 1
};

// Letter-spaced display type comes out of text extraction with spaces inside words
// ("R EFERENCES"); a heading read without them is still the heading.
std::string without_white_space(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = chars::decode_at(text, pos);
        if (!chars::is_white_space(c.ch))
            out.append(text.substr(pos, c.length));
        pos += c.length;
    }
    return out;
}

bool ends_in_digit(std::string_view text) {
    const std::string_view trimmed = chars::trim(text);
    return !trimmed.empty() && trimmed.back() >= '0' && trimmed.back() <= '9';
}

// Byte offset where the last `count` white-space-separated words of the (end-trimmed) text
// begin, or nothing when it has fewer words.
std::optional<std::size_t> last_words_start(std::string_view text, std::size_t count) {
    std::size_t end = text.size();
    std::size_t start = end;
    for (std::size_t n = 0; n < count; ++n) {
        const std::string_view before = chars::trim_end(text.substr(0, start));
        if (before.empty())
            return std::nullopt;
        // Back to the white space before this word.
        std::size_t pos = before.size();
        while (pos > 0) {
            std::size_t lead = pos - 1;
            while (lead > 0 && (static_cast<unsigned char>(before[lead]) & 0xC0) == 0x80)
                --lead;
            if (chars::is_white_space(chars::decode_at(before, lead).ch))
                break;
            pos = lead;
        }
        start = pos;
    }
    return start;
}

// The paragraph's text ends with the heading words after a finished sentence ("... as noted
// above. References"): the length the paragraph keeps.
std::optional<std::size_t> heading_at_end(std::string_view text) {
    const std::string_view body = chars::trim_end(text);
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        const auto start = last_words_start(body, count);
        if (!start || !refs::is_bibliography_heading(body.substr(*start)))
            continue;
        const std::string_view before = chars::trim_end(body.substr(0, *start));
        if (!before.empty() &&
            std::string_view(".!?:").find(before.back()) != std::string_view::npos)
            return before.size();
    }
    return std::nullopt;
}

std::optional<ListStart> find_list(const std::vector<Block>& blocks) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (b.kind == BlockKind::Heading) {
            // "References 23" is a line of the table of contents, not the list's heading.
            if ((refs::is_bibliography_heading(b.text) ||
                 refs::is_bibliography_heading(without_white_space(b.text))) &&
                !ends_in_digit(b.text))
                return ListStart{i + 1, 0, std::nullopt};
            continue;
        }
        if (b.kind != BlockKind::Paragraph)
            continue;
        if (refs::is_bibliography_heading(b.text))
            return ListStart{i + 1, 0, std::nullopt};
        if (const auto offset = refs::opens_bibliography(b.text))
            return ListStart{i, *offset, std::nullopt};
        if (i + 1 < blocks.size())
            if (const auto keep = heading_at_end(b.text))
                return ListStart{i + 1, 0, *keep};
    }
    return std::nullopt;
}

// Reference entries in small type at the foot of a page are set like footnotes, and numbered
// entries set one per block look like an ordered list; inside the list they are entries all
// the same.
bool holds_entries(BlockKind kind) {
    return kind == BlockKind::Paragraph || kind == BlockKind::Footnote ||
           kind == BlockKind::ListItem;
}

// The list's text joined into one string, remembering which block each part came from.
struct Gathered {
    struct Piece {
        std::size_t offset = 0; // in `text`
        std::size_t block = 0;  // index into the block list
    };
    std::string text;
    std::vector<Piece> pieces;
};

Gathered gather(const std::vector<Block>& blocks, std::size_t first, std::size_t end,
                std::size_t offset) {
    Gathered g;
    for (std::size_t i = first; i < end; ++i) {
        if (!holds_entries(blocks[i].kind))
            continue;
        if (!g.text.empty())
            g.text += ' ';
        g.pieces.push_back({g.text.size(), i});
        g.text += std::string_view(blocks[i].text).substr(i == first ? offset : 0);
    }
    return g;
}

// The entries as byte ranges of the gathered text: cut by labels or author lists, or else one
// per gathered block.
std::vector<refs::EntrySpan> entries_of(const Gathered& g) {
    auto spans = refs::entry_spans(g.text);
    if (spans.size() >= 2)
        return spans;
    spans.clear();
    for (std::size_t k = 0; k < g.pieces.size(); ++k) {
        const std::size_t begin = g.pieces[k].offset;
        const std::size_t end = k + 1 < g.pieces.size() ? g.pieces[k + 1].offset : g.text.size();
        const std::string_view slice = std::string_view(g.text).substr(begin, end - begin);
        const std::string_view inner = chars::trim(slice);
        if (inner.empty())
            continue;
        const auto at = begin + static_cast<std::size_t>(inner.data() - slice.data());
        spans.push_back({at, at + inner.size()});
    }
    return spans;
}

// `piece` is the index of the gathered piece the previous entry began in; entries come in
// order, so the search for each one's source block resumes there.
Block reference_block(const Gathered& g, const refs::EntrySpan& span,
                      const std::vector<Block>& blocks, std::size_t& piece) {
    Block ref;
    ref.kind = BlockKind::Reference;
    ref.text = g.text.substr(span.begin, span.end - span.begin);
    ref.reference = span.bare_label ? refs::parse_bare_numbered(ref.text) : refs::parse(ref.text);
    // The entry takes the place of the block its text begins in.
    while (piece + 1 < g.pieces.size() && g.pieces[piece + 1].offset <= span.begin)
        ++piece;
    if (piece < g.pieces.size() && g.pieces[piece].offset <= span.begin) {
        const Block& b = blocks[g.pieces[piece].block];
        ref.page = b.page;
        ref.bbox = b.bbox;
        ref.size = b.size;
    }
    return ref;
}

// A label at the start of a text: "[n]" (bracketed) or "n. " (plain), with its number.
struct LeadingLabel {
    bool bracketed = false;
    unsigned value = 0;
};

std::optional<LeadingLabel> leading_label(std::string_view text) {
    const std::string_view t = chars::trim_start(text);
    const bool bracketed = t.starts_with('[');
    std::size_t k = bracketed ? 1 : 0;
    unsigned value = 0;
    const std::size_t first = k;
    while (k < t.size() && k - first < 3 && t[k] >= '0' && t[k] <= '9')
        value = value * 10 + static_cast<unsigned>(t[k++] - '0');
    if (k == first || k >= t.size())
        return std::nullopt;
    if (bracketed ? t[k] != ']' : (t[k] != '.' || k + 1 >= t.size() || t[k + 1] != ' '))
        return std::nullopt;
    return LeadingLabel{bracketed, value};
}

// The list runs to the next heading. In a numbered list, a heading followed by a block that
// opens with a later label of the same shape is a running head taken for a heading (a page
// break inside the list): the list goes on behind it.
std::size_t list_end(const std::vector<Block>& blocks, std::size_t first, std::size_t offset) {
    const auto opening =
        first < blocks.size()
            ? leading_label(std::string_view(blocks[first].text)
                                .substr(std::min(offset, blocks[first].text.size())))
            : std::nullopt;
    std::size_t end = first;
    while (end < blocks.size()) {
        if (blocks[end].kind != BlockKind::Heading) {
            ++end;
            continue;
        }
        if (!opening || opening->value != 1 || end + 1 >= blocks.size() ||
            !holds_entries(blocks[end + 1].kind))
            break;
        const auto next = leading_label(blocks[end + 1].text);
        if (!next || next->bracketed != opening->bracketed || next->value <= 1)
            break;
        ++end;
    }
    return end;
}

bool opens_with_first_label(std::string_view text) {
    const std::string_view t = chars::trim_start(text);
    return t.starts_with("[1]") && t.size() > 3 && chars::is_white_space(chars::decode_at(t, 3).ch);
}

// Some styles (the APS journals' among them) print the list without any heading. The last
// paragraph that opens with "[1]" starts it when what follows reads as a reference list: at
// least three labelled entries, three in four of them with a year. Prose that happens to
// begin with a citation has neither.
std::optional<ListStart> unheaded_list(const std::vector<Block>& blocks) {
    std::size_t first = blocks.size();
    for (std::size_t i = blocks.size(); i-- > 0;) {
        if (blocks[i].kind == BlockKind::Paragraph && opens_with_first_label(blocks[i].text)) {
            first = i;
            break;
        }
    }
    if (first == blocks.size())
        return std::nullopt;
    const Gathered g = gather(blocks, first, list_end(blocks, first, 0), 0);
    const auto spans = refs::entry_spans(g.text);
    if (spans.size() < unheaded_min_entries)
        return std::nullopt;
    std::size_t dated = 0;
    for (const auto& span : spans) {
        const std::string_view entry =
            std::string_view(g.text).substr(span.begin, span.end - span.begin);
        if (!entry.starts_with('['))
            return std::nullopt;
        if (refs::parse(entry).year)
            ++dated;
    }
    if (4 * dated < 3 * spans.size())
        return std::nullopt;
    return ListStart{first, 0, std::nullopt};
}

} // namespace

void extract_bibliography(std::vector<Block>& blocks) {
    auto start = find_list(blocks);
    if (!start)
        start = unheaded_list(blocks);
    if (!start)
        return;
    const std::size_t end = list_end(blocks, start->first, start->offset);
    const Gathered gathered = gather(blocks, start->first, end, start->offset);
    const auto spans = entries_of(gathered);
    // Nothing to turn into references: the heading stays where it was, words and all.
    if (spans.empty())
        return;

    std::vector<Block> rebuilt;
    rebuilt.reserve(blocks.size() - (end - start->first) + spans.size());
    std::move(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(start->first),
              std::back_inserter(rebuilt));
    if (start->cut_at)
        rebuilt.back().text.resize(*start->cut_at);
    std::vector<std::string> labels;
    std::size_t piece = 0;
    for (const refs::EntrySpan& span : spans) {
        Block ref = reference_block(gathered, span, blocks, piece);
        if (ref.reference->label)
            labels.push_back(*ref.reference->label);
        rebuilt.push_back(std::move(ref));
    }
    // Figures, tables and equations that stood among the entries (and running heads taken for
    // headings) follow the list.
    for (std::size_t i = start->first; i < end; ++i)
        if (!holds_entries(blocks[i].kind))
            rebuilt.push_back(std::move(blocks[i]));
    std::move(blocks.begin() + static_cast<std::ptrdiff_t>(end), blocks.end(),
              std::back_inserter(rebuilt));
    blocks = std::move(rebuilt);

    if (labels.empty())
        return;
    for (Block& b : blocks)
        if (b.kind == BlockKind::Paragraph || b.kind == BlockKind::Caption ||
            b.kind == BlockKind::ListItem)
            b.text = refs::link_citations(b.text, labels);
}

} // namespace quillstone::pipeline
