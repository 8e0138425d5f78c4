#include "refs/parse.hpp"

#include "refs/bibliography.hpp"
#include "text/chars.hpp"

#include <algorithm>

namespace quillstone::refs {

namespace {

namespace chars = quillstone::text::chars;

constexpr std::size_t bracket_label_max_bytes = 12;
constexpr std::size_t number_label_max_digits = 3;
// An author list is at the start of an entry; a boundary further in is some other period.
constexpr std::size_t author_boundary_max_byte = 200;
constexpr std::size_t author_max_bytes = 60;
constexpr std::size_t authors_min = 2;
constexpr std::size_t name_max_words = 4;
// Initials-first lists run to a dozen names and more before the title.
constexpr std::size_t comma_list_max_byte = 600;
constexpr std::uint16_t year_min = 1800;
constexpr std::uint16_t year_max = 2100;
// "10.NNNN/": a registrant code of at least two digits.
constexpr std::size_t doi_min_slash_distance = 5;
constexpr std::size_t title_segments = 3;
constexpr std::size_t title_min_bytes = 8;
constexpr std::size_t title_max_bytes = 299;
// Inside "(2019a)": four digits and at most one letter.
constexpr std::size_t year_group_max_chars = 5;
constexpr std::size_t year_digits = 4;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

bool is_dash(char32_t c) {
    return c == U'-' || (c >= U'\u2010' && c <= U'\u2014');
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view trim_trailing(std::string_view text, std::string_view drop) {
    while (!text.empty() && drop.find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

bool starts_with_uppercase(std::string_view text) {
    return !text.empty() && chars::is_uppercase(chars::decode_at(text, 0).ch);
}

// The first " and " or " & " in the text.
std::size_t next_conjunction(std::string_view text) {
    return std::min(text.find(" and "), text.find(" & "));
}

struct Labelled {
    std::optional<std::string> label;
    std::string_view body;
};

Labelled split_label(std::string_view entry) {
    const std::string_view text = chars::trim_start(entry);
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos && close >= 2 && close - 1 <= bracket_label_max_bytes)
            return {std::string(text.substr(1, close - 1)), text.substr(close + 1)};
    }
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits]))
        ++digits;
    if (digits >= 1 && digits <= number_label_max_digits && digits + 1 < text.size() &&
        (text[digits] == '.' || text[digits] == ')') &&
        chars::is_white_space(chars::decode_at(text, digits + 1).ch))
        return {std::string(text.substr(0, digits)), text.substr(digits + 1)};
    return {std::nullopt, text};
}

// Names in an author list, split at commas, semicolons, " and " and the "&" of author-year
// styles; pieces that do not start with a capital or are too long for a name are dropped.
std::vector<std::string> split_names(std::string_view head) {
    std::vector<std::string> names;
    const auto keep = [&](std::string_view piece) {
        piece = chars::trim(piece);
        if (!piece.empty() && piece.size() <= author_max_bytes && starts_with_uppercase(piece))
            names.emplace_back(piece);
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] != ',' && head[i] != ';')
            continue;
        std::string_view piece = head.substr(start, i - start);
        for (std::size_t at = next_conjunction(piece); at != std::string_view::npos;
             at = next_conjunction(piece)) {
            keep(piece.substr(0, at));
            piece.remove_prefix(at + (piece.substr(at).starts_with(" and ") ? 5 : 3));
        }
        keep(piece);
        start = i + 1;
    }
    return names;
}

bool is_name_char(char32_t c) {
    return chars::is_alphabetic(c) || c == U'\'' || c == U'\u2019' || c == U'-' || c == U'\u00A8' ||
           c == U'\u00B4' || c == U'`' || c == U'^' || c == U'~';
}

// One to four words, each starting with a capital and none holding a digit.
bool reads_as_a_name(std::string_view text) {
    std::size_t words = 0;
    bool word_start = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = chars::decode_at(text, pos);
        if (chars::is_white_space(c.ch)) {
            word_start = true;
        } else {
            if (is_digit(c.ch) || (word_start && !chars::is_uppercase(c.ch)))
                return false;
            if (word_start)
                ++words;
            word_start = false;
        }
        pos += c.length;
    }
    return words >= 1 && words <= name_max_words;
}

