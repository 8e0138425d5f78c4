#pragma once
// The page primitives: what the PDF reader saw on each page before any interpretation. The page
// source produces them; every later stage reads them and never writes them.

#include "ir/geometry.hpp"
#include "ir/utf8.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillstone::ir {

using FontId = std::uint32_t;

// The document's font names, interned: a name's id is its position and never changes.
struct FontTable {
    std::vector<std::string> names;
    std::unordered_map<std::string, FontId> lookup;

    FontId intern(std::string_view name);
    bool operator==(const FontTable& other) const { return names == other.names; }
};

// A colour packed as 0xAARRGGBB.
using Rgba = std::uint32_t;

// Packs components in 0..1 (clamped; a NaN counts as 0) into an Rgba.
[[nodiscard]] Rgba pack_rgba(float r, float g, float b, float a);

// The text a glyph reads as: one character, or an index into its page's expansions for anything
// that is not exactly one character (expanded ligatures, multi-character mappings, empty text).
struct GlyphText {
    enum class Kind : std::uint8_t { Char, Expanded };
    Kind kind = Kind::Char;
    // 24 bits hold every scalar value (at most U+10FFFF) and share a word with `kind`: a long
    // document holds millions of glyphs, and the word saved is 4 bytes of each.
    char32_t ch : 24 = 0;     // Char
    std::uint32_t index = 0;  // Expanded

    static GlyphText character(char32_t c) {
        GlyphText t;
        // Anything past the last scalar value is no character; it must not wrap into one.
        t.ch = (c <= 0x10FFFF ? c : U'\uFFFD') & 0xFFFFFFu;
        return t;
    }
    static GlyphText expanded(std::uint32_t i) { return {Kind::Expanded, 0, i}; }
    bool operator==(const GlyphText&) const = default;
};

namespace glyph_flags {
inline constexpr std::uint16_t italic = 0x001;
inline constexpr std::uint16_t serif = 0x002;
inline constexpr std::uint16_t symbolic = 0x008;
inline constexpr std::uint16_t fixed_pitch = 0x010;
inline constexpr std::uint16_t bold = 0x100;
// Every bit a glyph's flags can hold.
inline constexpr std::uint16_t all = 0x7FFF;
} // namespace glyph_flags

struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// The last font id a glyph can hold. A document with more fonts than that (no real one comes
// near) gives the rest this id; see glyph_font.
inline constexpr FontId last_glyph_font = 0xFFFF;

struct Glyph {
    GlyphText text;
    Rect bbox;
    Point origin;
    // The font, the style bits and whether the reader inferred the glyph (a space, from pen
    // positions) share one word: a long document holds millions of glyphs, and the 4 bytes
    // saved are a tenth of its peak memory.
    FontId font : 16 = 0;
    std::uint16_t flags : 15 = 0;
    bool generated : 1 = false;
    float size = 1.0f;
    float angle = 0.0f;
    Rgba color = 0xFF000000u;
    bool operator==(const Glyph&) const = default;
};
static_assert(sizeof(Glyph) == 48);

// `id` as a glyph holds it.
[[nodiscard]] constexpr std::uint16_t glyph_font(FontId id) {
    return static_cast<std::uint16_t>(id < last_glyph_font ? id : last_glyph_font);
}

enum class PathKind : std::uint8_t { HorizontalRule, VerticalRule, Box, Other };

[[nodiscard]] std::string_view path_kind_name(PathKind kind);

struct PathItem {
    Rect bbox;
    PathKind kind = PathKind::Other;
    float thickness = 0.0f;
    Rgba color = 0xFF000000u;
    bool filled = false;
    bool stroked = false;
    bool operator==(const PathItem&) const = default;
};

struct ImageItem {
    Rect bbox;
    std::uint64_t object_index = 0;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    bool operator==(const ImageItem&) const = default;
};

struct PageRaw {
    std::uint64_t index = 0;
    float width = 0.0f;
    float height = 0.0f;
    std::int32_t rotation = 0;
    std::vector<Glyph> glyphs;
    std::vector<PathItem> paths;
    std::vector<ImageItem> images;
    std::vector<std::string> expansions;

    // A one-character text becomes Char and leaves the page alone; anything else is appended
    // to the expansions.
    GlyphText add_expansion(std::string_view text);
    bool operator==(const PageRaw&) const = default;
};

struct DocRaw {
    FontTable fonts;
    std::vector<PageRaw> pages;
    bool operator==(const DocRaw&) const = default;
};

// The UTF-8 text of a glyph on its page; nothing for an expansion index out of range.
[[nodiscard]] std::optional<std::string> glyph_text(const PageRaw& page, const Glyph& glyph);

} // namespace quillstone::ir
