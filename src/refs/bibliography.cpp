#include "refs/bibliography.hpp"

#include "text/chars.hpp"

#include <algorithm>
#include <array>
#include <unicode/uchar.h>

namespace quillstone::refs {

namespace {

namespace chars = quillstone::text::chars;

constexpr std::array<std::string_view, 4> heading_words = {"references", "works cited",
                                                           "bibliography", "literature cited"};
// Heading words that may run straight into the first entry, in the order they are tried after
// "references" (which also accepts a bracketed label after it).
constexpr std::array<std::string_view, 3> run_in_words = {"bibliography", "works cited",
                                                          "literature cited"};
// "References" alone is 10 bytes; anything this short has no entry after the heading word.
constexpr std::size_t run_in_min_bytes = 10;
constexpr std::size_t label_max_digits = 3;
constexpr unsigned label_max_value = 999;
// Labels are the entry starts only when the first of them opens the list: a run of "1." and
// "2." found deep inside an unnumbered list is broken numbers, and cutting there would drop
// every entry before it.
constexpr std::size_t label_lead_max_chars = 200;
constexpr std::size_t bare_labels_min = 3;
// Particles that may precede a surname: "van Dijk, J.".
constexpr std::array<std::u32string_view, 12> name_particles = {
    U"de", U"di", U"da", U"du", U"la", U"le", U"van", U"von", U"den", U"der", U"del", U"ten"};
constexpr std::size_t surname_max_chars = 30;
constexpr std::size_t surname_initials_max = 3;
// Author-list starts are only believed when they are common and the entries they cut are of
// the length of a reference; a text where a few sentences happen to end before "Smith, J." is
// not a reference list.
constexpr std::size_t author_starts_min = 3;
constexpr std::size_t author_entry_max_median_chars = 400;

// A text decoded into scalar values, with the byte offset of each (and of the end).
struct Decoded {
    std::u32string chars;
    std::vector<std::size_t> offsets;
};

Decoded decode(std::string_view text) {
    Decoded d;
    d.chars.reserve(text.size());
    d.offsets.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = chars::decode_at(text, pos);
        d.chars.push_back(c.ch);
        d.offsets.push_back(pos);
        pos += c.length;
    }
    d.offsets.push_back(text.size());
    return d;
}

bool is_ascii_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

bool is_letter_or_digit(char32_t c) {
    return chars::is_alphabetic(c) || is_ascii_digit(c);
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Run of 1 to 3 ASCII digits at `pos`: its end and value, or nothing (none, or too many).
struct Number {
    std::size_t end = 0;
    unsigned value = 0;
};

std::optional<Number> short_number(std::u32string_view text, std::size_t pos) {
    Number n{pos, 0};
    while (n.end < text.size() && is_ascii_digit(text[n.end])) {
        if (n.end - pos == label_max_digits)
            return std::nullopt;
        n.value = n.value * 10 + static_cast<unsigned>(text[n.end] - U'0');
        ++n.end;
    }
    if (n.end == pos)
        return std::nullopt;
    return n;
}

// The period before a would-be author start closes an entry, not an initial: "... 2019. Smith"
// and "... NASA. Smith" end an entry, "... J. Smith" is one author's name.
bool closes_an_entry(std::u32string_view text, std::size_t period) {
    // Text extraction sometimes sets a space before a period ("2019 . Smith, J."); the
    // period then closes what the character before that space closes. One space only, so
    // that a run of white space is walked once.
    if (period >= 2 && text[period - 1] == U' ' && !chars::is_white_space(text[period - 2]))
        --period;
    if (period == 0)
        return true;
    const char32_t before = text[period - 1];
    if (chars::is_uppercase(before)) {
        const std::size_t letter = period - 1;
        return letter > 0 && is_letter_or_digit(text[letter - 1]);
    }
    return is_ascii_digit(before) || (chars::is_alphabetic(before)) ||
           u_ispunct(static_cast<UChar32>(before)) != 0;
}

bool is_surname_char(char32_t c) {
    return chars::is_alphabetic(c) || c == U'\'' || c == U'\u2019' || c == U'-' || c == U'^' ||
           c == U'`' || c == U'~' || c == U'\u00A8' || c == U'\u00B4';
}

// Author-list starts: position 0 and every position after white space where a closed entry is
// followed by "Surname, I.".
std::vector<std::size_t> author_starts(std::u32string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t j = 1; j < text.size(); ++j) {
        if (!chars::is_white_space(text[j - 1]) || chars::is_white_space(text[j]))
            continue;
        if (!opens_an_author_list(text, j))
            continue;
        // Each white-space run is walked back once, by the position just after it.
        std::size_t k = j;
        while (k > 0 && chars::is_white_space(text[k - 1]))
            --k;
        if (k > 0 && text[k - 1] == U'.' && closes_an_entry(text, k - 1))
            starts.push_back(j);
    }
    return starts;
}

bool opens_a_surname_initials_list(std::u32string_view text, std::size_t pos) {
    const auto end = surname_initials_end(text, pos);
    if (!end)
        return false;
    const std::u32string_view rest = text.substr(*end);
    return rest.starts_with(U",") || rest.starts_with(U" and ") || rest.starts_with(U" & ") ||
           rest.starts_with(U" (");
}

// Starts of such lists that do not continue one: the text before is not a comma, "&" or
// "and" (those join names inside one entry's list).
std::vector<std::size_t> surname_initials_starts(std::u32string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t j = 1; j < text.size(); ++j) {
        if (!chars::is_white_space(text[j - 1]) || chars::is_white_space(text[j]))
            continue;
        if (!opens_a_surname_initials_list(text, j))
            continue;
        std::size_t k = j;
        while (k > 0 && chars::is_white_space(text[k - 1]))
            --k;
        if (k == 0 || text[k - 1] == U',' || text[k - 1] == U'&' || text[k - 1] == U';')
            continue;
        if (k >= 3 && text.substr(k - 3, 3) == U"and" &&
            (k == 3 || !chars::is_alphabetic(text[k - 4])))
            continue;
        starts.push_back(j);
    }
    return starts;
}