// A title in quotation marks right after the author list, as IEEE and ACM styles print it:
// 'A. Smith and B. Jones, “A study of things,” in Proc. ...'. The quotes delimit both fields,
// which the periods of such entries do not.
struct Quoted {
    std::size_t open = 0; // byte offset of the opening mark
    std::string title;
};

std::optional<Quoted> quoted_title(std::string_view raw) {
    const std::size_t curly = raw.find("\u201C");
    const std::size_t straight = raw.find('"');
    const std::size_t open = std::min(curly, straight);
    if (open == std::string_view::npos || open >= author_boundary_max_byte)
        return std::nullopt;
    const std::string_view before = chars::trim_end(raw.substr(0, open));
    if (before.empty() || std::string_view(",.:").find(before.back()) == std::string_view::npos)
        return std::nullopt;
    const bool is_curly = open == curly;
    const std::size_t inner = open + (is_curly ? std::string_view("\u201C").size() : 1);
    const std::size_t close = raw.find(is_curly ? std::string_view("\u201D") : "\"", inner);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view title =
        chars::trim(trim_trailing(chars::trim(raw.substr(inner, close - inner)), ",."));
    if (title.empty() || title.size() > title_max_bytes)
        return std::nullopt;
    return Quoted{open, std::string(title)};
}

// The last four-digit run that can be a year: not part of a longer number, of a page range
// ("1998-2004") or of the arXiv identifier.
std::optional<std::uint16_t> find_year(std::u32string_view text,
                                       std::optional<std::pair<std::size_t, std::size_t>> arxiv) {
    std::optional<std::uint16_t> year;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end]))
            ++end;
        const bool four = end - i == year_digits;
        const bool in_arxiv = arxiv && i >= arxiv->first && i < arxiv->second;
        const bool range_end = i >= 2 && is_dash(text[i - 1]) && is_digit(text[i - 2]);
        const bool range_start =
            end + 1 < text.size() && is_dash(text[end]) && is_digit(text[end + 1]);
        // "abs/1810.04805" and "2002.11109" are identifiers, not years.
        const bool decimal = end + 1 < text.size() && text[end] == U'.' && is_digit(text[end + 1]);
        if (four && !in_arxiv && !range_end && !range_start && !decimal) {
            unsigned value = 0;
            for (std::size_t k = i; k < end; ++k)
                value = value * 10 + static_cast<unsigned>(text[k] - U'0');
            if (value >= year_min && value <= year_max)
                year = static_cast<std::uint16_t>(value);
        }
        i = end;
    }
    return year;
}

// The first "10.NNNN/suffix" up to white space, without trailing sentence punctuation.
std::optional<std::string> find_doi(std::string_view text) {
    for (std::size_t at = text.find("10."); at != std::string_view::npos;
         at = text.find("10.", at + 1)) {
        std::size_t slash = at + 3;
        while (slash < text.size() && is_digit(text[slash]))
            ++slash;
        if (slash >= text.size() || text[slash] != '/' || slash - at < doi_min_slash_distance)
            continue;
        std::size_t end = slash;
        while (end < text.size()) {
            const auto c = chars::decode_at(text, end);
            if (chars::is_white_space(c.ch))
                break;
            end += c.length;
        }
        const std::string_view doi = trim_trailing(text.substr(at, end - at), ".,;");
        if (doi.size() > slash - at + 1)
            return std::string(doi);
    }
    return std::nullopt;
}

// Long enough, not too long, and mostly letters (not a venue abbreviation or page numbers).
bool reads_as_a_title(std::string_view segment) {
    if (segment.size() < title_min_bytes || segment.size() > title_max_bytes)
        return false;
    // A web address is mostly letters too.
    if (segment.starts_with("http") || segment.find("://") != std::string_view::npos)
        return false;
    std::size_t letters = 0;
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < segment.size(); ++count) {
        const auto c = chars::decode_at(segment, pos);
        if (chars::is_alphabetic(c.ch))
            ++letters;
        pos += c.length;
    }
    return 4 * letters > 3 * count;
}

