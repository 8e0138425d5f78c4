#pragma once
// Writes a formula tree as LaTeX.

#include "math/build.hpp"

#include <string>
#include <string_view>

namespace quillstone::math::latex {

// Appends the node's LaTeX.
void write(std::string& out, const build::Node& node);

// The node's LaTeX with white space trimmed at both ends.
[[nodiscard]] std::string render(const build::Node& node);

// Appends the node as the argument of "^" or "_": a single character bare, anything else (a
// command, several symbols, nothing) in braces.
void script(std::string& out, const build::Node& node);

// Appends "{", the text, "}".
void braced_str(std::string& out, std::string_view text);

} // namespace quillstone::math::latex
