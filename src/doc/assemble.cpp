#include "doc/assemble.hpp"
#include "doc/markers.hpp"

#include "doc/headings.hpp"
#include "ir/geometry.hpp"
#include "refs/bibliography.hpp"
#include "text/chars.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quillstone::doc {

namespace {

namespace chars = quillstone::text::chars;
using text::lines::Line;
using text::lines::Word;
using text::vocab::Vocabulary;

// Lines of one block differ in size by PDF jitter only; a real change of font size (a heading
// over its paragraph, a footnote under the text) is larger than this.
constexpr float group_size_step_pt = 0.4f;
// Baseline gaps, in leadings: a paragraph's lines are one leading apart, a blank line or a
// heading's space above is clearly more.
constexpr float group_gap_leadings = 1.45f;
constexpr float fragment_gap_leadings = 1.6f;
// Font sizes relative to the body size.
constexpr float heading_size_ratio = 1.06f;
constexpr float footnote_size_ratio = 0.92f;
// Footnotes live in the lowest 32 % of a page.
constexpr float footnote_zone_start = 0.68f;
// Headings never fill a full line; a short last line of a paragraph can't be told apart by
// width alone, which is why a heading also needs a number, a larger size or bold type.
constexpr float heading_width_ratio = 0.9f;
constexpr std::size_t heading_max_lines = 2;
constexpr std::size_t heading_max_words = 14;
// A heading has words: a lone symbol or letter (a marker, a variable) is none.
constexpr std::size_t heading_min_letters = 2;
constexpr std::size_t caption_prefix_chars = 24;
constexpr std::size_t list_marker_max_bytes = 6;
constexpr std::size_t fragment_max_words = 3;
// A centred heading is narrower than the line below by this ratio and centred on it within this
// fraction of its width.
constexpr float centred_width_ratio = 0.7f;
constexpr float centred_tolerance = 0.05f;
// A heading's gap to the paragraph below exceeds the paragraph's line pitch by this many sizes.
constexpr float heading_gap_margin = 0.15f;
// An unnumbered heading in the body's size: capital letters, a short line.
constexpr std::size_t unnumbered_heading_letters = 4;
constexpr float unnumbered_heading_width = 0.6f;
// A heading's second line follows its first within this many font sizes.
constexpr float heading_continuation_sizes = 1.6f;
// A run-in heading's words after its number.
constexpr std::size_t run_in_max_words = 12;
// Items of one list start at the same indent, give or take this much.
constexpr float list_indent_tolerance_pt = 2.0f;
constexpr std::size_t title_scan_blocks = 4;
constexpr std::size_t title_min_words = 2;
constexpr std::size_t title_max_words = 25;
// Sizes within this of the largest candidate's count as the title's size.
constexpr float title_size_tolerance = 0.25f;
// A title may end in a full stop when set this much larger than the body.
constexpr float title_stop_size_ratio = 1.2f;
// US Letter, for pages whose height was not supplied.
constexpr float default_page_height_pt = 792.0f;

// The list of reference-list heading words is owned by the bibliography stage; a fragment that
// is such a heading stays a block of its own, where that stage looks for it.
bool is_bibliography_heading(std::string_view text) {
    return refs::is_bibliography_heading(text);
}

ir::Rect unite(const ir::Rect& a, const ir::Rect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool ends_with_any(std::string_view text, std::string_view endings) {
    return !text.empty() && endings.find(text.back()) != std::string_view::npos;
}

bool overlap_horizontally(const ir::Rect& a, const ir::Rect& b) {
    return std::min(a.x1, b.x1) > std::max(a.x0, b.x0);
}

// A line-final hyphen: the ASCII hyphen-minus or U+2010 HYPHEN. Returns its length in bytes.
std::size_t trailing_hyphen(std::string_view word) {
    if (word.ends_with('-'))
        return 1;
    if (word.ends_with("\u2010"))
        return std::string_view("\u2010").size();
    return 0;
}

bool letters_digits_or_hyphens(std::string_view word) {
    for (std::size_t pos = 0; pos < word.size();) {
        const chars::Decoded d = chars::decode_at(word, pos);
        if (d.ch != U'-' && !chars::is_alphabetic(d.ch) && !chars::is_numeric(d.ch))
            return false;
        pos += d.length;
    }
    return true;
}

// The leading run of a line's first word that can continue a broken word: letters, with
// hyphens only between letters. What follows it (punctuation, a footnote mark) is carried along.
std::size_t word_run_length(std::string_view word) {
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < word.size();) {
        const chars::Decoded d = chars::decode_at(word, pos);
        if (chars::is_alphabetic(d.ch)) {
            pos += d.length;
            end = pos;
            continue;
        }
        const bool inner_hyphen = d.ch == U'-' && end == pos && end > 0 &&
                                  chars::is_alphabetic(chars::decode_at(word, pos + 1).ch);
        if (!inner_hyphen)
            break;
        pos += d.length;
    }
    return end;
}

// Bytes of leading characters that cannot start a word ("(", quotes).
std::size_t leading_punctuation(std::string_view word) {
    std::size_t pos = 0;
    while (pos < word.size()) {
        const chars::Decoded d = chars::decode_at(word, pos);
        if (chars::is_alphabetic(d.ch) || chars::is_numeric(d.ch))
            break;
        pos += d.length;
    }
    return pos;
}

bool all_letters(std::string_view word) {
    for (std::size_t pos = 0; pos < word.size();) {
        const chars::Decoded d = chars::decode_at(word, pos);
        if (!chars::is_alphabetic(d.ch))
            return false;
        pos += d.length;
    }
    return !word.empty();
}

std::size_t capitals(std::string_view word) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < word.size();) {
        const chars::Decoded d = chars::decode_at(word, pos);
        if (chars::is_uppercase(d.ch))
            ++n;
        pos += d.length;
    }
    return n;
}