bool plausible_author_entries(const std::vector<std::size_t>& starts, std::size_t length) {
    if (starts.size() < author_starts_min)
        return false;
    std::vector<std::size_t> lengths;
    lengths.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        lengths.push_back((i + 1 < starts.size() ? starts[i + 1] : length) - starts[i]);
    std::sort(lengths.begin(), lengths.end());
    return lengths[lengths.size() / 2] <= author_entry_max_median_chars;
}

// Byte range [begin, end) with white space trimmed at both ends.
EntrySpan trimmed(std::string_view text, std::size_t begin, std::size_t end) {
    const std::string_view slice = text.substr(begin, end - begin);
    const std::string_view inner = chars::trim(slice);
    const auto first = begin + static_cast<std::size_t>(inner.data() - slice.data());
    return {first, first + inner.size()};
}

} // namespace

bool is_bibliography_heading(std::string_view text) {
    // An ASCII letter lower-cases to one ASCII letter, which the comparison keeps: a text with
    // more of them than the longest heading has bytes is none. Paragraphs are told so within
    // their first words, without lower-casing or decoding them.
    constexpr std::size_t longest = std::max_element(heading_words.begin(), heading_words.end(),
                                                     [](std::string_view a, std::string_view b) {
                                                         return a.size() < b.size();
                                                     })->size();
    std::size_t ascii_letters = 0;
    for (const char c : text)
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && ++ascii_letters > longest)
            return false;
    const std::string lowered = chars::to_lower(text);
    std::string kept;
    kept.reserve(lowered.size());
    for (std::size_t pos = 0; pos < lowered.size();) {
        const auto c = chars::decode_at(lowered, pos);
        if (chars::is_alphabetic(c.ch) || chars::is_white_space(c.ch))
            kept.append(lowered, pos, c.length);
        pos += c.length;
    }
    const std::string_view words = chars::trim(kept);
    return std::find(heading_words.begin(), heading_words.end(), words) != heading_words.end();
}

