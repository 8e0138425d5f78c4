#include "math/latex.hpp"

#include "text/chars.hpp"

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
                if (n.sub) {
                    out += '_';
                    script(out, *n.sub);
                }
                if (n.sup) {
                    // Primes are written as TeX reads them: x' rather than x^{'}.
                    const std::string sup = render(*n.sup);
                    if (!sup.empty() && sup.find_first_not_of('\'') == std::string::npos) {
                        out += sup;
                    } else {
                        out += '^';
                        script(out, *n.sup);
                    }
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
