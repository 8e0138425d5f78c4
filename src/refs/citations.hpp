#pragma once
// Turning bracketed in-text citations ("[3]", "[2, 7]", "[Smith19]") into Markdown links to the
// reference entries with those labels. A group is linked only when every key in it is a known
// label, so ranges ("[1-3]"), author-year citations and bracketed prose pass through untouched.

#include <string>
#include <string_view>
#include <vector>

namespace quillstone::refs {

// The text with each fully known citation group rewritten as "[[k](#ref-k), ...]"; the text
// itself when there are no labels or no "[".
[[nodiscard]] std::string link_citations(std::string_view text,
                                         const std::vector<std::string>& labels);

} // namespace quillstone::refs