std::optional<std::size_t> opens_bibliography(std::string_view text) {
    if (text.size() < run_in_min_bytes)
        return std::nullopt;
    const auto entry_after = [&](std::string_view word,
                                 bool bracket_ok) -> std::optional<std::size_t> {
        const std::string_view rest = chars::trim_start(text.substr(word.size()));
        if (rest.empty())
            return std::nullopt;
        const std::size_t at = text.size() - rest.size();
        const char32_t first = chars::decode_at(rest, 0).ch;
        if (chars::is_uppercase(first) || (bracket_ok && first == U'['))
            return at;
        return std::nullopt;
    };
    if (starts_with_ascii_ci(text, "references"))
        return entry_after("references", true);
    for (const std::string_view word : run_in_words)
        if (starts_with_ascii_ci(text, word))
            return entry_after(word, false);
    return std::nullopt;
}

std::vector<std::size_t> label_positions(std::u32string_view text, bool bracketed) {
    return numbered_positions(text, bracketed ? LabelShape::Bracketed : LabelShape::Plain);
}

namespace {

// Whether the white space before `pos` follows a period: the entry before has ended.
bool after_a_period(std::u32string_view text, std::size_t pos) {
    while (pos > 0 && chars::is_white_space(text[pos - 1]))
        --pos;
    return pos > 0 && text[pos - 1] == U'.';
}

} // namespace

std::vector<std::size_t> numbered_positions(std::u32string_view text, LabelShape shape) {
    // Every label-shaped token first, then the numbered run through them.
    struct Candidate {
        std::size_t pos = 0;
        unsigned value = 0;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < text.size();) {
        // Every label opens with a bracket or a digit; the white space before it is looked up
        // only then.
        const bool opens =
            shape == LabelShape::Bracketed ? text[i] == U'[' : is_ascii_digit(text[i]);
        if (!opens || (i > 0 && !chars::is_white_space(text[i - 1]))) {
            ++i;
            continue;
        }
        std::optional<Number> n;
        if (shape == LabelShape::Bracketed) {
            if (text[i] == U'[') {
                n = short_number(text, i + 1);
                if (n && (n->end >= text.size() || text[n->end] != U']'))
                    n.reset();
            }
        } else if (shape == LabelShape::Plain) {
            n = short_number(text, i);
            if (n && (n->end + 1 >= text.size() || text[n->end] != U'.' ||
                      !chars::is_white_space(text[n->end + 1])))
                n.reset();
        } else {
            n = short_number(text, i);
            if (n &&
                (n->end + 1 >= text.size() || text[n->end] != U' ' ||
                 !chars::is_uppercase(text[n->end + 1]) || (i > 0 && !after_a_period(text, i))))
                n.reset();
        }
        if (!n) {
            ++i;
            continue;
        }
        candidates.push_back({i, n->value});
        i = n->end;
    }

    // For each value, the indices of the candidates holding it, in text order.
    std::vector<std::vector<std::size_t>> by_value(label_max_value + 3);
    for (std::size_t k = 0; k < candidates.size(); ++k)
        by_value[candidates[k].value].push_back(k);
    const auto next_with = [&](unsigned value, std::size_t after) -> std::size_t {
        if (value >= by_value.size())
            return candidates.size();
        const auto& list = by_value[value];
        const auto it = std::upper_bound(list.begin(), list.end(), after);
        return it == list.end() ? candidates.size() : *it;
    };

    std::vector<std::size_t> found;
    unsigned expected = 1;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const unsigned value = candidates[k].value;
        // One label lost to damaged text ("[1 1]") must not end the list: n + 1 stands for
        // n when n + 2 follows it before any n does. A citation of a later entry inside an
        // entry has no such run behind it.
        const bool resumes =
            value == expected + 1 && next_with(value + 1, k) < next_with(expected, k);
        if (value != expected && !resumes)
            continue;
        found.push_back(candidates[k].pos);
        expected = value + 1;
    }
    return found;
}

