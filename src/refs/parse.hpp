#pragma once
// Reading the fields of one reference entry: its printed label, the arXiv identifier, the
// year, the DOI, the author list and the title. Entries come in many house styles, so each
// field is taken from a shape that holds across them (a four-digit year that is not part of a
// page range, "10.NNNN/..." for a DOI, the first period after a word of two or more letters as
// the end of the authors) and is left empty when that shape is not there.

#include "doc/model.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillstone::refs {

// Parses one entry as cut from the list, label included.
[[nodiscard]] doc::Reference parse(std::string_view entry);

// Parses an entry that opens with a bare number as its label ("12 Jane Doe. Title. 2005."),
// which `parse` alone would read as part of the text.
[[nodiscard]] doc::Reference parse_bare_numbered(std::string_view entry);

// Byte offset of the period that ends the author list: the first ". " after a word of at least
// two letters or digits, or after a parenthesised year such as "(2019)." or "(2019a).".
// Periods after initials ("J. ") are passed over.
[[nodiscard]] std::optional<std::size_t> author_boundary(std::string_view text);

// The authors named before the boundary, split at commas, semicolons and " and "; empty unless
// at least two names are found (a lone "Smith J." cannot be told from other text).
[[nodiscard]] std::vector<std::string> find_authors(std::string_view text);

// Character range [first, second) of the identifier after the first "arXiv:", if any.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>>
arxiv_span(std::u32string_view text);

} // namespace quillstone::refs