bool starts_lower_case(std::string_view word) {
    const char32_t c = chars::decode_at(word, 0).ch;
    return chars::is_alphabetic(c) && !chars::is_uppercase(c);
}

// With no word of the document to go by, a hyphen at a line end is taken for a break inside a
// word when both parts are plain letters, the continuation is lower case, the first part is not
// an acronym, and the document does not write the pair with its hyphen more often than without;
// a continuation that ends hyphenated words elsewhere ("hand" of "left-hand") keeps it.
bool hyphen_breaks_word(std::string_view head, std::string_view tail,
                        const Vocabulary& vocabulary) {
    if (!all_letters(head) || !all_letters(tail) || !starts_lower_case(tail))
        return false;
    if (capitals(head) >= 2)
        return false;
    std::string hyphenated(head);
    hyphenated += '-';
    hyphenated += tail;
    std::string joined(head);
    joined += tail;
    if (vocabulary.count(hyphenated) > vocabulary.count(joined))
        return false;
    return !vocabulary.ends_compound(tail);
}

bool ends_with_digit_dash(std::string_view word) {
    constexpr std::string_view en_dash = "\u2013";
    return word.size() > en_dash.size() && word.ends_with(en_dash) &&
           chars::is_numeric(static_cast<unsigned char>(word[word.size() - en_dash.size() - 1]));
}

// Appends the next line's text to a block's text, mending a word broken across the line end.
// `ran_to_edge` says whether the previous line reached (within a font size) the block's right
// edge; a line that stopped short ended its last word on purpose.
void append_line(std::string& text, std::string_view next, bool ran_to_edge,
                 const Vocabulary& vocabulary) {
    const auto append_spaced = [&] {
        text += ' ';
        text += next;
    };
    if (!ran_to_edge)
        return append_spaced();
    const std::size_t last_space = text.rfind(' ');
    const std::size_t word_start = last_space == std::string::npos ? 0 : last_space + 1;
    const std::string last_word = text.substr(word_start);
    const std::size_t first_end = std::min(next.find(' '), next.size());
    const std::string_view first_word = next.substr(0, first_end);
    if (last_word.empty() || first_word.empty())
        return append_spaced();
    // A page range broken after its dash: "101–" + "118".
    if (ends_with_digit_dash(last_word) && chars::is_numeric(static_cast<unsigned char>(next[0]))) {
        text += next;
        return;
    }

    // The continuation decided on is the first word's run of letters; punctuation and marks
    // after it ("sion," "ment.)") follow whatever is decided.
    const std::string_view tail = first_word.substr(0, word_run_length(first_word));
    const std::string_view carried = next.substr(tail.size());
    const std::size_t lead = leading_punctuation(last_word);
    const auto replace_last_word = [&](std::string_view head, std::string_view joined) {
        text.resize(word_start);
        text += std::string_view(last_word).substr(0, lead);
        text += head;
        text += joined;
        text += carried;
    };

    const std::size_t hyphen = trailing_hyphen(last_word);
    if (hyphen == 0) {
        // Some PDFs split a word across lines without any hyphen.
        if (!tail.empty()) {
            if (auto joined = vocabulary.rejoin(std::string_view(last_word).substr(lead), tail))
                return replace_last_word("", *joined);
        }
        return append_spaced();
    }
    const std::string_view stem =
        std::string_view(last_word).substr(lead, last_word.size() - hyphen - lead);
    if (stem.empty())
        return append_spaced();
    if (tail.empty()) {
        // "COVID-" + "19": a compound with a number keeps its hyphen; anything else after it (a
        // formula, a bracket) is more likely a separate token.
        if (letters_digits_or_hyphens(first_word)) {
            text += next;
            return;
        }
        return append_spaced();
    }
    if (auto joined = vocabulary.rejoin(stem, tail))
        return replace_last_word("", *joined);
    if (hyphen_breaks_word(stem, tail, vocabulary))
        return replace_last_word(stem, tail);
    // A compound broken at its hyphen ("state-" + "of-the-art"): the hyphen stays.
    text += next;
}