// Springer's entries for web pages run the title into the year and the address:
// "Amazon EC2 Instance Types (2021), https://aws.amazon.com/...". The title ends before them.
std::string_view without_year_and_link(std::string_view segment) {
    for (std::size_t at = segment.find(" ("); at != std::string_view::npos;
         at = segment.find(" (", at + 1)) {
        std::size_t k = at + 2;
        while (k < segment.size() && k < at + 2 + year_digits && is_digit(segment[k]))
            ++k;
        if (k == at + 2 + year_digits && k < segment.size() && segment[k] == ')')
            return chars::trim_end(segment.substr(0, at));
    }
    if (const std::size_t link = segment.find(", http"); link != std::string_view::npos)
        return chars::trim_end(segment.substr(0, link));
    return segment;
}

// The first of up to three ". "-separated segments after the authors that reads like a title:
// long enough, not too long, and mostly letters (not a venue abbreviation or page numbers).
std::optional<std::string> find_title(std::string_view raw, std::size_t boundary) {
    std::size_t cursor = boundary + 1;
    for (std::size_t n = 0; n < title_segments && cursor <= raw.size(); ++n) {
        const std::size_t stop = raw.find(". ", cursor);
        const std::size_t end = stop == std::string_view::npos ? raw.size() : stop;
        const std::string_view segment = without_year_and_link(
            trim_trailing(chars::trim(raw.substr(cursor, end - cursor)), "."));
        if (reads_as_a_title(segment))
            return std::string(segment);
        if (stop == std::string_view::npos)
            break;
        cursor = stop + 2;
    }
    return std::nullopt;
}

// The first period (or colon) that can close an author list; see `author_boundary`.
std::optional<std::size_t> period_boundary(std::string_view text) {
    const std::size_t first_space = text.find(' ');
    for (std::size_t p = text.find_first_of(".:"); p != std::string_view::npos;
         p = text.find_first_of(".:", p + 1)) {
        if (p + 1 >= text.size() || !chars::is_white_space(chars::decode_at(text, p + 1).ch))
            continue;
        // Springer's styles close the author list with a colon after an initial or a lone
        // name: "Allman, M.: Title." and "Amazon: Amazon EC2". A colon further into the text
        // belongs to a title ("Matplotlib: A 2d graphics environment").
        if (text[p] == ':') {
            const bool one_word = first_space == std::string_view::npos || first_space > p;
            if (p > 0 && (text[p - 1] == '.' || (one_word && is_ascii_alpha(text[p - 1]))))
                return p;
            continue;
        }
        // A word of two letters or digits just before: "Smith." or "al.", not the initial "J.".
        std::size_t word = 0;
        for (std::size_t q = p; q > 0 && word < 2;) {
            std::size_t start = q - 1;
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                --start;
            const char32_t c = chars::decode_at(text, start).ch;
            if (!chars::is_alphabetic(c) && !is_digit(c))
                break;
            ++word;
            q = start;
        }
        if (word >= 2)
            return p;
        // A year in parentheses: "(2019)." or "(2019a).".
        if (p >= 1 && text[p - 1] == ')') {
            const std::size_t close = p - 1;
            // Only the few bytes a year group can span are searched, so runs of ")." stay
            // linear.
            const std::size_t from =
                close > year_group_max_chars + 1 ? close - year_group_max_chars - 1 : 0;
            const std::size_t open = text.substr(from, close - from).rfind('(');
            if (open != std::string_view::npos) {
                const std::size_t at = from + open;
                const std::string_view inside = text.substr(at + 1, close - at - 1);
                std::size_t digits = 0;
                while (digits < inside.size() && is_digit(inside[digits]))
                    ++digits;
                bool letters = true;
                for (std::size_t k = digits; k < inside.size(); ++k)
                    letters = letters && is_ascii_alpha(inside[k]);
                if (digits == year_digits && letters)
                    return p;
            }
        }
    }
    return std::nullopt;
}

