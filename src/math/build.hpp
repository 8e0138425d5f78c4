#pragma once
// The two-dimensional layout of one formula, rebuilt from its glyphs' geometry: fractions from
// horizontal rules with material above and below, scripts from smaller raised or lowered
// glyphs, limits from material stacked on tall operators, radicands from what a radical sign
// covers. Alongside the tree comes a confidence that drops at every guess, so that callers can
// tell a reliable formula from one better shown as an image.

#include "ir/geometry.hpp"
#include "ir/page.hpp"
#include "math/symbols.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quillstone::math::build {

// One symbol of a formula.
struct Item {
    char32_t ch = 0;
    ir::Rect rect;
    float baseline = 0.0f; // the glyph's origin y
    float size = 0.0f;     // the glyph's font size
    symbols::Alphabet alphabet = symbols::Alphabet::Plain; // the letter style of its font
    std::uint32_t font = 0; // the glyph's font: the letters of one operator name share it
    bool operator==(const Item&) const = default;
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Text {
    std::string latex;
};
struct Row {
    std::vector<Node> children;
};
struct Script {
    NodePtr base;
    NodePtr sup; // may be null
    NodePtr sub; // may be null
};
struct Frac {
    NodePtr numerator;
    NodePtr denominator;
};
struct Sqrt {
    NodePtr radicand;
};
struct BigOp {
    std::string symbol; // the operator's LaTeX, as `symbol_text` gives it
    NodePtr lower;      // may be null
    NodePtr upper;      // may be null
};

// The formula tree. Children are owned by their parent; the empty formula is a Row without
// children.
struct Node {
    std::variant<Text, Row, Script, Frac, Sqrt, BigOp> value = Row{};
};

struct Built {
    Node node;
    float confidence = 1.0f;
};

// Every guess multiplies the confidence by this.
inline constexpr float guess_factor = 0.75f;

// Fractions, scripts, radicals and limits nest at most this deep; deeper material is kept as
// plain symbols (one more guess). Real formulas stay far below it, and it bounds the recursion,
// and so the stack, whatever the page holds.
inline constexpr int max_depth = 48;

// The tree of the glyphs at `indices` of `page` (indices outside the page and white space are
// skipped), with the page's horizontal rules near them as fraction bar candidates.
// `font_alphabets`, indexed by font id, styles letters (a font past its end is plain).
[[nodiscard]] Built build(const ir::PageRaw& page, std::span<const std::uint32_t> indices,
                          std::span<const symbols::Alphabet> font_alphabets = {});

// A region of items sorted by x0: a fraction around the widest bar with material above and
// below it, else horizontal material.
[[nodiscard]] Node region(std::span<const Item> items, std::span<const ir::Rect> rules,
                          float& confidence);

// Items sorted by x0 read left to right: radicals, big operators with limits, bases with
// scripts, and plain symbols, with a space where the gap is a word gap.
[[nodiscard]] Node horizontal(std::span<const Item> items, std::span<const ir::Rect> rules,
                              float& confidence);

// The size that covers the most width among the items (10 for none).
[[nodiscard]] float dominant_size(std::span<const Item> items);

// The LaTeX of one symbol: a command gets a trailing space so no letter can merge with it.
[[nodiscard]] std::string symbol_text(char32_t c);

// The LaTeX of an item: its letter in its font's style ("\mathcal{L}"), else `symbol_text`.
[[nodiscard]] std::string item_text(const Item& item);

} // namespace quillstone::math::build