// The right edge the lines of a group run to. With three lines or more it is the median edge
// of all but the last line, so that one wide line (a formula, a figure label caught in the
// group) does not make every other line look short.
float group_right_edge(std::span<const Line> group) {
    if (group.size() >= 3) {
        std::vector<float> edges;
        edges.reserve(group.size() - 1);
        for (std::size_t i = 0; i + 1 < group.size(); ++i)
            edges.push_back(group[i].bbox.x1);
        return ir::median(std::move(edges));
    }
    float right_edge = -std::numeric_limits<float>::infinity();
    for (const Line& line : group)
        if (line.bbox.x1 > right_edge)
            right_edge = line.bbox.x1;
    return right_edge;
}

std::string join_group(std::span<const Line> group, const Vocabulary& vocabulary) {
    const float right_edge = group_right_edge(group);

    std::string text;
    // Each line's text, in one buffer for the whole group.
    std::string next;
    // The line the text so far ends with. Lines without words add nothing, not even a space.
    const Line* previous = nullptr;
    for (const Line& line : group) {
        next.clear();
        line.append_text(next);
        if (next.empty())
            continue;
        if (previous == nullptr) {
            text = next;
        } else {
            const bool stopped_short = right_edge - previous->bbox.x1 > previous->size;
            append_line(text, next, !stopped_short, vocabulary);
        }
        previous = &line;
    }
    return std::string(chars::trim(text));
}

// "Figure 3: Results", "Fig. 2. Setup", "Table 1 | Counts", "Figure 3 — Maps", or "Figure 3"
// alone on its line above the caption text. The label is what tells a caption from prose that
// starts with the same words ("Table 1 summarises the errors").
bool is_caption(std::string_view text, const Line& first_line) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < caption_prefix_chars && end < text.size(); ++n)
        end += chars::decode_at(text, end).length;
    const std::string prefix = chars::to_lower(text.substr(0, end));
    constexpr std::array<std::string_view, 5> openers{"figure", "fig.", "table", "algorithm",
                                                      "listing"};
    const auto opener = std::find_if(openers.begin(), openers.end(),
                                     [&](std::string_view o) { return prefix.starts_with(o); });
    if (opener == openers.end())
        return false;
    // The number: an optional capital (supplementary "S1"), digits with inner dots, an optional
    // panel letter.
    std::size_t pos = opener->size();
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    if (pos < text.size() && text[pos] >= 'A' && text[pos] <= 'Z')
        ++pos;
    const auto digit_at = [&](std::size_t i) {
        return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    if (!digit_at(pos))
        return false;
    while (digit_at(pos) || (pos + 1 < text.size() && text[pos] == '.' && digit_at(pos + 1)))
        ++pos;
    if (pos < text.size() && text[pos] >= 'a' && text[pos] <= 'z' &&
        (pos + 1 >= text.size() || !chars::is_alphabetic(chars::decode_at(text, pos + 1).ch)))
        ++pos;
    if (pos >= chars::trim_end(first_line.text()).size())
        return true;
    const std::string_view after = text.substr(pos);
    for (const std::string_view label : {":", ".", "|", "\u2014", " :", " |", " \u2014", " \u2013"})
        if (after.starts_with(label))
            return true;
    return false;
}

