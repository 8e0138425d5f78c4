/*
 * Turns a formula tree into LaTeX by recursion. write dispatches on the node's alternative and
 * appends to one string. render writes into a fresh string and trims it. script and braced_str
 * wrap a rendered child as a "^" or "_" argument or in braces, so each child goes through the same
 * dispatch.
 */
#include "math/latex.hpp"

#include "text/chars.hpp"

#include <algorithm>
#include <type_traits>

namespace quillstone::math::latex {

using namespace build;

void write(std::string& out, const Node& node) {
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, Text>) {
                out += n.latex;
            } else if constexpr (std::is_same_v<T, Row>) {
                for (const Node& child : n.children)
                    write(out, child);
            } else if constexpr (std::is_same_v<T, Script>) {
                if (n.base)
                    write(out, *n.base);
                // Primes lead the superscript and are written as TeX reads them, right after
                // the base: x'_i and a'^2 rather than x_i^{'} and a^{'2}.
                const std::string sup = n.sup ? render(*n.sup) : std::string();
                // find_first_not_of gives npos when the superscript is all primes, and min clamps
                // that to its length; for a superscript "''2", primes is 2 and rest is "2", giving
                // a''^2.
                const std::size_t primes = std::min(sup.find_first_not_of('\''), sup.size());
                const std::string_view rest = text::chars::trim(std::string_view(sup).substr(primes));
                out.append(primes, '\'');
                if (n.sub) {
                    out += '_';
                    script(out, *n.sub);
                }
                // Without leading primes the whole superscript node is scripted. Otherwise only
                // the text after the primes follows "^", if any is left.
                if (n.sup && primes == 0) {
                    out += '^';
                    script(out, *n.sup);
                } else if (!rest.empty()) {
                    out += '^';
                    // A lone backslash is braced so that it cannot join the text after it into a
                    // command.
                    if (text::chars::char_count(rest) == 1 && rest != "\\")
                        out += rest;
                    else
                        braced_str(out, rest);
                }
            } else if constexpr (std::is_same_v<T, Frac>) {
                out += "\\frac";
                braced_str(out, n.numerator ? render(*n.numerator) : std::string());
                braced_str(out, n.denominator ? render(*n.denominator) : std::string());
            } else if constexpr (std::is_same_v<T, Sqrt>) {
                out += "\\sqrt";
                braced_str(out, n.radicand ? render(*n.radicand) : std::string());
            } else if constexpr (std::is_same_v<T, BigOp>) {
                out += text::chars::trim_end(n.symbol);
                if (n.lower) {
                    out += '_';
                    script(out, *n.lower);
                }
                if (n.upper) {
                    out += '^';
                    script(out, *n.upper);
                }
                // The space keeps a command such as \sum from running into a following letter;
                // render trims it again when it ends the formula.
                out += ' ';
            }
        },
        node.value);
}

std::string render(const Node& node) {
    std::string out;
    write(out, node);
    return std::string(text::chars::trim(out));
}

void script(std::string& out, const Node& node) {
    const std::string s = render(node);
    // An empty rendering has no characters and so is written as "{}".
    if (text::chars::char_count(s) == 1 && s != "\\") {
        out += s;
        return;
    }
    braced_str(out, s);
}

void braced_str(std::string& out, std::string_view text) {
    out += '{';
    out += text;
    out += '}';
}

} // namespace quillstone::math::latex
