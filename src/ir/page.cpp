#include "ir/page.hpp"

#include <cmath>

namespace quillstone::ir {

FontId FontTable::intern(std::string_view name) {
    const std::string key(name);
    if (auto it = lookup.find(key); it != lookup.end()) return it->second;
    const auto id = static_cast<FontId>(names.size());
    names.push_back(key);
    lookup.emplace(key, id);
    return id;
}

namespace {

std::uint32_t channel(float component) {
    // Most glyphs are black and opaque: the ends of the range need no arithmetic.
    if (component == 0.0f) return 0;
    if (component == 1.0f) return 255;
    if (std::isnan(component)) return 0;
    const float clamped = std::clamp(component, 0.0f, 1.0f);
    // Halves round away from zero, as std::round does, without its library call for every
    // glyph: the scaled value is never negative, and its fraction is exact.
    const float scaled = clamped * 255.0f;
    const auto whole = static_cast<std::uint32_t>(scaled);
    const std::uint32_t rounded = whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1u : 0u);
    return std::min(rounded, 255u);
}

} // namespace

Rgba pack_rgba(float r, float g, float b, float a) {
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

std::string_view path_kind_name(PathKind kind) {
    switch (kind) {
    case PathKind::HorizontalRule:
        return "HorizontalRule";
    case PathKind::VerticalRule:
        return "VerticalRule";
    case PathKind::Box:
        return "Box";
    case PathKind::Other:
        return "Other";
    }
    return "Other";
}

GlyphText PageRaw::add_expansion(std::string_view text) {
    // Decoding always advances, so the text is one character exactly when its first one
    // takes all of it.
    const Decoded first = decode_at(text, 0);
    if (!text.empty() && first.length == text.size()) return GlyphText::character(first.ch);
    expansions.emplace_back(text);
    return GlyphText::expanded(static_cast<std::uint32_t>(expansions.size() - 1));
}

std::optional<std::string> glyph_text(const PageRaw& page, const Glyph& glyph) {
    if (glyph.text.kind == GlyphText::Kind::Char) {
        std::string out;
        append_utf8(out, glyph.text.ch);
        return out;
    }
    if (glyph.text.index >= page.expansions.size()) return std::nullopt;
    return page.expansions[glyph.text.index];
}

} // namespace quillstone::ir