// The value of an ordered list marker ("3." is 3, "(b)" is 2), when it has one.
std::optional<int> marker_value(std::string_view text) {
    std::string_view token = text.substr(0, std::min(text.find(' '), text.size()));
    while (token.starts_with('('))
        token.remove_prefix(1);
    while (!token.empty() && (token.back() == ')' || token.back() == '.' || token.back() == ':'))
        token.remove_suffix(1);
    if (token.empty() || token.size() > 3)
        return std::nullopt;
    if (token.size() == 1 && token[0] >= 'a' && token[0] <= 'z')
        return token[0] - 'a' + 1;
    int value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The text after a list marker or section number.
std::string_view after_first_token(std::string_view text) {
    const std::size_t space = text.find(' ');
    return space == std::string_view::npos ? std::string_view{} : chars::trim_start(text.substr(space));
}

// Footnote marks that open a footnote's text.
bool starts_with_note_mark(std::string_view text) {
    const char32_t c = chars::decode_at(text, 0).ch;
    return (c >= U'0' && c <= U'9') || c == U'*' || c == U'\u2020' || c == U'\u2021' ||
           c == U'\u00A7' || c == U'\u00B6' || c == U'\u2217' || c == U'\u2016';
}

bool is_ordered_marker(std::string_view text) {
    const std::string_view trimmed = chars::trim_start(text);
    std::size_t token_end = 0;
    while (token_end < trimmed.size()) {
        const chars::Decoded d = chars::decode_at(trimmed, token_end);
        if (chars::is_white_space(d.ch))
            break;
        token_end += d.length;
    }
    const std::string_view token = trimmed.substr(0, token_end);
    if (token.size() > list_marker_max_bytes ||
        chars::trim_start(trimmed.substr(token_end)).empty())
        return false;
    std::string_view core = token;
    while (core.starts_with('('))
        core.remove_prefix(1);
    while (!core.empty() && (core.back() == ')' || core.back() == '.' || core.back() == ':'))
        core.remove_suffix(1);
    // A bare "1" or "a" opens prose as often as a list.
    if (core.empty() || core.size() == token.size())
        return false;
    const auto all_of = [&](auto pred) { return std::all_of(core.begin(), core.end(), pred); };
    const auto ascii_letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    return all_of([](char c) { return c >= '0' && c <= '9'; }) ||
           all_of([](char c) { return c == 'i' || c == 'l' || c == 'v' || c == 'x'; }) ||
           (core.size() == 1 && ascii_letter(core[0]));
}

struct Thresholds {
    float group_gap = 0;
    float body_size = 0;
    float heading_size = 0;
    float footnote_size = 0;
    float fragment_gap = 0;
};

struct PageFacts {
    float height = 0;
    float widest_line = 1.0f;
};

// Whether an ordered item continues the list the previous block began: the next number, set at
// the same indent on the same page.
bool continues_list(const Block& block, const Block* previous) {
    if (previous == nullptr || previous->page != block.page)
        return false;
    if (previous->kind != BlockKind::ListItem && previous->kind != BlockKind::Heading)
        return false;
    const auto value = marker_value(block.text);
    const auto before = marker_value(previous->text);
    return value && before && *value == *before + 1 &&
           std::fabs(previous->bbox.x0 - block.bbox.x0) <= list_indent_tolerance_pt;
}

bool is_initial(std::string_view token) {
    return token.size() == 2 && token[0] >= 'A' && token[0] <= 'Z' &&
           (token[1] == '.' || token[1] == ',');
}

// "A. Einstein", "Y. Y. Wong": an initial followed by another initial or a capitalised name and a
// full stop or comma soon after, as author lists are set.
bool opens_with_initials(std::string_view text) {
    const std::size_t first_end = text.find(' ');
    if (first_end == std::string_view::npos || !is_initial(text.substr(0, first_end)))
        return false;
    const std::string_view rest = chars::trim_start(text.substr(first_end));
    const std::string_view second = rest.substr(0, std::min(rest.find(' '), rest.size()));
    if (is_initial(second))
        return true;
    return second.size() > 2 && (second.back() == '.' || second.back() == ',');
}

// Whether a text is nothing but inline formulas ("$c,\mu$"): a piece of mathematics left
// over beside a display, never a heading, whatever its letters and weight.
bool only_formulas(std::string_view text) {
    bool any = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        const std::string_view word = text.substr(pos, end - pos);
        if (!word.empty()) {
            if (word.size() < 2 || word.front() != '$' || word.back() != '$')
                return false;
            any = true;
        }
        pos = end + 1;
    }
    return any;
}

std::size_t letter_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const chars::Decoded d = chars::decode_at(text, pos);
        if (chars::is_alphabetic(d.ch))
            ++n;
        pos += d.length;
    }
    return n;
}

// Whether the text has at most `limit` words; the count stops past the limit, since a
// paragraph's words are many.
bool at_most_words(std::string_view text, std::size_t limit) {
    return chars::word_count(text, limit) <= limit;
}