// Where the next name of a list starts, after a name ending at `k`: past a joint (", and ",
// " & ", ", " ...) when a name that `opens` accepts follows it.
template <class Opens>
std::optional<std::size_t> after_joint(std::u32string_view t, std::size_t k, Opens&& opens) {
    for (const std::u32string_view joint : {U", and ", U", & ", U" and ", U" & ", U", "}) {
        if (k <= t.size() && t.substr(k).starts_with(joint) && opens(t, k + joint.size()))
            return k + joint.size();
    }
    return std::nullopt;
}

// The first characters of an entry as scalar values, with the byte offset of each, for the
// name-list readers below. An entry is decoded once for all of them.
struct Scalars {
    std::u32string chars;
    std::vector<std::size_t> offsets;
};

Scalars scalars_of(std::string_view text) {
    Scalars out;
    // At most one character per byte read.
    const std::size_t most = std::min(text.size(), comma_list_max_byte);
    out.chars.reserve(most);
    out.offsets.reserve(most);
    for (std::size_t pos = 0; pos < text.size() && pos < comma_list_max_byte;) {
        const auto c = chars::decode_at(text, pos);
        out.chars.push_back(c.ch);
        out.offsets.push_back(pos);
        pos += c.length;
    }
    return out;
}

// The period after the last initial of a list of "Surname, I." names that opens the text and
// is followed by white space: "Kingma, D. P. and Welling, M. Auto-encoding ..." ends at "M.".
// A period after an initial is otherwise passed over, which would carry such a list on into
// the title. Lists that end any other way ("et al.", "(2019).", "M.:") are left to the
// other rules.
std::optional<std::size_t> initials_list_end(const Scalars& head) {
    const std::u32string& t = head.chars;
    const std::vector<std::size_t>& offsets = head.offsets;
    const auto is_upper = [&](std::size_t k) { return k < t.size() && chars::is_uppercase(t[k]); };
    const auto at = [&](std::size_t k, std::u32string_view s) {
        return k <= t.size() && std::u32string_view(t).substr(k).starts_with(s);
    };
    std::size_t i = 0;
    while (opens_an_author_list(t, i)) {
        std::size_t k = t.find(U',', i) + 2;
        std::size_t last_period = k;
        // Initials: "J.", "J. Z.", "E.L.", "M.-A.", "R. J.-B.".
        while (is_upper(k) && at(k + 1, U".")) {
            last_period = k + 1;
            k += 2;
            if (at(k, U"-") && is_upper(k + 1))
                k += 1;
            else if (at(k, U" ") && is_upper(k + 1) && at(k + 2, U"."))
                k += 1;
        }
        if (const auto next = after_joint(t, k, [](std::u32string_view s, std::size_t pos) {
                return opens_an_author_list(s, pos);
            })) {
            i = *next;
            continue;
        }
        // A parenthesised year after the names closes the list itself: "Doe, J. (2019).".
        if (k + 1 < t.size() && k == last_period + 1 && chars::is_white_space(t[k]) &&
            t[k + 1] != U'(')
            return offsets[last_period];
        return std::nullopt;
    }
    return std::nullopt;
}

// Author-year styles print the year right after the names, "Doe, J. (2019a)." or "Jacob
// Devlin. 2018.". That is the publication year; a later four-digit number is an access date,
// a report number or part of an identifier.
std::optional<std::uint16_t> stated_year(std::string_view raw, std::size_t boundary) {
    const auto year_at = [&](std::size_t pos) -> std::optional<std::uint16_t> {
        if (pos + year_digits > raw.size())
            return std::nullopt;
        unsigned value = 0;
        for (std::size_t k = pos; k < pos + year_digits; ++k) {
            if (!is_digit(raw[k]))
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(raw[k] - '0');
        }
        if (value < year_min || value > year_max)
            return std::nullopt;
        return static_cast<std::uint16_t>(value);
    };
    if (boundary > 0 && raw[boundary - 1] == ')') {
        // The group was checked by the boundary: four digits and perhaps a letter.
        const std::size_t open = raw.rfind('(', boundary - 1);
        if (open != std::string_view::npos && boundary - 1 - open <= year_group_max_chars + 1)
            return year_at(open + 1);
    }
    std::size_t pos = boundary + 1;
    while (pos < raw.size() && raw[pos] == ' ')
        ++pos;
    std::size_t end = pos + year_digits;
    if (end < raw.size() && raw[end] >= 'a' && raw[end] <= 'z')
        ++end;
    if (end < raw.size() && raw[end] == '.' && (end + 1 == raw.size() || raw[end + 1] == ' '))
        return year_at(pos);
    return std::nullopt;
}

