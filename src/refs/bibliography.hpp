#pragma once
// Finding a reference list in plain text and cutting it into one entry per cited work. These
// tests know nothing of pages or blocks: they read the heading words papers print above their
// list, the labels that number the entries ("[12]", "12.") and, for unnumbered lists, where a
// new "Surname, I." author list begins after the period that closed the previous entry.
// Positions called character positions count Unicode scalar values; offsets count bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone::refs {

// "References", "Bibliography", "Works Cited" or "Literature Cited", in any case, with digits
// and punctuation ignored ("7. References:" passes). Inner words must be one space apart.
[[nodiscard]] bool is_bibliography_heading(std::string_view text);

// When the text begins with a heading word run into the first entry on the same line
// ("References [1] A. Smith ..."), the byte offset where that entry begins.
[[nodiscard]] std::optional<std::size_t> opens_bibliography(std::string_view text);

// Character positions of entry labels numbered 1, 2, 3, ... in order: "[n]" when bracketed,
// "n." followed by white space when plain. Each label stands at the start of the text or after
// white space; a number out of sequence is not a label.
[[nodiscard]] std::vector<std::size_t> label_positions(std::u32string_view text, bool bracketed);

// The shapes a printed entry number takes: "[12]", "12." and a bare "12" before a capital.
enum class LabelShape { Bracketed, Plain, Bare };

// Character positions of labels of one shape, numbered 1, 2, 3, ... in order, as for
// `label_positions`; a bare number counts only at the start or after a period and white
// space, followed by one space and a capital.
[[nodiscard]] std::vector<std::size_t> numbered_positions(std::u32string_view text,
                                                          LabelShape shape);

// Whether a "Surname, I." author list (optionally after a particle such as "van ") begins at
// character position `pos`.
[[nodiscard]] bool opens_an_author_list(std::u32string_view text, std::size_t pos);

// Where a surname followed by its initials without a comma ("Abbott T. M. C", "Brown DL")
// that starts at character position `pos` ends, or nothing when none starts there.
[[nodiscard]] std::optional<std::size_t> surname_initials_end(std::u32string_view text,
                                                              std::size_t pos);

// One entry's byte range in the text it was cut from.
struct EntrySpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool bare_label = false; // the entry opens with a bare number, its label
    bool operator==(const EntrySpan&) const = default;
};

// The entries of a reference list as byte ranges, trimmed, in order: cut at the labels when
// there are at least two (bare numbers: three), else at author-list starts when there are at least
// three and the entries they give are of plausible length, else the whole text as one entry.
[[nodiscard]] std::vector<EntrySpan> entry_spans(std::string_view text);

// The same entries as strings.
[[nodiscard]] std::vector<std::string> split_entries(std::string_view text);

} // namespace quillstone::refs