// Sets the block's kind from its text and the shape of its lines. `previous` is the block before
// it in the document, if any; a list that runs on may turn it into a list item too.
void classify(Block& block, std::span<const Line> group, const PageFacts& page,
              const Thresholds& limits, Block* previous) {
    const std::string_view text = block.text;
    const Line& first = group.front();
    if (is_caption(text, first)) {
        block.kind = BlockKind::Caption;
        return;
    }

    float top = first.bbox.y0;
    for (const Line& line : group)
        top = std::min(top, line.bbox.y0);
    const bool in_footnote_zone = page.height > 0.0f && first.size < limits.footnote_size &&
                                  top / page.height >= footnote_zone_start;
    // "1 Department of Physics", "3 More precisely, ...": small text at the foot of the page
    // that opens with a number or a mark is a footnote, whatever else it looks like.
    if (in_footnote_zone && starts_with_note_mark(text)) {
        block.kind = BlockKind::Footnote;
        return;
    }

    // A numbered line that reads on in lower case, ends like an item of an enumeration, or
    // continues the numbering of the item before it is a list item, not a section.
    if (is_ordered_marker(text)) {
        const std::string_view rest = after_first_token(text);
        const char32_t lead = chars::decode_at(rest, 0).ch;
        const bool lower = chars::is_alphabetic(lead) && !chars::is_uppercase(lead);
        const bool continues = continues_list(block, previous);
        if (lower || ends_with_any(text, ";,") || continues) {
            block.kind = BlockKind::ListItem;
            block.ordered = true;
            if (continues && previous->kind == BlockKind::Heading) {
                previous->kind = BlockKind::ListItem;
                previous->ordered = true;
                previous->level = 0;
            }
            return;
        }
    }

    // Counted only for the short groups a heading can be: a paragraph's words are many.
    const auto heading_words = [&] {
        return !at_most_words(text, 0) && at_most_words(text, heading_max_words);
    };
    // "A. Einstein. Die Grundlage ...", "Y. Y. Wong, 2014": initials read like a lettered section
    // number but open a name.
    const bool numbered = numbered_heading(text) && !opens_with_initials(text);
    float widest = first.bbox.width();
    for (const Line& line : group)
        if (line.bbox.width() > widest)
            widest = line.bbox.width();
    const bool all_bold =
        std::all_of(group.begin(), group.end(), [](const Line& l) { return l.bold; });
    // A numbered heading in bold broken over two lines may fill the first; its last line shows
    // where it ends.
    if (numbered && all_bold && group.size() == 2)
        widest = group.back().bbox.width();
    if (group.size() <= heading_max_lines && heading_words() &&
        (!text.ends_with('.') || numbered) && !ends_with_any(text, ",;") &&
        letter_count(text) >= heading_min_letters && !only_formulas(text) &&
        widest / page.widest_line <= heading_width_ratio &&
        (numbered || first.size >= limits.heading_size || all_bold)) {
        block.kind = BlockKind::Heading;
        block.level = 1; // provisional; levels are assigned once all headings are known
        return;
    }

    const chars::Decoded lead = chars::decode_at(text, 0);
    if (is_bullet(lead.ch)) {
        // A bullet glued to its word ("-5 degrees", "•Item") is not a list marker, and such a
        // text is never a numbered item either.
        if (chars::is_white_space(chars::decode_at(text, lead.length).ch)) {
            block.kind = BlockKind::ListItem;
            block.ordered = false;
            return;
        }
    } else if (is_ordered_marker(text)) {
        block.kind = BlockKind::ListItem;
        block.ordered = true;
        return;
    }

    if (in_footnote_zone) {
        block.kind = BlockKind::Footnote;
        return;
    }
    block.kind = BlockKind::Paragraph;
}

bool all_capitals(std::string_view text) {
    bool any = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const chars::Decoded d = chars::decode_at(text, pos);
        if (chars::is_alphabetic(d.ch)) {
            if (!chars::is_uppercase(d.ch))
                return false;
            any = true;
        }
        pos += d.length;
    }
    return any;
}

// A line that opens with a section number and is set apart from the lines below it (bold,
// capitals, centred over them, or followed by a wider gap than their own line pitch) is a
// heading in the body's size, not the first line of the paragraph under it.
bool stands_apart(std::span<const Line> lines, std::size_t i, const PageFacts& page) {
    const Line& line = lines[i];
    // Most lines open in lower case, reading on from the line above, or end in a stop or a
    // comma: no section number can open the first, and the text ends as its last word does,
    // so both are told without building their text.
    if (!line.words.empty()) {
        const char32_t first = chars::decode_at(line.words.front().text, 0).ch;
        if ((chars::is_alphabetic(first) && !chars::is_uppercase(first)) ||
            ends_with_any(line.words.back().text, ".;,"))
            return false;
    }
    const std::string text = line.text();
    const bool numbered = numbered_heading(text);
    const std::string_view rest = numbered ? after_first_token(text) : std::string_view(text);
    const char32_t lead = chars::decode_at(rest, 0).ch;
    if (chars::is_alphabetic(lead) && !chars::is_uppercase(lead))
        return false;
    const Line* below = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
    const float gap = below ? below->baseline - line.baseline : 0.0f;
    const bool pitch_known = i + 2 < lines.size() &&
                             std::fabs(lines[i + 2].size - below->size) <= group_size_step_pt;
    const float pitch = pitch_known ? lines[i + 2].baseline - below->baseline : 0.0f;
    const bool gap_below = pitch > 0 && gap > pitch + heading_gap_margin * line.size;
    if (!numbered) {
        // An unnumbered heading in the body's size needs all three: capitals, a short line, and
        // space below it ("ACKNOWLEDGEMENTS", "REFERENCES").
        return all_capitals(text) && letter_count(text) >= unnumbered_heading_letters &&
               line.bbox.width() <= unnumbered_heading_width * page.widest_line && gap_below;
    }
    // Bold or italic unlike the text below it: a heading of one or two such lines (or one above
    // another heading).
    const auto set_off = [&](bool Line::*style) {
        if (!(line.*style))
            return false;
        std::size_t run = 1;
        while (i + run < lines.size() && lines[i + run].*style && run <= 2 &&
               !numbered_heading(lines[i + run].text()))
            ++run;
        return run <= 2;
    };
    const bool styled = set_off(&Line::bold) || set_off(&Line::italic) || all_capitals(rest);
    // A heading in its own type may fill its first line; one in the paragraph's type may not.
    if (!styled && line.bbox.width() > heading_width_ratio * page.widest_line)
        return false;
    if (styled)
        return true;
    if (below == nullptr)
        return false;
    const float middle = (line.bbox.x0 + line.bbox.x1) / 2;
    const float below_middle = (below->bbox.x0 + below->bbox.x1) / 2;
    if (line.bbox.width() < centred_width_ratio * below->bbox.width() &&
        std::fabs(middle - below_middle) <= centred_tolerance * below->bbox.width() &&
        line.bbox.x0 > below->bbox.x0 + line.size)
        return true;
    return gap_below;
}