// Where a name written initials first ("J. R. Smith", "W.-K. Mok", "J. Van Der Woude") that
// starts at `k` ends, or nothing when none starts there.
std::optional<std::size_t> initials_first_name(std::u32string_view t, std::size_t k) {
    std::size_t initials = 0;
    while (k + 1 < t.size() && chars::is_uppercase(t[k]) && t[k + 1] == U'.') {
        ++initials;
        k += 2;
        if (k < t.size() && (t[k] == U'-' || t[k] == U' '))
            ++k;
    }
    if (initials == 0 || t[k - 1] != U' ')
        return std::nullopt;
    std::size_t words = 0;
    while (words < name_max_words - 1 && k < t.size() && chars::is_uppercase(t[k])) {
        std::size_t end = k + 1;
        while (end < t.size() && is_name_char(t[end]))
            ++end;
        ++words;
        k = end;
        // Another capitalised word belongs to the surname; an initial does not.
        if (!(k + 2 < t.size() && t[k] == U' ' && chars::is_uppercase(t[k + 1]) &&
              t[k + 2] != U'.'))
            break;
        ++k;
    }
    if (words == 0)
        return std::nullopt;
    return k;
}

// The comma that closes an author list of names written initials first, separated by commas
// and "and", as physics and some machine-learning styles print it: "J. Preskill, Quantum
// computing in the NISQ era, Quantum 2, 79 (2018)." The title follows that comma. Nothing
// when the list ends with a period ("A. Smith and B. Jones. Title.").
std::optional<std::size_t> comma_list_end(const Scalars& head) {
    const std::u32string& t = head.chars;
    const std::vector<std::size_t>& offsets = head.offsets;
    const auto at = [&](std::size_t k, std::u32string_view s) {
        return k <= t.size() && std::u32string_view(t).substr(k).starts_with(s);
    };
    std::size_t i = 0;
    for (auto end = initials_first_name(t, i); end; end = initials_first_name(t, i)) {
        const std::size_t k = *end;
        if (at(k, U" et al., "))
            return offsets[k + 7];
        if (const auto next = after_joint(t, k, [](std::u32string_view s, std::size_t pos) {
                return initials_first_name(s, pos).has_value();
            })) {
            i = *next;
            continue;
        }
        if (at(k, U", "))
            return offsets[k];
        return std::nullopt;
    }
    return std::nullopt;
}

// The title after such a list: up to the next ", " or ". ", without a stray opening quote, if
// it reads like a title.
std::optional<std::string> comma_title(std::string_view raw, std::size_t comma) {
    std::string_view rest = chars::trim(raw.substr(comma + 1));
    for (const std::string_view mark : {std::string_view("\u201C"), std::string_view("\"")})
        if (rest.starts_with(mark))
            rest.remove_prefix(mark.size());
    // "Title, Journal 2, 79 (2018)" or "Title (Publisher, 2011)".
    const std::size_t end =
        std::min({rest.find(", "), rest.find(". "), rest.find(" ("), rest.size()});
    const std::string_view segment = trim_trailing(chars::trim(rest.substr(0, end)), ".");
    if (reads_as_a_title(segment))
        return std::string(segment);
    return std::nullopt;
}

