#include "compress/caveman.hpp"

#include "ir/utf8.hpp"
#include "text/chars.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unicode/uchar.h>
#include <vector>

namespace quillstone::compress {
namespace {

namespace chars = text::chars;
using ir::decode_at;
using ir::Decoded;

// Stock sentence openers, removed once from the start of a text at both levels.
constexpr std::array<std::string_view, 15> openers{
    "furthermore",  "moreover",     "in addition",   "additionally", "importantly",
    "notably",      "specifically", "in particular", "that is",      "for example",
    "for instance", "in fact",      "indeed",        "overall",      "finally"};

// Articles, copulas and relatives: dropped at both levels.
constexpr std::array<std::string_view, 14> scaffolding_words{
    "a",   "an",   "is",   "be",   "am",    "the",   "are",
    "was", "were", "been", "that", "being", "which", "there"};

// Prepositions, pronouns, auxiliaries and conjunctions: dropped at the hard level.
constexpr std::array<std::string_view, 45> function_words{
    "of",     "in",     "on",     "at",    "to",   "for",   "with",    "by",    "from",
    "into",   "onto",   "upon",   "about", "over", "under", "between", "among", "through",
    "during", "within", "across", "it",    "its",  "this",  "these",   "those", "their",
    "our",    "his",    "her",    "them",  "they", "has",   "have",    "had",   "do",
    "does",   "did",    "been",   "and",   "or",   "but",   "than",    "as",    "so"};

// Filler adverbs and connectives: dropped at the hard level.
constexpr std::array<std::string_view, 34> filler_words{
    "very",      "quite",     "essentially",  "basically",    "actually",     "simply",
    "just",      "really",    "rather",       "somewhat",     "fairly",       "clearly",
    "obviously", "certainly", "arguably",     "generally",    "typically",    "usually",
    "often",     "indeed",    "moreover",     "furthermore",  "however",      "therefore",
    "thus",      "hence",     "additionally", "consequently", "nevertheless", "nonetheless",
    "also",      "then",      "here",         "well"};

struct Phrase {
    std::string_view phrase;
    std::string_view replacement; // empty: the phrase is deleted
};

// Wordy connectives and their short forms, applied in this order: the longer "it is important
// to note that" must go before the "note that" inside it is seen on its own.
constexpr std::array<Phrase, 23> phrases{{
    {"it is important to note that", ""},
    {"it should be noted that", ""},
    {"it is worth noting that", ""},
    {"due to the fact that", "because"},
    {"in spite of the fact that", "although"},
    {"for the purpose of", "for"},
    {"in the case of", "for"},
    {"a large number of", "many"},
    {"a small number of", "few"},
    {"the majority of", "most"},
    {"with respect to", "for"},
    {"in terms of", "in"},
    {"as a result of", "from"},
    {"in this paper we", "we"},
    {"in this work we", "we"},
    {"has been shown to be", "is"},
    {"have been shown to be", "are"},
    {"in order to", "to"},
    {"as well as", "and"},
    {"such that", "so"},
    {"we note that", ""},
    {"we observe that", ""},
    {"note that", ""},
}};

// Protected spans (formulas, citation links) stand in the working text as this control
// character, the span's index in decimal, and the character again. No word list, phrase or
// case mapping touches it, and a word holding one is never dropped.
constexpr char placeholder_mark = '\x01';

// Punctuation a dropped word hands to the word before it, so "It is." keeps its period.
constexpr std::string_view carried_punctuation = "!),.:;?";

// The form citation linking gives a link: "[label](#ref-label)".
constexpr std::string_view link_target = "](#ref-";

bool ascii_alnum(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// Byte just past a citation link opening at `open` ("[" label "](#ref-" target ")"), or 0 when
// no link starts there. Neither part holds a bracket, so each search stops at the next one: a
// text full of unclosed "[" is still read in one pass, not once per "[".
std::size_t citation_link_end(std::string_view text, std::size_t open) {
    const std::size_t close = text.find_first_of("[]", open + 1);
    if (close == std::string_view::npos || text[close] != ']' || close == open + 1)
        return 0;
    if (text.substr(close, link_target.size()) != link_target)
        return 0;
    const std::size_t start = close + link_target.size();
    const std::size_t end = text.find_first_of("()[]", start);
    if (end == std::string_view::npos || text[end] != ')' || end == start)
        return 0;
    return end + 1;
}

struct Protected {
    std::string text;
    std::vector<std::string_view> spans; // views into the caller's text
};

// Step 1: formulas ("$" to the next "$"), citation links and any stray U+0001 of the input
// become placeholders. The placeholder takes exactly the span's place, with no space added, so
// "$x$," and "US$5 or US$10" come back byte for byte. A "$" without a partner stays as text.
Protected protect(std::string_view text) {
    Protected out;
    out.text.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        std::size_t end = 0;
        if (c == '$') {
            const std::size_t close = text.find('$', pos + 1);
            if (close != std::string_view::npos)
                end = close + 1;
        } else if (c == '[') {
            end = citation_link_end(text, pos);
        } else if (c == placeholder_mark) {
            // Left as it is, it would read as part of a placeholder when the spans come back.
            end = pos + 1;
        }
        if (end == 0) {
            out.text += c;
            ++pos;
            continue;
        }
        out.text += placeholder_mark;
        out.text += std::to_string(out.spans.size());
        out.text += placeholder_mark;
        out.spans.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// Step 2: at most one stock opener, followed by ", " or a space, leaves the start of the text.
std::string drop_opener(std::string text) {
    for (const std::string_view opener : openers) {
        for (const std::string_view separator : {", ", " "}) {
            std::string pattern(opener);
            pattern += separator;
            if (const auto matched = lowercase_prefix_len(text, pattern))
                return capitalise(chars::trim_start(std::string_view(text).substr(*matched)));
        }
    }
    return text;
}

// Whether a match of a phrase starting with the ASCII letter `first` can begin at byte `pos`:
// the character there must lower-case to something starting with that letter. Most bytes are
// settled without decoding; a non-ASCII character's full lower case starts with its simple lower
// case, which ICU looks up without building a string.
bool may_start(std::string_view text, std::size_t pos, unsigned char first) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80)
        return byte == first || byte + ('a' - 'A') == first;
    if (byte < 0xC0)
        return false; // inside a character
    return u_tolower(static_cast<UChar32>(decode_at(text, pos).ch)) == first;
}

// Step 3: one left-to-right pass of one phrase. A match counts only between word boundaries,
// so "within terms of use" keeps its "in terms of"; a match that does not count is skipped
// whole, like one that does. Only ASCII letters and digits stop a boundary, so the bytes on
// either side of a match decide it without decoding: every byte of a non-ASCII character is
// 0x80 or above.
std::string substitute(std::string_view text, const Phrase& row) {
    const auto first = static_cast<unsigned char>(row.phrase.front());
    std::string out;
    std::size_t copied = 0;    // text before this is in `out`
    bool before_alnum = false; // nothing before the start, which counts as a boundary
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto matched = may_start(text, pos, first)
                                 ? lowercase_prefix_len(text.substr(pos), row.phrase)
                                 : std::optional<std::size_t>{};
        if (!matched) {
            before_alnum = ascii_alnum(static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        const std::size_t end = pos + *matched;
        const bool after_alnum =
            end < text.size() && ascii_alnum(static_cast<unsigned char>(text[end]));
        if (!before_alnum && !after_alnum) {
            out.append(text.substr(copied, pos - copied));
            out += row.replacement;
            copied = end;
        }
        before_alnum = ascii_alnum(static_cast<unsigned char>(text[end - 1]));
        pos = end;
    }
    out.append(text.substr(copied));
    return out;
}

// Letters, digits and the placeholder mark make up a word's core. Most characters are ASCII
// and need no property lookup.
bool core_char(char32_t c) {
    if (c < 0x80)
        return c == U'\u0001' || ascii_alnum(c);
    return chars::is_alphabetic(c) || chars::is_numeric(c);
}

bool white_space(char32_t c) {
    if (c < 0x80)
        return c == U' ' || (c >= U'\t' && c <= U'\r');
    return chars::is_white_space(c);
}

bool listed(std::string_view core, bool hard) {
    const auto in = [&](const auto& list) {
        return std::find(list.begin(), list.end(), core) != list.end();
    };
    return in(scaffolding_words) || (hard && (in(function_words) || in(filler_words)));
}

// Whether a word is dropped: its core (letters, digits and placeholders, lower-cased) is a
// listed word. Two kinds of word only look listed and stay. A bracketed word such as "(a)" or
// "(on)" labels a panel or an item, or mentions the word itself. And "a" is also a letter: an
// initial ("Edwardo A. Garcia"), a label ("a)") or a name ("points a, b"); the article is never
// directly followed by punctuation, so "a" with anything after it is the letter.
bool dropped(std::string_view word, bool hard) {
    if (word.find(placeholder_mark) != std::string_view::npos)
        return false;
    std::size_t core_start = word.size(), core_end = 0;
    for (std::size_t pos = 0; pos < word.size();) {
        const Decoded d = decode_at(word, pos);
        if (core_char(d.ch)) {
            core_start = std::min(core_start, pos);
            core_end = pos + d.length;
        }
        pos += d.length;
    }
    if (core_start >= core_end)
        return false; // punctuation only: nothing to compare
    const std::string_view lead = word.substr(0, core_start);
    const std::string_view trail = word.substr(core_end);
    const auto has = [](std::string_view s, char c) { return s.find(c) != std::string_view::npos; };
    if ((has(lead, '(') && has(trail, ')')) || (has(lead, '[') && has(trail, ']')))
        return false;
    const std::string_view core = word.substr(core_start, core_end - core_start);
    if ((core == "a" || core == "A") && !trail.empty())
        return false;
    return listed(chars::to_lower(core), hard);
}

// Step 4: words split at white space, listed words dropped with their closing punctuation
// moved onto the last word kept, the rest joined by single spaces and capitalised.
std::string drop_words(std::string_view text, bool hard) {
    std::string out;
    out.reserve(text.size());
    bool kept_any = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Decoded d = decode_at(text, pos);
        if (white_space(d.ch)) {
            pos += d.length;
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !white_space(d.ch)) {
            pos += d.length;
            d = decode_at(text, pos);
        }
        const std::string_view word = text.substr(start, pos - start);
        if (!dropped(word, hard)) {
            if (kept_any)
                out += ' ';
            out += word;
            kept_any = true;
        } else if (kept_any) {
            for (const char c : word)
                if (carried_punctuation.find(c) != std::string_view::npos)
                    out += c;
        }
    }
    return capitalise(out);
}

// Step 5: every placeholder gives back its span, in one pass so that a restored span is never
// read again.
std::string restore(std::string_view text, const std::vector<std::string_view>& spans) {
    if (spans.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 16 * spans.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t mark = text.find(placeholder_mark, pos);
        if (mark == std::string_view::npos)
            break;
        out.append(text.substr(pos, mark - pos));
        const std::size_t close = text.find(placeholder_mark, mark + 1);
        std::size_t index = 0;
        bool valid = close != std::string_view::npos && close > mark + 1;
        for (std::size_t p = mark + 1; valid && p < close; ++p) {
            valid = text[p] >= '0' && text[p] <= '9' && index < spans.size();
            index = index * 10 + static_cast<std::size_t>(text[p] - '0');
        }
        if (!valid || index >= spans.size()) {
            // Only placeholders carry the mark, so this cannot happen; keep the text as it is.
            out += placeholder_mark;
            pos = mark + 1;
            continue;
        }
        out.append(spans[index]);
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
}

// A list item's first word is its marker ("a)", "(b)", "•"): writers strip that word as the
// marker, so it must survive even when it reads like an article.
std::string compress_list_item(std::string_view text, bool hard) {
    const std::string_view trimmed = chars::trim_start(text);
    std::size_t end = 0;
    while (end < trimmed.size()) {
        const Decoded d = decode_at(trimmed, end);
        if (chars::is_white_space(d.ch))
            break;
        end += d.length;
    }
    std::string out(trimmed.substr(0, end));
    const std::string rest = compress_text_at(trimmed.substr(end), hard);
    if (!rest.empty()) {
        if (!out.empty())
            out += ' ';
        out += rest;
    }
    return out;
}

} // namespace

std::optional<std::size_t> lowercase_prefix_len(std::string_view text, std::string_view pattern) {
    std::size_t t = 0, p = 0;
    std::string lowered;
    while (p < pattern.size()) {
        if (t >= text.size())
            return std::nullopt;
        const auto byte = static_cast<unsigned char>(text[t]);
        if (byte < 0x80) {
            const char lower = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                                          : static_cast<char>(byte);
            if (lower != pattern[p])
                return std::nullopt;
            ++t;
            ++p;
            continue;
        }
        const Decoded d = decode_at(text, t);
        lowered.clear();
        chars::append_lower(lowered, d.ch);
        if (pattern.substr(p, lowered.size()) != lowered)
            return std::nullopt;
        p += lowered.size();
        t += d.length;
    }
    return t;
}

std::string capitalise(std::string_view text) {
    if (text.empty())
        return {};
    const Decoded first = decode_at(text, 0);
    // A damaged first byte stays as it is rather than turning into U+FFFD.
    if (first.ch == U'\uFFFD')
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 4);
    chars::append_upper(out, first.ch);
    out.append(text.substr(first.length));
    return out;
}

// Five steps: protect formulas and links (1), drop an opener (2), substitute phrases (3), drop
// words (4) and put the protected spans back (5).
std::string compress_text_at(std::string_view text, bool hard) {
    if (text.empty())
        return {};
    Protected work = protect(text);
    std::string compressed = drop_opener(std::move(work.text));
    for (const Phrase& row : phrases)
        compressed = substitute(compressed, row);
    compressed = drop_words(compressed, hard);
    return restore(compressed, work.spans);
}

void compress_document(doc::Document& document, Caveman level) {
    using doc::BlockKind;
    const bool hard = level == Caveman::hard;
    for (doc::Block& block : document.blocks) {
        switch (block.kind) {
        case BlockKind::Paragraph:
        case BlockKind::Caption:
        case BlockKind::Figure:
        case BlockKind::Footnote:
            block.text = compress_text_at(block.text, hard);
            break;
        case BlockKind::ListItem:
            block.text = compress_list_item(block.text, hard);
            break;
        case BlockKind::Title:
        case BlockKind::Heading:
        case BlockKind::Table:
        case BlockKind::Equation:
        case BlockKind::Reference:
            break;
        }
    }
}

} // namespace quillstone::compress