// "1)" or "a)": the numbering of run-in headings in some classes.
bool is_parenthesised_number(std::string_view token) {
    if (token.size() < 2 || token.size() > 3 || token.back() != ')')
        return false;
    const std::string_view core = token.substr(0, token.size() - 1);
    if (core.size() == 1 && core[0] >= 'a' && core[0] <= 'z')
        return true;
    return std::all_of(core.begin(), core.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2.1. Setup. We measure ...": a paragraph that opens with a section number and a run of bold,
// italic or capital words ending in "." starts with its own heading. Returns that heading and leaves
// the rest of the text in the block, now a paragraph.
std::optional<Block> split_run_in_heading(Block& block, const Line& first) {
    const auto& words = first.words;
    if (words.size() < 3)
        return std::nullopt;
    // "1) Attack model: We assume ..." numbers its run-in headings the way lists are numbered,
    // and sets them in italics.
    const bool parenthesised = is_parenthesised_number(words.front().text);
    if (!parenthesised && !numbered_heading(first.text()))
        return std::nullopt;
    std::size_t run = 0;
    for (std::size_t k = 1; k < words.size() && k <= run_in_max_words; ++k) {
        const Word& word = words[k];
        const bool styled = word.bold || word.italic || (!parenthesised && all_capitals(word.text));
        if (!styled)
            return std::nullopt;
        if (word.text.ends_with('.') || (parenthesised && word.text.ends_with(':'))) {
            run = k + 1;
            break;
        }
    }
    // Initials ("N. V. Smith" in a reference list) are no title.
    const bool has_word = std::any_of(words.begin() + 1, words.begin() + static_cast<std::ptrdiff_t>(run),
                                      [](const Word& w) { return chars::char_count(w.text) >= 3; });
    if (run == 0 || !has_word)
        return std::nullopt;
    std::string prefix;
    for (std::size_t k = 0; k < run; ++k) {
        if (k > 0)
            prefix += ' ';
        prefix += words[k].text;
    }
    if (!block.text.starts_with(prefix) || block.text.size() <= prefix.size())
        return std::nullopt;
    Block heading = block;
    heading.kind = BlockKind::Heading;
    heading.level = 1;
    heading.ordered = false;
    heading.text = prefix.substr(0, prefix.size() - 1);
    heading.bbox = {words.front().bbox.x0, first.bbox.y0, words[run - 1].bbox.x1, first.bbox.y1};
    block.text = std::string(chars::trim(std::string_view(block.text).substr(prefix.size())));
    block.kind = BlockKind::Paragraph;
    block.ordered = false;
    return heading;
}

enum class LineRole : std::uint8_t { Text, Heading, HeadingMore };

// Which lines are headings in the body's size (and which continue one onto a second line, in the
// same bold or capitals), so that grouping sets them apart from the paragraphs around them.
std::vector<LineRole> line_roles(std::span<const Line> lines, const PageFacts& page) {
    std::vector<LineRole> role(lines.size(), LineRole::Text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!stands_apart(lines, i, page))
            continue;
        role[i] = LineRole::Heading;
        if (i + 1 >= lines.size())
            continue;
        const Line& line = lines[i];
        const Line& next = lines[i + 1];
        const std::string next_text = next.text();
        const bool same_style = (line.bold && next.bold) ||
                                (all_capitals(line.text()) && all_capitals(next_text));
        const float drop = next.baseline - line.baseline;
        if (same_style && !numbered_heading(next_text) && drop > 0 &&
            drop <= heading_continuation_sizes * line.size &&
            std::abs(next.size - line.size) <= group_size_step_pt &&
            next.bbox.width() <= heading_width_ratio * page.widest_line) {
            role[i + 1] = LineRole::HeadingMore;
            ++i;
        }
    }
    return role;
}

// Phase 1: group consecutive lines, join and classify each group.
void assemble_page(std::size_t page_index, std::span<const Line> lines, const PageFacts& page,
                   const Thresholds& limits, const Vocabulary& vocabulary, Assembled& out) {
    const auto emit = [&](std::size_t first, std::size_t end) {
        const std::span<const Line> group = lines.subspan(first, end - first);
        Block block;
        block.text = join_group(group, vocabulary);
        if (block.text.empty())
            return;
        block.page = page_index;
        block.bbox = group.front().bbox;
        for (const Line& line : group)
            block.bbox = unite(block.bbox, line.bbox);
        block.size = group.front().size;
        if (auto heading = split_run_in_heading(block, group.front())) {
            out.document.blocks.push_back(std::move(*heading));
            out.line_anchors.push_back(first);
        } else {
            classify(block, group, page, limits,
                     out.document.blocks.empty() ? nullptr : &out.document.blocks.back());
        }
        out.document.blocks.push_back(std::move(block));
        out.line_anchors.push_back(first);
    };

    const std::vector<LineRole> role = line_roles(lines, page);
    std::size_t first = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const Line& previous = lines[i - 1];
        const Line& line = lines[i];
        const float drop = line.baseline - previous.baseline;
        const bool same_size = std::abs(line.size - previous.size) <= group_size_step_pt;
        // Type larger than the body is set with proportionally larger line spacing: a title in
        // 17-point type has its lines about 20 points apart, which would split it in two if the
        // body's leading alone decided.
        const float larger = std::max(line.size, previous.size);
        const float scale =
            limits.body_size > 0.0f && larger > limits.body_size ? larger / limits.body_size : 1.0f;
        const bool next_line = drop > 0.0f && drop <= limits.group_gap * scale;
        // A section heading set in the body's size stands on lines of its own.
        const bool heading_ends = role[i - 1] != LineRole::Text && role[i] != LineRole::HeadingMore;
        if (!same_size || !next_line || heading_ends || role[i] == LineRole::Heading) {
            emit(first, i);
            first = i;
        }
    }
    if (!lines.empty())
        emit(first, lines.size());
}

