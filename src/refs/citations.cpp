/*
 * Rewrites bracketed citation groups into Markdown links when every comma-separated key inside is
 * a known reference label. link_citations finds each "[" and the next "]" after it, passes the
 * inside to known_keys, then copies the bracket unchanged or writes one link per key. The label
 * set is built once per call and holds views into the caller's labels.
 */
#include "refs/citations.hpp"

#include "text/chars.hpp"

#include <algorithm>
#include <unordered_set>

namespace quillstone::refs {

namespace {

namespace chars = quillstone::text::chars;

// The comma-separated keys of a group, trimmed; nothing unless every one is a known label.
std::vector<std::string_view> known_keys(std::string_view inside,
                                         const std::unordered_set<std::string_view>& known) {
    std::vector<std::string_view> keys;
    // An empty key, as in "[]" or "[3,]", or any unknown key rejects the whole group.
    for (std::size_t start = 0;;) {
        const std::size_t comma = inside.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? inside.size() : comma;
        const std::string_view key = chars::trim(inside.substr(start, end - start));
        if (key.empty() || !known.contains(key))
            return {};
        keys.push_back(key);
        if (comma == std::string_view::npos)
            return keys;
        start = comma + 1;
    }
}

} // namespace

std::string link_citations(std::string_view text, const std::vector<std::string>& labels) {
    if (labels.empty() || text.find('[') == std::string_view::npos)
        return std::string(text);
    const std::unordered_set<std::string_view> known(labels.begin(), labels.end());
    std::string out;
    // The extra quarter leaves room for the added link markup.
    out.reserve(text.size() + text.size() / 4);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('[', pos);
        const std::size_t close = open == std::string_view::npos ? open : text.find(']', open + 1);
        // With no further closed pair, an unmatched "[" and the rest of the text are copied
        // unchanged.
        if (close == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        const auto keys = known_keys(text.substr(open + 1, close - open - 1), known);
        if (keys.empty()) {
            out.append(text.substr(open, close - open + 1));
        } else {
            // Example: "[2, 7]" becomes "[[2](#ref-2), [7](#ref-7)]".
            out += '[';
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (i > 0)
                    out += ", ";
                out += '[';
                out.append(keys[i]);
                out += "](#ref-";
                out.append(keys[i]);
                out += ')';
            }
            out += ']';
        }
        pos = close + 1;
    }
    return out;
}

} // namespace quillstone::refs