bool opens_an_author_list(std::u32string_view text, std::size_t pos) {
    // An optional particle: "van Dijk, J.".
    std::size_t word_end = pos;
    while (word_end < text.size() && chars::is_alphabetic(text[word_end]))
        ++word_end;
    if (word_end + 1 < text.size() && text[word_end] == U' ' && text[word_end + 1] != U' ') {
        std::u32string word(text.substr(pos, word_end - pos));
        for (char32_t& c : word)
            if (c >= U'A' && c <= U'Z')
                c = c - U'A' + U'a';
        if (std::find(name_particles.begin(), name_particles.end(), word) != name_particles.end())
            pos = word_end + 1;
    }
    // "Surname, I."
    if (pos >= text.size() || !chars::is_uppercase(text[pos]))
        return false;
    std::size_t end = pos + 1;
    while (end < text.size() && is_surname_char(text[end])) {
        if (end - pos == surname_max_chars)
            return false;
        ++end;
    }
    return end + 3 < text.size() && text[end] == U',' && text[end + 1] == U' ' &&
           chars::is_uppercase(text[end + 2]) && text[end + 3] == U'.';
}

std::optional<std::size_t> surname_initials_end(std::u32string_view text, std::size_t pos) {
    if (pos >= text.size() || !chars::is_uppercase(text[pos]))
        return std::nullopt;
    std::size_t k = pos + 1;
    while (k < text.size() && is_surname_char(text[k])) {
        if (k - pos == surname_max_chars)
            return std::nullopt;
        ++k;
    }
    if (k + 1 >= text.size() || text[k] != U' ' || !chars::is_uppercase(text[k + 1]))
        return std::nullopt;
    ++k;
    if (k + 1 < text.size() && text[k + 1] == U'.') {
        // Dotted: "T. M. C.", "J.-Q."
        while (k + 1 < text.size() && chars::is_uppercase(text[k]) && text[k + 1] == U'.') {
            k += 2;
            if (k + 2 < text.size() && (text[k] == U' ' || text[k] == U'-') &&
                chars::is_uppercase(text[k + 1]) && text[k + 2] == U'.')
                ++k;
        }
        return k;
    }
    // Run together: "DL", at most three capitals, ending the word.
    const std::size_t first = k;
    while (k < text.size() && chars::is_uppercase(text[k]))
        ++k;
    if (k - first > surname_initials_max || (k < text.size() && chars::is_alphabetic(text[k])))
        return std::nullopt;
    return k;
}

std::vector<EntrySpan> entry_spans(std::string_view text) {
    const Decoded d = decode(text);
    const auto bracketed = label_positions(d.chars, true);
    const auto plain = label_positions(d.chars, false);
    std::vector<std::size_t> starts = plain.size() > bracketed.size() ? plain : bracketed;
    bool bare = false;
    if (starts.size() < 2 || starts.front() > label_lead_max_chars) {
        // Numbers set in the margin without bracket or period ("1 Jane Doe. Title. 2005.
        // 2 John Roe. ..."), as LIPIcs prints them, count only in a longer run that opens
        // the list, each after the period that closed the entry before.
        starts = numbered_positions(d.chars, LabelShape::Bare);
        bare = starts.size() >= bare_labels_min && starts.front() <= label_lead_max_chars;
        if (!bare) {
            starts = author_starts(d.chars);
            if (!plausible_author_entries(starts, d.chars.size())) {
                // Lists whose entries do not end in a period before the next "Surname, I."
                // (astronomy's "Abbott T. M. C., et al., 2018, PRD, 98, 043526") are cut where
                // a surname-initials list starts without continuing one.
                starts = surname_initials_starts(d.chars);
                if (!plausible_author_entries(starts, d.chars.size()))
                    starts.clear();
            }
        }
    }

    std::vector<EntrySpan> spans;
    if (starts.size() < 2) {
        const EntrySpan whole = trimmed(text, 0, text.size());
        if (whole.end > whole.begin)
            spans.push_back(whole);
        return spans;
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? d.offsets[starts[i + 1]] : text.size();
        EntrySpan span = trimmed(text, d.offsets[starts[i]], end);
        span.bare_label = bare;
        if (span.end > span.begin)
            spans.push_back(span);
    }
    return spans;
}

std::vector<std::string> split_entries(std::string_view text) {
    std::vector<std::string> entries;
    for (const EntrySpan& span : entry_spans(text))
        entries.emplace_back(text.substr(span.begin, span.end - span.begin));
    return entries;
}

} // namespace quillstone::refs