bool starts_upper_case(std::string_view text) {
    const char32_t c = chars::decode_at(text, 0).ch;
    return (c >= U'A' && c <= U'Z') || chars::is_uppercase(c);
}

// Phase 2: a few words split off a paragraph (a last line pushed apart by a display element, a
// word set in another font on the paragraph's own line) go back into it.
void merge_fragments(Assembled& assembled, const Thresholds& limits) {
    std::vector<Block>& blocks = assembled.document.blocks;
    std::vector<Block> merged;
    std::vector<std::size_t> anchors;
    merged.reserve(blocks.size());
    anchors.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Block& c = blocks[i];
        if (!merged.empty()) {
            Block& p = merged.back();
            const bool sentence_start = starts_upper_case(c.text) && ends_with_any(p.text, ".!:?");
            const bool below = c.bbox.y0 - p.bbox.y1 <= limits.fragment_gap &&
                               overlap_horizontally(p.bbox, c.bbox);
            const float shared_height =
                std::min(p.bbox.y1, c.bbox.y1) - std::max(p.bbox.y0, c.bbox.y0);
            const float smaller_height = std::min(p.bbox.height(), c.bbox.height());
            const bool beside =
                c.bbox.x0 >= p.bbox.x0 && shared_height >= 0.5f * std::max(1.0f, smaller_height);
            // The words are counted last: most blocks fail a cheaper test first.
            if (p.page == c.page && p.kind == BlockKind::Paragraph &&
                c.kind == BlockKind::Paragraph && !sentence_start && (below || beside) &&
                !is_bibliography_heading(c.text) &&
                at_most_words(c.text, fragment_max_words)) {
                p.text += ' ';
                p.text += c.text;
                p.bbox = unite(p.bbox, c.bbox);
                continue;
            }
        }
        merged.push_back(std::move(c));
        anchors.push_back(assembled.line_anchors[i]);
    }
    blocks = std::move(merged);
    assembled.line_anchors = std::move(anchors);
}

// Phase 3: a list needs at least two items close together on the same page; a lone "1." or
// dash is more likely a paragraph that happens to start with one.
void demote_isolated_items(std::vector<Block>& blocks) {
    std::vector<bool> was_item(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        was_item[i] = blocks[i].kind == BlockKind::ListItem;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!was_item[i])
            continue;
        const std::size_t lo = i >= 2 ? i - 2 : 0;
        const std::size_t hi = std::min(i + 2, blocks.size() - 1);
        bool neighbour = false;
        for (std::size_t j = lo; j <= hi && !neighbour; ++j)
            neighbour = j != i && was_item[j] && blocks[j].page == blocks[i].page;
        if (!neighbour) {
            blocks[i].kind = BlockKind::Paragraph;
            blocks[i].ordered = false;
        }
    }
}

