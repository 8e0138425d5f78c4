#pragma once
// Caveman compression: shortens a converted document's prose for readers that pay per token by
// deleting grammatical scaffolding (articles, copulas, stock openers, wordy connectives and, at
// the hard level, prepositions, pronouns, auxiliaries, conjunctions and filler adverbs). It works
// on one block's text at a time, never touches "$...$" mathematics or citation links, and keeps
// the punctuation of a deleted word on the word before it.

#include "compress/level.hpp"
#include "doc/model.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillstone::compress {

// The compressed form of one block's text: `hard` adds the function and filler words to the
// light level's articles, copulas, openers and phrases. White space comes back as single spaces
// and the first character in upper case; an empty text stays empty.
[[nodiscard]] std::string compress_text_at(std::string_view text, bool hard);

// The text with its first character in upper case (a character whose upper case is several
// characters becomes all of them). Empty text stays empty.
[[nodiscard]] std::string capitalise(std::string_view text);

// Whether `text`, lower-cased one character at a time, begins with the lower-case `pattern`; if
// so, the number of bytes of `text` that matched. A character matches only as a whole: its
// lower case must lie entirely inside the pattern.
[[nodiscard]] std::optional<std::size_t> lowercase_prefix_len(std::string_view text,
                                                              std::string_view pattern);

// Compresses the prose blocks of a document in place: paragraphs, captions, figures, list items
// and footnotes. Titles, headings, tables, equations and references are left as printed. A list
// item keeps its marker word as it is, since the writers strip that word as the marker.
void compress_document(doc::Document& document, Caveman level);

} // namespace quillstone::compress