// Names written surname first without a comma, followed by the year: "Abbott T. M. C.,
// Bel J., et al., 2018, Phys. Rev. D, 98" (astronomy) or "Brown DL, Cortez R and Minion ML
// (2001) Title. Journal" (Vancouver-like author-year). The names, the year and, in the
// parenthesised form, the title that follows it.
struct SurnameInitials {
    std::vector<std::string> authors;
    std::optional<std::uint16_t> year;
    std::optional<std::string> title;
};

std::optional<SurnameInitials> surname_initials_names(std::string_view text,
                                                      const Scalars& head) {
    const std::u32string& t = head.chars;
    const std::vector<std::size_t>& offsets = head.offsets;
    const auto at = [&](std::size_t k, std::u32string_view s) {
        return k <= t.size() && std::u32string_view(t).substr(k).starts_with(s);
    };
    std::size_t i = 0;
    std::size_t names_end = 0;
    std::size_t names = 0;
    for (auto end = surname_initials_end(t, i); end; end = surname_initials_end(t, i)) {
        names_end = *end;
        ++names;
        std::optional<std::size_t> next;
        for (const std::u32string_view joint : {U", and ", U", & ", U" and ", U" & ", U", "}) {
            if (at(*end, joint) && surname_initials_end(t, *end + joint.size())) {
                next = *end + joint.size();
                break;
            }
        }
        if (!next)
            break;
        i = *next;
    }
    if (names_end == 0)
        return std::nullopt;
    std::size_t k = names_end;
    if (at(k, U", et al."))
        k += 8;
    // Vancouver: "Coiras E, Groen J. Title. Journal 2010;..." closes the list with a period.
    // A single name so closed ("Smith J. A study") could as well be the start of a sentence.
    const bool period = k > 0 && t[k - 1] == U'.' && at(k, U" ");
    if ((period || at(k, U". ")) && names >= authors_min) {
        const std::size_t stop = period ? k - 1 : k;
        SurnameInitials found;
        found.authors = split_names(text.substr(0, offsets[stop]));
        found.title = find_title(text, offsets[stop]);
        return found;
    }
    // The year: ", 2018a," or " (2001)".
    const bool parenthesised = at(k, U" (");
    if (!parenthesised && !at(k, U", "))
        return std::nullopt;
    k += 2;
    std::size_t y = k;
    unsigned value = 0;
    while (y < t.size() && y < k + year_digits && t[y] >= U'0' && t[y] <= U'9')
        value = value * 10 + static_cast<unsigned>(t[y++] - U'0');
    if (y != k + year_digits || value < year_min || value > year_max)
        return std::nullopt;
    if (y < t.size() && t[y] >= U'a' && t[y] <= U'z')
        ++y;
    if (y >= t.size() || t[y] != (parenthesised ? U')' : U','))
        return std::nullopt;

    SurnameInitials found;
    found.authors = split_names(text.substr(0, offsets[names_end]));
    found.year = static_cast<std::uint16_t>(value);
    if (parenthesised) {
        std::string_view rest = text.substr(offsets[y] + 1);
        while (!rest.empty() && (rest.front() == '.' || rest.front() == ',' || rest.front() == ' '))
            rest.remove_prefix(1);
        const std::size_t stop = std::min(rest.find(". "), rest.size());
        const std::string_view segment = trim_trailing(chars::trim(rest.substr(0, stop)), ".");
        if (reads_as_a_title(segment))
            found.title = std::string(segment);
    }
    return found;
}

// `author_boundary` of a text whose head is decoded.
std::optional<std::size_t> boundary_of(std::string_view text, const Scalars& head) {
    const auto by_period = period_boundary(text);
    const auto by_initials = initials_list_end(head);
    if (by_initials && (!by_period || *by_initials < *by_period))
        return by_initials;
    return by_period;
}