// Author lines, affiliations and addresses share the title's first page and sometimes its size.
bool reads_like_byline(std::string_view text) {
    if (text.find('@') != std::string_view::npos)
        return true;
    const std::string lower = chars::to_lower(text);
    constexpr std::array<std::string_view, 12> institution{
        "university", "institute",  "department", "laboratory", "school of", "college",
        "universit",  "faculty of", "centre for", "center for", "inc.",      "corporation"};
    return std::any_of(institution.begin(), institution.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// Phase 4: the title is set in the largest type among the first few blocks of the first page
// that read like a title (not smaller than the body, a few words, no section number, no full
// stop unless set well above the body's size). Of the candidates in that largest size, the
// topmost wins, passing over author and affiliation lines when another candidate is left.
void choose_title(std::vector<Block>& blocks, float body_size) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < std::min(title_scan_blocks, blocks.size()); ++i) {
        const Block& b = blocks[i];
        const std::size_t words = chars::word_count(b.text);
        const bool stop_allowed = b.size >= title_stop_size_ratio * body_size;
        if (b.page != 0 || !(b.size >= body_size) || words < title_min_words ||
            words > title_max_words || (b.text.ends_with('.') && !stop_allowed) ||
            numbered_heading(b.text))
            continue;
        candidates.push_back(i);
    }
    if (candidates.empty())
        return;
    float largest = blocks[candidates.front()].size;
    for (const std::size_t i : candidates)
        if (ir::total_less(largest, blocks[i].size))
            largest = blocks[i].size;
    std::vector<std::size_t> top;
    for (const std::size_t i : candidates)
        if (std::fabs(blocks[i].size - largest) < title_size_tolerance)
            top.push_back(i);
    std::vector<std::size_t> titles;
    for (const std::size_t i : top)
        if (!reads_like_byline(blocks[i].text))
            titles.push_back(i);
    if (titles.empty())
        titles = top;
    const std::size_t chosen = *std::min_element(
        titles.begin(), titles.end(), [&](std::size_t a, std::size_t b) {
            return ir::total_less(blocks[a].bbox.y0, blocks[b].bbox.y0);
        });
    Block& title = blocks[chosen];
    title.kind = BlockKind::Title;
    title.level = 0;
    title.ordered = false;
}

// Whether a block ends the front matter: the abstract, a section number, or a front section.
bool ends_front_matter(const Block& block) {
    const std::string lower = chars::to_lower(block.text.substr(0, 24));
    constexpr std::array<std::string_view, 7> openers{
        "abstract", "summary", "introduction", "keywords", "index terms", "contents", "a b s t r"};
    if (std::any_of(openers.begin(), openers.end(),
                    [&](std::string_view o) { return lower.starts_with(o); }))
        return true;
    return block.kind == BlockKind::Heading && numbered_heading(block.text);
}

// The labels of the first page's front matter: "Abstract", "Keywords: ...", "CCS Concepts",
// "Index Terms". They introduce parts of the front matter, not sections of the paper.
bool front_matter_label(std::string_view text) {
    const std::string lower = chars::to_lower(text.substr(0, 24));
    constexpr std::array<std::string_view, 6> labels{"abstract", "keywords", "key words",
                                                     "ccs concepts", "index terms",
                                                     "a b s t r a c t"};
    return std::any_of(labels.begin(), labels.end(), [&](std::string_view l) {
        if (!lower.starts_with(l))
            return false;
        const char32_t after = chars::decode_at(lower, l.size()).ch;
        return after == 0 || !chars::is_alphabetic(after);
    });
}

// Authors, affiliations and addresses between the title and the abstract (or the first section)
// are set large or bold but are no headings, nor are the front matter's own labels. Without such
// an end on the first page the authors are left alone: the page's headings cannot be told from
// its front matter.
void demote_front_matter(std::vector<Block>& blocks) {
    for (Block& b : blocks) {
        if (b.page == 0 && b.kind == BlockKind::Heading && front_matter_label(b.text)) {
            b.kind = BlockKind::Paragraph;
            b.level = 0;
        }
    }
    const auto title = std::find_if(blocks.begin(), blocks.end(),
                                    [](const Block& b) { return b.kind == BlockKind::Title; });
    if (title == blocks.end() || title->page != 0)
        return;
    auto end = title + 1;
    while (end != blocks.end() && end->page == 0 && !ends_front_matter(*end))
        ++end;
    if (end == blocks.end() || end->page != 0)
        return;
    for (auto it = title + 1; it != end; ++it) {
        if (it->kind == BlockKind::Heading) {
            it->kind = BlockKind::Paragraph;
            it->level = 0;
        }
    }
}

} // namespace

Assembled assemble_placed(std::span<const std::vector<Line>> pages,
                          std::span<const float> page_heights, const Vocabulary& vocabulary,
                          float body_size, float leading) {
    const Thresholds limits{group_gap_leadings * leading, body_size,
                            heading_size_ratio * body_size, footnote_size_ratio * body_size,
                            fragment_gap_leadings * leading};
    Assembled out;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        PageFacts facts;
        facts.height = p < page_heights.size() ? page_heights[p] : default_page_height_pt;
        for (const Line& line : pages[p])
            if (line.bbox.width() > facts.widest_line)
                facts.widest_line = line.bbox.width();
        assemble_page(p, pages[p], facts, limits, vocabulary, out);
    }
    merge_fragments(out, limits);
    demote_isolated_items(out.document.blocks);
    choose_title(out.document.blocks, body_size);
    demote_front_matter(out.document.blocks);
    assign_heading_levels(out.document.blocks);

    const auto title = std::find_if(out.document.blocks.begin(), out.document.blocks.end(),
                                    [](const Block& b) { return b.kind == BlockKind::Title; });
    if (title != out.document.blocks.end())
        out.document.title = title->text;
    return out;
}

} // namespace quillstone::doc