// `find_authors` with the text's author boundary already found.
std::vector<std::string> authors_before(std::string_view text, const Scalars& decoded,
                                        const std::optional<std::size_t>& boundary) {
    // A period found far into the text is no end of an author list, unless it closes a list
    // of "Surname, I." names, which can run to a dozen names and more.
    if (!boundary ||
        (*boundary >= author_boundary_max_byte && initials_list_end(decoded) != boundary))
        return {};
    std::string_view head = chars::trim_end(text.substr(0, *boundary));
    if (head.ends_with(')')) {
        // "Smith, J. and Jones, K. (2019)." keeps its year out of the last name.
        const std::size_t open = head.rfind('(');
        head = chars::trim_end(head.substr(0, open));
    }
    auto authors = split_names(head);
    // One piece is a name only when it reads as one ("Roger Dingledine", "E. F. Codd"); a
    // lone "Smith J. A study of things" is a sentence that happened to end in a period.
    if (authors.size() < authors_min && !(authors.size() == 1 && reads_as_a_name(authors[0])))
        authors.clear();
    return authors;
}

} // namespace

std::optional<std::size_t> author_boundary(std::string_view text) {
    return boundary_of(text, scalars_of(text));
}

std::vector<std::string> find_authors(std::string_view text) {
    const Scalars head = scalars_of(text);
    return authors_before(text, head, boundary_of(text, head));
}

std::optional<std::pair<std::size_t, std::size_t>> arxiv_span(std::u32string_view text) {
    constexpr std::u32string_view marker = U"arxiv:";
    for (std::size_t i = 0; i + marker.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < marker.size() && match; ++k) {
            char32_t c = text[i + k];
            if (c >= U'A' && c <= U'Z')
                c = c - U'A' + U'a';
            match = c == marker[k];
        }
        if (!match)
            continue;
        const std::size_t first = i + marker.size();
        std::size_t end = first;
        while (end < text.size()) {
            const char32_t c = text[end];
            const bool id = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || is_digit(c) ||
                            c == U'-' || c == U'.' || c == U'/';
            if (!id)
                break;
            ++end;
        }
        while (end > first && text[end - 1] == U'.')
            --end;
        if (end == first)
            return std::nullopt;
        return std::pair{first, end};
    }
    return std::nullopt;
}

doc::Reference parse(std::string_view entry) {
    doc::Reference ref;
    Labelled labelled = split_label(entry);
    ref.label = std::move(labelled.label);
    const std::string_view raw = chars::trim(labelled.body);
    ref.raw = std::string(raw);

    const std::u32string text = ir::decode_utf8(raw);
    const auto arxiv = arxiv_span(text);
    if (arxiv) {
        std::string id;
        for (std::size_t i = arxiv->first; i < arxiv->second; ++i)
            id.push_back(static_cast<char>(text[i]));
        ref.arxiv = std::move(id);
    }
    ref.year = find_year(text, arxiv);
    ref.doi = find_doi(raw);
    if (auto quoted = quoted_title(raw)) {
        // Everything before the quotation marks is the author list, so one name will do.
        ref.authors =
            split_names(trim_trailing(chars::trim_end(raw.substr(0, quoted->open)), ",.:"));
        ref.title = std::move(quoted->title);
        return ref;
    }
    const Scalars head = scalars_of(raw);
    if (auto names = surname_initials_names(raw, head)) {
        ref.authors = std::move(names->authors);
        if (names->year)
            ref.year = names->year;
        ref.title = std::move(names->title);
        return ref;
    }
    const auto boundary = boundary_of(raw, head);
    if (const auto comma = comma_list_end(head); comma && (!boundary || *comma < *boundary)) {
        ref.authors = split_names(raw.substr(0, *comma));
        ref.title = comma_title(raw, *comma);
        return ref;
    }
    ref.authors = authors_before(raw, head, boundary);
    if (boundary) {
        ref.title = find_title(raw, *boundary);
        if (const auto year = stated_year(raw, *boundary))
            ref.year = year;
    }
    return ref;
}

doc::Reference parse_bare_numbered(std::string_view entry) {
    const std::string_view text = chars::trim_start(entry);
    std::size_t digits = 0;
    while (digits < text.size() && digits < number_label_max_digits && is_digit(text[digits]))
        ++digits;
    if (digits == 0)
        return parse(entry);
    doc::Reference ref = parse(text.substr(digits));
    ref.label = std::string(text.substr(0, digits));
    return ref;
}

} // namespace quillstone::refs
